// A sync the disk refuses is a save that failed, and the records written
// before it may never reach the disk: the pages they gave up are never handed
// to another file while the container is open, nor freed when it closes.  A
// new container, and a part file made or dropped, has its folder synced.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "CutModel_test.h"
#include "SFSErrors.h"
#include "SFSOsPosix.h"
#include "SFSStreams.h"
#include "SFSTestAccess.h"
#include "SingleFileSystem.h"
#include "TestTempDir.h"

namespace qv {
namespace {

using test::ErrorOf;
using test::Pattern;
using test::TempDir;

// Fails the next sync of one path, file or folder, once armed; keeps the
// order of the syncs that went through.
class TFailOneSync : public TDiskFaults {
 public:
  explicit TFailOneSync(std::string path) : Path(std::move(path)) { SetDiskFaults(this); }
  ~TFailOneSync() override { SetDiskFaults(nullptr); }
  TFailOneSync(const TFailOneSync&) = delete;
  TFailOneSync& operator=(const TFailOneSync&) = delete;

  int BeforeFlush(const std::string& path) override {
    if (!Armed || path != Path) return 0;
    Armed = false;
    ++Failed;
    return EIO;
  }
  void Synced(const std::string& path) override { Syncs.push_back(path); }
  int SyncsOf(const std::string& path) const {
    return static_cast<int>(std::count(Syncs.begin(), Syncs.end(), path));
  }

  std::string Path;
  bool Armed = false;
  int Failed = 0;
  std::vector<std::string> Syncs;
};

void Put(TSingleFileSystem& sfs, const std::string& name, const std::vector<uint8_t>& bytes) {
  TSFSFileStream s(&sfs, name, fmCreate);
  if (!bytes.empty()) s.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

std::vector<uint8_t> Get(TSingleFileSystem& sfs, const std::string& name) {
  TSFSFileStream s(&sfs, name, fmOpenRead);
  std::vector<uint8_t> bytes(static_cast<size_t>(s.GetSize()));
  if (!bytes.empty()) s.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  return bytes;
}

// Every page a stored file's record reaches, its maps and its data; none for
// a name that is not there.
std::set<int32_t> PagesOf(TSingleFileSystem& sfs, const std::string& name) {
  TDIRManager& dir = TSFSTestAccess::DirManager(sfs);
  const int32_t index = dir.FindByName(name);
  if (index < 0) return {};
  TDirectoryElement rec;
  dir.ReadItem(index, rec);
  if (rec.FirstMapPageNo == -1) return {};
  TUserFilePageMapManager maps(TSFSTestAccess::PageFile(sfs), TSFSTestAccess::FreeSpace(sfs));
  const TFileMaps& m = maps.GetMaps(rec);
  std::set<int32_t> pages(m.UFPMMap.Items().begin(), m.UFPMMap.Items().end());
  pages.insert(m.PageMap.Items().begin(), m.PageMap.Items().end());
  return pages;
}

std::set<int32_t> Common(const std::set<int32_t>& a, const std::set<int32_t>& b) {
  std::set<int32_t> both;
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::inserter(both, both.end()));
  return both;
}

std::set<int32_t> Without(const std::set<int32_t>& a, const std::set<int32_t>& b) {
  std::set<int32_t> rest;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(rest, rest.end()));
  return rest;
}

// "\old.bin" gives up pages before a save whose sync fails; "\later.bin"
// after it.  Then the container syncs again, in the session or by closing,
// and a new file takes the lowest free pages: never one of old.bin's, while
// later.bin's are free again as usual.
TEST(FailedSync, PagesGivenUpBeforeItAreNeverHandedOut) {
  struct TGiveUp {
    const char* Name;
    std::function<void(TSingleFileSystem&)> Run;
    std::function<void(std::optional<std::vector<uint8_t>>&)> Model;
  };
  const TGiveUp giveUps[] = {
      {"replaced",
       [](TSingleFileSystem& sfs) {
         Put(sfs, "\\old.new", Pattern(500, 3));
         ASSERT_TRUE(sfs.ReplaceFile("\\old.new", "\\old.bin"));
       },
       [](auto& old) { old = Pattern(500, 3); }},
      {"deleted", [](TSingleFileSystem& sfs) { ASSERT_TRUE(sfs.DeleteFile("\\old.bin")); },
       [](auto& old) { old.reset(); }},
      {"cut short",
       [](TSingleFileSystem& sfs) {
         const int32_t h = sfs.FileOpen("\\old.bin", fmOpenReadWrite);
         ASSERT_GE(h, 0);
         EXPECT_EQ(sfs.FileSetSize(h, 100), 100);
         sfs.FileClose(h);
       },
       [](auto& old) { old->resize(100); }},
      {"deleted and synced, not yet taken",
       [](TSingleFileSystem& sfs) {
         ASSERT_TRUE(sfs.DeleteFile("\\old.bin"));
         sfs.Sync();
       },
       [](auto& old) { old.reset(); }},
  };
  // Fails says whether the save failed, as its caller learns it; Prepare
  // runs before the pages are given up.
  struct TSave {
    const char* Name;
    std::function<bool(TSingleFileSystem&)> Fails;
    std::function<void(TSingleFileSystem&)> Prepare = [](TSingleFileSystem&) {};
  };
  const std::string& scratch = TSingleFileSystem::kScratchFileName;
  const TSave saves[] = {
      {"a replacement's own sync",
       [&](TSingleFileSystem& sfs) {
         const bool failed = ErrorOf([&] { sfs.ReplaceFile(scratch, "\\x.xml"); }) != "(no error)";
         // As its writer cleans up.
         sfs.DeleteFile(scratch);
         return failed;
       },
       [&](TSingleFileSystem& sfs) { Put(sfs, scratch, Pattern(900, 4)); }},
      {"Sync", [](TSingleFileSystem& sfs) { return ErrorOf([&] { sfs.Sync(); }) != "(no error)"; }},
      {"a handle's flush",
       [](TSingleFileSystem& sfs) {
         const int32_t h = sfs.FileOpen("\\x.xml", fmOpenReadWrite);
         const bool flushed = sfs.FlushFileBuffers(h);
         sfs.FileClose(h);
         return !flushed;
       }},
      {"a folder's creation",
       [](TSingleFileSystem& sfs) {
         bool made = false;
         return ErrorOf([&] { made = sfs.CreateDir("\\Sub"); }) != "(no error)" || !made;
       }},
  };
  const bool closes[] = {false, true};
  for (const TGiveUp& giveUp : giveUps) {
    for (const TSave& save : saves) {
      for (const bool close : closes) {
        SCOPED_TRACE(std::string(giveUp.Name) + ", then " + save.Name + " fails, then " +
                     (close ? "the container closes" : "a sync in the session"));
        TempDir dir;
        const std::string name = dir.File("Coll.qvc");
        std::optional<std::vector<uint8_t>> old = Pattern(60000, 1);
        {
          TSingleFileSystem sfs(name, fmCreate);
          Put(sfs, "\\old.bin", *old);
          Put(sfs, "\\x.xml", Pattern(700, 2));
          Put(sfs, "\\later.bin", Pattern(60000, 5));
          Put(sfs, "\\other.bin", Pattern(30000, 6));
        }
        TFailOneSync fault(name);
        std::set<int32_t> givenUp, laterPages;
        auto sfs = std::make_unique<TSingleFileSystem>(name, fmOpenReadWrite);
        const std::set<int32_t> before = PagesOf(*sfs, "\\old.bin");
        laterPages = PagesOf(*sfs, "\\later.bin");
        save.Prepare(*sfs);
        giveUp.Run(*sfs);
        giveUp.Model(old);
        givenUp = Without(before, PagesOf(*sfs, "\\old.bin"));
        ASSERT_FALSE(givenUp.empty());
        fault.Armed = true;
        EXPECT_TRUE(save.Fails(*sfs)) << "the save did not fail";
        EXPECT_EQ(fault.Failed, 1);
        ASSERT_TRUE(sfs->DeleteFile("\\later.bin"));
        if (close) {
          sfs.reset();
          sfs = std::make_unique<TSingleFileSystem>(name, fmOpenReadWrite);
        } else {
          sfs->Sync();
        }
        Put(*sfs, "\\new.bin", Pattern(200000, 7));
        const std::set<int32_t> fresh = PagesOf(*sfs, "\\new.bin");
        EXPECT_TRUE(Common(fresh, givenUp).empty()) << "the new file took a page given up before";
        EXPECT_FALSE(Common(fresh, laterPages).empty()) << "pages given up after stay held";
        EXPECT_TRUE(test::Unsound(*sfs).empty());
        sfs.reset();

        TSingleFileSystem back(name, fmOpenReadWrite);
        for (const std::string& wrong : test::Unsound(back)) ADD_FAILURE() << wrong;
        EXPECT_EQ(
            back.FileExists("\\old.bin") ? std::optional(Get(back, "\\old.bin")) : std::nullopt,
            old);
        EXPECT_EQ(Get(back, "\\other.bin"), Pattern(30000, 6));
        EXPECT_EQ(Get(back, "\\new.bin"), Pattern(200000, 7));
        EXPECT_FALSE(back.FileExists("\\later.bin"));
      }
    }
  }
}

// A create returns once the container's content and then its folder are on
// the disk; when the folder's sync fails the create fails and leaves no file.
TEST(FolderSync, ACreateReturnsOnceTheContainerAndItsFolderAreOnTheDisk) {
  TempDir dir;
  const std::string folder = dir.Path.string() + "/";
  const std::string name = dir.File("Coll.qvc");
  {
    TFailOneSync seen(folder);
    TSingleFileSystem sfs(name, fmCreate);
    ASSERT_EQ(seen.SyncsOf(folder), 1);
    EXPECT_LT(std::find(seen.Syncs.begin(), seen.Syncs.end(), name),
              std::find(seen.Syncs.begin(), seen.Syncs.end(), folder))
        << "the folder was synced before the file";
  }
  const std::string refused = dir.File("Refused.qvc");
  {
    TFailOneSync fault(folder);
    fault.Armed = true;
    EXPECT_NE(ErrorOf([&] { TSingleFileSystem sfs(refused, fmCreate); }), "(no error)");
    EXPECT_EQ(fault.Failed, 1);
  }
  EXPECT_FALSE(std::filesystem::exists(refused));
  TSingleFileSystem sfs(name, fmOpenRead);
  EXPECT_TRUE(test::Unsound(sfs).empty());
}

// A part file made, dropped or renamed has its folder synced by the next
// sync of the chain, after the parts themselves; a sync with no such change
// leaves the folder alone.
TEST(FolderSync, APartMadeDroppedOrRenamedHasItsFolderSynced) {
  TempDir dir;
  const std::string folder = dir.Path.string() + "/";
  TSFSHugeFile chain(dir.File("Chain.qvc"), false, false, false, 30000);
  ASSERT_TRUE(chain.Open(true, false));
  chain.FlushBuffers();
  struct TCase {
    const char* Name;
    std::function<void()> Change;
    int FolderSyncs;
  };
  const TCase cases[] = {
      {"parts made", [&] { chain.SetSize(100000); }, 1},
      {"parts dropped", [&] { chain.SetSize(1000); }, 1},
      {"none made or dropped", [&] { chain.SetSize(1500); }, 0},
      {"renamed", [&] { ASSERT_TRUE(chain.RenameFile(dir.File("Moved.qvc"))); }, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const size_t parts = chain.PartCount();
    TFailOneSync seen(folder);
    c.Change();
    EXPECT_EQ(chain.PartCount() != parts, c.FolderSyncs > 0 && c.Name != std::string("renamed"));
    chain.FlushBuffers();
    EXPECT_EQ(seen.SyncsOf(folder), c.FolderSyncs);
    if (c.FolderSyncs > 0) {
      EXPECT_EQ(seen.Syncs.back(), folder) << "the folder before a part";
    }
    chain.FlushBuffers();
    EXPECT_EQ(seen.SyncsOf(folder), c.FolderSyncs);
  }
}

// A folder's sync that fails fails the container's sync that needed it, and
// the next sync tries it again.
TEST(FolderSync, AFailedFolderSyncFailsTheSyncAndIsTriedAgain) {
  TempDir dir;
  const std::string folder = dir.Path.string() + "/";
  const std::string name = dir.File("Coll.qvc");
  {
    TSingleFileSystem sfs(name, fmCreate, false, "", "", "", sfsNone, 4096, 8, 30000);
    TFailOneSync fault(folder);
    Put(sfs, "\\c.bin", Pattern(200000, 3));
    const int before = fault.SyncsOf(folder);
    fault.Armed = true;
    EXPECT_NE(ErrorOf([&] { sfs.Sync(); }), "(no error)");
    EXPECT_EQ(fault.Failed, 1);
    EXPECT_EQ(fault.SyncsOf(folder), before);
    sfs.Sync();
    EXPECT_EQ(fault.SyncsOf(folder), before + 1);
  }
  TSingleFileSystem sfs(name, fmOpenRead);
  EXPECT_GT(TSFSTestAccess::PageFile(sfs).GetSFSFile().PartCount(), 1u);
  EXPECT_EQ(Get(sfs, "\\c.bin"), Pattern(200000, 3));
  EXPECT_TRUE(test::Unsound(sfs).empty());
}

}  // namespace
}  // namespace qv
