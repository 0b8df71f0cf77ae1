#pragma once
// Settings.xml and GalleryList.xml of the collection container: the view
// state and title of the collection, the ordered list of its galleries, the
// next gallery ID and the collection-wide change flags; and adding a gallery.
#include <QString>
#include <string>

namespace qv {

// Where a publish stages what it sends, at the root of the collection: made
// afresh at each run and removed after it, so one found at an open was left
// by a kill or a cut.
inline const std::string StagingFolder = "\\HTML\\";

class TCollectionStore;
struct TXmlElement;

class TCollectionFiles {
 public:
  explicit TCollectionFiles(TCollectionStore& store) : Store(store) {}

  void LoadCollectionSettings();
  // LastThemeID keeps its value.  True when written.
  bool SetDefaultCollectionSettings();
  // Takes the selected thumbnail and the scroll position from the window.
  bool SaveCollectionSettings();
  // A missing or unreadable list starts again with a single gallery "1".
  void LoadGalleryList();
  // True when written.
  bool SaveGalleryList();
  // Whether the last write of the list failed: the disk may lack what memory holds.
  bool ListBehind() const { return FListBehind; }
  std::string AddGallery(const std::string& id, const QString& title);

 private:
  void ReadCollectionSettings(const TXmlElement& root);
  void ReadGalleryList(const TXmlElement& root);
  // The fallback of LoadGalleryList: an existing gallery file is kept.
  void AddGalleryCore(const std::string& id, const QString& title, bool fallback);
  std::string FreeGalleryID(const std::string& requested) const;
  bool GalleryIDTaken(const std::string& id) const;

  TCollectionStore& Store;
  bool FListBehind = false;
};

}  // namespace qv
