#pragma once
// The gallery files qvl_<ID>.xml of the collection container: which of a
// gallery's ten slots hold a picture, with titles, comments, rotations and
// change flags; rebuilt from the large images when missing or unreadable.
// Also the deferred save of the shown gallery.
#include <QTimer>
#include <string>

#include "Details.h"

namespace qv {

class TCollectionStore;
struct TXmlElement;

class TGalleryFiles {
 public:
  // The timer is a child of the store, found by its object name.
  explicit TGalleryFiles(TCollectionStore& store);

  void LoadGalleryPictures(TPictureSlots& pictures, const std::string& galleryID);
  bool RebuildGalleryFromImages(const std::string& galleryID);
  void SaveGalleryPictures(const TPictureSlots& pictures, const std::string& galleryID);
  void ScheduleGallerySave(bool now);
  void TimerSaveGalleryTimer();
  bool GallerySavePending() const { return TimerSaveGallery.isActive(); }
  // A pending save goes to the gallery it was made for: called before
  // anything changes LastGalleryID or empties the slots.
  void FlushGallerySave();
  void ResetPictureSlots();
  // The pictures of a gallery's file lose their change flags.
  void MarkPicturesPublished(const std::string& galleryID);

  static std::string GalleryFileName(const std::string& galleryID);
  static constexpr int kSaveDelayMs = 2000;

 private:
  void ReadGalleryFile(TPictureSlots& pictures, const TXmlElement& root);

  TCollectionStore& Store;
  QTimer TimerSaveGallery;
};

}  // namespace qv
