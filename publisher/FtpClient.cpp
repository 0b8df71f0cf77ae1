/*
 * Shared helpers behind the FTP client interface: choosing a transfer type from a file name,
 * matching listed names against a wildcard pattern, masking a password in messages, and refusing
 * command text that holds CR, LF or NUL. PutBytes lets a caller store an in-memory byte array
 * through the Put that each client implements.
 */
#include "FtpClient.h"

#include <QBuffer>

namespace qv {

TFtpTransferType TransferTypeFor(std::string_view fileName) {
  const size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos) return TFtpTransferType::Binary;
  // ext keeps its dot, so "x.gif.css" gives ".css" (ASCII) and "a.css.gif" gives ".gif" (binary).
  const std::string_view ext = fileName.substr(dot);
  return ext == ".html" || ext == ".css" ? TFtpTransferType::Ascii : TFtpTransferType::Binary;
}

bool FtpNameMatches(std::string_view pattern, std::string_view name) {
  // Greedy with one backtrack point: the last "*" seen takes one more
  // character whenever the rest fails, so the time stays linear per star.
  size_t p = 0, n = 0;
  size_t starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      // Backtrack: restart the pattern just after the last star and let the star cover one more
      // name character. For example, "a*b" against "acb" fails at 'b' against 'c', then resumes
      // with the star covering "c" and matches.
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

TFtpStatus TFtpClient::PutBytes(const QByteArray& bytes, const std::string& name) {
  QBuffer buffer;
  // The buffer is opened after setData, so it reads from position 0 and Put sends every byte.
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  return Put(buffer, name);
}

namespace {

bool OpensQuote(QChar c) {
  return c.isSpace() || QStringView(u"\"'`([{<=:").contains(c);
}

bool ClosesQuote(QChar c) {
  return c.isSpace() || QStringView(u"\"'`)]}>").contains(c);
}

}  // namespace

QString WithoutSecret(const QString& message, const QString& secret) {
  if (secret.isEmpty()) return message;
  static const QString kHidden = QStringLiteral("******");
  QString out;
  qsizetype from = 0;
  for (qsizetype at = message.indexOf(secret); at >= 0; at = message.indexOf(secret, at + 1)) {
    // The search steps one character at a time, so a match overlapping one already masked is
    // skipped here.
    if (at < from) continue;
    const qsizetype end = at + secret.size();
    const bool leftWhole = at == 0 || OpensQuote(message[at - 1]);
    // A sentence mark right after it still ends the quotation.
    qsizetype after = end;
    if (after < message.size() && QStringView(u".,;:!?").contains(message[after])) ++after;
    const bool rightWhole = end == message.size() || ClosesQuote(message[end]) ||
                            after == message.size() || (after > end && ClosesQuote(message[after]));
    if (!leftWhole || !rightWhole) continue;
    out += QStringView(message).mid(from, at - from);
    out += kHidden;
    from = end;
  }
  out += QStringView(message).mid(from);
  return out;
}

TFtpStatus CheckFtpText(std::string_view text, const QString& what) {
  // The explicit length 3 keeps the NUL in the set; the literal alone would end before it.
  if (text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos) return {};
  return {TFtpError::BadText, 0,
          QStringLiteral("%1 contains a line break or a NUL character, which cannot be sent "
                         "to an FTP server.")
              .arg(what)};
}

}  // namespace qv
