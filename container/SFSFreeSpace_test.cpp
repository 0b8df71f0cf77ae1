/*
 * Tests the free-space manager over a real page file in a temporary folder, reopening the file
 * between steps to check that its maps are written and read back alike. Each test builds a Store,
 * takes and releases pages through Take and Release, then checks the file header, the page and
 * extent bitmaps and the raw file bytes. The page numbers the tests expect show the layout: pages
 * 1, 2 and 3 are the map pages, extent 0 holds pages 1..8, and each further extent holds the next
 * 8 pages. Disk faults are injected through SetDiskFaults and must be cleared again before the
 * store writes anything else.
 */
#include "SFSFreeSpace.h"

#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <filesystem>
#include <random>
#include <set>

#include "SFSErrors.h"
#include "SFSOsPosix.h"
#include "TestTempDir.h"

namespace qv {
namespace {

using test::ReadAll;
using test::TempDir;
using test::WriteAll;

// A page file and the free-space manager over it; Free is declared after Pages, so it is built
// after it and destroyed before it.
struct Store {
  // create picks between making a new file and opening the one a test made earlier under the same
  // name.
  explicit Store(const std::string& name, bool create = false)
      : Pages(name, create ? fmCreate : fmOpenReadWrite, "", "", "", false, 4096, 8, -1),
        Free(Pages) {}
  TPageFileManager Pages;
  TFreeSpaceManager Free;
};

// Asks for count pages and fails the test if the request is refused; hint is the page the search
// starts from and whole asks for whole extents.
std::vector<int32_t> Take(TFreeSpaceManager& fs, int32_t count, int32_t hint, bool whole) {
  TIntegerArray pages(0, 10, 100);
  EXPECT_TRUE(fs.GetPages(count, hint, whole, pages));
  return {pages.Items().begin(), pages.Items().end()};
}

// Hands back the listed pages in one FreePages call, so one list is released as one batch.
void Release(TFreeSpaceManager& fs, const std::vector<int32_t>& list) {
  TIntegerArray pages(0, 10, 100);
  for (int32_t p : list) pages.Append(p);
  fs.FreePages(pages);
}

// Both ends included: Range(9, 17) is 9 pages.
std::vector<int32_t> Range(int32_t from, int32_t to) {
  std::vector<int32_t> v;
  for (int32_t p = from; p <= to; ++p) v.push_back(p);
  return v;
}

// The counters must always say what the bitmaps say.
void ExpectCountersMatchBitmaps(const TFreeSpaceManager& fs) {
  // Recounts free and mixed extents one by one, to compare with the totals the manager keeps.
  int32_t freeExtents = 0, mixed = 0;
  for (int32_t e = 0; e < fs.ExtentCount(); ++e) {
    freeExtents += fs.IsExtentFree(e);
    mixed += fs.IsExtentMixed(e);
  }
  EXPECT_EQ(fs.FreeExtents(), freeExtents);
  EXPECT_EQ(fs.MixedExtents(), mixed);
}

TEST(FreeSpace, FirstAllocationsLayOutTheMaps) {
  TempDir dir;
  const auto name = dir.File("c.qvc");
  {
    Store s(name, true);
    // Pages 1..3 go to the maps, so the first page handed out is 4, and the file grows to 9 pages
    // (0..8), that is extent 0.
    EXPECT_EQ(Take(s.Free, 1, 1, false), std::vector<int32_t>{4});
    EXPECT_EQ(s.Pages.Header.TotalPageCount, 9);
    EXPECT_EQ(s.Pages.Header.PFSPageCount, 1);
    EXPECT_EQ(s.Pages.Header.GAMPageCount, 1);
    EXPECT_TRUE(s.Free.IsExtentMixed(0));
    for (int p : {5, 6, 7, 8}) EXPECT_TRUE(s.Free.IsPageFree(p));

    // Nine whole-extent pages from 9 need extents 1 (9..16) and 2 (17..24), so the file grows to
    // 25 pages and neither extent counts as free or mixed.
    EXPECT_EQ(Take(s.Free, 9, 9, true), Range(9, 17));
    EXPECT_EQ(s.Pages.Header.TotalPageCount, 25);
    for (int e : {1, 2}) {
      EXPECT_FALSE(s.Free.IsExtentFree(e));
      EXPECT_FALSE(s.Free.IsExtentMixed(e));
    }
    // Extent 2 is reserved, but a hint into it still finds its free pages.
    EXPECT_EQ(Take(s.Free, 1, 18, false), std::vector<int32_t>{18});
    ExpectCountersMatchBitmaps(s.Free);
  }
  // Reopening reads the maps back from the file; the same answers show they were written.
  Store s(name);
  EXPECT_EQ(s.Free.ExtentCount(), 3);
  EXPECT_TRUE(s.Free.IsExtentMixed(0));
  for (int p : {1, 2, 3, 4, 9, 17, 18}) EXPECT_FALSE(s.Free.IsPageFree(p)) << p;
  for (int p : {5, 8, 19, 24}) EXPECT_TRUE(s.Free.IsPageFree(p)) << p;
  ExpectCountersMatchBitmaps(s.Free);
  TFFPage page;
  s.Pages.AllocPageBuffer(page);
  // The three map pages carry their own page types and no next page.
  const std::pair<int, uint8_t> types[] = {{1, ptPFS}, {2, ptGAM}, {3, ptSGAM}};
  for (auto [pageNo, type] : types) {
    ASSERT_TRUE(s.Pages.ReadPage(page, pageNo, -1));
    EXPECT_EQ(page.PageType, type);
    EXPECT_EQ(page.NextPageNo, -1);
  }
}

// Taking zero pages must leave every byte of the file as it was.
TEST(FreeSpace, NothingAskedNothingWritten) {
  TempDir dir;
  const auto name = dir.File("c.qvc");
  {
    Store s(name, true);
    Take(s.Free, 3, 1, false);
  }
  const auto before = ReadAll(name);
  {
    Store s(name);
    EXPECT_TRUE(Take(s.Free, 0, 1, false).empty());
  }
  EXPECT_EQ(ReadAll(name), before);
}

TEST(FreeSpace, ReleasingTheLastPagesCutsTheFile) {
  TempDir dir;
  const auto name = dir.File("c.qvc");
  Store s(name, true);
  Take(s.Free, 1, 1, false);
  // After page 4, extent 0 still has 5..8 free, but whole forces new extents 1 and 2, so the last
  // page is 24.
  const auto big = Take(s.Free, 16, 9, true);  // pages 9..24
  ASSERT_EQ(big.back(), 24);
  Release(s.Free, {24});
  // Page 24 is the last one, so freeing it shrinks the file to 24 pages of 4096 bytes, while the
  // header still counts 25 pages.
  EXPECT_EQ(s.Pages.GetSFSFile().GetSize(), 24 * 4096);
  EXPECT_EQ(s.Pages.Header.TotalPageCount, 25);
  EXPECT_EQ(Take(s.Free, 1, 24, false), std::vector<int32_t>{24});
  // A stray number in a release list is ignored and never cuts the file.
  Release(s.Free, {0, -7, 9999});
  // Page 0, a negative number and one beyond the file are all ignored: the size stays at 24 pages.
  EXPECT_EQ(s.Pages.GetSFSFile().GetSize(), 24 * 4096);
}

TEST(FreeSpace, AnEmptiedExtentBecomesFreeAgain) {
  TempDir dir;
  Store s(dir.File("c.qvc"), true);
  Take(s.Free, 1, 1, false);
  const auto pages = Take(s.Free, 16, 9, true);
  // The free count is measured before the release, so only the change is compared.
  const int64_t before = s.Free.GetFreePageCount();
  // The first 8 pages of the 16 taken are 9..16, all of extent 1.
  Release(s.Free, std::vector<int32_t>(pages.begin(), pages.begin() + 8));  // extent 1
  EXPECT_TRUE(s.Free.IsExtentFree(1));
  EXPECT_FALSE(s.Free.IsExtentMixed(1));
  EXPECT_EQ(s.Free.GetFreePageCount() - before, 8 * 4064);
  // Releasing an already free extent again does not count it twice.
  Release(s.Free, std::vector<int32_t>(pages.begin(), pages.begin() + 8));
  // A second release of the same pages leaves the count where the first one put it.
  EXPECT_EQ(s.Free.GetFreePageCount() - before, 8 * 4064);
  ExpectCountersMatchBitmaps(s.Free);
}

TEST(FreeSpace, APartlyUsedExtentWithItsFirstPageFreeKeepsTheCountsRight) {
  TempDir dir;
  Store s(dir.File("c.qvc"), true);
  // Pages 1..3 hold the maps, so 5 pages fill extent 0 with 4..8.
  Take(s.Free, 5, 1, false);  // extent 0 full: 4..8
  Take(s.Free, 4, 9, false);  // extent 1 partly used: 9..12
  Release(s.Free, {9});       // its first page free again
  ASSERT_TRUE(s.Free.IsExtentMixed(1));
  // Extent 1 is mixed with page 9 free; the page is found both without and, below, with whole set.
  EXPECT_EQ(Take(s.Free, 1, 9, false), std::vector<int32_t>{9});
  ExpectCountersMatchBitmaps(s.Free);
  Release(s.Free, {9});
  EXPECT_EQ(Take(s.Free, 1, 9, true), std::vector<int32_t>{9});
  ExpectCountersMatchBitmaps(s.Free);
}

TEST(FreeSpace, CrossingAPfsBoundaryAddsAMapPage) {
  TempDir dir;
  const auto name = dir.File("c.qvc");
  {
    Store s(name, true);
    // 4064 * 8 - 3 = 32509 pages from page 4 end at page 32512, the last page of extent 4063
    // (pages 32505..32512).
    Take(s.Free, 4064 * 8 - 3, 1, false);  // extents 0..4063 exactly
    EXPECT_EQ(s.Pages.Header.PFSPageCount, 1);
    // The next extent starts at 32513, which becomes the second PFS page, so the page handed out
    // is 32514.
    const auto next = Take(s.Free, 1, 1, false);
    EXPECT_EQ(s.Pages.Header.PFSPageCount, 2);
    EXPECT_EQ(next, std::vector<int32_t>{32514});
    EXPECT_FALSE(s.Free.IsPageFree(32513));
    ExpectCountersMatchBitmaps(s.Free);
  }
  Store s(name);
  TFFPage page;
  s.Pages.AllocPageBuffer(page);
  // The new map page is on disk after the reopen, with the PFS page type.
  ASSERT_TRUE(s.Pages.ReadPage(page, 32513, -1));
  EXPECT_EQ(page.PageType, ptPFS);
  EXPECT_FALSE(s.Free.IsPageFree(32514));
  EXPECT_TRUE(s.Free.IsPageFree(32515));
}

TEST(FreeSpace, HeaderClaimingMoreExtentsThanTheMapsCoverIsRefused) {
  TempDir dir;
  const auto name = dir.File("c.qvc");
  { Store s(name, true); }
  {
    TPageFileManager pf(name, fmOpenReadWrite, "", "", "", false, 4096, 8, -1);
    // The header now claims 17 pages, two extents, without the map pages the second extent would
    // need.
    pf.Header.TotalPageCount = 17;  // two extents, no map pages
    pf.SaveSFHeader();
  }
  TPageFileManager pf(name, fmOpenReadWrite, "", "", "", false, 4096, 8, -1);
  try {
    // The constructor must throw; reaching FAIL means it accepted the file.
    TFreeSpaceManager fs(pf);
    FAIL();
  } catch (const ESFSError& e) {
    EXPECT_STREQ(e.what(), "TFreeSpaceManager.Create - PFSPageCount * FPageSize < FExtentCount!");
  }
}

// A map page whose checksum fails (a cut tore its write) counts every page
// used until the maps are made anew from what the files hold.
TEST(FreeSpace, ATornMapPageCountsEveryPageUsedUntilRebuilt) {
  // One run per map page: 1 (PFS), 2 (GAM) and 3 (SGAM).
  for (const int32_t torn : {1, 2, 3}) {
    SCOPED_TRACE(torn);
    TempDir dir;
    const auto name = dir.File("c.qvc");
    std::vector<int32_t> taken;
    {
      Store s(name, true);
      taken = Take(s.Free, 20, 1, false);
    }
    auto image = ReadAll(name);
    // Flips one bit inside page torn of the file image; pages start at multiples of 4096 bytes, as
    // the size check in ReleasingTheLastPagesCutsTheFile shows.
    image[280 + static_cast<size_t>(torn) * 4096 + 40] ^= 0x10;
    WriteAll(name, image);
    // Only the first 10 of the 20 pages taken are reported as held by the rebuild; the other 10
    // must come out free.
    const std::set<int32_t> held(taken.begin(), taken.begin() + 10);
    {
      Store s(name);
      ASSERT_TRUE(s.Free.Damaged());
      // While damaged, every page from 1 up counts as used, so nothing can be handed out twice.
      for (int32_t p = 1; p < s.Pages.Header.TotalPageCount; ++p)
        EXPECT_FALSE(s.Free.IsPageFree(p));
      // Rebuild asks the callback for each page whether it is held and makes the maps anew from
      // the answers.
      s.Free.Rebuild([&](int32_t p) { return held.contains(p); });
      EXPECT_FALSE(s.Free.Damaged());
      for (const int32_t p : taken) EXPECT_EQ(s.Free.IsPageFree(p), !held.contains(p)) << p;
    }
    // A fresh open shows that the rebuilt maps were written and pass their checks.
    Store again(name);
    EXPECT_FALSE(again.Free.Damaged());
    for (const int32_t p : taken) EXPECT_EQ(again.Free.IsPageFree(p), !held.contains(p)) << p;
    for (const int32_t p : {1, 2, 3}) EXPECT_FALSE(again.Free.IsPageFree(p));
  }
}

// A request that must grow the file but cannot must undo the pages it already took from extent 0.
TEST(FreeSpace, FailedGrowthLeavesTheMapsAsTheyWere) {
  TempDir dir;
  const auto name = dir.File("c.qvc");
  {
    Store s(name, true);
    Take(s.Free, 3, 1, false);
  }
  const auto before = ReadAll(name);
  {
    Store s(name);
    // The limit is the current file size, so any growth of the file fails.
    test::TDiskLimit limit(static_cast<int64_t>(before.size()));
    SetDiskFaults(&limit);
    TIntegerArray pages(0, 10, 100);
    // Needs more extents than there is room for: the free pages of extent 0
    // are taken first, then growth fails.
    EXPECT_FALSE(s.Free.GetPages(40, 1, false, pages));
    SetDiskFaults(nullptr);
    // No growth took place: still 9 pages and one extent, and pages 7 and 8 are free again after
    // the failed call.
    EXPECT_EQ(s.Pages.Header.TotalPageCount, 9);
    EXPECT_EQ(s.Free.ExtentCount(), 1);
    for (int p : {7, 8}) EXPECT_TRUE(s.Free.IsPageFree(p)) << p;
    ExpectCountersMatchBitmaps(s.Free);
    // The same request goes through once there is room.
    EXPECT_TRUE(s.Free.GetPages(40, 1, false, pages));
    // The same array is reused from the failed call and holds exactly the 40 new pages, the first
    // being 7.
    EXPECT_EQ(pages.ItemCount(), 40);
    EXPECT_EQ(pages[0], 7);
  }
  Store s(name);
  EXPECT_FALSE(s.Free.IsPageFree(7));
  ExpectCountersMatchBitmaps(s.Free);
}

TEST(FreeSpace, FailedGrowthAcrossPartFilesLeavesNoPart) {
  TempDir dir;
  const auto name = dir.File("c.qvc");
  {
    // 20000 here, instead of -1, makes the store spread over part files, as the test name says.
    TPageFileManager pf(name, fmCreate, "", "", "", false, 4096, 8, 20000);
    TFreeSpaceManager fs(pf);
    TIntegerArray pages(0, 10, 100);
    ASSERT_TRUE(fs.GetPages(3, 1, false, pages));
  }
  const auto before = ReadAll(name);
  // Counts the folder entries, so that a part file left behind by the failed growth would show.
  const auto parts = std::distance(std::filesystem::directory_iterator(dir.Path), {});
  {
    TPageFileManager pf(name, fmOpenReadWrite, "", "", "", false, 4096, 8, -1);
    TFreeSpaceManager fs(pf);
    // Refuses with ENOSPC every write to a file whose name ends in a digit 4..9, and sends all
    // other writes to the size limit.
    struct NoNewParts : test::TDiskLimit {
      using TDiskLimit::TDiskLimit;
      int BeforeWrite(const std::string& file, int64_t offset, int32_t count) override {
        return file.back() >= '4' && file.back() <= '9'
                   ? ENOSPC
                   : test::TDiskLimit::BeforeWrite(file, offset, count);
      }
    } faults(20000);
    SetDiskFaults(&faults);
    TIntegerArray pages(0, 10, 100);
    // Sixty whole-extent pages need far more room than 9 pages, so the growth reaches part files
    // and fails.
    EXPECT_FALSE(fs.GetPages(60, 1, true, pages));
    SetDiskFaults(nullptr);
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path), {}), parts);
  TPageFileManager pf(name, fmOpenReadWrite, "", "", "", false, 4096, 8, -1);
  TFreeSpaceManager fs(pf);
  // The header still counts 9 pages after reopening.
  EXPECT_EQ(pf.Header.TotalPageCount, 9);
  ExpectCountersMatchBitmaps(fs);
}

// Random takes and releases against a model of which pages are in use.
TEST(FreeSpace, RandomTakesAndReleasesAgreeWithAModel) {
  TempDir dir;
  const auto name = dir.File("c.qvc");
  // A fixed seed makes every run take the same path, so a failure can be repeated.
  std::mt19937 gen(1234);
  std::set<int32_t> used;
  std::vector<std::vector<int32_t>> files;
  // Six rounds, each reopening the store; only round 0 creates the file, so each later round
  // starts from the maps as written.
  for (int round = 0; round < 6; ++round) {
    Store s(name, round == 0);
    for (int step = 0; step < 120; ++step) {
      // Takes when nothing is held and in about two of three steps otherwise; else releases one
      // earlier list.
      if (files.empty() || gen() % 3 != 0) {
        // Mostly 1..6 pages; about one request in four allows up to 40.
        const int32_t count = 1 + gen() % (gen() % 4 == 0 ? 40 : 6);
        // Requests larger than one 8-page extent ask for whole extents.
        const bool whole = count > 8;
        // Starts at page 1 or just past the last page of a list taken earlier.
        const int32_t hint =
            files.empty() || gen() % 2 ? 1 : files[gen() % files.size()].back() + 1;
        auto pages = Take(s.Free, count, hint, whole);
        ASSERT_EQ(static_cast<int32_t>(pages.size()), count);
        for (int32_t p : pages) {
          // A page handed out twice, or page 0, fails the test at once.
          ASSERT_TRUE(used.insert(p).second) << "page " << p << " handed out twice";
          ASSERT_GE(p, 1);
        }
        files.push_back(pages);
      } else {
        const size_t i = gen() % files.size();
        Release(s.Free, files[i]);
        for (int32_t p : files[i]) used.erase(p);
        files.erase(files.begin() + static_cast<long>(i));
      }
      // After each step the counters agree with the bitmaps and no held page is reported free.
      ExpectCountersMatchBitmaps(s.Free);
      for (int32_t p : used) ASSERT_FALSE(s.Free.IsPageFree(p)) << p;
    }
  }
  Store s(name);
  ExpectCountersMatchBitmaps(s.Free);
  for (int32_t p = 1; p < s.Pages.Header.TotalPageCount; ++p) {
    // On the final reopen, every page other than the three map pages is free just when the model
    // does not hold it.
    const bool structural = p == 1 || p == 2 || p == 3;
    EXPECT_EQ(s.Free.IsPageFree(p), !structural && !used.count(p)) << p;
  }
}

}  // namespace
}  // namespace qv
