/*
 * Tests that pin the writer's exact bytes and the reader's rules. The helpers build a root R
 * holding either one child T with text or one attribute a. RoundTrip writes a value and reads the
 * first child's text back. Unreadable reports whether parsing raised EXmlError, so a file that
 * parses to no root still counts as readable.
 */
#include "XmlStore.h"

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

// The declaration line, then the CR LF that starts the root element; every expected file begins
// with these bytes.
const std::string kHead = "<?xml version = \"1.0\"?>\r\n\r\n";

std::string WriteText(const QString& text) {
  TXmlElement root(QStringLiteral("R"));
  root.AddChild(QStringLiteral("T"), text);
  return WriteXmlDocument(root);
}

std::string WriteAttribute(const QString& value) {
  TXmlElement root(QStringLiteral("R"));
  root.SetAttribute(QStringLiteral("a"), value);
  return WriteXmlDocument(root);
}

QString ReadText(const std::string& bytes) {
  const auto root = ParseXmlDocument(bytes);
  // "(none)" covers both a missing root and a root without children, which keeps them apart from
  // an empty Text.
  if (!root || root->Children.empty()) return QStringLiteral("(none)");
  return root->Children.front().Text;
}

QString RoundTrip(const QString& text) {
  return ReadText(WriteText(text));
}

bool Unreadable(const std::string& bytes) {
  try {
    ParseXmlDocument(bytes);
  } catch (const EXmlError&) {
    return true;
  }
  return false;
}

// Each element starts on a new line with three spaces per depth. Attribute b is written although
// it is empty. Empty and Last close themselves because they hold neither text nor children.
TEST(XmlWriter, LayoutOfNestedElements) {
  TXmlElement root(QStringLiteral("Root"));
  root.SetAttribute(QStringLiteral("a"), QStringLiteral("1"));
  root.SetAttribute(QStringLiteral("b"), QString());
  TXmlElement& child = root.AddChild(QStringLiteral("Child"));
  child.AddChild(QStringLiteral("Leaf"), QStringLiteral("text"));
  child.AddChild(QStringLiteral("Empty"));
  root.AddChild(QStringLiteral("Last"));
  EXPECT_EQ(WriteXmlDocument(root),
            "<?xml version = \"1.0\"?>\r\n"
            "\r\n<Root a = \"1\" b = \"\">"
            "\r\n   <Child>"
            "\r\n      <Leaf>text</Leaf>"
            "\r\n      <Empty/>"
            "\r\n   </Child>"
            "\r\n   <Last/>"
            "\r\n</Root>");
}

TEST(XmlWriter, FileStartsWithDeclarationAndEndsWithRootTag) {
  const std::string bytes = WriteText(QStringLiteral("x"));
  EXPECT_EQ(bytes.substr(0, 5), "<?xml");
  EXPECT_EQ(bytes.substr(0, kHead.size()), kHead);
  // The file ends right after the root's end tag, with no trailing line break.
  EXPECT_EQ(bytes.back(), '>');
  EXPECT_EQ(bytes.substr(bytes.size() - 4), "</R>");
}

// No ";" follows this "&", so it cannot start a reference: it is written as "&amp;" and reads back
// as a single "&".
TEST(XmlWriter, AmpersandWithoutSemicolonIsEscapedAndReadsBack) {
  EXPECT_EQ(WriteText(QStringLiteral("Tom & Jerry")),
            kHead + "<R>\r\n   <T>Tom &amp; Jerry</T>\r\n</R>");
  EXPECT_EQ(RoundTrip(QStringLiteral("Tom & Jerry")), QStringLiteral("Tom & Jerry"));
}

// "&T;" and "&foo;" each reach a ";" with no "&" between, so they count as references with unknown
// names. These are written bare and kept by the reader, so the value returns unchanged.
TEST(XmlWriter, UnknownReferenceNameIsStoredAsItIs) {
  EXPECT_EQ(WriteText(QStringLiteral("AT&T; and &foo;")),
            kHead + "<R>\r\n   <T>AT&T; and &foo;</T>\r\n</R>");
  EXPECT_EQ(RoundTrip(QStringLiteral("AT&T; and &foo;")), QStringLiteral("AT&T; and &foo;"));
}

// Writing first resolves "&lt;" to "<" and then escapes it back, so the bytes match the input, but
// reading yields "<": the value changes on a round trip.
TEST(XmlWriter, PredefinedReferenceIsResolvedBeforeWriting) {
  EXPECT_EQ(WriteText(QStringLiteral("a &lt; b")), kHead + "<R>\r\n   <T>a &lt; b</T>\r\n</R>");
  EXPECT_EQ(RoundTrip(QStringLiteral("a &lt; b")), QStringLiteral("a < b"));
  EXPECT_EQ(RoundTrip(QStringLiteral("&#65;&#x42;")), QStringLiteral("AB"));
}

// Each "&" here reaches a ";" before any other "&", yet none of "&;", "& ;", "&#;", "&#x;" or
// "&#12a;" is a valid reference, so each "&" is escaped.
TEST(XmlWriter, AmpersandBeforeSemicolonWithoutValidReferenceIsEscaped) {
  // Left bare, these would make the file unreadable and the save be lost.
  EXPECT_EQ(
      WriteText(QStringLiteral("a &; b & ; c &#; d &#x; e &#12a;")),
      kHead + "<R>\r\n   <T>a &amp;; b &amp; ; c &amp;#; d &amp;#x; e &amp;#12a;</T>\r\n</R>");
  EXPECT_EQ(RoundTrip(QStringLiteral("a &; b & ; c &#; d")), QStringLiteral("a &; b & ; c &#; d"));
}

// Text escapes only "<" and "&", so ">", "'" and '"' stay bare. An attribute value additionally
// escapes '"'.
TEST(XmlWriter, OtherCharactersAreWrittenAsTheyAre) {
  EXPECT_EQ(WriteText(QStringLiteral("1 > 0 'q' \"d\"")),
            kHead + "<R>\r\n   <T>1 > 0 'q' \"d\"</T>\r\n</R>");
  EXPECT_EQ(WriteAttribute(QStringLiteral("<\"'>")), kHead + "<R a = \"&lt;&quot;'>\"/>");
}

// A tab, CR LF, a lone CR and a lone LF each become exactly one space.
TEST(XmlWriter, BlanksInAttributeBecomeSpaces) {
  EXPECT_EQ(WriteAttribute(QStringLiteral("a\tb\r\nc\rd\ne")), kHead + "<R a = \"a b c d e\"/>");
}

// Text made only of characters 1..32 (spaces, tab, CR, LF, U+0001) is not written, giving "<T/>".
// An attribute made only of spaces is still written.
TEST(XmlWriter, TextOfBlanksIsNotStored) {
  EXPECT_EQ(WriteText(QStringLiteral("   ")), kHead + "<R>\r\n   <T/>\r\n</R>");
  EXPECT_EQ(WriteText(QStringLiteral("\t\r\n\x01")), kHead + "<R>\r\n   <T/>\r\n</R>");
  EXPECT_EQ(RoundTrip(QStringLiteral("   ")), QString());
  EXPECT_EQ(WriteAttribute(QStringLiteral("   ")), kHead + "<R a = \"   \"/>");
}

// Text that holds other characters keeps its outer spaces and its CR LF through writing and
// reading.
TEST(XmlWriter, LeadingAndTrailingSpacesOfTextSurvive) {
  EXPECT_EQ(RoundTrip(QStringLiteral("  pass word  ")), QStringLiteral("  pass word  "));
  EXPECT_EQ(RoundTrip(QStringLiteral("line 1\r\nline 2")), QStringLiteral("line 1\r\nline 2"));
}

TEST(XmlWriter, EachCodeUnitIsEncodedAlone) {
  // U+00E9 (two bytes), U+20AC (three bytes), U+1D11E as a surrogate pair
  // (two three-byte sequences).
  const QString text = QString::fromUtf8("\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E");
  // é and € are one code unit each and U+1D11E is two, giving four. The pair is written as ED A0
  // B4 and ED B4 9E, which the reader turns back into the same pair.
  ASSERT_EQ(text.size(), 4);
  EXPECT_EQ(WriteText(text),
            kHead + "<R>\r\n   <T>\xC3\xA9\xE2\x82\xAC\xED\xA0\xB4\xED\xB4\x9E</T>\r\n</R>");
  EXPECT_EQ(RoundTrip(text), text);
}

TEST(XmlWriter, NulIsLeftOut) {
  QString text = QStringLiteral("ab");
  text.insert(1, QChar(0));
  // The NUL code unit is dropped, so "a", NUL, "b" is stored as "ab".
  EXPECT_EQ(WriteText(text), kHead + "<R>\r\n   <T>ab</T>\r\n</R>");
}

TEST(XmlReader, FourByteSequencesAndByteOrderMarksAreAccepted) {
  EXPECT_EQ(ReadText("<R><T>\xF0\x9D\x84\x9E</T></R>"), QString::fromUtf8("\xF0\x9D\x84\x9E"));
  EXPECT_EQ(ReadText("\xEF\xBB\xBF<R><T>x</T></R>"), QStringLiteral("x"));
  static const char kUtf16le[] = "\xFF\xFE<\0R\0>\0<\0T\0>\0\xE9\0<\0/\0T\0>\0<\0/\0R\0>\0";
  // sizeof - 1 drops the literal's terminating NUL, so the string is exactly the BOM and the
  // UTF-16 LE units.
  const std::string utf16le(kUtf16le, sizeof kUtf16le - 1);
  EXPECT_EQ(ReadText(utf16le), QString(QChar(0xE9)));
}

TEST(XmlReader, LessThanInAttributeMakesFileUnreadable) {
  // A bare "<" inside an attribute value is rejected; the same value written with "&lt;" reads.
  EXPECT_TRUE(Unreadable("<R a=\"1<2\"/>"));
  EXPECT_FALSE(Unreadable("<R a=\"1&lt;2\"/>"));
}

TEST(XmlReader, AmpersandWithNoSemicolonAfterItMakesFileUnreadable) {
  EXPECT_TRUE(Unreadable("<R><T>Tom & Jerry</T></R>"));
  EXPECT_TRUE(Unreadable("<R a=\"x&y\"/>"));
  // The same in an element nobody reads.
  EXPECT_TRUE(Unreadable("<R><Other>&</Other><T>ok</T></R>"));
  // A ";" further on, even past another reference, keeps the file readable.
  EXPECT_EQ(ReadText("<R><T>a & b &amp; c</T></R>"), QStringLiteral("a & b & c"));
}

// Each of these has a ";" after its "&", but none is a valid reference; a character reference to 0
// is rejected as well.
TEST(XmlReader, InvalidReferenceMakesFileUnreadable) {
  EXPECT_TRUE(Unreadable("<R><T>&;</T></R>"));
  EXPECT_TRUE(Unreadable("<R><T>& ;</T></R>"));
  EXPECT_TRUE(Unreadable("<R><T>&#;</T></R>"));
  EXPECT_TRUE(Unreadable("<R><T>&#0;</T></R>"));
}

// Broken markup raises, while an empty input and a lone declaration give no root instead of an
// error.
TEST(XmlReader, NotWellFormedIsUnreadableAndNoElementIsNoRoot) {
  EXPECT_TRUE(Unreadable("<R><T></R>"));
  EXPECT_TRUE(Unreadable("<R"));
  EXPECT_FALSE(ParseXmlDocument("").has_value());
  EXPECT_FALSE(ParseXmlDocument("<?xml version = \"1.0\"?>\r\n").has_value());
}

// Only blanks, comments and processing instructions may surround the root. Text, a second root,
// CDATA or text after the declaration makes the file unreadable.
TEST(XmlReader, AnythingButBlanksAndMarkupAroundTheRootIsUnreadable) {
  for (const char* bytes : {"junk<R/>", "<R/>junk", "<R/><S/>", "<R/>\r\n<R/>", "<![CDATA[x]]><R/>",
                            "<?xml version=\"1.0\"?>x\r\n<R/>"}) {
    EXPECT_TRUE(Unreadable(bytes)) << bytes;
  }
  for (const char* bytes : {"\r\n <R/>\r\n\t", "<!-- c --><R/><!-- d -->", "<R/><?pi x?>"}) {
    EXPECT_FALSE(Unreadable(bytes)) << bytes;
    EXPECT_TRUE(ParseXmlDocument(bytes).has_value()) << bytes;
  }
}

// A root holding `levels` elements nested one in the other.
std::string Nested(int levels) {
  std::string bytes = "<R>";
  for (int i = 0; i < levels; ++i) bytes += "<a>";
  for (int i = 0; i < levels; ++i) bytes += "</a>";
  return bytes + "</R>";
}

TEST(XmlReader, NestingDeeperThanTheCapIsUnreadable) {
  // 20,000 levels (140 KB) overflowed the stack of a recursive reader.
  EXPECT_TRUE(Unreadable(Nested(20000)));
  // One level past the cap raises, while exactly kMaxXmlDepth levels read; the walk down the first
  // children counts every level below R.
  EXPECT_TRUE(Unreadable(Nested(kMaxXmlDepth + 1)));
  const auto root = ParseXmlDocument(Nested(kMaxXmlDepth));
  ASSERT_TRUE(root);
  int levels = 0;
  for (const TXmlElement* e = &*root; !e->Children.empty(); e = &e->Children.front()) ++levels;
  EXPECT_EQ(levels, kMaxXmlDepth);
}

TEST(XmlReader, AttributesMatchInAnyLetterCaseAndMissingOnesAreEmpty) {
  // Lookup ignores ASCII case and the first attribute in file order wins, so "EditMode" finds
  // editmode's "y". A missing name gives an empty string from Attribute and null from
  // FindAttribute.
  const auto root = ParseXmlDocument("<R editmode=\"y\" EDITMODE=\"n\"/>");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->Attribute(u"EditMode"), QStringLiteral("y"));
  EXPECT_EQ(root->Attribute(u"ShowLink"), QString());
  EXPECT_EQ(root->FindAttribute(u"ShowLink"), nullptr);
}

TEST(XmlReader, AttributeValuesAreResolvedAndBlanksBecomeSpaces) {
  const auto root = ParseXmlDocument("<R a=\"x&amp;y&#9;z\r\nw\tv\" b=\"&unknown;\"/>");
  ASSERT_TRUE(root);
  // "&#9;" resolves to a tab, which then becomes a space like the literal CR LF and tab; the
  // unknown name stays as written.
  EXPECT_EQ(root->Attribute(u"a"), QStringLiteral("x&y z w v"));
  EXPECT_EQ(root->Attribute(u"b"), QStringLiteral("&unknown;"));
}

TEST(XmlReader, TextIsTheFirstRunAndBlanksAreNoText) {
  EXPECT_EQ(ReadText("<R><T>   </T></R>"), QString());
  EXPECT_EQ(ReadText("<R><T/></R>"), QString());
  // Only the first text run is kept, so the comment ends it. Blanks are judged after resolving, so
  // "&#32;&#32;" is no text.
  EXPECT_EQ(ReadText("<R><T>one<!-- c -->two</T></R>"), QStringLiteral("one"));
  EXPECT_EQ(ReadText("<R><T>&#32;&#32;</T></R>"), QString());
}

TEST(XmlReader, ChildWalkSkipsTextAndComments) {
  const auto root = ParseXmlDocument("<R>text<!-- x --><A/> more <?pi x?><B/></R>");
  ASSERT_TRUE(root);
  // Children hold elements only; the text, the comment and the processing instruction between them
  // are skipped.
  ASSERT_EQ(root->Children.size(), 2u);
  EXPECT_EQ(root->Children[0].Name, QStringLiteral("A"));
  EXPECT_EQ(root->Children[1].Name, QStringLiteral("B"));
}

TEST(XmlReader, ErrorsNeverQuoteTheFile) {
  try {
    // The bare "&" makes this unreadable; the error message must not contain the password text.
    ParseXmlDocument("<Connection><FTPPassword>s3cret &</FTPPassword></Connection>");
    FAIL() << "no error";
  } catch (const EXmlError& e) {
    EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos);
  }
}

TEST(XmlReferences, LenientResolutionKeepsWhatIsNoReference) {
  EXPECT_EQ(ResolveReferences(u"&amp;&lt;&gt;&quot;&apos;", false), QStringLiteral("&<>\"'"));
  EXPECT_EQ(ResolveReferences(u"a & b", false), QStringLiteral("a & b"));
  EXPECT_EQ(ResolveReferences(u"&;", false), QStringLiteral("&;"));
  // A code point above U+FFFF becomes a surrogate pair, while one beyond U+10FFFF is no reference
  // and stays as it is.
  EXPECT_EQ(ResolveReferences(u"&#x1D11E;", false), QString::fromUtf8("\xF0\x9D\x84\x9E"));
  EXPECT_EQ(ResolveReferences(u"&#x110000;", false), QStringLiteral("&#x110000;"));
}

}  // namespace
}  // namespace qv
