#pragma once
// The static pages of the published site, written with the JPEG copies that go
// with them into the staging folder of the collection.  What is written
// follows the Modified flags of the state record, the gallery and each
// picture; the generator only reads them.
//
// A page is HTML 4.01 Transitional in UTF-8 without a byte-order mark; every
// line ends in CR LF, the last one too, so a line whose text ends in LF ends
// in LF CR LF.  Published names (all flat in one remote folder):
//
//   qvl_<G>_<n>.html   page n of gallery G: page 1 always, page n for a
//                      filled slot n
//   index.html         page 1 of the first gallery, byte for byte
//   qvl_<G>_<s>t.jpg   thumbnail, medium and large copy of the picture in
//   qvl_<G>_<s>m.jpg   slot s, copied from the stored images of the same
//   qvl_<G>_<s>l.jpg   names at the collection's root
#include <QString>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "collection/CollectionFiles.h"

namespace qv {

class TCollectionStore;
class TGalleryDetails;
class TPictureSlots;
struct TAppVars;

// Lines of a page; each is written followed by CR LF.
using TPageLines = std::vector<std::string>;
// Bare file names of the staging folder, in the order they are to be sent.
using TUploadNames = std::vector<std::string>;


// A name that may be sent and put into a page: letters, digits, ".", "_"
// and "-" only, not empty.
bool IsSafeSiteName(std::string_view name);
// A gallery ID that is published: digits only, not empty.  IDs of
// collections made elsewhere may hold anything.
bool IsPublishableGalleryID(std::string_view id);

// A gallery whose pages are published and listed in every footer: in the
// list, not removed, with a publishable ID.
bool IsPublishedGallery(const TGalleryDetails* gallery);

// Whether a run deletes the files of the gallery's empty slots from the
// server: when its picture list changed (a picture deleted or cut), and
// when the whole gallery is sent, which mends a site that still has them.
bool EmptiedSlotsWanted(const TAppVars& a, const TGalleryDetails& gallery);

// The bytes of a page file.
std::string JoinPageLines(const TPageLines& lines);

class TPageGenerator {
 public:
  // homePageURL: where the "Made with" button leads.
  TPageGenerator(TCollectionStore& store, std::string homePageURL);

  // Writes the changed pages and JPEG copies of one gallery and appends
  // their names.  A removed gallery, one that is not in the list and one
  // whose ID is not publishable add nothing.  False when anything failed
  // (a picture that cannot be read, a page that cannot be written, a copy
  // that cannot be made): the names appended by this call are taken back, so
  // that nothing of a half-written gallery is sent.
  // When EmptiedSlotsWanted, emptied (if given) takes the server names of
  // the gallery's empty slots, which the site may still hold from before a
  // picture was deleted or cut: the page of each but slot 1 (page 1 is
  // always sent) and the three JPEG copies of each; else it is left empty.
  bool GenerateGalleryPages(const std::string& galleryID, TUploadNames& names,
                            TUploadNames* emptied = nullptr);
  // Whether GenerateGalleryPages would write anything for the gallery now.
  bool HasChanges(const std::string& galleryID);
  // Why the last GenerateGalleryPages failed: for a picture that could not
  // be copied, its slot, title and reason; else the error's text.
  QString FailureReason;
  // After each file staged: staging a gallery takes longer than the window
  // may go without handling its events.
  std::function<void()> OnFileStaged;

  void WritePageHeader(TPageLines& lines, const QString& pageTitle) const;
  // Page n (1 to 10) of the gallery; pictures: its ten pictures.
  void WritePageBody(TPageLines& lines, const TPictureSlots& pictures, int n,
                     const std::string& galleryID, const QString& pageTitle);
  void WritePageFooter(TPageLines& lines, const std::string& galleryID) const;

  static std::string PageName(const std::string& galleryID, int n);
  static std::string PictureName(const std::string& galleryID, const std::string& slotID,
                                 char size);
  static inline const std::string kIndexPage = "index.html";

 private:
  void GenerateGallery(const std::string& galleryID, TUploadNames& names, TUploadNames* emptied);

  TCollectionStore& Store;
  std::string HomePageURL;
};

}  // namespace qv
