#pragma once
// Fixtures of the site tests: a collection and a resources container made by
// the test in a scratch folder, opened through the collection store, with
// small real JPEGs under the picture names, and a publish window and an
// uploader that record what a run does.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Publish.h"
#include "collection/CollectionStore.h"
#include "collection/XmlStore.h"
#include "container/SingleFileSystem.h"

namespace qv::test {

inline std::string JpegBytes(int width, int height, QColor color) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG", 70);
  return bytes.toStdString();
}

// One picture of a gallery: its slot, its texts and the colour of its images.
struct TPictureSetup {
  int Slot = 1;
  QString Title = TPictureDetails::kDefaultTitle;
  QString Comment = TPictureDetails::kDefaultComment;
  QColor Color = Qt::darkCyan;
  bool ImageModified = false;
};

struct TGallerySetup {
  std::string ID;
  QString Title;
  bool Removed = false;
  std::vector<TPictureSetup> Pictures{};
};

class TSiteFixture {
 public:
  TSiteFixture() {
    CollectionPath = Dir.path() + QStringLiteral("/Site.qvc");
    ResourcesPath = Dir.path() + QStringLiteral("/Quorvalimbrette.qvr");
    SettingsPath = Dir.path() + QStringLiteral("/Quorvalimbrette.qvs");
  }

  // Opens a new collection in the store with these galleries in this order,
  // the first one shown, every flag clear.
  void MakeCollection(const QString& title, const std::vector<TGallerySetup>& galleries) {
    Store.CreateCollection(CollectionPath, title, QStringLiteral("First"));
    Store.OpenCollectionContainer(CollectionPath);
    Store.LoadCollectionSettings();
    Store.LoadGalleryList();
    Store.GalleryList.Clear();
    for (const TGallerySetup& g : galleries) AddGallery(g);
    TAppVars& a = Store.AppVars;
    a.CollectionTitle = title;
    a.LastGalleryID = galleries.front().ID;
    a.FirstGalleryID = galleries.front().ID;
    Store.SaveGalleryList();
    // What the window shows: a publish saves it first.
    Store.LoadGalleryPictures(Store.PictureSlots, a.LastGalleryID);
  }

  void AddGallery(const TGallerySetup& setup) {
    auto g = std::make_unique<TGalleryDetails>();
    g->ID = setup.ID;
    g->SetTitle(setup.Title);
    g->TitleModified = false;
    g->Removed = setup.Removed;
    Store.GalleryList.Add(setup.ID, std::move(g));
    TPictureSlots pictures;
    for (const TPictureSetup& p : setup.Pictures) {
      auto details = std::make_unique<TPictureDetails>();
      details->ID = std::to_string(p.Slot);
      details->SetTitle(p.Title);
      details->SetComment(p.Comment);
      details->TitleModified = false;
      details->CommentModified = false;
      details->ImageModified = p.ImageModified;
      pictures.Set(p.Slot - 1, std::move(details));
      PutPictureImages(setup.ID, p.Slot, p.Color);
    }
    Store.SaveGalleryPictures(pictures, setup.ID);
  }

  // The four images of a slot; the large one a little bigger than the
  // medium one, so that no two sizes share their bytes.
  void PutPictureImages(const std::string& galleryID, int slot, QColor color) {
    const std::string prefix = "\\qvl_" + galleryID + "_" + std::to_string(slot);
    TSingleFileSystem& sfs = *Store.CollectionContainer;
    WriteStoredFile(sfs, prefix + "t.jpg", JpegBytes(103, 68, color));
    WriteStoredFile(sfs, prefix + "m.jpg", JpegBytes(545, 364, color));
    WriteStoredFile(sfs, prefix + "l.jpg", JpegBytes(640, 427, color));
    WriteStoredFile(sfs, prefix + "o.jpg", JpegBytes(640, 427, color));
  }

  // A resources container holding these files (paths with their folders),
  // opened in the store.
  void MakeResources(const std::map<std::string, std::string>& files) {
    Store.ResourceContainer.reset();  // a container is made anew only when nobody holds it
    {
      TSingleFileSystem sfs(QFile::encodeName(ResourcesPath).toStdString(), fmCreate);
      for (const auto& [stored, bytes] : files) {
        const size_t slash = stored.rfind('\\');
        if (slash != std::string::npos && slash > 0) sfs.ForceDirectories(stored.substr(0, slash));
        WriteStoredFile(sfs, stored, bytes);
      }
    }
    Store.OpenResourceContainer(ResourcesPath);
  }

  std::string Stored(const std::string& name) {
    return ReadStoredFile(*Store.CollectionContainer, name);
  }
  std::string Staged(const std::string& name) { return Stored(StagingFolder + name); }
  bool Exists(const std::string& name) { return Store.CollectionContainer->FileExists(name); }

  QTemporaryDir Dir;
  QString CollectionPath;
  QString ResourcesPath;
  QString SettingsPath;
  TCollectionStore Store;
};

// One batch as the uploader received it, with the bytes of its staged files.
struct TSentBatch {
  QString Caption;
  TUploadNames Names;
  std::map<std::string, std::string> Bytes{};
};

// Sends nothing: keeps every batch with its staged bytes, and the names a
// server would hold.  Connected() turns false after LoseConnectionAfter
// batches, or before deletion DeletesBeforeLoss, when that is not negative.
class TRecordingUploader : public TPublishUploader {
 public:
  explicit TRecordingUploader(TCollectionStore& store) : Store(store) {}

  bool Connected() const override {
    return !Lost &&
           (LoseConnectionAfter < 0 || static_cast<int>(Batches.size()) < LoseConnectionAfter);
  }
  void ShowStatus(const QString& text) override { Statuses.push_back(text); }
  // The number of batches sent by then, for each chance given to the events.
  void Idle() override { IdleAfterBatches.push_back(static_cast<int>(Batches.size())); }
  bool UploadFiles(const QString& caption, const TUploadNames& names) override {
    if (!Connected()) return false;
    TSentBatch batch{caption, names};
    for (const std::string& name : names)
      batch.Bytes[name] = ReadStoredFile(*Store.CollectionContainer, StagingFolder + name);
    Batches.push_back(std::move(batch));
    if (Succeed) Server.insert(names.begin(), names.end());
    return Succeed;
  }
  bool ListFiles(std::vector<std::string>& names) override {
    ++Listings;
    if (!Connected() || !CanList) return false;
    names.assign(Server.begin(), Server.end());
    return true;
  }
  // Every name asked for goes into Deleted; one the server lacks is no failure.
  bool DeleteFiles(const QString&, const TUploadNames& names) override {
    for (const std::string& name : names) {
      if (DeletesBeforeLoss >= 0 && DeletesBeforeLoss-- == 0) Lost = true;
      if (!Connected()) return false;
      Deleted.push_back(name);
      Server.erase(name);
    }
    return true;
  }

  // The names of every batch, one list per batch.
  std::vector<TUploadNames> Names() const {
    std::vector<TUploadNames> all;
    for (const TSentBatch& b : Batches) all.push_back(b.Names);
    return all;
  }

  TCollectionStore& Store;
  std::vector<TSentBatch> Batches;
  std::vector<QString> Statuses;
  std::vector<int> IdleAfterBatches;
  int LoseConnectionAfter = -1;
  bool Succeed = true;
  // The server's folder.
  std::set<std::string> Server;
  std::vector<std::string> Deleted;
  int Listings = 0;
  bool CanList = true;
  int DeletesBeforeLoss = -1;
  bool Lost = false;
};

// The window: messages kept, the dialog played by a function of the test.
class TRecordingWindow : public TPublishWindow {
 public:
  explicit TRecordingWindow(TCollectionStore* store = nullptr) : Store(store) {}

  void ShowMessage(const QString& text) override { Messages.push_back(text); }
  bool RunPublishDialog(TPublishRun& run) override {
    ++DialogRuns;
    return Dialog ? Dialog(run) : false;
  }
  // As the window does: the shown gallery's pictures read again from its
  // file, whose flags the run cleared.
  void ReloadShownGallery() override {
    ++Reloads;
    if (Store == nullptr) return;
    Store->PictureSlots.Clear();
    Store->LoadGalleryPictures(Store->PictureSlots, Store->AppVars.LastGalleryID);
  }

  TCollectionStore* Store = nullptr;

  std::function<bool(TPublishRun&)> Dialog;
  std::vector<QString> Messages;
  int DialogRuns = 0;
  int Reloads = 0;
};

// What the flags ask the next publish to send: gallery IDs, and "theme".
inline std::set<std::string> AskedOfNextPublish(TCollectionStore& store) {
  TRecordingWindow window;
  TPublishRun run(store, window, "https://home.example/");
  std::set<std::string> asked;
  const TGalleryList& list = store.GalleryList;
  for (int i = 0; i < list.Count(); ++i)
    if (run.Generator.HasChanges(list.Strings(i))) asked.insert(list.Strings(i));
  if (run.ThemeFilesWanted()) asked.insert("theme");
  return asked;
}

}  // namespace qv::test
