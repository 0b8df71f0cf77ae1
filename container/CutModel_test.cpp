// A power cut at any instant leaves every stored file old or new and the
// container sound, once the next open has finished or undone what was under
// way; and a file made after that open shares no page with any other.
#include <gtest/gtest.h>

#include <algorithm>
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
  // What a later write relies on: empty when the files hold together.
  std::function<std::string(const TStoredFiles&, const TStoredFiles&, const TStoredFiles&)> Apart =
      [](const TStoredFiles&, const TStoredFiles&, const TStoredFiles&) { return std::string(); };
};

// Whether name holds what it holds after the action.
bool IsNew(const TStoredFiles& got, const TStoredFiles& after, const std::string& name) {
  return got.contains(name) && after.contains(name) && got.at(name) == after.at(name);
}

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
      {"a gallery file saved, then the images it no longer lists deleted",
       [&](auto& sfs) {
         other(sfs);
         Replace(sfs, "\\qvl_1.xml", Pattern(3000, 50));
         // On another directory page than the gallery file's record.
         for (int i = 0; i < 7; ++i) Put(sfs, "\\f" + std::to_string(i), Pattern(100, 53));
         for (const char* image : {"\\qvl_1_2l.jpg", "\\qvl_1_2m.jpg"})
           Replace(sfs, image, Pattern(9000, 51));
       },
       [](auto& sfs) {
         Replace(sfs, "\\qvl_1.xml", Pattern(2900, 52));
         sfs.DeleteFile("\\qvl_1_2l.jpg");
         sfs.DeleteFile("\\qvl_1_2m.jpg");
       },
       [](TSingleFileSystem&) {},
       [](const TStoredFiles& got, const TStoredFiles&, const TStoredFiles& after) {
         const bool imageGone = !got.contains("\\qvl_1_2l.jpg") || !got.contains("\\qvl_1_2m.jpg");
         return imageGone && !IsNew(got, after, "\\qvl_1.xml") ? std::string("an image went first")
                                                               : std::string();
       }},
      {"a set of images switched together, then its mark deleted",
       [&](auto& sfs) {
         other(sfs);
         for (const char* image : {"\\qvl_1_1o.jpg", "\\qvl_1_1l.jpg", "\\qvl_1_1m.jpg"})
           Replace(sfs, image, Pattern(20000, 60));
       },
       [](auto& sfs) {
         std::vector<std::pair<std::string, std::string>> set;
         for (const char letter : {'o', 'l', 'm'}) {
           const std::string stem = std::string("\\qvl_1_1") + letter;
           Replace(sfs, stem + ".new", Pattern(letter == 'm' ? 9000 : 40000, 61));
           set.emplace_back(stem + ".new", stem + ".jpg");
         }
         Replace(sfs, "\\qvl_1_1.set", Pattern(10, 62));
         if (!sfs.ReplaceFiles(set)) throw ESFSError("cannot replace the set");
         sfs.DeleteFile("\\qvl_1_1.set");
       },
       // As the program's start finishes a set: a marked set takes its
       // places, and images never marked go.
       [](TSingleFileSystem& sfs) {
         std::vector<std::pair<std::string, std::string>> set;
         const bool marked = sfs.FileExists("\\qvl_1_1.set");
         for (const char letter : {'o', 'l', 'm'}) {
           const std::string stem = std::string("\\qvl_1_1") + letter;
           if (!sfs.FileExists(stem + ".new")) continue;
           if (marked)
             set.emplace_back(stem + ".new", stem + ".jpg");
           else
             sfs.DeleteFile(stem + ".new");
         }
         if (!sfs.ReplaceFiles(set)) throw ESFSError("cannot finish the set");
         sfs.DeleteFile("\\qvl_1_1.set");
       },
       [](const TStoredFiles& got, const TStoredFiles& before, const TStoredFiles& after) {
         // Without its mark a set is wholly old or wholly new.
         if (got.contains("\\qvl_1_1.set")) return std::string();
         int fresh = 0;
         for (const char* image : {"\\qvl_1_1o.jpg", "\\qvl_1_1l.jpg", "\\qvl_1_1m.jpg"})
           fresh += IsNew(got, after, image) ? 1 : IsNew(got, before, image) ? 0 : 9;
         return fresh == 0 || fresh == 3 ? std::string() : std::string("a set left mixed");
       }},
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
        if (const std::string apart = c.Apart(got, before, after); !apart.empty())
          wrong.push_back(apart);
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

namespace qv {
namespace {

// A record whose count never reached the disk is cleared by the next
// writable open, on the disk too: an append into its slot whose own write a
// later cut loses must find zeros there, never a record naming pages other
// files may hold by then.
TEST(PowerCutModel, ARecordPastTheCountIsClearedOnTheDisk) {
  TempDir dir;
  const auto name = dir.File("Coll.qvc");
  {
    TSingleFileSystem sfs(name, fmCreate);
    Replace(sfs, "\\a.bin", Pattern(5000, 1));
  }
  auto image = TCutRecorder::ReadAll(name);
  TSFHeader h;
  DecodeSFHeader(image.data() + 280, h);
  ASSERT_EQ(h.DirItemCount, 1);
  const size_t slot = 280 + static_cast<size_t>(h.FirstDirPageNo) * 4096 + 32 + 512;
  // The record of a.bin again, one slot on: as a create whose count was lost.
  std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(slot - 512), 512,
              image.begin() + static_cast<std::ptrdiff_t>(slot));
  TCutRecorder::WriteAll(name, image);
  { TSingleFileSystem sfs(name, fmOpenReadWrite); }
  image = TCutRecorder::ReadAll(name);
  EXPECT_TRUE(std::all_of(image.begin() + static_cast<std::ptrdiff_t>(slot),
                          image.begin() + static_cast<std::ptrdiff_t>(slot + 512),
                          [](uint8_t b) { return b == 0; }));
  TSingleFileSystem sfs(name, fmOpenRead);
  EXPECT_EQ(test::StoredFiles(sfs), (TStoredFiles{{"\\a.bin", Pattern(5000, 1)}}));
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// A cut can keep a replacement's switch without the mark before it: the
// source and the file then name the same pages until someone finishes the
// work.  No road in between frees them under either.
TEST(PowerCutModel, PagesTwoRecordsNameAreFreedByNeither) {
  const std::function<void(TSingleFileSystem&)> roads[] = {
      [](TSingleFileSystem& sfs) { Replace(sfs, "\\a.jpg", Pattern(3000, 3)); },
      [](TSingleFileSystem& sfs) { sfs.DeleteFile("\\a.jpg"); },
      [](TSingleFileSystem& sfs) { sfs.DropFolder("\\HTML\\"); },
  };
  for (size_t k = 0; k < std::size(roads); ++k) {
    SCOPED_TRACE(k);
    TempDir dir;
    TSingleFileSystem sfs(dir.File("Coll.qvc"), fmCreate);
    Replace(sfs, "\\a.jpg", Pattern(40000, 1));
    sfs.ForceDirectories("\\HTML");
    Put(sfs, "\\HTML\\a.jpg", {});
    TDIRManager& dm = TSFSTestAccess::DirManager(sfs);
    TDirectoryElement image, twin;
    dm.ReadItem(dm.FindByName("\\a.jpg"), image);
    const int32_t at = dm.FindByName("\\HTML\\a.jpg");
    dm.ReadItem(at, twin);
    twin.FirstMapPageNo = image.FirstMapPageNo;
    twin.FileSize = image.FileSize;
    dm.WriteItem(at, twin);
    // The twin goes last in the third road; its pages stay with a.jpg.
    roads[k](sfs);
    sfs.Sync();
    Replace(sfs, "\\fresh.bin", Pattern(90000, 30));
    const TStoredFiles files = test::StoredFiles(sfs);
    const auto* kept = k == 2 ? "\\a.jpg" : "\\HTML\\a.jpg";
    ASSERT_TRUE(files.contains(kept));
    EXPECT_EQ(files.at(kept), Pattern(40000, 1));
    EXPECT_EQ(files.at("\\fresh.bin"), Pattern(90000, 30));
  }
}

}  // namespace
}  // namespace qv
