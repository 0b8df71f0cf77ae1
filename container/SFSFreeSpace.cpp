#include "SFSFreeSpace.h"

#include <algorithm>

#include "SFSErrors.h"
#include "SFSLittleEndian.h"

namespace qv {

namespace {

int64_t CeilDiv(int64_t a, int64_t b) {
  return (a + b - 1) / b;
}

}  // namespace

void SetBit(std::vector<uint8_t>& bitmap, int64_t index, bool value) {
  const auto mask = static_cast<uint8_t>(1u << (index & 7));
  uint8_t& byte = bitmap[static_cast<size_t>(index >> 3)];
  byte = value ? byte | mask : byte & ~mask;
}

bool GetBit(const std::vector<uint8_t>& bitmap, int64_t index) {
  return (bitmap[static_cast<size_t>(index >> 3)] >> (index & 7)) & 1;
}

TFreeSpaceManager::TFreeSpaceManager(TPageFileManager& pageFile) : PageFile(pageFile) {
  const TSFHeader& h = PageFile.Header;
  PageDataSize = PageFile.GetPageDataSize();
  ExtentPageCount = h.ExtentPageCount;
  const int32_t bits = PageDataSize * 8;
  PFSBytesPerPage = (bits - bits % ExtentPageCount) / 8;
  ExtentsPerPFSPage = PFSBytesPerPage * 8 / ExtentPageCount;
  // The map pages sit at fixed places from page 1 on; an extent must hold the
  // three of them, and every GAM boundary must also be a PFS boundary.
  if (h.FirstExtentPageNo != 1 || ExtentPageCount < 3 || ExtentsPerPFSPage < 1)
    throw ESFSError(kHeaderCorrupted);
  GAMBytesPerPage = (bits - bits % ExtentsPerPFSPage) / 8;
  ExtentsPerGAMPage = GAMBytesPerPage * 8;
  if (ExtentsPerGAMPage % ExtentsPerPFSPage != 0) throw ESFSError(kHeaderCorrupted);
  FExtentCount = (h.TotalPageCount - h.FirstExtentPageNo) / ExtentPageCount;

  if (static_cast<int64_t>(h.PFSPageCount) * ExtentsPerPFSPage < FExtentCount)
    throw ESFSError("TFreeSpaceManager.Create - PFSPageCount * FPageSize < FExtentCount!");
  if (static_cast<int64_t>(h.GAMPageCount) * ExtentsPerGAMPage < FExtentCount)
    throw ESFSError("TFreeSpaceManager.Create - GAMPageCount * FPageSize < FExtentCount!");
  // Map pages are added with the extents they describe, never ahead of them.
  if (h.PFSPageCount != CeilDiv(FExtentCount, ExtentsPerPFSPage) ||
      h.GAMPageCount != CeilDiv(FExtentCount, ExtentsPerGAMPage))
    throw ESFSError(kHeaderCorrupted);
  LoadPFS();
  LoadGAM();
  if (FDamaged) {
    // One map torn leaves the others unsure too: nothing is handed out
    // until Rebuild.
    std::fill(PFS.begin(), PFS.end(), 0);
    std::fill(GAM.begin(), GAM.end(), 0);
    std::fill(SGAM.begin(), SGAM.end(), 0);
  }
  CountExtents();
}

void TFreeSpaceManager::CountExtents() {
  FreeExtentCount = 0;
  MixedExtentCount = 0;
  for (int32_t e = 0; e < FExtentCount; ++e) {
    FreeExtentCount += GetBit(GAM, e);
    MixedExtentCount += GetBit(SGAM, e);
  }
}

void TFreeSpaceManager::LoadPFS() {
  const int32_t count = PageFile.Header.PFSPageCount;
  TFFPage page;
  PFS.clear();
  for (int32_t k = 0; k < count; ++k) {
    const int32_t pageNo = 1 + k * ExtentsPerPFSPage * ExtentPageCount;
    PFSPageMap.Append(pageNo);
    // Grown page by page, so a header that claims more than the file holds
    // fails at the first missing page rather than after a huge allocation.
    PFS.resize(PFS.size() + PFSBytesPerPage);
    page.pData = PFS.data() + static_cast<size_t>(k) * PFSBytesPerPage;
    if (!ReadMapPage(page, pageNo, PFSBytesPerPage))
      throw ESFSError("TFreeSpaceManager.LoadPFS - can not load page, pageNo = " +
                      std::to_string(pageNo));
  }
}

void TFreeSpaceManager::LoadGAM() {
  const int32_t count = PageFile.Header.GAMPageCount;
  TFFPage page;
  GAM.clear();
  SGAM.clear();
  for (int32_t k = 0; k < count; ++k) {
    const int32_t g = 2 + k * ExtentsPerGAMPage * ExtentPageCount;
    GAMPageMap.Append(g);
    GAM.resize(GAM.size() + GAMBytesPerPage);
    SGAM.resize(SGAM.size() + GAMBytesPerPage);
    const size_t at = static_cast<size_t>(k) * GAMBytesPerPage;
    for (int which = 0; which < 2; ++which) {
      page.pData = (which == 0 ? GAM.data() : SGAM.data()) + at;
      if (!ReadMapPage(page, g + which, GAMBytesPerPage))
        throw ESFSError(std::string(which == 0
                                        ? "TFreeSpaceManager.LoadGAM - can not load page, pageNo = "
                                        : "TFreeSpaceManager.LoadGAM - can not load SGAM page, "
                                          "pageNo = ") +
                        std::to_string(g));
    }
  }
  // Map pages are never free, whatever a damaged bitmap says: handing one
  // out would overwrite the maps.
  for (int32_t k = 0; k < PFSPageMap.ItemCount(); ++k) SetBit(PFS, PFSPageMap[k] - 1, false);
  for (int32_t k = 0; k < GAMPageMap.ItemCount(); ++k) {
    SetBit(PFS, GAMPageMap[k] - 1, false);
    SetBit(PFS, GAMPageMap[k], false);
  }
  for (int32_t k = 0; k < PFSPageMap.ItemCount(); ++k) {
    const int32_t e = (PFSPageMap[k] - 1) / ExtentPageCount;
    if (GetBit(GAM, e)) {
      SetBit(GAM, e, false);
      SetBit(SGAM, e, true);
    }
  }
}

bool TFreeSpaceManager::ReadMapPage(TFFPage& page, int32_t pageNo, int32_t bytes) {
  try {
    if (PageFile.ReadPage(page, pageNo, bytes)) return true;
  } catch (const ESFSError&) {
    return false;
  }
  if (PageFile.LastError != errPageChecksum) return false;
  // A write a cut tore: the maps are derived from the directory and are
  // made anew from it (Rebuild); until then every page counts as used.
  FDamaged = true;
  return true;
}

void TFreeSpaceManager::Rebuild(const std::function<bool(int32_t)>& held) {
  const int32_t first = PageFile.Header.FirstExtentPageNo;
  for (int32_t e = 0; e < FExtentCount; ++e) {
    int32_t free = 0;
    for (int32_t k = 0; k < ExtentPageCount; ++k) {
      const int64_t bit = static_cast<int64_t>(e) * ExtentPageCount + k;
      const auto p = static_cast<int32_t>(bit + first);
      const bool isFree = !IsMapPage(p) && !held(p);
      SetBit(PFS, bit, isFree);
      free += isFree;
    }
    SetBit(GAM, e, free == ExtentPageCount);
    SetBit(SGAM, e, free > 0 && free < ExtentPageCount);
  }
  CountExtents();
  SearchFrom = 0;
  // Nothing named now is kept back: the maps say only what the disk holds.
  KeptBackSet.clear();
  Releasable.clear();
  SavePFS(std::vector<uint8_t>(static_cast<size_t>(PFSPageMap.ItemCount()), 1));
  SaveGAM(std::vector<uint8_t>(static_cast<size_t>(GAMPageMap.ItemCount()), 1));
  FDamaged = false;
}

void TFreeSpaceManager::SavePFS(const std::vector<uint8_t>& dirty) {
  if (static_cast<int32_t>(dirty.size()) != PFSPageMap.ItemCount())
    throw ESFSError("TFreeSpaceManager.SavePFS - pages.ItemCount <> PFSPageMap.ItemCount!");
  TFFPage page;
  page.PageType = ptPFS;
  for (int32_t k = 0; k < PFSPageMap.ItemCount(); ++k) {
    if (!dirty[k]) continue;
    page.NextPageNo = -1;
    page.pData = PFS.data() + static_cast<size_t>(k) * PFSBytesPerPage;
    if (!PageFile.WritePage(page, PFSPageMap[k], PFSBytesPerPage))
      throw ESFSError("TFreeSpaceManager.SavePFS - can not save page, pageNo = " +
                      std::to_string(PFSPageMap[k]));
  }
}

void TFreeSpaceManager::SaveGAM(const std::vector<uint8_t>& dirty) {
  if (static_cast<int32_t>(dirty.size()) != GAMPageMap.ItemCount())
    throw ESFSError("TFreeSpaceManager.SaveGAM - pages.ItemCount <> GAMPageMap.ItemCount!");
  TFFPage page;
  for (int32_t k = 0; k < GAMPageMap.ItemCount(); ++k) {
    if (!dirty[k]) continue;
    const int32_t g = GAMPageMap[k];
    const size_t at = static_cast<size_t>(k) * GAMBytesPerPage;
    page.NextPageNo = -1;
    page.PageType = ptGAM;
    page.pData = GAM.data() + at;
    if (!PageFile.WritePage(page, g, GAMBytesPerPage))
      throw ESFSError("TFreeSpaceManager.SaveGAM - can not save page, pageNo = " +
                      std::to_string(g));
    page.PageType = ptSGAM;
    page.pData = SGAM.data() + at;
    if (!PageFile.WritePage(page, g + 1, GAMBytesPerPage))
      throw ESFSError("TFreeSpaceManager.SaveGAM - can not save SGAM page, pageNo = " +
                      std::to_string(g));
  }
}

void TFreeSpaceManager::Change(uint8_t map, int64_t index, bool value) {
  std::vector<uint8_t>& bitmap = map == 0 ? PFS : map == 1 ? GAM : SGAM;
  const bool old = GetBit(bitmap, index);
  if (old == value) return;
  if (Log != nullptr) Log->Changes.push_back({map, index, old});
  SetBit(bitmap, index, value);
  if (map != 0 && value) Room(static_cast<int32_t>(index));
}

void TFreeSpaceManager::TakeFreePagesOfExtent(int32_t e, int32_t count, bool wholeExtentsOnly,
                                              TIntegerArray& pages) {
  const int64_t s = static_cast<int64_t>(e) * ExtentPageCount;
  const int32_t first = PageFile.Header.FirstExtentPageNo;
  for (int64_t i = s; i < s + ExtentPageCount && pages.ItemCount() < count; ++i) {
    if (!GetBit(PFS, i)) continue;
    PFSDirty[GetPFSPageNo(e)] = 1;
    Change(0, i, false);
    pages.Append(static_cast<int32_t>(i + first));
    // The counters follow the bits actually changed, whatever state the
    // extent was in, so they always equal what the bitmaps say.
    if (i == s) {
      if (GetBit(GAM, e)) --FreeExtentCount;
      Change(1, e, false);
      const bool mixed = GetBit(SGAM, e);
      if (wholeExtentsOnly) {
        if (mixed) --MixedExtentCount;
        Change(2, e, false);
      } else {
        if (!mixed) ++MixedExtentCount;
        Change(2, e, true);
      }
      GAMDirty[GetGAMPageNo(e)] = 1;
    }
    if (i == s + ExtentPageCount - 1) {
      if (GetBit(SGAM, e)) --MixedExtentCount;
      if (GetBit(GAM, e)) --FreeExtentCount;
      Change(1, e, false);
      Change(2, e, false);
      GAMDirty[GetGAMPageNo(e)] = 1;
    }
  }
}

int32_t TFreeSpaceManager::AddExtents(int32_t missing, bool wholeExtentsOnly) {
  TSFHeader& h = PageFile.Header;
  const int32_t base = FExtentCount;
  int32_t added = 0;
  int64_t gained = 0;
  while (gained < missing) {
    const int32_t n = base + added;
    const int64_t firstBit = static_cast<int64_t>(n) * ExtentPageCount;
    const bool gamBoundary = n == static_cast<int64_t>(ExtentsPerGAMPage) * h.GAMPageCount;
    const bool pfsBoundary =
        gamBoundary || n == static_cast<int64_t>(ExtentsPerPFSPage) * h.PFSPageCount;
    if (pfsBoundary) {
      ++h.PFSPageCount;
      PFS.resize(PFS.size() + PFSBytesPerPage, 0xFF);
      const int32_t count = PFSPageMap.ItemCount();
      PFSPageMap.Append(count == 0 ? 1
                                   : PFSPageMap[count - 1] + ExtentsPerPFSPage * ExtentPageCount);
      PFSDirty.push_back(1);
      Change(0, firstBit, false);
    }
    if (gamBoundary) {
      ++h.GAMPageCount;
      GAM.resize(GAM.size() + GAMBytesPerPage, 0xFF);
      SGAM.resize(SGAM.size() + GAMBytesPerPage, 0);
      Change(0, firstBit + 1, false);
      Change(0, firstBit + 2, false);
      const int32_t count = GAMPageMap.ItemCount();
      GAMPageMap.Append(count == 0 ? 2
                                   : GAMPageMap[count - 1] + ExtentsPerGAMPage * ExtentPageCount);
      GAMDirty.push_back(1);
    }
    // The bits of a new extent are set outright rather than trusted from the
    // fill: a map page on disk may hold bits of an earlier, failed growth.
    const int32_t mapPages = gamBoundary ? 3 : pfsBoundary ? 1 : 0;
    for (int32_t k = mapPages; k < ExtentPageCount; ++k) Change(0, firstBit + k, true);
    PFSDirty[GetPFSPageNo(n)] = 1;
    if (pfsBoundary) {
      Change(1, n, false);
      Change(2, n, true);
      ++MixedExtentCount;
      if (!wholeExtentsOnly) gained += ExtentPageCount - mapPages;
    } else {
      Change(1, n, true);
      Change(2, n, false);
      gained += ExtentPageCount;
      ++FreeExtentCount;
    }
    GAMDirty[GetGAMPageNo(n)] = 1;
    ++added;
  }
  FExtentCount = base + added;
  return added;
}

void TFreeSpaceManager::Rollback(const Undo& undo, TIntegerArray& pages) {
  pages.SetSize(0);
  SearchFrom = 0;
  for (auto it = undo.Changes.rbegin(); it != undo.Changes.rend(); ++it) {
    std::vector<uint8_t>& bitmap = it->Map == 0 ? PFS : it->Map == 1 ? GAM : SGAM;
    if (static_cast<size_t>(it->Index >> 3) < bitmap.size()) SetBit(bitmap, it->Index, it->Old);
  }
  PFS.resize(undo.PFSBytes);
  GAM.resize(undo.GAMBytes);
  SGAM.resize(undo.GAMBytes);
  PFSPageMap.SetSize(static_cast<int32_t>(undo.PFSPages));
  GAMPageMap.SetSize(static_cast<int32_t>(undo.GAMPages));
  FreeExtentCount = undo.FreeExtentCount;
  MixedExtentCount = undo.MixedExtentCount;
  FExtentCount = undo.FExtentCount;
  PageFile.Header.PFSPageCount = undo.PFSPageCount;
  PageFile.Header.GAMPageCount = undo.GAMPageCount;
  if (PageFile.Header.TotalPageCount != undo.TotalPageCount) {
    PageFile.Header.TotalPageCount = undo.TotalPageCount;
    try {
      PageFile.GetSFSFile().SetSize(undo.FileSize);
    } catch (const ESFSError&) {
    }
  }
}

bool TFreeSpaceManager::GetPages(int32_t count, int32_t hintPage, bool wholeExtentsOnly,
                                 TIntegerArray& pages) {
  pages.SetSize(0);
  if (count <= 0) return true;
  try {
    ReleaseKeptBack();
  } catch (const ESFSError&) {
    // Marked free in memory all the same: on the disk they stay lost room.
  }
  TSFHeader& h = PageFile.Header;
  PFSDirty.assign(PFSPageMap.ItemCount(), 0);
  GAMDirty.assign(GAMPageMap.ItemCount(), 0);
  Undo undo{{},
            FreeExtentCount,
            MixedExtentCount,
            FExtentCount,
            h.PFSPageCount,
            h.GAMPageCount,
            h.TotalPageCount,
            PageFile.GetSFSFile().GetSize(),
            PFS.size(),
            GAM.size(),
            static_cast<size_t>(PFSPageMap.ItemCount()),
            static_cast<size_t>(GAMPageMap.ItemCount())};
  Log = &undo;
  struct Unlog {
    Undo*& log;
    ~Unlog() { log = nullptr; }
  } unlog{Log};
  bool committed = false;
  struct Guard {
    TFreeSpaceManager& self;
    Undo& undo;
    TIntegerArray& pages;
    bool& committed;
    ~Guard() {
      if (!committed) self.Rollback(undo, pages);
    }
  } guard{*this, undo, pages, committed};

  // Hint: the extent of the hint page, taken whatever the maps say of it.
  const int32_t hintOffset = hintPage - h.FirstExtentPageNo;
  int32_t e = hintOffset >= 0 ? hintOffset / ExtentPageCount : -1;
  if (e >= 0 && e < FExtentCount) {
    TakeFreePagesOfExtent(e, count, wholeExtentsOnly, pages);
  } else {
    e = 0;
  }
  auto walk = [&] {
    for (; e < FExtentCount && pages.ItemCount() < count; ++e) {
      e = NextCandidateExtent(e, wholeExtentsOnly);
      if (e >= FExtentCount) break;
      TakeFreePagesOfExtent(e, count, wholeExtentsOnly, pages);
    }
  };
  if (wholeExtentsOnly ? FreeExtentCount > 0 : (MixedExtentCount > 0 || FreeExtentCount > 0)) {
    e = NextCandidateExtent(std::min(SearchFrom, FExtentCount), wholeExtentsOnly);
    // Every extent skipped on the way is full: the next search starts past them.
    if (!wholeExtentsOnly) SearchFrom = e;
    walk();
  }
  if (pages.ItemCount() < count) {
    const int32_t added = AddExtents(count - pages.ItemCount(), wholeExtentsOnly);
    if (added == 0)
      throw ESFSError("TFreeSpaceManager.GetPages - AddExtents does not append any extents.");
    if (!PageFile.AppendPages(ExtentPageCount * added, false)) return false;
    walk();
    if (pages.ItemCount() < count)
      throw ESFSError("TFreeSpaceManager.GetPages - AddExtents appends too small pages.");
  }
  int32_t highest = 0;
  for (int32_t p : pages.Items()) highest = std::max(highest, p);
  if (highest >= h.TotalPageCount && !PageFile.AppendPages(highest - h.TotalPageCount + 1, false))
    return false;
  // Write orders 3, 5 and 4 (SingleFileSystem.h): the file has grown; the
  // extents, then the pages, are marked used; the header that counts new map
  // pages goes last, once they are on disk, so a failure before it leaves the
  // container as it was.
  SaveGAM(GAMDirty);
  SavePFS(PFSDirty);
  const bool mapsGrew = h.PFSPageCount != undo.PFSPageCount || h.GAMPageCount != undo.GAMPageCount;
  if (mapsGrew) {
    // A cut must never leave the header counting a map page that is not on
    // the disk: the container would no longer open.
    PageFile.FlushFileBuffers();
    Synced();
  }
  if (h.TotalPageCount != undo.TotalPageCount || mapsGrew) PageFile.SaveSFHeader();
  committed = true;
  return true;
}

int32_t TFreeSpaceManager::NextCandidateExtent(int32_t from, bool wholeExtentsOnly) const {
  // The first extent at or after from whose GAM bit is set, or whose SGAM bit
  // is set when partly used extents serve: a word at a time, since a large
  // container has many full extents before the first with room.
  int64_t e = from;
  while (e < FExtentCount) {
    if ((e & 63) == 0 && e + 64 <= FExtentCount) {
      const auto gam = GetLE<uint64_t>(GAM.data() + (e >> 3));
      const auto sgam = GetLE<uint64_t>(SGAM.data() + (e >> 3));
      if ((gam | (wholeExtentsOnly ? 0 : sgam)) == 0) {
        e += 64;
        continue;
      }
    }
    if (GetBit(GAM, e) || (!wholeExtentsOnly && GetBit(SGAM, e))) return static_cast<int32_t>(e);
    ++e;
  }
  return FExtentCount;
}

void TFreeSpaceManager::MarkExtentFreeIfEmpty(int32_t e, std::vector<uint8_t>& gamDirty) {
  const int64_t s = static_cast<int64_t>(e) * ExtentPageCount;
  for (int64_t i = s; i < s + ExtentPageCount; ++i)
    if (!GetBit(PFS, i)) return;
  if (GetBit(GAM, e)) return;  // already counted as free
  if (GetBit(SGAM, e)) --MixedExtentCount;
  SetBit(GAM, e, true);
  SetBit(SGAM, e, false);
  Room(e);
  ++FreeExtentCount;
  gamDirty[GetGAMPageNo(e)] = 1;
}

void TFreeSpaceManager::FreePages(TIntegerArray& pages) {
  const TSFHeader& h = PageFile.Header;
  std::vector<uint8_t> extentDirty(FExtentCount, 0);
  std::vector<uint8_t> pfsDirty(PFSPageMap.ItemCount(), 0);
  std::vector<uint8_t> gamDirty(GAMPageMap.ItemCount(), 0);
  const int32_t old = FindLastUsedPage();
  int32_t cut = old;
  pages.Sort(true);
  const int64_t lastCovered =
      h.FirstExtentPageNo + static_cast<int64_t>(FExtentCount) * ExtentPageCount;
  for (int32_t p : pages.Items()) {
    // Only pages the maps cover count; a stray number must never cut the file.
    if (p < h.FirstExtentPageNo || p >= h.TotalPageCount || p >= lastCovered) continue;
    if (p >= cut) cut = p - 1;
    const int32_t bit = p - h.FirstExtentPageNo;
    const int32_t e = bit / ExtentPageCount;
    SetBit(PFS, bit, true);
    extentDirty[e] = 1;
    pfsDirty[GetPFSPageNo(e)] = 1;
  }
  for (int32_t e = 0; e < FExtentCount; ++e)
    if (extentDirty[e]) MarkExtentFreeIfEmpty(e, gamDirty);
  // Write order 5 (SingleFileSystem.h): pages first, then extents; between
  // the two writes the maps on disk say no more than that some pages are free.
  SavePFS(pfsDirty);
  SaveGAM(gamDirty);
  if (cut < old) {
    TSFSHugeFile& file = PageFile.GetSFSFile();
    const int64_t size = static_cast<int64_t>(cut + 1) * h.PageSize;
    if (size < file.GetSize()) file.SetSize(size);
  }
}

void TFreeSpaceManager::NoteFailedFlushes() {
  if (PageFile.GetFailedFlushes() == FailedFlushesSeen) return;
  FailedFlushesSeen = PageFile.GetFailedFlushes();
  Stuck.merge(KeptBackSet);
  Stuck.merge(Releasable);
  KeptBackSet.clear();
  Releasable.clear();
}

void TFreeSpaceManager::KeepBack(const TIntegerArray& pages) {
  // Before the new pages join: they were given up after the failure.
  NoteFailedFlushes();
  for (const int32_t p : pages.Items()) KeptBackSet.insert(p);
}

void TFreeSpaceManager::Synced() {
  NoteFailedFlushes();
  Releasable.merge(KeptBackSet);
  KeptBackSet.clear();
}

void TFreeSpaceManager::ReleaseKeptBack() {
  NoteFailedFlushes();
  if (Releasable.empty()) return;
  TIntegerArray pages(0, 10, static_cast<int32_t>(Releasable.size()));
  for (const int32_t p : Releasable) pages.Append(p);
  // Forgotten first: should the maps' write fail, memory already counts
  // the pages free and may hand them out, so they must never be freed again.
  Releasable.clear();
  FreePages(pages);
}

int64_t TFreeSpaceManager::GetFreePageCount() const {
  return static_cast<int64_t>(FreeExtentCount) * ExtentPageCount * PageDataSize;
}

bool TFreeSpaceManager::IsPageFree(int32_t pageNo) const {
  const int64_t bit = static_cast<int64_t>(pageNo) - PageFile.Header.FirstExtentPageNo;
  return bit >= 0 && bit < static_cast<int64_t>(FExtentCount) * ExtentPageCount && GetBit(PFS, bit);
}

bool TFreeSpaceManager::IsMapPage(int32_t pageNo) const {
  const int64_t pfsPeriod = static_cast<int64_t>(ExtentsPerPFSPage) * ExtentPageCount;
  const int64_t gamPeriod = static_cast<int64_t>(ExtentsPerGAMPage) * ExtentPageCount;
  const int64_t p = pageNo;
  return (p >= 1 && (p - 1) % pfsPeriod == 0) || (p >= 2 && (p - 2) % gamPeriod <= 1);
}

int32_t TFreeSpaceManager::FindLastUsedPage() const {
  const int64_t bits = static_cast<int64_t>(FExtentCount) * ExtentPageCount;
  int64_t i = bits - 1;
  // Whole free bytes first: the tail of a container is usually free.
  while (i >= 7 && (i & 7) == 7 && PFS[static_cast<size_t>(i >> 3)] == 0xFF) i -= 8;
  for (; i >= 0; --i)
    if (!GetBit(PFS, i)) return static_cast<int32_t>(i + PageFile.Header.FirstExtentPageNo);
  return 0;
}

}  // namespace qv
