#include "StoredPicture.h"

#include <QByteArray>

#include "collection/XmlStore.h"
#include "container/SingleFileSystem.h"

namespace qv {

bool LoadStoredPicture(QImage& image, TSingleFileSystem* container, const std::string& name) {
  if (container == nullptr) return false;
  try {
    if (!container->FileExists(name)) return false;
    const std::string bytes = ReadStoredFile(*container, name);
    QImage decoded = QImage::fromData(
        QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (decoded.isNull()) return false;
    image = std::move(decoded);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace qv
