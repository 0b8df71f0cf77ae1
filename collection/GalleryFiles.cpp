#include "GalleryFiles.h"

#include <functional>

#include "CollectionStore.h"
#include "Conversions.h"
#include "XmlStoreFile.h"
#include "container/SingleFileSystem.h"

namespace qv {

TGalleryFiles::TGalleryFiles(TCollectionStore& store) : Store(store), TimerSaveGallery(&store) {
  TimerSaveGallery.setObjectName(QStringLiteral("TimerSaveGallery"));
  TimerSaveGallery.setSingleShot(true);
  // A coarse timer may fire up to 5 % early.
  TimerSaveGallery.setTimerType(Qt::PreciseTimer);
  TimerSaveGallery.setInterval(kSaveDelayMs);
  QObject::connect(&TimerSaveGallery, &QTimer::timeout, &store,
                   [this] { TimerSaveGalleryTimer(); });
}

std::string TGalleryFiles::GalleryFileName(const std::string& galleryID) {
  return "\\qvl_" + galleryID + ".xml";
}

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
             RebuildGalleryFromImages(galleryID);
             return true;
           }});
}

void TGalleryFiles::ReadGalleryFile(TPictureSlots& pictures, const TXmlElement& root) {
  int k = 0;
  for (const TXmlElement& child : root.Children) {
    if (k >= pictures.Count()) throw EXmlError("A gallery holds more than ten pictures");
    if (IsYes(child.Attribute(u"Loaded"))) {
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
      p->RotateDegree = rotate != nullptr && !rotate->isEmpty() ? StrToInt(To8Bit(*rotate)) : 0;
      const bool titleModified = p->TitleModified;
      const bool commentModified = p->CommentModified;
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
  TSingleFileSystem* const sfs = Store.CollectionContainer.get();
  if (sfs == nullptr) return false;
  TPictureSlots found;
  const std::string prefix = "qvl_" + galleryID + "_";
  const std::string suffix = "l.jpg";
  bool any = false;
  TSearchRec rec;
  if (sfs->FindFirst("\\" + prefix + "*" + suffix, 63, rec) == 0) {
    // A bad slot number raises to the caller; the search is closed either way.
    struct TSearchCloser {
      TSingleFileSystem& Sfs;
      TSearchRec& Rec;
      ~TSearchCloser() { Sfs.FindClose(Rec); }
    } closer{*sfs, rec};
    do {
      any = true;
      const std::string& n = rec.Name;
      const std::string slotText =
          n.size() >= prefix.size() + suffix.size()
              ? n.substr(prefix.size(), n.size() - prefix.size() - suffix.size())
              : std::string();
      auto details = std::make_unique<TPictureDetails>();
      details->ID = slotText;
      found.Set(StrToInt(slotText) - 1, std::move(details));
    } while (sfs->FindNext(rec) == 0);
  }
  SaveGalleryPictures(found, galleryID);
  return any;
}

void TGalleryFiles::SaveGalleryPictures(const TPictureSlots& pictures,
                                        const std::string& galleryID) {
  if (!Store.CollectionContainer) return;
  TXmlElement root(QStringLiteral("Gallery"));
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
  Store.WriteXml(Store.CollectionContainer.get(), GalleryFileName(galleryID), root);
}

void TGalleryFiles::ScheduleGallerySave(bool now) {
  TimerSaveGallery.stop();
  if (now)
    SaveGalleryPictures(Store.PictureSlots, Store.AppVars.LastGalleryID);
  else
    TimerSaveGallery.start();
}

void TGalleryFiles::TimerSaveGalleryTimer() {
  TimerSaveGallery.stop();
  SaveGalleryPictures(Store.PictureSlots, Store.AppVars.LastGalleryID);
}

void TGalleryFiles::FlushGallerySave() {
  if (GallerySavePending()) ScheduleGallerySave(true);
}

void TGalleryFiles::ResetPictureSlots() {
  FlushGallerySave();
  Store.PictureSlots.Clear();
}

void TGalleryFiles::MarkPicturesPublished(const std::string& galleryID) {
  TPictureSlots pictures;
  LoadGalleryPictures(pictures, galleryID);
  for (int k = 0; k < pictures.Count(); ++k) {
    if (TPictureDetails* p = pictures.Items(k)) {
      p->ImageModified = false;
      p->TitleModified = false;
      p->CommentModified = false;
    }
  }
  SaveGalleryPictures(pictures, galleryID);
}

}  // namespace qv
