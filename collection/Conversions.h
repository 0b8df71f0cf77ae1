#pragma once
// Text conversions the stored files rely on: 8-bit text, integers as the class
// library reads them, and colour names.
#include <QString>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Details.h"

namespace qv {

// A text that is not the number or name it should be.  The message never
// quotes the text: it may be a password.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// IDs, keys and container paths are 8-bit; on this system that is UTF-8, the
// form in which paths reach the disk.
std::string To8Bit(const QString& text);
QString From8Bit(std::string_view text);

// An integer as the class library reads one: leading spaces, an optional sign,
// then decimal digits, or hexadecimal digits after "$" or "0x"; nothing after
// the digits; 32-bit (hexadecimal wraps into the signed range).
std::optional<int32_t> TryStrToInt(std::string_view text);
// The same, raising EConvertError.
int32_t StrToInt(std::string_view text);
std::string IntToStr(int64_t value);

// A colour name of the class library's table ("clWhite", "clBtnFace",
// "clNone" ...), letter case ignored.
std::optional<TColor> IdentToColor(std::string_view name);

}  // namespace qv
