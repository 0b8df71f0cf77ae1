#pragma once
// The gallery files qvl_<ID>.xml of the collection container: which of a
// gallery's ten slots hold a picture, with titles, comments, rotations and
// change flags; rebuilt from the large images when missing or unreadable.
// Also the deferred save of the shown gallery.
#include <QTimer>
#include <string>
#include <string_view>
#include <vector>

#include "Details.h"

namespace qv {

class TCollectionStore;
class TSingleFileSystem;
struct TXmlElement;

class TGalleryFiles {
 public:
  // The timer is a child of the store, found by its object name.
  explicit TGalleryFiles(TCollectionStore& store);

  void LoadGalleryPictures(TPictureSlots& pictures, const std::string& galleryID);
  void LoadShownGallery(const std::string& galleryID);
  bool RebuildGalleryFromImages(const std::string& galleryID);
  // True when written.
  bool SaveGalleryPictures(const TPictureSlots& pictures, const std::string& galleryID);
  // False when the slots hold no gallery's pictures or, with now, the write failed.
  bool ScheduleGallerySave(bool now);
  void TimerSaveGalleryTimer();
  bool GallerySavePending() const { return TimerSaveGallery.isActive(); }
  // A pending save goes to the gallery it was made for: called before
  // anything changes LastGalleryID or empties the slots.
  void FlushGallerySave();
  void ResetPictureSlots();
  // Whether the store's slots hold the pictures of LastGalleryID's gallery.
  bool SlotsShown() const { return FSlotsShown; }
  void SetSlotsShown(bool shown) { FSlotsShown = shown; }
  // The pictures of a gallery's file lose their change flags, and the
  // slots' too when they show it.
  void MarkPicturesPublished(const std::string& galleryID);

  static std::string GalleryFileName(const std::string& galleryID);
  // The files of the container's root folder (as "\name") whose names begin
  // with prefix and end with suffix, compared as the container compares
  // names.  Stored text never becomes a search pattern: an ID such as "*"
  // or "1*" is matched as the characters it is.
  static std::vector<std::string> RootFilesLike(TSingleFileSystem& sfs, std::string_view prefix,
                                                std::string_view suffix);
  // The files that are the gallery's own: its gallery file and each image
  // whose name parses to exactly its ID and a slot number
  // ("qvl_<ID>_<slot><o|l|m|t>.jpg", and the ".new" and ".old" a store left
  // half way).  Another gallery's ID never parses to this one: the slot part
  // holds no "_".
  static std::vector<std::string> OwnFiles(TSingleFileSystem& sfs, const std::string& galleryID);
  static constexpr int kSaveDelayMs = 2000;

 private:
  void ReadGalleryFile(TPictureSlots& pictures, const TXmlElement& root);

  TCollectionStore& Store;
  QTimer TimerSaveGallery;
  bool FSlotsShown = true;
};

}  // namespace qv
