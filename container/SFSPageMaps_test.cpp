/*
 * Exercises TUserFilePageMapManager on a real container in a temporary directory. Store opens the
 * page file, the free space manager and the map manager over it, while the tests keep files as
 * bare directory records and set FileSize themselves after each change of size. Write and Read
 * move bytes through the pages that GetPages lists, and most tests reopen the Store between
 * blocks, so what they check was read back from the disk rather than from the manager's cache. The
 * last tests feed impossible numbers and a full disk and expect errors, with no pages lost.
 */
#include "SFSPageMaps.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "SFSErrors.h"
#include "SFSOsPosix.h"
#include "TestTempDir.h"

namespace qv {
namespace {

using test::Pattern;
using test::TempDir;

// Data bytes per page, and int32 entries per map page (4064 / 4 = 1016).
constexpr int32_t kPds = 4064;
constexpr int32_t kEntries = 1016;

// A container opened down to the page maps; files are bare records kept by the test.
struct Store {
  explicit Store(const std::string& name, bool create = false)
      : Pages(name, create ? fmCreate : fmOpenReadWrite, "", "", "", false, 4096, 8, -1),
        Free(Pages),
        Maps(Pages, Free) {}

  // FirstMapPageNo -1 marks a file that owns no map page yet; the tests expect it again after
  // shrinking to 0 or after a failed first write.
  static TDirectoryElement NewFile() {
    TDirectoryElement rec;
    InitDirectoryElement(rec);
    rec.FirstMapPageNo = -1;
    return rec;
  }

  // GetPages is called with extend set, so the file's pages cover offset .. offset+size before any
  // byte is copied; the record's FileSize is raised here, by the test.
  bool Write(TDirectoryElement& rec, int64_t offset, const std::vector<uint8_t>& bytes) {
    TIntegerArray pages(0, 1, 100);
    // Fails when the manager cannot grow the file, as in the disk-full test.
    if (!Maps.GetPages(rec, offset, static_cast<int64_t>(bytes.size()), true, pages)) return false;
    rec.FileSize = std::max<int64_t>(rec.FileSize, offset + static_cast<int64_t>(bytes.size()));
    TFFPage page;
    Pages.AllocPageBuffer(page);
    page.PageType = ptFileData;
    size_t done = 0;
    int64_t at = offset;
    for (int32_t i = 0; i < pages.ItemCount() && done < bytes.size(); ++i) {
      const int64_t inPage = at % kPds;
      const size_t n = std::min<size_t>(kPds - inPage, bytes.size() - done);
      // A page that is only partly overwritten is read first so its other bytes survive. Example:
      // writing 1000 bytes at offset 5000 gives inPage 936 and n 1000, so the second page is read,
      // patched and written back.
      if (inPage != 0 || n < static_cast<size_t>(kPds)) {
        EXPECT_TRUE(Pages.ReadPage(page, pages[i], -1));
      }
      std::memcpy(page.pData + inPage, bytes.data() + done, n);
      EXPECT_TRUE(Pages.WritePage(page, pages[i], -1));
      done += n;
      at += static_cast<int64_t>(n);
    }
    return true;
  }

  // Lists the pages for the whole FileSize without growing, then copies each page trimmed to what
  // is left: a 5000-byte file gives 4064 bytes from the first page and 936 from the second.
  std::vector<uint8_t> Read(TDirectoryElement& rec) {
    std::vector<uint8_t> out;
    TIntegerArray pages(0, 1, 100);
    EXPECT_TRUE(Maps.GetPages(rec, 0, rec.FileSize, false, pages));
    TFFPage page;
    Pages.AllocPageBuffer(page);
    for (int32_t i = 0; i < pages.ItemCount() && static_cast<int64_t>(out.size()) < rec.FileSize;
         ++i) {
      EXPECT_TRUE(Pages.ReadPage(page, pages[i], -1));
      const size_t n = std::min<int64_t>(kPds, rec.FileSize - static_cast<int64_t>(out.size()));
      out.insert(out.end(), page.pData, page.pData + n);
    }
    return out;
  }

  // Returns a raw page, so tests can look at the NextPageNo link of map pages.
  TFFPage MapPage(int32_t pageNo) {
    TFFPage page;
    Pages.AllocPageBuffer(page);
    EXPECT_TRUE(Pages.ReadPage(page, pageNo, -1));
    return page;
  }

  // Members are built in this order, and each later one takes the earlier ones by reference.
  TPageFileManager Pages;
  TFreeSpaceManager Free;
  TUserFilePageMapManager Maps;
};

// Each expected count is the size divided by 4064, rounded up: 4065 bytes need 2 pages, and 1016 *
// 4064 bytes exactly fill the data pages one map page can list, so one byte more needs page 1017.
TEST(PageMaps, CoverPageCounts) {
  TempDir dir;
  Store s(dir.File("c"), true);
  const std::pair<int64_t, int32_t> cases[] = {{0, 0},
                                               {1, 1},
                                               {4064, 1},
                                               {4065, 2},
                                               {int64_t{1016} * 4064, 1016},
                                               {int64_t{1016} * 4064 + 1, 1017}};
  for (auto [size, pages] : cases) EXPECT_EQ(s.Maps.GetCoverPageCount(size), pages) << size;
}

TEST(PageMaps, FilesCrossingMapPagesGrowShrinkAndReadBack) {
  TempDir dir;
  const auto name = dir.File("c.qvc");
  // The bytes one map page can address; the 5000 bytes beyond it take two more data pages, listed
  // on a second map page.
  const int64_t oneMap = int64_t{kEntries} * kPds;
  const auto data = Pattern(static_cast<size_t>(oneMap + 5000), 11);
  TDirectoryElement rec = Store::NewFile();
  {
    Store s(name, true);
    ASSERT_TRUE(s.Write(rec, 0, std::vector<uint8_t>(data.begin(), data.begin() + oneMap)));
    EXPECT_EQ(s.MapPage(rec.FirstMapPageNo).NextPageNo, -1);
    // One byte more needs a second map page, and the first one's link is rewritten.
    ASSERT_TRUE(s.Write(rec, oneMap, std::vector<uint8_t>(data.begin() + oneMap, data.end())));
    EXPECT_EQ(s.Maps.GetMaps(rec).UFPMMap.ItemCount(), 2);
    EXPECT_EQ(s.MapPage(rec.FirstMapPageNo).NextPageNo, s.Maps.GetMaps(rec).UFPMMap[1]);
  }
  {
    Store s(name);
    EXPECT_EQ(s.Read(rec), data);
    // Shrinking back to exactly one map page's worth is expected to drop the second map page and
    // end the chain at the first.
    ASSERT_TRUE(s.Maps.SetSize(rec, true, oneMap));
    rec.FileSize = oneMap;
    s.Free.Synced();
    s.Free.ReleaseKeptBack();
    EXPECT_EQ(s.Maps.GetMaps(rec).UFPMMap.ItemCount(), 1);
    EXPECT_EQ(s.MapPage(rec.FirstMapPageNo).NextPageNo, -1);
  }
  {
    Store s(name);
    EXPECT_EQ(s.Read(rec), std::vector<uint8_t>(data.begin(), data.begin() + oneMap));
    const int32_t lastUsed = s.Free.FindLastUsedPage();
    // Shrinking to 0 is expected to free the first map page too, leaving the record with no map.
    ASSERT_TRUE(s.Maps.SetSize(rec, true, 0));
    rec.FileSize = 0;
    EXPECT_EQ(rec.FirstMapPageNo, -1);
    // Kept back until the record that gave them up is on the disk.
    EXPECT_EQ(s.Free.FindLastUsedPage(), lastUsed);
    s.Free.Synced();
    s.Free.ReleaseKeptBack();
    EXPECT_LT(s.Free.FindLastUsedPage(), lastUsed);
    EXPECT_EQ(s.Free.FindLastUsedPage(), 3);  // only the maps of extent 0 are left
  }
}

TEST(PageMaps, RangesListTheCoveringPages) {
  TempDir dir;
  Store s(dir.File("c"), true);
  TDirectoryElement rec = Store::NewFile();
  ASSERT_TRUE(s.Write(rec, 0, Pattern(5000, 1)));
  TIntegerArray pages(0, 1, 100);
  ASSERT_TRUE(s.Maps.GetPages(rec, 0, 4064, false, pages));
  EXPECT_EQ(pages.ItemCount(), 2);  // a range ending on a page boundary lists the next page too
  // Offset 20000 lies past the last of the two data pages of this 5000-byte file, so no page is
  // listed.
  ASSERT_TRUE(s.Maps.GetPages(rec, 20000, 100, false, pages));
  EXPECT_EQ(pages.ItemCount(), 0);
  // Growing inside the last page adds no page; growing past it adds zeroed pages.
  ASSERT_TRUE(s.Maps.SetSize(rec, true, 8000));
  EXPECT_EQ(s.Maps.GetMaps(rec).PageMap.ItemCount(), 2);
  rec.FileSize = 8000;
  ASSERT_TRUE(s.Maps.SetSize(rec, true, 9000));
  rec.FileSize = 9000;
  auto back = s.Read(rec);
  // 9000 bytes need a third page; every byte from 8128, where that page starts, must read back as
  // zero.
  EXPECT_TRUE(std::all_of(back.begin() + 8128, back.end(), [](uint8_t b) { return b == 0; }));
}

TEST(PageMaps, ABrokenMapChainIsReported) {
  TempDir dir;
  const auto name = dir.File("c.qvc");
  TDirectoryElement rec = Store::NewFile();
  {
    Store s(name, true);
    // One map page's worth plus 10 bytes needs two map pages; cutting the first page's link then
    // ends the chain before the size says it should.
    ASSERT_TRUE(s.Write(rec, 0, Pattern(static_cast<size_t>(kEntries) * kPds + 10, 2)));
    TFFPage first = s.MapPage(rec.FirstMapPageNo);
    first.NextPageNo = -1;
    ASSERT_TRUE(s.Pages.WritePage(first, rec.FirstMapPageNo, 0));
  }
  // A fresh Store has an empty cache, so GetMaps must read the cut chain from disk.
  Store s(name);
  try {
    s.Maps.GetMaps(rec);
    FAIL();
  } catch (const ESFSError& e) {
    EXPECT_STREQ(e.what(), "TUserFilePageMapManager.GetMaps - Invalid page No in map chain.");
  }
}

// Page numbers and sizes from disk that lead outside the container or onto
// its maps are refused.
TEST(PageMaps, ImpossibleNumbersFromDiskAreRefused) {
  TempDir dir;
  const auto name = dir.File("c.qvc");
  TDirectoryElement rec = Store::NewFile();
  {
    Store s(name, true);
    ASSERT_TRUE(s.Write(rec, 0, Pattern(3 * kPds, 3)));
  }
  struct Case {
    const char* label;
    int32_t firstMap;
    int64_t size;
    int32_t entry;  // replaces the second data page number; 0 keeps it
  };
  // firstMap -2 keeps the record's own map page, size -1 stands for a size of -5, and entry 0
  // leaves the map page alone.
  const Case cases[] = {
      {"map page past the end", 5000, 3 * kPds, 0},
      {"map page on the header", 0, 3 * kPds, 0},
      {"map page on a bitmap", 2, 3 * kPds, 0},
      {"negative size", -2, -1, 0},
      {"size beyond the container", -2, int64_t{1} << 50, 0},
      {"data page past the end", -2, 3 * kPds, 99999},
      {"data page on a bitmap", -2, 3 * kPds, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case reopens the container so that GetMaps reads the damaged record or map page from
    // disk.
    Store s(name);
    TDirectoryElement bad = rec;
    if (c.firstMap != -2) bad.FirstMapPageNo = c.firstMap;
    bad.FileSize = c.size != -1 ? c.size : -5;
    if (c.entry != 0) {
      TFFPage map = s.MapPage(rec.FirstMapPageNo);
      // Bytes 4..7 of the first map page hold the second data page number.
      std::memcpy(map.pData + 4, &c.entry, 4);
      ASSERT_TRUE(s.Pages.WritePage(map, rec.FirstMapPageNo, -1));
    }
    EXPECT_THROW(s.Maps.GetMaps(bad), ESFSError);
  }
}

// A new file's first write must not be lost when its lists are the 101st
// entry of the cache.
TEST(PageMaps, FirstWriteSurvivesACacheTrim) {
  TempDir dir;
  const auto name = dir.File("c.qvc");
  // 101 files fill the cache past kCacheLimit (100), and the 102nd file's first write then takes
  // the 102nd entry.
  std::vector<TDirectoryElement> files(102, Store::NewFile());
  {
    Store s(name, true);
    for (size_t i = 0; i + 1 < files.size(); ++i)
      ASSERT_TRUE(s.Write(files[i], 0, Pattern(100, i)));
    ASSERT_GT(s.Maps.CachedFiles(), TUserFilePageMapManager::kCacheLimit);
    // 7000 bytes need two data pages, and both must still be read back here and after reopening.
    ASSERT_TRUE(s.Write(files.back(), 0, Pattern(7000, 999)));
    EXPECT_EQ(s.Read(files.back()), Pattern(7000, 999));
  }
  Store s(name);
  for (size_t i = 0; i + 1 < files.size(); ++i) EXPECT_EQ(s.Read(files[i]), Pattern(100, i)) << i;
  EXPECT_EQ(s.Read(files.back()), Pattern(7000, 999));
}

TEST(PageMaps, DiskFullLeavesEarlierFilesAndLeaksNothing) {
  TempDir dir;
  const auto name = dir.File("c.qvc");
  TDirectoryElement kept = Store::NewFile(), grown = Store::NewFile(), fresh = Store::NewFile();
  {
    Store s(name, true);
    ASSERT_TRUE(s.Write(kept, 0, Pattern(20000, 5)));
    ASSERT_TRUE(s.Write(grown, 0, Pattern(3000, 6)));
  }
  int32_t lastUsed;
  {
    Store s(name);
    lastUsed = s.Free.FindLastUsedPage();
    // The limit is the container's current size, so the test expects every write that needs new
    // pages to fail.
    test::TDiskLimit full(s.Pages.GetSFSFile().GetSize());
    SetDiskFaults(&full);
    // 200000 bytes need 50 pages; the failure must leave fresh without a map page and report
    // errDiskFull.
    EXPECT_FALSE(s.Write(fresh, 0, Pattern(200000, 7)));
    EXPECT_EQ(s.Maps.LastError, errDiskFull);
    EXPECT_EQ(fresh.FirstMapPageNo, -1);
    // Growing grown by a map page's worth needs a second map page; after the failure its chain
    // still has one.
    EXPECT_FALSE(s.Write(grown, 3000, Pattern(int64_t{kEntries} * kPds, 8)));
    SetDiskFaults(nullptr);
    EXPECT_EQ(s.Maps.GetMaps(grown).UFPMMap.ItemCount(), 1);
    // No page taken during the failed writes stays in use, now and after reopening.
    EXPECT_EQ(s.Free.FindLastUsedPage(), lastUsed);
  }
  Store s(name);
  EXPECT_EQ(s.Free.FindLastUsedPage(), lastUsed);
  EXPECT_EQ(s.Read(kept), Pattern(20000, 5));
  EXPECT_EQ(s.Read(grown), Pattern(3000, 6));
}

}  // namespace
}  // namespace qv
