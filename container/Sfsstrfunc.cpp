/*
 * Builds one set of byte collation tables from a locale and uses them for text comparisons and
 * byte mappings. Build either takes the fixed Turkish order or ranks every byte through the
 * locale's CompareChars. If that ranking is a permutation, the tables work in order space;
 * otherwise the order tables hold the locale's OEM/ANSI conversions instead. The tables live in
 * one function-local static, built from the environment's locale on first use and replaced whole
 * by SetSfsLocale, which affects every later call. Every comparison first cuts its texts at the
 * first NUL, and the L variants also cut at maxLen.
 */
#include "Sfsstrfunc.h"

#include <initializer_list>
#include <stdexcept>

#include "SFSOsPosix.h"

namespace qv {

namespace {

// A run of bytes lo..hi that follow each other in a collation order.
struct TByteRun {
  uint8_t lo;
  uint8_t hi;
};
constexpr TByteRun One(uint8_t c) {
  return {c, c};
}

// Order values from the bytes listed in ascending order.
TCharTable OrderFromRuns(std::initializer_list<TByteRun> runs) {
  TCharTable order{};
  constexpr char kNotAPermutation[] = "collation runs are not a permutation";
  std::array<bool, 256> seen{};
  // Values are handed out in run order; e.g. One(0x00), One(0x20), {0x01, 0x1F} give 0x00 → 0,
  // 0x20 → 1, 0x01 → 2 and 0x1F → 32. A repeated byte or a total other than 256 raises
  // logic_error.
  int value = 0;
  for (const TByteRun& run : runs) {
    for (int c = run.lo; c <= run.hi; ++c) {
      if (value > 255 || seen[c]) throw std::logic_error(kNotAPermutation);
      seen[c] = true;
      order[c] = static_cast<uint8_t>(value++);
    }
  }
  if (value != 256) throw std::logic_error(kNotAPermutation);
  return order;
}

// Everything after the first NUL is ignored, as in a C string; a text with no NUL is used whole.
std::string_view CText(std::string_view s) {
  const size_t end = s.find('\0');
  return end == std::string_view::npos ? s : s.substr(0, end);
}

// The NUL cut comes first, then at most maxLen bytes; e.g. "ab\0cd" with maxLen 3 gives "ab".
std::string_view Head(std::string_view s, size_t maxLen) {
  return CText(s).substr(0, maxLen);
}

// Byte i of a NUL-free text, 0 past its end like a C terminator.
uint8_t At(std::string_view s, size_t i) {
  return i < s.size() ? static_cast<uint8_t>(s[i]) : 0;
}

// Order-form value at i; the terminator stays 0.
uint8_t OrderAt(const TSfsTables& t, std::string_view s, size_t i) {
  return i < s.size() ? t.CharOrder[static_cast<uint8_t>(s[i])] : 0;
}

// Pairs the tables with the locale that built them; the locale is held by pointer and used again
// by later comparisons, so it must outlive the state.
struct TState {
  TSfsTables tables;
  const ISfsLocale* locale;
};

TState Build(const ISfsLocale& locale) {
  TState s{{}, &locale};
  TSfsTables& t = s.tables;
  // The Turkish locale id takes the fixed tables and ignores the locale's CompareChars and
  // UpperChar.
  const bool turkish = locale.DefaultLocaleId() == kTurkishLocaleId;
  if (turkish) {
    t.CharOrder = TurkishOrder();
  } else {
    // Each byte's value is the number of bytes ranked strictly below it, at a cost of 65536
    // CompareChars calls; bytes the locale ranks as equal share a value and leave the following
    // values unused.
    for (int c = 0; c < 256; ++c) {
      int below = 0;
      for (int p = 0; p < 256; ++p) {
        below += locale.CompareChars(static_cast<uint8_t>(p), static_cast<uint8_t>(c)) < 0;
      }
      t.CharOrder[c] = static_cast<uint8_t>(below);  // 255 at most: c never precedes itself
    }
  }
  // UseOrder holds only if all 256 values occur, i.e. the ranking is a permutation, and
  // OrderToChar is then its inverse; with ties, later bytes overwrite earlier ones in OrderToChar.
  std::array<bool, 256> present{};
  for (int c = 0; c < 256; ++c) {
    t.OrderToChar[t.CharOrder[c]] = static_cast<uint8_t>(c);
    present[t.CharOrder[c]] = true;
  }
  t.UseOrder = true;
  for (bool p : present) t.UseOrder = t.UseOrder && p;
  for (int c = 0; c < 256; ++c) {
    const auto b = static_cast<uint8_t>(c);
    const uint8_t upper = turkish ? TurkishUpper()[b] : locale.UpperChar(b);
    // With a permutation, UpperOrder maps an order value to the order value of its capital;
    // without one, it maps a byte to its capital byte.
    if (t.UseOrder) {
      t.UpperOrder[t.CharOrder[b]] = t.CharOrder[upper];
    } else {
      t.UpperOrder[b] = upper;
    }
  }
  // Without a permutation the two order tables are refilled with the locale's OEM-to-ANSI and
  // ANSI-to-OEM maps, which is what Q_PStrToAnsi and Q_PStrToOem then apply.
  if (!t.UseOrder) {
    for (int c = 0; c < 256; ++c) {
      t.CharOrder[c] = locale.OemToAnsiChar(static_cast<uint8_t>(c));
      t.OrderToChar[c] = locale.AnsiToOemChar(static_cast<uint8_t>(c));
    }
  }
  return s;
}

TState& State() {
  // Built on the first call, so the environment is read at that moment.
  static TState state = Build(DefaultSfsLocale());
  return state;
}

}  // namespace

// Byte runs listed in ascending collation order; OrderFromRuns checks on first use that together
// they cover each byte exactly once.
const TCharTable& TurkishOrder() {
  // clang-format off
  static const TCharTable table = OrderFromRuns({
      One(0x00), One(0x20), {0x01, 0x1F}, {0x21, 0x40},
      One(0x61), One(0xE5), One(0xE0), One(0xE2), One(0xE1), One(0xE3), One(0xE6),
      One(0x41), One(0xC5), One(0xC0), One(0xC2), One(0xC1), One(0xC3), One(0xC6),
      One(0xE4), One(0xC4),
      One(0x62), One(0x42),
      One(0x63), One(0x43), One(0xE7), One(0xC7),
      One(0x64), One(0x44),
      One(0x65), {0xE9, 0xEB}, One(0xE8), One(0x45), {0xC9, 0xCB}, One(0xC8),
      One(0x66), One(0x46),
      One(0x67), One(0x47), One(0xF0), One(0xD0),
      One(0x68), One(0x48),
      One(0xFD), One(0xEF), One(0xEE), One(0xED), One(0xEC), One(0x49), {0xCD, 0xCF}, One(0xCC),
      One(0x69), One(0xDD),
      One(0x6A), One(0x4A), One(0x6B), One(0x4B), One(0x6C), One(0x4C), One(0x6D), One(0x4D),
      One(0x6E), One(0xF1), One(0x4E), One(0xD1),
      One(0x6F), One(0xF3), One(0xF2), {0xF4, 0xF5}, One(0x4F), {0xD3, 0xD4}, One(0xD2), One(0xD5),
      One(0xF6), One(0xD6),
      One(0x70), One(0x50), One(0x71), One(0x51), One(0x72), One(0x52),
      One(0x73), One(0x53), One(0xDF), One(0xFE), One(0xDE),
      One(0x74), One(0x54),
      One(0x75), One(0xFB), {0xF9, 0xFA}, One(0x55), {0xDA, 0xDB}, One(0xD9), One(0xFC), One(0xDC),
      One(0x76), One(0x56), One(0x77), One(0x57), One(0x78), One(0x58),
      One(0x79), One(0xFF), One(0x59),
      One(0x7A), {0x5A, 0x60},
      {0x7B, 0x7F}, {0x82, 0x8C}, {0x91, 0x9C}, {0x9F, 0xBF}, {0xD7, 0xD8}, {0xF7, 0xF8},
      {0x80, 0x81}, {0x8D, 0x90}, {0x9D, 0x9E},
  });
  // clang-format on
  return table;
}

const TCharTable& TurkishUpper() {
  static const TCharTable table = [] {
    TCharTable t{};
    for (int c = 0; c < 256; ++c) t[c] = static_cast<uint8_t>(c);
    // Statements later in this lambda override these shifts; e.g. 0x69 gets 0x49 here and 0xDD
    // below.
    for (int c = 0x61; c <= 0x7A; ++c) t[c] = static_cast<uint8_t>(c - 0x20);
    for (int c = 0xE0; c <= 0xF6; ++c) t[c] = static_cast<uint8_t>(c - 0x20);
    for (int c = 0xF9; c <= 0xFC; ++c) t[c] = static_cast<uint8_t>(c - 0x20);
    t[0x69] = 0xDD;  // dotted i has the dotted capital
    t[0xFD] = 0x49;  // dotless i has the plain capital I
    t[0xFE] = 0xDE;
    return t;
  }();
  return table;
}

// Laid out like the Turkish order: NUL, space, control bytes, punctuation and
// digits, then the letters, each small letter just before its capital and
// accented forms after their base letter, then the remaining symbols.
const TCharTable& Win1252Order() {
  // clang-format off
  static const TCharTable table = OrderFromRuns({
      One(0x00), One(0x20), {0x01, 0x1F}, {0x21, 0x40},
      One(0x61), One(0x41), One(0xE0), One(0xC0), One(0xE1), One(0xC1), One(0xE2), One(0xC2),
      One(0xE3), One(0xC3), One(0xE4), One(0xC4), One(0xE5), One(0xC5), One(0xE6), One(0xC6),
      One(0x62), One(0x42),
      One(0x63), One(0x43), One(0xE7), One(0xC7),
      One(0x64), One(0x44), One(0xF0), One(0xD0),
      One(0x65), One(0x45), One(0xE8), One(0xC8), One(0xE9), One(0xC9), One(0xEA), One(0xCA),
      One(0xEB), One(0xCB),
      One(0x66), One(0x46), One(0x83),
      One(0x67), One(0x47),
      One(0x68), One(0x48),
      One(0x69), One(0x49), One(0xEC), One(0xCC), One(0xED), One(0xCD), One(0xEE), One(0xCE),
      One(0xEF), One(0xCF),
      One(0x6A), One(0x4A), One(0x6B), One(0x4B), One(0x6C), One(0x4C), One(0x6D), One(0x4D),
      One(0x6E), One(0x4E), One(0xF1), One(0xD1),
      One(0x6F), One(0x4F), One(0xF2), One(0xD2), One(0xF3), One(0xD3), One(0xF4), One(0xD4),
      One(0xF5), One(0xD5), One(0xF6), One(0xD6), One(0xF8), One(0xD8), One(0x9C), One(0x8C),
      One(0x70), One(0x50), One(0x71), One(0x51), One(0x72), One(0x52),
      One(0x73), One(0x53), One(0x9A), One(0x8A), One(0xDF),
      One(0x74), One(0x54), One(0xFE), One(0xDE),
      One(0x75), One(0x55), One(0xF9), One(0xD9), One(0xFA), One(0xDA), One(0xFB), One(0xDB),
      One(0xFC), One(0xDC),
      One(0x76), One(0x56), One(0x77), One(0x57), One(0x78), One(0x58),
      One(0x79), One(0x59), One(0xFD), One(0xDD), One(0xFF), One(0x9F),
      One(0x7A), One(0x5A), One(0x9E), One(0x8E),
      {0x5B, 0x60}, {0x7B, 0x7F}, {0x80, 0x82}, {0x84, 0x89}, One(0x8B), One(0x8D),
      {0x8F, 0x99}, One(0x9B), One(0x9D), {0xA0, 0xBF}, One(0xD7), One(0xF7),
  });
  // clang-format on
  return table;
}

const TCharTable& Win1252Upper() {
  static const TCharTable table = [] {
    TCharTable t{};
    for (int c = 0; c < 256; ++c) t[c] = static_cast<uint8_t>(c);
    for (int c = 0x61; c <= 0x7A; ++c) t[c] = static_cast<uint8_t>(c - 0x20);
    for (int c = 0xE0; c <= 0xFE; ++c) {
      if (c != 0xF7) t[c] = static_cast<uint8_t>(c - 0x20);  // F7 is the division sign
    }
    t[0x9A] = 0x8A;
    t[0x9C] = 0x8C;
    t[0x9E] = 0x8E;
    // 0xFF lies outside the shift loop, so only this line maps it.
    t[0xFF] = 0x9F;
    return t;
  }();
  return table;
}

// --- TSfsTableLocale --------------------------------------------------------

TSfsTableLocale::TSfsTableLocale(uint32_t localeId)
    : locale_id_(localeId),
      order_(localeId == kTurkishLocaleId ? TurkishOrder() : Win1252Order()),
      upper_(localeId == kTurkishLocaleId ? TurkishUpper() : Win1252Upper()) {}

// Both order tables are permutations, so this is zero only for the same byte, and Build with this
// locale always gets UseOrder.
int TSfsTableLocale::CompareChars(uint8_t a, uint8_t b) const {
  return order_[a] - order_[b];
}

// A text end reads as -1, below every order value, so a proper prefix sorts first: "ab" against
// "abc" gives -1 minus the order of 'C', which is negative. Both ending together gives 0. Bytes
// are uppercased before ordering, so case variants tie.
int TSfsTableLocale::CompareTextIgnoreCase(std::string_view a, std::string_view b) const {
  for (size_t i = 0;; ++i) {
    const int x = i < a.size() ? order_[upper_[static_cast<uint8_t>(a[i])]] : -1;
    const int y = i < b.size() ? order_[upper_[static_cast<uint8_t>(b[i])]] : -1;
    if (x != y || x < 0) return x - y;
  }
}

// The same walk as CompareTextIgnoreCase without the uppercasing, so case variants differ.
int TSfsTableLocale::CompareTextCase(std::string_view a, std::string_view b) const {
  for (size_t i = 0;; ++i) {
    const int x = i < a.size() ? order_[static_cast<uint8_t>(a[i])] : -1;
    const int y = i < b.size() ? order_[static_cast<uint8_t>(b[i])] : -1;
    if (x != y || x < 0) return x - y;
  }
}

// --- locale selection -------------------------------------------------------

uint32_t SfsLocaleIdFor(std::string_view lcAll, std::string_view lcCollate, std::string_view lang) {
  // The first nonempty variable decides alone; e.g. LC_ALL="C" with LANG="tr_TR" gives English,
  // and all three empty gives English.
  const std::string_view name = !lcAll.empty() ? lcAll : !lcCollate.empty() ? lcCollate : lang;
  return name.starts_with("tr") ? kTurkishLocaleId : kEnglishLocaleId;
}

uint32_t SfsLocaleIdFromEnvironment() {
  return SfsLocaleIdFor(OsEnvironment("LC_ALL"), OsEnvironment("LC_COLLATE"),
                        OsEnvironment("LANG"));
}

const ISfsLocale& DefaultSfsLocale() {
  // Read once; later changes to the environment do not change this locale.
  static const TSfsTableLocale locale(SfsLocaleIdFromEnvironment());
  return locale;
}

void SetSfsLocale(const ISfsLocale& locale) {
  // Replaces all tables at once, so texts compared before and after the call may order
  // differently.
  State() = Build(locale);
}

const TSfsTables& SfsTables() {
  return State().tables;
}

// --- comparisons ------------------------------------------------------------

int Q_AnsiPCompText(std::string_view s1, std::string_view s2) {
  const TState& state = State();
  s1 = CText(s1);
  s2 = CText(s2);
  // Without a permutation, order values are not comparable, so the locale compares the texts
  // itself.
  if (!state.tables.UseOrder) return state.locale->CompareTextIgnoreCase(s1, s2);
  const TSfsTables& t = state.tables;
  for (size_t i = 0;; ++i) {
    const uint8_t a = OrderAt(t, s1, i);
    const uint8_t b = OrderAt(t, s2, i);
    // Equal values continue; 0 on both sides means both texts have ended.
    if (a == b) {
      if (a == 0) return 0;
      continue;
    }
    // Bytes differing only by case share an UpperOrder value and the walk continues, so "abc" and
    // "ABC" compare 0.
    const int ua = t.UpperOrder[a];
    const int ub = t.UpperOrder[b];
    if (ua != ub) return ua - ub;
  }
}

int Q_AnsiCompTextL(std::string_view s1, std::string_view s2, size_t maxLen) {
  // The cut happens before comparing, so texts equal in their first maxLen bytes compare 0.
  return Q_AnsiPCompText(Head(s1, maxLen), Head(s2, maxLen));
}

int Q_AnsiPCompStr(std::string_view s1, std::string_view s2) {
  const TState& state = State();
  s1 = CText(s1);
  s2 = CText(s2);
  if (!state.tables.UseOrder) return state.locale->CompareTextCase(s1, s2);
  for (size_t i = 0;; ++i) {
    const uint8_t a = OrderAt(state.tables, s1, i);
    const uint8_t b = OrderAt(state.tables, s2, i);
    // Unlike the text form, case variants differ here, so the first differing order value decides.
    if (a != b || a == 0) return a - b;
  }
}

int Q_AnsiCompStrL(std::string_view s1, std::string_view s2, size_t maxLen) {
  return Q_AnsiPCompStr(Head(s1, maxLen), Head(s2, maxLen));
}

int Q_PCompText(std::string_view s1, std::string_view s2) {
  const TSfsTables& t = SfsTables();
  s1 = CText(s1);
  s2 = CText(s2);
  for (size_t i = 0;; ++i) {
    const uint8_t a = At(s1, i);
    const uint8_t b = At(s2, i);
    if (a == b) {
      if (a == 0) return 0;
      continue;
    }
    const int ua = t.UpperOrder[a];
    const int ub = t.UpperOrder[b];
    // The walk stops at either text's end, whatever the upper values are, and returns their
    // difference.
    if (ua != ub || a == 0 || b == 0) return ua - ub;
  }
}

int Q_CompTextL(std::string_view s1, std::string_view s2, size_t maxLen) {
  return Q_PCompText(Head(s1, maxLen), Head(s2, maxLen));
}

int Q_PCompStr(std::string_view s1, std::string_view s2) {
  s1 = CText(s1);
  s2 = CText(s2);
  for (size_t i = 0;; ++i) {
    const uint8_t a = At(s1, i);
    const uint8_t b = At(s2, i);
    // Plain unsigned byte comparison; e.g. "a" against "b" gives 0x61 - 0x62 = -1, and "ab"
    // against "a" gives 0x62 - 0 = 98.
    if (a != b || a == 0) return a - b;
  }
}

int Q_CompStrL(std::string_view s1, std::string_view s2, size_t maxLen) {
  return Q_PCompStr(Head(s1, maxLen), Head(s2, maxLen));
}

// Maps each byte in place up to the first NUL and returns the same string; with a permutation the
// map is byte to order value, otherwise it is the locale's OEM-to-ANSI map.
std::string& Q_PStrToAnsi(std::string& s) {
  const TSfsTables& t = SfsTables();
  for (char& c : s) {
    if (c == '\0') break;
    c = static_cast<char>(t.CharOrder[static_cast<uint8_t>(c)]);
  }
  return s;
}

// Applies OrderToChar: with a permutation it undoes Q_PStrToAnsi, otherwise it is the locale's
// ANSI-to-OEM map.
std::string& Q_PStrToOem(std::string& s) {
  const TSfsTables& t = SfsTables();
  for (char& c : s) {
    if (c == '\0') break;
    c = static_cast<char>(t.OrderToChar[static_cast<uint8_t>(c)]);
  }
  return s;
}

}  // namespace qv
