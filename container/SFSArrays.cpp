/*
 * Implements the shared growth rule and the three arrays built on it. Each edit first fixes the
 * count, then asks PlanSize for a capacity, and reallocates the parallel vectors only when that
 * capacity changes. The integer list adds shifting edits, a rotation-based move and a recursive
 * quicksort. The block index maps a stream offset to its block through SteppedSearch.
 */
#include "SFSArrays.h"

namespace qv {

// Steps are copied and stay in the source, while capacity and count are taken from it, so the
// source keeps its growth history but counts no entries.
TArrayGrowth::TArrayGrowth(TArrayGrowth&& other) noexcept
    : grow_step_(other.grow_step_),
      shrink_step_(other.shrink_step_),
      max_step_(other.max_step_),
      capacity_(std::exchange(other.capacity_, 0)),
      item_count_(std::exchange(other.item_count_, 0)) {}

TArrayGrowth& TArrayGrowth::operator=(TArrayGrowth&& other) noexcept {
  if (this != &other) {
    grow_step_ = other.grow_step_;
    shrink_step_ = other.shrink_step_;
    max_step_ = other.max_step_;
    capacity_ = std::exchange(other.capacity_, 0);
    item_count_ = std::exchange(other.item_count_, 0);
  }
  return *this;
}

int32_t TArrayGrowth::PlanSize(int32_t newCount) {
  assert(newCount >= 0);
  if (newCount == 0) {
    capacity_ = 0;  // the steps stay as reached
  } else if (newCount > capacity_) {
    grow_step_ = std::min(2 * grow_step_, max_step_);
    capacity_ = std::max(capacity_ + grow_step_, newCount);
  } else if (newCount < item_count_ && capacity_ - newCount > shrink_step_) {
    shrink_step_ = std::min(2 * shrink_step_, max_step_);
    capacity_ = newCount;
  }
  item_count_ = newCount;
  return capacity_;
}

// --- TIntegerArray ----------------------------------------------------------

TIntegerArray::TIntegerArray(int32_t initialCount, int32_t step, int32_t maxStep)
    : TArrayGrowth(step, maxStep) {
  SetSize(initialCount);
}

void TIntegerArray::SetSize(int32_t newCount) {
  const int32_t oldCapacity = Capacity();
  const int32_t capacity = PlanSize(newCount);
  if (capacity != oldCapacity) detail::Reallocate(items_, oldCapacity, capacity);
}

void TIntegerArray::Append(int32_t value) {
  const int32_t count = ItemCount() + 1;
  SetCountOnly(count);
  SetSize(count);
  items_[static_cast<size_t>(count - 1)] = value;
}

void TIntegerArray::Insert(int32_t index, int32_t value) {
  assert(index >= 0);
  const int32_t count = ItemCount() + 1;
  SetCountOnly(count);
  SetSize(count);
  const auto last = static_cast<size_t>(count - 1);
  if (index < count - 1) {
    const auto at = static_cast<size_t>(index);
    std::copy_backward(items_.begin() + at, items_.begin() + last, items_.begin() + last + 1);
    items_[at] = value;
  } else {
    items_[last] = value;
  }
}

void TIntegerArray::Delete(int32_t index) {
  assert(index >= 0 && index < ItemCount());
  const auto at = static_cast<size_t>(index);
  std::copy(items_.begin() + at + 1, items_.begin() + ItemCount(), items_.begin() + at);
  SetCountOnly(ItemCount() - 1);
  SetSize(ItemCount());
}

// A `to` equal to from or from+1 already names the entry's own place, so nothing moves.
void TIntegerArray::MoveTo(int32_t from, int32_t to) {
  const auto f = items_.begin() + from;
  const auto t = items_.begin() + to;
  if (to < from) {
    std::rotate(t, f, f + 1);  // entry ends at `to`, to..from-1 move up
  } else if (to > from + 1) {
    std::rotate(f, f + 1, t);  // entry ends at to-1, from+1..to-1 move down
  }
}

void TIntegerArray::Sort(bool ascending) {
  if (ItemCount() >= 2) QuickSort(0, ItemCount() - 1, ascending);
}

// Hoare-style partition around the middle value; after the loop j lies left of i, and lo..j and
// i..hi are sorted separately.
void TIntegerArray::QuickSort(int32_t lo, int32_t hi, bool ascending) {
  auto before = [ascending](int32_t a, int32_t b) { return ascending ? a < b : a > b; };
  int32_t* items = items_.data();
  const int32_t pivot = items[(lo + hi) / 2];
  int32_t i = lo;
  int32_t j = hi;
  do {
    while (before(items[i], pivot) && i < hi) ++i;
    while (before(pivot, items[j]) && j > 0) --j;
    if (i <= j) {
      std::swap(items[i], items[j]);
      ++i;
      --j;
    }
  } while (i <= j);
  if (lo < j) {
    // A left range ending at hi would recurse on the same range without end, so it is raised
    // instead.
    if (j == hi) throw ESFSError(kSortError);
    QuickSort(lo, j, ascending);
  }
  if (i < hi) QuickSort(i, hi, ascending);
}

void TIntegerArray::CopyTo(std::span<int32_t> dest, int32_t startIndex, int32_t count) const {
  if (ItemCount() == 0) return;
  std::copy_n(items_.begin() + startIndex, count, dest.begin());
}

// --- TSFSHeadersArray -------------------------------------------------------

void TSFSHeadersArray::SetSize(int32_t newCount) {
  const int32_t oldCapacity = Capacity();
  const int32_t capacity = PlanSize(newCount);
  if (capacity != oldCapacity) {
    detail::Reallocate(headers_, oldCapacity, capacity);
    detail::Reallocate(offsets_, oldCapacity, capacity);
  }
}

void TSFSHeadersArray::AppendItem(const TSFSHeader& header, int64_t offset) {
  const int32_t count = ItemCount() + 1;
  SetCountOnly(count);
  SetSize(count);
  headers_[static_cast<size_t>(count - 1)] = header;
  offsets_[static_cast<size_t>(count - 1)] = offset;
}

int32_t TSFSHeadersArray::FindPosition(int64_t offset) const {
  int32_t r = SteppedSearch(ItemCount(), [&](int32_t i) -> int {
    const int64_t o = offsets_[static_cast<size_t>(i)];
    return (o > offset) - (o < offset);
  });
  // The search gives the first entry above offset, or the count when there is none. Stepping back
  // then picks the block starting at or before it: with offsets 0, 1000 and 5000, offset 999 gives
  // 1, then 0.
  if (r >= ItemCount()) r = ItemCount() - 1;
  if (r > 0 && offsets_[static_cast<size_t>(r)] > offset) --r;
  // An empty index reaches here as -1 from the clip above.
  return r < 0 ? 0 : r;
}

}  // namespace qv
