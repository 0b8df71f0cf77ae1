#pragma once
// Growable arrays of the container store: integer lists (page lists, directory
// indexes), key-sorted pointer tables (open handles, page-map caches) and the
// block index of block-compressed stored files.
//
// All three share one growth rule (TArrayGrowth) and one binary search
// (SteppedSearch). The in-memory directory runs the same search over records
// with equal keys, where the probe order decides which of them is found, so the
// search is kept exactly as it is and not replaced by std::lower_bound.
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "SFSErrors.h"

namespace qv {

// Stepped binary search over n entries sorted ascending. cmp(i) compares entry
// i with the sought key: negative when the entry is below the key, 0 when equal,
// positive when above. Returns the position of an equal entry (whichever the
// probes meet first), otherwise the position of the first entry above the key,
// n when there is none.
template <class Cmp>
int32_t SteppedSearch(int32_t n, Cmp&& cmp) {
  if (n <= 0) return 0;
  constexpr int kUnset = 2;  // no comparison made yet
  auto outcome = [&cmp](int32_t i) -> int {
    const auto c = cmp(i);
    return (c > 0) - (c < 0);
  };
  int32_t pos = n / 2;
  int32_t step = n / 2;
  int32_t turns = 0;
  int last = kUnset;
  for (;;) {
    step = std::max<int32_t>(step / 2, 1);
    const int prior = last;
    last = outcome(pos);
    if (last == 0) return pos;
    pos += last < 0 ? step : -step;
    if (step == 1) {
      if (pos < 0) return 0;
      if (pos > n - 1) return n;
    }
    pos = std::clamp<int32_t>(pos, 0, n - 1);
    if (step == 1 && turns > 1) {
      // Final walk: single steps until the outcome flips.
      last = outcome(pos);
      if (last == prior) continue;
      if (last > 0 && prior < 0) return pos;
      if (last < 0 && prior > 0) return pos + 1;
      // An equal entry here is returned by the next probe of the same position.
    } else if (step == 1 && prior != kUnset && prior != last) {
      ++turns;
    }
  }
}

// Steps and capacity of a growable array. GrowStep and ShrinkStep double before
// each use, up to MaxStep, so a growing array reallocates rarely while its slack
// stays bounded.
class TArrayGrowth {
 public:
  int32_t GrowStep() const { return grow_step_; }
  int32_t ShrinkStep() const { return shrink_step_; }
  int32_t MaxStep() const { return max_step_; }
  int32_t Capacity() const { return capacity_; }
  int32_t ItemCount() const { return item_count_; }

 protected:
  TArrayGrowth(int32_t step, int32_t maxStep)
      : grow_step_(step), shrink_step_(step), max_step_(maxStep) {}
  // A moved-from array is left empty with its steps.
  TArrayGrowth(TArrayGrowth&& other) noexcept;
  TArrayGrowth& operator=(TArrayGrowth&& other) noexcept;
  ~TArrayGrowth() = default;

  // Applies the growth rule for a new count: updates steps, Capacity and
  // ItemCount and returns the capacity the storage must now have.
  int32_t PlanSize(int32_t newCount);
  // Append, Insert and Delete set the count first, so that their SetSize may
  // grow the storage but never cuts it.
  void SetCountOnly(int32_t count) { item_count_ = count; }

 private:
  int32_t grow_step_;
  int32_t shrink_step_;
  int32_t max_step_;
  int32_t capacity_ = 0;
  int32_t item_count_ = 0;
};

namespace detail {
// Replaces v by exactly `size` entries: the first `keep` old ones, zeros after.
// Releasing and cutting must give the memory back, which resize() does not.
// Callers pass the old Capacity as `keep`, which is 0 after a move even where
// the moved-from vector kept its contents.
template <class T>
void Reallocate(std::vector<T>& v, int32_t keep, int32_t size) {
  std::vector<T> fresh(static_cast<size_t>(size));
  const auto n = static_cast<size_t>(std::min(keep, size));
  std::copy_n(v.begin(), std::min(n, v.size()), fresh.begin());
  v.swap(fresh);
}
}  // namespace detail

// List of signed 32-bit integers.
class TIntegerArray : public TArrayGrowth {
 public:
  TIntegerArray(int32_t initialCount, int32_t step, int32_t maxStep);
  TIntegerArray(const TIntegerArray&) = delete;
  TIntegerArray& operator=(const TIntegerArray&) = delete;
  TIntegerArray(TIntegerArray&&) noexcept = default;
  TIntegerArray& operator=(TIntegerArray&&) noexcept = default;

  void SetSize(int32_t newCount);
  void Append(int32_t value);
  // An index at or beyond the count appends.
  void Insert(int32_t index, int32_t value);
  void Delete(int32_t index);
  // Moves the entry at `from` to just before the entry that stood at `to`;
  // `to` may equal ItemCount.
  void MoveTo(int32_t from, int32_t to);
  // Throws ESFSError(kSortError) when a partition fails to shrink the range.
  void Sort(bool ascending);
  // Copies `count` entries from `startIndex` to dest (nothing when empty).
  void CopyTo(std::span<int32_t> dest, int32_t startIndex, int32_t count) const;

  int32_t& operator[](int32_t i) { return items_[static_cast<size_t>(i)]; }
  int32_t operator[](int32_t i) const { return items_[static_cast<size_t>(i)]; }
  std::span<int32_t> Items() { return {items_.data(), static_cast<size_t>(ItemCount())}; }
  std::span<const int32_t> Items() const {
    return {items_.data(), static_cast<size_t>(ItemCount())};
  }
  // The whole storage, Capacity entries; slots past the count included.
  std::span<const int32_t> Storage() const { return items_; }

  // Read position of a directory search; the array itself never uses it.
  int32_t Cursor = 0;

  static constexpr const char* kSortError = "SFSEngine - Sorting error in TIntegerArray";

 private:
  void QuickSort(int32_t lo, int32_t hi, bool ascending);

  std::vector<int32_t> items_;
};

// Pointers kept in ascending order of unique signed 32-bit keys. The array does
// not own what the pointers point to.
template <class T>
class TSortedPtrArray : public TArrayGrowth {
 public:
  TSortedPtrArray(int32_t initialCount, int32_t step, int32_t maxStep)
      : TArrayGrowth(step, maxStep) {
    SetSize(initialCount);
  }
  TSortedPtrArray(const TSortedPtrArray&) = delete;
  TSortedPtrArray& operator=(const TSortedPtrArray&) = delete;
  TSortedPtrArray(TSortedPtrArray&&) noexcept = default;
  TSortedPtrArray& operator=(TSortedPtrArray&&) noexcept = default;

  void SetSize(int32_t newCount) {
    const int32_t oldCapacity = Capacity();
    const int32_t capacity = PlanSize(newCount);
    if (capacity != oldCapacity) {
      detail::Reallocate(keys_, oldCapacity, capacity);
      detail::Reallocate(items_, oldCapacity, capacity);
    }
  }

  int32_t FindPositionForInsert(int32_t key) const {
    return SteppedSearch(ItemCount(), [&](int32_t i) -> int {
      const int32_t k = keys_[static_cast<size_t>(i)];
      return (k > key) - (k < key);
    });
  }
  // Position of key, or -1.
  int32_t FindPosition(int32_t key) const {
    const int32_t pos = FindPositionForInsert(key);
    return pos < ItemCount() && keys_[static_cast<size_t>(pos)] == key ? pos : -1;
  }
  // Pointer stored under key, or nullptr.
  T* Find(int32_t key) const {
    const int32_t pos = FindPosition(key);
    return pos < 0 ? nullptr : items_[static_cast<size_t>(pos)];
  }

  void InsertByPosition(int32_t position, int32_t key, T* item) {
    assert(position >= 0);
    const int32_t count = ItemCount() + 1;
    SetCountOnly(count);
    SetSize(count);
    if (position < count - 1) {
      const auto p = static_cast<size_t>(position);
      const auto end = static_cast<size_t>(count - 1);
      std::copy_backward(keys_.begin() + p, keys_.begin() + end, keys_.begin() + end + 1);
      std::copy_backward(items_.begin() + p, items_.begin() + end, items_.begin() + end + 1);
    } else {
      position = count - 1;
    }
    keys_[static_cast<size_t>(position)] = key;
    items_[static_cast<size_t>(position)] = item;
  }
  void Insert(int32_t key, T* item) {
    int32_t position;
    if (ItemCount() == 0) {
      position = 0;
    } else if (ItemCount() == 1) {
      position = key >= keys_[0] ? 1 : 0;
    } else {
      position = FindPositionForInsert(key);
    }
    InsertByPosition(position, key, item);
  }
  void DeleteByPosition(int32_t position) {
    const auto p = static_cast<size_t>(position);
    const auto end = static_cast<size_t>(ItemCount());
    std::copy(keys_.begin() + p + 1, keys_.begin() + end, keys_.begin() + p);
    std::copy(items_.begin() + p + 1, items_.begin() + end, items_.begin() + p);
    SetCountOnly(ItemCount() - 1);
    SetSize(ItemCount());
  }
  // Throws ESFSError when the array is empty or key is absent.
  void Delete(int32_t key) {
    if (ItemCount() == 0) throw ESFSError(kDeleteEmptyError);
    const int32_t pos = FindPosition(key);
    if (pos < 0) {
      throw ESFSError(std::string(kDeleteNotFoundError) + std::to_string(key) +
                      ", itemCount = " + std::to_string(ItemCount()) + "!");
    }
    DeleteByPosition(pos);
  }

  // Issues 0, 1, 2, ...; keys are never reused during the array's life.
  int32_t GetNextKeyValue() { return ++last_key_; }
  int32_t LastKey() const { return last_key_; }

  int32_t Key(int32_t i) const { return keys_[static_cast<size_t>(i)]; }
  T* Item(int32_t i) const { return items_[static_cast<size_t>(i)]; }
  std::span<const int32_t> Keys() const { return {keys_.data(), static_cast<size_t>(ItemCount())}; }
  std::span<T* const> Items() const { return {items_.data(), static_cast<size_t>(ItemCount())}; }

  static constexpr const char* kDeleteEmptyError = "TSortedPtrArray.Delete - no elements in array!";
  static constexpr const char* kDeleteNotFoundError =
      "TSortedPtrArray.Delete - element not found, key = ";

 private:
  int32_t last_key_ = -1;
  std::vector<int32_t> keys_;
  std::vector<T*> items_;
};

// Block header of a block-compressed stored file, little-endian on disk,
// followed by PackedSize packed bytes:
//
//   offset size field
//        0    4 PackedSize       packed bytes that follow the header
//        4    4 UnpackedSize     content bytes of the block
//        8    4 BlockCRC         type-1 checksum of the unpacked bytes
//       12    4 NextBlockOffset  this header's offset + 16 + PackedSize
struct TSFSHeader {
  uint32_t PackedSize = 0;
  uint32_t UnpackedSize = 0;
  uint32_t BlockCRC = 0;
  uint32_t NextBlockOffset = 0;

  friend bool operator==(const TSFSHeader&, const TSFSHeader&) = default;
};
static_assert(sizeof(TSFSHeader) == 16 && std::is_trivially_copyable_v<TSFSHeader>);

// Block index of a block-compressed stored file: each block's header and the
// stream offset where its content starts. Entries are appended in increasing
// offset order.
class TSFSHeadersArray : public TArrayGrowth {
 public:
  TSFSHeadersArray() : TArrayGrowth(kStep, kMaxStep) {}
  TSFSHeadersArray(const TSFSHeadersArray&) = delete;
  TSFSHeadersArray& operator=(const TSFSHeadersArray&) = delete;
  TSFSHeadersArray(TSFSHeadersArray&&) noexcept = default;
  TSFSHeadersArray& operator=(TSFSHeadersArray&&) noexcept = default;

  void SetSize(int32_t newCount);
  void AppendItem(const TSFSHeader& header, int64_t offset);
  // Index of the block holding offset: the last entry whose offset is not above
  // it; 0 before the first entry and on an empty index.
  int32_t FindPosition(int64_t offset) const;

  const TSFSHeader& Header(int32_t i) const { return headers_[static_cast<size_t>(i)]; }
  int64_t Offset(int32_t i) const { return offsets_[static_cast<size_t>(i)]; }

  static constexpr int32_t kStep = 100;
  static constexpr int32_t kMaxStep = 10000;

 private:
  std::vector<TSFSHeader> headers_;
  std::vector<int64_t> offsets_;
};

}  // namespace qv
