/*
 * Reads and writes each gallery's file of ten picture slots in the collection container, rebuilds
 * that file from the gallery's large images when it is missing or cannot be read, and finds a
 * gallery's own files by parsing each root file name. Loading fills a TPictureSlots in place. The
 * shown gallery's slots live in the store and are saved to LastGalleryID's file, either at once or
 * through a single-shot timer that every deferred request restarts. FSlotsShown guards those
 * saves: it drops when the slots are emptied or a load fails, and a successful load raises it
 * again.
 */
#include "GalleryFiles.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <optional>

#include "CollectionStore.h"
#include "Conversions.h"
#include "XmlStoreFile.h"
#include "container/SFSDirRecord.h"
#include "container/Sfsstrfunc.h"
#include "container/SingleFileSystem.h"

namespace qv {

// The timer is parented to the store, so findChild reaches it by the object name set below; its
// timeout runs in the store's context.
TGalleryFiles::TGalleryFiles(TCollectionStore& store) : Store(store), TimerSaveGallery(&store) {
  TimerSaveGallery.setObjectName(QStringLiteral("TimerSaveGallery"));
  TimerSaveGallery.setSingleShot(true);
  // A coarse timer may fire up to 5 % early.
  TimerSaveGallery.setTimerType(Qt::PreciseTimer);
  // Single-shot at kSaveDelayMs: each deferred request restarts it, so a burst of edits ends in
  // one write.
  TimerSaveGallery.setInterval(kSaveDelayMs);
  QObject::connect(&TimerSaveGallery, &QTimer::timeout, &store,
                   [this] { TimerSaveGalleryTimer(); });
}

// The file sits in the root folder: ID "4" gives "\qvl_4.xml".
std::string TGalleryFiles::GalleryFileName(const std::string& galleryID) {
  return "\\qvl_" + galleryID + ".xml";
}

namespace {

const std::string kImagePrefix = "qvl_";

// Names are equal when Q_AnsiPCompText gives 0; every name match in this file goes through it.
bool SameName(std::string_view a, std::string_view b) {
  return Q_AnsiPCompText(a, b) == 0;
}

bool StartsWithName(std::string_view name, std::string_view prefix) {
  return name.size() >= prefix.size() && SameName(name.substr(0, prefix.size()), prefix);
}

bool EndsWithName(std::string_view name, std::string_view suffix) {
  return name.size() >= suffix.size() && SameName(name.substr(name.size() - suffix.size()), suffix);
}

// The names of the files in the root folder.
std::vector<std::string> RootFileNames(TSingleFileSystem& sfs) {
  std::vector<std::string> names;
  TSearchRec rec;
  // A non-zero result from FindFirst returns the empty list at once; otherwise the search is
  // closed after the loop, so a later search of the container works.
  if (sfs.FindFirst("\\*", static_cast<int32_t>(faAnyFile), rec) != 0) return names;
  do {
    // Folders are skipped, even when their names look like image names.
    if ((static_cast<uint32_t>(rec.Attr) & faDirectory) == 0) names.push_back(rec.Name);
  } while (sfs.FindNext(rec) == 0);
  sfs.FindClose(rec);
  return names;
}

// The gallery ID an image name gives, when it is an image name at all.
std::optional<std::string_view> ImageGalleryID(std::string_view name) {
  // Example "qvl_1_10o.jpg": the ending ".jpg" and the prefix "qvl_" go, leaving "1_10o"; the
  // letter o goes, leaving "1_10"; the last underscore splits that into ID "1" and slot "10".
  static const char* const kEndings[] = {".jpg", ".new", ".old"};
  const auto ending = std::find_if(std::begin(kEndings), std::end(kEndings),
                                   [&](const char* e) { return EndsWithName(name, e); });
  if (ending == std::end(kEndings) || !StartsWithName(name, kImagePrefix)) return std::nullopt;
  std::string_view rest = name.substr(kImagePrefix.size());
  // What is left must hold at least an underscore, one digit and one of the letters o, l, m, t in
  // either case.
  rest.remove_suffix(std::string_view(*ending).size());
  // <ID>_<slot><letter>
  if (rest.size() < 3 || std::string_view("olmtOLMT").find(rest.back()) == std::string_view::npos)
    return std::nullopt;
  rest.remove_suffix(1);
  // The last underscore is taken, so an ID may itself hold underscores: "a_1_3" gives ID "a_1" and
  // slot 3.
  const size_t underscore = rest.rfind('_');
  if (underscore == std::string_view::npos) return std::nullopt;
  const std::string_view slot = rest.substr(underscore + 1);
  // The slot must be digits only; its range is not checked, so slot 11 still parses.
  if (slot.empty() ||
      !std::all_of(slot.begin(), slot.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return rest.substr(0, underscore);
}

// Only the three change flags are lowered; texts, IDs and RotateDegree stay, and empty slots are
// passed over.
void ClearPictureFlags(TPictureSlots& pictures) {
  for (int k = 0; k < pictures.Count(); ++k) {
    if (TPictureDetails* p = pictures.Items(k)) {
      p->ImageModified = false;
      p->TitleModified = false;
      p->CommentModified = false;
    }
  }
}

}  // namespace

std::vector<std::string> TGalleryFiles::RootFilesLike(TSingleFileSystem& sfs,
                                                      std::string_view prefix,
                                                      std::string_view suffix) {
  std::vector<std::string> found;
  // The length test keeps prefix and suffix from overlapping, so a caller can take the text
  // between them as the name length minus both lengths without underflow. Each name is compared as
  // it stands, with no wildcard, and returned with a leading backslash.
  for (const std::string& name : RootFileNames(sfs))
    if (name.size() >= prefix.size() + suffix.size() && StartsWithName(name, prefix) &&
        EndsWithName(name, suffix))
      found.push_back("\\" + name);
  return found;
}

std::vector<std::string> TGalleryFiles::OwnFiles(TSingleFileSystem& sfs,
                                                 const std::string& galleryID) {
  // The gallery file is matched by its whole name and the images by their parsed ID, so
  // "qvl_10_1l.jpg" belongs to gallery "10" and never to "1".
  const std::string galleryFile = kImagePrefix + galleryID + ".xml";
  std::vector<std::string> found;
  for (const std::string& name : RootFileNames(sfs)) {
    const auto imageGallery = ImageGalleryID(name);
    if (SameName(name, galleryFile) || (imageGallery && SameName(*imageGallery, galleryID)))
      found.push_back("\\" + name);
  }
  return found;
}

// Read fills the caller's slots in place through the bound reference. MakeMissing builds the file
// from the large images; with no images it writes ten empty slots.
void TGalleryFiles::LoadGalleryPictures(TPictureSlots& pictures, const std::string& galleryID) {
  // When the rebuilt file cannot replace the unreadable one, the slots stay
  // as the fallback left them.
  LoadXmlStoreFile(
      Store.CollectionContainer.get(),
      {.Name = GalleryFileName(galleryID),
       .Root = QStringLiteral("Gallery"),
       .Read = std::bind_front(&TGalleryFiles::ReadGalleryFile, this, std::ref(pictures)),
       .MakeMissing = [&] { return RebuildGalleryFromImages(galleryID); },
       .Fallback =
           [&](bool) {
             // Nothing of the failed reading may pass for a
             // picture of the rebuilt file.
             pictures.Clear();
             // The rebuild's result is not passed on: the fallback reports true in every case.
             RebuildGalleryFromImages(galleryID);
             return true;
           }});
}

void TGalleryFiles::LoadShownGallery(const std::string& galleryID) {
  // A pending save goes to the previous gallery while LastGalleryID still names it. The slots are
  // then emptied, because ReadGalleryFile leaves a slot that is not loaded holding whatever it
  // held.
  ResetPictureSlots();
  try {
    LoadGalleryPictures(Store.PictureSlots, galleryID);
  } catch (...) {
    // On any failure the slots are emptied and stay not shown, and LastGalleryID keeps the
    // previous gallery, so no later save writes them anywhere.
    Store.PictureSlots.Clear();
    throw;
  }
  // Reached only when the load succeeded.
  Store.AppVars.LastGalleryID = galleryID;
  FSlotsShown = true;
}

void TGalleryFiles::ReadGalleryFile(TPictureSlots& pictures, const TXmlElement& root) {
  // k counts every child element whatever its name, so the k-th child is slot k + 1.
  int k = 0;
  for (const TXmlElement& child : root.Children) {
    // An eleventh child raises EXmlError rather than being dropped.
    if (k >= pictures.Count()) throw EXmlError("A gallery holds more than ten pictures");
    if (IsYes(child.Attribute(u"Loaded"))) {
      // A record already in the slot is updated in place and keeps its ID. Only a new record gets
      // ID k + 1, for example "3" for k = 2; the file's ID attribute is not read.
      TPictureDetails* p = pictures.Items(k);
      if (p == nullptr) {
        auto fresh = std::make_unique<TPictureDetails>();
        fresh->ID = IntToStr(k + 1);
        p = fresh.get();
        pictures.Set(k, std::move(fresh));
      }
      p->ImageModified = IsYes(child.Attribute(u"ImageModified"));
      p->TitleModified = IsYes(child.Attribute(u"TitleModified"));
      p->CommentModified = IsYes(child.Attribute(u"CommentModified"));
      const QString* rotate = child.FindAttribute(u"RotateDegree");
      // A missing or empty RotateDegree gives 0; any other text goes through StrToInt, which
      // raises on text such as "ninety".
      p->RotateDegree = rotate != nullptr && !rotate->isEmpty() ? StrToInt(To8Bit(*rotate)) : 0;
      // The stored flags are kept aside, because the setters below raise them on any change of
      // text.
      const bool titleModified = p->TitleModified;
      const bool commentModified = p->CommentModified;
      // Only children named exactly Title or Comment are read. A missing one leaves the record's
      // current text, which is the default for a new record.
      for (const TXmlElement& text : child.Children) {
        if (text.Name == u"Title")
          p->SetTitle(text.Text);
        else if (text.Name == u"Comment")
          p->SetComment(text.Text);
      }
      // The stored flags, not the ones the setters raised.
      p->TitleModified = titleModified;
      p->CommentModified = commentModified;
    }
    ++k;
  }
}

bool TGalleryFiles::RebuildGalleryFromImages(const std::string& galleryID) {
  // Without a container nothing is written and false is returned.
  TSingleFileSystem* const sfs = Store.CollectionContainer.get();
  if (sfs == nullptr) return false;
  TPictureSlots found;
  // "\qvl_<ID>_" before the slot number.
  const std::string prefix = "\\" + kImagePrefix + galleryID + "_";
  const std::string suffix = "l.jpg";
  // Only large images, ending in "l.jpg", count. The prefix is searched without its backslash, and
  // the found names carry one, so the offsets below line up.
  const std::vector<std::string> large = RootFilesLike(*sfs, prefix.substr(1), suffix);
  // A bad slot number raises to the caller.
  for (const std::string& n : large) {
    // Example: "\qvl_3_7l.jpg" with the 7-character prefix and 5-character suffix leaves "7" at
    // offset 7, stored as ID "7" in entry 6. Slot 11 makes Set raise and non-digits make StrToInt
    // raise, both before the file is written. Two names that give the same number leave the later
    // one in the entry.
    const std::string slotText = n.substr(prefix.size(), n.size() - prefix.size() - suffix.size());
    auto details = std::make_unique<TPictureDetails>();
    details->ID = slotText;
    found.Set(StrToInt(slotText) - 1, std::move(details));
  }
  // Written even when no image was found, which gives ten empty slots.
  SaveGalleryPictures(found, galleryID);
  // The result tells whether large images were found, not whether the write succeeded.
  return !large.empty();
}

bool TGalleryFiles::SaveGalleryPictures(const TPictureSlots& pictures,
                                        const std::string& galleryID) {
  if (!Store.CollectionContainer) return false;
  TXmlElement root(QStringLiteral("Gallery"));
  // All ten slots are written in order, because the reader takes a child's position as its slot
  // number; an empty slot gets only Loaded set to no.
  for (int k = 0; k < pictures.Count(); ++k) {
    TXmlElement& e = root.AddChild(QStringLiteral("Picture"));
    const TPictureDetails* p = pictures.Items(k);
    if (p == nullptr) {
      e.SetAttribute(QStringLiteral("Loaded"), YesNo(false));
      continue;
    }
    e.SetAttribute(QStringLiteral("Loaded"), YesNo(true));
    e.SetAttribute(QStringLiteral("ID"), From8Bit(p->ID));
    e.SetAttribute(QStringLiteral("ImageModified"), YesNo(p->ImageModified));
    e.SetAttribute(QStringLiteral("TitleModified"), YesNo(p->TitleModified));
    e.SetAttribute(QStringLiteral("CommentModified"), YesNo(p->CommentModified));
    e.SetAttribute(QStringLiteral("RotateDegree"), QString::number(p->RotateDegree));
    e.AddChild(QStringLiteral("Title"), p->Title());
    e.AddChild(QStringLiteral("Comment"), p->Comment());
  }
  // True only when WriteXml reports the file written.
  return Store.WriteXml(Store.CollectionContainer.get(), GalleryFileName(galleryID), root);
}

bool TGalleryFiles::ScheduleGallerySave(bool now) {
  // Stopping first means a save now cancels a pending one and a deferred request restarts the full
  // delay. It also leaves nothing pending when the slots are not shown.
  TimerSaveGallery.stop();
  // Slots that hold no gallery's pictures would empty the file they went to.
  if (!FSlotsShown) return false;
  // The file is LastGalleryID's at the moment of writing, which is why a pending save must be
  // flushed before that ID changes.
  if (now) return SaveGalleryPictures(Store.PictureSlots, Store.AppVars.LastGalleryID);
  TimerSaveGallery.start();
  return true;
}

void TGalleryFiles::TimerSaveGalleryTimer() {
  // The single-shot timer has already stopped. The call writes at once, or does nothing when the
  // slots are no longer shown.
  ScheduleGallerySave(true);
}

void TGalleryFiles::FlushGallerySave() {
  if (GallerySavePending()) ScheduleGallerySave(true);
}

void TGalleryFiles::ResetPictureSlots() {
  // Flushing first lets a pending edit reach its gallery before the slots are emptied.
  FlushGallerySave();
  Store.PictureSlots.Clear();
  // The emptied slots belong to no gallery until a load or SetSlotsShown raises the flag.
  FSlotsShown = false;
}

void TGalleryFiles::MarkPicturesPublished(const std::string& galleryID) {
  TPictureSlots pictures;
  // A separate set of slots is loaded, which may rebuild a missing or unreadable file first;
  // texts, IDs and RotateDegree stay as loaded.
  LoadGalleryPictures(pictures, galleryID);
  ClearPictureFlags(pictures);
  SaveGalleryPictures(pictures, galleryID);
  // Else a later save of the slots would write the flags back.
  if (galleryID == Store.AppVars.LastGalleryID && SlotsShown())
    ClearPictureFlags(Store.PictureSlots);
}

}  // namespace qv
