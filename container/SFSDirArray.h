#pragma once
// The in-memory directory of an open container: every directory record by its
// number, a name index and a parent index over the live records, path
// resolution, full paths and the folder search.
//
// Record numbers are fixed for a record's life; -1 is the root, which has no
// record. Lookups that find nothing answer below -1: -2 for a bad start folder,
// an empty inner component or a name no record has, -3 for a name that exists
// only in other folders or a ".." from an invalid number.
//
// Both indexes hold each live record exactly once. Records with equal keys
// stand in the order the stepped search gives them on insert, and that order
// is the order of folder listings.
//
// A third index counts, per FirstMapPageNo other than -1, the file records
// that name it, deleted ones too: a deleted record that still names its maps
// is a replacement under way, and its pages are held until it lets go.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "SFSArrays.h"
#include "SFSDirRecord.h"

namespace qv {

// Lookup results below -1 (see above).
inline constexpr int32_t errPathNotFound = -2;
inline constexpr int32_t errNotInFolder = -3;

// Search-result codes.
inline constexpr int32_t errSearchFolderNotFound = -2;
inline constexpr int32_t errSearchIsClosed = -4;
inline constexpr int32_t errNoMoreEntries = -5;

// The Win32 find data as a directory search fills it.
struct TWin32FindData {
  uint32_t dwFileAttributes = 0;
  TFileTime ftCreationTime = 0;  // UTC, as stored
  TFileTime ftLastAccessTime = 0;
  TFileTime ftLastWriteTime = 0;
  uint32_t nFileSizeHigh = 0;
  uint32_t nFileSizeLow = 0;
  char cFileName[260] = {};  // the record's name bytes from their start
};

// One entry of a folder search; FindHandle names the search.
struct TSearchRec {
  int32_t Time = 0;   // last write, local DOS date-time
  uint32_t Size = 0;  // low 32 bits of the size
  int32_t Attr = 0;
  std::string Name;  // at most 259 characters
  int32_t ExcludeAttr = 0;
  int32_t FindHandle = -1;
  TWin32FindData FindData;
};

class TDIRArray {
 public:
  // The growth step starts at step and doubles before each growth, up to
  // maxStep. The directory manager passes the records per page and ten times
  // that, so that a whole page of records can always be copied out.
  TDIRArray(int32_t step, int32_t maxStep);
  ~TDIRArray();
  TDIRArray(const TDIRArray&) = delete;
  TDIRArray& operator=(const TDIRArray&) = delete;

  // 0 empties everything, searches included; otherwise only grows.
  void SetSize(int32_t newSize);
  void AppendItem(const TDirectoryElement& rec);
  // A live record that stays live must keep its name and parent; a rename is
  // written as deleted first.
  void UpdateItem(const TDirectoryElement& rec, int32_t index);
  void ReadItem(int32_t index, TDirectoryElement& rec) const;
  // Takes back the most recent AppendItem, for a caller whose page write failed.
  void DropLastItem();

  // Position in NameIndex (byName) or ParentIndex. forInsert: the stepped
  // search's answer; otherwise the position of an equal entry or -1, the first
  // of its run with findFirst.
  int32_t FindPositionForInsert(const TDirectoryElement& key, bool byName, bool forInsert,
                                bool findFirst) const;
  int32_t FindFileByName(std::string_view path, int32_t start) const;
  // How many file records, live or deleted, name firstMapPage; 0 for -1.
  int32_t MapHolders(int32_t firstMapPage) const;
  std::string GetFullFilePath(int32_t index) const;
  void PrepareSearchRecord(int32_t index, TSearchRec& searchRec) const;

  // 0, errSearchFolderNotFound or errNoMoreEntries; a failed search leaves no
  // slot occupied and needs no FindClose.
  int32_t FindFirst(std::string_view path, int32_t attr, TSearchRec& searchRec,
                    int32_t startFolder);
  // 0, errSearchIsClosed or errNoMoreEntries.
  int32_t FindNext(TSearchRec& searchRec);
  void FindClose(TSearchRec& searchRec);

  void BuildIndexes();
  // Replaces all records at once, indexing them by sorting rather than one
  // insert at a time; equal keys stand in record order.
  void LoadRecords(std::vector<TDirectoryElement> records);

  int32_t ItemCount() const { return item_count_; }
  int32_t IndexedCount() const { return indexed_count_; }
  int32_t Capacity() const { return capacity_; }
  int32_t GrowStep() const { return grow_step_; }
  int32_t MaxStep() const { return max_step_; }
  uint32_t SlotCount() const { return static_cast<uint32_t>(search_slots_.size()); }
  bool IsSlotOpen(uint32_t slot) const {
    return slot < search_slots_.size() && search_slots_[slot] != nullptr;
  }
  // The whole storage, Capacity records; slots past ItemCount are zero.
  std::span<const TDirectoryElement> Records() const { return records_; }
  const TDirectoryElement& Item(int32_t index) const {
    return records_[static_cast<size_t>(index)];
  }
  const TIntegerArray& NameIndex() const { return name_index_; }
  const TIntegerArray& ParentIndex() const { return parent_index_; }

 private:
  int32_t FindNamePosition(std::string_view name, bool forInsert, bool findFirst) const;
  int32_t FindParentPosition(int32_t parentID, bool forInsert, bool findFirst) const;
  int32_t CompareName(int32_t position, std::string_view name) const;
  int32_t CompareParent(int32_t position, int32_t parentID) const;
  int32_t FindInFolder(std::string_view name, int32_t folder) const;
  int32_t OldEntry(const TIntegerArray& index, int32_t from, int32_t itemNo) const;
  void Unindex(int32_t nameAt, int32_t parentAt);
  void InsertIntoIndexes(int32_t itemNo);
  void CountHolder(const TDirectoryElement& rec, int32_t delta);
  void Store(int32_t index, const TDirectoryElement& rec);

  int32_t grow_step_;
  int32_t max_step_;
  int32_t page_records_;
  int32_t capacity_ = 0;
  std::vector<std::unique_ptr<TIntegerArray>> search_slots_;
  std::vector<TDirectoryElement> records_;
  TIntegerArray name_index_{0, 10, 100};
  TIntegerArray parent_index_{0, 10, 100};
  std::unordered_map<int32_t, int32_t> map_holders_;
  int32_t item_count_ = 0;
  int32_t indexed_count_ = 0;
};

}  // namespace qv
