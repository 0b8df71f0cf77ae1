/*
 * Tests for the HTML escaping: the order of the replacement steps, the fact that no step rescans
 * what an earlier one inserted, real UTF-8 output, and U+FFFD for lone surrogates. Each case lists
 * the text, whether line breaks become <br>, and the exact bytes expected.
 */
#include "HtmlEncode.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

struct TEncodeCase {
  QString Text;
  bool LineBreaks;
  std::string Expected;
};

// Pairs of blanks are replaced from the left without overlap: three blanks give one "&nbsp; " and
// a leftover blank, and four blanks give two.
TEST(HtmlEncodeToUtf8, EscapesInOrderWithoutLookingAgainAtWhatItInserted) {
  const TEncodeCase cases[] = {
      {QStringLiteral("&\"'<>"), false, "&amp;&quot;&#039;&lt;&gt;"},
      // Entities the user typed are text, not markup.
      {QStringLiteral("&amp; &lt;"), false, "&amp;amp; &amp;lt;"},
      {QStringLiteral("a  b"), false, "a&nbsp; b"},
      {QStringLiteral("a   b"), false, "a&nbsp;  b"},
      {QStringLiteral("a    b"), false, "a&nbsp; &nbsp; b"},
      {QStringLiteral(" "), false, " "},
      {QStringLiteral("x\r\ny"), true, "x<br>y"},
      {QStringLiteral("x\r\ny"), false, "x\r\ny"},
      {QStringLiteral("a\nb\rc\r\n\r\nd\n\re"), true, "a<br>b<br>c<br><br>d<br><br>e"},
      // The breaks come after the blanks: a blank pair across a break stays.
      {QStringLiteral(" \r\n "), true, " <br> "},
      {QStringLiteral("<b>  \"x\"</b>"), true, "&lt;b&gt;&nbsp; &quot;x&quot;&lt;/b&gt;"},
      {QString(), true, ""},
  };
  for (const TEncodeCase& c : cases)
    EXPECT_EQ(HtmlEncodeToUtf8(c.Text, c.LineBreaks), c.Expected) << c.Text.toStdString();
}

// The three non-ASCII characters encode to two, three and four bytes; the last one comes from a
// surrogate pair.
TEST(HtmlEncodeToUtf8, WritesRealUtf8) {
  const char16_t text[] = {u'\u00e9', u'\u20ac', 0xD83D, 0xDCF7, u'a', 0};
  EXPECT_EQ(HtmlEncodeToUtf8(QString::fromUtf16(text), false),
            "\xC3\xA9"
            "\xE2\x82\xAC"
            "\xF0\x9F\x93\xB7"
            "a");
  // No byte-order mark, and ASCII stays one byte each.
  EXPECT_EQ(HtmlEncodeToUtf8(QStringLiteral("Abc"), false), "Abc");
}

// A high surrogate followed by a non-low unit, a low surrogate standing alone, and a reversed pair
// each give U+FFFD; in the last case the first high surrogate is lone and the following pair still
// joins.
TEST(HtmlEncodeToUtf8, LoneSurrogatesBecomeTheReplacementCharacter) {
  const std::string fffd = "\xEF\xBF\xBD";
  const struct {
    std::u16string Text;
    std::string Expected;
  } cases[] = {
      {{0xD83D}, fffd},
      {{0xDCF7}, fffd},
      {{0xD83D, u'x'}, fffd + "x"},
      {{0xDCF7, 0xD83D}, fffd + fffd},
      {{0xD83D, 0xD83D, 0xDCF7}, fffd + "\xF0\x9F\x93\xB7"},
  };
  for (const auto& c : cases) {
    // The length is passed explicitly, so the text holds exactly the listed units.
    const QString text = QString::fromUtf16(c.Text.data(), static_cast<qsizetype>(c.Text.size()));
    EXPECT_EQ(HtmlEncodeToUtf8(text, true), c.Expected);
  }
}

}  // namespace
}  // namespace qv
