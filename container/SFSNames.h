#pragma once
// Path splitting and wildcard matching of stored names. Names are 8-bit texts;
// as in C, a NUL byte ends a text.
#include <string>
#include <string_view>

namespace qv {

// Splits path at its last "\" or "/" that is not the final character. folder
// gets what precedes the delimiter (empty for a leading one), last what
// follows it without one trailing delimiter. False, with both outputs
// untouched, when there is no such delimiter.
bool ExtractPathAndPattern(std::string_view path, std::string& folder, std::string& last);

// Matches name against a pattern of "*" (any run of characters), "?" (any one
// character) and literal characters. "*.*" matches every name. With ignoreCase
// two bytes also match when they differ by exactly 32 and their bitwise AND is
// at least 65, which pairs the ASCII letters, C0-DE with E0-FE, and 5B-5F with
// 7B-7F.
bool IsStrMatchPattern(std::string_view name, std::string_view pattern, bool ignoreCase);

}  // namespace qv
