#include "Publish.h"

#include <QScopeGuard>
#include <QStringList>
#include <algorithm>
#include <utility>

#include "collection/CollectionStore.h"
#include "container/SingleFileSystem.h"

namespace qv {

namespace {

// The staging folder of one run: emptied before, removed after, also when
// the run ends in an exception.
class TStagingFolder {
 public:
  explicit TStagingFolder(TSingleFileSystem& sfs) : Sfs(sfs) {
    Remove(true);
    Sfs.ForceDirectories(StagingFolder);
  }
  ~TStagingFolder() { Remove(false); }
  TStagingFolder(const TStagingFolder&) = delete;
  TStagingFolder& operator=(const TStagingFolder&) = delete;

 private:
  // One found before the run was left by an earlier one, maybe cut short by
  // a power cut: its maps are not trusted.  The run's own are whole, and
  // deleting them needs no other file's maps to be readable.
  void Remove(bool leftOver) {
    try {
      if (!Sfs.DirectoryExists(StagingFolder)) return;
      if (leftOver)
        Sfs.DropFolder(StagingFolder);
      else
        Sfs.DeleteFolder(StagingFolder);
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
    if (IsPublishedGallery(g)) return g->ID;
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

void TPublishRun::SpreadCollectionFlags(TPublishUploader& uploader) {
  TAppVars& a = Store.AppVars;
  const bool everything = a.PublishAll || a.FTPModified;
  if (!everything && !a.GalleryOrderModified && !a.GalleryTitleModified &&
      !a.CollectionNameModified && !a.ShowLinkModified)
    return;
  const TAppVars before = a;
  struct TGalleryFlags {
    TGalleryDetails* Gallery;
    bool PictureListModified;
    bool PutBackFromRemoved;
  };
  std::vector<TGalleryFlags> galleriesBefore;
  TGalleryList& list = Store.GalleryList;
  for (int i = 0; i < list.Count(); ++i) {
    TGalleryDetails* g = list.Objects(i);
    if (!IsPublishedGallery(g)) continue;
    galleriesBefore.push_back({g, g->PictureListModified, g->PutBackFromRemoved});
    // PutBackFromRemoved sends every page and picture of the gallery.
    (everything ? g->PutBackFromRemoved : g->PictureListModified) = true;
  }
  a.ThemeModified = ThemeFilesWanted();
  a.GalleryOrderModified = false;
  a.GalleryTitleModified = false;
  a.CollectionNameModified = false;
  uploader.Idle();
  if (!Store.SaveGalleryList()) {
    for (const TGalleryFlags& f : galleriesBefore) {
      f.Gallery->PictureListModified = f.PictureListModified;
      f.Gallery->PutBackFromRemoved = f.PutBackFromRemoved;
    }
    a.ThemeModified = before.ThemeModified;
    a.GalleryOrderModified = before.GalleryOrderModified;
    a.GalleryTitleModified = before.GalleryTitleModified;
    a.CollectionNameModified = before.CollectionNameModified;
    return;
  }
  a.PublishAll = false;
  if (!(a.FTPModified || a.ShowLinkModified)) return;
  uploader.Idle();
  a.FTPModified = false;
  a.ShowLinkModified = false;
  // Without a settings container the flags were never on disk either.  The
  // clear relies on the galleries' flags: they reach the disk first.
  if (Store.SettingsContainer && (!Store.SyncCollection() || !Store.SaveAppSettings())) {
    a.FTPModified = before.FTPModified;
    a.ShowLinkModified = before.ShowLinkModified;
  }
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
  WholeSiteNextTime = false;
  TUploadNames batch;
  TUploadNames emptied;
  // Reading and writing the container costs time too: the window's events
  // get a chance between any two reads or writes, as between two files.
  const auto idle = [&uploader] { uploader.Idle(); };
  Generator.OnFileStaged = idle;
  const auto forget = qScopeGuard([this] { Generator.OnFileStaged = nullptr; });
  SpreadCollectionFlags(uploader);
  ListServerIfNeeded(uploader);
  const int count = Store.GalleryList.Count();
  for (int i = 0; i < count; ++i) {
    uploader.Idle();
    batch.clear();
    if (const TGalleryDetails* g = Store.GalleryList.Objects(i)) {
      const std::string id = g->ID;
      const QString caption = QStringLiteral("Gallery: ") + g->Title();
      uploader.ShowStatus(QStringLiteral("Checking files..."));
      bool sent = true;
      if (!Generator.GenerateGalleryPages(id, batch, &emptied)) {
        sent = false;
        UnsentReasons[id] = Generator.FailureReason;
      } else if (!AllStaged(batch)) {
        sent = false;
      } else if (!batch.empty()) {
        // The staged files go to the disk while they go to the server, so
        // that the sync before the gallery's flags are cleared waits less.
        Store.CollectionContainer->StartWriteBack();
        // The new pages first, which no longer link to the emptied slots.
        if (uploader.UploadFiles(caption, batch) &&
            DeleteFromServer(uploader, caption, emptied, g->PictureListModified)) {
          uploaded = true;
          uploader.Idle();
          Store.MarkGalleryPublished(id, idle);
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
  for (int i = visited + 1; i < count; ++i) {
    uploader.Idle();
    if (const TGalleryDetails* g = Store.GalleryList.Objects(i);
        g && !g->Removed && Generator.HasChanges(g->ID))
      Unsent.push_back(g->ID);
  }

  if (ThemeFilesWanted()) {
    uploader.Idle();
    batch.clear();
    CopyThemeFilesForPublish(batch);
    if (batch.empty() ||
        (AllStaged(batch) && uploader.UploadFiles(QStringLiteral("Theme files"), batch))) {
      if (std::exchange(a.ThemeModified, false)) {
        uploader.Idle();
        Store.SaveGalleryList();
      }
    } else {
      whole = false;
      ThemeUnsent = true;
    }
  }
  Whole = visited == count && whole;
  if (Whole && (a.FTPModified || a.GalleryOrderModified || a.GalleryTitleModified ||
                a.CollectionNameModified || a.ShowLinkModified || a.ThemeModified)) {
    uploader.Idle();
    Store.MarkCollectionPublished(idle);
  }
  WholeSiteNextTime = !Whole && (a.FTPModified || a.PublishAll);
  return uploaded;
}

void TPublishRun::ListServerIfNeeded(TPublishUploader& uploader) {
  ServerNames.reset();
  const TGalleryList& list = Store.GalleryList;
  bool wanted = false;
  for (int i = 0; i < list.Count() && !wanted; ++i)
    wanted =
        IsPublishedGallery(list.Objects(i)) && EmptiedSlotsWanted(Store.AppVars, *list.Objects(i));
  if (!wanted) return;
  // One listing serves the whole run, as no run sends a name of an empty
  // slot.  It spares a deletion for every empty slot of every gallery a
  // changed title or a whole publish sends; taken before the first batch,
  // it lets a gallery with nothing to delete be marked published even when
  // the connection is lost just after its batch.
  uploader.Idle();
  std::vector<std::string> listed;
  if (uploader.ListFiles(listed)) ServerNames.emplace(listed.begin(), listed.end());
}

bool TPublishRun::DeleteFromServer(TPublishUploader& uploader, const QString& caption,
                                   const TUploadNames& names, bool mustDelete) {
  if (names.empty()) return true;
  if (!std::all_of(names.begin(), names.end(), IsSafeSiteName)) return false;
  // Without a listing every name is asked for, but only where a picture
  // left: a whole publish would ask for every empty slot of the site.
  if (!ServerNames && !mustDelete) return true;
  TUploadNames present;
  for (const std::string& name : names)
    if (!ServerNames || ServerNames->count(name)) present.push_back(name);
  if (present.empty()) return true;
  uploader.Idle();
  if (!uploader.DeleteFiles(caption, present)) return false;
  if (ServerNames)
    for (const std::string& name : present) ServerNames->erase(name);
  return true;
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
  // Every flag the run reads is on disk before it relies on it.
  store.SaveAppSettings();
  store.SaveGalleryList();
  store.ScheduleGallerySave(true);
  const QString skipped = SkippedGalleries(store.GalleryList);
  if (!skipped.isEmpty()) window.ShowMessage(skipped);

  // Whatever the dialog does, the connection details it may have corrected
  // are saved and the next command is no publish-all.  A publish-all the
  // run could not put on the galleries stays asked for as FTPModified,
  // written at once, which makes the next run send everything.
  TPublishRun run(store, window, homePageURL);
  struct TAfterRun {
    TCollectionStore& Store;
    const TPublishRun& Run;
    ~TAfterRun() {
      TAppVars& a = Store.AppVars;
      if (a.PublishAll && !Run.Whole) {
        a.FTPModified = true;
        Store.SaveAppSettings();
      }
      Store.SaveConnection();
      a.PublishAll = false;
    }
  } afterRun{store, run};
  TStagingFolder staging(*store.CollectionContainer);
  if (window.RunPublishDialog(run)) window.ReloadShownGallery();
}

}  // namespace qv
