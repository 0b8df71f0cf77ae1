/*
 * Converts between QString and UTF-8 std::string, parses integers in decimal or hexadecimal into
 * 32 bits with range checks, and maps colour identifiers to TColor through a fixed table searched
 * without regard to letter case.
 */
#include "Conversions.h"

#include <array>
#include <utility>

namespace qv {

std::string To8Bit(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

QString From8Bit(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::optional<int32_t> TryStrToInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  // negative records the sign, and i moves past it.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  bool hex = false;
  if (i < text.size() && text[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // A prefix with no digits after it, such as "  -" or "$", is rejected.
  if (i >= text.size()) return std::nullopt;
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (hex && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return std::nullopt;
    value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
    // Checking after each digit keeps value far below the 64-bit limit; for example, "4294967296"
    // fails on its last digit.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  if (hex) {
    const auto bits = static_cast<uint32_t>(value);
    // Hexadecimal wraps: "$FFFFFFFF" gives -1, and "-$1" gives 0u - 1, also -1.
    return static_cast<int32_t>(negative ? 0u - bits : bits);
  }
  if (negative) {
    // The negative limit is one larger: "-2147483648" passes, while "2147483648" fails below.
    if (value > 0x80000000ull) return std::nullopt;
    return static_cast<int32_t>(-static_cast<int64_t>(value));
  }
  if (value > 0x7FFFFFFFull) return std::nullopt;
  return static_cast<int32_t>(value);
}

int32_t StrToInt(std::string_view text) {
  if (const auto value = TryStrToInt(text)) return *value;
  throw EConvertError("The text is not a valid integer value");
}

std::string IntToStr(int64_t value) {
  return std::to_string(value);
}

namespace {

// Or-ed into the entries for system colours in the table.
constexpr TColor kSys = static_cast<TColor>(0x80000000);

constexpr std::array<std::pair<std::string_view, TColor>, 52> kColorNames{{
    {"clBlack", 0x000000},
    {"clMaroon", 0x000080},
    {"clGreen", 0x008000},
    {"clOlive", 0x008080},
    {"clNavy", 0x800000},
    {"clPurple", 0x800080},
    {"clTeal", 0x808000},
    {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0},
    {"clRed", 0x0000FF},
    {"clLime", 0x00FF00},
    {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},
    {"clFuchsia", 0xFF00FF},
    {"clAqua", 0xFFFF00},
    {"clWhite", 0xFFFFFF},
    {"clMoneyGreen", 0xC0DCC0},
    {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF},
    {"clMedGray", 0xA4A0A0},
    {"clActiveBorder", kSys | 10},
    {"clActiveCaption", kSys | 2},
    {"clAppWorkSpace", kSys | 12},
    {"clBackground", kSys | 1},
    {"clBtnFace", kSys | 15},
    {"clBtnHighlight", kSys | 20},
    {"clBtnShadow", kSys | 16},
    {"clBtnText", kSys | 18},
    {"clCaptionText", kSys | 9},
    {"clDefault", 0x20000000},
    {"clGradientActiveCaption", kSys | 27},
    {"clGradientInactiveCaption", kSys | 28},
    {"clGrayText", kSys | 17},
    {"clHighlight", kSys | 13},
    {"clHighlightText", kSys | 14},
    {"clHotLight", kSys | 26},
    {"clInactiveBorder", kSys | 11},
    {"clInactiveCaption", kSys | 3},
    {"clInactiveCaptionText", kSys | 19},
    {"clInfoBk", kSys | 24},
    {"clInfoText", kSys | 23},
    {"clMenu", kSys | 4},
    {"clMenuBar", kSys | 30},
    {"clMenuHighlight", kSys | 29},
    {"clMenuText", kSys | 7},
    {"clNone", clNone},
    {"clScrollBar", kSys | 0},
    {"cl3DDkShadow", kSys | 21},
    {"cl3DLight", kSys | 22},
    {"clWindow", kSys | 5},
    {"clWindowFrame", kSys | 6},
    {"clWindowText", kSys | 8},
}};

// Folds only ASCII A–Z; every other byte must match exactly.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// Linear search in which the first match wins; an unknown name gives nullopt.
std::optional<TColor> IdentToColor(std::string_view name) {
  for (const auto& [ident, color] : kColorNames)
    if (SameText(ident, name)) return color;
  return std::nullopt;
}

}  // namespace qv
