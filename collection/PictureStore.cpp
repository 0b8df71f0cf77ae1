// Storing a picture as its images, all of them or none.
//
// The images are encoded in memory first and written under temporary names
// ("\qvl_<g>_<s><letter>.new").  Only when every one is written do they take
// the places of the old images, each old image first renamed to ".old" so
// that a failed step can put it back (from a copy in memory when the rename
// itself went wrong); the ".old" files go last.  Until the
// images are in place no record, text or flag is touched, so a failure (a
// full disk) leaves the slot as it was and reaches the caller.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CollectionStore.h"
#include "Conversions.h"
#include "XmlStore.h"
#include "container/SFSErrors.h"
#include "container/SingleFileSystem.h"
#include "imaging/PictureImageSet.h"
#include "imaging/Resample.h"

namespace qv {

namespace {

struct TImageFile {
  TImageFile(std::string name, const std::vector<uint8_t>& bytes)
      : Name(std::move(name)),
        Bytes(bytes),
        Fresh(Name.substr(0, Name.size() - 4) + ".new"),
        Old(Name.substr(0, Name.size() - 4) + ".old") {}
  std::string Name;
  const std::vector<uint8_t>& Bytes;
  std::string Fresh;
  std::string Old;
  bool HadOld = false;
};

// Cleaning up after a failure must not hide the failure itself.
template <class F>
void Quietly(F&& step) {
  try {
    step();
  } catch (...) {
  }
}

void ReplaceImages(TSingleFileSystem& sfs, std::vector<TImageFile>& files) {
  for (const TImageFile& f : files) {
    // Left behind by a run that ended half way.
    sfs.DeleteFile(f.Fresh);
    sfs.DeleteFile(f.Old);
  }
  auto dropFresh = [&] {
    for (const TImageFile& f : files) Quietly([&] { sfs.DeleteFile(f.Fresh); });
  };
  // The old images in memory as well: a rename that fails half way can lose
  // its file in the container's own records.  Reading them can fail too (an
  // open rewrites the file's access time), so it comes before any rename.
  std::vector<std::optional<std::string>> backups;
  try {
    for (const TImageFile& f : files) {
      const auto* data = reinterpret_cast<const char*>(f.Bytes.data());
      WriteStoredFile(sfs, f.Fresh, std::string_view(data, f.Bytes.size()));
    }
    for (const TImageFile& f : files)
      backups.push_back(sfs.FileExists(f.Name) ? std::optional(ReadStoredFile(sfs, f.Name))
                                               : std::nullopt);
  } catch (...) {
    dropFresh();
    throw;
  }

  size_t current = 0;
  try {
    for (; current < files.size(); ++current) {
      TImageFile& f = files[current];
      f.HadOld = sfs.FileExists(f.Name);
      if (f.HadOld && !sfs.RenameFile(f.Name, f.Old))
        throw ESFSError("StorePicture - cannot replace " + f.Name);
      if (!sfs.RenameFile(f.Fresh, f.Name))
        throw ESFSError("StorePicture - cannot replace " + f.Name);
    }
  } catch (...) {
    // Put back by what the container holds, not by how far the steps got: a
    // rename that failed may have happened all the same.
    for (size_t i = 0; i <= current && i < files.size(); ++i) {
      const TImageFile& f = files[i];
      Quietly([&] {
        if (sfs.FileExists(f.Old)) {
          sfs.DeleteFile(f.Name);
          sfs.RenameFile(f.Old, f.Name);
        } else if (!f.HadOld) {
          sfs.DeleteFile(f.Name);
        }
        if (backups[i] && !sfs.FileExists(f.Name)) WriteStoredFile(sfs, f.Name, *backups[i]);
      });
    }
    dropFresh();
    throw;
  }
  for (const TImageFile& f : files)
    if (f.HadOld) Quietly([&] { sfs.DeleteFile(f.Old); });
}

class TBusy {
 public:
  explicit TBusy(TStoreWindow& window) : Window(window) { Window.SetBusy(true); }
  ~TBusy() { Window.SetBusy(false); }
  TBusy(const TBusy&) = delete;
  TBusy& operator=(const TBusy&) = delete;

 private:
  TStoreWindow& Window;
};

}  // namespace

std::string TCollectionStore::PictureImageName(const std::string& galleryID, int slot,
                                               char letter) {
  return "\\qvl_" + galleryID + "_" + IntToStr(slot) + letter + ".jpg";
}

std::string TCollectionStore::ReadPictureImage(TSingleFileSystem& sfs, const std::string& name) {
  // Stored names begin with the root's backslash; the user knows the bare name.
  const std::string shown = name.starts_with('\\') ? name.substr(1) : name;
  if (!sfs.FileExists(name)) throw EPictureError("Its image " + shown + " is missing.");
  try {
    return ReadStoredFile(sfs, name);
  } catch (const std::exception& e) {
    throw EPictureError("Its image " + shown + " is damaged in the collection file (" + e.what() +
                        ").");
  }
}

bool TCollectionStore::StorePicture(TPictureBitmap& bitmap, bool writeMaster, const QString& title,
                                    const QString& comment, bool askForTitle, int rotateDegree) {
  // A picture that did not decode in full never reaches the images.
  if (bitmap.IsEmpty() || Window == nullptr || !CollectionContainer) return false;
  const int slot = Window->SelectedThumbTag();
  if (slot < 1 || slot > TPictureSlots::kCount || ShownGallery() == nullptr || !SlotsShown())
    return false;
  const std::string gallery = AppVars.LastGalleryID;

  QString storedTitle = title;
  if (askForTitle) {
    const QImage preview = ToQImage(CentreOnCanvas(FitBitmap(bitmap, PreviewWidth, PreviewHeight),
                                                   PreviewWidth, PreviewHeight));
    const std::optional<QString> entered = Window->AskPictureTitle(title, preview);
    if (!entered) return false;
    // The picture goes where it was asked for, or nowhere.
    if (Window->SelectedThumbTag() != slot || AppVars.LastGalleryID != gallery || !SlotsShown())
      return false;
    storedTitle = *entered;
  }

  TBusy busy(*Window);
  const TPictureImageSet images = MakePictureImageSet(bitmap, writeMaster);
  std::vector<TImageFile> files;
  if (writeMaster) files.emplace_back(PictureImageName(gallery, slot, 'o'), images.Master);
  files.emplace_back(PictureImageName(gallery, slot, 'l'), images.Large);
  files.emplace_back(PictureImageName(gallery, slot, 't'), images.Thumbnail);
  files.emplace_back(PictureImageName(gallery, slot, 'm'), images.Medium);
  ReplaceImages(*CollectionContainer, files);

  TPictureDetails* picture = PictureSlots.Items(slot - 1);
  if (picture == nullptr) {
    auto fresh = std::make_unique<TPictureDetails>();
    fresh->ID = IntToStr(slot);
    picture = fresh.get();
    PictureSlots.Set(slot - 1, std::move(fresh));
  }
  SetPictureTitle(*picture, storedTitle);
  SetPictureComment(*picture, comment);
  picture->RotateDegree = writeMaster ? 0 : rotateDegree;
  MarkPictureImageModified(*picture);
  ScheduleGallerySave(true);
  Window->ShowStoredPicture(slot);
  return true;
}

}  // namespace qv
