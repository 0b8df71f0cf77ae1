// A power cut at any instant leaves every stored file old or new and the
// container sound, once the next open has finished or undone what was under
// way; and a file made after that open shares no page with any other.
#include <gtest/gtest.h>

#include <cstdio>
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
         for (int i = 0; i < 3; ++i) Put(sfs, "\\HTML\\p" + std::to_string(i), Pattern(9000, 10 + i));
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
    { TSingleFileSystem sfs(name, fmCreate); c.SetUp(sfs); }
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
        if (test::StoredFiles(sfs) != expected) wrong.push_back("a file changed when the next came");
        for (const std::string& f : test::Unsound(sfs)) wrong.push_back("after the next file: " + f);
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
