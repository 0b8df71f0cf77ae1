/*
 * Packs and unpacks byte blocks with a context model of the prediction-by-partial-matching kind
 * driving a range coder. PpmdEncode and PpmdDecode each build a fresh Model with the same order
 * and arena size; for each byte the Model picks frequencies from its current context, escapes to
 * shorter suffix contexts while the byte is not predicted, codes through RangeEncoder or
 * RangeDecoder, and then updates itself. Encoder and decoder must make exactly the same model
 * steps, down to when the arena runs out and RestartModel starts over. All contexts and states
 * live in one arena, addressed by 32-bit offsets: text bytes grow up from its start and record
 * units are handed out from above. Decoding turns any step a consistent encoder could not have
 * taken into failure, and requires the stream to end on its last byte.
 */
#include "SFSPpmd.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace qv {
namespace {

constexpr unsigned kIntBits = 7;
constexpr unsigned kPeriodBits = 7;
// Binary-context probabilities are scaled to 1 << 14 = 16384, matching the >> 14 in EncodeBit0,
// EncodeBit1 and DecodeBit.
constexpr uint32_t kBinScale = 1u << (kIntBits + kPeriodBits);
// A state whose freq goes above this triggers Rescale.
constexpr unsigned kMaxFreq = 124;
// One unit holds one Context, one Node or two States.
constexpr uint32_t kUnitSize = 12;
// Size classes of memory blocks: 1..4, 6..12 step 2, 15..24 step 3, 28..128 step 4 units.
constexpr unsigned kNumIndexes = 38;
// Both coders move a byte whenever range drops below 2^24, so range stays at least 2^24 before
// each division by a total.
constexpr uint32_t kTopValue = 1u << 24;

// Starting values from which RestartModel fills binSumm_.
constexpr uint16_t kInitBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3,
                                     0x64A1, 0x5ABC, 0x6632, 0x6051};
// Indexed by a binary probability shifted right by 10 after an escape, to set initEsc_.
constexpr uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

struct Tables {
  uint8_t indx2Units[kNumIndexes];
  uint8_t units2Indx[128];
  uint8_t ns2Indx[256];
  uint8_t ns2BSIndx[256];
  uint8_t hb2Flag[256];
};

constexpr Tables MakeTables() {
  Tables t{};
  unsigned k = 0;
  for (unsigned i = 0; i < kNumIndexes; i++) {
    unsigned step = i >= 12 ? 4 : (i >> 2) + 1;
    do {
      t.units2Indx[k++] = static_cast<uint8_t>(i);
    } while (--step);
    t.indx2Units[i] = static_cast<uint8_t>(k);
  }
  // Indexed by a suffix's numStats - 1 in BinProb: 1 state gives column offset 0, 2 give 2, 3..11
  // give 4, 12 or more give 6.
  t.ns2BSIndx[0] = 0 << 1;
  t.ns2BSIndx[1] = 1 << 1;
  for (unsigned i = 2; i < 11; i++) t.ns2BSIndx[i] = 2 << 1;
  for (unsigned i = 11; i < 256; i++) t.ns2BSIndx[i] = 3 << 1;
  // Counts 0..2 map to themselves, then each next index covers one more count than the last: 3
  // gets 3, 4..5 get 4, 6..8 get 5, and so on; MakeEscFreq uses it to pick a row of see_.
  unsigned i = 0;
  for (; i < 3; i++) t.ns2Indx[i] = static_cast<uint8_t>(i);
  for (unsigned m = i, step = 1; i < 256; i++) {
    t.ns2Indx[i] = static_cast<uint8_t>(m);
    if (--step == 0) step = ++m - 2;
  }
  // 0 for bytes below 0x40 and 8 above, added to table indexes to separate statistics by the
  // symbol's range.
  for (unsigned j = 0; j < 256; j++) t.hb2Flag[j] = j < 0x40 ? 0 : 8;
  return t;
}

constexpr Tables kTables = MakeTables();

// The model's records live in one arena and refer to each other by 32-bit
// offsets from its start. Their sizes fix when memory runs out and the model
// restarts, which both sides of a stream must agree on. may_alias: a unit of
// the arena changes type as it is freed and reused.
struct __attribute__((may_alias)) State {
  // Two States fit in one unit; the successor is split into 16-bit halves to keep State at 6
  // bytes. It holds a context's offset, a text position not yet turned into a context, or 0.
  uint8_t symbol;
  uint8_t freq;
  uint16_t successorLow;
  uint16_t successorHigh;
};

struct __attribute__((may_alias)) Context {
  // Number of states in stats; a context with 1 state keeps it inline (OneState) instead of in
  // stats.
  uint16_t numStats;
  uint16_t summFreq;  // with stats, holds the only State when numStats is 1
  uint32_t stats;
  // Offset of the context one symbol shorter; 0 only at the root, which holds all 256 bytes.
  uint32_t suffix;
};

// A free block. stamp overlays a used block's first Context::numStats or
// State symbol and freq, never zero there since freq is at least 1.
struct __attribute__((may_alias)) Node {
  uint16_t stamp;
  // Only GlueFreeBlocks uses nu, next and prev; on the ordinary free lists a block's first 4 bytes
  // are its link.
  uint16_t nu;
  uint32_t next;
  uint32_t prev;
};

static_assert(sizeof(State) == 6 && sizeof(Context) == kUnitSize && sizeof(Node) == kUnitSize);

// An adaptive escape estimate: summ is kept at 2^shift times the estimate, and count counts down
// to the next doubling of that scale.
struct See {
  uint16_t summ;
  uint8_t shift;
  uint8_t count;
};

uint32_t Successor(const State* s) {
  return s->successorLow | (static_cast<uint32_t>(s->successorHigh) << 16);
}

void SetSuccessor(State* s, uint32_t v) {
  s->successorLow = static_cast<uint16_t>(v & 0xFFFF);
  s->successorHigh = static_cast<uint16_t>(v >> 16);
}

// Rounds prob / 128, the step by which a binary probability moves toward 0 or 16384. Example: prob
// 8192 gives (8192 + 32) >> 7 = 64, so a hit makes it 8192 + 128 - 64 = 8256.
unsigned GetMean(unsigned prob) {
  return (prob + (1u << (kPeriodBits - 2))) >> kPeriodBits;
}

// Each time count reaches zero while shift < 7, summ and shift are scaled up together, leaving the
// estimate unchanged, and the next period is 3 << shift codings long.
void SeeUpdate(See* see) {
  if (see->shift < kPeriodBits && --see->count == 0) {
    see->summ = static_cast<uint16_t>(see->summ << 1);
    see->count = static_cast<uint8_t>(3 << see->shift++);
  }
}

class RangeEncoder {
 public:
  explicit RangeEncoder(std::vector<uint8_t>& out) : out_(out) {}

  // Narrows [low, low+range) to the part start..start+size of total; total must be nonzero.
  void Encode(uint32_t start, uint32_t size, uint32_t total) {
    range_ /= total;
    low_ += static_cast<uint64_t>(start) * range_;
    range_ *= size;
    Normalize();
  }
  void EncodeBit0(uint32_t size0) {
    range_ = (range_ >> 14) * size0;
    Normalize();
  }
  void EncodeBit1(uint32_t size0) {
    const uint32_t bound = (range_ >> 14) * size0;
    low_ += bound;
    range_ -= bound;
    Normalize();
  }
  // Five shifts push out the cached byte and all four bytes of low.
  void Flush() {
    for (int i = 0; i < 5; i++) ShiftLow();
  }

 private:
  void Normalize() {
    while (range_ < kTopValue) {
      range_ <<= 8;
      ShiftLow();
    }
  }
  // A byte that may still take a carry waits in cache_, followed by
  // cacheSize_ - 1 pending 0xFF bytes.
  void ShiftLow() {
    // The waiting bytes can be written once low's top byte is below 0xFF, so no later carry
    // reaches them, or once a carry has arrived in bit 32.
    if (static_cast<uint32_t>(low_) < 0xFF000000u || (low_ >> 32) != 0) {
      const uint8_t carry = static_cast<uint8_t>(low_ >> 32);
      uint8_t temp = cache_;
      do {
        out_.push_back(static_cast<uint8_t>(temp + carry));
        temp = 0xFF;
      } while (--cacheSize_ != 0);
      cache_ = static_cast<uint8_t>(static_cast<uint32_t>(low_) >> 24);
    }
    cacheSize_++;
    // Drops the top byte and any carry, keeping low within 32 bits.
    low_ = static_cast<uint32_t>(static_cast<uint32_t>(low_) << 8);
  }

  std::vector<uint8_t>& out_;
  uint64_t low_ = 0;
  uint32_t range_ = 0xFFFFFFFFu;
  uint8_t cache_ = 0;
  // Starts at 1 with cache_ 0, so the encoder's first byte is that 0, which RangeDecoder::Init
  // checks.
  uint64_t cacheSize_ = 1;
};

class RangeDecoder {
 public:
  explicit RangeDecoder(std::span<const uint8_t> in) : in_(in) {}

  bool Init() {
    if (ReadByte() != 0) return false;
    for (int i = 0; i < 4; i++) code_ = (code_ << 8) | ReadByte();
    return code_ < 0xFFFFFFFFu && !failed_;
  }
  // Must be followed by Decode with the chosen interval, since range_ stays divided by total. The
  // result can reach total or beyond on damaged input; callers check for that.
  uint32_t GetThreshold(uint32_t total) { return code_ / (range_ /= total); }
  void Decode(uint32_t start, uint32_t size) {
    code_ -= start * range_;
    range_ *= size;
    Normalize();
  }
  unsigned DecodeBit(uint32_t size0) {
    const uint32_t bound = (range_ >> 14) * size0;
    unsigned bit;
    if (code_ < bound) {
      bit = 0;
      range_ = bound;
    } else {
      bit = 1;
      code_ -= bound;
      range_ -= bound;
    }
    Normalize();
    return bit;
  }
  bool Failed() const { return failed_; }
  // An encoder's flush writes exactly its low end, so a whole stream is read
  // to its last byte and leaves nothing over. Without an end mark this is the
  // only sign of a stream cut or padded, or decoded to the wrong length.
  bool FinishedOk() const { return !failed_ && code_ == 0 && pos_ == in_.size(); }

 private:
  uint8_t ReadByte() {
    if (pos_ < in_.size()) return in_[pos_++];
    failed_ = true;
    return 0;
  }
  void Normalize() {
    while (range_ < kTopValue) {
      if (range_ == 0) {  // only a broken model gets here; keep the divisions defined
        failed_ = true;
        range_ = 0xFFFFFFFFu;
        return;
      }
      code_ = (code_ << 8) | ReadByte();
      range_ <<= 8;
    }
  }

  std::span<const uint8_t> in_;
  size_t pos_ = 0;
  uint32_t code_ = 0;
  uint32_t range_ = 0xFFFFFFFFu;
  bool failed_ = false;
};

class Model {
 public:
  bool Allocate(uint32_t size) {
    // 1..4 bytes, chosen so that alignOffset_ + size is a multiple of 4; offset 0 thus never
    // belongs to a record.
    alignOffset_ = 4 - (size & 3);
    try {
      // The extra unit past the end is the sentinel of GlueFreeBlocks.
      arena_ = std::make_unique_for_overwrite<uint8_t[]>(size_t{alignOffset_} + size + kUnitSize);
    } catch (const std::bad_alloc&) {
      return false;
    }
    base_ = arena_.get();
    size_ = size;
    // Offset 0 means "none"; make any stray read of it deterministic.
    std::memset(base_, 0, alignOffset_);
    return true;
  }

  void Init(unsigned maxOrder) {
    maxOrder_ = maxOrder;
    // dummySee_ is set after the restart with shift 7, so SeeUpdate never changes it.
    RestartModel();
    dummySee_.shift = kPeriodBits;
    dummySee_.summ = 0;
    dummySee_.count = 64;
  }

  bool EncodeSymbol(RangeEncoder& rc, unsigned symbol);
  // The byte, or -1 when the coded bytes cannot come from an encoder.
  int DecodeSymbol(RangeDecoder& rc);

 private:
  uint32_t Ref(const void* p) const {
    return static_cast<uint32_t>(static_cast<const uint8_t*>(p) - base_);
  }
  Context* Ctx(uint32_t ref) const { return reinterpret_cast<Context*>(base_ + ref); }
  Node* NodeAt(uint32_t ref) const { return reinterpret_cast<Node*>(base_ + ref); }
  State* Stats(const Context* c) const { return reinterpret_cast<State*>(base_ + c->stats); }
  static State* OneState(Context* c) {
    return reinterpret_cast<State*>(reinterpret_cast<uint8_t*>(c) + 2);
  }
  Context* Suffix(const Context* c) const { return Ctx(c->suffix); }

  static uint32_t U2B(unsigned nu) { return nu * kUnitSize; }
  // nu must be 1..128.
  static unsigned U2I(unsigned nu) { return kTables.units2Indx[nu - 1]; }
  static unsigned I2U(unsigned indx) { return kTables.indx2Units[indx]; }

  // The state of symbol in a context of several; null (and the model marked
  // broken) when a consistent model would have it but this one does not.
  State* Find(Context* c, unsigned symbol) {
    State* s = Stats(c);
    for (unsigned n = c->numStats; n != 0; n--, s++)
      if (s->symbol == symbol) return s;
    broken_ = true;
    return nullptr;
  }

  // Free lists are singly linked and last-in first-out, the link kept in the block's first 4
  // bytes; 0 ends a list.
  void InsertNode(void* node, unsigned indx) {
    std::memcpy(node, &freeList_[indx], 4);
    freeList_[indx] = Ref(node);
  }
  void* RemoveNode(unsigned indx) {
    uint8_t* node = base_ + freeList_[indx];
    std::memcpy(&freeList_[indx], node, 4);
    return node;
  }

  void SplitBlock(void* ptr, unsigned oldIndx, unsigned newIndx);
  void GlueFreeBlocks();
  void* AllocUnitsRare(unsigned indx);
  void* AllocUnits(unsigned indx);
  void* ShrinkUnits(void* oldPtr, unsigned oldNU, unsigned newNU);
  void RestartModel();
  Context* CreateSuccessors(bool skip);
  void UpdateModel();
  void Rescale();
  void NextContext();
  void Update1();
  void Update1_0();
  void Update2();
  void UpdateBin();
  uint16_t* BinProb();
  See* MakeEscFreq(unsigned numMasked, uint32_t& escFreq);

  std::unique_ptr<uint8_t[]> arena_;
  uint8_t* base_ = nullptr;
  uint32_t size_ = 0;
  uint32_t alignOffset_ = 0;

  Context* minContext_ = nullptr;
  Context* maxContext_ = nullptr;
  State* foundState_ = nullptr;
  unsigned orderFall_ = 0;
  unsigned initEsc_ = 0;
  unsigned prevSuccess_ = 0;
  unsigned maxOrder_ = 0;
  unsigned hiBitsFlag_ = 0;
  int32_t runLength_ = 0;
  int32_t initRL_ = 0;
  bool broken_ = false;

  uint8_t* text_ = nullptr;
  uint8_t* unitsStart_ = nullptr;
  uint8_t* loUnit_ = nullptr;
  uint8_t* hiUnit_ = nullptr;
  unsigned glueCount_ = 0;
  uint32_t freeList_[kNumIndexes] = {};

  See see_[25][16] = {};
  See dummySee_ = {};
  uint16_t binSumm_[128][64] = {};
};

// Files the units left after cutting newIndx's size from the block. Example: 8 units (index 5) cut
// to 3 (index 2) leave 5, which is no class, so 1 unit goes on list 0 and 4 units on list 3.
void Model::SplitBlock(void* ptr, unsigned oldIndx, unsigned newIndx) {
  const unsigned nu = I2U(oldIndx) - I2U(newIndx);
  uint8_t* rest = static_cast<uint8_t*>(ptr) + U2B(I2U(newIndx));
  unsigned i = U2I(nu);
  if (I2U(i) != nu) {
    const unsigned k = I2U(--i);
    InsertNode(rest + U2B(k), nu - k - 1);
  }
  InsertNode(rest, i);
}

// Merges adjacent free blocks and files them again by size. The walk order
// decides which block later allocations get, and so when memory runs out;
// coders agree only if they all walk alike: size classes from the largest
// down, each list from its oldest entry.
void Model::GlueFreeBlocks() {
  // The sentinel unit past the arena's end serves as the list head.
  const uint32_t head = alignOffset_ + size_;
  uint32_t n = head;
  // AllocUnitsRare glues again only after 255 more times that it has had to take units from the
  // text area.
  glueCount_ = 255;

  // Every free list is spliced into one doubly linked list ending at head, each block stamped 0
  // with its size.
  for (unsigned i = 0; i < kNumIndexes; i++) {
    const uint16_t nu = static_cast<uint16_t>(I2U(i));
    uint32_t next = freeList_[i];
    freeList_[i] = 0;
    while (next != 0) {
      Node* node = NodeAt(next);
      node->next = n;
      NodeAt(n)->prev = next;
      n = next;
      std::memcpy(&next, node, 4);
      node->stamp = 0;
      node->nu = nu;
    }
  }
  Node* headNode = NodeAt(head);
  // Merging stops at a stamp other than 0: the head, the start of the unhanded gap at loUnit_, and
  // any used block.
  headNode->stamp = 1;
  headNode->next = n;
  NodeAt(n)->prev = head;
  if (loUnit_ != hiUnit_) reinterpret_cast<Node*>(loUnit_)->stamp = 1;

  while (n != head) {
    Node* node = NodeAt(n);
    uint32_t nu = node->nu;
    for (;;) {
      Node* node2 = NodeAt(n + nu * kUnitSize);
      nu += node2->nu;
      // nu is a 16-bit field, so a merge that would reach 65536 units is not done.
      if (node2->stamp != 0 || nu >= 0x10000) break;
      NodeAt(node2->prev)->next = node2->next;
      NodeAt(node2->next)->prev = node2->prev;
      node->nu = static_cast<uint16_t>(nu);
    }
    n = node->next;
  }

  for (n = headNode->next; n != head;) {
    Node* node = NodeAt(n);
    const uint32_t next = node->next;
    unsigned nu = node->nu;
    // Node pointer steps of 128 are 128 units; larger blocks are filed as 128-unit pieces.
    for (; nu > 128; nu -= 128, node += 128) InsertNode(node, kNumIndexes - 1);
    unsigned i = U2I(nu);
    if (I2U(i) != nu) {
      const unsigned k = I2U(--i);
      InsertNode(node + k, nu - k - 1);
    }
    InsertNode(node, i);
    n = next;
  }
}

// After gluing, takes the exact class if present, else splits the next larger free block; failing
// both, takes units from below unitsStart_ while the text area keeps more than numBytes, and
// otherwise returns null, which callers answer with RestartModel.
void* Model::AllocUnitsRare(unsigned indx) {
  if (glueCount_ == 0) {
    GlueFreeBlocks();
    if (freeList_[indx] != 0) return RemoveNode(indx);
  }
  unsigned i = indx;
  do {
    if (++i == kNumIndexes) {
      const uint32_t numBytes = U2B(I2U(indx));
      glueCount_--;
      if (static_cast<uint32_t>(unitsStart_ - text_) > numBytes) {
        unitsStart_ -= numBytes;
        return unitsStart_;
      }
      return nullptr;
    }
  } while (freeList_[i] == 0);
  void* block = RemoveNode(i);
  SplitBlock(block, i, indx);
  return block;
}

// Order: exact free list, then the gap between loUnit_ and hiUnit_, then AllocUnitsRare.
void* Model::AllocUnits(unsigned indx) {
  if (freeList_[indx] != 0) return RemoveNode(indx);
  const uint32_t numBytes = U2B(I2U(indx));
  if (numBytes <= static_cast<uint32_t>(hiUnit_ - loUnit_)) {
    void* block = loUnit_;
    loUnit_ += numBytes;
    return block;
  }
  return AllocUnitsRare(indx);
}

// Moves the states into a free block of the smaller class when there is one and frees the old
// block; otherwise splits in place and frees the tail.
void* Model::ShrinkUnits(void* oldPtr, unsigned oldNU, unsigned newNU) {
  const unsigned i0 = U2I(oldNU);
  const unsigned i1 = U2I(newNU);
  if (i0 == i1) return oldPtr;
  if (freeList_[i1] != 0) {
    void* ptr = RemoveNode(i1);
    std::memcpy(ptr, oldPtr, U2B(newNU));
    InsertNode(oldPtr, i0);
    return ptr;
  }
  SplitBlock(oldPtr, i0, i1);
  return oldPtr;
}

void Model::RestartModel() {
  std::memset(freeList_, 0, sizeof freeList_);
  text_ = base_ + alignOffset_;
  hiUnit_ = text_ + size_;
  // Units get 7/8 of the arena in whole units and text the rest. Example: size 1 << 20 gives 76454
  // units (917448 bytes), leaving 131128 bytes of text.
  loUnit_ = unitsStart_ = hiUnit_ - size_ / 8 / kUnitSize * 7 * kUnitSize;
  glueCount_ = 0;

  orderFall_ = maxOrder_;
  // Negative while there is no run; BinProb reads the sign bit. Order 6 gives -7.
  runLength_ = initRL_ = -static_cast<int32_t>(std::min(maxOrder_, 12u)) - 1;
  prevSuccess_ = 0;

  // The root context takes the top unit, and its 256 states take 128 units from loUnit_.
  hiUnit_ -= kUnitSize;
  minContext_ = maxContext_ = reinterpret_cast<Context*>(hiUnit_);
  minContext_->suffix = 0;
  minContext_->numStats = 256;
  minContext_->summFreq = 256 + 1;
  foundState_ = reinterpret_cast<State*>(loUnit_);
  loUnit_ += U2B(256 / 2);
  minContext_->stats = Ref(foundState_);
  for (unsigned i = 0; i < 256; i++) {
    State* s = &foundState_[i];
    s->symbol = static_cast<uint8_t>(i);
    s->freq = 1;
    SetSuccessor(s, 0);
  }

  for (unsigned i = 0; i < 128; i++)
    for (unsigned k = 0; k < 8; k++) {
      // Every column group of 8 in a row gets the same starting value.
      const uint16_t val = static_cast<uint16_t>(kBinScale - kInitBinEsc[k] / (i + 2));
      for (unsigned m = 0; m < 64; m += 8) binSumm_[i][k + m] = val;
    }
  for (unsigned i = 0; i < 25; i++)
    for (unsigned k = 0; k < 16; k++) {
      See* s = &see_[i][k];
      s->shift = kPeriodBits - 4;
      s->summ = static_cast<uint16_t>((5 * i + 10) << s->shift);
      s->count = 4;
    }
}

// Walks suffixes from minContext_, collecting states whose successor is still the same text
// position upBranch, until one has a real context. Then it builds a chain of one-state contexts,
// shortest first, each predicting the byte at upBranch with successor upBranch + 1. skip leaves
// foundState_ out of the chain.
Context* Model::CreateSuccessors(bool skip) {
  Context* c = minContext_;
  const uint32_t upBranch = Successor(foundState_);
  const unsigned symbol = foundState_->symbol;
  State* ps[kPpmdMaxOrder];
  unsigned numPs = 0;
  if (!skip) ps[numPs++] = foundState_;

  while (c->suffix != 0) {
    c = Suffix(c);
    State* s;
    if (c->numStats != 1) {
      s = Find(c, symbol);
      if (s == nullptr) return nullptr;
    } else {
      s = OneState(c);
    }
    const uint32_t successor = Successor(s);
    if (successor != upBranch) {
      c = Ctx(successor);
      if (numPs == 0) return c;
      break;
    }
    if (numPs == kPpmdMaxOrder) {
      broken_ = true;
      return nullptr;
    }
    ps[numPs++] = s;
  }
  if (numPs == 0) return c;

  State upState;
  upState.symbol = base_[upBranch];
  SetSuccessor(&upState, upBranch + 1);
  if (c->numStats == 1) {
    upState.freq = OneState(c)->freq;
  } else {
    const State* s = Find(c, upState.symbol);
    if (s == nullptr) return nullptr;
    // Estimates the new state's freq from the suffix state. Example: freq 4 gives cf 3; with s0
    // 10, 2*3 <= 10, so freq is 1 + (15 > 10) = 2.
    const uint32_t cf = s->freq - 1u;
    const uint32_t s0 = c->summFreq - c->numStats - cf;
    upState.freq = static_cast<uint8_t>(
        1 + ((2 * cf <= s0 || s0 == 0) ? (5 * cf > s0) : ((2 * cf + 3 * s0 - 1) / (2 * s0))));
  }

  do {
    Context* c1;
    if (hiUnit_ != loUnit_) {
      hiUnit_ -= kUnitSize;
      c1 = reinterpret_cast<Context*>(hiUnit_);
    } else if (freeList_[0] != 0) {
      c1 = static_cast<Context*>(RemoveNode(0));
    } else {
      c1 = static_cast<Context*>(AllocUnitsRare(0));
      if (c1 == nullptr) return nullptr;
    }
    c1->numStats = 1;
    *OneState(c1) = upState;
    c1->suffix = Ref(c);
    SetSuccessor(ps[--numPs], Ref(c1));
    c = c1;
  } while (numPs != 0);
  return c;
}

void Model::UpdateModel() {
  uint32_t fSuccessor = Successor(foundState_);
  const uint8_t fSymbol = foundState_->symbol;

  // A symbol still rare here is also made more likely in the suffix: +1 up to 32 in a one-state
  // suffix, else +2 with one swap to keep higher freqs first.
  if (foundState_->freq < kMaxFreq / 4 && minContext_->suffix != 0) {
    Context* c = Suffix(minContext_);
    if (c->numStats == 1) {
      State* s = OneState(c);
      if (s->freq < 32) s->freq++;
    } else {
      State* s = Stats(c);
      if (s->symbol != fSymbol) {
        s = Find(c, fSymbol);
        if (s == nullptr) return;
        if (s[0].freq >= s[-1].freq) {
          std::swap(s[0], s[-1]);
          s--;
        }
      }
      if (s->freq < kMaxFreq - 9) {
        s->freq += 2;
        c->summFreq += 2;
      }
    }
  }

  // At full order the successors are built at once and no text byte is stored.
  if (orderFall_ == 0) {
    minContext_ = maxContext_ = CreateSuccessors(true);
    if (minContext_ == nullptr) {
      RestartModel();
      return;
    }
    SetSuccessor(foundState_, Ref(minContext_));
    return;
  }

  *text_++ = fSymbol;
  uint32_t successor = Ref(text_);
  // Text reaching the unit area exhausts the arena, so the model starts over.
  if (text_ >= unitsStart_) {
    RestartModel();
    return;
  }

  if (fSuccessor != 0) {
    // A successor inside the text is a promise of a context not yet built.
    if (fSuccessor <= successor) {
      Context* cs = CreateSuccessors(false);
      if (cs == nullptr) {
        RestartModel();
        return;
      }
      fSuccessor = Ref(cs);
    }
    // Once orderFall_ reaches 0 the new states point at the real successor context instead of the
    // text.
    if (--orderFall_ == 0) {
      successor = fSuccessor;
      text_ -= (maxContext_ != minContext_);
    }
  } else {
    SetSuccessor(foundState_, successor);
    fSuccessor = Ref(minContext_);
  }

  // Adds the coded symbol to each context from maxContext_ down to minContext_, that is to those
  // that escaped; steps stops a suffix chain that never reaches minContext_.
  const unsigned ns = minContext_->numStats;
  const unsigned s0 = minContext_->summFreq - ns - (foundState_->freq - 1u);
  unsigned steps = 0;
  for (Context* c = maxContext_; c != minContext_; c = Suffix(c)) {
    if (c->suffix == 0 || ++steps > kPpmdMaxOrder) {
      broken_ = true;
      return;
    }
    const unsigned ns1 = c->numStats;
    if (ns1 != 1) {
      // An even count fills its units, so the array may need a bigger class: 2, 4, 6 or 8 states
      // grow to 2, 3, 4 or 6 units, while 10 states already sit in 6 units.
      if ((ns1 & 1) == 0) {
        const unsigned oldNU = ns1 >> 1;
        const unsigned i = U2I(oldNU);
        if (i != U2I(oldNU + 1)) {
          void* ptr = AllocUnits(i + 1);
          if (ptr == nullptr) {
            RestartModel();
            return;
          }
          void* oldPtr = Stats(c);
          std::memcpy(ptr, oldPtr, U2B(oldNU));
          InsertNode(oldPtr, i);
          c->stats = Ref(ptr);
        }
      }
      c->summFreq = static_cast<uint16_t>(c->summFreq + (2 * ns1 < ns) +
                                          2 * ((4 * ns1 <= ns) & (c->summFreq <= 8 * ns1)));
    } else {
      // A one-state context gets a one-unit array holding its state and the new one; its freq
      // doubles, capped at 120.
      State* s = static_cast<State*>(AllocUnits(0));
      if (s == nullptr) {
        RestartModel();
        return;
      }
      *s = *OneState(c);
      c->stats = Ref(s);
      if (s->freq < kMaxFreq / 4 - 1)
        s->freq = static_cast<uint8_t>(s->freq << 1);
      else
        s->freq = kMaxFreq - 4;
      c->summFreq = static_cast<uint16_t>(s->freq + initEsc_ + (ns > 3));
    }
    // Small ratios give the new symbol freq 1..3 and add 3 to summFreq; larger ones give 4..7,
    // added as is.
    uint32_t cf = 2u * foundState_->freq * (c->summFreq + 6u);
    const uint32_t sf = s0 + c->summFreq;
    if (cf < 6 * sf) {
      cf = 1 + (cf > sf) + (cf >= 4 * sf);
      c->summFreq += 3;
    } else {
      cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
      c->summFreq = static_cast<uint16_t>(c->summFreq + cf);
    }
    State* s = Stats(c) + ns1;
    SetSuccessor(s, successor);
    s->symbol = fSymbol;
    s->freq = static_cast<uint8_t>(cf);
    c->numStats = static_cast<uint16_t>(ns1 + 1);
  }
  maxContext_ = minContext_ = Ctx(fSuccessor);
}

// Moves foundState_ to the front, halves every freq (rounding up while orderFall_ is nonzero) and
// reinserts to keep freqs descending. Trailing states halved to 0 are dropped; one survivor turns
// the context into a one-state context, otherwise the array may shrink.
void Model::Rescale() {
  State* stats = Stats(minContext_);
  State* s = foundState_;
  {
    const State tmp = *s;
    for (; s != stats; s--) s[0] = s[-1];
    *s = tmp;
  }
  unsigned escFreq = minContext_->summFreq - s->freq;
  s->freq += 4;
  const unsigned adder = orderFall_ != 0;
  s->freq = static_cast<uint8_t>((s->freq + adder) >> 1);
  unsigned sumFreq = s->freq;

  unsigned i = minContext_->numStats - 1u;
  do {
    escFreq -= (++s)->freq;
    s->freq = static_cast<uint8_t>((s->freq + adder) >> 1);
    sumFreq += s->freq;
    if (s[0].freq > s[-1].freq) {
      State* s1 = s;
      const State tmp = *s1;
      do {
        s1[0] = s1[-1];
      } while (--s1 != stats && tmp.freq > s1[-1].freq);
      *s1 = tmp;
    }
  } while (--i);

  if (s->freq == 0) {
    const unsigned numStats = minContext_->numStats;
    do {
      i++;
    } while ((--s)->freq == 0);
    escFreq += i;
    minContext_->numStats = static_cast<uint16_t>(numStats - i);
    if (minContext_->numStats == 1) {
      State tmp = *stats;
      do {
        tmp.freq = static_cast<uint8_t>(tmp.freq - (tmp.freq >> 1));
        escFreq >>= 1;
      } while (escFreq > 1);
      InsertNode(stats, U2I((numStats + 1) >> 1));
      *(foundState_ = OneState(minContext_)) = tmp;
      return;
    }
    const unsigned n0 = (numStats + 1) >> 1;
    const unsigned n1 = (minContext_->numStats + 1u) >> 1;
    if (n0 != n1) minContext_->stats = Ref(ShrinkUnits(stats, n0, n1));
  }
  // The escape share is kept at about half of what was left over before.
  minContext_->summFreq = static_cast<uint16_t>(sumFreq + escFreq - (escFreq >> 1));
  foundState_ = Stats(minContext_);
}

// Successors above text_ are built contexts; at full order the model just moves to one, otherwise
// UpdateModel builds or extends.
void Model::NextContext() {
  Context* c = Ctx(Successor(foundState_));
  if (orderFall_ == 0 && reinterpret_cast<uint8_t*>(c) > text_)
    minContext_ = maxContext_ = c;
  else
    UpdateModel();
}

void Model::Update1() {
  State* s = foundState_;
  s->freq += 4;
  minContext_->summFreq += 4;
  // One swap per hit keeps states roughly in descending freq; Rescale runs only after a swap.
  if (s[0].freq > s[-1].freq) {
    std::swap(s[0], s[-1]);
    foundState_ = --s;
    if (s->freq > kMaxFreq) Rescale();
  }
  NextContext();
}

void Model::Update1_0() {
  // Success means the first symbol held more than half of summFreq; runLength_ is counted as
  // unsigned so wrapping stays defined.
  prevSuccess_ = 2u * foundState_->freq > minContext_->summFreq;
  runLength_ = static_cast<int32_t>(static_cast<uint32_t>(runLength_) + prevSuccess_);
  minContext_->summFreq += 4;
  if ((foundState_->freq += 4) > kMaxFreq) Rescale();
  NextContext();
}

void Model::Update2() {
  foundState_->freq += 4;
  minContext_->summFreq += 4;
  if (foundState_->freq > kMaxFreq) Rescale();
  // After an escape the run is over, and UpdateModel always runs to add the symbol to the escaped
  // contexts.
  runLength_ = initRL_;
  UpdateModel();
}

void Model::UpdateBin() {
  foundState_->freq = static_cast<uint8_t>(foundState_->freq + (foundState_->freq < 128 ? 1 : 0));
  prevSuccess_ = 1;
  runLength_ = static_cast<int32_t>(static_cast<uint32_t>(runLength_) + 1);
  NextContext();
}

uint16_t* Model::BinProb() {
  const State* s = OneState(minContext_);
  // Read before foundState_ changes, so it reflects the previously coded symbol.
  hiBitsFlag_ = kTables.hb2Flag[foundState_->symbol];
  // A consistent model keeps freq in 1..128; the clamp only guards the array.
  const unsigned row = std::min(s->freq - 1u, 127u);
  // Columns: prevSuccess_ (0/1), suffix size (0..6), previous symbol's flag (0/8), this state's
  // flag (0/16), 32 while runLength_ is negative; at most 63.
  return &binSumm_[row][prevSuccess_ +
                        kTables.ns2BSIndx[(Suffix(minContext_)->numStats - 1u) & 0xFF] +
                        hiBitsFlag_ + 2 * kTables.hb2Flag[s->symbol] + ((runLength_ >> 26) & 0x20)];
}

// The root gets a fixed escape freq of 1. Otherwise a see_ cell is picked by the unmasked count
// and flags, and its estimate r = summ >> shift (at least 1) is returned and taken out of summ.
See* Model::MakeEscFreq(unsigned numMasked, uint32_t& escFreq) {
  const unsigned numStats = minContext_->numStats;
  if (numStats == 256) {
    escFreq = 1;
    return &dummySee_;
  }
  const unsigned nonMasked = numStats - numMasked;
  See* see = see_[kTables.ns2Indx[nonMasked - 1]] +
             (nonMasked < static_cast<unsigned>(Suffix(minContext_)->numStats) - numStats) +
             2 * static_cast<unsigned>(minContext_->summFreq < 11 * numStats) +
             4 * static_cast<unsigned>(numMasked > nonMasked) + hiBitsFlag_;
  const unsigned r = see->summ >> see->shift;
  see->summ = static_cast<uint16_t>(see->summ - r);
  escFreq = r + (r == 0);
  return see;
}

bool Model::EncodeSymbol(RangeEncoder& rc, unsigned symbol) {
  uint8_t charMask[256];  // 0xFF: still possible; 0: ruled out by a longer context
  if (minContext_->numStats != 1) {
    State* s = Stats(minContext_);
    const uint32_t summ = minContext_->summFreq;
    if (s->symbol == symbol) {
      rc.Encode(0, s->freq, summ);
      foundState_ = s;
      Update1_0();
      return !broken_;
    }
    prevSuccess_ = 0;
    uint32_t sum = s->freq;
    unsigned i = minContext_->numStats - 1u;
    do {
      if ((++s)->symbol == symbol) {
        rc.Encode(sum, s->freq, summ);
        foundState_ = s;
        Update1();
        return !broken_;
      }
      sum += s->freq;
    } while (--i);
    // foundState_ is still the previously coded symbol here.
    hiBitsFlag_ = kTables.hb2Flag[foundState_->symbol];
    std::memset(charMask, 0xFF, sizeof charMask);
    charMask[s->symbol] = 0;
    i = minContext_->numStats - 1u;
    do {
      charMask[(--s)->symbol] = 0;
    } while (--i);
    // The escape interval is the part of summFreq beyond the states' freqs.
    rc.Encode(sum, summ - sum, summ);
  } else {
    uint16_t* prob = BinProb();
    State* s = OneState(minContext_);
    if (s->symbol == symbol) {
      rc.EncodeBit0(*prob);
      *prob = static_cast<uint16_t>(*prob + (1u << kIntBits) - GetMean(*prob));
      foundState_ = s;
      UpdateBin();
      return !broken_;
    }
    rc.EncodeBit1(*prob);
    *prob = static_cast<uint16_t>(*prob - GetMean(*prob));
    initEsc_ = kExpEscape[*prob >> 10];
    std::memset(charMask, 0xFF, sizeof charMask);
    charMask[s->symbol] = 0;
    prevSuccess_ = 0;
  }
  // A suffix with the same count adds no symbol, since a suffix holds every symbol of its longer
  // context; a smaller count breaks that rule.
  for (;;) {
    const unsigned numMasked = minContext_->numStats;
    do {
      orderFall_++;
      if (minContext_->suffix == 0) return false;  // the order -1 context holds every byte
      minContext_ = Suffix(minContext_);
    } while (minContext_->numStats == numMasked);
    if (minContext_->numStats < numMasked) return false;

    uint32_t escFreq;
    See* see = MakeEscFreq(numMasked, escFreq);
    State* s = Stats(minContext_);
    uint32_t sum = 0;
    unsigned i = minContext_->numStats;
    do {
      const unsigned cur = s->symbol;
      if (cur == symbol) {
        const uint32_t low = sum;
        State* s1 = s;
        // The total runs over every unmasked state so the interval sits in sum + escFreq.
        do {
          sum += s->freq & charMask[s->symbol];
          s++;
        } while (--i);
        rc.Encode(low, s1->freq, sum + escFreq);
        SeeUpdate(see);
        foundState_ = s1;
        Update2();
        return !broken_;
      }
      sum += s->freq & charMask[cur];
      charMask[cur] = 0;
      s++;
    } while (--i);
    rc.Encode(sum, escFreq, sum + escFreq);
    see->summ = static_cast<uint16_t>(see->summ + sum + escFreq);
  }
}

int Model::DecodeSymbol(RangeDecoder& rc) {
  uint8_t charMask[256];
  if (minContext_->numStats != 1) {
    State* s = Stats(minContext_);
    const uint32_t summ = minContext_->summFreq;
    const uint32_t count = rc.GetThreshold(summ);
    uint32_t hiCnt = s->freq;
    if (count < hiCnt) {
      rc.Decode(0, s->freq);
      foundState_ = s;
      const uint8_t symbol = s->symbol;
      Update1_0();
      return broken_ ? -1 : symbol;
    }
    prevSuccess_ = 0;
    unsigned i = minContext_->numStats - 1u;
    do {
      if ((hiCnt += (++s)->freq) > count) {
        rc.Decode(hiCnt - s->freq, s->freq);
        foundState_ = s;
        const uint8_t symbol = s->symbol;
        Update1();
        return broken_ ? -1 : symbol;
      }
    } while (--i);
    // A threshold past summ cannot come from an encoder.
    if (count >= summ) return -1;
    hiBitsFlag_ = kTables.hb2Flag[foundState_->symbol];
    rc.Decode(hiCnt, summ - hiCnt);
    std::memset(charMask, 0xFF, sizeof charMask);
    charMask[s->symbol] = 0;
    i = minContext_->numStats - 1u;
    do {
      charMask[(--s)->symbol] = 0;
    } while (--i);
  } else {
    uint16_t* prob = BinProb();
    if (rc.DecodeBit(*prob) == 0) {
      *prob = static_cast<uint16_t>(*prob + (1u << kIntBits) - GetMean(*prob));
      foundState_ = OneState(minContext_);
      const uint8_t symbol = foundState_->symbol;
      UpdateBin();
      return broken_ ? -1 : symbol;
    }
    *prob = static_cast<uint16_t>(*prob - GetMean(*prob));
    initEsc_ = kExpEscape[*prob >> 10];
    std::memset(charMask, 0xFF, sizeof charMask);
    charMask[OneState(minContext_)->symbol] = 0;
    prevSuccess_ = 0;
  }
  for (;;) {
    State* ps[256];
    const unsigned numMasked = minContext_->numStats;
    do {
      orderFall_++;
      if (minContext_->suffix == 0) return -1;  // an end mark: blocks have none
      minContext_ = Suffix(minContext_);
    } while (minContext_->numStats == numMasked);
    if (minContext_->numStats < numMasked) return -1;

    const unsigned num = minContext_->numStats - numMasked;
    uint32_t hiCnt = 0;
    unsigned n = 0;
    State* s = Stats(minContext_);
    // Gathers the unmasked states into ps; left runs out only when the masked count does not match
    // the context.
    for (unsigned left = minContext_->numStats; n != num; s++, left--) {
      if (left == 0) return -1;
      // Branch-free: which states are masked follows no pattern.
      const unsigned keep = charMask[s->symbol];
      hiCnt += s->freq & keep;
      ps[n] = s;
      n += keep & 1;
    }

    uint32_t freqSum;
    See* see = MakeEscFreq(numMasked, freqSum);
    freqSum += hiCnt;
    const uint32_t count = rc.GetThreshold(freqSum);
    if (count < hiCnt) {
      State** pps = ps;
      // Finds the first unmasked state whose cumulative freq exceeds count.
      for (hiCnt = 0; (hiCnt += (*pps)->freq) <= count; pps++) {
      }
      s = *pps;
      rc.Decode(hiCnt - s->freq, s->freq);
      SeeUpdate(see);
      foundState_ = s;
      const uint8_t symbol = s->symbol;
      Update2();
      return broken_ ? -1 : symbol;
    }
    if (count >= freqSum) return -1;
    rc.Decode(hiCnt, freqSum - hiCnt);
    see->summ = static_cast<uint16_t>(see->summ + freqSum);
    // After an escape the unmasked states of this context are masked too.
    for (unsigned k = 0; k < n; k++) charMask[ps[k]->symbol] = 0;
  }
}

bool ValidParameters(unsigned order, uint32_t memBytes) {
  return order >= kPpmdMinOrder && order <= kPpmdMaxOrder && memBytes >= kPpmdMinMemory &&
         memBytes <= kPpmdMaxMemory;
}

}  // namespace

bool PpmdEncode(unsigned order, uint32_t memBytes, std::span<const uint8_t> input,
                std::vector<uint8_t>& out) {
  out.clear();
  if (!ValidParameters(order, memBytes)) return false;
  try {
    auto model = std::make_unique<Model>();
    if (!model->Allocate(memBytes)) return false;
    model->Init(order);
    // A first guess of half the input; the vector grows as needed.
    out.reserve(input.size() / 2 + 16);
    RangeEncoder rc(out);
    for (const uint8_t b : input) {
      if (!model->EncodeSymbol(rc, b)) {
        out.clear();
        return false;
      }
    }
    rc.Flush();
    return true;
  } catch (const std::bad_alloc&) {
    out.clear();
    return false;
  }
}

bool PpmdDecode(unsigned order, uint32_t memBytes, std::span<const uint8_t> packed, size_t outSize,
                std::vector<uint8_t>& out) {
  out.clear();
  // The shortest stream (nothing coded) is five bytes.
  if (!ValidParameters(order, memBytes) || packed.size() < 5) return false;
  try {
    RangeDecoder rc(packed);
    if (!rc.Init()) return false;
    auto model = std::make_unique<Model>();
    if (!model->Allocate(memBytes)) return false;
    model->Init(order);
    // Grown in steps, so that a stream that breaks early costs little.
    for (size_t i = 0; i < outSize; i++) {
      // Example: outSize 1000000 grows to 65536 at i 0, then 131072 at i 65536, and so on up to
      // outSize.
      if (i == out.size()) out.resize(std::min(outSize, std::max<size_t>(65536, i * 2)));
      const int symbol = model->DecodeSymbol(rc);
      if (symbol < 0 || rc.Failed()) {
        out.clear();
        return false;
      }
      out[i] = static_cast<uint8_t>(symbol);
    }
    if (!rc.FinishedOk()) {
      out.clear();
      return false;
    }
    return true;
  } catch (const std::bad_alloc&) {
    out.clear();
    return false;
  }
}

}  // namespace qv
