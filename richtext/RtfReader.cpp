/*
 * Parses RTF bytes in one forward pass into a QTextDocument. TReader reads tokens (ReadTokens,
 * ReadControl, then Word or Symbol) and keeps each group's state on Stack, where every "{" copies
 * the enclosing TGroup and "}" drops it. Each decoded character goes through Put to the group's
 * destination: shown text, a field instruction, the colour table or nothing. Shown text waits in
 * RunText until its TRun or the alignment changes, then is inserted through one cursor inside a
 * single edit block with undo off. Limits on depth, text, instruction length and colours stop or
 * cap the read.
 */
#include "RtfReader.h"

#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {
namespace {

// The scheme of every link's href; RtfLinkIndex accepts only hrefs with it.
constexpr std::string_view kLinkScheme = "qvlink";
// A field instruction is a word and a few arguments; anything longer is cut.
constexpr qsizetype kMaxInstruction = 4096;
// Entries past this count are dropped, so a \cf naming one gets the pane's colour.
constexpr qsizetype kMaxColors = 1024;
// A longer control word is matched on its first kMaxWord letters; no listed word is that long, so
// such a word matches nothing.
constexpr size_t kMaxWord = 32;

// 0x80..0x9F of code page 1252; the rest of the page is Latin-1.  The five
// unassigned bytes map to the C1 controls, as Windows maps them, and are then
// dropped with the other controls.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Bytes outside 0x80..0x9F map to the code point of the same value, for example 0xE9 to U+00E9.
char32_t FromCp1252(unsigned char byte) {
  return byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : byte;
}

bool IsLetter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}
// -1 for anything else; the \'hh reader stops taking digits there.
int HexValue(unsigned char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Destinations read and dropped, and the kinds of underline; words apart.
constexpr std::string_view kSkippedDestinations =
    "fonttbl stylesheet info pict header headerl headerr headerf footer footerl footerr footerf "
    "footnote object listtable listoverridetable revtbl rsidtbl generator xmlnstbl themedata "
    "colorschememapping latentstyles datastore filetbl nonshppict shppict xe tc txe annotation "
    "atnid atnauthor bkmkstart bkmkend fldtype";
constexpr std::string_view kUnderlines = "ul uld uldb ulw uldash uldashd uldashdd ulwave ulth";

// Matches whole space-separated words only: "foot" is found inside "footnote", but the letter
// after it is not a space, so the search moves on and returns false.
bool Listed(std::string_view list, std::string_view word) {
  for (size_t at = list.find(word); at != std::string_view::npos; at = list.find(word, at + 1)) {
    const size_t end = at + word.size();
    if ((at == 0 || list[at - 1] == ' ') && (end == list.size() || list[end] == ' ')) return true;
  }
  return false;
}

// Characters that would break the document's own structure (block and frame
// marks, object places) or that have no place in a pane's text.
char32_t Sanitized(char32_t c) {
  if (c == '\t' || c == 0x2028) return c;
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return 0;
  if (c == 0x2029) return 0x2028;
  if (c == 0xFDD0 || c == 0xFDD1 || c == 0xFFFC || (c >= 0xD800 && c < 0xE000) || c > 0x10FFFF)
    return 0xFFFD;
  return c;
}

// Each group's destination decides where Put sends its characters.
enum class TDest : uint8_t {
  Text,        // shown
  Skip,        // read and dropped
  Upr,         // the 8-bit half of \upr: dropped, its \ud shown
  FieldInst,   // a field's instruction
  ColorTable,  // \colortbl
};

// Compared whole, so a change in any property ends the buffered run.
struct TCharProps {
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool Strike = false;
  int Color = 0;       // index into the colour table
  int HalfPoints = 0;  // 0: the pane's size
  bool operator==(const TCharProps&) const = default;
};

// Copied from the enclosing group on "{", so properties are inherited and come back on the
// matching "}".
struct TGroup {
  TDest Dest = TDest::Text;
  TCharProps Char;
  Qt::Alignment Align = Qt::AlignLeft;
  int SkipCount = 1;  // \uc
  // Index into Fields, which grows and shrinks with the groups that own fields.
  int Field = -1;     // the innermost field this group lies in
  int Link = -1;      // the field whose link this group's text is
  // Reset on every copy, so only the group that read \field drops its entry on close.
  bool OwnsField = false;
};

struct TField {
  QString Instruction;
  bool Hyperlink = false;
  QString Target;
  // Stays -1 until the field's result shows its first character.
  int LinkIndex = -1;
};

struct TRun {
  TCharProps Char;
  int Link = -1;
  bool operator==(const TRun&) const = default;
};

// The words of a field instruction: quoted arguments with \" and \\ inside,
// bare words otherwise.  The flag tells a switch (a bare word with a
// backslash) from an argument.
std::vector<std::pair<QString, bool>> FieldWords(QStringView text) {
  std::vector<std::pair<QString, bool>> words;
  qsizetype i = 0;
  while (i < text.size()) {
    if (text[i].isSpace()) {
      ++i;
      continue;
    }
    QString word;
    if (text[i] == u'"') {
      for (++i; i < text.size() && text[i] != u'"'; ++i) {
        if (text[i] == u'\\' && i + 1 < text.size()) ++i;
        word += text[i];
      }
      // Steps over the closing quote; past the end this only ends the loop.
      ++i;
      words.emplace_back(std::move(word), false);
    } else {
      for (; i < text.size() && !text[i].isSpace() && text[i] != u'"'; ++i) word += text[i];
      const bool isSwitch = word.startsWith(u'\\');
      words.emplace_back(std::move(word), isSwitch);
    }
  }
  return words;
}

// HYPERLINK "target" [\l "place"] [\o "tip"] [\t "frame"] [\m] [\n] [\h]
void ParseInstruction(TField& field) {
  const auto words = FieldWords(field.Instruction);
  if (words.empty() || words[0].second ||
      words[0].first.compare(u"HYPERLINK", Qt::CaseInsensitive) != 0)
    return;
  field.Hyperlink = true;
  QString place;
  for (size_t i = 1; i < words.size(); ++i) {
    const auto& [word, isSwitch] = words[i];
    if (!isSwitch) {
      if (field.Target.isEmpty()) field.Target = word;
      continue;
    }
    const QString name = word.mid(1).toLower();
    if ((name == u"l" || name == u"o" || name == u"t") && i + 1 < words.size() &&
        !words[i + 1].second) {
      if (name == u"l") place = words[i + 1].first;
      ++i;
    }
  }
  if (!place.isEmpty()) field.Target += u'#' + place;
}

class TReader {
 public:
  TReader(std::span<const char> bytes, QTextDocument& document, const TRichTextStyle& style,
          const TReadHyperlink& readHyperlink)
      : Bytes(bytes), Document(document), Style(style), ReadHyperlink(readHyperlink) {}

  // Sets the pane's default font before checking the header, so even a document that is not RTF is
  // left cleared with that font. Status starts as Truncated and becomes Ok only when the outermost
  // group closes.
  TRtfResult Read() {
    Document.clear();
    QFont font;
    font.setFamilies(Style.Families);
    font.setPixelSize(Style.PixelSize);
    Document.setDefaultFont(font);
    if (!StartsAsRtf()) return {TRtfStatus::NotRtf, 0};
    const bool undo = Document.isUndoRedoEnabled();
    Document.setUndoRedoEnabled(false);
    Cursor = QTextCursor(&Document);
    Cursor.beginEditBlock();
    // The first block is never made by InsertBlock, so it gets its format here.
    Cursor.setBlockFormat(BlockFormat(Qt::AlignLeft));
    Cursor.setBlockCharFormat(CharFormat({}));
    Status = TRtfStatus::Truncated;
    ReadTokens();
    // A lone high surrogate becomes U+FFFD before the last run is inserted, so it ends up in that
    // run.
    FlushHigh();
    FlushRun();
    Cursor.endEditBlock();
    Document.setUndoRedoEnabled(undo);
    return {Status, LinkCount};
  }

 private:
  // Skips leading white space but leaves Pos on the "{", so the first token opens the outermost
  // group.
  bool StartsAsRtf() {
    while (Pos < Bytes.size() &&
           (Bytes[Pos] == ' ' || Bytes[Pos] == '\t' || Bytes[Pos] == '\r' || Bytes[Pos] == '\n'))
      ++Pos;
    const std::string_view rest(Bytes.data() + Pos, Bytes.size() - Pos);
    return rest.substr(0, 5) == "{\\rtf";
  }

  unsigned char Byte(size_t at) const { return static_cast<unsigned char>(Bytes[at]); }
  TGroup& Top() { return Stack.back(); }
  // Null for the outermost group.
  const TGroup* Parent() const { return Stack.size() >= 2 ? &Stack[Stack.size() - 2] : nullptr; }

  // Raw line breaks are not text; only a backslash before one makes a paragraph.
  void ReadTokens() {
    while (!Stopped && Pos < Bytes.size()) {
      const unsigned char c = Byte(Pos++);
      if (c == '\r' || c == '\n') continue;
      // Line breaks return before this, so \* stays marked across them and AfterStar holds for
      // exactly the next token.
      AfterStar = std::exchange(Star, false);
      if (c == '{' || c == '}') {
        SkipLeft = 0;
        FlushHigh();
        if (c == '{')
          OpenGroup();
        else
          CloseGroup();
      } else if (c == '\\') {
        ReadControl();
      } else if (SkipLeft > 0) {
        --SkipLeft;
      } else {
        FlushHigh();
        Put(FromCp1252(c));
      }
    }
  }

  void OpenGroup() {
    if (Stack.size() >= kRtfMaxDepth) {
      Stop(TRtfStatus::TooDeep);
      return;
    }
    // The outermost group starts from defaults; every other one copies its parent.
    Stack.push_back(Stack.empty() ? TGroup{} : Top());
    Top().OwnsField = false;
  }

  void CloseGroup() {
    const TGroup closed = Top();
    Stack.pop_back();
    // The instruction is parsed once, when the outermost instruction group closes, so groups
    // nested inside it do not parse it early.
    if (closed.Dest == TDest::FieldInst && (Stack.empty() || Top().Dest != TDest::FieldInst))
      ParseInstruction(Fields[closed.Field]);
    if (closed.OwnsField) Fields.pop_back();
    // Closing the outermost group ends the read with Ok; anything after it is ignored.
    if (Stack.empty()) Stop(TRtfStatus::Ok);
  }

  void ReadControl() {
    // A backslash as the last byte is ignored.
    if (Pos >= Bytes.size()) return;
    const unsigned char c = Byte(Pos++);
    if (IsLetter(c)) {
      const size_t start = Pos - 1;
      while (Pos < Bytes.size() && IsLetter(Byte(Pos))) ++Pos;
      const std::string_view word(Bytes.data() + start, std::min(Pos - start, kMaxWord));
      bool hasParam = false;
      int64_t param = 0;
      bool negative = false;
      // A minus counts only when a digit follows it.
      if (Pos + 1 < Bytes.size() && Byte(Pos) == '-' && IsDigit(Byte(Pos + 1))) {
        negative = true;
        ++Pos;
      }
      while (Pos < Bytes.size() && IsDigit(Byte(Pos))) {
        hasParam = true;
        // Clamped so long digit strings cannot overflow: \fs99999999999 gives INT32_MAX, which
        // CharFormat then clamps to 96 pixels.
        param = std::min<int64_t>(param * 10 + (Byte(Pos++) - '0'), INT32_MAX);
      }
      // One space after a control word is its delimiter and is not text.
      if (Pos < Bytes.size() && Byte(Pos) == ' ') ++Pos;
      const int value = static_cast<int>(negative ? -param : param);
      if (word == "bin") {
        // \bin skips raw bytes, at most those left and none for a negative count, and as a whole
        // it uses up one fallback character.
        Pos += std::min<size_t>(std::max(value, 0), Bytes.size() - Pos);
        if (SkipLeft > 0) --SkipLeft;
      } else if (SkipLeft > 0) {
        --SkipLeft;
      } else {
        if (word != "u") FlushHigh();
        Word(word, hasParam, value);
      }
    } else if (c == '\'') {
      int value = 0;
      int digits = 0;
      for (; digits < 2 && Pos < Bytes.size() && HexValue(Byte(Pos)) >= 0; ++digits)
        value = value * 16 + HexValue(Byte(Pos++));
      // With fewer than two hex digits and no bytes left, the escape is dropped. With more bytes
      // left, the escape shows nothing and the byte after it is read as a token of its own.
      if (digits < 2 && Pos >= Bytes.size()) return;
      if (SkipLeft > 0) {
        --SkipLeft;
      } else if (digits == 2) {
        FlushHigh();
        Put(FromCp1252(static_cast<unsigned char>(value)));
      }
    } else if (SkipLeft > 0) {
      --SkipLeft;
    } else {
      FlushHigh();
      Symbol(c);
    }
  }

  // Symbols other than those below are ignored.
  void Symbol(unsigned char c) {
    switch (c) {
      case '{':
      case '}':
      case '\\':
        Put(c);
        break;
      case '~':
        Put(0x00A0);
        break;
      case '-':
        Put(0x00AD);
        break;
      case '_':
        Put(0x2011);
        break;
      case '*':
        Top().Dest = TDest::Skip;
        Star = true;
        break;
      case '\r':
      case '\n':
        Paragraph();
        break;
      default:
        break;
    }
  }

  void Word(std::string_view word, bool hasParam, int value) {
    struct TNamedChar {
      std::string_view Word;
      char32_t Char;
    };
    static constexpr TNamedChar kNamed[] = {
        {"line", 0x2028},      {"tab", '\t'},         {"cell", '\t'},      {"emdash", 0x2014},
        {"endash", 0x2013},    {"bullet", 0x2022},    {"lquote", 0x2018},  {"rquote", 0x2019},
        {"ldblquote", 0x201C}, {"rdblquote", 0x201D}, {"emspace", 0x2003}, {"enspace", 0x2002},
        {"qmspace", 0x2005}};
    // \b, \i and the like switch on without a value and off with 0.
    const bool on = !hasParam || value != 0;
    TGroup& g = Top();
    TCharProps& ch = g.Char;

    // A listed destination is skipped even after \*, and overrides what the group had.
    if (Listed(kSkippedDestinations, word)) {
      g.Dest = TDest::Skip;
    } else if (word == "colortbl") {
      // Only a table in shown text is read, and it replaces any earlier table.
      if (g.Dest == TDest::Text) {
        g.Dest = TDest::ColorTable;
        Colors.clear();
        StartColor();
      }
    } else if (word == "upr") {
      if (g.Dest == TDest::Text) g.Dest = TDest::Upr;
    } else if (word == "ud") {
      if (AfterStar && Parent() && Parent()->Dest == TDest::Upr) g.Dest = TDest::Text;
    } else if (word == "field") {
      if (g.Dest != TDest::Text) return;
      // A group that already owns a field reuses its entry. Owners drop their entries as they
      // close, so Fields.back() is this group's.
      if (!g.OwnsField) Fields.emplace_back();
      Fields.back() = {};
      g.Field = static_cast<int>(Fields.size()) - 1;
      g.OwnsField = true;
    } else if (word == "fldinst") {
      // The instruction is read only inside an open field whose parent shows text; otherwise it is
      // skipped.
      const bool inField = g.Field >= 0 && Parent() && Parent()->Dest == TDest::Text;
      g.Dest = inField ? TDest::FieldInst : TDest::Skip;
    } else if (word == "fldrslt") {
      if (g.Field < 0 || !Parent() || Parent()->Dest != TDest::Text) return;
      g.Dest = TDest::Text;
      // Links only when the instruction group, closed before this result, parsed as HYPERLINK.
      if (Fields[g.Field].Hyperlink) g.Link = g.Field;
    } else if (word == "plain") {
      // Resets character properties only; alignment stays.
      ch = {};
    } else if (word == "b") {
      ch.Bold = on;
    } else if (word == "i") {
      ch.Italic = on;
    } else if (word == "strike" || word == "striked") {
      ch.Strike = on;
    } else if (word == "ulnone") {
      ch.Underline = false;
    } else if (Listed(kUnderlines, word)) {
      ch.Underline = on;
    } else if (word == "cf") {
      // Any value is kept; CharFormat ignores indices outside the table.
      ch.Color = value;
    } else if (word == "fs") {
      ch.HalfPoints = value;
    } else if (word == "uc") {
      g.SkipCount = std::max(value, 0);
    } else if (word == "u") {
      if (hasParam) Unicode(value);
      SkipLeft = g.SkipCount;
    } else if (word == "pard" || word == "ql") {
      g.Align = Qt::AlignLeft;
    } else if (word == "qc") {
      g.Align = Qt::AlignHCenter;
    } else if (word == "qr") {
      g.Align = Qt::AlignRight;
    } else if (word == "qj") {
      g.Align = Qt::AlignJustify;
    } else if (word == "par" || word == "sect" || word == "page" || word == "row") {
      Paragraph();
    } else if (word == "red" || word == "green" || word == "blue") {
      // Channels count only inside the colour table, clamped to 0..255.
      // "\colortbl;\red255\green0\blue0;" gives entry 0 invalid, the pane's colour, and entry 1
      // red.
      if (g.Dest != TDest::ColorTable) return;
      const int level = std::clamp(value, 0, 255);
      (word == "red" ? Red : word == "green" ? Green : Blue) = level;
      ColorGiven = true;
    } else {
      // Named characters go through Put, so they follow the destination; any other word is
      // ignored.
      for (const TNamedChar& named : kNamed)
        if (named.Word == word) Put(named.Char);
    }
  }

  // \uN is a signed 16-bit unit; a high surrogate waits for its low half.
  void Unicode(int value) {
    if (value < -32768 || value > 65535) {
      FlushHigh();
      Put(0xFFFD);
      return;
    }
    const char32_t unit = value < 0 ? value + 65536 : value;
    if (unit >= 0xD800 && unit < 0xDC00) {
      FlushHigh();
      High = unit;
    } else if (unit >= 0xDC00 && unit < 0xE000 && High != 0) {
      Put(0x10000 + ((High - 0xD800) << 10) + (unit - 0xDC00));
      High = 0;
    } else {
      FlushHigh();
      Put(unit);
    }
  }

  void FlushHigh() {
    // Put needs a group on the stack; with none, the waiting half stays unshown.
    if (High == 0 || Stack.empty()) return;
    High = 0;
    Put(0xFFFD);
  }

  void StartColor() {
    Red = Green = Blue = 0;
    ColorGiven = false;
  }

  // One character for the current destination.
  void Put(char32_t c) {
    TGroup& g = Top();
    switch (g.Dest) {
      case TDest::Text:
        Show(c);
        break;
      case TDest::FieldInst:
        // Instructions are capped at kMaxInstruction units, and a character beyond U+FFFF is
        // stored as U+FFFD because only one unit is appended.
        if (g.Field >= 0 && Fields[g.Field].Instruction.size() < kMaxInstruction)
          Fields[g.Field].Instruction += QChar(static_cast<char16_t>(c > 0xFFFF ? 0xFFFD : c));
        break;
      case TDest::ColorTable:
        // Only ";" ends an entry; other characters in the table are ignored.
        if (c != ';') break;
        if (Colors.size() < kMaxColors)
          Colors.push_back(ColorGiven ? QColor(Red, Green, Blue) : QColor());
        StartColor();
        break;
      case TDest::Skip:
      case TDest::Upr:
        break;
    }
  }

  void Show(char32_t c) {
    c = Sanitized(c);
    // Dropped characters are not counted; one beyond U+FFFF counts two UTF-16 units.
    if (c == 0 || !Count(c > 0xFFFF ? 2 : 1)) return;
    // The block after a \par is made only when text arrives for it.
    if (NeedBlock) {
      FlushRun();
      InsertBlock();
    }
    // Applied at every character, so a paragraph ends with the alignment in force at its last one.
    ApplyAlign();
    // LinkOf numbers a link here, at its first shown character, so an empty result makes no link.
    const TRun run{Top().Char, LinkOf(Top())};
    if (!(run == Run)) {
      FlushRun();
      Run = run;
    }
    if (QChar::requiresSurrogates(c)) {
      RunText += QChar(QChar::highSurrogate(c));
      RunText += QChar(QChar::lowSurrogate(c));
    } else {
      RunText += QChar(static_cast<char16_t>(c));
    }
  }

  // Consecutive paragraphs make empty blocks: "a\par\par b" gives "a", an empty block, and "b",
  // because the second \par inserts the block the first one left waiting.
  void Paragraph() {
    if (Top().Dest != TDest::Text || !Count(1)) return;
    FlushRun();
    if (NeedBlock) InsertBlock();
    ApplyAlign();
    // The next paragraph starts with the next text, so a final \par adds none.
    NeedBlock = true;
  }

  void InsertBlock() {
    Cursor.insertBlock(BlockFormat(Top().Align), CharFormat({}));
    BlockAlign = Top().Align;
    NeedBlock = false;
  }

  // Counts output against the limit; false once it is reached.
  bool Count(int units) {
    if (Written + units > kRtfMaxText) {
      Stop(TRtfStatus::TooLong);
      return false;
    }
    Written += units;
    return true;
  }

  // Numbers links 0, 1, ... in the order their text first shows, calling the hook once per link.
  int LinkOf(const TGroup& g) {
    if (g.Link < 0) return -1;
    TField& field = Fields[g.Link];
    if (field.LinkIndex < 0) {
      field.LinkIndex = LinkCount++;
      if (ReadHyperlink) ReadHyperlink(field.LinkIndex, field.Target);
    }
    return field.LinkIndex;
  }

  // Changes the current block's format, so the block takes the latest alignment seen.
  void ApplyAlign() {
    if (Top().Align == BlockAlign) return;
    BlockAlign = Top().Align;
    FlushRun();
    Cursor.setBlockFormat(BlockFormat(BlockAlign));
  }

  void FlushRun() {
    if (RunText.isEmpty()) return;
    Cursor.insertText(RunText, CharFormat(Run));
    RunText.clear();
  }

  static QTextBlockFormat BlockFormat(Qt::Alignment align) {
    QTextBlockFormat format;
    format.setAlignment(align);
    return format;
  }

  // Pixels are half points / 1.5, rounded and clamped to 4..96: \fs16 gives 11 and \fs24 gives 16;
  // 0 or below gives the pane's size. A link's underline and JumpColor override the run's own, and
  // its href is, for example, "qvlink:3".
  QTextCharFormat CharFormat(const TRun& run) const {
    QTextCharFormat format;
    format.setFontFamilies(Style.Families);
    const int pixels = run.Char.HalfPoints > 0
                           ? std::clamp(qRound(run.Char.HalfPoints / 1.5), 4, 96)
                           : Style.PixelSize;
    format.setProperty(QTextFormat::FontPixelSize, pixels);
    if (run.Char.Bold) format.setFontWeight(QFont::Bold);
    if (run.Char.Italic) format.setFontItalic(true);
    if (run.Char.Underline) format.setFontUnderline(true);
    if (run.Char.Strike) format.setFontStrikeOut(true);
    if (run.Char.Color >= 0 && run.Char.Color < static_cast<int>(Colors.size()) &&
        Colors[run.Char.Color].isValid())
      format.setForeground(Colors[run.Char.Color]);
    if (run.Link >= 0) {
      format.setAnchor(true);
      format.setAnchorHref(QString::fromLatin1(kLinkScheme) + u':' + QString::number(run.Link));
      format.setFontUnderline(true);
      format.setForeground(Style.JumpColor);
    }
    return format;
  }

  void Stop(TRtfStatus status) {
    Status = status;
    Stopped = true;
  }

  // Not owned: the caller's bytes must outlive Read.
  std::span<const char> Bytes;
  QTextDocument& Document;
  const TRichTextStyle& Style;
  const TReadHyperlink& ReadHyperlink;
  size_t Pos = 0;
  TRtfStatus Status = TRtfStatus::NotRtf;
  bool Stopped = false;
  std::vector<TGroup> Stack;
  std::vector<TField> Fields;
  std::vector<QColor> Colors;  // an invalid colour is the pane's
  // The \colortbl entry being read.
  int Red = 0, Green = 0, Blue = 0;
  bool ColorGiven = false;
  // \* was the token before this one.
  bool Star = false;
  bool AfterStar = false;
  int SkipLeft = 0;   // fallback characters of a \uN still to skip
  char32_t High = 0;  // a high surrogate waiting for its low half
  int LinkCount = 0;
  int Written = 0;
  QTextCursor Cursor;
  // Text waiting for a change of format, so that a run is inserted at once.
  TRun Run;
  QString RunText;
  Qt::Alignment BlockAlign = Qt::AlignLeft;
  bool NeedBlock = false;  // a \par has ended the last block
};

}  // namespace

TRtfResult ReadRtf(std::span<const char> bytes, QTextDocument& document,
                   const TRichTextStyle& style, const TReadHyperlink& readHyperlink) {
  return TReader(bytes, document, style, readHyperlink).Read();
}

// "qvlink:3" gives 3; "qvlink:x", a negative number or another scheme gives -1.
int RtfLinkIndex(const QUrl& href) {
  if (href.scheme() != QLatin1String(kLinkScheme.data(), kLinkScheme.size())) return -1;
  bool ok = false;
  const int index = href.path().toInt(&ok);
  return ok && index >= 0 ? index : -1;
}

}  // namespace qv
