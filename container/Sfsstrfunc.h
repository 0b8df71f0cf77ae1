#pragma once
// Collation of stored names. Names are 8-bit texts in the user's code page; as
// in C, a NUL byte ends a text. Comparisons run on tables built once from the
// user's locale: CharOrder gives each byte its place in the locale's order of
// single characters, OrderToChar inverts it, and UpperOrder maps an order value
// to the order value of the upper-case form. When the locale's single-character
// order has ties (CharOrder is no permutation, UseOrder false) the tables hold
// the upper-casing and the OEM/ANSI conversions instead, and the Ansi
// comparisons ask the locale directly.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

inline constexpr uint32_t kTurkishLocaleId = 1055;
inline constexpr uint32_t kEnglishLocaleId = 1033;

using TCharTable = std::array<uint8_t, 256>;

// What the tables need from the platform's locale. Texts passed in hold no NUL.
class ISfsLocale {
 public:
  virtual ~ISfsLocale() = default;
  // 1055 selects the fixed Turkish tables.
  virtual uint32_t DefaultLocaleId() const = 0;
  // Case-sensitive comparison of the one-character texts a and b: <0, 0, >0.
  virtual int CompareChars(uint8_t a, uint8_t b) const = 0;
  virtual uint8_t UpperChar(uint8_t c) const = 0;
  // Whole-text comparisons, used only when the tables are in the fallback state.
  virtual int CompareTextIgnoreCase(std::string_view a, std::string_view b) const = 0;
  virtual int CompareTextCase(std::string_view a, std::string_view b) const = 0;
  virtual uint8_t OemToAnsiChar(uint8_t c) const = 0;
  virtual uint8_t AnsiToOemChar(uint8_t c) const = 0;
};

// Byte order values and upper-casing of the Turkish code page and of 1252.
const TCharTable& TurkishOrder();
const TCharTable& TurkishUpper();
const TCharTable& Win1252Order();
const TCharTable& Win1252Upper();

// A locale defined by an order table and an upper-case table: the Turkish ones
// for 1055, those of code page 1252 for any other id. OEM and ANSI are the same
// code page here.
class TSfsTableLocale final : public ISfsLocale {
 public:
  explicit TSfsTableLocale(uint32_t localeId);

  uint32_t DefaultLocaleId() const override { return locale_id_; }
  int CompareChars(uint8_t a, uint8_t b) const override;
  uint8_t UpperChar(uint8_t c) const override { return upper_[c]; }
  int CompareTextIgnoreCase(std::string_view a, std::string_view b) const override;
  int CompareTextCase(std::string_view a, std::string_view b) const override;
  uint8_t OemToAnsiChar(uint8_t c) const override { return c; }
  uint8_t AnsiToOemChar(uint8_t c) const override { return c; }

 private:
  uint32_t locale_id_;
  const TCharTable& order_;
  const TCharTable& upper_;
};

// 1055 when the first set one of LC_ALL, LC_COLLATE and LANG begins with "tr",
// else 1033. Empty means unset.
uint32_t SfsLocaleIdFor(std::string_view lcAll, std::string_view lcCollate, std::string_view lang);
uint32_t SfsLocaleIdFromEnvironment();
// The user's locale, chosen from the environment on first use.
const ISfsLocale& DefaultSfsLocale();

// Rebuilds the tables from locale, which must outlive every later comparison
// or the next SetSfsLocale. Not thread-safe: the store sets it before any
// container is opened (tests set it and restore DefaultSfsLocale()).
void SetSfsLocale(const ISfsLocale& locale);

struct TSfsTables {
  TCharTable CharOrder{};
  TCharTable OrderToChar{};
  TCharTable UpperOrder{};
  bool UseOrder = false;
};
// The tables in effect, built from DefaultSfsLocale() on first use.
const TSfsTables& SfsTables();

// The name comparison of the directory: case-insensitive, by the order values
// of the upper-case forms, a prefix ordering first. <0, 0, >0.
int Q_AnsiPCompText(std::string_view s1, std::string_view s2);
// Q_AnsiPCompText over at most maxLen bytes.
int Q_AnsiCompTextL(std::string_view s1, std::string_view s2, size_t maxLen);
// Case-sensitive, by order values.
int Q_AnsiPCompStr(std::string_view s1, std::string_view s2);
int Q_AnsiCompStrL(std::string_view s1, std::string_view s2, size_t maxLen);

// Raw bytes: equal bytes match, differing ones compare through UpperOrder.
int Q_PCompText(std::string_view s1, std::string_view s2);
int Q_CompTextL(std::string_view s1, std::string_view s2, size_t maxLen);
// Raw bytes, case-sensitive: the difference of the first differing bytes.
int Q_PCompStr(std::string_view s1, std::string_view s2);
int Q_CompStrL(std::string_view s1, std::string_view s2, size_t maxLen);

// In place, up to the first NUL: each byte by its CharOrder (OrderToChar) value.
std::string& Q_PStrToAnsi(std::string& s);
std::string& Q_PStrToOem(std::string& s);

}  // namespace qv
