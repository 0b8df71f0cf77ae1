/*
 * Tests the directory manager against a real container file in a temporary folder. Each test makes
 * an empty container, then opens it again and again through Store, so that checks after a reopen
 * see what reached the disk rather than what memory held. Store builds the page file, the
 * free-space manager and the directory in that order, and the directory loads its chain in its
 * constructor. Fault hooks installed with SetDiskFaults make chosen page writes or file growth
 * fail, and TearDown removes them. The locale set for each test is put back to the default
 * afterwards.
 */
#include "SFSDirManager.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "SFSErrors.h"
#include "SFSOsPosix.h"
#include "SFSPageMaps.h"
#include "Sfsstrfunc.h"
#include "TestTempDir.h"

namespace qv {
namespace {

using test::ErrorOf;

using test::ReadAll;
using test::TempDir;
using test::WriteAll;

// Figures for the 4096-byte pages Store opens: 3584 data bytes hold 7 records of 512 bytes each.
constexpr int32_t kDirPageBytes = 3584;
constexpr int32_t kRecordsPerPage = 7;

// A container opened down to the directory.
struct Store {
  // The 4096 passed here is the page size that the file offsets in the chain tests rely on.
  explicit Store(const std::string& name, uint16_t mode = fmOpenReadWrite)
      : Pages(name, mode, "", "", "", false, 4096, 8, -1), Free(Pages), Dir(Pages, Free) {}
  // Declaration order matters: Free and Dir take Pages by reference in the initializer list, and
  // Dir's constructor already reads through both.
  TPageFileManager Pages;
  TFreeSpaceManager Free;
  TDIRManager Dir;

  const TSFHeader& H() const { return Pages.Header; }
  // ReadItem answers from the in-memory directory, so only a fresh Store shows what the disk held.
  TDirectoryElement Item(int32_t n) const {
    TDirectoryElement r;
    Dir.ReadItem(n, r);
    return r;
  }
  // What the handle's file deletion does to the record.
  void Delete(const std::string& path) {
    // An ASSERT failure here returns from this helper only; the calling test goes on.
    const int32_t n = Dir.FindByName(path);
    ASSERT_GE(n, 0) << path;
    TDirectoryElement r = Item(n);
    r.Deleted = 1;
    Dir.WriteItem(n, r);
  }
  // Gives one entry per record number, with "-" for a deleted record, so a test can see which
  // slots were reused.
  std::vector<std::string> NamesByNumber() const {
    std::vector<std::string> names;
    for (int32_t i = 0; i < Dir.GetDirArray().ItemCount(); ++i) {
      const TDirectoryElement r = Item(i);
      names.push_back(r.Deleted != 0 ? "-" : std::string(r.Name()));
    }
    return names;
  }
};

// The Store leaves scope at once, so every test starts from a container with no directory pages.
void Create(const std::string& name) {
  Store s(name, fmCreate);
}

class DirManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSfsLocale(locale_);
    name_ = dir_.File("c.qvc");
    Create(name_);
  }
  void TearDown() override {
    // Clears any hook that a failed assertion left installed, so later tests write normally.
    SetDiskFaults(nullptr);
    SetSfsLocale(DefaultSfsLocale());
  }
  TSfsTableLocale locale_{kEnglishLocaleId};
  TempDir dir_;
  std::string name_;
};

// Eight records on 7-record pages: f0..f6 fill the first page and f7 starts a second page, which
// the first page's NextPageNo then names.
TEST_F(DirManagerTest, RecordsFillDirectoryPagesInChainOrder) {
  {
    Store s(name_);
    EXPECT_EQ(s.H().DirPageCount, 0);
    // The first record takes a new page, which becomes FirstDirPageNo, because DirPageCount * 7 ==
    // DirItemCount == 0.
    EXPECT_EQ(s.Dir.FileCreate("f0"), 0);
  }
  int32_t first;
  {
    Store s(name_);
    EXPECT_EQ(s.H().DirPageCount, 1);
    EXPECT_EQ(s.H().DirItemCount, 1);
    first = s.H().FirstDirPageNo;
    EXPECT_FALSE(s.Free.IsPageFree(first));
    EXPECT_FALSE(s.Free.IsMapPage(first));
    // The eighth record (index 7) finds 1 * 7 == 7 and takes the second page.
    for (int32_t i = 1; i < 8; ++i) EXPECT_EQ(s.Dir.FileCreate("\\f" + std::to_string(i)), i);
  }
  Store s(name_);
  EXPECT_EQ(s.H().DirPageCount, 2);
  EXPECT_EQ(s.H().DirItemCount, 8);
  EXPECT_EQ(s.H().FirstDirPageNo, first);
  ASSERT_EQ(s.Dir.GetDirPages().ItemCount(), 2);
  const int32_t second = s.Dir.GetDirPages()[1];
  EXPECT_NE(second, first);
  EXPECT_FALSE(s.Free.IsPageFree(second));

  std::vector<uint8_t> data(kDirPageBytes);
  TFFPage page;
  page.pData = data.data();
  ASSERT_TRUE(s.Pages.ReadPage(page, first, kDirPageBytes));
  EXPECT_EQ(page.NextPageNo, second);
  EXPECT_EQ(page.PageType, ptDirectory);
  EXPECT_EQ(page.CRCType, 0);
  TDirectoryElement r;
  // Record 3 sits at byte 3 * 512 of the first page's data; record 7 sits at byte 0 of the second
  // page.
  DecodeDirectoryElement(data.data() + 3 * 512, r);
  EXPECT_EQ(r.Name(), "f3");
  EXPECT_EQ(r.ParentID, -1);
  EXPECT_EQ(r.FirstMapPageNo, -1);
  ASSERT_TRUE(s.Pages.ReadPage(page, second, kDirPageBytes));
  DecodeDirectoryElement(data.data(), r);
  EXPECT_EQ(r.Name(), "f7");
  // Slots past the last record are zero.
  EXPECT_TRUE(std::all_of(data.begin() + 512, data.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(s.NamesByNumber(),
            (std::vector<std::string>{"f0", "f1", "f2", "f3", "f4", "f5", "f6", "f7"}));
  // Upper-case names find the lower-case records, so lookup ignores case.
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(s.Dir.FindByName("F" + std::to_string(i)), i);
}

// f3 and then f1 are deleted, yet the next creation fills slot 1: a fresh Store starts
// LowestFreeRecord at 0 and AddItem takes the lowest deleted record.
TEST_F(DirManagerTest, DeletedRecordsAreReusedLowestFirst) {
  {
    Store s(name_);
    for (int i = 0; i < 5; ++i) s.Dir.FileCreate("f" + std::to_string(i));
  }
  {
    Store s(name_);
    s.Delete("f3");
    s.Delete("f1");
  }
  {
    Store s(name_);
    EXPECT_EQ(s.H().DirItemCount, 5);
    // A deleted record is no longer found by name.
    EXPECT_LT(s.Dir.FindByName("f1"), -1);
    EXPECT_EQ(s.Dir.FileCreate("new"), 1);
  }
  {
    Store s(name_);
    EXPECT_TRUE(s.Dir.CreateDir("dir"));
  }
  Store s(name_);
  EXPECT_EQ(s.H().DirItemCount, 5);
  EXPECT_EQ(s.H().DirPageCount, 1);
  // Both reuses left DirItemCount at 5 and added no page.
  EXPECT_EQ(s.NamesByNumber(), (std::vector<std::string>{"f0", "new", "f2", "dir", "f4"}));
  EXPECT_EQ(s.Item(3).IsDirectory, 1);
  EXPECT_EQ(s.Item(3).Attributes, faDirectory);
  // Leading and trailing delimiters resolve to the same record.
  EXPECT_EQ(s.Dir.FindByName("\\dir\\"), 3);
}

TEST_F(DirManagerTest, CurrentFolderGuidesRelativeNames) {
  int32_t themes, xml;
  {
    Store s(name_);
    EXPECT_TRUE(s.Dir.ForceDirectories("\\Themes\\"));
    themes = s.Dir.FindByName("\\Themes");
    xml = s.Dir.FileCreate("\\Themes\\t.xml");
    EXPECT_GE(s.Dir.FileCreate("\\root.txt"), 0);
  }
  int32_t top, rel;
  {
    Store s(name_);
    EXPECT_EQ(s.Dir.GetCurrentDir(), "\\");
    // The current folder lives only in this Store; the next Store starts again at the root (-1).
    EXPECT_TRUE(s.Dir.SetCurrentDir("\\Themes\\"));
    EXPECT_EQ(s.Dir.GetCurrentDir(), "\\Themes");
    EXPECT_EQ(s.Dir.GetCurrentDirIndex(), themes);
    EXPECT_EQ(s.Dir.FindByName("T.XML"), xml);
    EXPECT_LT(s.Dir.FindByName("root.txt"), -1);
    EXPECT_GE(s.Dir.FindByName("\\root.txt"), 0);
    top = s.Dir.FileCreate("\\top.txt");
    rel = s.Dir.FileCreate("rel.txt");
    // Creation under a missing folder fails for both an absolute and a relative path.
    EXPECT_EQ(s.Dir.FileCreate("\\Missing\\x"), -1);
    EXPECT_EQ(s.Dir.FileCreate("Missing\\x"), -1);
    EXPECT_FALSE(s.Dir.SetCurrentDir("nope"));
    EXPECT_FALSE(s.Dir.SetCurrentDir(""));
    EXPECT_EQ(s.Dir.GetCurrentDir(), "\\Themes");
    // ".." climbs first from the file to Themes and then to the root.
    EXPECT_TRUE(s.Dir.SetCurrentDir("t.xml"));  // a file is accepted as well
    EXPECT_EQ(s.Dir.GetCurrentDir(), "\\Themes\\t.xml");
    EXPECT_TRUE(s.Dir.SetCurrentDir(".."));
    EXPECT_TRUE(s.Dir.SetCurrentDir(".."));
    EXPECT_EQ(s.Dir.GetCurrentDir(), "\\");
  }
  Store s(name_);
  EXPECT_EQ(s.Dir.GetCurrentDirIndex(), -1);
  EXPECT_EQ(s.Dir.GetFullFilePath(top), "\\top.txt");
  EXPECT_EQ(s.Dir.GetFullFilePath(rel), "\\Themes\\rel.txt");
  // The five records are Themes, t.xml, root.txt, top.txt and rel.txt.
  EXPECT_EQ(s.H().DirItemCount, 5);
}

// Open counts exist only in memory: two opens and one close leave 1, which blocks RenameFile, and
// a reopened Store starts from 0.
TEST_F(DirManagerTest, OpenCountsLiveInMemoryAndOpensStampTheAccessTime) {
  const TFileTime old = UnixToFileTime(1000000000);
  {
    Store s(name_);
    ASSERT_EQ(s.Dir.FileCreate("\\a.txt"), 0);
    ASSERT_TRUE(s.Dir.CreateDir("\\d"));
    TDirectoryElement r = s.Item(0);
    // An old access time makes sure the next open's stamp differs, so that stamp is written.
    r.LastAccessTime = old;
    s.Dir.WriteItem(0, r);
  }
  {
    Store s(name_);
    std::string key = "stale";
    EXPECT_EQ(s.Dir.FileOpen("\\a.txt", "", key), 0);
    EXPECT_EQ(key, "");
    EXPECT_EQ(s.Dir.FileOpen("A.TXT", "", key), 0);
    s.Dir.FileClose(0);
    EXPECT_EQ(s.Dir.GetOpenFiles(0), 1);
    EXPECT_FALSE(s.Dir.RenameFile("\\a.txt", "\\b.txt"));
    EXPECT_EQ(s.Dir.FileOpen("\\d", "", key), -1);
    EXPECT_EQ(s.Dir.FileOpen("\\", "", key), -1);
    EXPECT_EQ(s.Dir.FileOpen("\\nope", "", key), -1);
    EXPECT_EQ(s.Dir.GetOpenFiles(1), 0);
    // Index 2 is past the two records, so the answer is -1, as it is for -1.
    EXPECT_EQ(s.Dir.GetOpenFiles(2), -1);
    EXPECT_EQ(s.Dir.GetOpenFiles(-1), -1);
  }
  TFileTime stamped;
  {
    Store s(name_);
    EXPECT_EQ(s.Dir.GetOpenFiles(0), 0);
    stamped = s.Item(0).LastAccessTime;
    EXPECT_GT(stamped, old);
    EXPECT_EQ(stamped % 20000000, 0);  // whole 2-second steps
  }
  // A read-only container is opened without a write.
  const auto before = ReadAll(name_);
  {
    Store s(name_, fmOpenRead);
    std::string key;
    EXPECT_EQ(s.Dir.FileOpen("\\a.txt", "", key), 0);
    EXPECT_EQ(s.Dir.GetOpenFiles(0), 1);
  }
  EXPECT_EQ(ReadAll(name_), before);
}

// ForceDirectories makes each missing level from the top down, so "a\b\c" gives three records with
// rising numbers, each the parent of the next.
TEST_F(DirManagerTest, FoldersAreMadeTestedAndRemoved) {
  {
    Store s(name_);
    EXPECT_TRUE(s.Dir.ForceDirectories("\\HTML\\"));
    EXPECT_TRUE(s.Dir.ForceDirectories("a\\b\\c"));
    EXPECT_GE(s.Dir.FileCreate("\\plain"), 0);
  }
  {
    Store s(name_);
    const std::pair<const char*, bool> exists[] = {
        {"\\HTML\\", true},
        {"\\HTML", true},
        {"html", true},
        {"\\", true},
        {"/", true},
        {".", true},
        {"\\plain", true},
        {"\\a\\b\\c", true},
        {"/A/B/", true},
        {"\\H*", true},
        {"", false},
        {"\\nope", false},
        {"\\a\\b\\c\\d", false},
        {"\\x\\b", false},
    };
    // DirectoryExists searches with FindFirst, so a plain file and the wildcard "\H*" answer true.
    // An empty path, a missing name and a path through a missing folder answer false.
    for (auto [path, want] : exists) EXPECT_EQ(s.Dir.DirectoryExists(path), want) << path;
    // The three levels were made from the top down.
    const int32_t a = s.Dir.FindByName("\\a"), b = s.Dir.FindByName("\\a\\b"),
                  c = s.Dir.FindByName("\\a\\b\\c");
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_EQ(s.Item(c).ParentID, b);
    EXPECT_EQ(s.Item(b).ParentID, a);
    EXPECT_EQ(s.Item(a).ParentID, -1);
    EXPECT_EQ(s.Dir.GetFullFilePath(c), "\\a\\b\\c");
    const int32_t count = s.H().DirItemCount;
    // Existing names (including a file), the empty path and the root are all refused, and forcing
    // folders that already exist adds no record.
    for (const char* path : {"\\HTML", "\\plain", "", "\\", "/"})
      EXPECT_FALSE(s.Dir.CreateDir(path)) << path;
    EXPECT_TRUE(s.Dir.ForceDirectories("\\a\\b\\c"));
    EXPECT_FALSE(s.Dir.ForceDirectories(""));
    EXPECT_EQ(s.H().DirItemCount, count);
    EXPECT_GE(s.Dir.FileCreate("\\a\\b\\c\\f"), 0);
    // Refused: folders that hold something (c holds f, b holds c), a plain file, the root and a
    // missing name.
    for (const char* path : {"\\a\\b\\c", "\\a\\b", "\\plain", "\\", "\\nope"})
      EXPECT_FALSE(s.Dir.RemoveDir(path)) << path;
  }
  {
    Store s(name_);
    s.Delete("\\a\\b\\c\\f");
    // With f deleted, the search pattern "\a\b\c\*.*" finds nothing in c, so c can be removed; the
    // trailing delimiter is accepted.
    EXPECT_TRUE(s.Dir.RemoveDir("\\a\\b\\c\\"));
  }
  Store s(name_);
  EXPECT_FALSE(s.Dir.DirectoryExists("\\a\\b\\c"));
  // Forward slashes and a relative path work the same way; b has been empty since c was removed.
  EXPECT_TRUE(s.Dir.RemoveDir("a/b"));
  EXPECT_FALSE(s.Dir.DirectoryExists("\\a\\b"));
}

// A rename rewrites the record in place, so its number stays the same. Contents move with a folder
// because they name it by ParentID.
TEST_F(DirManagerTest, RenamesKeepRecordNumbersAndFolderContents) {
  int32_t f, deep, src;
  {
    Store s(name_);
    ASSERT_TRUE(s.Dir.CreateDir("\\src"));
    f = s.Dir.FileCreate("\\src\\f.txt");
    ASSERT_TRUE(s.Dir.CreateDir("\\src\\inner"));
    deep = s.Dir.FileCreate("\\src\\inner\\deep.txt");
    ASSERT_GE(s.Dir.FileCreate("\\other.txt"), 0);
    src = s.Dir.FindByName("\\src");
  }
  {
    Store s(name_);
    // Renaming to the same name in another case is allowed: the new name is found, but
    // Q_AnsiPCompText finds the two names equal.
    EXPECT_TRUE(s.Dir.RenameFile("\\src\\f.txt", "\\SRC\\F.TXT"));
    EXPECT_EQ(s.Dir.FindByName("\\src\\f.txt"), f);
  }
  {
    Store s(name_);
    EXPECT_EQ(s.Item(f).Name(), "F.TXT");
    // Refused: a target that already exists, a missing source, and the root, for which FindByName
    // gives -1.
    EXPECT_FALSE(s.Dir.RenameFile("\\src\\f.txt", "\\other.txt"));
    EXPECT_FALSE(s.Dir.RenameFile("\\nope", "\\x"));
    EXPECT_FALSE(s.Dir.RenameFile("\\", "\\x"));
    // The missing folders \new and \deeper are made by ForceDirectories before the move.
    EXPECT_TRUE(s.Dir.RenameFile("\\src\\f.txt", "\\new\\deeper\\g.txt"));
    EXPECT_TRUE(s.Dir.RenameFile("\\src", "moved"));
  }
  Store s(name_);
  EXPECT_EQ(s.Dir.FindByName("\\new\\deeper\\G.TXT"), f);
  EXPECT_EQ(s.Dir.GetFullFilePath(f), "\\new\\deeper\\g.txt");
  EXPECT_EQ(s.Dir.FindByName("\\moved"), src);
  EXPECT_EQ(s.Dir.FindByName("\\moved\\inner\\deep.txt"), deep);
  EXPECT_LT(s.Dir.FindByName("\\src"), -1);
  // src, f.txt, inner, deep.txt, other.txt, new and deeper make seven records.
  EXPECT_EQ(s.H().DirItemCount, 7);
}

// A folder moved into itself would leave the tree; nothing is made on the way.
TEST_F(DirManagerTest, FolderIsNeverMovedIntoItsOwnSubtree) {
  {
    Store s(name_);
    ASSERT_TRUE(s.Dir.ForceDirectories("\\top\\mid\\low"));
  }
  {
    Store s(name_);
    // Each target lies inside \top, some through folders that do not exist yet. DeepestExisting
    // and IsWithin refuse the move before ForceDirectories runs, so the count stays at 3.
    for (const char* target : {"\\top\\x", "\\top\\mid\\x", "\\top\\mid\\low\\x",
                               "\\top\\mid\\low\\n1\\n2\\x", "\\TOP\\new\\x", "top\\mid"})
      EXPECT_FALSE(s.Dir.RenameFile("\\top", target)) << target;
    EXPECT_FALSE(s.Dir.RenameFile("\\top\\mid", "\\top\\mid\\low\\mid"));
    // Moving low up to the root takes it out of its own subtree, so the move is allowed.
    EXPECT_TRUE(s.Dir.RenameFile("\\top\\mid\\low", "\\low"));
  }
  Store s(name_);
  EXPECT_EQ(s.H().DirItemCount, 3);
  EXPECT_EQ(s.Dir.GetFullFilePath(s.Dir.FindByName("\\low")), "\\low");
  EXPECT_EQ(s.Dir.GetFullFilePath(s.Dir.FindByName("\\top\\mid")), "\\top\\mid");
}

// Only the root and live folders hold entries.
TEST_F(DirManagerTest, PlainFilesAndRemovedFoldersNeverBecomeParents) {
  {
    Store s(name_);
    ASSERT_EQ(s.Dir.FileCreate("\\file.txt"), 0);
    ASSERT_TRUE(s.Dir.CreateDir("\\d"));
    ASSERT_EQ(s.Dir.FileCreate("\\d\\x"), 2);
  }
  {
    Store s(name_);
    // Paths through file.txt fail because IsFolder is false for a plain file.
    EXPECT_EQ(s.Dir.FileCreate("\\file.txt\\x"), -1);
    EXPECT_FALSE(s.Dir.CreateDir("\\file.txt\\d"));
    EXPECT_FALSE(s.Dir.ForceDirectories("\\file.txt\\d"));
    // The lower call raises instead of returning false: making "\file.txt\d" fails while it is the
    // level above the last.
    EXPECT_EQ(ErrorOf([&] { s.Dir.ForceDirectories("\\file.txt\\d\\e"); }),
              "TDIRManager.ForceDirectories - ForceDirectories error!");
    EXPECT_FALSE(s.Dir.RenameFile("\\d\\x", "\\file.txt\\x"));
    EXPECT_FALSE(s.Dir.RenameFile("\\d\\x", "\\file.txt\\n\\x"));
    // Names no path could reach.
    for (const char* path : {"\\\\", "\\..", "d\\..", "d\\\\"})
      EXPECT_EQ(s.Dir.FileCreate(path), -1) << path;
    EXPECT_FALSE(s.Dir.CreateDir("\\.."));
    EXPECT_FALSE(s.Dir.RenameFile("\\d\\x", "\\d\\.."));
    // The current folder can be a plain file; relative creation then fails in the IsFolder check.
    EXPECT_TRUE(s.Dir.SetCurrentDir("\\file.txt"));
    EXPECT_EQ(s.Dir.FileCreate("y"), -1);
    EXPECT_FALSE(s.Dir.CreateDir("y"));
    // The current folder is removed: relative names lead nowhere.
    EXPECT_TRUE(s.Dir.SetCurrentDir("\\d"));
    s.Delete("x");
    EXPECT_TRUE(s.Dir.RemoveDir("\\d"));
    EXPECT_EQ(s.Dir.FileCreate("z"), -1);
    EXPECT_FALSE(s.Dir.CreateDir("z"));
    EXPECT_FALSE(s.Dir.ForceDirectories("z"));
  }
  Store s(name_);
  EXPECT_EQ(s.H().DirItemCount, 3);
  // Records 1 and 2 stay in place, marked deleted, because the directory never shrinks.
  EXPECT_EQ(s.NamesByNumber(), (std::vector<std::string>{"file.txt", "-", "-"}));
}

// Links read from disk must lead to directory pages: each one outside the
// container, at a map page or back into the chain stops the load.
TEST_F(DirManagerTest, DamagedChainLinksStopTheLoad) {
  std::vector<int32_t> chain;
  int32_t total;
  {
    Store s(name_);
    // Fifteen records on 7-record pages make a chain of three pages.
    for (int i = 0; i < 15; ++i) s.Dir.FileCreate("f" + std::to_string(i));
    chain.assign(s.Dir.GetDirPages().Items().begin(), s.Dir.GetDirPages().Items().end());
    total = s.H().TotalPageCount;
  }
  ASSERT_EQ(chain.size(), 3u);
  const auto good = ReadAll(name_);
  // Where page p's header starts in the file: after the part header, at p * 4096.
  const size_t base = good.size() - static_cast<size_t>(total) * 4096;
  struct Case {
    int from;  // chain position whose link is broken
    int32_t link;
  };
  // 0 and -1 fall below 1, total lies past the last page, and the chain entries lead back to a
  // page already met, the same page or an earlier one.
  const Case cases[] = {
      {0, 0}, {0, -1}, {0, total}, {0, 1}, {0, 2}, {0, chain[0]}, {1, chain[0]}, {1, chain[1]},
  };
  for (const Case& c : cases) {
    auto bytes = good;
    // The link is written over the first 4 bytes of the broken page's header, where the test
    // expects NextPageNo to be read from.
    std::memcpy(&bytes[base + static_cast<size_t>(chain[static_cast<size_t>(c.from)]) * 4096],
                &c.link, 4);
    WriteAll(name_, bytes);
    // The error names the bad link, because Load reports p before it reads the page.
    EXPECT_EQ(ErrorOf([&] { Store s(name_); }),
              "TDIRManager.Load - can not load page, pageNo = " + std::to_string(c.link))
        << c.from << " -> " << c.link;
  }
  // The last page's link is never followed.
  auto bytes = good;
  const int32_t anywhere = 123456;
  // Load reads exactly DirPageCount pages, so the third page's link is never checked.
  std::memcpy(&bytes[base + static_cast<size_t>(chain[2]) * 4096], &anywhere, 4);
  WriteAll(name_, bytes);
  Store s(name_);
  EXPECT_EQ(s.H().DirItemCount, 15);
}

// Fails every write of a whole directory page but those of the pages spared.
class PageWritesFail : public TDiskFaults {
 public:
  int BeforeWrite(const std::string&, int64_t offset, int32_t count) override {
    // Only writes of exactly one page header plus 3584 data bytes fail, that is whole directory
    // pages; header writes and other sizes pass. Spared holds the file offsets of the pages
    // allowed through.
    return count == kPageHeaderSize + kDirPageBytes && !Spared.contains(offset) ? EIO : 0;
  }
  std::set<int64_t> Spared;
};

// A directory page that cannot be written leaves memory and header as they
// were, so no later header write counts a record or page that is not on disk.
TEST_F(DirManagerTest, FailedPageWriteLeavesCountsAsTheyWere) {
  const std::string prefix = "TDIRManager.AddItem - can not save page, pageNo = ";
  // With 7 records the chain is full, so a new page is taken and the last page is rewritten
  // (spared); the new page's write then fails. With 8 records the second page has room, and its
  // own write fails.
  for (const int32_t before : {7, 8}) {
    SCOPED_TRACE(before);
    TempDir dir;
    const std::string name = dir.File("c.qvc");
    Create(name);
    {
      Store s(name);
      for (int i = 0; i < before; ++i) s.Dir.FileCreate("f" + std::to_string(i));
    }
    {
      Store s(name);
      const TSFHeader h = s.H();
      PageWritesFail faults;
      // A full chain's last page is written again with its new link: the
      // write that fails is the new page's.
      if (before % kRecordsPerPage == 0)
        for (const int32_t p : s.Dir.GetDirPages().Items())
          faults.Spared.insert(kPartHeaderSize + static_cast<int64_t>(p) * 4096);
      SetDiskFaults(&faults);
      const std::string error = ErrorOf([&] { s.Dir.FileCreate("\\lost"); });
      SetDiskFaults(nullptr);
      ASSERT_EQ(error.rfind(prefix, 0), 0u) << error;
      // The failing page number comes from the error text, so the test can check whether it went
      // back to the free pages.
      const int32_t page = std::stoi(error.substr(prefix.size()));
      EXPECT_EQ(s.H().DirPageCount, h.DirPageCount);
      EXPECT_EQ(s.H().DirItemCount, before);
      EXPECT_EQ(s.H().FirstDirPageNo, h.FirstDirPageNo);
      EXPECT_EQ(s.Dir.GetDirPages().ItemCount(), h.DirPageCount);
      EXPECT_EQ(s.Dir.GetDirArray().ItemCount(), before);
      EXPECT_EQ(s.Dir.GetOpenFiles(before), -1);
      EXPECT_LT(s.Dir.FindByName("lost"), -1);
      // A page taken for the chain went back to the free pages.
      EXPECT_EQ(s.Free.IsPageFree(page), before == 7);
      // Writing the header now would save any count still raised in memory; the reload below shows
      // that none was.
      s.Pages.SaveSFHeader();
      // The new record takes the slot the failed one would have had.
      EXPECT_EQ(s.Dir.FileCreate("\\late"), before);
    }
    Store s(name);
    EXPECT_EQ(s.H().DirItemCount, before + 1);
    EXPECT_EQ(s.NamesByNumber().back(), "late");
    EXPECT_LT(s.Dir.FindByName("lost"), -1);
    for (int i = 0; i < before; ++i) EXPECT_EQ(s.Dir.FindByName("f" + std::to_string(i)), i);
  }
}

// An open stamps the access time; when that write fails the open fails, and
// the file is not left held: it can still be renamed, deleted and opened again.
TEST_F(DirManagerTest, AnOpenWhoseStampCannotBeWrittenHoldsNothing) {
  // A ticking clock makes the open's access stamp differ from the creation time, so FileOpen
  // writes and reaches the failing write.
  test::TTestClock clock(test::TTestClock::TPace::Ticking);
  {
    Store s(name_);
    ASSERT_EQ(s.Dir.FileCreate("\a.txt"), 0);
  }
  Store s(name_);
  std::string key;
  PageWritesFail faults;
  SetDiskFaults(&faults);
  const std::string error = ErrorOf([&] { s.Dir.FileOpen("\a.txt", "", key); });
  SetDiskFaults(nullptr);
  EXPECT_EQ(error.rfind("TDIRManager.WriteItem - can not save page", 0), 0u) << error;
  // The count stays 0 because FileOpen raises it only after WriteItem returns.
  EXPECT_EQ(s.Dir.GetOpenFiles(0), 0);
  EXPECT_EQ(s.Dir.FileOpen("\a.txt", "", key), 0);
  s.Dir.FileClose(0);
  EXPECT_TRUE(s.Dir.RenameFile("\a.txt", "\b.txt"));
}

// Growth of the container file always fails.
class NoGrowth : public TDiskFaults {
 public:
  // Once the free pages are used up, a new directory page can come only from growth, which this
  // hook refuses.
  int BeforeGrow(const std::string&, int64_t) override { return ENOSPC; }
};

// Seven records fill the only page, so the eighth needs a new page. GetPages fails, AddItem
// returns false with errDiskFull before it changes any count, and FileCreate gives -1.
TEST_F(DirManagerTest, NoRoomForANewDirectoryPage) {
  {
    Store s(name_);
    for (int i = 0; i < 7; ++i) s.Dir.FileCreate("f" + std::to_string(i));
    TIntegerArray rest(0, 10, 100);
    ASSERT_TRUE(s.Free.GetPages(4, 1, false, rest));  // the last free pages of the file
  }
  {
    Store s(name_);
    const TSFHeader h = s.H();
    NoGrowth faults;
    SetDiskFaults(&faults);
    EXPECT_EQ(s.Dir.FileCreate("\\full"), -1);
    EXPECT_EQ(s.Dir.LastError, errDiskFull);
    EXPECT_FALSE(s.Dir.CreateDir("\\fulldir"));
    SetDiskFaults(nullptr);
    EXPECT_EQ(s.H().DirPageCount, h.DirPageCount);
    EXPECT_EQ(s.H().DirItemCount, 7);
    EXPECT_EQ(s.H().TotalPageCount, h.TotalPageCount);
  }
  Store s(name_);
  EXPECT_EQ(s.H().DirItemCount, 7);
  // With growth allowed again, the same append succeeds at index 7.
  EXPECT_EQ(s.Dir.FileCreate("\\roomy"), 7);
}

TEST_F(DirManagerTest, PasswordHeadersAreCopiedAndEncryptedRecordsRefused) {
  uint8_t header[kPasswordHeaderSize];
  // Bytes 1..n make a header that differs from the zeroed buffer it is later read into.
  for (int i = 0; i < kPasswordHeaderSize; ++i) header[i] = static_cast<uint8_t>(i + 1);
  {
    Store s(name_);
    ASSERT_EQ(s.Dir.FileCreate("\\p.bin"), 0);
    // A password makes FileCreate return -1 before any record is added, so DirItemCount stays at
    // 1.
    EXPECT_EQ(s.Dir.FileCreate("\\q.bin", "secret", "question", "answer"), -1);
    EXPECT_TRUE(s.Dir.SetPasswordHeader("\\p.bin", header));
    EXPECT_FALSE(s.Dir.SetPasswordHeader("\\nope", header));
  }
  {
    Store s(name_);
    EXPECT_EQ(s.H().DirItemCount, 1);
    uint8_t out[kPasswordHeaderSize] = {};
    EXPECT_TRUE(s.Dir.GetPasswordHeader("P.BIN", out));
    EXPECT_EQ(std::memcmp(out, header, sizeof header), 0);
    EXPECT_FALSE(s.Dir.GetPasswordHeader("\\nope", out));
    EXPECT_FALSE(s.Dir.IsFileEncrypted("\\p.bin"));
    EXPECT_TRUE(s.Dir.IsPasswordValid("\\p.bin", "anything"));
    EXPECT_FALSE(s.Dir.IsPasswordValid("\\nope", ""));
    std::string password;
    EXPECT_TRUE(s.Dir.RestorePasswordByControlAnswer("\\p.bin", "a", password));
    EXPECT_EQ(s.Dir.GetControlQuestion("\\p.bin"), "");
    TDirectoryElement r = s.Item(0);
    // Setting Encrypted through WriteItem alone is enough to make the password checks answer false
    // after the reload.
    r.Encrypted = 1;
    s.Dir.WriteItem(0, r);
  }
  Store s(name_);
  EXPECT_TRUE(s.Dir.IsFileEncrypted("\\p.bin"));
  EXPECT_FALSE(s.Dir.IsPasswordValid("\\p.bin", ""));
  std::string password;
  EXPECT_FALSE(s.Dir.RestorePasswordByControlAnswer("\\p.bin", "a", password));
  EXPECT_EQ(s.Dir.GetControlQuestion("\\p.bin"), "");
}

}  // namespace
}  // namespace qv
