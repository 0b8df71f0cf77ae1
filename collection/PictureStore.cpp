// Storing a picture as its images, all of them or none.
//
// The images are encoded in memory first and written whole under names of
// their own ("\qvl_<g>_<s><letter>.new"), the medium image last.  Only when
// every one is written does each take its image's place (a whole-file
// replace), the medium image again last: a medium ".new" in the container
// therefore means every new image is there, and opening the collection
// finishes the set (FinishPictureReplacements); without it the ".new"
// images are dropped and the old ones stand.  What asks the next publish for
// the picture (its ImageModified) is written before an old picture's images
// change; a new picture is listed in the gallery file only once its images
// are in place.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CollectionStore.h"
#include "Conversions.h"
#include "XmlStore.h"
#include "container/SFSErrors.h"
#include "container/SFSOsPosix.h"
#include "container/SingleFileSystem.h"
#include "imaging/PictureImageSet.h"
#include "imaging/Resample.h"

namespace qv {

namespace {

constexpr std::string_view kFreshSuffix = ".new";
// The last image of a set to be written and the last to take its place.
constexpr char kLastLetter = 'm';

struct TImageFile {
  TImageFile(std::string name, const std::vector<uint8_t>& bytes)
      : Name(std::move(name)), Bytes(bytes), Fresh(FreshName(Name)) {}
  static std::string FreshName(const std::string& name) {
    return name.substr(0, name.size() - 4) + std::string(kFreshSuffix);
  }
  std::string Name;
  const std::vector<uint8_t>& Bytes;
  std::string Fresh;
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
  const TWriteHold hold;
  // Left behind by a run that failed half way.
  for (const TImageFile& f : files) sfs.DeleteFile(f.Fresh);
  auto dropFresh = [&] {
    for (const TImageFile& f : files) Quietly([&] { sfs.DeleteFile(f.Fresh); });
  };
  // The old images in memory as well, so that a replace that fails half way
  // can put them back within this session.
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
      const TImageFile& f = files[current];
      if (!sfs.ReplaceFile(f.Fresh, f.Name))
        throw ESFSError("StorePicture - cannot replace " + f.Name);
    }
  } catch (...) {
    for (size_t i = 0; i <= current && i < files.size(); ++i) {
      const TImageFile& f = files[i];
      Quietly([&] {
        if (backups[i])
          WriteStoredFile(sfs, f.Name, *backups[i]);
        else
          sfs.DeleteFile(f.Name);
      });
    }
    dropFresh();
    throw;
  }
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
  files.emplace_back(PictureImageName(gallery, slot, kLastLetter), images.Medium);

  // An old picture asks the next publish for its images before they change,
  // so that a kill between the two never leaves the site the old picture.
  TPictureDetails* picture = PictureSlots.Items(slot - 1);
  if (picture != nullptr) {
    const TPictureDetails before = *picture;
    const TGalleryDetails* shown = ShownGallery();
    const bool listModified = shown != nullptr && shown->PictureListModified;
    MarkPictureImageModified(*picture);
    ScheduleGallerySave(true);
    try {
      ReplaceImages(*CollectionContainer, files);
    } catch (...) {
      // Nothing was stored: the flags go back as they were.
      picture->ImageModified = before.ImageModified;
      if (TGalleryDetails* g = ShownGallery(); g != nullptr && !listModified) {
        g->PictureListModified = false;
        Quietly([&] { SaveGalleryList(); });
      }
      Quietly([&] { ScheduleGallerySave(true); });
      throw;
    }
  } else {
    ReplaceImages(*CollectionContainer, files);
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

void TCollectionStore::FinishPictureReplacements() {
  if (!CollectionContainer || CollectionContainer->GetReadOnly()) return;
  TSingleFileSystem& sfs = *CollectionContainer;
  // "\qvl_<g>_<s><letter>.new": the set's medium image says whether every
  // new image was written, so it is looked at before any moves, and moves
  // last.
  const auto stemOf = [](const std::string& name, size_t suffix) {
    return name.substr(0, name.size() - suffix);
  };
  std::vector<std::string> fresh = TGalleryFiles::RootFilesLike(sfs, "qvl_", kFreshSuffix);
  std::vector<std::pair<std::string, bool>> steps;
  for (const std::string& f : fresh) {
    const std::string stem = stemOf(f, kFreshSuffix.size());
    const std::string last =
        stem.substr(0, stem.size() - 1) + kLastLetter + std::string(kFreshSuffix);
    steps.emplace_back(f, sfs.FileExists(last));
  }
  std::stable_partition(steps.begin(), steps.end(), [&](const auto& step) {
    return stemOf(step.first, kFreshSuffix.size()).back() != kLastLetter;
  });
  for (const auto& [f, whole] : steps) {
    Quietly([&] {
      if (whole)
        sfs.ReplaceFile(f, stemOf(f, kFreshSuffix.size()) + ".jpg");
      else
        sfs.DeleteFile(f);
    });
  }
  // An earlier way of storing moved an old image to ".old" before the new
  // one took its name.
  for (const std::string& old : TGalleryFiles::RootFilesLike(sfs, "qvl_", ".old")) {
    const std::string image = stemOf(old, 4) + ".jpg";
    Quietly([&] {
      if (sfs.FileExists(image))
        sfs.DeleteFile(old);
      else
        sfs.RenameFile(old, image);
    });
  }
}

}  // namespace qv
