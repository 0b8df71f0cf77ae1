// Storing a picture as its images, all of them or none.
//
// The images are encoded in memory first and written whole under names of
// their own ("\qvl_<g>_<s><letter>.new"); then a mark ("\qvl_<g>_<s>.set",
// holding the rotation the new images have and the title and comment they
// come with) says the set is complete.  Only then does each take its image's
// place (a whole-file replace), and the gallery file takes the rotation and
// the texts; the mark goes last.  Opening the collection finishes a marked
// set, rotation and texts included (FinishPictureReplacements), and drops
// ".new" images without a mark, so the old ones stand.  What asks the next
// publish for the picture (its ImageModified) is on disk before an old
// picture's images change, or they do not change; a new picture is listed in
// the gallery file only once its images are in place.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
constexpr std::string_view kSetSuffix = ".set";
constexpr char kLetters[] = {'o', 'l', 't', 'm'};

// "\qvl_<g>_<s>.set" for the set of "\qvl_<g>_<s><letter>.jpg".
std::string SetMark(const std::string& galleryID, int slot) {
  return "\\qvl_" + galleryID + "_" + IntToStr(slot) + std::string(kSetSuffix);
}

// The mark's bytes: the rotation alone on the first line, which is all an
// older mark holds; then a line each for the title and the comment, their
// UTF-8 in hex digits, so that any text, line breaks and all, reads back as
// it was.
std::string MarkBytes(int degree, const QString& title, const QString& comment) {
  std::string bytes = IntToStr(degree);
  for (const QString* text : {&title, &comment})
    bytes += '\n' + text->toUtf8().toHex().toStdString();
  return bytes;
}

struct TMark {
  int Degree = 0;
  // Absent from an older mark.
  std::optional<std::pair<QString, QString>> Texts;
};

std::optional<QString> HexText(std::string_view hex) {
  // fromHex skips what is no digit: a damaged line is refused first.
  const bool digits = std::all_of(hex.begin(), hex.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
  if (hex.size() % 2 != 0 || !digits) return std::nullopt;
  return QString::fromUtf8(
      QByteArray::fromHex(QByteArray(hex.data(), static_cast<qsizetype>(hex.size()))));
}

std::optional<TMark> ReadMark(std::string_view bytes) {
  std::vector<std::string_view> lines;
  for (size_t start = 0;;) {
    const size_t end = bytes.find('\n', start);
    lines.push_back(bytes.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (lines.size() != 1 && lines.size() != 3) return std::nullopt;
  const auto degree = TryStrToInt(lines[0]);
  if (!degree) return std::nullopt;
  TMark mark{*degree, std::nullopt};
  if (lines.size() == 3) {
    auto title = HexText(lines[1]);
    auto comment = HexText(lines[2]);
    if (!title || !comment) return std::nullopt;
    mark.Texts.emplace(std::move(*title), std::move(*comment));
  }
  return mark;
}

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

// The images take their places; the mark stays for the caller to remove once
// the gallery file holds the rotation and the texts.
void ReplaceImages(TSingleFileSystem& sfs, std::vector<TImageFile>& files, const std::string& mark,
                   const std::string& markBytes) {
  const TWriteHold hold;
  // Left behind by a run that failed half way.
  sfs.DeleteFile(mark);
  for (const TImageFile& f : files) sfs.DeleteFile(f.Fresh);
  auto dropFresh = [&] {
    Quietly([&] { sfs.DeleteFile(mark); });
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
    WriteStoredFile(sfs, mark, markBytes);
    for (const TImageFile& f : files)
      backups.push_back(sfs.FileExists(f.Name) ? std::optional(ReadStoredFile(sfs, f.Name))
                                               : std::nullopt);
  } catch (...) {
    dropFresh();
    throw;
  }

  // One set: the images switch together and share the syncs.
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const TImageFile& f : files) pairs.emplace_back(f.Fresh, f.Name);
  try {
    if (!sfs.ReplaceFiles(pairs)) throw ESFSError("StorePicture - cannot replace the images");
  } catch (...) {
    for (size_t i = 0; i < files.size(); ++i) {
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
  files.emplace_back(PictureImageName(gallery, slot, 'm'), images.Medium);

  // An old picture asks the next publish for its images before they change,
  // so that a kill between the two never leaves the site the old picture.
  const std::string mark = SetMark(gallery, slot);
  const int newDegree = writeMaster ? 0 : rotateDegree;
  const std::string markBytes = MarkBytes(newDegree, storedTitle, comment);
  TPictureDetails* picture = PictureSlots.Items(slot - 1);
  if (picture != nullptr) {
    const bool imageModified = picture->ImageModified;
    const TGalleryDetails* shown = ShownGallery();
    const bool listModified = shown != nullptr && shown->PictureListModified;
    // Nothing was stored: the flags go back as they were.
    const auto undoFlags = [&] {
      picture->ImageModified = imageModified;
      if (TGalleryDetails* g = ShownGallery(); g != nullptr && !listModified) {
        g->PictureListModified = false;
        Quietly([&] { SaveGalleryList(); });
      }
      // Edits of the slots that this write fails to save wait for the next.
      Quietly([&] {
        if (!ScheduleGallerySave(true)) ScheduleGallerySave(false);
      });
    };
    if (!MarkPictureImageModified(*picture) || !ScheduleGallerySave(true)) {
      undoFlags();
      throw ESaveError(kPictureNotStoredMessage);
    }
    try {
      ReplaceImages(*CollectionContainer, files, mark, markBytes);
    } catch (...) {
      undoFlags();
      throw ESaveError(kPictureNotStoredMessage);
    }
  } else {
    try {
      ReplaceImages(*CollectionContainer, files, mark, markBytes);
    } catch (...) {
      throw ESaveError(kPictureNotStoredMessage);
    }
    auto fresh = std::make_unique<TPictureDetails>();
    fresh->ID = IntToStr(slot);
    picture = fresh.get();
    PictureSlots.Set(slot - 1, std::move(fresh));
  }
  SetPictureTitle(*picture, storedTitle);
  SetPictureComment(*picture, comment);
  picture->RotateDegree = newDegree;
  const bool listed = MarkPictureImageModified(*picture);
  // The mark goes once the gallery file holds what it carries; else the
  // next open writes it there, and the new images keep their texts.
  if (ScheduleGallerySave(true) && listed) Quietly([&] { CollectionContainer->DeleteFile(mark); });
  Window->ShowStoredPicture(slot);
  return true;
}

bool TCollectionStore::RemovePicture(int slot) {
  if (!CollectionContainer || slot < 1 || slot > TPictureSlots::kCount || !SlotsShown())
    return false;
  const std::string gallery = AppVars.LastGalleryID;
  const TGalleryDetails* shown = ShownGallery();
  const bool listModified = shown != nullptr && shown->PictureListModified;
  const bool savePending = GallerySavePending();
  std::unique_ptr<TPictureDetails> record = PictureSlots.Extract(slot - 1);
  // The gallery file without the picture before its images go: a kill in
  // between leaves unlisted images, never a listed picture without them.
  if (!MarkShownGalleryModified() || !ScheduleGallerySave(true)) {
    PictureSlots.Set(slot - 1, std::move(record));
    if (TGalleryDetails* g = ShownGallery(); g != nullptr && !listModified) {
      g->PictureListModified = false;
      Quietly([&] { SaveGalleryList(); });
    }
    // Edits still waiting for their save keep waiting.
    if (savePending) ScheduleGallerySave(false);
    throw ESaveError(kPictureNotRemovedMessage);
  }
  // Unlisted now: an image left behind is replaced by the next picture
  // stored in the slot.
  for (const char letter : {'t', 'm', 'l'}) {
    const std::string name = PictureImageName(gallery, slot, letter);
    Quietly([&] {
      if (CollectionContainer->FileExists(name)) CollectionContainer->DeleteFile(name);
    });
  }
  return true;
}

void TCollectionStore::FinishPictureReplacements() {
  if (!CollectionContainer || CollectionContainer->GetReadOnly()) return;
  TSingleFileSystem& sfs = *CollectionContainer;
  const auto stemOf = [](const std::string& name, size_t suffix) {
    return name.substr(0, name.size() - suffix);
  };
  // A marked set is whole: its images take their places and the gallery
  // file the rotation they have and the texts they came with, as the store
  // would have done.
  for (const std::string& mark : TGalleryFiles::RootFilesLike(sfs, "qvl_", kSetSuffix)) {
    Quietly([&] {
      const std::string stem = stemOf(mark, kSetSuffix.size());
      std::vector<std::pair<std::string, std::string>> pairs;
      for (const char letter : kLetters) {
        const std::string fresh = stem + letter + std::string(kFreshSuffix);
        if (sfs.FileExists(fresh)) pairs.emplace_back(fresh, stem + letter + ".jpg");
      }
      if (!sfs.ReplaceFiles(pairs)) return;
      // "\qvl_<g>_<s>": the slot part holds no "_".
      const size_t underscore = stem.rfind('_');
      const std::string galleryID = stem.substr(5, underscore - 5);
      const auto slot = TryStrToInt(stem.substr(underscore + 1));
      const std::optional<TMark> content = ReadMark(ReadStoredFile(sfs, mark));
      if (underscore > 5 && slot && *slot >= 1 && *slot <= TPictureSlots::kCount && content &&
          sfs.FileExists(GalleryFileName(galleryID))) {
        TPictureSlots pictures;
        LoadGalleryPictures(pictures, galleryID);
        if (TPictureDetails* picture = pictures.Items(*slot - 1)) {
          picture->RotateDegree = content->Degree;
          if (content->Texts) {
            picture->SetTitle(content->Texts->first);
            picture->SetComment(content->Texts->second);
          }
          picture->ImageModified = true;
          // Else the mark stays for the next open to try again.
          if (!SaveGalleryPictures(pictures, galleryID)) return;
        }
      }
      sfs.DeleteFile(mark);
    });
  }
  for (const std::string& fresh : TGalleryFiles::RootFilesLike(sfs, "qvl_", kFreshSuffix))
    Quietly([&] { sfs.DeleteFile(fresh); });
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
