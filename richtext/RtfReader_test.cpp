/*
 * Tests the RTF reader by passing it byte strings and checking the QTextDocument it fills.
 * Describe flattens a document into one string of paragraphs, alignment marks and formatted runs,
 * so each case compares a single string. A table of cases covers formatting, paragraphs,
 * characters, skipped destinations, and cut or non-RTF input. Other tests cover links reported
 * through the callback and RtfLinkIndex, the pane style, the depth and text limits, and the
 * shipped help pages found through QV_SOURCE_DIR.
 */
#include "RtfReader.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Failures show texts as text.
void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace qv {
namespace {

// Views the bytes without copying them, so the string must outlive the span; the literals and
// locals passed here do.
std::span<const char> Bytes(std::string_view text) {
  return {text.data(), text.size()};
}

// The document as text with its formatting: a paragraph a line, "C|", "R|"
// or "J|" before a centred, right or justified one, and each formatted run
// as {flags:text} with b i u s, a colour, a pixel size other than the
// pane's 11 and the link index.
QString Describe(const QTextDocument& document) {
  QStringList blocks;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    QString line;
    // Each alignment bit is tested on its own, and left alignment prints no mark.
    const Qt::Alignment align = block.blockFormat().alignment();
    if (align & Qt::AlignHCenter) line += u"C|";
    if (align & Qt::AlignRight) line += u"R|";
    if (align & Qt::AlignJustify) line += u"J|";
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      const QTextCharFormat format = fragment.charFormat();
      QStringList flags;
      // Only the exact Bold weight counts; any other weight prints no flag.
      if (format.fontWeight() == QFont::Bold) flags << u"b"_qs;
      if (format.fontItalic()) flags << u"i"_qs;
      if (format.fontUnderline()) flags << u"u"_qs;
      if (format.fontStrikeOut()) flags << u"s"_qs;
      // Tests that the property is present rather than comparing colours, so an explicit black
      // still shows, while a run with no colour set (as after \cf0) prints nothing.
      if (format.hasProperty(QTextFormat::ForegroundBrush))
        flags << format.foreground().color().name();
      // An unset size reads as 0 and would print px0, so every expectation without a px flag
      // relies on the run carrying 11.
      const int pixels = format.property(QTextFormat::FontPixelSize).toInt();
      if (pixels != 11) flags << u"px"_qs + QString::number(pixels);
      if (format.isAnchor())
        flags << u"link"_qs + QString::number(RtfLinkIndex(QUrl(format.anchorHref())));
      // Runs keep their own braces, so a format change inside a paragraph shows as adjacent
      // groups, such as "{b,i:both}{i: italic}".
      line += flags.isEmpty() ? fragment.text()
                              : u'{' + flags.join(u',') + u':' + fragment.text() + u'}';
    }
    blocks << line;
  }
  return blocks.join(u'\n');
}

struct TCase {
  const char* Name;
  std::string_view Rtf;
  QStringView Expected;
  // Defaults to Ok, so only the failing cases name a status.
  TRtfStatus Status = TRtfStatus::Ok;
};

// Each document replaces what the pane showed before.
TEST(RtfReader, ReadsDocuments) {
  const TCase cases[] = {
      {"runs", R"({\rtf1 plain {\b bold} {\i italic} {\ul under} {\strike gone} {\b\i\ul all}})",
       u"plain {b:bold} {i:italic} {u:under} {s:gone} {b,i,u:all}"},
      {"switches off",
       R"({\rtf1 \b\i both\b0  italic\i0\ul  under\ulnone  plain \ul0 x\b1 y\plain  z})",
       u"{b,i:both}{i: italic}{u: under} plain x{b:y} z"},
      {"paragraphs", R"({\rtf1\pard\qc Title\par\pard Body\par\par\qr Right\par\qj Just\par})",
       u"C|Title\nBody\n\nR|Right\nJ|Just"},
      {"alignment at the paragraph's end", R"({\rtf1 a\par{\qc b}\par \qc c})", u"a\nb\nC|c"},
      {"a final empty paragraph stays", R"({\rtf1 one\par\par})", u"one\n"},
      {"breaks and named characters",
       "{\\rtf1 a\\line b\\tab c\\emdash d\\lquote e\\rquote\\\nf\\\r\ng}",
       u"a\u2028b\tc\u2014d\u2018e\u2019\nf\ng"},
      {"unicode and fallbacks",
       R"({\rtf1 caf\u233?,{\uc2\u8364 ..x}{\uc0\u8212}\u233\'e9{\u233{\b b}})"
       R"(\u-10179?\u-8704?\u-10179?z\u70000?})",
       u"caf\u00e9,\u20acx\u2014\u00e9\u00e9{b:b}\U0001F600\uFFFDz\uFFFD"},
      {"code page 1252",
       R"({\rtf1\ansi\ansicpg1252 caf\'e9 \'80 \'93q\'94 \'E9)"
       "\xe9"
       R"(\'8d\'4})",
       u"caf\u00e9 \u20ac \u201cq\u201d \u00e9\u00e9"},
      {"escaped symbols", R"({\rtf1 \{x\} \\ a\~b c\-d e\_f})",
       u"{x} \\ a\u00a0b c\u00add e\u2011f"},
      {"colours",
       R"({\rtf1{\colortbl ;\red255\green0\blue0;\red0\green128\blue0;})"
       R"(\cf1 red\cf2  green\cf0  auto\cf9  none})",
       u"{#ff0000:red}{#008000: green} auto none"},
      {"sizes",
       R"({\rtf1\fs24 big\fs16  base\fs14  small\fs  default\fs99999  huge\fs1  tiny{\plain  p}})",
       u"{px16:big} base{px9: small} default{px96: huge}{px4: tiny} p"},
      {"skipped destinations",
       R"({\rtf1{\fonttbl{\f0\fswiss Arial;}}{\stylesheet{\s0 Normal;}}{\info{\title T}})"
       R"({\*\generator G;}{\*\unknown{nested {deeper}} x}{\pict\bin3 {{{}{\header h}a)"
       R"({\upr{ansi}{\*\ud{uni\u233?}}}b{\*\fldinst HYPERLINK "x"}{\fldrslt r}})",
       u"auni\u00e9br"},
      {"characters that do not belong in text",
       R"({\rtf1 a\u10?b\u0?c\u65532?d\u8233?e)"
       "\x01"
       R"(f\u64976?g})",
       u"abc\uFFFDd\u2028ef\uFFFDg"},
      {"leading blanks", " \r\n{\\rtf1 ok}", u"ok"},
      {"text after the document's group", R"({\rtf1 a} b})", u"a"},
      {"missing closing braces", R"({\rtf1 a{\b b)", u"a{b:b}", TRtfStatus::Truncated},
      {"cut inside a control word", R"({\rtf1 a\)", u"a", TRtfStatus::Truncated},
      {"cut inside a hex character", R"({\rtf1 a\'e)", u"a", TRtfStatus::Truncated},
      {"binary data past the end", R"({\rtf1 a\bin999999999 xyz})", u"a", TRtfStatus::Truncated},
      {"not RTF", "hello", u"", TRtfStatus::NotRtf},
      {"empty", "", u"", TRtfStatus::NotRtf},
      {"only a start", "{\\rt", u"", TRtfStatus::NotRtf},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    QTextDocument document;
    // Seeded text that must not appear in the expected string shows that a read replaces the page,
    // even when the input is not RTF.
    document.setPlainText(u"earlier page"_qs);
    const TRtfResult result = ReadRtf(Bytes(c.Rtf), document);
    EXPECT_EQ(result.Status, c.Status);
    // The "skipped destinations" fldinst is not inside a \field, so it makes no link and its
    // fldrslt shows as plain "r".
    EXPECT_EQ(result.LinkCount, 0);
    EXPECT_EQ(Describe(document), c.Expected.toString());
  }
}

TEST(RtfReader, LinksReportTheirTargetsInDocumentOrder) {
  // Shows which fields become links. A HYPERLINK with no target still gets an index. PAGE shows
  // only its result. Lowercase works. The \\o tip is dropped and \\l adds "#top". An empty fldrslt
  // makes no link. A nested field takes the next index, and the outer link resumes for "z". In
  // "C:\\\\dir\\"x", RTF escaping leaves C:\\dir\"x, and field quoting then leaves C:\dir"x.
  const std::string_view rtf =
      R"({\rtf1{\colortbl ;\red0\green0\blue255;\red255\green0\blue0;})"
      R"(a {\field{\*\fldinst{HYPERLINK "https://x.example/"}}{\fldrslt{\ul\cf1 site}}})"
      R"( b {\field{\*\fldinst HYPERLINK}{\fldrslt{\b none}}})"
      R"( c {\field{\*\fldinst PAGE}{\fldrslt 7}})"
      R"( d {\field{\*\fldinst hyperlink \\o "tip" "mail@x.example" \\l "top"}{\fldrslt\cf2 mail}})"
      R"( e {\field{\*\fldinst HYPERLINK "gone"}{\fldrslt }})"
      R"( f {\field{\*\fldinst HYPERLINK "C:\\\\dir\\"x"}{\fldrslt x{\field{\*\fldinst )"
      R"(HYPERLINK inner}{\fldrslt y}}z}}})";
  std::vector<std::pair<int, QString>> read;
  QTextDocument document;
  const TRtfResult result =
      ReadRtf(Bytes(rtf), document, {},
              [&](int index, const QString& target) { read.emplace_back(index, target); });
  EXPECT_EQ(result.Status, TRtfStatus::Ok);
  // Six fields name HYPERLINK, but the one whose result is empty is not counted, so indices run 0
  // to 4.
  EXPECT_EQ(result.LinkCount, 5);
  const std::vector<std::pair<int, QString>> expected = {{0, u"https://x.example/"_qs},
                                                         {1, u""_qs},
                                                         {2, u"mail@x.example#top"_qs},
                                                         {3, u"C:\\dir\"x"_qs},
                                                         {4, u"inner"_qs}};
  EXPECT_EQ(read, expected);
  // "Jump 1" is blue and underlined whatever colour the run had.
  EXPECT_EQ(Describe(document),
            u"a {u,#0000ff,link0:site} b {b,u,#0000ff,link1:none} c 7 d "
            u"{u,#0000ff,link2:mail} e  f {u,#0000ff,link3:x}{u,#0000ff,link4:y}"
            u"{u,#0000ff,link3:z}"_qs);
}

// Only a qvlink: URL holding a non-negative number gives an index; everything else gives -1.
TEST(RtfReader, LinkIndexComesOnlyFromOurAnchors) {
  EXPECT_EQ(RtfLinkIndex(QUrl(u"qvlink:0"_qs)), 0);
  EXPECT_EQ(RtfLinkIndex(QUrl(u"qvlink:12"_qs)), 12);
  EXPECT_EQ(RtfLinkIndex(QUrl(u"qvlink:-1"_qs)), -1);
  EXPECT_EQ(RtfLinkIndex(QUrl(u"qvlink:x"_qs)), -1);
  EXPECT_EQ(RtfLinkIndex(QUrl(u"https://x.example/3"_qs)), -1);
  EXPECT_EQ(RtfLinkIndex(QUrl(u"3"_qs)), -1);
}

// The pane's own style reaches every run, so the widget's font cannot change
// the page; sizes the file gives stay in pixels of their own.
TEST(RtfReader, PaneStyleAppliesToEveryRun) {
  TRichTextStyle style;
  style.Families = QStringList{u"Arial"_qs, u"DejaVu Sans"_qs};
  style.PixelSize = 13;
  style.JumpColor = Qt::red;
  QTextDocument document;
  ReadRtf(
      Bytes(R"({\rtf1 a\par\par{\b b}{\fs16 c}{\field{\*\fldinst HYPERLINK "t"}{\fldrslt d}}})"),
      document, style);
  // The style sets the document's default font too, so text with no run format still uses the
  // pane's families and size.
  EXPECT_EQ(document.defaultFont().families(), style.Families);
  EXPECT_EQ(document.defaultFont().pixelSize(), 13);
  std::vector<std::pair<QString, int>> runs;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    // The block format is checked as well, so even the empty second paragraph carries the pane's
    // families.
    EXPECT_EQ(block.charFormat().fontFamilies().toStringList(), style.Families);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat format = it.fragment().charFormat();
      EXPECT_EQ(format.fontFamilies().toStringList(), style.Families);
      // The pixel size stored as a property and the one the font reports must agree.
      EXPECT_EQ(format.font().pixelSize(), format.property(QTextFormat::FontPixelSize).toInt());
      runs.emplace_back(it.fragment().text(), format.font().pixelSize());
      if (format.isAnchor()) {
        EXPECT_EQ(format.foreground().color(), QColor(Qt::red));
      }
    }
  }
  // c is \fs16, which gives 11 px whatever the pane's 13; an empty paragraph adds no run.
  const std::vector<std::pair<QString, int>> expected = {
      {u"a"_qs, 13}, {u"b"_qs, 13}, {u"c"_qs, 11}, {u"d"_qs, 13}};
  EXPECT_EQ(runs, expected);
}

TEST(RtfReader, NestingBeyondTheLimitStopsWithWhatWasRead) {
  // The limit is passed after "a", so the read stops with the text before it and drops "b".
  const std::string deep = "{\\rtf1 a" + std::string(kRtfMaxDepth + 10, '{') + "b";
  QTextDocument document;
  EXPECT_EQ(ReadRtf(Bytes(deep), document).Status, TRtfStatus::TooDeep);
  EXPECT_EQ(document.toPlainText(), u"a"_qs);

  // The outer \rtf1 group plus depth - 1 nested ones reaches exactly kRtfMaxDepth. The same
  // document is reused, which also shows a good read replacing what the failed one left.
  const int depth = kRtfMaxDepth - 1;
  const std::string within =
      "{\\rtf1 " + std::string(depth, '{') + "b" + std::string(depth, '}') + "}";
  EXPECT_EQ(ReadRtf(Bytes(within), document).Status, TRtfStatus::Ok);
  EXPECT_EQ(document.toPlainText(), u"b"_qs);
}

TEST(RtfReader, TextBeyondTheLimitIsCut) {
  // Exactly kRtfMaxText characters are kept and the ten beyond are dropped.
  const std::string longText = "{\\rtf1 " + std::string(kRtfMaxText + 10, 'a') + "}";
  QTextDocument document;
  EXPECT_EQ(ReadRtf(Bytes(longText), document).Status, TRtfStatus::TooLong);
  EXPECT_EQ(document.toPlainText().size(), kRtfMaxText);
}

// The help pages we ship: each reads whole, shows text and no RTF syntax,
// reports each of its links with its target, and fits its pane (the about box's
// 465 x 161, a field help's 161 x 365) without scrolling.
TEST(RtfReader, ShippedHelpPagesRead) {
  // With QV_SOURCE_DIR unset the path starts at "/resources", so the count check below fails
  // instead of passing with no pages.
  const QDir folder(qEnvironmentVariable("QV_SOURCE_DIR") + u"/resources/Information"_qs);
  const QStringList names = folder.entryList({u"*.rtf"_qs, u"*.rvf"_qs}, QDir::Files);
  ASSERT_EQ(names.size(), 10);
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    QFile file(folder.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QStringList targets;
    QTextDocument document;
    // No margin, so the measured height is the text alone, matching the pane sizes.
    document.setDocumentMargin(0);
    const TRtfResult result = ReadRtf(bytes, document, {}, [&](int index, const QString& target) {
      // Indices must arrive as 0, 1, 2, and so on, in the order the callback is called.
      EXPECT_EQ(index, targets.size());
      targets << target;
    });
    EXPECT_EQ(result.Status, TRtfStatus::Ok);
    const QString text = document.toPlainText();
    EXPECT_FALSE(text.trimmed().isEmpty());
    for (const QChar syntax : {u'\\', u'{', u'}'}) EXPECT_FALSE(text.contains(syntax));
    // Each HYPERLINK in the raw bytes must yield one target, so no page may hold that word outside
    // a field that makes a link.
    EXPECT_EQ(targets.size(), bytes.count("HYPERLINK"));
    const bool about = name == u"aboutus.rtf";
    // The about page also has a link that names no target.
    EXPECT_EQ(targets.count(QString()), about ? 1 : 0);
    for (const QString& target : targets)
      if (!target.isEmpty()) EXPECT_TRUE(target.startsWith(u"https://"_qs));
    // Together with the count above, a LinkCount of 0 means no other page contains HYPERLINK at
    // all.
    EXPECT_EQ(result.LinkCount, about ? 2 : 0);
    // Setting the width lays out the text, so the height then reflects wrapped lines.
    document.setTextWidth(about ? 465 : 161);
    EXPECT_LE(document.size().height(), about ? 161 : 365);
  }
}

}  // namespace
}  // namespace qv
