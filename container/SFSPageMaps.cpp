/*
 * Maps each user file's data to container page numbers through a chain of map pages, each holding
 * EntriesPerMapPage little-endian page numbers and a NextPageNo link to the next map page, with -1
 * ending the chain. TFileMaps keeps the chain's map pages in UFPMMap and the data pages in
 * PageMap, cached by the file's first map page number. SetSize and GetPages resize a file through
 * AppendPages and DeletePagesFromEOF, which take pages from and return them to FreeSpace, and then
 * rewrite only the map pages whose contents or links changed. Every page number read from disk is
 * checked against the container before use.
 */
#include "SFSPageMaps.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "SFSErrors.h"
#include "SFSLittleEndian.h"

namespace qv {

namespace {

constexpr char kBadChain[] = "TUserFilePageMapManager.GetMaps - Invalid page No in map chain.";

// Rounds up for positive b; for example CeilDiv(10, 4) is 3, and CeilDiv(0, b) is 0.
int32_t CeilDiv(int64_t a, int64_t b) {
  return static_cast<int32_t>((a + b - 1) / b);
}

}  // namespace

TUserFilePageMapManager::TUserFilePageMapManager(TPageFileManager& pageFile,
                                                 TFreeSpaceManager& freeSpace)
    : PageFile(pageFile), FreeSpace(freeSpace), EntriesPerMapPage(pageFile.GetPageDataSize() / 4) {}

// With 4064 data bytes a page, 4064 bytes need 1 page and 4065 need 2; the count is capped at
// INT32_MAX.
int32_t TUserFilePageMapManager::GetCoverPageCount(int64_t size) const {
  // Sizes come from disk too: a negative or vast one must not wrap the count.
  if (size <= 0) return 0;
  const int64_t pds = PageFile.GetPageDataSize();
  return static_cast<int32_t>(std::min<int64_t>(size / pds + (size % pds != 0 ? 1 : 0), INT32_MAX));
}

// Page 0 and pages past the end are refused, as is any page FreeSpace.IsMapPage flags.
bool TUserFilePageMapManager::IsUsablePage(int32_t pageNo) const {
  return pageNo >= 1 && pageNo < PageFile.Header.TotalPageCount && !FreeSpace.IsMapPage(pageNo);
}

// The whole cache is dropped once it exceeds kCacheLimit, which also invalidates references
// returned earlier; any existing entry under the key is replaced by an empty one.
TFileMaps& TUserFilePageMapManager::Insert(int32_t key) {
  // Trimmed on a miss, before the new entry goes in, so the entry a caller
  // asks for is never the one dropped.
  if (Cache.size() > kCacheLimit) Cache.clear();
  auto& slot = Cache[key];
  slot = std::make_unique<TFileMaps>();
  return *slot;
}

// Returns the cached maps or loads the chain from disk. Loading fills a separate object first, so
// a chain that fails its checks leaves no cache entry. For example, with 4064 data bytes a page
// there are 1016 entries per map page, so a 5,000,000-byte file needs 1231 data pages: the first
// map page gives 1016 entries and the second 215.
TFileMaps& TUserFilePageMapManager::GetMaps(const TDirectoryElement& fileRec) {
  const int32_t first = fileRec.FirstMapPageNo;
  if (first == -1)
    throw ESFSError("TUserFilePageMapManager.GetMaps - Invalid parameter FileRec.FirstMapPageNo");
  if (auto it = Cache.find(first); it != Cache.end()) return *it->second;

  // Sizes and page numbers come from disk: they must stay inside the container.
  if (!IsUsablePage(first) || fileRec.FileSize < 0 ||
      fileRec.FileSize / PageFile.GetPageDataSize() >= PageFile.Header.TotalPageCount)
    throw ESFSError(kBadChain);
  const int32_t pages = GetCoverPageCount(fileRec.FileSize);
  const int32_t maps = CeilDiv(pages, EntriesPerMapPage);
  auto loaded = std::make_unique<TFileMaps>();
  if (maps == 0) {
    // A zero-size file still owns its first map page, holding no entries.
    loaded->UFPMMap.Append(first);
  } else {
    TFFPage page;
    PageFile.AllocPageBuffer(page);
    int32_t p = first;
    for (int32_t m = 0; m < maps; ++m) {
      if (!IsUsablePage(p)) throw ESFSError(kBadChain);
      bool ok;
      try {
        ok = PageFile.ReadPage(page, p, -1);
      } catch (const ESFSError&) {
        ok = false;
      }
      if (!ok) throw ESFSError("TUserFilePageMapManager.GetMaps - Error on reading map page.");
      loaded->UFPMMap.Append(p);
      // The last map page is only partly filled; entries past the file's page count are ignored.
      const int32_t take = std::min(EntriesPerMapPage, pages - loaded->PageMap.ItemCount());
      for (int32_t i = 0; i < take; ++i) {
        const auto entry = GetLE<int32_t>(page.pData + i * 4);
        if (!IsUsablePage(entry)) throw ESFSError(kBadChain);
        loaded->PageMap.Append(entry);
      }
      p = page.NextPageNo;
      // A chain that ends before all the file's pages are listed is refused.
      if (loaded->PageMap.ItemCount() < pages && p == -1) throw ESFSError(kBadChain);
    }
  }
  TFileMaps& maps_ = Insert(first);
  maps_ = std::move(*loaded);
  if (maps_.UFPMMap.ItemCount() == 0 || maps_.UFPMMap[0] != first)
    throw ESFSError("TUserFilePageMapManager.GetMaps - UFPMMap.Items[0] <> FirstMapPageNo");
  return maps_;
}

// Writes map pages firstIndex..firstIndex+count-1 in ufpmMap. Each links to the next page in
// ufpmMap and the last one gets -1; each page is zeroed first, so unused entry slots read as 0. A
// map page past the last data entry is written empty because n is clamped to 0.
void TUserFilePageMapManager::SaveMapPages(int32_t firstIndex, int32_t count,
                                           const TIntegerArray& pageMap,
                                           const TIntegerArray& ufpmMap) {
  TFFPage page;
  PageFile.AllocPageBuffer(page);
  page.PageType = ptFileMap;
  const int32_t last = ufpmMap.ItemCount() - 1;
  for (int32_t i = firstIndex; i < firstIndex + count; ++i) {
    page.NextPageNo = i < last ? ufpmMap[i + 1] : -1;
    std::memset(page.pData, 0, PageFile.GetPageDataSize());
    const int32_t from = i * EntriesPerMapPage;
    const int32_t n = std::max(0, std::min(EntriesPerMapPage, pageMap.ItemCount() - from));
    for (int32_t k = 0; k < n; ++k) PutLE(page.pData + k * 4, pageMap[from + k]);
    if (!PageFile.WritePage(page, ufpmMap[i], -1))
      throw ESFSError("TUserFilePageMapManager.SaveMapPages - can not save page, pageNo = " +
                      std::to_string(ufpmMap[i]));
  }
}

// Adds pageCount data pages to the end of a file, creating its map chain if it has none. When map
// pages are added, the previous last one is rewritten too so its NextPageNo reaches the new ones.
// For example, a file of 1016 pages with 1016 entries per map page that grows by 1 needs
// CeilDiv(1017, 1016) - 1 = 1 new map page, and map pages 0 and 1 are saved.
bool TUserFilePageMapManager::AppendPages(TDirectoryElement& fileRec, int32_t pageCount,
                                          bool zeroFill, int32_t zeroFrom) {
  if (pageCount <= 0) throw ESFSError("TUserFilePageMapManager.AppendPages - PageCount <= 0.");
  int32_t saveFrom, saveCount, oldMaps;
  const bool isNew = fileRec.FirstMapPageNo == -1;
  TFileMaps* maps;
  if (isNew) {
    // A new file gets all its map pages at once, searched from page 1.
    const int32_t m = CeilDiv(pageCount, EntriesPerMapPage);
    TIntegerArray taken(0, 10, 25);
    if (!FreeSpace.GetPages(m, 1, false, taken)) {
      LastError = errDiskFull;
      return false;
    }
    fileRec.FirstMapPageNo = taken[0];
    maps = &Insert(taken[0]);
    maps->UFPMMap = std::move(taken);
    oldMaps = 0;
    saveFrom = 0;
    saveCount = maps->UFPMMap.ItemCount();
  } else {
    maps = &GetMaps(fileRec);
    oldMaps = maps->UFPMMap.ItemCount();
    const int32_t m =
        CeilDiv(static_cast<int64_t>(maps->PageMap.ItemCount()) + pageCount, EntriesPerMapPage) -
        oldMaps;
    // No new map page: the new entries all land in the last existing map page, which is the only
    // one rewritten.
    if (m <= 0) {
      saveFrom = oldMaps - 1;
      saveCount = 1;
    } else {
      // New map pages are searched from just past the current last map page.
      if (!FreeSpace.GetPages(m, maps->UFPMMap[oldMaps - 1] + 1, false, NewPages)) {
        LastError = errDiskFull;
        return false;
      }
      for (int32_t p : NewPages.Items()) maps->UFPMMap.Append(p);
      saveFrom = oldMaps - 1;
      saveCount = m + 1;
    }
  }
  const int32_t dataPages = maps->PageMap.ItemCount();
  // Data pages are searched from just past the file's last data page, or from page 1 for an empty
  // file.
  const int32_t hint = dataPages > 0 ? maps->PageMap[dataPages - 1] + 1 : 1;
  // whole is set once the file would exceed ExtentPageCount pages, and is passed on to
  // FreeSpace.GetPages.
  const bool whole = static_cast<int64_t>(dataPages) + pageCount > PageFile.Header.ExtentPageCount;
  if (!FreeSpace.GetPages(pageCount, hint, whole, NewPages)) {
    LastError = errDiskFull;
    // Give back the map pages taken above, so a full disk leaks nothing.
    if (maps->UFPMMap.ItemCount() > oldMaps) {
      TIntegerArray release(0, 10, 25);
      for (int32_t i = oldMaps; i < maps->UFPMMap.ItemCount(); ++i)
        release.Append(maps->UFPMMap[i]);
      maps->UFPMMap.SetSize(oldMaps);
      FreeSpace.FreePages(release);
    }
    if (isNew) {
      // A new file loses its cache entry and goes back to having no map.
      Cache.erase(fileRec.FirstMapPageNo);
      fileRec.FirstMapPageNo = -1;
    }
    return false;
  }
  for (int32_t p : NewPages.Items()) maps->PageMap.Append(p);
  // Map pages are saved only after the data pages are secured, so a full disk leaves the chain on
  // disk unchanged.
  SaveMapPages(saveFrom, saveCount, maps->PageMap, maps->UFPMMap);
  if (zeroFill) {
    TFFPage page;
    PageFile.AllocPageBuffer(page);
    page.PageType = ptFileData;
    // Only new pages whose index in the file is below zeroFrom are written as blank data pages.
    for (int32_t i = 0; i < NewPages.ItemCount() && dataPages + i < zeroFrom; ++i) {
      const int32_t p = NewPages[i];
      if (!PageFile.WritePage(page, p, -1))
        throw ESFSError("TUserFilePageMapManager.AppendPages - can not save page, pageNo = " +
                        std::to_string(p));
    }
  }
  return true;
}

// Removes the last pageCount data pages and any map pages no longer needed, then hands all of them
// to FreeSpace.KeepBack. For example, with 1016 entries per map page, cutting a 1020-page file by
// 10 leaves 1010 pages, one map page, and releases the second map page and 10 data pages.
void TUserFilePageMapManager::DeletePagesFromEOF(TDirectoryElement& fileRec, int32_t pageCount) {
  if (fileRec.FirstMapPageNo == -1)
    throw ESFSError("TUserFilePageMapManager.DeletePagesFromEOF - File map not exists.");
  TFileMaps& maps = GetMaps(fileRec);
  const int32_t remaining = maps.PageMap.ItemCount() - pageCount;
  const int32_t mapsLeft = CeilDiv(remaining, EntriesPerMapPage);
  NewPages.SetSize(0);
  for (int32_t i = mapsLeft; i < maps.UFPMMap.ItemCount(); ++i) NewPages.Append(maps.UFPMMap[i]);
  maps.UFPMMap.SetSize(mapsLeft);
  for (int32_t i = remaining; i < maps.PageMap.ItemCount(); ++i) NewPages.Append(maps.PageMap[i]);
  maps.PageMap.SetSize(remaining);
  // No pages left means no map: the first map page is released too and the file is marked as
  // having none.
  if (mapsLeft == 0) {
    Cache.erase(fileRec.FirstMapPageNo);
    fileRec.FirstMapPageNo = -1;
  } else {
    // The last kept map page is rewritten so its NextPageNo ends the chain at -1.
    SaveMapPages(mapsLeft - 1, 1, maps.PageMap, maps.UFPMMap);
  }
  FreeSpace.KeepBack(NewPages);
}

// Returns the data pages covering [offset, offset+size), extending the file first when extend is
// set. Indexes run from offset/pds to end/pds inclusive, clipped to the map; with 4064 data bytes
// a page, offset 4000 and size 100 give indexes 0 and 1, and a range ending exactly on a page
// boundary also takes the next page if the file has one.
bool TUserFilePageMapManager::GetPages(TDirectoryElement& fileRec, int64_t offset, int64_t size,
                                       bool extend, TIntegerArray& pages, int32_t zeroFrom) {
  // A range past 2^63 bytes cannot be stored, like any past 2^31 pages.
  if (offset < 0 || size < 0 || size > INT64_MAX - offset) {
    LastError = errDiskFull;
    return false;
  }
  const int64_t end = offset + size;
  // A file with no map but a non-zero end is extended even when its recorded size already reaches
  // end.
  if (extend && (fileRec.FileSize < end || (fileRec.FirstMapPageNo == -1 && end > 0)) &&
      !SetSize(fileRec, true, end, zeroFrom))
    return false;
  pages.SetSize(0);
  // A file with no map has no pages, which is a success with an empty list.
  if (fileRec.FirstMapPageNo == -1) return true;
  const TFileMaps& maps = GetMaps(fileRec);
  const int64_t pds = PageFile.GetPageDataSize();
  const int64_t first = offset / pds, last = end / pds;
  for (int64_t i = first; i <= last && i < maps.PageMap.ItemCount(); ++i)
    pages.Append(maps.PageMap[static_cast<int32_t>(i)]);
  return true;
}

// Grows or shrinks a file's page lists to cover newSize; fileRec.FileSize itself is not changed
// here. Shrinking frees surplus pages and never zero-fills; growing appends only the pages
// missing.
bool TUserFilePageMapManager::SetSize(TDirectoryElement& fileRec, bool zeroFill, int64_t newSize,
                                      int32_t zeroFrom) {
  // No container holds more than 2^31 pages; a larger size cannot be stored.
  if (newSize < 0 || newSize / PageFile.GetPageDataSize() >= INT32_MAX) {
    LastError = errDiskFull;
    return false;
  }
  if (fileRec.FirstMapPageNo == -1) {
    if (newSize == 0) return true;
    return AppendPages(fileRec, GetCoverPageCount(newSize), zeroFill, zeroFrom);
  }
  const int32_t have = GetMaps(fileRec).PageMap.ItemCount();
  const int32_t need = GetCoverPageCount(newSize);
  // Equal sizes need no change, even though the page counts were computed first.
  if (newSize == fileRec.FileSize) return true;
  if (newSize < fileRec.FileSize) {
    // A shrink within the last page keeps all pages and still succeeds.
    if (have - need >= 1) DeletePagesFromEOF(fileRec, have - need);
    return true;
  }
  if (need - have >= 1) return AppendPages(fileRec, need - have, zeroFill, zeroFrom);
  return true;
}

}  // namespace qv
