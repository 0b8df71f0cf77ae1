#include "HtmlEncode.h"

namespace qv {

std::string Utf16ToUtf8(QStringView text) {
  std::string out;
  out.reserve(static_cast<size_t>(text.size()) + static_cast<size_t>(text.size()) / 2);
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    char32_t c = text[i].unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
      c = QChar::surrogateToUcs4(static_cast<char16_t>(c), text[i + 1].unicode());
      ++i;
    } else if (QChar::isSurrogate(c)) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string HtmlEncodeToUtf8(const QString& text, bool lineBreaks) {
  // Each replace runs over the whole text from the left and does not look at
  // what it inserted, so "   " gives "&nbsp;  ".  The ampersand goes first so
  // that the references the later steps insert stay as they are.
  QString s = text;
  s.replace(u'&', QStringLiteral("&amp;"));
  s.replace(u'"', QStringLiteral("&quot;"));
  s.replace(u'\'', QStringLiteral("&#039;"));
  s.replace(u'<', QStringLiteral("&lt;"));
  s.replace(u'>', QStringLiteral("&gt;"));
  s.replace(QStringLiteral("  "), QStringLiteral("&nbsp; "));
  if (lineBreaks) {
    s.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
    s.replace(u'\n', QStringLiteral("<br>"));
    s.replace(u'\r', QStringLiteral("<br>"));
  }
  return Utf16ToUtf8(s);
}

}  // namespace qv
