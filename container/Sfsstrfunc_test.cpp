/*
 * Tests the collation tables and name comparisons. First it checks the fixed Turkish and 1252
 * order and upper-case tables against facts written out separately. Then it checks the tables
 * SetSfsLocale builds from a locale, the directory's name comparison and its laws, the limited,
 * case-sensitive and raw variants, the fallback state, and how a locale id is picked from
 * environment strings. The tables are global and shared by every comparison, so each fixture sets
 * its locale in SetUp and TearDown goes back to DefaultSfsLocale(). The test locales
 * BackwardsLocale and TieLocale implement ISfsLocale to reach table-building paths that the fixed
 * tables cannot.
 */
#include "Sfsstrfunc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace qv {
namespace {

using namespace std::string_literals;

// Reduces a comparison result to -1, 0 or 1, so tests can check the direction without the size;
// Sign(-16) is -1.
int Sign(int v) {
  return (v > 0) - (v < 0);
}

// A table has 256 slots, so it is a permutation exactly when every value 0..255 is seen; if all
// are present, none can repeat.
bool IsPermutation(const TCharTable& t) {
  std::array<bool, 256> seen{};
  for (uint8_t v : t) seen[v] = true;
  for (bool s : seen) {
    if (!s) return false;
  }
  return true;
}

// Chooses a locale for one test and brings back the user's afterwards.
class SfsLocaleTest : public ::testing::Test {
 protected:
  // TearDown runs before the fixture's locale_ member is destroyed, so the tables stop using that
  // locale while it still exists, as SetSfsLocale requires.
  void TearDown() override { SetSfsLocale(DefaultSfsLocale()); }
};

class Win1252Test : public SfsLocaleTest {
 protected:
  void SetUp() override { SetSfsLocale(locale_); }
  // The locale is a member so that it lives as long as the tables built from it are used.
  TSfsTableLocale locale_{kEnglishLocaleId};
};

class TurkishTest : public SfsLocaleTest {
 protected:
  void SetUp() override { SetSfsLocale(locale_); }
  TSfsTableLocale locale_{kTurkishLocaleId};
};

// --- fixed tables -------------------------------------------------------------

TEST(TurkishTablesTest, OrderIsAPermutationWithTheKnownAnchors) {
  // Worked anchors: NUL comes first, space second, then controls 0x01..0x1F at 2..32. Small a is
  // 65 and capital A is 72; the six accented small a forms E5, E0, E2, E1, E3, E6 take 66..71.
  const TCharTable& order = TurkishOrder();
  EXPECT_TRUE(IsPermutation(order));
  EXPECT_EQ(order[0x00], 0);
  EXPECT_EQ(order[0x20], 1);
  EXPECT_EQ(order[0x01], 2);
  EXPECT_EQ(order[0x1F], 32);
  EXPECT_EQ(order[0x21], 33);
  EXPECT_EQ(order[0x40], 64);
  EXPECT_EQ(order[0x61], 65);
  EXPECT_EQ(order[0x41], 72);
  EXPECT_EQ(order[0x9E], 255);
  // The i family: dotless small, accented smalls, I, accented capitals, i, dotted capital.
  const uint8_t iFamily[] = {0xFD, 0xEF, 0xEE, 0xED, 0xEC, 0x49,
                             0xCD, 0xCE, 0xCF, 0xCC, 0x69, 0xDD};
  // Each member must be exactly one order value after the one before it, so the family forms an
  // unbroken run.
  for (size_t k = 1; k < std::size(iFamily); ++k) {
    EXPECT_EQ(order[iFamily[k]], order[iFamily[k - 1]] + 1) << std::hex << int(iFamily[k]);
  }
  // s, S, sharp s, s cedilla and its capital, then t.
  const uint8_t sFamily[] = {0x73, 0x53, 0xDF, 0xFE, 0xDE, 0x74};
  for (size_t k = 1; k < std::size(sFamily); ++k) {
    EXPECT_EQ(order[sFamily[k]], order[sFamily[k - 1]] + 1);
  }
}

// The Turkish collation as a plain list of bytes in ascending order, written
// independently of the table so that a slip in either shows.
TEST(TurkishTablesTest, OrderMatchesTheByteList) {
  // Items are separated by ", " and listed in ascending collation order. Each item is either one
  // two-digit hex byte or a range "lo-hi".
  const std::string list =
      "00, 20, 01-1F, 21-40, 61, E5, E0, E2, E1, E3, E6, 41, C5, C0, C2, C1, C3, C6, E4, C4, 62, "
      "42, 63, 43, E7, C7, 64, 44, 65, E9-EB, E8, 45, C9-CB, C8, 66, 46, 67, 47, F0, D0, 68, 48, "
      "FD, EF, EE, ED, EC, 49, CD-CF, CC, 69, DD, 6A, 4A, 6B, 4B, 6C, 4C, 6D, 4D, 6E, F1, 4E, D1, "
      "6F, F3, F2, F4-F5, 4F, D3-D4, D2, D5, F6, D6, 70, 50, 71, 51, 72, 52, 73, 53, DF, FE, DE, "
      "74, 54, 75, FB, F9-FA, 55, DA-DB, D9, FC, DC, 76, 56, 77, 57, 78, 58, 79, FF, 59, 7A, "
      "5A-60, 7B-7F, 82-8C, 91-9C, 9F-BF, D7-D8, F7-F8, 80-81, 8D-90, 9D-9E";
  std::vector<int> bytes;
  size_t at = 0;
  while (at < list.size()) {
    // find returns npos for the last item; clamping to list.size() lets that item run to the end,
    // and at = end + 2 then ends the loop.
    const size_t end = std::min(list.find(", ", at), list.size());
    const std::string item = list.substr(at, end - at);
    const int lo = std::stoi(item.substr(0, 2), nullptr, 16);
    // A range item has five characters: "E9-EB" gives lo from characters 0-1 and hi from 3-4, and
    // pushes E9, EA, EB.
    const int hi = item.size() > 2 ? std::stoi(item.substr(3, 2), nullptr, 16) : lo;
    for (int c = lo; c <= hi; ++c) bytes.push_back(c);
    at = end + 2;
  }
  // Guards the indexing below: a missing or extra item changes the count away from 256.
  ASSERT_EQ(bytes.size(), 256u);
  for (size_t v = 0; v < bytes.size(); ++v) {
    // The byte at list position v must have order value v.
    EXPECT_EQ(TurkishOrder()[static_cast<size_t>(bytes[v])], v) << std::hex << bytes[v];
  }
}

TEST(TurkishTablesTest, UpperCasing) {
  struct Case {
    uint8_t c, upper;
  };
  // Turkish cases: i upper-cases to dotted capital 0xDD, and dotless 0xFD upper-cases to plain I.
  // Bytes 0xDF, 0xF7 and 0xFF stay unchanged.
  const Case cases[] = {
      {0x61, 0x41}, {0x68, 0x48}, {0x69, 0xDD}, {0x6A, 0x4A}, {0x7A, 0x5A}, {0x41, 0x41},
      {0x49, 0x49}, {0xDD, 0xDD}, {0xE0, 0xC0}, {0xF0, 0xD0}, {0xF6, 0xD6}, {0xF7, 0xF7},
      {0xF8, 0xF8}, {0xF9, 0xD9}, {0xFC, 0xDC}, {0xFD, 0x49}, {0xFE, 0xDE}, {0xFF, 0xFF},
      {0x20, 0x20}, {0x00, 0x00}, {0x9A, 0x9A}, {0x7B, 0x7B}, {0x60, 0x60}, {0xDF, 0xDF},
  };
  for (const Case& c : cases) EXPECT_EQ(TurkishUpper()[c.c], c.upper) << std::hex << int(c.c);
}

TEST(Win1252TablesTest, OrderIsAPermutationLaidOutLikeTheTurkishOne) {
  const TCharTable& order = Win1252Order();
  const TCharTable& upper = Win1252Upper();
  ASSERT_TRUE(IsPermutation(order));
  EXPECT_EQ(order[0x00], 0);
  EXPECT_EQ(order[0x20], 1);
  // Space takes order value 1, so each control byte moves up by one: 0x1F gets 32. Bytes
  // 0x21..0x40 keep their own value.
  for (int c = 0x01; c <= 0x1F; ++c) EXPECT_EQ(order[c], c + 1);
  for (int c = 0x21; c <= 0x40; ++c) EXPECT_EQ(order[c], c);
  EXPECT_EQ(order[0x61], 65);
  EXPECT_EQ(order[0x41], 66);
  // Every small letter stands just before its capital.
  for (int c = 0; c < 256; ++c) {
    // Only bytes that have a different capital are checked; the capital's order value must be the
    // small letter's plus one.
    if (upper[c] != c) {
      EXPECT_EQ(order[upper[c]], order[c] + 1) << std::hex << c;
    }
  }
  // Accented forms come after their base letter and before the next one.
  struct Accent {
    uint8_t accented, base, next;
  };
  const Accent accents[] = {{0xE0, 'a', 'b'}, {0xC6, 'a', 'b'}, {0xE7, 'c', 'd'}, {0xE9, 'e', 'f'},
                            {0xCB, 'e', 'f'}, {0x83, 'f', 'g'}, {0xEF, 'i', 'j'}, {0xF1, 'n', 'o'},
                            {0xF8, 'o', 'p'}, {0x9C, 'o', 'p'}, {0x9A, 's', 't'}, {0xDF, 's', 't'},
                            {0xFC, 'u', 'v'}, {0xFF, 'y', 'z'}, {0x9F, 'y', 'z'}};
  for (const Accent& a : accents) {
    EXPECT_GT(order[a.accented], order[a.base]) << std::hex << int(a.accented);
    EXPECT_LT(order[a.accented], order[a.next]) << std::hex << int(a.accented);
  }
  // The symbols follow all letters.
  for (int c : {0x5B, 0x5F, 0x60, 0x7B, 0x7F, 0x80, 0x99, 0xA0, 0xBF, 0xD7, 0xF7}) {
    EXPECT_GT(order[c], order[0x8E]) << std::hex << c;  // small z caron's capital ends the letters
  }
}

TEST(Win1252TablesTest, UpperCasing) {
  struct Case {
    uint8_t c, upper;
  };
  const Case cases[] = {
      {0x61, 0x41}, {0x69, 0x49}, {0x7A, 0x5A}, {0x41, 0x41}, {0x60, 0x60}, {0x7B, 0x7B},
      {0xE0, 0xC0}, {0xF6, 0xD6}, {0xF7, 0xF7}, {0xF8, 0xD8}, {0xFD, 0xDD}, {0xFE, 0xDE},
      {0xFF, 0x9F}, {0x9A, 0x8A}, {0x9C, 0x8C}, {0x9E, 0x8E}, {0x83, 0x83}, {0xDF, 0xDF},
      {0xC0, 0xC0}, {0xB5, 0xB5}, {0x20, 0x20}, {0x00, 0x00},
  };
  for (const Case& c : cases) EXPECT_EQ(Win1252Upper()[c.c], c.upper) << std::hex << int(c.c);
}

// --- table building -----------------------------------------------------------

void ExpectConsistentOrderTables(const TCharTable& upper) {
  const TSfsTables& t = SfsTables();
  ASSERT_TRUE(t.UseOrder);
  for (int c = 0; c < 256; ++c) {
    // OrderToChar must invert CharOrder. UpperOrder must map a byte's order value to its capital's
    // order value; in 1252, UpperOrder[65] (a) is 66 (A).
    EXPECT_EQ(t.OrderToChar[t.CharOrder[c]], c);
    EXPECT_EQ(t.UpperOrder[t.CharOrder[c]], t.CharOrder[upper[c]]);
  }
}

TEST_F(Win1252Test, TablesFollowTheLocalesSingleCharacterOrder) {
  // The built CharOrder must equal the fixed 1252 table.
  EXPECT_EQ(SfsTables().CharOrder, Win1252Order());
  ExpectConsistentOrderTables(Win1252Upper());
}

TEST_F(TurkishTest, TablesAreTheTurkishOnes) {
  EXPECT_EQ(SfsTables().CharOrder, TurkishOrder());
  ExpectConsistentOrderTables(TurkishUpper());
}

// A locale that orders the bytes backwards after NUL, to show the order is
// counted from the locale's comparisons and not taken from a fixed table.
class BackwardsLocale : public ISfsLocale {
 public:
  explicit BackwardsLocale(uint32_t id) : id_(id) {}
  uint32_t DefaultLocaleId() const override { return id_; }
  // Compares by Rank, so every byte except NUL collates in reverse byte order.
  int CompareChars(uint8_t a, uint8_t b) const override { return Rank(a) - Rank(b); }
  uint8_t UpperChar(uint8_t c) const override { return c; }
  int CompareTextIgnoreCase(std::string_view, std::string_view) const override { return 0; }
  int CompareTextCase(std::string_view, std::string_view) const override { return 0; }
  uint8_t OemToAnsiChar(uint8_t c) const override { return c; }
  uint8_t AnsiToOemChar(uint8_t c) const override { return c; }
  // NUL ranks 0, byte 1 ranks 255, byte 255 ranks 1.
  static int Rank(uint8_t c) { return c == 0 ? 0 : 256 - c; }

 private:
  uint32_t id_;
};

TEST_F(SfsLocaleTest, OrderIsCountedFromTheLocalesComparisons) {
  BackwardsLocale locale(kEnglishLocaleId);
  SetSfsLocale(locale);
  const TSfsTables& t = SfsTables();
  ASSERT_TRUE(t.UseOrder);
  for (int c = 0; c < 256; ++c) {
    // Each byte's order value must equal its rank; 'a' (97) gets 159.
    EXPECT_EQ(t.CharOrder[c], BackwardsLocale::Rank(static_cast<uint8_t>(c)));
    EXPECT_EQ(t.UpperOrder[c], c);  // no case pairs
  }
  // Byte 1 has order 255 and byte 2 has 254, so "\x01" sorts after; 'b' (158) sorts before 'a'
  // (159).
  EXPECT_GT(Q_AnsiPCompText("\x01", "\x02"), 0);
  EXPECT_LT(Q_AnsiPCompText("b", "a"), 0);
}

TEST_F(SfsLocaleTest, TurkishIdTakesTheFixedTablesWhateverTheHooksSay) {
  BackwardsLocale locale(kTurkishLocaleId);
  // The id alone selects the fixed tables; the reversed CompareChars is not used.
  SetSfsLocale(locale);
  EXPECT_EQ(SfsTables().CharOrder, TurkishOrder());
  ExpectConsistentOrderTables(TurkishUpper());
}

// --- name comparison ----------------------------------------------------------

struct CompareCase {
  std::string s1, s2;
  int sign;
};

void ExpectComparisons(const std::vector<CompareCase>& cases) {
  for (const CompareCase& c : cases) {
    // Labels any failure with the pair being compared.
    SCOPED_TRACE('"' + c.s1 + "\" vs \"" + c.s2 + '"');
    EXPECT_EQ(Sign(Q_AnsiPCompText(c.s1, c.s2)), c.sign);
    // Checking both argument orders also tests that swapping the names flips the sign, for every
    // case.
    EXPECT_EQ(Sign(Q_AnsiPCompText(c.s2, c.s1)), -c.sign);
  }
}

TEST_F(Win1252Test, NamesCompareByTheirUpperCaseForms) {
  ExpectComparisons({
      {"Settings.xml", "SETTINGS.XML", 0},
      {"settings.XML", "Settings.xml", 0},
      {"abc", "abcd", -1},   // a prefix orders first
      {"abc", "abc d", -1},  // a trailing space and more is another name
      {"abc", "abc ", -1},
      {"abc", "abd", -1},
      {"a", "B", -1},
      {"b", "A", 1},
      {"", "", 0},
      {"", "a", -1},
      {"a b", "ab", -1},  // the space orders before every letter
      {"1", "a", -1},
      {"_", "z", 1},  // symbols order after letters
      {"a{", "a~", -1},
      {"\xC9t\xE9", "\xE9T\xC9", 0},
      {"\xE9", "e", 1},
      {"\xE9", "F", -1},
      {"\xFF", "\x9F", 0},
      {"\x9A", "\x8A", 0},
      {"I", "i", 0},
      {"x\0yz"s, "x", 0},  // a NUL ends the text
      {"x\0yz"s, "x\0ab"s, 0},
  });
  // The result is the difference of the upper-case order values, not only its sign.
  EXPECT_EQ(Q_AnsiPCompText("a", "B"), 66 - 82);  // upper-case order values of A and B
}

TEST_F(TurkishTest, DottedAndDotlessIAreDifferentLetters) {
  ExpectComparisons({
      {"file", "FILE", 1},     // i is not the small form of I
      {"f\xFDle", "FILE", 0},  // dotless i is
      {"file", "F\xDDLE", 0},  // and i goes with the dotted capital
      {"I", "\xDD", -1},
      {"\xFD", "i", -1},
      {"Settings.xml", "SETTINGS.XML", 1},
      {"SETT\xDDNGS.XML", "Settings.xml", 0},
      {"\xFEu", "\xDEU", 0},
      {"s", "\xFE", -1},
      {"\xFE", "t", -1},
      {"\xF0", "\xD0", 0},
      {"abc", "abcd", -1},
      {"abc", "abc d", -1},
      {"a", "B", -1},
      {"\xE4", "\xC4", 0},
  });
}

// Comparison laws on random names: reflexive, antisymmetric, transitive, and
// equal exactly when every position holds the same letter in either case.
void ExpectComparisonLaws(const TCharTable& upper) {
  // Mixes ASCII with bytes whose casing differs between the two tables (FD/DD, E9/C9, FF/9F). The
  // alphabet holds no NUL.
  const std::string alphabet = "aAiI \xFD\xDD\xE9\xC9zZ_1\xFF\x9F";
  // A fixed seed gives the same 40 names on every run.
  std::mt19937 rng(99);
  std::vector<std::string> names(40);
  for (std::string& n : names) {
    // Lengths 0..3, so empty names and prefixes of other names appear.
    const size_t len = rng() % 4;
    for (size_t k = 0; k < len; ++k) n += alphabet[rng() % alphabet.size()];
  }
  // Names are equal only at equal length, since a prefix orders first, and only if each position
  // holds the same byte or shares a capital.
  auto same = [&upper](const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k) {
      const auto x = static_cast<uint8_t>(a[k]);
      const auto y = static_cast<uint8_t>(b[k]);
      if (x != y && upper[x] != upper[y]) return false;
    }
    return true;
  };
  for (const std::string& a : names) {
    for (const std::string& b : names) {
      const int ab = Sign(Q_AnsiPCompText(a, b));
      ASSERT_EQ(ab, -Sign(Q_AnsiPCompText(b, a)));
      ASSERT_EQ(ab == 0, same(a, b)) << a << " / " << b;
      for (const std::string& c : names) {
        // Transitivity is checked only where a <= b and b <= c, across all 40^3 triples.
        if (ab <= 0 && Sign(Q_AnsiPCompText(b, c)) <= 0) {
          ASSERT_LE(Q_AnsiPCompText(a, c), 0) << a << " / " << b << " / " << c;
        }
      }
    }
  }
}

TEST_F(Win1252Test, ComparisonLaws) {
  ExpectComparisonLaws(Win1252Upper());
}
TEST_F(TurkishTest, ComparisonLaws) {
  ExpectComparisonLaws(TurkishUpper());
}

// --- the other comparison functions ---------------------------------------------

TEST_F(Win1252Test, LimitedAndCaseSensitiveVariants) {
  // With maxLen 3, "abc" and "ABC" match. With 4, X is compared with Y, giving a negative result.
  // maxLen 0 compares nothing and returns 0.
  EXPECT_EQ(Q_AnsiCompTextL("abcX", "ABCy", 3), 0);
  EXPECT_LT(Q_AnsiCompTextL("abcX", "ABCy", 4), 0);
  EXPECT_EQ(Q_AnsiCompTextL("x", "y", 0), 0);
  // Order values a 65 and A 66 give -1.
  EXPECT_EQ(Q_AnsiPCompStr("a", "A"), 65 - 66);  // by order values: a before A
  EXPECT_GT(Q_AnsiPCompStr("B", "a"), 0);        // raw bytes would say otherwise
  EXPECT_EQ(Q_AnsiPCompStr("abc", "abc"), 0);
  EXPECT_LT(Q_AnsiPCompStr("ab", "abc"), 0);
  EXPECT_EQ(Q_AnsiPCompStr("ab\0x"s, "ab"), 0);
  EXPECT_EQ(Q_AnsiCompStrL("abX", "abY", 2), 0);
  EXPECT_LT(Q_AnsiCompStrL("abX", "abY", 3), 0);
  const TSfsTables& t = SfsTables();
  EXPECT_EQ(Q_PCompText("abc", "abc"), 0);
  // Raw texts first differ at 'c' and 'd', and the result is the difference of their UpperOrder
  // entries, indexed by the raw bytes.
  EXPECT_EQ(Q_PCompText("abc", "abd"), t.UpperOrder['c'] - t.UpperOrder['d']);
  EXPECT_EQ(Q_CompTextL("abc", "abd", 2), 0);
  EXPECT_EQ(Q_CompTextL("x", "y", 0), 0);
}

TEST(RawComparisonTest, CaseSensitiveByteDifferences) {
  struct Case {
    std::string s1, s2;
    int result;
  };
  // The shorter text's end counts as 0, so "ab" vs "abc" gives -'c'. 'A' - 'a' is -32. "" vs
  // "\xFF" gives -255, so bytes count as unsigned.
  const Case cases[] = {
      {"abc", "abd", -1}, {"abd", "abc", 1},         {"ab", "abc", -'c'}, {"", "", 0},
      {"A", "a", -32},    {"\xE9", "e", 0xE9 - 'e'}, {"a\0b"s, "a", 0},   {"", "\xFF", -0xFF},
  };
  for (const Case& c : cases) EXPECT_EQ(Q_PCompStr(c.s1, c.s2), c.result) << c.s1 << "/" << c.s2;
  EXPECT_EQ(Q_CompStrL("abcx", "abcy", 3), 0);
  // 'x' - 'y' is -1 once the fourth byte is included.
  EXPECT_EQ(Q_CompStrL("abcx", "abcy", 4), -1);
  EXPECT_EQ(Q_CompStrL("x", "y", 0), 0);
}

TEST_F(TurkishTest, OrderFormsInPlace) {
  std::string s = "aA";
  EXPECT_EQ(&Q_PStrToAnsi(s), &s);
  // Turkish order values are a 65 (0x41) and A 72 (0x48), and each byte is replaced by its value.
  EXPECT_EQ(s, "\x41\x48");  // order values 65 and 72
  std::string stop = "a\0a"s;
  Q_PStrToAnsi(stop);
  // The first 'a' becomes order value 65, which is 'A'; the NUL stops the conversion.
  EXPECT_EQ(stop, "A\0a"s);  // nothing after the NUL changes
  std::string all;
  // Bytes 1..255 with no NUL, so the whole text converts. OrderToChar inverts CharOrder, so the
  // round trip gives back the input.
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  std::string round = all;
  Q_PStrToOem(Q_PStrToAnsi(round));
  EXPECT_EQ(round, all);
}

// --- fallback state -------------------------------------------------------------

// Single characters compare without regard to case, so "a" and "A" tie and the
// order is no permutation. The whole-text comparisons are counted.
class TieLocale : public ISfsLocale {
 public:
  uint32_t DefaultLocaleId() const override { return kEnglishLocaleId; }
  // Comparing by the capitals' order values makes a and A tie, so the counted order cannot be a
  // permutation.
  int CompareChars(uint8_t a, uint8_t b) const override {
    return Win1252Order()[Win1252Upper()[a]] - Win1252Order()[Win1252Upper()[b]];
  }
  uint8_t UpperChar(uint8_t c) const override { return Win1252Upper()[c]; }
  int CompareTextIgnoreCase(std::string_view a, std::string_view b) const override {
    ++ignoreCaseCalls;
    lastA = a;
    lastB = b;
    return base_.CompareTextIgnoreCase(a, b);
  }
  int CompareTextCase(std::string_view a, std::string_view b) const override {
    ++caseCalls;
    lastA = a;
    lastB = b;
    return base_.CompareTextCase(a, b);
  }
  // XOR with 1 and with 2 differ, so the test can tell which conversion filled which table.
  uint8_t OemToAnsiChar(uint8_t c) const override { return c ^ 1; }
  uint8_t AnsiToOemChar(uint8_t c) const override { return c ^ 2; }

  // Mutable because the overrides that count are const.
  mutable int ignoreCaseCalls = 0;
  mutable int caseCalls = 0;
  mutable std::string lastA, lastB;

 private:
  // Whole-text comparisons are passed on to a 1252 table locale.
  TSfsTableLocale base_{kEnglishLocaleId};
};

class FallbackTest : public SfsLocaleTest {
 protected:
  void SetUp() override { SetSfsLocale(locale_); }
  TieLocale locale_;
};

TEST_F(FallbackTest, TablesHoldUpperCasingAndCodePageConversions) {
  const TSfsTables& t = SfsTables();
  EXPECT_FALSE(t.UseOrder);
  for (int c = 0; c < 256; ++c) {
    EXPECT_EQ(t.UpperOrder[c], Win1252Upper()[c]);
    // In the fallback state, CharOrder holds OemToAnsiChar (c ^ 1) and OrderToChar holds
    // AnsiToOemChar (c ^ 2).
    EXPECT_EQ(t.CharOrder[c], c ^ 1);
    EXPECT_EQ(t.OrderToChar[c], c ^ 2);
  }
}

TEST_F(FallbackTest, NameComparisonAsksTheLocale) {
  EXPECT_EQ(Q_AnsiPCompText("Settings.xml", "SETTINGS.XML"), 0);
  EXPECT_LT(Q_AnsiPCompText("abc", "ABCD"), 0);
  // Each Q_AnsiPCompText call asks the locale once.
  EXPECT_EQ(locale_.ignoreCaseCalls, 2);
  EXPECT_EQ(Q_AnsiPCompText("ab\0c"s, "AB"), 0);
  // Only the bytes before the NUL are passed to the locale.
  EXPECT_EQ(locale_.lastA, "ab");
  EXPECT_EQ(Q_AnsiCompTextL("abcX", "ABCy", 3), 0);
  // The limited variant passes only the first maxLen bytes of each name.
  EXPECT_EQ(locale_.lastA, "abc");
  EXPECT_EQ(locale_.lastB, "ABC");
  EXPECT_EQ(locale_.caseCalls, 0);
  EXPECT_LT(Q_AnsiPCompStr("a", "A"), 0);
  EXPECT_EQ(Q_AnsiCompStrL("abX", "abY", 2), 0);
  // The case-sensitive variants use CompareTextCase, once per call.
  EXPECT_EQ(locale_.caseCalls, 2);
}

TEST_F(FallbackTest, RawTextComparisonUsesTheUpperCaseBytes) {
  EXPECT_EQ(Q_PCompText("abc", "ABC"), 0);
  // UpperOrder holds the capital bytes here, so the result is 'C' - 'D'.
  EXPECT_EQ(Q_PCompText("abc", "ABD"), 'C' - 'D');
  // The end of "ab" counts as 0 against 'C'.
  EXPECT_EQ(Q_PCompText("ab", "ABC"), -'C');
  EXPECT_EQ(Q_CompTextL("abcX", "ABCy", 3), 0);
  std::string s = "ab";
  // 'a' ^ 1 is '`' and 'b' ^ 1 is 'c'. Q_PStrToOem then applies ^ 2: '`' gives 'b' and 'c' gives
  // 'a', which makes "ba".
  EXPECT_EQ(Q_PStrToAnsi(s), "`c");
  EXPECT_EQ(Q_PStrToOem(s), "ba");
}

// --- locale selection -----------------------------------------------------------

TEST(SfsLocaleIdTest, FirstSetVariableDecides) {
  struct Case {
    const char *lcAll, *lcCollate, *lang;
    uint32_t id;
  };
  // The first set variable decides even when it is not Turkish ("C", "en_US"). "TR_tr" gives 1033,
  // so the "tr" prefix must match in that case.
  const Case cases[] = {
      {"tr_TR.UTF-8", "", "", 1055},
      {"", "tr_TR", "", 1055},
      {"", "", "tr_TR.UTF-8", 1055},
      {"tr", "", "", 1055},
      {"en_US.UTF-8", "", "tr_TR", 1033},
      {"", "C", "tr_TR", 1033},
      {"", "", "", 1033},
      {"", "", "C.UTF-8", 1033},
      {"", "", "de_DE", 1033},
      {"TR_tr", "", "", 1033},
      {"", "tr_TR", "en_US", 1055},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SfsLocaleIdFor(c.lcAll, c.lcCollate, c.lang), c.id)
        << c.lcAll << "|" << c.lcCollate << "|" << c.lang;
  }
}

TEST_F(SfsLocaleTest, DefaultLocaleFollowsTheEnvironmentAndOrders) {
  // The default locale's id must match the one chosen from the environment.
  EXPECT_EQ(DefaultSfsLocale().DefaultLocaleId(), SfsLocaleIdFromEnvironment());
  SetSfsLocale(DefaultSfsLocale());
  // The locale the environment yields is expected to order single characters strictly, not fall
  // back.
  EXPECT_TRUE(SfsTables().UseOrder);
  EXPECT_EQ(Q_AnsiPCompText("Readme.TXT", "rEADME.txt"), 0);
}

}  // namespace
}  // namespace qv
