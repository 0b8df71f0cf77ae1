/*
 * Reads a stored picture file in one of two ways: LoadStoredPicture turns every failure into
 * false, while ReadStoredPicture lets read and decode errors propagate.
 */
#include "StoredPicture.h"

#include <QByteArray>

#include "collection/CollectionStore.h"
#include "collection/XmlStore.h"
#include "container/SingleFileSystem.h"
#include "imaging/PictureDecode.h"

namespace qv {

bool LoadStoredPicture(QImage& image, TSingleFileSystem* container, const std::string& name) {
  if (container == nullptr) return false;
  try {
    if (!container->FileExists(name)) return false;
    const std::string bytes = ReadStoredFile(*container, name);
    // fromRawData does not copy, so bytes must outlive the decode, and it does within this scope.
    QImage decoded = QImage::fromData(
        QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (decoded.isNull()) return false;
    // Assigned only after a successful decode, so a failure leaves the caller's image as it was.
    image = std::move(decoded);
    return true;
  } catch (...) {
    return false;
  }
}

TPictureBitmap ReadStoredPicture(TSingleFileSystem& container, const std::string& name) {
  const std::string bytes = TCollectionStore::ReadPictureImage(container, name);
  return DecodePicture(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace qv
