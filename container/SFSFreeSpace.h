#pragma once
// Page allocation: which pages of a container are free.
//
// Pages from FirstExtentPageNo (1) up are grouped into extents of
// ExtentPageCount (8) pages.  Three bitmaps, each bit n being bit n%8 of byte
// n/8, live in map pages of their own inside the extents they describe:
//
//   PFS   one bit per page, 1 = free.          PFS page k  = page 1 + k*32512, type 4
//   GAM   one bit per extent, 1 = wholly free. GAM page k  = page 2 + k*260096, type 2
//   SGAM  one bit per extent, 1 = partly used. SGAM page k = page 3 + k*260096, type 3
//
//   GAM SGAM  extent
//    1   0    wholly free
//    0   1    partly used: its free pages go to any request not demanding whole extents
//    0   0    full, or reserved for the file that took it whole (reached by hint only)
//
// (Figures for 4096-byte pages and 8-page extents.)  Map pages carry no chain
// link (NextPageNo -1) and are written whole.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <unordered_set>
#include <vector>

#include "SFSArrays.h"
#include "SFSPageFile.h"

namespace qv {

void SetBit(std::vector<uint8_t>& bitmap, int64_t index, bool value);
bool GetBit(const std::vector<uint8_t>& bitmap, int64_t index);

class TFreeSpaceManager {
 public:
  explicit TFreeSpaceManager(TPageFileManager& pageFile);
  TFreeSpaceManager(const TFreeSpaceManager&) = delete;
  TFreeSpaceManager& operator=(const TFreeSpaceManager&) = delete;

  // Fills pages with exactly count page numbers, marked used on disk.  False
  // when the container cannot grow; the maps are then as they were.
  bool GetPages(int32_t count, int32_t hintPage, bool wholeExtentsOnly, TIntegerArray& pages);
  // Marks the listed pages free (sorting the list ascending) and cuts the
  // file when its last pages become free.
  void FreePages(TIntegerArray& pages);
  // Pages a record gave up stay marked used until the container says, by
  // Synced, that the record is on the disk: until then a power cut can bring
  // the record back, and its pages must still hold what it names.  They are
  // marked free by the next GetPages, or by ReleaseKeptBack, so that a sync
  // is never followed by writes of its own.
  //
  // A failed flush of the page file may have dropped the write-back of any
  // record written before it, and a later flush that succeeds does not bring
  // it back: the pages kept back until then, synced or not, stay kept back
  // while the container is open and are never freed (lost room, never pages
  // two files hold).
  void KeepBack(const TIntegerArray& pages);
  void Synced();
  void ReleaseKeptBack();
  bool IsKeptBack(int32_t pageNo) const {
    return KeptBackSet.contains(pageNo) || Releasable.contains(pageNo) || Stuck.contains(pageNo);
  }
  // Whether a map page failed its checksum at the load (a cut tore its
  // write): the maps then count every page used until Rebuild, which marks
  // free every page that is no map page and that held does not claim, and
  // writes the maps whole.
  bool Damaged() const { return FDamaged; }
  void Rebuild(const std::function<bool(int32_t)>& held);
  // Bytes, despite the name: the data room of the wholly free extents.
  int64_t GetFreePageCount() const;

  int32_t GetPFSPageNo(int32_t extent) const { return extent / ExtentsPerPFSPage; }
  int32_t GetGAMPageNo(int32_t extent) const { return extent / ExtentsPerGAMPage; }

  // Read access for checks and tests.
  int32_t ExtentCount() const { return FExtentCount; }
  int32_t FreeExtents() const { return FreeExtentCount; }
  int32_t MixedExtents() const { return MixedExtentCount; }
  bool IsPageFree(int32_t pageNo) const;
  bool IsExtentFree(int32_t extent) const { return GetBit(GAM, extent); }
  bool IsExtentMixed(int32_t extent) const { return GetBit(SGAM, extent); }
  int32_t FindLastUsedPage() const;
  // Whether pageNo is (or would be) one of the map pages, never file content.
  bool IsMapPage(int32_t pageNo) const;

 private:
  struct BitChange {
    uint8_t Map;  // 0 PFS, 1 GAM, 2 SGAM
    int64_t Index;
    bool Old;
  };
  // Everything a GetPages call may change, so that a failed growth leaves the
  // container as it was.
  struct Undo {
    std::vector<BitChange> Changes;
    int32_t FreeExtentCount, MixedExtentCount, FExtentCount, PFSPageCount, GAMPageCount,
        TotalPageCount;
    int64_t FileSize;
    size_t PFSBytes, GAMBytes, PFSPages, GAMPages;
  };

  void LoadPFS();
  bool ReadMapPage(TFFPage& page, int32_t pageNo, int32_t bytes);
  void LoadGAM();
  void SavePFS(const std::vector<uint8_t>& dirty);
  void SaveGAM(const std::vector<uint8_t>& dirty);
  void Change(uint8_t map, int64_t index, bool value);
  void TakeFreePagesOfExtent(int32_t e, int32_t count, bool wholeExtentsOnly, TIntegerArray& pages);
  int32_t AddExtents(int32_t missing, bool wholeExtentsOnly);
  int32_t NextCandidateExtent(int32_t from, bool wholeExtentsOnly) const;
  void MarkExtentFreeIfEmpty(int32_t e, std::vector<uint8_t>& gamDirty);
  void Rollback(const Undo& undo, TIntegerArray& pages);
  void CountExtents();

  TPageFileManager& PageFile;
  std::vector<uint8_t> PFS, GAM, SGAM;
  TIntegerArray PFSPageMap{0, 10, 10};
  TIntegerArray GAMPageMap{0, 10, 10};
  int32_t PageDataSize, GAMBytesPerPage, ExtentsPerGAMPage, ExtentsPerPFSPage, PFSBytesPerPage,
      ExtentPageCount;
  int32_t FreeExtentCount = 0;
  int32_t MixedExtentCount = 0;
  int32_t FExtentCount = 0;
  bool FDamaged = false;
  // Every extent below it is full (neither bit set): a search for room
  // starts there, not at the first extent of a large container.
  int32_t SearchFrom = 0;
  void Room(int32_t extent) { SearchFrom = std::min(SearchFrom, extent); }

  // Moves what is kept back to Stuck when a flush failed since the last look.
  void NoteFailedFlushes();

  std::unordered_set<int32_t> KeptBackSet, Releasable, Stuck;
  uint64_t FailedFlushesSeen = 0;

  // Working state of one GetPages call.
  std::vector<uint8_t> PFSDirty, GAMDirty;
  Undo* Log = nullptr;
};

}  // namespace qv
