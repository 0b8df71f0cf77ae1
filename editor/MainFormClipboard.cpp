// The main window's clipboard: a picture copied with its title and comment
// in our own format "qvl_picture" (PictureClip.h), pasted from it or from
// another program's image.  On X11 the data lives in the program that put it
// there: it is gone when that program ends, unless a clipboard manager keeps
// it.
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <memory>

#include "Commonfunctions.h"
#include "InteractivePanel.h"
#include "MainForm.h"
#include "StoredPicture.h"
#include "WaitCursor.h"
#include "collection/PictureClip.h"
#include "container/SingleFileSystem.h"

namespace qv {

namespace {

constexpr const char* kUnreadableClipboardImage = "The picture on the clipboard cannot be read.";

std::span<const uint8_t> Bytes(const QByteArray& bytes) {
  return {reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size())};
}

}  // namespace

bool TMainForm::CopyPictureToClipboard() {
  if (SelectedThumb == nullptr || SelectedPicture == nullptr || !Store.CollectionContainer)
    return false;
  TPictureBitmap bitmap;
  try {
    TWaitCursor wait;
    bitmap = ReadStoredPicture(
        *Store.CollectionContainer,
        TCollectionStore::PictureImageName(AppVars.LastGalleryID, SelectedThumb->Tag, 'l'));
  } catch (const std::exception& error) {
    RefuseUnreadablePicture(error);
    return false;
  }
  TWaitCursor wait;
  TPictureDetailsClip clip;
  clip.SetDetails(*SelectedPicture);
  clip.SetBitmap(ToQImage(bitmap));
  const QByteArray bytes = WritePictureClip(clip);

  // Replacing the whole mime data leaves our format the only one.
  auto data = std::make_unique<QMimeData>();
  data->setData(PictureClipboardFormat, bytes);
  QClipboard& clipboard = *QGuiApplication::clipboard();
  clipboard.setMimeData(data.release());
  const QMimeData* now = clipboard.mimeData();
  return now != nullptr && now->data(PictureClipboardFormat) == bytes;
}

std::optional<TPictureDetailsClip> TMainForm::ClipboardPicture(bool& ours, QString* why) const {
  ours = false;
  std::string reason;
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (data == nullptr) return std::nullopt;
  if (data->hasFormat(PictureClipboardFormat)) {
    if (auto clip = ReadPictureClip(Bytes(data->data(PictureClipboardFormat)), &reason)) {
      ours = true;
      return clip;
    }
  }
  if (data->hasImage()) {
    const QImage image = qvariant_cast<QImage>(data->imageData());
    try {
      if (image.isNull()) throw EPictureError(kUnreadableClipboardImage);
      CheckPictureSize(image.width(), image.height());
      TPictureDetailsClip clip;
      clip.SetBitmap(image);
      return clip;
    } catch (const EPictureError& error) {
      if (reason.empty()) reason = error.what();
    }
  }
  if (why != nullptr) *why = QString::fromStdString(reason);
  return std::nullopt;
}

bool TMainForm::ClipboardOffersPicture() const {
  try {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data != nullptr && (data->hasFormat(PictureClipboardFormat) || data->hasImage());
  } catch (...) {
    return false;
  }
}

bool TMainForm::PastePictureFromClipboard() {
  if (SelectedThumb == nullptr) return false;
  bool ours = false;
  QString why;
  const std::optional<TPictureDetailsClip> clip = ClipboardPicture(ours, &why);
  if (!clip) {
    if (!why.isEmpty()) Refuse(why);
    return false;
  }
  TPictureBitmap bitmap = FromQImage(clip->Bitmap());
  const bool stored =
      ours ? Store.StorePicture(bitmap, true, clip->Details().Title(), clip->Details().Comment(),
                                false)
           : Store.StorePicture(bitmap, true, TPictureDetails::kDefaultTitle, QString(), true);
  // Emptied only now: a failed or declined store keeps the picture there.
  if (stored) QGuiApplication::clipboard()->clear();
  return stored;
}

}  // namespace qv
