/*
 * Turns stored files into TXmlElement trees and back, applying its own reading and writing rules
 * on top of pugixml. Reading goes from ReadStoredFile, which takes bytes from the container with a
 * size cap, to ParseXmlDocument, which handles the byte order mark, parses with pugixml without
 * escape, line-end or blank processing, and demands exactly one root. It then goes to Convert,
 * which resolves references, normalizes attribute blanks and keeps the first real text run of each
 * element; a broken rule throws EXmlError. ReadStoredXml adds a case-sensitive check of the root
 * name. Writing goes from WriteXmlDocument, which resolves, escapes and lays out elements in a
 * fixed indented form, to WriteStoredFile, which fills a scratch file and swaps it in.
 * ClassifyReference's rules serve both directions.
 */
#include "XmlStore.h"

#include <pugixml.hpp>

#include <cstdint>

#include "container/SFSErrors.h"
#include "container/SFSOsPosix.h"
#include "container/SFSStreams.h"
#include "container/SingleFileSystem.h"

namespace qv {

namespace {

// No file of ours comes near this; a damaged size must not allocate gigabytes.
constexpr int64_t kMaxFileSize = 64 * 1024 * 1024;

// Only the four XML blank characters count; other control characters are not blanks here.
bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// Invalid makes a strict read fail and is escaped on writing; Character is replaced by its
// character; OtherName is kept literally, as in &nbsp;.
enum class TRefKind { Invalid, Character, OtherName };

// What stands between "&" and ";".  Character references fill `out`.
TRefKind ClassifyReference(QStringView body, QString* out) {
  // An empty or all-blank body is invalid, which also keeps body.front() below from reading an
  // empty view.
  bool blanksOnly = true;
  for (const QChar c : body) blanksOnly = blanksOnly && IsBlank(c.unicode());
  if (blanksOnly) return TRefKind::Invalid;
  if (body.front() == u'#') {
    // #65 and #x41 both give A; a lone # or #x has no digits and is invalid.
    QStringView digits = body.mid(1);
    int base = 10;
    if (!digits.isEmpty() && (digits.front() == u'x' || digits.front() == u'X')) {
      base = 16;
      digits = digits.mid(1);
    }
    if (digits.isEmpty()) return TRefKind::Invalid;
    uint32_t code = 0;
    for (const QChar ch : digits) {
      const char16_t c = ch.unicode();
      uint32_t d;
      if (c >= u'0' && c <= u'9')
        d = c - u'0';
      else if (base == 16 && c >= u'a' && c <= u'f')
        d = c - u'a' + 10;
      else if (base == 16 && c >= u'A' && c <= u'F')
        d = c - u'A' + 10;
      else
        return TRefKind::Invalid;
      code = code * static_cast<uint32_t>(base) + d;
      // Checked after every digit, so code never exceeds 0x10FFFF * 16 + 15 and cannot wrap.
      if (code > 0x10FFFF) return TRefKind::Invalid;
    }
    // A NUL would end the whole document when written.
    if (code == 0) return TRefKind::Invalid;
    if (out != nullptr) {
      // Code points above 0xFFFF become a surrogate pair.
      if (code > 0xFFFF) {
        const char32_t c32 = code;
        *out = QString::fromUcs4(&c32, 1);
      } else {
        *out = QString(QChar(static_cast<char16_t>(code)));
      }
    }
    return TRefKind::Character;
  }
  // Only the five predefined names, matched with their exact case.
  static constexpr std::pair<std::u16string_view, char16_t> kNames[] = {
      {u"amp", u'&'}, {u"lt", u'<'}, {u"gt", u'>'}, {u"quot", u'"'}, {u"apos", u'\''}};
  for (const auto& [name, c] : kNames) {
    if (body == QStringView(name)) {
      if (out != nullptr) *out = QString(QChar(c));
      return TRefKind::Character;
    }
  }
  // Any other body that is not only blanks, such as nbsp or even "a b", is left for the caller to
  // keep.
  return TRefKind::OtherName;
}

// Index of the ";" that ends a reference starting at `amp`, or -1 when the
// next "&" or the end comes first.
qsizetype ReferenceEnd(QStringView value, qsizetype amp) {
  // In a&b&c; the scan from the first & meets the second & before any ";" and gives -1.
  for (qsizetype j = amp + 1; j < value.size(); ++j) {
    if (value[j] == u';') return j;
    if (value[j] == u'&') return -1;
  }
  return -1;
}

QString WithoutNul(const QString& value) {
  // No copy is made when there is no NUL.
  if (!value.contains(QChar(0))) return value;
  QString out = value;
  out.remove(QChar(0));
  return out;
}

QString NormalizeAttributeBlanks(const QString& value) {
  QString out;
  out.reserve(value.size());
  for (qsizetype i = 0; i < value.size(); ++i) {
    const char16_t c = value[i].unicode();
    // A CR LF pair becomes one space, and a lone CR, LF or tab becomes one space each: "a\r\nb\tc"
    // gives "a b c".
    if (c == u'\r' && i + 1 < value.size() && value[i + 1] == u'\n') {
      out += u' ';
      ++i;
    } else if (c == u'\t' || c == u'\r' || c == u'\n') {
      out += u' ';
    } else {
      out += value[i];
    }
  }
  return out;
}

bool IsNoText(const QString& text) {
  // Any code unit up to 32 counts as no text, so text of control characters alone is dropped too.
  for (const QChar c : text)
    if (c.unicode() > 32) return false;
  return true;
}

QString Escape(const QString& value, bool attribute) {
  QString out;
  out.reserve(value.size() + 16);
  for (qsizetype i = 0; i < value.size(); ++i) {
    const QChar c = value[i];
    if (c == u'&') {
      // "a & b" has no ";" after the "&" and becomes "a &amp; b"; "&nbsp;" ends in a reference and
      // keeps its bare "&".
      const qsizetype end = ReferenceEnd(value, i);
      // An "&" before a ";" that ends no valid reference is written escaped:
      // left bare, it would make the file unreadable.
      const bool reference =
          end >= 0 && ClassifyReference(QStringView(value).mid(i + 1, end - i - 1), nullptr) !=
                          TRefKind::Invalid;
      out += reference ? QStringLiteral("&") : QStringLiteral("&amp;");
    } else if (c == u'<') {
      out += QStringLiteral("&lt;");
    } else if (c == u'"' && attribute) {
      out += QStringLiteral("&quot;");
    } else {
      out += c;
    }
  }
  return out;
}

void WriteElement(std::string& out, const TXmlElement& element, int depth) {
  // Three spaces per level. Every element starts on a new line with CR LF, which puts a blank line
  // after the declaration for the root.
  const std::string indent(static_cast<size_t>(depth) * 3, ' ');
  const std::string name = EncodeUtf8(element.Name);
  out += "\r\n";
  out += indent;
  out += '<';
  out += name;
  for (const auto& [attrName, attrValue] : element.Attributes) {
    // References are resolved before escaping, so "&amp;" in memory is written once as "&amp;",
    // not as "&amp;amp;"; &#10; ends up as a space after normalizing.
    const QString value = NormalizeAttributeBlanks(ResolveReferences(WithoutNul(attrValue), false));
    out += ' ';
    out += EncodeUtf8(attrName);
    out += " = \"";
    out += EncodeUtf8(Escape(value, true));
    out += '"';
  }
  QString text = ResolveReferences(WithoutNul(element.Text), false);
  // Text of only blanks or control characters is dropped, so a password of three spaces is written
  // as a self-closing element.
  if (IsNoText(text)) text.clear();
  if (text.isEmpty() && element.Children.empty()) {
    out += "/>";
    return;
  }
  // The text comes right after the start tag, before any child; with children, the end tag goes on
  // its own indented line.
  out += '>';
  out += EncodeUtf8(Escape(text, false));
  if (!element.Children.empty()) {
    for (const TXmlElement& child : element.Children) WriteElement(out, child, depth + 1);
    out += "\r\n";
    out += indent;
  }
  out += "</";
  out += name;
  out += '>';
}

QString DecodeRaw(const char* text) {
  return DecodeUtf8(std::string_view(text));
}

// `depth` levels below the root; the cap bounds this recursion and the
// element tree, whatever the file holds.
TXmlElement Convert(const pugi::xml_node& node, int depth) {
  // depth is 0 for the root.
  TXmlElement element(DecodeRaw(node.name()));
  for (const pugi::xml_attribute& attr : node.attributes()) {
    const QString raw = DecodeRaw(attr.value());
    // Raw "<" in an attribute value passes pugixml's parse, so it is refused here.
    if (raw.contains(u'<')) throw EXmlError("An attribute value holds \"<\"");
    element.Attributes.emplace_back(DecodeRaw(attr.name()),
                                    NormalizeAttributeBlanks(ResolveReferences(raw, true)));
  }
  bool haveText = false;
  for (const pugi::xml_node& child : node.children()) {
    switch (child.type()) {
      case pugi::node_element:
        // Checked before recursing, so no element deeper than kMaxXmlDepth below the root is
        // built.
        if (depth >= kMaxXmlDepth) throw EXmlError("The file is nested too deeply");
        element.Children.push_back(Convert(child, depth + 1));
        break;
      case pugi::node_pcdata:
      case pugi::node_cdata: {
        // Every run is checked, since a bad one makes the whole file unreadable;
        // the first run that is more than blanks is the element's text.
        const QString raw = DecodeRaw(child.value());
        // CDATA is taken raw; only plain text has its references resolved.
        QString text = child.type() == pugi::node_pcdata ? ResolveReferences(raw, true) : raw;
        // In "<a>x<b/>y</a>" the text is x, while y is still checked and then dropped. Element
        // text is neither trimmed nor normalized, so leading and trailing spaces stay.
        if (!haveText && !IsNoText(text)) {
          element.Text = std::move(text);
          haveText = true;
        }
        break;
      }
      // Comments and other node kinds are ignored.
      default:
        break;
    }
  }
  return element;
}

QString DecodeUtf16(std::string_view bytes, bool bigEndian) {
  QString out;
  out.reserve(static_cast<qsizetype>(bytes.size() / 2));
  // A trailing odd byte is dropped.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto a = static_cast<uint8_t>(bytes[i]);
    const auto b = static_cast<uint8_t>(bytes[i + 1]);
    out += QChar(static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a)));
  }
  return out;
}

}  // namespace

void TXmlElement::SetAttribute(const QString& name, const QString& value) {
  // Appends without looking for an earlier attribute of that name; FindAttribute would then find
  // the first one.
  Attributes.emplace_back(name, value);
}

TXmlElement& TXmlElement::AddChild(const QString& name, const QString& text) {
  Children.emplace_back(name);
  Children.back().Text = text;
  return Children.back();
}

const QString* TXmlElement::FindAttribute(QStringView name) const {
  for (const auto& [attrName, value] : Attributes) {
    // Names of another length are skipped at once; the rest compare with ASCII case folded, so
    // editmode matches EditMode. The first match wins.
    if (attrName.size() != name.size()) continue;
    bool same = true;
    for (qsizetype i = 0; same && i < name.size(); ++i) {
      char16_t a = attrName[i].unicode(), b = name[i].unicode();
      if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a - u'A' + u'a');
      if (b >= u'A' && b <= u'Z') b = static_cast<char16_t>(b - u'A' + u'a');
      same = a == b;
    }
    if (same) return &value;
  }
  return nullptr;
}

QString TXmlElement::Attribute(QStringView name) const {
  const QString* value = FindAttribute(name);
  // A missing attribute gives a null string, which is empty.
  return value != nullptr ? *value : QString();
}

QString ResolveReferences(QStringView value, bool strict) {
  // With no "&", the value is returned unchanged.
  if (!value.contains(u'&')) return value.toString();
  QString out;
  out.reserve(value.size());
  qsizetype i = 0;
  while (i < value.size()) {
    if (value[i] != u'&') {
      out += value[i++];
      continue;
    }
    const qsizetype end = ReferenceEnd(value, i);
    if (end < 0) {
      // Another "&" further on is checked on its own; only an "&" with no
      // ";" anywhere after it breaks the file.
      if (strict && !value.mid(i).contains(u';'))
        throw EXmlError("An \"&\" is not followed by \";\"");
      out += value[i++];
      continue;
    }
    QString character;
    switch (ClassifyReference(value.mid(i + 1, end - i - 1), &character)) {
      case TRefKind::Invalid:
        // When not strict, as on writing, the "&" is kept and escaped later.
        if (strict) throw EXmlError("A reference is not valid");
        out += value[i++];
        break;
      case TRefKind::Character:
        out += character;
        i = end + 1;
        break;
      case TRefKind::OtherName:
        // Kept with its "&" and ";" as written.
        out += value.mid(i, end - i + 1);
        i = end + 1;
        break;
    }
  }
  return out;
}

std::string EncodeUtf8(QStringView text) {
  std::string out;
  out.reserve(static_cast<size_t>(text.size()));
  for (const QChar ch : text) {
    const char16_t c = ch.unicode();
    // Works per UTF-16 code unit, so a surrogate pair becomes two three-byte sequences; DecodeUtf8
    // turns them back into the same pair.
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

QString DecodeUtf8(std::string_view bytes) {
  QString out;
  out.reserve(static_cast<qsizetype>(bytes.size()));
  const size_t n = bytes.size();
  auto cont = [&](size_t k) { return k < n && (static_cast<uint8_t>(bytes[k]) & 0xC0) == 0x80; };
  size_t i = 0;
  while (i < n) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    // Each byte that starts no complete sequence becomes U+FFFD, and only that byte is skipped.
    if (b < 0x80) {
      out += QChar(static_cast<char16_t>(b));
      i += 1;
    } else if ((b & 0xE0) == 0xC0 && cont(i + 1)) {
      out += QChar(static_cast<char16_t>((b & 0x1F) << 6 | (bytes[i + 1] & 0x3F)));
      i += 2;
    } else if ((b & 0xF0) == 0xE0 && cont(i + 1) && cont(i + 2)) {
      // Surrogates written one by one come back as the same code units.
      out += QChar(static_cast<char16_t>((b & 0x0F) << 12 | (bytes[i + 1] & 0x3F) << 6 |
                                         (bytes[i + 2] & 0x3F)));
      i += 3;
    } else if ((b & 0xF8) == 0xF0 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
      const char32_t code =
          static_cast<char32_t>((b & 0x07) << 18 | (bytes[i + 1] & 0x3F) << 12 |
                                (bytes[i + 2] & 0x3F) << 6 | (bytes[i + 3] & 0x3F));
      // Four-byte sequences outside the supplementary range become U+FFFD.
      if (code >= 0x10000 && code <= 0x10FFFF)
        out += QString::fromUcs4(&code, 1);
      else
        out += QChar(0xFFFD);
      i += 4;
    } else {
      out += QChar(0xFFFD);
      i += 1;
    }
  }
  return out;
}

std::string WriteXmlDocument(const TXmlElement& root) {
  // The root's own leading line break follows, so the output opens with the declaration, a blank
  // line and then the root.
  std::string out = "<?xml version = \"1.0\"?>\r\n";
  WriteElement(out, root, 0);
  return out;
}

std::optional<TXmlElement> ParseXmlDocument(std::string_view bytes) {
  std::string utf8;
  // A UTF-8 byte order mark is dropped. A UTF-16 mark selects the byte order (FE FF is
  // big-endian), and the rest is converted to UTF-8 for pugixml.
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    utf8 = bytes.substr(3);
  } else if (bytes.size() >= 2 &&
             (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF")) {
    utf8 = EncodeUtf8(DecodeUtf16(bytes.substr(2), bytes[0] == '\xFE'));
  } else {
    utf8 = bytes;
  }
  // No escapes, end-of-line or blank handling by pugixml: the reading rules
  // are applied to the raw values below.  As a fragment, text beside the root
  // is kept, so that it can be refused below; pugixml would drop it.
  pugi::xml_document doc;
  const pugi::xml_parse_result result = doc.load_buffer(
      utf8.data(), utf8.size(), pugi::parse_cdata | pugi::parse_fragment, pugi::encoding_utf8);
  // A malformed file throws, and the tests show that such files fall back like any other
  // unreadable one.
  if (!result) throw EXmlError(std::string("The file is not well formed: ") + result.description());
  // Text or a second element beside the root is not well formed: such a file
  // falls back like any other unreadable one.
  pugi::xml_node root;
  // pugixml makes no node for text that is only blanks, so line breaks around the root pass this
  // check.
  for (const pugi::xml_node& node : doc.children()) {
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata)
      throw EXmlError("The file holds text outside its root element");
    if (node.type() != pugi::node_element) continue;
    if (root) throw EXmlError("The file holds more than one root element");
    root = node;
  }
  // Empty input, or only a declaration or comments, gives no root and so an empty result rather
  // than an exception.
  if (!root) return std::nullopt;
  return Convert(root, 0);
}

std::string ReadStoredFile(TSingleFileSystem& sfs, const std::string& name) {
  TSFSFileStream stream(&sfs, name, fmOpenRead);
  stream.SetPosition(0);
  // The size is checked before the buffer is allocated.
  const int64_t size = stream.GetSize();
  if (size < 0 || size > kMaxFileSize) throw EXmlError("The stored file is too large");
  std::string bytes(static_cast<size_t>(size), '\0');
  // An empty file reads as an empty string without any call to ReadBuffer.
  if (size > 0) stream.ReadBuffer(bytes.data(), static_cast<int32_t>(size));
  return bytes;
}

void WriteStoredFile(TSingleFileSystem& sfs, const std::string& name, std::string_view bytes) {
  if (static_cast<int64_t>(bytes.size()) > kMaxFileSize)
    throw EXmlError("The document is too large to store");
  // Into pages of their own first: a kill while they go in leaves the old
  // file whole.
  const TWriteHold hold;
  const std::string& scratch = TSingleFileSystem::kScratchFileName;
  {
    // Closed at the end of this block, before the replace.
    TSFSFileStream stream(&sfs, scratch, fmCreate);
    if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  }
  // On failure the scratch file is removed and ESFSError is thrown, so the stored file keeps its
  // old bytes, as happens while it is held open.
  if (!sfs.ReplaceFile(scratch, name)) {
    sfs.DeleteFile(scratch);
    throw ESFSError("WriteStoredFile - cannot replace " + name);
  }
}

}  // namespace qv

namespace qv {

std::optional<TXmlElement> ReadStoredXml(TSingleFileSystem& sfs, const std::string& name,
                                         QStringView rootName) {
  std::optional<TXmlElement> root = ParseXmlDocument(ReadStoredFile(sfs, name));
  // The root name must match exactly: settings does not match Settings, although attribute names
  // ignore case. Parse errors pass on to the caller as exceptions.
  if (root && root->Name != rootName) root.reset();
  return root;
}

}  // namespace qv
