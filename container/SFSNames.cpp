#include "SFSNames.h"

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

namespace qv {

namespace {

std::string_view CText(std::string_view s) {
  const size_t end = s.find('\0');
  return end == std::string_view::npos ? s : s.substr(0, end);
}

bool IsDelimiter(char c) {
  return c == '\\' || c == '/';
}

bool CharsMatch(char pattern, char name, bool ignoreCase) {
  const auto c = static_cast<uint8_t>(pattern);
  const auto n = static_cast<uint8_t>(name);
  if (pattern == '?' || c == n) return true;
  return ignoreCase && std::abs(c - n) == 32 && (c & n) >= 65;
}

}  // namespace

bool ExtractPathAndPattern(std::string_view path, std::string& folder, std::string& last) {
  path = CText(path);
  if (path.size() < 2) return false;
  // A delimiter in the final position only marks a folder and is skipped.
  const size_t at = path.find_last_of("\\/", path.size() - 2);
  if (at == std::string_view::npos) return false;
  std::string_view rest = path.substr(at + 1);
  if (IsDelimiter(rest.back())) rest.remove_suffix(1);
  folder.assign(path.substr(0, at));
  last.assign(rest);
  return true;
}

// The matcher is defined recursively: a "*" tries the rest of the pattern at
// every remaining name offset except the end, and each such try first accepts
// a rest of exactly "*.*". Evaluated naively that costs exponential time on
// patterns with many stars, so the same definition is tabulated instead, one
// pattern offset at a time from the end: O(name x pattern) time, O(name) memory
// and no recursion.
bool IsStrMatchPattern(std::string_view name, std::string_view pattern, bool ignoreCase) {
  name = CText(name);
  pattern = CText(pattern);
  if (pattern == "*.*") return true;
  const size_t n = name.size();
  const size_t m = pattern.size();
  // walk[i]: does the walk from name offset i match the pattern from offset j?
  // `next` holds offset j + 1 while `walk` is computed for j.
  std::vector<uint8_t> next(n + 1, 0);
  std::vector<uint8_t> walk(n + 1, 0);
  next[n] = 1;  // empty pattern: only the exhausted name matches
  for (size_t j = m; j-- > 0;) {
    const std::string_view rest = pattern.substr(j);
    if (rest == "*") {
      std::fill(walk.begin(), walk.end(), 1);
    } else if (rest.front() == '*') {
      const bool tryMatchesAll = rest.substr(1) == "*.*";
      uint8_t any = 0;  // some try at offset k >= i matches
      walk[n] = 0;      // the empty rest of the name is not tried
      for (size_t i = n; i-- > 0;) {
        any = any || tryMatchesAll || next[i];
        walk[i] = any;
      }
    } else {
      walk[n] = 0;
      for (size_t i = 0; i < n; ++i)
        walk[i] = CharsMatch(rest.front(), name[i], ignoreCase) && next[i + 1];
    }
    std::swap(walk, next);
  }
  return next[0] != 0;
}

}  // namespace qv
