#pragma once
// A small reader of the RTF shown by the program's read-only rich-text panes
// (the about page and the help pages of the publish options), filling a
// QTextDocument that a QTextBrowser displays.
//
// What it reads:
//   groups            { }, kept on an explicit stack of at most kRtfMaxDepth
//   skipped           {\* ...} unless known, \fonttbl \stylesheet \info \pict
//                     \header.. \footer.. \footnote \object and the other
//                     tables of word processors; \bin N skips N raw bytes
//   \colortbl         the colours of \cfN; \cf0, an empty entry or an index
//                     past the table: the pane's colour
//   characters        \b \i \ul (and its kinds) \ulnone \strike \plain, each
//                     with 0 to switch off; \fsN in half points
//   paragraphs        \par (also \sect \page \row and a backslash before a line
//                     break), \pard \ql \qc \qr \qj; a paragraph takes the
//                     alignment in force at its \par, or at its last
//                     character when no \par ends it; a final \par adds no
//                     empty paragraph
//   text              bytes and \'hh in code page 1252 (whatever \ansicpg
//                     says: the panes' pages are written in it), \uN with
//                     \ucN fallback characters skipped, \{ \} \\ \~ \- \_,
//                     \line \tab \cell and the named quotes and dashes
//   fields            {\field{\*\fldinst HYPERLINK "target"}{\fldrslt text}}
//                     makes text a link; any other field shows its result
//   \upr              the Unicode form {\*\ud ...} in place of the 8-bit one
//
// Sizes: the pane's "Normal text" is Families at PixelSize.  \fsN gives N/1.5
// pixels (8 points, \fs16, are the pane's 11 px), between 4 and 96; text
// without \fs, or after \plain, has the pane's size.  The font families of
// the file are not used: every run is in the pane's families.
//
// Links take the pane's "Jump 1" style (underlined, JumpColor) over the
// run's own colour.  Each link's anchor href is "qvlink:" + its index, which
// RtfLinkIndex gives back when the pane reports a click.
#include <QColor>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <span>

class QTextDocument;

namespace qv {

// The look of a pane: text style "Normal text", link style "Jump 1" (the same
// font, underlined, JumpColor) and the paragraph styles "Paragraph Style"
// (left) and "Centered".
struct TRichTextStyle {
  QStringList Families{QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans")};
  int PixelSize = 11;
  QColor JumpColor{Qt::blue};
};

enum class TRtfStatus {
  Ok,         // read to the end of the document's group
  NotRtf,     // no "{\rtf" at the start: the document is left empty
  Truncated,  // the bytes end inside a group: what was read is kept
  TooDeep,    // groups nest deeper than kRtfMaxDepth: what came before is kept
  TooLong,    // the text reached kRtfMaxText characters: it stops there
};

struct TRtfResult {
  TRtfStatus Status = TRtfStatus::NotRtf;
  int LinkCount = 0;
};

inline constexpr int kRtfMaxDepth = 256;
// Characters and paragraphs together.
inline constexpr int kRtfMaxText = 1 << 20;

// The pane's "read hyperlink" hook: called for each link as it is read, in
// document order, with its index (0, 1, ...) and its target, empty when the
// field names none.  A field whose result is empty makes no link.
using TReadHyperlink = std::function<void(int index, const QString& target)>;

// Replaces the document's content with the RTF in bytes.
TRtfResult ReadRtf(std::span<const char> bytes, QTextDocument& document,
                   const TRichTextStyle& style = {}, const TReadHyperlink& readHyperlink = {});

// The index of the link whose anchor href this is; -1 for any other.
int RtfLinkIndex(const QUrl& href);

}  // namespace qv
