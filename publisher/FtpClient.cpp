#include "FtpClient.h"

#include <QBuffer>

namespace qv {

TFtpTransferType TransferTypeFor(std::string_view fileName) {
  const size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos) return TFtpTransferType::Binary;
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
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  return Put(buffer, name);
}

TFtpStatus CheckFtpText(std::string_view text, const QString& what) {
  if (text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos) return {};
  return {TFtpError::BadText, 0,
          QStringLiteral("%1 contains a line break or a NUL character, which cannot be sent "
                         "to an FTP server.")
              .arg(what)};
}

}  // namespace qv
