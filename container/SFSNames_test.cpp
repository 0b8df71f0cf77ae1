/*
 * Tests path splitting and wildcard matching of stored names: fixed cases of each, an exhaustive
 * check of the matcher against a plain recursive reading of its rules, and a timing bound for
 * patterns with many stars. The fixed cases are parameterised tests, one struct of input and
 * expected output each. The exhaustive test builds every short name and pattern over small
 * alphabets with AllTexts and compares the two matchers on each pair, with and without ignoreCase.
 */
#include "SFSNames.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace qv {
namespace {

using namespace std::string_literals;

// --- ExtractPathAndPattern --------------------------------------------------

struct SplitCase {
  // Input path; ok is the expected result, folder and last the expected outputs, used only when ok
  // is true.
  std::string path;
  bool ok;
  std::string folder;
  std::string last;
};

class ExtractPathAndPatternTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(ExtractPathAndPatternTest, Splits) {
  const SplitCase& c = GetParam();
  // Both outputs start as "unchanged", so a false result can be checked to leave them as they
  // were.
  std::string folder = "unchanged";
  std::string last = "unchanged";
  EXPECT_EQ(ExtractPathAndPattern(c.path, folder, last), c.ok);
  // For a failing case the expected folder and last in the case are not used.
  EXPECT_EQ(folder, c.ok ? c.folder : "unchanged");
  EXPECT_EQ(last, c.ok ? c.last : "unchanged");
}

// Among the cases, "a\\\\b" gives folder "a\\" because the last delimiter that is not final is the
// second; "ab\0\\c\\d" fails because the NUL cuts the path to "ab".
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractPathAndPatternTest,
    ::testing::Values(SplitCase{"a\\b\\c", true, "a\\b", "c"},  // three components
                      SplitCase{"a/b/c", true, "a/b", "c"}, SplitCase{"a\\b/c", true, "a\\b", "c"},
                      SplitCase{"a/b\\c", true, "a/b", "c"},
                      SplitCase{"a\\b\\c\\", true, "a\\b", "c"},  // trailing delimiter dropped
                      SplitCase{"\\HTML\\", true, "", "HTML"},
                      SplitCase{"\\HTML", true, "", "HTML"}, SplitCase{"/HTML/", true, "", "HTML"},
                      SplitCase{"\\Themes\\7\\qvl.css", true, "\\Themes\\7", "qvl.css"},
                      SplitCase{"a\\\\", true, "a", ""},  // two delimiters: empty last
                      SplitCase{"a\\b\\\\", true, "a\\b", ""}, SplitCase{"\\\\", true, "", ""},
                      SplitCase{"a\\\\b", true, "a\\", "b"},
                      SplitCase{"a", false, "", ""},  // a single component
                      SplitCase{"abc", false, "", ""}, SplitCase{"abc\\", false, "", ""},
                      SplitCase{"abc/", false, "", ""}, SplitCase{"\\", false, "", ""},
                      SplitCase{"", false, "", ""},
                      SplitCase{"a\\b\0\\c"s, true, "a", "b"},  // a NUL ends the path
                      SplitCase{"ab\0\\c\\d"s, false, "", ""}));

// --- IsStrMatchPattern ------------------------------------------------------

struct MatchCase {
  // A name, a pattern, whether case is ignored and whether the name is expected to match.
  std::string name;
  std::string pattern;
  bool ignoreCase;
  bool match;
};

// Lets gtest print a failing case as name ~ pattern instead of raw bytes.
void PrintTo(const MatchCase& c, std::ostream* os) {
  *os << '"' << c.name << "\" ~ \"" << c.pattern << '"' << (c.ignoreCase ? " (any case)" : "");
}

class IsStrMatchPatternTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(IsStrMatchPatternTest, Matches) {
  const MatchCase& c = GetParam();
  EXPECT_EQ(IsStrMatchPattern(c.name, c.pattern, c.ignoreCase), c.match);
}

// "name**" needs at least one more character than "name" because a star never tries the empty rest
// of the name; "a**.*" matches "ab" because the rest after its second star is exactly "*.*".
INSTANTIATE_TEST_SUITE_P(
    Wildcards, IsStrMatchPatternTest,
    ::testing::Values(
        // "*.*" matches everything, also names without a dot and the empty name.
        MatchCase{"README", "*.*", true, true}, MatchCase{"", "*.*", true, true},
        MatchCase{"a.b", "*.*", false, true},
        // A lone "*" and the empty pattern.
        MatchCase{"", "*", true, true}, MatchCase{"abc", "*", true, true},
        MatchCase{"", "", true, true}, MatchCase{"a", "", true, false},
        MatchCase{"", "a", true, false},
        // "?" needs a character.
        MatchCase{"", "?", true, false}, MatchCase{"a", "?", true, true},
        MatchCase{"ab", "?", true, false}, MatchCase{"a", "??", true, false},
        MatchCase{"a.c", "a?c", true, true},
        // A name and one "*" match the name; two "*" need one more character.
        MatchCase{"name", "name*", true, true}, MatchCase{"name", "name**", true, false},
        MatchCase{"names", "name**", true, true}, MatchCase{"nam", "name*", true, false},
        // "*" and one character.
        MatchCase{"a", "*a", true, true}, MatchCase{"ba", "*a", true, true},
        MatchCase{"ab", "*a", true, false}, MatchCase{"", "*a", true, false},
        // Middle stars, also matching nothing.
        MatchCase{"abc", "a*c", true, true}, MatchCase{"ac", "a*c", true, true},
        MatchCase{"abcbc", "a*bc", true, true}, MatchCase{"abcb", "a*bc", true, false},
        // "*.*" counts only where a "*" starts a new try, not in the plain walk.
        MatchCase{"abc", "a*.*", true, false}, MatchCase{"ab.c", "a*.*", true, true},
        MatchCase{"ab", "a**.*", true, true}, MatchCase{"a", "a**.*", true, false},
        MatchCase{"x.jpg", "*.*", true, true}, MatchCase{"x", "x*.*", true, false},
        // The large images of gallery 1, and nothing else of it.
        MatchCase{"qvl_1_1l.jpg", "qvl_1_*l.jpg", true, true},
        MatchCase{"qvl_1_10l.jpg", "qvl_1_*l.jpg", true, true},
        MatchCase{"QVL_1_10L.JPG", "qvl_1_*l.jpg", true, true},
        MatchCase{"Qvl_1_3L.Jpg", "qvl_1_*l.jpg", true, true},
        MatchCase{"qvl_1_1o.jpg", "qvl_1_*l.jpg", true, false},
        MatchCase{"qvl_1_1m.jpg", "qvl_1_*l.jpg", true, false},
        MatchCase{"qvl_1_1t.jpg", "qvl_1_*l.jpg", true, false},
        MatchCase{"qvl_1.xml", "qvl_1_*l.jpg", true, false},
        MatchCase{"qvl_11_1l.jpg", "qvl_1_*l.jpg", true, false},
        MatchCase{"qvl_2_1l.jpg", "qvl_1_*l.jpg", true, false},
        MatchCase{"qvl_1_1l.jpg.bak", "qvl_1_*l.jpg", true, false},
        MatchCase{"QVL_1_10L.JPG", "qvl_1_*l.jpg", false, false},
        // The case rule: a difference of 32 and an AND of at least 65.
        MatchCase{"a", "A", true, true}, MatchCase{"A", "a", true, true},
        MatchCase{"a", "A", false, false}, MatchCase{"z", "Z", true, true},
        MatchCase{"{", "[", true, true}, MatchCase{"|", "\\", true, true},
        MatchCase{"}", "]", true, true}, MatchCase{"~", "^", true, true},
        MatchCase{"\x7F", "_", true, true}, MatchCase{"`", "@", true, false},
        MatchCase{"!", "A", true, false}, MatchCase{"\x11", "1", true, false},
        MatchCase{"\xE0", "\xC0", true, true}, MatchCase{"\xFE", "\xDE", true, true},
        MatchCase{"\xF7", "\xD7", true, true}, MatchCase{"\xFF", "\xDF", true, true},
        MatchCase{"\xE0", "\xC0", false, false}, MatchCase{"b", "A", true, false},
        // A NUL ends name and pattern.
        MatchCase{"abc\0def"s, "abc", true, true}, MatchCase{"abc", "a*\0x"s, true, true},
        MatchCase{"abc", "\0*"s, true, false}));

// A literal recursive reading of the matching rules, to check the tabulated
// matcher against on every small name and pattern.
bool ReferenceMatch(const char* n, const char* p, bool ignoreCase) {
  // "*.*" is checked on entry to every call, so a star whose rest is "*.*" accepts at each offset
  // it tries.
  if (std::string(p) == "*.*") return true;
  for (;;) {
    // A lone "*" remaining matches any rest, even an empty one.
    if (std::string(p) == "*") return true;
    if (*n == '\0') return *p == '\0';
    // A star tries the rest of the pattern at every name offset k below the length, never at the
    // end of the name; this gives "name**" its extra character.
    if (*p == '*') {
      const size_t rest = std::string(n).size();
      for (size_t k = 0; k < rest; ++k) {
        if (ReferenceMatch(n + k, p + 1, ignoreCase)) return true;
      }
      return false;
    }
    // "?" skips the comparison; any other character compares as in the header's case rule.
    if (*p != '?') {
      const auto c = static_cast<unsigned char>(*p);
      const auto m = static_cast<unsigned char>(*n);
      if (c != m && !(ignoreCase && std::abs(c - m) == 32 && (c & m) >= 65)) return false;
    }
    ++n;
    ++p;
  }
}

// Returns every text over alphabet up to maxLen characters, shortest first, with the empty text
// first; each length is built from the texts of the length before.
std::vector<std::string> AllTexts(const std::string& alphabet, size_t maxLen) {
  std::vector<std::string> out{""};
  // begin and end mark the texts of the previous length: for "aA." they are 1, 3 and then 9 texts.
  for (size_t begin = 0, len = 1; len <= maxLen; ++len) {
    const size_t end = out.size();
    for (size_t i = begin; i < end; ++i) {
      for (char c : alphabet) out.push_back(out[i] + c);
    }
    begin = end;
  }
  return out;
}

TEST(IsStrMatchPatternExhaustiveTest, AgreesWithTheRecursiveRulesOnSmallTexts) {
  // 1 + 3 + 9 + 27 + 81 = 121 names and 1 + 5 + 25 + 125 + 625 + 3125 = 3906 patterns, so about
  // 945000 comparisons with both case settings.
  const std::vector<std::string> names = AllTexts("aA.", 4);
  const std::vector<std::string> patterns = AllTexts("a*?.A", 5);
  for (const std::string& p : patterns) {
    for (const std::string& n : names) {
      for (bool ignoreCase : {true, false}) {
        // ASSERT stops at the first disagreement, so one failure prints one pair rather than
        // thousands.
        ASSERT_EQ(IsStrMatchPattern(n, p, ignoreCase),
                  ReferenceMatch(n.c_str(), p.c_str(), ignoreCase))
            << '"' << n << "\" ~ \"" << p << '"' << ignoreCase;
      }
    }
  }
}

TEST(IsStrMatchPatternTest, ManyStarsOnALongNameStayFast) {
  // Ten stars before a final "b": an exhaustive search through the stars would not finish, while
  // the table takes about names x pattern steps.
  const std::string pattern = "*a*a*a*a*a*a*a*a*a*a*b";
  // 259 "a"s with no "b" cannot match; the hit ends in "B", which matches "b" only because case is
  // ignored.
  const std::string miss(259, 'a');
  const std::string hit = std::string(258, 'a') + "B";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(IsStrMatchPattern(miss, pattern, true));
  EXPECT_TRUE(IsStrMatchPattern(hit, pattern, true));
  // 20000 characters against 501 pattern characters is about ten million table steps.
  EXPECT_FALSE(IsStrMatchPattern(std::string(20000, 'a'), std::string(500, '*') + "b", true));
  // A bound in wall time, loose enough for slow machines, that an exponential matcher would
  // exceed.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace qv
