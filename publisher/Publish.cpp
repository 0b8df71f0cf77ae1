#include "Publish.h"

#include <QScopeGuard>
#include <QStringList>

#include "collection/CollectionStore.h"
#include "container/SingleFileSystem.h"

namespace qv {

namespace {

// The staging folder of one run: emptied before, removed after, also when
// the run ends in an exception.
class TStagingFolder {
 public:
  explicit TStagingFolder(TSingleFileSystem& sfs) : Sfs(sfs) {
    Remove();
    Sfs.ForceDirectories(StagingFolder);
  }
  ~TStagingFolder() { Remove(); }
  TStagingFolder(const TStagingFolder&) = delete;
  TStagingFolder& operator=(const TStagingFolder&) = delete;

 private:
  void Remove() {
    try {
      if (Sfs.DirectoryExists(StagingFolder)) Sfs.DeleteFolder(StagingFolder);
    } catch (...) {
    }
  }

  TSingleFileSystem& Sfs;
};

// Galleries of the list that would be published but for their IDs.
QString SkippedGalleries(const TGalleryList& list) {
  QStringList lines;
  for (int i = 0; i < list.Count(); ++i) {
    const TGalleryDetails* g = list.Objects(i);
    if (g == nullptr || g->Removed || IsPublishableGalleryID(g->ID)) continue;
    lines << g->Title() + QStringLiteral(" (ID ") + QString::fromStdString(g->ID) + u')';
  }
  if (lines.isEmpty()) return {};
  return kSkippedGalleriesMessage + QStringLiteral("\r\n\r\n") + lines.join(QStringLiteral("\r\n"));
}

}  // namespace

TPublishRun::TPublishRun(TCollectionStore& store, TPublishWindow& window, std::string homePageURL)
    : Store(store), Window(window), Generator(store, std::move(homePageURL)) {}

std::string TPublishRun::FirstPublishedGallery(const TGalleryList& list) {
  for (int i = 0; i < list.Count(); ++i) {
    const TGalleryDetails* g = list.Objects(i);
    if (g != nullptr && !g->Removed && IsPublishableGalleryID(g->ID)) return g->ID;
  }
  return {};
}

bool TPublishRun::ThemeFilesWanted() const {
  const TAppVars& a = Store.AppVars;
  // The pages gain or lose the button with ShowLink, and the button's
  // picture must be on the server when they show it.
  return a.PublishAll || a.FTPModified || a.ThemeModified || a.ShowLinkModified;
}

void TPublishRun::CopyThemeFilesForPublish(TUploadNames& names) {
  qv::CopyThemeFilesForPublish(
      Store, [this](const QString& text) { Window.ShowMessage(text); }, Store.AppVars.LastThemeID,
      names);
}

bool TPublishRun::AllStaged(const TUploadNames& names) const {
  TSingleFileSystem* const sfs = Store.CollectionContainer.get();
  if (sfs == nullptr) return false;
  for (const std::string& name : names)
    if (!IsSafeSiteName(name) || !sfs->FileExists(StagingFolder + name)) return false;
  return true;
}

bool TPublishRun::UploadGalleries(TPublishUploader& uploader) {
  TAppVars& a = Store.AppVars;
  // The list as it is now, not as it was read: a first gallery moved down,
  // removed or deleted since would leave the index page showing it.
  a.FirstGalleryID = FirstPublishedGallery(Store.GalleryList);

  bool uploaded = false;
  bool whole = true;
  int visited = 0;
  Unsent.clear();
  UnsentReasons.clear();
  ThemeUnsent = false;
  TUploadNames batch;
  Generator.OnFileStaged = [&uploader] { uploader.Idle(); };
  const auto forget = qScopeGuard([this] { Generator.OnFileStaged = nullptr; });
  const int count = Store.GalleryList.Count();
  for (int i = 0; i < count; ++i) {
    batch.clear();
    if (const TGalleryDetails* g = Store.GalleryList.Objects(i)) {
      const std::string id = g->ID;
      const QString caption = QStringLiteral("Gallery: ") + g->Title();
      uploader.ShowStatus(QStringLiteral("Checking files..."));
      bool sent = true;
      if (!Generator.GenerateGalleryPages(id, batch)) {
        sent = false;
        UnsentReasons[id] = Generator.FailureReason;
      } else if (!AllStaged(batch)) {
        sent = false;
      } else if (!batch.empty()) {
        if (uploader.UploadFiles(caption, batch)) {
          uploaded = true;
          Store.MarkGalleryPublished(id);
        } else {
          sent = false;
        }
      }
      if (!sent) {
        whole = false;
        if (!g->Removed) Unsent.push_back(id);
      }
    }
    if (!uploader.Connected()) break;
    ++visited;
  }
  // The galleries the loop did not reach, when they have something to send.
  for (int i = visited + 1; i < count; ++i)
    if (const TGalleryDetails* g = Store.GalleryList.Objects(i);
        g && !g->Removed && Generator.HasChanges(g->ID))
      Unsent.push_back(g->ID);

  if (ThemeFilesWanted()) {
    batch.clear();
    CopyThemeFilesForPublish(batch);
    if (!batch.empty() &&
        !(AllStaged(batch) && uploader.UploadFiles(QStringLiteral("Theme files"), batch))) {
      whole = false;
      ThemeUnsent = true;
    }
  }
  // A gallery that was not sent whole is written again only while the flags
  // that made it be written stay set.
  Whole = visited == count && whole;
  if (Whole) Store.MarkCollectionPublished();
  return uploaded;
}

QString TPublishRun::UnsentReason(const std::string& galleryID) const {
  const auto found = UnsentReasons.find(galleryID);
  return found != UnsentReasons.end() ? found->second : QString();
}

void Publish(TCollectionStore& store, TPublishWindow& window, const std::string& homePageURL) {
  if (store.Connection.FTPHost.isEmpty()) {
    window.ShowMessage(kNoHostMessage);
    return;
  }
  TAppVars& a = store.AppVars;
  // Without a collection a run would find no gallery alive and tidy every
  // gallery off the server.
  if (!store.CollectionContainer) {
    a.PublishAll = false;
    return;
  }
  store.SaveGalleryList();
  store.ScheduleGallerySave(true);
  const QString skipped = SkippedGalleries(store.GalleryList);
  if (!skipped.isEmpty()) window.ShowMessage(skipped);

  // Whatever the dialog does, the connection details it may have corrected
  // are saved and the next command is no publish-all. A publish-all that
  // did not send everything stays asked for as FTPModified, which makes
  // every later run send every page, picture and theme file until one is
  // whole; it is kept with the program's settings.
  TPublishRun run(store, window, homePageURL);
  struct TAfterRun {
    TCollectionStore& Store;
    const TPublishRun& Run;
    ~TAfterRun() {
      TAppVars& a = Store.AppVars;
      if (a.PublishAll && !Run.Whole) a.FTPModified = true;
      Store.SaveConnection();
      a.PublishAll = false;
    }
  } afterRun{store, run};
  TStagingFolder staging(*store.CollectionContainer);
  if (window.RunPublishDialog(run)) window.ReloadShownGallery();
}

}  // namespace qv
