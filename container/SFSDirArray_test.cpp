/*
 * Checks TDIRArray's storage growth, its name and parent indexes, its count of map holders, path
 * resolution, full paths and folder searches. The in-memory tests drive a TDIRArray directly and
 * compare it with a model of live records or with a walk over every record. The on-disk tests
 * build a small container through TDIRManager in SetUp and then reopen it with Store, so the
 * checks run on the directory as read back from its pages. Randomised tests use fixed seeds, so a
 * failing step number repeats from run to run.
 */
#include "SFSDirArray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "SFSDirManager.h"
#include "SFSErrors.h"
#include "Sfsstrfunc.h"
#include "TestTempDir.h"

namespace qv {
namespace {

using test::ErrorOf;

using test::TempDir;

// Builds a live record that names no map pages; folders also get faDirectory so that attribute
// filters see them as folders.
TDirectoryElement Rec(std::string_view name, int32_t parent, bool folder = false) {
  TDirectoryElement r;
  InitDirectoryElement(r);
  SetFileName(name, r);
  r.ParentID = parent;
  r.FirstMapPageNo = -1;
  r.IsDirectory = folder ? 1 : 0;
  r.Attributes = folder ? faDirectory : 0;
  return r;
}

// Names compare by the 1252 tables whatever the user's locale.
class DirArrayTest : public ::testing::Test {
 protected:
  // With TZ fixed to UTC, the local DOS time in a search result equals the stored UTC time, which
  // the time check in SearchResultsAreFixedAtTheStart relies on.
  void SetUp() override {
    SetSfsLocale(locale_);
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override { SetSfsLocale(DefaultSfsLocale()); }
  TSfsTableLocale locale_{kEnglishLocaleId};
};

// A container opened down to the directory.
struct Store {
  // Members are built in declaration order, so Pages exists before Free takes it and both exist
  // before Dir does; reordering the fields would hand unbuilt objects to these constructors.
  explicit Store(const std::string& name, bool create = false)
      : Pages(name, create ? fmCreate : fmOpenReadWrite, "", "", "", false, 4096, 8, -1),
        Free(Pages),
        Dir(Pages, Free) {}
  TPageFileManager Pages;
  TFreeSpaceManager Free;
  TDIRManager Dir;
};

TEST_F(DirArrayTest, StorageGrowsByWholePagesAndNeverShrinksBelowTheCount) {
  TDIRArray a(7, 70);
  std::vector<int32_t> capacities;
  for (int i = 0; i < 240; ++i) {
    a.AppendItem(Rec("x" + std::to_string(i), -1));
    if (capacities.empty() || capacities.back() != a.Capacity()) capacities.push_back(a.Capacity());
    ASSERT_EQ(a.Records().size(), static_cast<size_t>(a.Capacity()));
  }
  // The step doubles before each growth and is capped at 70: a step of 14 gives 14, 28 gives 42
  // and 56 gives 98, then 70 each time gives 168, 238 and 308, each a whole number of 7-record
  // pages.
  EXPECT_EQ(capacities, (std::vector<int32_t>{14, 42, 98, 168, 238, 308}));
  EXPECT_EQ(a.GrowStep(), 70);
  // Slots past the count stay zero, so a page copied out ends in zero records.
  EXPECT_EQ(a.Records()[240].Name(), "");
  // A size below the count is refused with an error rather than truncated, and index 240, equal to
  // ItemCount, is one past the last record.
  EXPECT_EQ(ErrorOf([&] { a.SetSize(5); }),
            "TDIRArray.SetSize - newSize < itemCount error.  newSize = 5 itemCount = 240");
  EXPECT_EQ(ErrorOf([&] { a.UpdateItem(Rec("y", -1), 240); }),
            "TDIRArray.UpdateItem - invalid itemNo = 240");
  TDirectoryElement out;
  EXPECT_EQ(ErrorOf([&] { a.ReadItem(-1, out); }), "TDIRArray.ReadItem - invalid itemNo = -1");
  // Size 0 drops the capacity as well as the records and both indexes.
  a.SetSize(0);
  EXPECT_EQ(a.ItemCount(), 0);
  EXPECT_EQ(a.Capacity(), 0);
  EXPECT_EQ(a.IndexedCount(), 0);
  EXPECT_EQ(a.NameIndex().ItemCount(), 0);
}

// Random appends, deletions, revivals and in-place changes against a model of
// which records are live: both indexes must always hold exactly the live
// records, in order.
TEST_F(DirArrayTest, IndexesHoldExactlyTheLiveRecordsInOrder) {
  // Names that differ only in case compare equal, so the name index gets long runs of equal keys;
  // parents -1 to 3 do the same for the parent index.
  const std::vector<std::string> names = {"a", "A", "b", "B.txt", "b.TXT", "c", "zz", "Zz"};
  std::mt19937 gen(42);
  auto pick = [&](int n) { return static_cast<int>(gen() % static_cast<unsigned>(n)); };
  TDIRArray a(7, 70);
  std::vector<bool> live;
  // Each index, sorted as record numbers, must equal the live set, and adjacent index entries must
  // be in non-decreasing key order.
  auto check = [&](int step) {
    std::vector<int32_t> want;
    for (int32_t i = 0; i < static_cast<int32_t>(live.size()); ++i)
      if (live[static_cast<size_t>(i)]) want.push_back(i);
    ASSERT_EQ(a.IndexedCount(), static_cast<int32_t>(want.size())) << step;
    for (const TIntegerArray* index : {&a.NameIndex(), &a.ParentIndex()}) {
      std::vector<int32_t> got(index->Items().begin(), index->Items().end());
      std::sort(got.begin(), got.end());
      ASSERT_EQ(got, want) << step;
    }
    for (int32_t p = 1; p < a.IndexedCount(); ++p) {
      const auto& x = a.Item(a.NameIndex()[p - 1]);
      const auto& y = a.Item(a.NameIndex()[p]);
      ASSERT_LE(Q_AnsiPCompText(x.Name(), y.Name()), 0) << step;
      ASSERT_LE(a.Item(a.ParentIndex()[p - 1]).ParentID, a.Item(a.ParentIndex()[p]).ParentID)
          << step;
    }
  };
  for (int step = 0; step < 1500; ++step) {
    // With no records, only an append is possible, since pick(0) would take a remainder by zero.
    const int op = live.empty() ? 0 : pick(5);
    const int32_t i = live.empty() ? 0 : pick(static_cast<int>(live.size()));
    TDirectoryElement r = Rec(names[static_cast<size_t>(pick(8))], pick(5) - 1);
    switch (op) {
      case 0:  // append, now and then already deleted
        r.Deleted = pick(6) == 0;
        a.AppendItem(r);
        live.push_back(r.Deleted == 0);
        break;
      case 1:  // delete or revive under a new key
        // Flips liveness: a live record is written deleted and a deleted one is revived, each
        // under a fresh name and parent.
        r.Deleted = live[static_cast<size_t>(i)] ? 1 : 0;
        a.UpdateItem(r, i);
        live[static_cast<size_t>(i)] = r.Deleted == 0;
        break;
      case 2:  // same key, other data
      case 3: {
        TDirectoryElement same;
        a.ReadItem(i, same);
        same.FileSize += 1;
        a.UpdateItem(same, i);
        break;
      }
      default:  // a live record written with a new key straight away
        // Liveness is kept as it was, so live is left unchanged.
        r.Deleted = live[static_cast<size_t>(i)] ? 0 : 1;
        a.UpdateItem(r, i);
        break;
    }
    check(step);
  }
  // A rebuild from scratch must give the same sets and order as the incremental updates did.
  a.BuildIndexes();
  check(-1);
}

// A folder's run in the parent index may be thousands long; the first of
// it is found wherever the search lands.
TEST_F(DirArrayTest, FirstOfARunIsFoundInLongRuns) {
  TDIRArray a(7, 70);
  // Every seventh record, 429 in all, goes under parent 0 and the other 2571 under parent 1; then
  // 40 records under parent 2 repeat s0 to s4 eight times each.
  for (int i = 0; i < 3000; ++i) a.AppendItem(Rec("f" + std::to_string(i), i % 7 == 0 ? 0 : 1));
  for (int i = 0; i < 40; ++i) a.AppendItem(Rec("s" + std::to_string(i % 5), 2));
  for (const int32_t parent : {0, 1, 2}) {
    // Only ParentID matters for a parent-index search, so the name is left empty.
    const TDirectoryElement key = Rec("", parent);
    const int32_t first = a.FindPositionForInsert(key, false, false, true);
    ASSERT_GE(first, 0);
    EXPECT_EQ(a.Item(a.ParentIndex()[first]).ParentID, parent);
    if (first > 0) {
      EXPECT_LT(a.Item(a.ParentIndex()[first - 1]).ParentID, parent);
    }
  }
  for (const std::string name : {"s0", "s4", "f0", "f2999"}) {
    const int32_t first = a.FindPositionForInsert(Rec(name, -1), true, false, true);
    ASSERT_GE(first, 0) << name;
    EXPECT_EQ(a.Item(a.NameIndex()[first]).Name(), name);
    if (first > 0) {
      EXPECT_NE(a.Item(a.NameIndex()[first - 1]).Name(), name);
    }
  }
  // No record has parent 3, so a search for an equal entry answers -1.
  EXPECT_EQ(a.FindPositionForInsert(Rec("", 3), false, false, true), -1);
}

// A file record that names the map chain starting at first.
TDirectoryElement Holding(std::string_view name, int32_t first, bool deleted = false) {
  TDirectoryElement r = Rec(name, -1);
  r.FirstMapPageNo = first;
  r.Deleted = deleted ? 1 : 0;
  return r;
}

// What MapsShared once found by a walk over every record.
int32_t CountedHolders(const TDIRArray& a, int32_t first) {
  // Counts the way MapHolders should: file records only, deleted ones included, and never anything
  // for -1.
  int32_t n = 0;
  for (int32_t i = 0; i < a.ItemCount(); ++i)
    if (a.Item(i).IsDirectory == 0 && a.Item(i).FirstMapPageNo == first && first != -1) ++n;
  return n;
}

TEST_F(DirArrayTest, MapHoldersFollowEveryKindOfRecordChange) {
  enum Op { kAppend, kUpdate, kDropLast, kReload, kEmpty };
  struct Step {
    const char* what;
    Op op;
    int32_t index;
    TDirectoryElement rec;
    int32_t at10, at20, at30;
  };
  TDirectoryElement folder = Rec("F", -1, true);
  folder.FirstMapPageNo = 30;
  // Each step gives the expected counts for pages 10, 20 and 30 once it has run; for example,
  // record 0 marked deleted but still naming 10 keeps page 10 at 2, and only when it names -1 does
  // the count fall to 1.
  const Step steps[] = {
      {"a file", kAppend, 0, Holding("a", 10), 1, 0, 0},
      {"another file", kAppend, 1, Holding("b", 20), 1, 1, 0},
      {"a folder naming a page holds nothing", kAppend, 2, folder, 1, 1, 0},
      {"a destination sharing its source's maps", kAppend, 3, Holding("c", 10), 2, 1, 0},
      {"a source marked deleted mid-replacement still holds", kUpdate, 0, Holding("a", 10, true), 2,
       1, 0},
      {"the source lets go", kUpdate, 0, Holding("a", -1, true), 1, 1, 0},
      {"rewritten under the same name", kUpdate, 1, Holding("b", 30), 1, 0, 1},
      {"renamed, keeping its maps", kUpdate, 3, Holding("c2", 10), 1, 0, 1},
      {"appended already deleted but holding", kAppend, 4, Holding("d", 20, true), 1, 1, 1},
      {"a failed append taken back", kDropLast, 4, {}, 1, 0, 1},
      {"a free record reused", kUpdate, 0, Holding("e", 20), 1, 1, 1},
      {"a live file deleted and its pages freed", kUpdate, 3, Holding("c2", -1, true), 0, 1, 1},
      {"loaded again from the records", kReload, 0, {}, 0, 1, 1},
      {"emptied", kEmpty, 0, {}, 0, 0, 0},
  };
  TDIRArray a(7, 70);
  for (const Step& s : steps) {
    switch (s.op) {
      case kAppend:
        a.AppendItem(s.rec);
        ASSERT_EQ(a.ItemCount() - 1, s.index) << s.what;
        break;
      case kUpdate:
        a.UpdateItem(s.rec, s.index);
        break;
      case kDropLast:
        // The dropped record 4 was deleted but still named page 20, so page 20 falls back to 0.
        a.DropLastItem();
        ASSERT_EQ(a.ItemCount(), s.index) << s.what;
        break;
      case kReload:
        // Reloading a copy of the current records must rebuild the same counts.
        a.LoadRecords({a.Records().begin(), a.Records().begin() + a.ItemCount()});
        break;
      case kEmpty:
        a.SetSize(0);
        break;
    }
    EXPECT_EQ(a.MapHolders(10), s.at10) << s.what;
    EXPECT_EQ(a.MapHolders(20), s.at20) << s.what;
    EXPECT_EQ(a.MapHolders(30), s.at30) << s.what;
    EXPECT_EQ(a.MapHolders(-1), 0) << s.what;
  }
}

// Random changes by every path against a walk over all records.
TEST_F(DirArrayTest, MapHoldersAlwaysMatchAWalkOverTheRecords) {
  std::mt19937 gen(7);
  auto pick = [&](int n) { return static_cast<int>(gen() % static_cast<unsigned>(n)); };
  // Including -1 checks that MapHolders(-1) is 0 against a walk that also gives 0.
  const int32_t firsts[] = {-1, 0, 5, 6, 7};
  TDIRArray a(7, 70);
  for (int step = 0; step < 2000; ++step) {
    TDirectoryElement r = Rec("n" + std::to_string(pick(6)), pick(3) - 1, pick(8) == 0);
    r.FirstMapPageNo = firsts[pick(5)];
    r.Deleted = pick(3) == 0;
    // Out of 20 picks, 6 append, 11 update, 2 drop the last record and 1 reloads.
    const int op = a.ItemCount() == 0 ? 0 : pick(20);
    if (op < 6) {
      a.AppendItem(r);
    } else if (op < 17) {
      a.UpdateItem(r, pick(a.ItemCount()));
    } else if (op < 19) {
      a.DropLastItem();
    } else {
      a.LoadRecords({a.Records().begin(), a.Records().begin() + a.ItemCount()});
    }
    for (const int32_t first : firsts)
      ASSERT_EQ(a.MapHolders(first), CountedHolders(a, first)) << step << " " << first;
  }
}

// A directory of folders and files, reopened from disk for the checks.
class DirArrayOnDiskTest : public DirArrayTest {
 protected:
  void SetUp() override {
    DirArrayTest::SetUp();
    name_ = dir_.File("c.qvc");
    Store s(name_, true);
    TDIRManager& d = s.Dir;
    // The trailing numbers are the record numbers these creations take, in order.
    ASSERT_TRUE(d.CreateDir("\\HTML"));           // 0
    ASSERT_TRUE(d.CreateDir("\\HTML\\sub"));      // 1
    ASSERT_EQ(d.FileCreate("\\HTML\\a.txt"), 2);  // 2
    ASSERT_EQ(d.FileCreate("\\b.txt"), 3);        // 3
    ASSERT_EQ(d.FileCreate("\\HTML\\sub\\a.txt"), 4);
    // The 300-character name is stored cut to 259 characters, which the path test checks.
    ASSERT_EQ(d.FileCreate("\\HTML\\" + std::string(300, 'L')), 5);
    ASSERT_EQ(d.FileCreate("\\HTML\\c.jpg"), 6);
    ASSERT_TRUE(d.CreateDir("\\Other"));  // 7
  }
  TempDir dir_;
  std::string name_;
};

TEST_F(DirArrayOnDiskTest, PathsResolveByTheComparisonRules) {
  Store s(name_);
  const TDIRArray& a = s.Dir.GetDirArray();
  const std::string longName(300, 'L');
  struct Case {
    std::string path;
    int32_t start;
    int32_t want;
  };
  // A leading separator resolves from the root whatever the start, so "/html/" from folder 7 still
  // finds record 0; names match without regard to case, and both slash kinds separate components.
  const Case cases[] = {
      {"\\HTML\\", -1, 0},
      {"\\HTML", -1, 0},
      {"/html/", 7, 0},
      {"\\hTmL\\A.TXT", -1, 2},
      {"HTML\\sub\\a.txt", -1, 4},
      {"sub/a.txt", 0, 4},
      {"a.txt", 0, 2},
      {"\\HTML\\sub\\..\\a.txt", -1, 2},
      {"\\HTML\\" + longName, -1, 5},
      {"\\HTML\\" + longName.substr(0, 259), -1, 5},
      {"\\", 3, -1},
      {"/", 3, -1},
      {"", 4, 4},
      {"..", -1, -1},
      {"\\..\\..", -1, -1},
      {"\\HTML\\..", -1, -1},
      {"\\HTML\\sub\\..\\..\\b.txt", -1, 3},
      {"\\HTML\\\\a.txt", -1, -2},
      {"HTML\\", -1, 0},
      {"HTML\\\\", -1, -2},
      {"\\\\", -1, -2},
      {"\\nothing", -1, -2},
      {".", -1, -2},
      {"\\a.txt", -1, -3},
      {"\\Other\\a.txt", -1, -3},
      {"\\HTML\\b.txt", -1, -3},
      {"a.txt", 99, -2},
      {"a.txt", -2, -2},
  };
  // -2 comes from a doubled separator, a name no record has, "." or the start folders 99 and -2;
  // -3 comes from a.txt or b.txt asked for in folders that lack them while other folders hold
  // them; ".." at the root stays at -1.
  for (const Case& c : cases) EXPECT_EQ(a.FindFileByName(c.path, c.start), c.want) << c.path;
  // Only the first 259 characters are stored, yet both the full path and the cut path find record
  // 5.
  EXPECT_EQ(a.Item(5).Name(), longName.substr(0, 259));

  EXPECT_EQ(a.GetFullFilePath(4), "\\HTML\\sub\\a.txt");
  EXPECT_EQ(a.GetFullFilePath(3), "\\b.txt");
  EXPECT_EQ(a.GetFullFilePath(-1), "\\");
  // Both the root and a number one past the last record give the root path.
  EXPECT_EQ(a.GetFullFilePath(a.ItemCount()), "\\");
}

std::multiset<std::string> Collect(TDIRManager& d, const std::string& path, int32_t attr,
                                   int32_t* first = nullptr) {
  // Gathers every name a search yields; first receives the FindFirst result, and a search that
  // listed anything must end with -5.
  std::multiset<std::string> names;
  TSearchRec sr;
  int32_t r = d.FindFirst(path, attr, sr);
  if (first != nullptr) *first = r;
  while (r == 0) {
    names.insert(sr.Name);
    r = d.FindNext(sr);
  }
  if (!names.empty()) {
    EXPECT_EQ(r, -5) << path;
  }
  d.FindClose(sr);
  return names;
}

TEST_F(DirArrayOnDiskTest, SearchesMatchPatternsAndAttributes) {
  Store s(name_);
  TDIRManager& d = s.Dir;
  using Names = std::multiset<std::string>;
  const std::string longName(259, 'L');
  struct Case {
    std::string path;
    int32_t attr;
    int32_t result;
    Names names;
  };
  // Attribute 0 leaves out the folder sub, while 16 or 63 include it; a path ending in a
  // separator, or a bare folder name, lists that folder itself; a file used as a folder answers -5
  // rather than -2.
  const Case cases[] = {
      {"\\HTML\\*.*", 63, 0, {"sub", "a.txt", longName, "c.jpg"}},
      {"\\HTML\\*.*", 16, 0, {"sub", "a.txt", longName, "c.jpg"}},
      {"\\HTML\\*.*", 0, 0, {"a.txt", longName, "c.jpg"}},
      {"\\HTML\\*.TXT", 63, 0, {"a.txt"}},
      {"/html/?.*", 63, 0, {"a.txt", "c.jpg"}},
      {"\\HTML\\*", 63, 0, {"sub", "a.txt", longName, "c.jpg"}},
      {"\\*.*", 63, 0, {"HTML", "b.txt", "Other"}},
      {"*.*", 0, 0, {"b.txt"}},
      {"\\HTML\\", 63, 0, {"HTML"}},
      {"HTML", 16, 0, {"HTML"}},
      {"\\Other\\*.*", 63, -5, {}},
      {"\\HTML\\*.gif", 63, -5, {}},
      {"\\HTML\\sub\\*.*", 0, 0, {"a.txt"}},
      {"\\Nope\\*.*", 63, -2, {}},
      {"\\b.txt\\*.*", 63, -5, {}},
  };
  for (const Case& c : cases) {
    int32_t first;
    EXPECT_EQ(Collect(d, c.path, c.attr, &first), c.names) << c.path << " " << c.attr;
    EXPECT_EQ(first, c.result) << c.path;
  }
  // Failed searches and closed ones leave no slot occupied.
  const TDIRArray& a = d.GetDirArray();
  // Every search above was closed or failed, so no slot stays open.
  for (uint32_t slot = 0; slot < a.SlotCount(); ++slot) EXPECT_FALSE(a.IsSlotOpen(slot));
  TSearchRec sr;
  EXPECT_EQ(d.FindFirst("\\Other\\*.*", 63, sr), -5);
  // A failed search leaves FindHandle at -1, and FindNext on it answers -5.
  EXPECT_EQ(sr.FindHandle, -1);
  EXPECT_EQ(d.FindNext(sr), -5);
}

TEST_F(DirArrayOnDiskTest, SearchResultsAreFixedAtTheStart) {
  {
    Store s(name_);
    // A known time and a size above 4 GiB, to see both conversions.
    TDirectoryElement r;
    // Record 6 is c.jpg.
    s.Dir.ReadItem(6, r);
    r.LastWriteTime = UnixToFileTime(1589723130);  // 2020-05-17 13:45:30 UTC
    r.FileSize = (int64_t{1} << 32) + 5;
    s.Dir.WriteItem(6, r);
  }
  Store s(name_);
  TDIRManager& d = s.Dir;
  TSearchRec sr, other;
  ASSERT_EQ(d.FindFirst("\\HTML\\*.*", 0, sr), 0);
  ASSERT_EQ(d.FindFirst("\\*.*", 63, other), 0);
  // Handles are slot numbers, taken in order; ExcludeAttr is fixed from the attribute passed at
  // the start.
  EXPECT_EQ(sr.FindHandle, 0);
  EXPECT_EQ(other.FindHandle, 1);
  EXPECT_EQ(sr.ExcludeAttr, 0x1E);
  EXPECT_EQ(other.ExcludeAttr, 0);
  std::multiset<std::string> seen = {sr.Name};
  // Deleting every listed file after the start changes nothing in the results.
  for (int32_t n : {2, 5, 6}) {
    TDirectoryElement r;
    d.ReadItem(n, r);
    r.Deleted = 1;
    d.WriteItem(n, r);
  }
  while (d.FindNext(sr) == 0) {
    seen.insert(sr.Name);
    if (sr.Name == "c.jpg") {
      // Size keeps the low 32 bits of 2^32 + 5, which is 5.
      EXPECT_EQ(sr.Size, 5u);
      EXPECT_EQ(sr.FindData.nFileSizeLow, 5u);
      EXPECT_EQ(sr.FindData.nFileSizeHigh, 0u);
      // The high 16 bits hold the DOS date and the low 16 bits the time, with hours from bit 11,
      // minutes from bit 5 and seconds halved, so 15 stands for 30 seconds.
      EXPECT_EQ(sr.Time, (40 << 9 | 5 << 5 | 17) << 16 | (13 << 11 | 45 << 5 | 15));
      EXPECT_EQ(sr.FindData.ftLastWriteTime, UnixToFileTime(1589723130));
      EXPECT_STREQ(sr.FindData.cFileName, "c.jpg");
      EXPECT_EQ(sr.Attr, 0);
    }
  }
  EXPECT_EQ(seen, (std::multiset<std::string>{"a.txt", "c.jpg", std::string(259, 'L')}));
  EXPECT_EQ(d.FindNext(sr), -5);
  d.FindClose(sr);
  // Once closed, the same search record answers -4 instead of -5.
  EXPECT_EQ(d.FindNext(sr), -4);
  // The freed slot is taken by the next search; the other one runs on.
  TSearchRec third;
  ASSERT_EQ(d.FindFirst("\\*.*", 63, third), 0);
  // The third search takes slot 0, freed when sr was closed.
  EXPECT_EQ(third.FindHandle, 0);
  // Only sub is listed, because the three files were deleted before this search began.
  EXPECT_EQ(Collect(d, "\\HTML\\*.*", 63), std::multiset<std::string>{"sub"});
  d.FindClose(third);
  d.FindClose(other);
}

// Parent numbers read from disk may point anywhere: outside the records or
// round in a loop. Paths and lookups must still end.
TEST_F(DirArrayOnDiskTest, DamagedParentsNeverLoop) {
  {
    Store s(name_);
    // The parent is written through the manager, so the damage is on disk and is seen after the
    // reopen.
    auto setParent = [&](int32_t n, int32_t parent) {
      TDirectoryElement r;
      s.Dir.ReadItem(n, r);
      r.ParentID = parent;
      s.Dir.WriteItem(n, r);
    };
    setParent(0, 1);     // HTML <-> sub
    setParent(7, 7);     // Other is its own parent
    setParent(3, 1000);  // b.txt below a record that does not exist
    setParent(6, -9);
  }
  Store s(name_);
  const TDIRArray& a = s.Dir.GetDirArray();
  // A path walk stops at the first record it meets twice and treats a parent outside the records
  // as the root: from record 0 the walk goes to 1 and back to 0, giving "\sub\HTML".
  EXPECT_EQ(a.GetFullFilePath(4), "\\HTML\\sub\\a.txt");
  EXPECT_EQ(a.GetFullFilePath(1), "\\HTML\\sub");
  EXPECT_EQ(a.GetFullFilePath(0), "\\sub\\HTML");
  EXPECT_EQ(a.GetFullFilePath(7), "\\Other");
  EXPECT_EQ(a.GetFullFilePath(3), "\\b.txt");
  struct Case {
    std::string path;
    int32_t start;
    int32_t want;
  };
  // From 0, five ".." steps alternate 1, 0, 1, 0, 1 and end at 1; "..\HTML" from 0 reaches 1 and
  // finds HTML there, because HTML now lies in sub; a ".." from a record whose parent is 1000 or
  // -9 gives -3.
  const Case cases[] = {
      {"..\\..\\..\\..\\..", 0, 1},
      {"..\\..\\..", 1, 0},
      {"..\\..\\..\\..", 7, 7},
      {"..", 3, -3},
      {"..", 6, -3},
      {"..\\HTML", 0, 0},
      {"\\b.txt", -1, -3},
  };
  for (const Case& c : cases) EXPECT_EQ(a.FindFileByName(c.path, c.start), c.want) << c.path;
}

// The counts are rebuilt from the pages on every open.
TEST_F(DirArrayOnDiskTest, MapHoldersSurviveAReopen) {
  {
    Store s(name_);
    // Records 2 and 3 name page 40, with 3 deleted; records 4 and 1 name page 41, but record 1 is
    // the folder sub.
    for (const auto& [n, first, deleted] :
         {std::tuple{2, 40, false}, {3, 40, true}, {4, 41, false}, {1, 41, false}}) {
      TDirectoryElement r;
      s.Dir.ReadItem(n, r);
      r.FirstMapPageNo = first;
      r.Deleted = deleted ? 1 : 0;
      s.Dir.WriteItem(n, r);
    }
  }
  Store s(name_);
  const TDIRArray& a = s.Dir.GetDirArray();
  EXPECT_EQ(a.MapHolders(40), 2);  // one of them deleted but holding
  EXPECT_EQ(a.MapHolders(41), 1);  // record 1 is a folder
  EXPECT_EQ(a.MapHolders(-1), 0);
}

}  // namespace
}  // namespace qv
