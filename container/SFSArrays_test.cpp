/*
 * Checks the container arrays against hand-traced numbers. It covers the capacities and steps the
 * growth rule reaches when appending, resizing and deleting, and the index arithmetic of Insert,
 * Delete and MoveTo. Quicksort is compared with std::sort over many input shapes, and
 * SteppedSearch is held to its exact probe order and results. Further tests cover the key order,
 * lookup and error texts of the sorted pointer table, the 16-byte header layout, and the rule that
 * an offset belongs to the last block starting at or before it.
 */
#include "SFSArrays.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <numeric>
#include <random>
#include <vector>

namespace qv {
namespace {

// Copies only the counted entries, so slots past the count never take part in comparisons.
std::vector<int32_t> Values(const TIntegerArray& a) {
  return {a.Items().begin(), a.Items().end()};
}

void Fill(TIntegerArray& a, const std::vector<int32_t>& values) {
  for (int32_t v : values) a.Append(v);
}

int Sign(int v) {
  return (v > 0) - (v < 0);
}

// --- growth -----------------------------------------------------------------

TEST(TIntegerArrayTest, AppendingOneAtATimeReachesTheDoublingCappedCapacities) {
  TIntegerArray a(0, 10, 100);
  EXPECT_EQ(a.Capacity(), 0);
  std::vector<int32_t> capacities;
  std::vector<int32_t> steps;
  for (int32_t i = 0; i < 540; ++i) {
    const int32_t before = a.Capacity();
    a.Append(i);
    if (a.Capacity() != before) {
      capacities.push_back(a.Capacity());
      steps.push_back(a.GrowStep());
    }
  }
  // Counts 1, 21, 61 and 141 exceed the capacity and double the step to 20, 40, 80 and then the
  // cap of 100; each new capacity is the old one plus the new step: 0+20, 20+40, 60+80, 140+100.
  EXPECT_EQ(capacities, (std::vector<int32_t>{20, 60, 140, 240, 340, 440, 540}));
  EXPECT_EQ(steps, (std::vector<int32_t>{20, 40, 80, 100, 100, 100, 100}));
  EXPECT_EQ(a.ItemCount(), 540);
  EXPECT_EQ(a.ShrinkStep(), 10);  // growing never touches the shrink step
  for (int32_t i = 0; i < 540; ++i) ASSERT_EQ(a[i], i);
}

TEST(TIntegerArrayTest, SetSizeZeroReleasesAndRegrowthUsesTheStepReached) {
  TIntegerArray a(0, 10, 100);
  for (int32_t i = 0; i < 61; ++i) a.Append(i);
  ASSERT_EQ(a.Capacity(), 140);
  ASSERT_EQ(a.GrowStep(), 80);
  a.SetSize(0);
  EXPECT_EQ(a.ItemCount(), 0);
  EXPECT_EQ(a.Capacity(), 0);
  EXPECT_TRUE(a.Storage().empty());
  EXPECT_EQ(a.GrowStep(), 80);
  // The grow step of 80 survived the release, so this Append doubles it to the cap of 100 and
  // takes capacity max(0 + 100, 1) = 100.
  a.Append(7);
  EXPECT_EQ(a.GrowStep(), 100);
  EXPECT_EQ(a.Capacity(), 100);
  EXPECT_EQ(Values(a), std::vector<int32_t>{7});
}

TEST(TIntegerArrayTest, GrowthToALargeCountTakesTheCountWhenTheStepIsTooSmall) {
  struct Case {
    int32_t initial, step, maxStep, expectCapacity, expectGrowStep;
  };
  // Each constructor makes one PlanSize call from capacity 0: {5, 1, 10} doubles the step to 2 and
  // max(2, 5) takes the count; {15, 10, 100} gives max(20, 15) = 20; {3, 10, 10} keeps step 10 by
  // the cap; count 0 leaves the step untouched.
  const Case cases[] = {
      {0, 10, 100, 0, 10},   {1, 1, 1, 1, 1},
      {5, 1, 10, 5, 2},      {25, 10, 100, 25, 20},
      {15, 10, 100, 20, 20}, {300, 10, 100, 300, 20},
      {3, 10, 10, 10, 10},   {200, 100, 10000, 200, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.initial);
    TIntegerArray a(c.initial, c.step, c.maxStep);
    EXPECT_EQ(a.ItemCount(), c.initial);
    EXPECT_EQ(a.Capacity(), c.expectCapacity);
    EXPECT_EQ(static_cast<int32_t>(a.Storage().size()), c.expectCapacity);
    EXPECT_EQ(a.GrowStep(), c.expectGrowStep);
    EXPECT_EQ(a.MaxStep(), c.maxStep);
    // Reallocate value-initializes fresh storage, so the entries a constructor counts read as
    // zero.
    for (int32_t v : a.Items()) EXPECT_EQ(v, 0);
  }
}

TEST(TIntegerArrayTest, SetSizeBelowTheCountCutsOnlyWithMoreSlackThanTheShrinkStep) {
  struct Case {
    int32_t newCount;
    int32_t expectCapacity;
    int32_t expectShrinkStep;
  };
  // Each case starts from 20 entries in a capacity of 20, steps (10, 100).
  const Case cases[] = {
      {20, 20, 10},                // unchanged count
      {19, 20, 10}, {10, 20, 10},  // slack of at most 10 is kept
      {9, 9, 20},   {1, 1, 20},    // more slack: cut to exactly the count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.newCount);
    TIntegerArray a(0, 10, 100);
    for (int32_t i = 0; i < 20; ++i) a.Append(100 + i);
    ASSERT_EQ(a.Capacity(), 20);
    // A cut needs slack above the shrink step of 10: count 10 leaves exactly 10 and keeps 20
    // slots, while 9 leaves 11 and cuts.
    a.SetSize(c.newCount);
    EXPECT_EQ(a.ItemCount(), c.newCount);
    EXPECT_EQ(a.Capacity(), c.expectCapacity);
    EXPECT_EQ(static_cast<int32_t>(a.Storage().size()), c.expectCapacity);
    EXPECT_EQ(a.ShrinkStep(), c.expectShrinkStep);
    for (int32_t i = 0; i < c.newCount; ++i) EXPECT_EQ(a[i], 100 + i);
  }
}

TEST(TIntegerArrayTest, ShrinkStepDoublesPerCutUpToTheMaximum) {
  TIntegerArray a(0, 10, 30);
  std::vector<int32_t> shrinkSteps;
  // Each round regrows to 200 and cuts to 1 with slack 199, always above the step, so the shrink
  // step goes 20, then 30, then stays at the max.
  for (int round = 0; round < 4; ++round) {
    a.SetSize(200);
    a.SetSize(1);
    shrinkSteps.push_back(a.ShrinkStep());
  }
  EXPECT_EQ(shrinkSteps, (std::vector<int32_t>{20, 30, 30, 30}));
}

TEST(TIntegerArrayTest, SetSizeUpWithinCapacityKeepsStorageAndSteps) {
  TIntegerArray a(0, 10, 100);
  a.SetSize(5);
  ASSERT_EQ(a.Capacity(), 20);
  // Counts 12 and 18 fit in 20 and are not below the count before them, so neither branch of the
  // rule runs.
  a.SetSize(12);
  a.SetSize(18);
  a.SetSize(15);  // slack of 5: kept
  EXPECT_EQ(a.Capacity(), 20);
  EXPECT_EQ(a.GrowStep(), 20);
  EXPECT_EQ(a.ShrinkStep(), 10);
}

TEST(TIntegerArrayTest, GrownStorageReadsAsZeros) {
  TIntegerArray a(0, 10, 100);
  for (int32_t i = 0; i < 20; ++i) a.Append(-1);
  a.SetSize(5);  // cut to 5
  ASSERT_EQ(a.Capacity(), 5);
  // The grow step is still 20 after the cut; doubling gives 40 and capacity max(5 + 40, 25) = 45.
  // Only the 5 kept entries are copied, so slots that held -1 before the cut come back as zeros.
  a.SetSize(25);
  ASSERT_EQ(a.Capacity(), 45);
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(a[i], -1);
  for (int32_t i = 5; i < 45; ++i) EXPECT_EQ(a.Storage()[static_cast<size_t>(i)], 0) << i;
}

TEST(TIntegerArrayTest, DeleteNeverCutsButReleasesWithTheLastEntry) {
  TIntegerArray a(0, 10, 100);
  for (int32_t i = 0; i < 61; ++i) a.Append(i);
  // Delete lowers the count before SetSize, so the rule sees no drop below the count and the 140
  // slots stay until the count reaches 0.
  while (a.ItemCount() > 1) {
    a.Delete(0);
    ASSERT_EQ(a.Capacity(), 140);
  }
  EXPECT_EQ(Values(a), std::vector<int32_t>{60});
  a.Delete(0);
  EXPECT_EQ(a.ItemCount(), 0);
  EXPECT_EQ(a.Capacity(), 0);
}

TEST(TIntegerArrayTest, MovedFromArrayIsEmptyAndUsable) {
  TIntegerArray a(0, 10, 100);
  Fill(a, {1, 2, 3});
  // The move zeroes a's capacity and count, so the later SetSize(2) grows from capacity 0, keeps
  // no old entries and yields two zeros.
  TIntegerArray b(std::move(a));
  EXPECT_EQ(Values(b), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(a.ItemCount(), 0);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(a.Capacity(), 0);
  a.SetSize(2);
  EXPECT_EQ(Values(a), (std::vector<int32_t>{0, 0}));
}

// --- editing ----------------------------------------------------------------

TEST(TIntegerArrayTest, InsertShiftsUpOrAppendsAtOrBeyondTheCount) {
  struct Case {
    int32_t index;
    std::vector<int32_t> expect;
  };
  // Indexes 5, 6 and 1000 are at or past the count of 5, so each appends 99 without shifting.
  const Case cases[] = {
      {0, {99, 10, 11, 12, 13, 14}}, {2, {10, 11, 99, 12, 13, 14}},
      {4, {10, 11, 12, 13, 99, 14}}, {5, {10, 11, 12, 13, 14, 99}},
      {6, {10, 11, 12, 13, 14, 99}}, {1000, {10, 11, 12, 13, 14, 99}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    TIntegerArray a(0, 10, 100);
    Fill(a, {10, 11, 12, 13, 14});
    a.Insert(c.index, 99);
    EXPECT_EQ(Values(a), c.expect);
  }
  TIntegerArray empty(0, 10, 100);
  // On an empty array any index is past the count, so the value lands at position 0.
  empty.Insert(3, 5);
  EXPECT_EQ(Values(empty), std::vector<int32_t>{5});
}

TEST(TIntegerArrayTest, InsertAndAppendGrowLikeSetSize) {
  // With step 1, the first insert doubles to 2 and takes max(0 + 2, 1) = 2; the third needs 3,
  // doubles to 4 and takes 2 + 4 = 6.
  TIntegerArray a(0, 1, 100);
  a.Insert(0, 1);
  EXPECT_EQ(a.Capacity(), 2);
  a.Insert(0, 2);
  a.Insert(0, 3);
  EXPECT_EQ(a.Capacity(), 6);
  EXPECT_EQ(Values(a), (std::vector<int32_t>{3, 2, 1}));
}

TEST(TIntegerArrayTest, DeleteMovesTheFollowingEntriesDown) {
  struct Case {
    int32_t index;
    std::vector<int32_t> expect;
  };
  const Case cases[] = {{0, {11, 12, 13}}, {1, {10, 12, 13}}, {3, {10, 11, 12}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    TIntegerArray a(0, 10, 100);
    Fill(a, {10, 11, 12, 13});
    a.Delete(c.index);
    EXPECT_EQ(Values(a), c.expect);
  }
}

TEST(TIntegerArrayTest, MoveToPutsTheEntryBeforeTheOldEntryAtTo) {
  struct Case {
    int32_t from, to;
    std::vector<int32_t> expect;
  };
  // {2, 6} puts entry 2 just before old entry 6, which is index 5 once entry 2 has left; {2, 3}
  // and {7, 8} name the entry's own place.
  const Case cases[] = {
      {5, 2, {0, 1, 5, 2, 3, 4, 6, 7}}, {2, 6, {0, 1, 3, 4, 5, 2, 6, 7}},
      {2, 3, {0, 1, 2, 3, 4, 5, 6, 7}}, {2, 2, {0, 1, 2, 3, 4, 5, 6, 7}},
      {7, 0, {7, 0, 1, 2, 3, 4, 5, 6}}, {0, 8, {1, 2, 3, 4, 5, 6, 7, 0}},
      {0, 7, {1, 2, 3, 4, 5, 6, 0, 7}}, {7, 8, {0, 1, 2, 3, 4, 5, 6, 7}},
      {3, 1, {0, 3, 1, 2, 4, 5, 6, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from << " -> " << c.to);
    TIntegerArray a(0, 10, 100);
    Fill(a, {0, 1, 2, 3, 4, 5, 6, 7});
    a.MoveTo(c.from, c.to);
    EXPECT_EQ(Values(a), c.expect);
    // Rotation works in place and never resizes, so the capacity of 20 from eight appends holds.
    EXPECT_EQ(a.Capacity(), 20);
  }
}

TEST(TIntegerArrayTest, MoveToOfEveryPairIsARemoveThenInsert) {
  const int32_t n = 9;
  for (int32_t from = 0; from < n; ++from) {
    for (int32_t to = 0; to <= n; ++to) {
      TIntegerArray a(0, 10, 100);
      std::vector<int32_t> expect(n);
      std::iota(expect.begin(), expect.end(), 0);
      Fill(a, expect);
      a.MoveTo(from, to);
      expect.erase(expect.begin() + from);
      // Reference model: erase at from, then insert at to, one lower when to lies past from
      // because the erase shifted that part down.
      expect.insert(expect.begin() + (to > from ? to - 1 : to), from);
      ASSERT_EQ(Values(a), expect) << from << " -> " << to;
    }
  }
}

// No edit, sort or resize may change the caller-owned cursor.
TEST(TIntegerArrayTest, CursorIsLeftAlone) {
  TIntegerArray a(0, 10, 100);
  a.Cursor = 7;
  Fill(a, {3, 1, 2});
  a.Insert(0, 4);
  a.Delete(1);
  a.MoveTo(0, 3);
  a.Sort(true);
  a.SetSize(0);
  EXPECT_EQ(a.Cursor, 7);
}

TEST(TIntegerArrayTest, CopyToCopiesARange) {
  TIntegerArray a(0, 10, 100);
  Fill(a, {1, 2, 3, 4, 5});
  std::vector<int32_t> dest(3, -1);
  a.CopyTo(dest, 1, 3);
  EXPECT_EQ(dest, (std::vector<int32_t>{2, 3, 4}));
  TIntegerArray empty(0, 10, 100);
  // CopyTo returns before copying on an empty array, so dest keeps the previous copy.
  empty.CopyTo(dest, 0, 3);
  EXPECT_EQ(dest, (std::vector<int32_t>{2, 3, 4}));
}

// --- sorting ----------------------------------------------------------------

TEST(TIntegerArrayTest, SortOrdersBothWays) {
  struct Case {
    std::vector<int32_t> input;
    bool ascending;
    std::vector<int32_t> expect;
  };
  // The extreme values check ordering at the ends of the int32 range; the repeated 2s check equal
  // values in a descending sort.
  const Case cases[] = {
      {{3, 1, 2}, false, {3, 2, 1}},
      {{3, 1, 2}, true, {1, 2, 3}},
      {{}, true, {}},
      {{5}, false, {5}},
      {{2, 2, 1, 2}, false, {2, 2, 2, 1}},
      {{-5, 7, 0, -5, 2147483647, -2147483647 - 1},
       true,
       {-2147483647 - 1, -5, -5, 0, 7, 2147483647}},
  };
  for (const Case& c : cases) {
    TIntegerArray a(0, 10, 100);
    Fill(a, c.input);
    a.Sort(c.ascending);
    EXPECT_EQ(Values(a), c.expect);
  }
}

// The sorting error guards against a partition that does not shrink; no
// ordinary input may reach it.
TEST(TIntegerArrayTest, SortNeverRaisesOnOrdinaryInput) {
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int32_t> wide(INT32_MIN, INT32_MAX);
  // Seven shapes per length cover sorted, reversed, constant, peaked, periodic, few-valued and
  // full-range inputs, sorted both ways for lengths 0 through 130.
  auto shapes = [&rng, &wide](int32_t n) {
    std::vector<std::vector<int32_t>> out(7, std::vector<int32_t>(static_cast<size_t>(n)));
    for (int32_t i = 0; i < n; ++i) {
      const auto k = static_cast<size_t>(i);
      out[0][k] = i;                                // ascending
      out[1][k] = n - i;                            // descending
      out[2][k] = 4;                                // all equal
      out[3][k] = std::min(i, n - i);               // organ pipe
      out[4][k] = i % 5;                            // sawtooth
      out[5][k] = static_cast<int32_t>(rng() % 7);  // few values
      out[6][k] = wide(rng);                        // wide range
    }
    return out;
  };
  for (int32_t n = 0; n <= 130; ++n) {
    for (const std::vector<int32_t>& input : shapes(n)) {
      for (bool ascending : {true, false}) {
        TIntegerArray a(0, 10, 100);
        Fill(a, input);
        ASSERT_NO_THROW(a.Sort(ascending)) << n;
        std::vector<int32_t> expect = input;
        if (ascending) {
          std::sort(expect.begin(), expect.end());
        } else {
          std::sort(expect.begin(), expect.end(), std::greater<>());
        }
        ASSERT_EQ(Values(a), expect) << n;
      }
    }
  }
}

// --- stepped search ---------------------------------------------------------

int32_t SearchEvenKeys(int32_t n, int32_t key, int* probes = nullptr) {
  // Entry i holds key 2i, so even keys are present at key/2 and odd ones fall between entries.
  return SteppedSearch(n, [&](int32_t i) {
    if (probes) ++*probes;
    return Sign(2 * i - key);
  });
}

TEST(SteppedSearchTest, EmptyGivesZeroWithoutProbing) {
  int probes = 0;
  EXPECT_EQ(SearchEvenKeys(0, 5, &probes), 0);
  EXPECT_EQ(probes, 0);
}

TEST(SteppedSearchTest, PresentKeysGiveTheirPositionAbsentOnesTheNextLarger) {
  for (int32_t n = 1; n <= 70; ++n) {
    for (int32_t key = -3; key <= 2 * n + 2; ++key) {
      // Key 2m is found at m and key 2m + 1 belongs before entry m + 1, both given by (key + 1) /
      // 2; negative keys give 0 and keys past the last entry give n.
      const int32_t expect = key < 0 ? 0 : std::min(n, (key + 1) / 2);
      ASSERT_EQ(SearchEvenKeys(n, key), expect) << "n=" << n << " key=" << key;
    }
  }
}

TEST(SteppedSearchTest, ProbesStayLogarithmic) {
  for (int32_t n = 1; n <= 3000; n += (n < 100 ? 1 : 37)) {
    // Twice the halving depth plus six leaves room for the single-step walk at the end.
    const int bound = 2 * static_cast<int>(std::ceil(std::log2(n + 1))) + 6;
    for (int32_t key = -1; key <= 2 * n; ++key) {
      int probes = 0;
      SearchEvenKeys(n, key, &probes);
      ASSERT_LE(probes, bound) << "n=" << n << " key=" << key;
    }
  }
}

// The directory relies on the exact probe order when keys repeat; this trace
// follows the steps by hand: halve, compare, move, and after two turns at
// step 1 walk until the outcome flips.
TEST(SteppedSearchTest, ProbeOrderFollowsTheSteps) {
  struct Case {
    std::vector<int32_t> keys;
    int32_t key;
    std::vector<int32_t> probes;
    int32_t result;
  };
  // First case: probes 2, 1, 2 make two turns at step 1. Then probe 1 plus a walk probe at 2
  // repeats the earlier "above" and continues, and probe 2 plus a walk probe at 1 flips from above
  // to below, returning 1 + 1 = 2. With repeated keys the first equal probe wins, so {0, 1, 1,
  // ...} returns 4, not 1.
  const Case cases[] = {
      {{0, 2, 4, 6, 8}, 3, {2, 1, 2, 1, 2, 2, 1}, 2},
      {{0, 2, 4, 6, 8}, 9, {2, 3, 4}, 5},
      {{0, 2, 4, 6, 8}, -1, {2, 1, 0}, 0},
      {{1, 1, 1, 1, 1}, 1, {2}, 2},
      {{0, 1, 1, 1, 1, 1, 1, 1}, 1, {4}, 4},
      {{0, 0, 0, 0, 1, 1, 1, 1}, 1, {4}, 4},
      {{0, 0, 0, 0, 0, 0, 1, 1}, 1, {4, 6}, 6},
      {{10}, 10, {0}, 0},
      {{10}, 11, {0}, 1},
      {{10}, 9, {0}, 0},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> probes;
    const int32_t result = SteppedSearch(static_cast<int32_t>(c.keys.size()), [&](int32_t i) {
      probes.push_back(i);
      return Sign(c.keys[static_cast<size_t>(i)] - c.key);
    });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(probes, c.probes);
  }
}

TEST(SteppedSearchTest, RepeatedKeysFindAnEqualEntryOrTheInsertPosition) {
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    // Sizes 0 to 70 hold even keys from 0 to 22, many repeated; odd probe keys are always absent
    // and must give the std::lower_bound position.
    const auto n = static_cast<int32_t>(rng() % 71);
    std::vector<int32_t> keys(static_cast<size_t>(n));
    for (int32_t& k : keys) k = static_cast<int32_t>(rng() % 12) * 2;
    std::sort(keys.begin(), keys.end());
    for (int32_t key = -1; key <= 24; ++key) {
      const int32_t r =
          SteppedSearch(n, [&](int32_t i) { return Sign(keys[static_cast<size_t>(i)] - key); });
      const bool present = std::binary_search(keys.begin(), keys.end(), key);
      if (present) {
        ASSERT_TRUE(r >= 0 && r < n && keys[static_cast<size_t>(r)] == key) << round << " " << key;
      } else {
        ASSERT_EQ(r, std::lower_bound(keys.begin(), keys.end(), key) - keys.begin()) << round;
      }
    }
  }
}

// --- TSortedPtrArray ----------------------------------------------------------

TEST(TSortedPtrArrayTest, IssuesKeysFromZeroUpward) {
  // LastKey starts at -1 and issuing keys adds no entries.
  TSortedPtrArray<int> a(0, 10, 1000);
  EXPECT_EQ(a.LastKey(), -1);
  for (int32_t expect = 0; expect < 5; ++expect) EXPECT_EQ(a.GetNextKeyValue(), expect);
  EXPECT_EQ(a.LastKey(), 4);
  EXPECT_EQ(a.ItemCount(), 0);
}

TEST(TSortedPtrArrayTest, KeysIssuedAreNotReusedAfterDeletion) {
  TSortedPtrArray<int> a(0, 10, 1000);
  int value = 0;
  for (int i = 0; i < 3; ++i) a.Insert(a.GetNextKeyValue(), &value);
  // Deleting the highest issued keys does not wind the counter back.
  a.Delete(2);
  a.Delete(1);
  EXPECT_EQ(a.GetNextKeyValue(), 3);
}

TEST(TSortedPtrArrayTest, InsertKeepsKeysAscendingAndFindReturnsThePointer) {
  std::vector<int> objects(64);
  std::vector<int32_t> keys(objects.size());
  for (size_t i = 0; i < keys.size(); ++i) keys[i] = static_cast<int32_t>(3 * i + 1);
  // Keys 3i + 1 go in shuffled with max step 25, so the table grows several times; at the end key
  // 3i + 1 sits at position i, which key / 3 gives.
  std::shuffle(keys.begin(), keys.end(), std::mt19937(3));
  TSortedPtrArray<int> a(0, 10, 25);
  for (int32_t key : keys) {
    a.Insert(key, &objects[static_cast<size_t>(key / 3)]);
    ASSERT_TRUE(std::is_sorted(a.Keys().begin(), a.Keys().end()));
  }
  ASSERT_EQ(a.ItemCount(), 64);
  for (int32_t key = -2; key < 200; ++key) {
    // Present keys run from 1 to 3 · 63 + 1 = 190; the loop also probes below the first entry and
    // past the last.
    const bool present = key % 3 == 1 && key >= 1 && key <= 190;
    SCOPED_TRACE(key);
    if (present) {
      EXPECT_EQ(a.Find(key), &objects[static_cast<size_t>(key / 3)]);
      EXPECT_EQ(a.FindPosition(key), key / 3);
      EXPECT_EQ(a.FindPositionForInsert(key), key / 3);
    } else {
      EXPECT_EQ(a.Find(key), nullptr);
      EXPECT_EQ(a.FindPosition(key), -1);
    }
  }
}

TEST(TSortedPtrArrayTest, SecondInsertGoesBeforeOrAfterTheOnlyEntry) {
  struct Case {
    int32_t key;
    std::vector<int32_t> expect;
  };
  // With one entry, Insert compares directly, and an equal key goes after it, so a second 5 lands
  // at position 1.
  const Case cases[] = {{4, {4, 5}}, {5, {5, 5}}, {6, {5, 6}}};
  int x = 0;
  int y = 0;
  for (const Case& c : cases) {
    TSortedPtrArray<int> a(0, 10, 1000);
    a.Insert(5, &x);
    a.Insert(c.key, &y);
    EXPECT_EQ(std::vector<int32_t>(a.Keys().begin(), a.Keys().end()), c.expect);
    EXPECT_EQ(a.Item(c.key < 5 ? 0 : 1), &y);
  }
}

TEST(TSortedPtrArrayTest, DeleteRemovesFromBothStorages) {
  int objects[4] = {};
  TSortedPtrArray<int> a(0, 10, 1000);
  for (int32_t k = 0; k < 4; ++k) a.Insert(k * 10, &objects[k]);
  a.Delete(10);
  EXPECT_EQ(std::vector<int32_t>(a.Keys().begin(), a.Keys().end()),
            (std::vector<int32_t>{0, 20, 30}));
  EXPECT_EQ(std::vector<int*>(a.Items().begin(), a.Items().end()),
            (std::vector<int*>{&objects[0], &objects[2], &objects[3]}));
  a.DeleteByPosition(2);
  EXPECT_EQ(a.ItemCount(), 2);
  EXPECT_EQ(a.Find(30), nullptr);
  // Deletes lower the count before resizing, so the capacity of 20 from four inserts is kept.
  EXPECT_EQ(a.Capacity(), 20);
}

TEST(TSortedPtrArrayTest, DeleteOfAnEmptyArrayRaises) {
  TSortedPtrArray<int> a(0, 10, 1000);
  try {
    a.Delete(0);
    FAIL() << "no exception";
  } catch (const ESFSError& e) {
    EXPECT_STREQ(e.what(), "TSortedPtrArray.Delete - no elements in array!");
  }
}

TEST(TSortedPtrArrayTest, DeleteOfAnAbsentKeyRaisesAndLeavesTheArray) {
  struct Case {
    std::vector<int32_t> keys;
    int32_t key;
    const char* text;
  };
  // The text is the constant prefix, the key, the count and a closing exclamation mark.
  const Case cases[] = {
      {{7}, 5, "TSortedPtrArray.Delete - element not found, key = 5, itemCount = 1!"},
      {{7}, 8, "TSortedPtrArray.Delete - element not found, key = 8, itemCount = 1!"},
      {{1, 3, 5}, 4, "TSortedPtrArray.Delete - element not found, key = 4, itemCount = 3!"},
      {{1, 3, 5}, -12, "TSortedPtrArray.Delete - element not found, key = -12, itemCount = 3!"},
  };
  int x = 0;
  for (const Case& c : cases) {
    TSortedPtrArray<int> a(0, 10, 1000);
    for (int32_t k : c.keys) a.Insert(k, &x);
    try {
      a.Delete(c.key);
      ADD_FAILURE() << "no exception for " << c.key;
    } catch (const ESFSError& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
    // The lookup throws before DeleteByPosition, so the keys stay as inserted.
    EXPECT_EQ(std::vector<int32_t>(a.Keys().begin(), a.Keys().end()), c.keys);
  }
}

TEST(TSortedPtrArrayTest, GrowsLikeTheIntegerArrayWithNullPointers) {
  TSortedPtrArray<int> a(0, 10, 25);
  std::vector<int32_t> capacities;
  int x = 0;
  for (int32_t k = 0; k < 120; ++k) {
    const int32_t before = a.Capacity();
    a.Insert(k, &x);
    if (a.Capacity() != before) capacities.push_back(a.Capacity());
  }
  // With max step 25 the step caps on the second growth: capacity 20, then 20 + 25, then 25 more
  // each time.
  EXPECT_EQ(capacities, (std::vector<int32_t>{20, 45, 70, 95, 120}));
  a.SetSize(0);
  // After the release, SetSize(3) grows from capacity 0 and keeps no old slots, so keys read 0 and
  // pointers null.
  a.SetSize(3);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(a.Item(i), nullptr);
    EXPECT_EQ(a.Key(i), 0);
  }
}

// --- TSFSHeadersArray -------------------------------------------------------

TEST(TSFSHeaderTest, IsTheSixteenByteDiskLayout) {
  EXPECT_EQ(sizeof(TSFSHeader), 16u);
  EXPECT_EQ(offsetof(TSFSHeader, PackedSize), 0u);
  EXPECT_EQ(offsetof(TSFSHeader, UnpackedSize), 4u);
  EXPECT_EQ(offsetof(TSFSHeader, BlockCRC), 8u);
  EXPECT_EQ(offsetof(TSFSHeader, NextBlockOffset), 12u);
}

TEST(TSFSHeadersArrayTest, FindPositionGivesTheBlockHoldingTheOffset) {
  TSFSHeadersArray a;
  a.AppendItem({10, 1000, 0xAA, 154}, 0);
  a.AppendItem({20, 4000, 0xBB, 190}, 1000);
  a.AppendItem({30, 700, 0xCC, 236}, 5000);
  struct Case {
    int64_t offset;
    int32_t block;
  };
  // Blocks start at 0, 1000 and 5000; offsets below 0 fall to block 0, and offsets past the last
  // start fall to block 2.
  const Case cases[] = {{-1, 0},   {0, 0},    {999, 0},  {1000, 1},     {1001, 1},
                        {4999, 1}, {5000, 2}, {9999, 2}, {1LL << 40, 2}};
  for (const Case& c : cases) EXPECT_EQ(a.FindPosition(c.offset), c.block) << c.offset;
  EXPECT_EQ(a.Header(1), (TSFSHeader{20, 4000, 0xBB, 190}));
  EXPECT_EQ(a.Offset(2), 5000);
}

TEST(TSFSHeadersArrayTest, EmptyIndexGivesZero) {
  TSFSHeadersArray a;
  // On an empty index the search gives 0; the clip to the last entry turns it into -1, and the
  // final check turns that back into 0.
  for (int64_t offset : {-5LL, 0LL, 1LL, 1LL << 50}) EXPECT_EQ(a.FindPosition(offset), 0);
}

TEST(TSFSHeadersArrayTest, FindPositionOverEverySize) {
  for (int32_t n = 1; n <= 70; ++n) {
    TSFSHeadersArray a;
    for (int32_t i = 0; i < n; ++i) a.AppendItem({}, 100 + 1000LL * i);
    for (int64_t offset = 0; offset < 1000LL * n + 500; offset += 250) {
      // Block i starts at 100 + 1000i, so an offset of 100 or more lies in block (offset - 100) /
      // 1000, capped at the last block, and offset 0 still gives 0.
      const int64_t expect = offset < 100 ? 0 : std::min<int64_t>((offset - 100) / 1000, n - 1);
      ASSERT_EQ(a.FindPosition(offset), expect) << "n=" << n << " offset=" << offset;
    }
  }
}

TEST(TSFSHeadersArrayTest, GrowsInStepsOfAHundredDoubling) {
  TSFSHeadersArray a;
  EXPECT_EQ(a.GrowStep(), 100);
  EXPECT_EQ(a.ShrinkStep(), 100);
  EXPECT_EQ(a.MaxStep(), 10000);
  EXPECT_EQ(a.Capacity(), 0);
  std::vector<int32_t> capacities;
  for (int32_t i = 0; i < 1500; ++i) {
    const int32_t before = a.Capacity();
    a.AppendItem({static_cast<uint32_t>(i), 0, 0, 0}, i);
    if (a.Capacity() != before) capacities.push_back(a.Capacity());
  }
  // Step 100 doubles before each growth: counts 1, 201, 601 and 1401 take steps 200, 400, 800 and
  // 1600, and capacities 200, 600, 1400 and 3000.
  EXPECT_EQ(capacities, (std::vector<int32_t>{200, 600, 1400, 3000}));
  EXPECT_EQ(a.Header(1499).PackedSize, 1499u);
  a.SetSize(0);
  EXPECT_EQ(a.ItemCount(), 0);
  EXPECT_EQ(a.Capacity(), 0);
}

}  // namespace
}  // namespace qv
