#pragma once
// Damage as a failing disk makes it, for the tests of what the program says
// about it: bytes of one stored file overwritten where they lie in the
// container's disk file, while the container may be open.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <stdexcept>
#include <string>

namespace qv::test {

// Overwrites 16 bytes of the stored file whose content is stored
// (uncompressed), where a window of its bytes is found once in the disk file.
inline void DamageStoredBytes(const QString& diskPath, const std::string& stored) {
  QFile file(diskPath);
  if (!file.open(QIODevice::ReadWrite))
    throw std::runtime_error("cannot damage " + diskPath.toStdString());
  const QByteArray disk = file.readAll();
  constexpr size_t kWindow = 64;
  for (size_t from = 0; from + kWindow <= stored.size(); from += kWindow) {
    const QByteArray window = QByteArray::fromStdString(stored.substr(from, kWindow));
    const qsizetype at = disk.indexOf(window);
    if (at < 0 || disk.indexOf(window, at + 1) >= 0) continue;
    if (!file.seek(at + 16) || file.write(QByteArray(16, '\x5A')) != 16 || !file.flush())
      throw std::runtime_error("cannot write " + diskPath.toStdString());
    return;
  }
  throw std::runtime_error("the stored bytes are not found in " + diskPath.toStdString());
}

}  // namespace qv::test
