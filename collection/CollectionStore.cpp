#include "CollectionStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <utility>

#include "Conversions.h"
#include "XmlStoreFile.h"
#include "container/SingleFileSystem.h"

namespace qv {

namespace {

const QString kUnknownOpenError = QStringLiteral("An unexpected error occurred.");

std::string DiskName(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

bool DiskFileExists(const QString& path) {
  const QFileInfo info(path);
  return info.exists() && !info.isDir();
}

// Leaves field null when the container cannot be opened, and says why in
// error when given.
void OpenContainer(std::unique_ptr<TSingleFileSystem>& field, const QString& path, uint16_t mode,
                   QString* error = nullptr) {
  try {
    field = std::make_unique<TSingleFileSystem>(DiskName(path), mode);
    field->SetInMemory(false);
    if (error != nullptr) error->clear();
  } catch (const std::exception& e) {
    field.reset();
    if (error != nullptr) *error = QString::fromUtf8(e.what());
  } catch (...) {
    field.reset();
    if (error != nullptr) *error = kUnknownOpenError;
  }
}

// An earlier run, or another program, may have left the file readable by
// others; it holds the FTP passwords.  Fails quietly on a file of another user.
void RestrictToOwner(const QString& path) {
  constexpr QFile::Permissions kOwner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
  constexpr QFile::Permissions kOthers = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                         QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
  const QFile::Permissions permissions = QFile::permissions(path);
  if ((permissions & kOthers) != 0) QFile::setPermissions(path, permissions & kOwner);
}

const QString kFirstGalleryTitle = QStringLiteral("Photos");

}  // namespace

TCollectionStore::TCollectionStore(TStoreWindow* window, QObject* parent)
    : QObject(parent), Window(window) {}

TCollectionStore::~TCollectionStore() = default;

QString TCollectionStore::ConfigFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/' +
         kDataSubfolder;
}

bool TCollectionStore::WriteXml(TSingleFileSystem* container, const std::string& name,
                                const TXmlElement& root) {
  if (!SaveXmlStoreFile(container, name, root)) return false;
  // The settings reach the disk at once: the collection relies on them (a
  // request cleared only once its work is on the disk); they are small.
  if (container == SettingsContainer.get()) {
    try {
      container->Sync();
    } catch (const std::exception&) {
      return false;
    }
  }
  emit StoredFileWritten(From8Bit(name));
  return true;
}

// ---------------------------------------------------------------------------
// Containers

void TCollectionStore::OpenResourceContainer(const QString& path) {
  QString target = path;
  if (!DiskFileExists(target)) {
    const QString installed = QStandardPaths::locate(
        QStandardPaths::GenericDataLocation, kDataSubfolder + u'/' + QFileInfo(path).fileName());
    if (!installed.isEmpty()) target = installed;
  }
  ResourceContainer.reset();
  OpenContainer(ResourceContainer, target, fmOpenReadWrite);
  if (!ResourceContainer) OpenContainer(ResourceContainer, target, fmOpenRead);
}

void TCollectionStore::OpenSettingsContainer(const QString& path) {
  QString target = path;
  if (!DiskFileExists(target)) {
    const QString fallback = ConfigFolder() + u'/' + QFileInfo(path).fileName();
    if (DiskFileExists(fallback)) {
      target = fallback;
    } else {
      CreateSettingsContainer(target);
      // The program folder of an installed program is seldom writable;
      // settings made anew on every run would be lost.
      if (!DiskFileExists(target)) {
        QDir().mkpath(ConfigFolder());
        CreateSettingsContainer(fallback);
        target = fallback;
      }
    }
  }
  SettingsContainer.reset();
  OpenContainer(SettingsContainer, target, fmOpenReadWrite);
  if (SettingsContainer) {
    FSettingsContainerPath = target;
    RestrictToOwner(target);
  } else {
    FSettingsContainerPath.clear();
  }
}

void TCollectionStore::CreateSettingsContainer(const QString& path) {
  try {
    // Owner-only from the first byte: the passwords are never readable by others.
    SettingsContainer =
        std::make_unique<TSingleFileSystem>(DiskName(path), fmCreate, TSFSFileAccess::OwnerOnly);
    SettingsContainer->SetInMemory(false);
    SetDefaultAppSettings();
  } catch (...) {
  }
  SettingsContainer.reset();
}

void TCollectionStore::OpenCollectionContainer(const QString& path) {
  if (!DiskFileExists(path)) CreateCollection(path, QString(), kFirstGalleryTitle);
  CloseCollectionContainer();
  OpenContainer(CollectionContainer, path, fmOpenReadWrite, &FCollectionOpenError);
  FinishPictureReplacements();
  // A staged file's maps need not have reached the disk with its record.
  if (CollectionContainer && !CollectionContainer->GetReadOnly()) {
    try {
      CollectionContainer->DropFolder(StagingFolder);
    } catch (const std::exception&) {
    }
  }
}

void TCollectionStore::CreateCollection(const QString& path, const QString& title,
                                        const QString& firstGalleryTitle) {
  ResetPictureSlots();
  emit PictureSlotsEmptied();
  ClearListObjects(&GalleryList);
  CloseCollectionContainer();
  try {
    CollectionContainer = std::make_unique<TSingleFileSystem>(DiskName(path), fmCreate);
    CollectionContainer->SetInMemory(false);
    AppVars.LastCollectionSFSFile = path;
    AppVars.CollectionTitle = title;
    AddGallery("1", firstGalleryTitle);
    SaveAppSettings();
    SaveCollectionSettings();
    SaveGalleryList();
  } catch (...) {
  }
  CollectionContainer.reset();
}

bool TCollectionStore::SyncCollection() {
  if (!CollectionContainer) return false;
  try {
    CollectionContainer->Sync();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void TCollectionStore::CloseCollectionContainer() {
  GalleryFiles.FlushGallerySave();
  // The closing sync's failure is not reported: the closing saves report
  // none either, and no caller of a close has a way to tell the user.  It
  // frees no page a failed sync must keep.
  CollectionContainer.reset();
}

// ---------------------------------------------------------------------------
// Gallery files

void TCollectionStore::MarkGalleryPublished(const std::string& galleryID,
                                            const std::function<void()>& between) {
  if (!CollectionContainer) return;
  // The pictures' flags first: a kill before the list is written leaves the
  // gallery's own flags, which send its pages again, never less.
  GalleryFiles.MarkPicturesPublished(galleryID);
  if (between) between();
  if (TGalleryDetails* g = GalleryList.Find(galleryID)) {
    g->PictureListModified = false;
    g->PutBackFromRemoved = false;
    g->TitleModified = false;
    SaveGalleryList();
  }
}

// ---------------------------------------------------------------------------
// Setters that raise the Modified flags

void TCollectionStore::SetShowLink(bool value) {
  if (value == AppVars.ShowLink) return;
  AppVars.ShowLink = value;
  AppVars.ShowLinkModified = true;
}

void TCollectionStore::SetConnection(const TConnectionDetails& connection) {
  const TConnectionDetails& c = Connection;
  if (connection.FTPHost != c.FTPHost || connection.FTPUsername != c.FTPUsername ||
      connection.FTPPassword != c.FTPPassword || connection.FTPFolder != c.FTPFolder)
    AppVars.FTPModified = true;
  Connection.Assign(connection);
}

void TCollectionStore::SetCollectionTitle(const QString& title) {
  if (title == AppVars.CollectionTitle) return;
  AppVars.CollectionTitle = title;
  AppVars.CollectionNameModified = true;
}

void TCollectionStore::SetTheme(const std::string& themeID) {
  if (themeID == AppVars.LastThemeID) return;
  AppVars.LastThemeID = themeID;
  AppVars.ThemeModified = true;
}

void TCollectionStore::SetGalleryTitle(TGalleryDetails& gallery, const QString& title) {
  if (title == gallery.Title()) return;
  gallery.SetTitle(title);
  AppVars.GalleryTitleModified = true;
}

std::vector<std::unique_ptr<TGalleryDetails>> TCollectionStore::SetGalleryOrder(
    const std::vector<TGalleryDetails*>& shown, const std::vector<TGalleryDetails*>& removed) {
  using TPlace = std::pair<const TGalleryDetails*, bool>;
  std::vector<TPlace> before;
  std::vector<std::unique_ptr<TGalleryDetails>> records;
  while (GalleryList.Count() > 0) {
    if (const TGalleryDetails* g = GalleryList.Objects(0)) before.emplace_back(g, g->Removed);
    if (auto g = GalleryList.Extract(0)) records.push_back(std::move(g));
  }
  auto place = [&](TGalleryDetails* wanted, bool isRemoved) {
    const auto it = std::find_if(records.begin(), records.end(),
                                 [wanted](const auto& g) { return g.get() == wanted; });
    if (it == records.end()) return;  // not of the list, or named twice
    if ((*it)->Removed && !isRemoved) (*it)->PutBackFromRemoved = true;
    (*it)->Removed = isRemoved;
    std::string id = (*it)->ID;
    GalleryList.Add(std::move(id), std::move(*it));
    records.erase(it);
  };
  for (TGalleryDetails* g : shown) place(g, false);
  for (TGalleryDetails* g : removed) place(g, true);
  // Deleting a gallery changes no order by itself.
  std::erase_if(before, [&](const TPlace& p) {
    return std::any_of(records.begin(), records.end(),
                       [&](const auto& g) { return g.get() == p.first; });
  });
  std::vector<TPlace> after;
  for (int i = 0; i < GalleryList.Count(); ++i)
    after.emplace_back(GalleryList.Objects(i), GalleryList.Objects(i)->Removed);
  if (after != before) AppVars.GalleryOrderModified = true;
  return records;
}

void TCollectionStore::SetPictureTitle(TPictureDetails& picture, const QString& title) {
  if (title == picture.Title()) return;
  picture.SetTitle(title);
  MarkShownGalleryModified();
}

void TCollectionStore::SetPictureComment(TPictureDetails& picture, const QString& comment) {
  if (comment == picture.Comment()) return;
  picture.SetComment(comment);
  MarkShownGalleryModified();
}

bool TCollectionStore::MarkPictureImageModified(TPictureDetails& picture) {
  picture.ImageModified = true;
  return MarkShownGalleryModified();
}

bool TCollectionStore::MarkShownGalleryModified() {
  TGalleryDetails* g = ShownGallery();
  if (g == nullptr) return true;
  if (std::exchange(g->PictureListModified, true) && !CollectionFiles.ListBehind()) return true;
  return SaveGalleryList();
}

void TCollectionStore::MarkCollectionPublished(const std::function<void()>& between) {
  AppVars.GalleryOrderModified = false;
  AppVars.GalleryTitleModified = false;
  AppVars.CollectionNameModified = false;
  AppVars.ThemeModified = false;
  SaveGalleryList();
  if (between) between();
  AppVars.ShowLinkModified = false;
  AppVars.FTPModified = false;
  SaveAppSettings();
}

}  // namespace qv
