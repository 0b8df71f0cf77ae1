// A power cut at any instant leaves every stored file old or new and the
// container sound, once the next open has finished or undone what was under
// way; and a file made after that open shares no page with any other.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

#include "CutModel_test.h"
#include "TestTempDir.h"

namespace qv {
namespace {

using test::Pattern;
using test::TCutRecorder;
using test::TempDir;
using test::TStoredFiles;

void Put(TSingleFileSystem& sfs, const std::string& name, const std::vector<uint8_t>& bytes) {
  TSFSFileStream s(&sfs, name, fmCreate);
  if (!bytes.empty()) s.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// As the program saves a stored file: beside the old one, then in its place.
void Replace(TSingleFileSystem& sfs, const std::string& name, const std::vector<uint8_t>& bytes) {
  Put(sfs, TSingleFileSystem::kScratchFileName, bytes);
  if (!sfs.ReplaceFile(TSingleFileSystem::kScratchFileName, name))
    throw ESFSError("cannot replace " + name);
}

struct TCase {
  const char* Name;
  std::function<void(TSingleFileSystem&)> SetUp, Action;
  // What the next start does beyond the container's own open.
  std::function<void(TSingleFileSystem&)> Recover = [](TSingleFileSystem&) {};
};

TEST(PowerCutModel, EveryDiskACutMayLeaveHoldsEachFileOldOrNew) {
  const auto other = [](TSingleFileSystem& sfs) { Put(sfs, "\\other.bin", Pattern(30000, 9)); };
  const TCase cases[] = {
      {"larger over smaller",
       [&](auto& sfs) {
         other(sfs);
         Replace(sfs, "\\GalleryList.xml", Pattern(3000, 1));
       },
       [](auto& sfs) { Replace(sfs, "\\GalleryList.xml", Pattern(70000, 2)); }},
      {"smaller over larger",
       [&](auto& sfs) {
         other(sfs);
         Replace(sfs, "\\GalleryList.xml", Pattern(70000, 3));
       },
       [](auto& sfs) { Replace(sfs, "\\GalleryList.xml", Pattern(900, 4)); }},
      {"a new file", other, [](auto& sfs) { Replace(sfs, "\\qvl_4.xml", Pattern(20000, 5)); }},
      {"two new files, one after the other", other,
       [](auto& sfs) {
         Replace(sfs, "\\qvl_5.xml", Pattern(5000, 40));
         Replace(sfs, "\\qvl_6.xml", Pattern(6000, 41));
       }},
      {"a file deleted, its pages wanted by the next",
       [&](auto& sfs) {
         other(sfs);
         Replace(sfs, "\\qvl_2_1t.jpg", Pattern(40000, 6));
       },
       [](auto& sfs) {
         sfs.DeleteFile("\\qvl_2_1t.jpg");
         Replace(sfs, "\\qvl_2_1m.jpg", Pattern(40000, 7));
       }},
      {"a staging folder removed and made again",
       [&](auto& sfs) {
         other(sfs);
         sfs.ForceDirectories("\\HTML");
         for (int i = 0; i < 3; ++i)
           Put(sfs, "\\HTML\\p" + std::to_string(i), Pattern(9000, 10 + i));
       },
       [](auto& sfs) {
         sfs.DropFolder("\\HTML\\");
         sfs.ForceDirectories("\\HTML");
         Put(sfs, "\\HTML\\q", Pattern(12000, 20));
         Replace(sfs, "\\GalleryList.xml", Pattern(2000, 21));
       },
       [](auto& sfs) { sfs.DropFolder("\\HTML\\"); }},
  };
  std::printf("%-46s %8s %8s\n", "case", "disks", "lost");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    const auto name = dir.File("Coll.qvc");
    const auto cut = dir.File("Cut.qvc");
    {
      TSingleFileSystem sfs(name, fmCreate);
      c.SetUp(sfs);
    }
    const auto snapshot = [&](const std::string& file) {
      TSingleFileSystem sfs(file, fmOpenReadWrite);
      c.Recover(sfs);
      return test::StoredFiles(sfs);
    };
    std::filesystem::copy_file(name, cut);
    const TStoredFiles before = snapshot(cut);
    TCutRecorder recorder(name);
    SetDiskFaults(&recorder);
    {
      TSingleFileSystem sfs(name, fmOpenReadWrite);
      c.Action(sfs);
    }
    SetDiskFaults(nullptr);
    const TStoredFiles after = snapshot(name);
    ASSERT_NE(before, after);
    int64_t lost = 0;
    std::string first;
    const int64_t built = recorder.ForEachDisk([&](const std::vector<uint8_t>& disk) {
      TCutRecorder::WriteAll(cut, disk);
      std::vector<std::string> wrong;
      try {
        TSingleFileSystem sfs(cut, fmOpenReadWrite);
        c.Recover(sfs);
        wrong = test::Unsound(sfs);
        const TStoredFiles got = test::StoredFiles(sfs);
        for (const std::string& n : test::NeitherOldNorNew(got, before, after))
          wrong.push_back(n + " is neither old nor new");
        // The next file takes the lowest free pages: it must find none of
        // another file's.
        Replace(sfs, "\\fresh.bin", Pattern(24000, 30));
        sfs.Sync();
        TStoredFiles expected = got;
        expected["\\fresh.bin"] = Pattern(24000, 30);
        if (test::StoredFiles(sfs) != expected)
          wrong.push_back("a file changed when the next came");
        for (const std::string& f : test::Unsound(sfs))
          wrong.push_back("after the next file: " + f);
      } catch (const std::exception& e) {
        wrong.push_back(std::string("the container does not open: ") + e.what());
      }
      if (wrong.empty()) return;
      if (lost++ == 0) first = wrong.front();
    });
    std::printf("%-46s %8lld %8lld\n", c.Name, static_cast<long long>(built),
                static_cast<long long>(lost));
    EXPECT_EQ(lost, 0) << "first: " << first;
    EXPECT_GT(built, 8);
  }
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Pages given up are kept back only until the next sync: a file saved over
// and over takes turns in the same pages, and the container stops growing.
TEST(PowerCutModel, AFileSavedAThousandTimesDoesNotGrowTheContainer) {
  TempDir dir;
  TSingleFileSystem sfs(dir.File("Coll.qvc"), fmCreate);
  Put(sfs, "\\other.bin", Pattern(30000, 9));
  int64_t settled = 0;
  for (int i = 0; i < 1000; ++i) {
    Replace(sfs, "\\GalleryList.xml", Pattern(i % 2 == 0 ? 3000 : 70000, static_cast<uint32_t>(i)));
    if (i == 19) settled = sfs.DiskSize();
  }
  EXPECT_EQ(sfs.DiskSize(), settled);
  EXPECT_TRUE(test::Unsound(sfs).empty());
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// A page write a cut tore (one 4 KiB block of the disk file kept, the other
// lost) fails its checksum.  A writable open makes the free-space maps anew
// from the directory, and takes a torn directory page record by record: a
// record that fails the checks a record must pass is dropped; every other
// file reads as it was.
TEST(PowerCutModel, ATornPageCostsNoFileThatWasNotBeingChanged) {
  struct TTear {
    const char* Name;
    // The byte to change, from the container's header as the disk holds it.
    std::function<int64_t(const TSFHeader&)> At;
    int32_t Value;  // XORed in, or written as an int32 when Whole
    bool Whole = false;
    const char* Dropped = nullptr;
  };
  const auto page = [](int64_t pageNo, int64_t at) { return 280 + pageNo * 4096 + at; };
  const auto record = [&](const TSFHeader& h, int slot, int field) {
    return page(h.FirstDirPageNo, 32 + slot * 512 + field);
  };
  const TTear tears[] = {
      {"the first free-space page", [&](const TSFHeader&) { return page(1, 4000); }, 0x41},
      {"the first GAM page", [&](const TSFHeader&) { return page(2, 4000); }, 0x41},
      {"the first SGAM page", [&](const TSFHeader&) { return page(3, 40); }, 0x41},
      {"a directory page whose records all hold",
       [&](const TSFHeader& h) { return record(h, 1, 28); }, 0x41},
      {"a directory page with a record half old",
       [&](const TSFHeader& h) { return record(h, 2, 0); }, 2, true, "\\b.bin"},
  };
  for (const TTear& t : tears) {
    SCOPED_TRACE(t.Name);
    TempDir dir;
    const auto name = dir.File("Coll.qvc");
    TStoredFiles before;
    {
      TSingleFileSystem sfs(name, fmCreate);
      Put(sfs, "\\other.bin", Pattern(30000, 9));
      Replace(sfs, "\\a.bin", Pattern(5000, 1));
      Replace(sfs, "\\b.bin", Pattern(70000, 2));
      sfs.ForceDirectories("\\HTML");
      before = test::StoredFiles(sfs);
    }
    auto image = TCutRecorder::ReadAll(name);
    TSFHeader h;
    DecodeSFHeader(image.data() + 280, h);
    const auto at = static_cast<size_t>(t.At(h));
    if (t.Whole)
      std::memcpy(&image[at], &t.Value, 4);
    else
      image[at] ^= static_cast<uint8_t>(t.Value);
    TCutRecorder::WriteAll(name, image);
    {
      TSingleFileSystem sfs(name, fmOpenReadWrite);
      TStoredFiles expected = before;
      if (t.Dropped != nullptr) expected.erase(t.Dropped);
      EXPECT_EQ(test::StoredFiles(sfs), expected);
      EXPECT_EQ(test::Unsound(sfs), std::vector<std::string>());
      Replace(sfs, "\\fresh.bin", Pattern(90000, 30));
      expected["\\fresh.bin"] = Pattern(90000, 30);
      EXPECT_EQ(test::StoredFiles(sfs), expected);
      EXPECT_EQ(test::Unsound(sfs), std::vector<std::string>());
    }
    // Written back whole: the next open finds nothing to mend.
    TSingleFileSystem again(name, fmOpenRead);
    EXPECT_FALSE(TSFSTestAccess::FreeSpace(again).Damaged());
  }
}

}  // namespace
}  // namespace qv
