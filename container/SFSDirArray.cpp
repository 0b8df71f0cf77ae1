/*
 * Keeps a directory of records in a vector, with two sorted index arrays over the live ones: by
 * name and by parent folder. It also keeps a count of how many file records share each first map
 * page. Store is the one place records are overwritten, so the holder counts follow every change.
 * AppendItem, UpdateItem and DropLastItem keep both indexes in order. Path lookup walks names
 * component by component through the name index, and listing a folder walks its run in the parent
 * index. FindFirst, FindNext and FindClose hand out numbered slots of result lists that stay open
 * between calls until closed or exhausted. LoadRecords replaces everything at once and rebuilds
 * the indexes and counts.
 */
#include "SFSDirArray.h"

#include <algorithm>
#include <cstring>

#include "SFSErrors.h"
#include "SFSNames.h"
#include "Sfsstrfunc.h"

namespace qv {

namespace {

constexpr const char* kSetSizeError = "TDIRArray.SetSize - newSize < itemCount error.  newSize = ";
constexpr const char* kUpdateInvalid = "TDIRArray.UpdateItem - invalid itemNo = ";
constexpr const char* kUpdateNameLost =
    "TDIRArray.UpdateItem - old name position not found. Position = ";
constexpr const char* kUpdateParentLost =
    "TDIRArray.UpdateItem - old parentID position not found. Position = ";
constexpr const char* kReadInvalid = "TDIRArray.ReadItem - invalid itemNo = ";
constexpr const char* kPrepareInvalid = "TDIRArray.PrepareSearchRecord - invalid itemNo = ";

// Initial size and both growth steps of each search's result list.
constexpr int32_t kSearchStep = 10;
// Attribute bits a search can pass over: hidden, system, volume, folder.
constexpr int32_t kExcludable = 0x1E;

bool IsDelimiter(char c) {
  return c == '\\' || c == '/';
}

// As in C, a text ends at its first NUL.
std::string_view CText(std::string_view s) {
  // With no NUL the view comes back whole.
  return s.substr(0, s.find('\0'));
}

// Only live records have entries in the two indexes; deleted ones stay in records_ but are skipped
// by every search.
bool IsLive(const TDirectoryElement& rec) {
  return rec.Deleted == 0;
}

// The first entry of the run of equal keys that holds pos, found by halving:
// a folder's run may be all of its files, too long to walk back over.
template <class Cmp>
int32_t FirstOfRun(int32_t pos, Cmp&& cmp) {
  // Keys a, b, b, b at positions 0 to 3 and pos 3: mid 1 compares equal so pos becomes 1, mid 0
  // compares less so lo becomes 1, giving 1.
  int32_t lo = 0;
  while (lo < pos) {
    const int32_t mid = lo + (pos - lo) / 2;
    if (cmp(mid) < 0)
      lo = mid + 1;
    else
      pos = mid;
  }
  return pos;
}

}  // namespace

// page_records_ keeps the first step for good, while grow_step_ changes as the array grows.
TDIRArray::TDIRArray(int32_t step, int32_t maxStep)
    : grow_step_(step), max_step_(maxStep), page_records_(step) {}

TDIRArray::~TDIRArray() {
  // Releases records, indexes, holder counts and any open searches.
  SetSize(0);
}

void TDIRArray::SetSize(int32_t newSize) {
  // Zero is the one size that releases storage and clears the indexes and all open searches.
  if (newSize == 0) {
    search_slots_.clear();
    search_slots_.shrink_to_fit();
    records_ = {};
    item_count_ = indexed_count_ = capacity_ = 0;
    name_index_.SetSize(0);
    parent_index_.SetSize(0);
    map_holders_.clear();
    return;
  }
  if (newSize > capacity_) {
    // With step 10 and maxStep 100, successive growths reach capacities 20, 60, 140 and 240, as
    // the step doubles to the cap.
    grow_step_ = std::min(2 * grow_step_, max_step_);
    capacity_ = std::max(capacity_ + grow_step_, newSize);
    // Exactly capacity_ records, so that the storage always ends on a page;
    // the vector's own reserve grows geometrically, so a long run of appends
    // does not copy the whole directory every few records.
    records_.resize(static_cast<size_t>(capacity_));
  }
  // Apart from zero, the size can only grow; shrinking records goes through DropLastItem.
  if (newSize < item_count_) {
    throw ESFSError(kSetSizeError + std::to_string(newSize) +
                    " itemCount = " + std::to_string(item_count_));
  }
  // Newly counted slots join the holder counts with whatever they hold, so the later Store of each
  // can subtract it again.
  for (int32_t i = item_count_; i < newSize; ++i) CountHolder(Item(i), 1);
  item_count_ = newSize;
}

void TDIRArray::CountHolder(const TDirectoryElement& rec, int32_t delta) {
  // Folders and records with no map page (-1) are never counted.
  if (rec.IsDirectory != 0 || rec.FirstMapPageNo == -1) return;
  const auto it = map_holders_.try_emplace(rec.FirstMapPageNo, 0).first;
  it->second += delta;
  // The entry is erased when its count returns to zero, so lookups of an unused page find nothing.
  if (it->second == 0) map_holders_.erase(it);
}

// Every change to a counted record comes through here, so that the holders
// always match the records.
void TDIRArray::Store(int32_t index, const TDirectoryElement& rec) {
  // The old contents are uncounted before the overwrite and the new ones counted after, so a
  // record keeping its page nets zero.
  TDirectoryElement& slot = records_[static_cast<size_t>(index)];
  CountHolder(slot, -1);
  slot = rec;
  CountHolder(slot, 1);
}

int32_t TDIRArray::MapHolders(int32_t firstMapPage) const {
  // Records with no map page are never counted, so -1 has no holders.
  if (firstMapPage == -1) return 0;
  const auto it = map_holders_.find(firstMapPage);
  return it == map_holders_.end() ? 0 : it->second;
}

int32_t TDIRArray::CompareName(int32_t position, std::string_view name) const {
  return Q_AnsiPCompText(Item(name_index_[position]).Name(), name);
}

int32_t TDIRArray::CompareParent(int32_t position, int32_t parentID) const {
  const int32_t p = Item(parent_index_[position]).ParentID;
  // Gives -1, 0 or 1 by comparison, so no subtraction of IDs can overflow.
  return (p > parentID) - (p < parentID);
}

int32_t TDIRArray::FindNamePosition(std::string_view name, bool forInsert, bool findFirst) const {
  if (indexed_count_ == 0) return forInsert ? 0 : -1;
  // SteppedSearch's position serves as the insert place and, when it holds an equal name, as one
  // entry of that name's run.
  int32_t pos = SteppedSearch(indexed_count_, [&](int32_t i) { return CompareName(i, name); });
  if (forInsert) return pos;
  // -1 when the name has no entry at all.
  if (pos >= indexed_count_ || CompareName(pos, name) != 0) return -1;
  return findFirst ? FirstOfRun(pos, [&](int32_t i) { return CompareName(i, name); }) : pos;
}

int32_t TDIRArray::FindParentPosition(int32_t parentID, bool forInsert, bool findFirst) const {
  if (indexed_count_ == 0) return forInsert ? 0 : -1;
  int32_t pos =
      SteppedSearch(indexed_count_, [&](int32_t i) { return CompareParent(i, parentID); });
  if (forInsert) return pos;
  if (pos >= indexed_count_ || CompareParent(pos, parentID) != 0) return -1;
  return findFirst ? FirstOfRun(pos, [&](int32_t i) { return CompareParent(i, parentID); }) : pos;
}

int32_t TDIRArray::FindPositionForInsert(const TDirectoryElement& key, bool byName, bool forInsert,
                                         bool findFirst) const {
  // byName picks which index and which field of key is used.
  return byName ? FindNamePosition(key.Name(), forInsert, findFirst)
                : FindParentPosition(key.ParentID, forInsert, findFirst);
}

// itemNo must be live and not yet indexed, or it would get a second entry in each index.
void TDIRArray::InsertIntoIndexes(int32_t itemNo) {
  const TDirectoryElement& rec = Item(itemNo);
  // Both positions are found over indexed_count_ entries, before either insert.
  name_index_.Insert(FindNamePosition(rec.Name(), true, false), itemNo);
  parent_index_.Insert(FindParentPosition(rec.ParentID, true, false), itemNo);
  ++indexed_count_;
}

void TDIRArray::Unindex(int32_t nameAt, int32_t parentAt) {
  // nameAt and parentAt are positions within each index, not item numbers.
  name_index_.Delete(nameAt);
  parent_index_.Delete(parentAt);
  --indexed_count_;
}

void TDIRArray::AppendItem(const TDirectoryElement& rec) {
  // SetSize counts the new slot's old contents, so Store's subtraction keeps the holder counts
  // right.
  SetSize(item_count_ + 1);
  Store(item_count_ - 1, rec);
  // A deleted record takes a slot but no index entry.
  if (IsLive(rec)) InsertIntoIndexes(item_count_ - 1);
}

int32_t TDIRArray::OldEntry(const TIntegerArray& index, int32_t from, int32_t itemNo) const {
  if (from < 0) return -1;
  // Walks from the first entry of the key's run until it meets itemNo, which each index holds once
  // at most.
  for (int32_t p = from; p < indexed_count_; ++p) {
    if (index[p] == itemNo) return p;
  }
  return -1;
}

void TDIRArray::UpdateItem(const TDirectoryElement& rec, int32_t index) {
  if (index < 0 || index >= item_count_) throw ESFSError(kUpdateInvalid + std::to_string(index));
  const TDirectoryElement& stored = Item(index);
  // A record that keeps its name and folder keeps its index entries: finding
  // them means a walk through all entries of its folder, which stamping the
  // times of every open or write must not pay.  Only the order of entries
  // with equal keys could differ, and nothing relies on it.
  if (IsLive(stored) && IsLive(rec) && stored.ParentID == rec.ParentID &&
      stored.Name() == rec.Name()) {
    Store(index, rec);
    return;
  }
  // A copy, because Store below overwrites the record that stored refers to.
  const TDirectoryElement old = stored;
  int32_t i = -1, j = -1;
  if (IsLive(old)) {
    // Entries are found before Store changes the record, while its old key still locates them.
    i = OldEntry(name_index_, FindNamePosition(old.Name(), false, true), index);
    if (i < 0) {
      throw ESFSError(kUpdateNameLost + std::to_string(index) + ", ItemCount = " +
                      std::to_string(item_count_) + ", FileName = " + QuotedStr(old.Name()));
    }
    j = OldEntry(parent_index_, FindParentPosition(old.ParentID, false, true), index);
    if (j < 0) {
      throw ESFSError(kUpdateParentLost + std::to_string(index) + ", ItemCount = " +
                      std::to_string(item_count_) + ", ParentID = " + std::to_string(old.ParentID));
    }
  }
  // Every branch below sees the new record already stored, so InsertIntoIndexes reads the new key.
  Store(index, rec);
  if (!IsLive(rec)) {
    // A record that becomes deleted loses both entries; one that was deleted already has none to
    // lose.
    if (IsLive(old)) Unindex(i, j);
    return;
  }
  if (!IsLive(old)) {
    InsertIntoIndexes(index);
    return;
  }
  // Keys are compared with Q_AnsiPCompText, so a name that differs byte for byte but compares
  // equal falls through to the move below.
  if (Q_AnsiPCompText(old.Name(), rec.Name()) != 0 || old.ParentID != rec.ParentID) {
    // A changed key would leave the entry out of order; take it out and put it
    // back where the new key belongs.
    Unindex(i, j);
    InsertIntoIndexes(index);
    return;
  }
  // The entry may still move within its run of equal keys; that run's order
  // is the listing order.
  const int32_t p = FindNamePosition(rec.Name(), true, false);
  const int32_t q = FindParentPosition(rec.ParentID, true, false);
  if (p != i && p != i + 1) name_index_.MoveTo(i, p);
  if (q != j && q != j + 1) parent_index_.MoveTo(j, q);
}

void TDIRArray::ReadItem(int32_t index, TDirectoryElement& rec) const {
  if (index < 0 || index >= item_count_) throw ESFSError(kReadInvalid + std::to_string(index));
  // Copies the record whether or not it is deleted.
  rec = Item(index);
}

void TDIRArray::DropLastItem() {
  if (item_count_ == 0) return;
  const int32_t last = item_count_ - 1;
  // A live record is marked deleted through UpdateItem so that both index entries go with it.
  if (IsLive(Item(last))) {
    TDirectoryElement gone = Item(last);
    gone.Deleted = 1;
    UpdateItem(gone, last);
  }
  CountHolder(Item(last), -1);
  // Clears the slot but keeps capacity, so the next append reuses it without growing.
  records_[static_cast<size_t>(last)] = TDirectoryElement{};
  --item_count_;
}

int32_t TDIRArray::FindInFolder(std::string_view name, int32_t folder) const {
  const int32_t first = FindNamePosition(name, false, true);
  // errPathNotFound means no record has the name anywhere; errNotInFolder means some do, but not
  // in this folder.
  if (first < 0) return errPathNotFound;
  // The run of equal names ends the scan: past it no entry can match.
  for (int32_t p = first; p < indexed_count_ && CompareName(p, name) == 0; ++p) {
    const int32_t itemNo = name_index_[p];
    if (Item(itemNo).ParentID == folder) return itemNo;
  }
  return errNotInFolder;
}

int32_t TDIRArray::FindFileByName(std::string_view path, int32_t start) const {
  // start -1 is the root, whose items have ParentID -1; any other start must be an existing
  // record.
  if (start < -1 || start >= item_count_) return errPathNotFound;
  path = CText(path);
  // A bare delimiter names the root itself, returned as -1.
  if (path == "\\" || path == "/") return -1;
  // An empty path resolves to start unchanged.
  if (path.empty()) return start;
  int32_t current = start;
  size_t pos = 0;
  // A leading delimiter makes the walk start at the root whatever start was.
  if (IsDelimiter(path[0])) {
    current = -1;
    pos = 1;
  }
  // A single trailing delimiter ends the loop without adding a component.
  while (pos < path.size()) {
    size_t end = path.find_first_of("\\/", pos);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view component = path.substr(pos, end - pos);
    // Two delimiters in a row give an empty component, which fails the lookup.
    if (component.empty()) return errPathNotFound;
    if (component == "..") {
      // ".." at the root stays at the root.
      if (current != -1) {
        if (current >= item_count_) return errNotInFolder;
        // Parent numbers come from disk: one outside the records leads nowhere.
        const int32_t parent = Item(current).ParentID;
        if (parent < -1 || parent >= item_count_) return errNotInFolder;
        current = parent;
      }
    } else {
      // Names longer than kMaxNameLength are cut to that length before lookup; any error code is
      // below -1.
      current = FindInFolder(component.substr(0, kMaxNameLength), current);
      if (current < -1) return current;
    }
    // For "a\b\" the components are a and b; after b pos equals the length and the loop ends.
    pos = end + 1;
  }
  return current;
}

std::string TDIRArray::GetFullFilePath(int32_t index) const {
  if (index < 0 || index >= item_count_) return "\\";
  // Parent numbers come from disk and may form a loop of any length; each
  // record is named once at most.
  std::vector<bool> seen(static_cast<size_t>(item_count_));
  std::vector<int32_t> chain;
  for (int32_t cur = index;;) {
    chain.push_back(cur);
    seen[static_cast<size_t>(cur)] = true;
    const int32_t parent = Item(cur).ParentID;
    // The walk stops at the root (-1), at an out-of-range parent or at a record already named.
    if (parent < 0 || parent >= item_count_ || seen[static_cast<size_t>(parent)]) break;
    cur = parent;
  }
  std::string path;
  // The chain runs from the record up, so it is reversed: record 5 in folder 2 at root gives "\" +
  // name of 2 + "\" + name of 5.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    path += '\\';
    path += Item(*it).Name();
  }
  return path;
}

void TDIRArray::PrepareSearchRecord(int32_t index, TSearchRec& searchRec) const {
  if (index < 0 || index >= item_count_) throw ESFSError(kPrepareInvalid + std::to_string(index));
  const TDirectoryElement& r = Item(index);
  searchRec.Attr = static_cast<int32_t>(r.Attributes);
  searchRec.Time = FileTimeToDosDateTime(r.LastWriteTime);
  // Sizes over 32 bits are cut to their low 32 bits, and the high word is reported as 0.
  searchRec.Size = static_cast<uint32_t>(r.FileSize);
  searchRec.Name.assign(r.Name().substr(0, kMaxNameLength));
  TWin32FindData& fd = searchRec.FindData;
  fd.dwFileAttributes = r.Attributes;
  fd.ftCreationTime = r.CreationTime;
  fd.ftLastAccessTime = r.LastAccessTime;
  fd.ftLastWriteTime = r.LastWriteTime;
  fd.nFileSizeHigh = 0;
  fd.nFileSizeLow = searchRec.Size;
  static_assert(sizeof fd.cFileName <= sizeof r.FileName);
  // Copies the raw name bytes, NUL and all, as far as cFileName holds.
  std::memcpy(fd.cFileName, r.FileName, sizeof fd.cFileName);
}

int32_t TDIRArray::FindFirst(std::string_view path, int32_t attr, TSearchRec& searchRec,
                             int32_t startFolder) {
  searchRec.FindHandle = -1;
  // Reuses the first closed slot before adding one, so handle numbers stay small.
  const auto freeSlot =
      std::find(search_slots_.begin(), search_slots_.end(), std::unique_ptr<TIntegerArray>{});
  const auto slot = static_cast<size_t>(freeSlot - search_slots_.begin());
  if (slot == search_slots_.size()) search_slots_.emplace_back();
  search_slots_[slot] = std::make_unique<TIntegerArray>(0, kSearchStep, kSearchStep);
  TIntegerArray& results = *search_slots_[slot];
  results.Cursor = 0;
  searchRec.FindHandle = static_cast<int32_t>(slot);
  // Excludable bits left out of attr are skipped; attr 0x10 gives 0x0E, so entries with only bit
  // 0x10 of those four set still pass.
  searchRec.ExcludeAttr = ~attr & kExcludable;

  path = CText(path);
  std::string folderPart, pattern;
  int32_t folder;
  // A non-empty folder part is resolved relative to startFolder, or from the root when it begins
  // with a delimiter.
  if (ExtractPathAndPattern(path, folderPart, pattern)) {
    folder = folderPart.empty() ? -1 : FindFileByName(folderPart, startFolder);
  } else {
    pattern.assign(path);
    // A trailing delimiter is dropped from the pattern.
    if (!pattern.empty() && IsDelimiter(pattern.back())) pattern.pop_back();
    folder = !path.empty() && IsDelimiter(path.front()) ? -1 : startFolder;
  }

  int32_t result = 0;
  if (folder < -1) {
    result = errSearchFolderNotFound;
  } else {
    const int32_t first = FindParentPosition(folder, false, true);
    // p >= 0 stops at once when the folder has no entries and the lookup returns -1.
    for (int32_t p = first; p >= 0 && p < indexed_count_ && CompareParent(p, folder) == 0; ++p) {
      const int32_t itemNo = parent_index_[p];
      const TDirectoryElement& r = Item(itemNo);
      if ((static_cast<int32_t>(r.Attributes) & searchRec.ExcludeAttr) != 0) continue;
      // Matches collect in parent-index order, which is the listing order FindNext walks.
      if (IsStrMatchPattern(r.Name(), pattern, true)) results.Append(itemNo);
    }
    result = results.ItemCount() == 0 ? errNoMoreEntries : 0;
  }
  if (result == 0) {
    PrepareSearchRecord(results[0], searchRec);
  } else {
    // A failed search gives its slot back at once, so the caller has nothing to close.
    search_slots_[slot].reset();
    searchRec.FindHandle = -1;
  }
  return result;
}

int32_t TDIRArray::FindNext(TSearchRec& searchRec) {
  // Casting to unsigned turns a handle of -1 into a huge value, which the bounds check refuses.
  const auto slot = static_cast<uint32_t>(searchRec.FindHandle);
  if (slot >= SlotCount()) return errNoMoreEntries;
  TIntegerArray* results = search_slots_[slot].get();
  if (results == nullptr) return errSearchIsClosed;
  // The cursor already points at the last result, so there is no next.
  if (results->Cursor >= results->ItemCount() - 1) return errNoMoreEntries;
  ++results->Cursor;
  PrepareSearchRecord((*results)[results->Cursor], searchRec);
  return 0;
}

void TDIRArray::FindClose(TSearchRec& searchRec) {
  const auto slot = static_cast<uint32_t>(searchRec.FindHandle);
  // The handle in searchRec is left as it is; a later FindNext on it reports errSearchIsClosed.
  if (slot < SlotCount()) search_slots_[slot].reset();
}

void TDIRArray::LoadRecords(std::vector<TDirectoryElement> records) {
  SetSize(0);
  const auto n = static_cast<int32_t>(records.size());
  if (n == 0) return;
  // As many records as appends one by one would leave room for, whole pages.
  capacity_ = (n + page_records_ - 1) / page_records_ * page_records_;
  // Later growth uses the full step at once, as a long run of appends would have reached it.
  grow_step_ = max_step_;
  records_ = std::move(records);
  records_.resize(static_cast<size_t>(capacity_));
  item_count_ = n;
  BuildIndexes();
}

void TDIRArray::BuildIndexes() {
  std::vector<int32_t> byName, byParent;
  for (int32_t i = 0; i < item_count_; ++i) {
    if (IsLive(Item(i))) byName.push_back(i);
  }
  byParent = byName;
  // Stable sorts keep item-number order among equal keys, giving a fixed listing order for each
  // folder.
  std::stable_sort(byName.begin(), byName.end(), [this](int32_t a, int32_t b) {
    return Q_AnsiPCompText(Item(a).Name(), Item(b).Name()) < 0;
  });
  std::stable_sort(byParent.begin(), byParent.end(),
                   [this](int32_t a, int32_t b) { return Item(a).ParentID < Item(b).ParentID; });
  name_index_.SetSize(0);
  parent_index_.SetSize(0);
  for (int32_t n : byName) name_index_.Append(n);
  for (int32_t n : byParent) parent_index_.Append(n);
  indexed_count_ = static_cast<int32_t>(byName.size());
  map_holders_.clear();
  // Counts every record, deleted ones included, as SetSize does when it grows.
  for (int32_t i = 0; i < item_count_; ++i) CountHolder(Item(i), 1);
}

}  // namespace qv
