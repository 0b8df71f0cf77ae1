#include "CollectionStore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>

#include "Conversions.h"
#include "container/SFSStreams.h"
#include "container/SingleFileSystem.h"

namespace qv {

namespace {

std::string DiskName(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

bool DiskFileExists(const QString& path) {
  struct stat st;
  return ::stat(DiskName(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

void OpenContainer(std::unique_ptr<TSingleFileSystem>& field, const QString& path, uint16_t mode) {
  try {
    field = std::make_unique<TSingleFileSystem>(DiskName(path), mode);
    field->SetInMemory(false);
  } catch (...) {
    field.reset();
  }
}

// An earlier run, or another program, may have left the file readable by
// others; it holds the FTP passwords.
void RestrictToOwner(const QString& path) {
  const std::string name = DiskName(path);
  struct stat st;
  if (::stat(name.c_str(), &st) == 0 && (st.st_mode & 077) != 0 && st.st_uid == ::geteuid())
    ::chmod(name.c_str(), st.st_mode & 0700);
}

const QString kNewGalleryTitle = QStringLiteral("New gallery");
const QString kFirstGalleryTitle = QStringLiteral("Photos");
const QString kDefaultCollectionTitle = QStringLiteral("Collection title");

}  // namespace

TCollectionStore::TCollectionStore(TStoreWindow* window) : Window(window) {
  TimerSaveGallery.setSingleShot(true);
  TimerSaveGallery.setInterval(kGallerySaveDelayMs);
  QObject::connect(&TimerSaveGallery, &QTimer::timeout, &TimerSaveGallery,
                   [this] { TimerSaveGalleryTimer(); });
}

TCollectionStore::~TCollectionStore() = default;

std::string TCollectionStore::GalleryFileName(const std::string& galleryID) {
  return "\\qvl_" + galleryID + ".xml";
}

QString TCollectionStore::ConfigFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/' +
         kDataSubfolder;
}

bool TCollectionStore::WriteXml(TSingleFileSystem& sfs, const std::string& name,
                                const TXmlElement& root) {
  try {
    // The whole document exists before the stored file is replaced.
    const std::string bytes = WriteXmlDocument(root);
    WriteStoredFile(sfs, name, bytes);
  } catch (...) {
    return false;
  }
  if (OnStoredFileWritten) OnStoredFileWritten(name);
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
  OpenContainer(CollectionContainer, path, fmOpenReadWrite);
}

void TCollectionStore::CreateCollection(const QString& path, const QString& title,
                                        const QString& firstGalleryTitle) {
  ResetThumbnails();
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

void TCollectionStore::CloseCollectionContainer() {
  if (GallerySavePending()) ScheduleGallerySave(true);
  CollectionContainer.reset();
}

// ---------------------------------------------------------------------------
// Program settings and connection

void TCollectionStore::LoadAppSettings() {
  if (!SettingsContainer) return;
  if (!SettingsContainer->FileExists(kSettingsFile)) SetDefaultAppSettings();
  bool ok = false;
  try {
    if (const auto root = ReadStoredXml(*SettingsContainer, kSettingsFile, u"Settings")) {
      AppVars.EditMode = IsYes(root->Attribute(u"EditMode"));
      AppVars.ShowLink = IsYes(root->Attribute(u"ShowLink"));
      AppVars.ShowLinkModified = IsYes(root->Attribute(u"ShowLinkModified"));
      AppVars.FTPModified = IsYes(root->Attribute(u"FTPModified"));
      for (const TXmlElement& child : root->Children)
        if (child.Name == u"LastCollectionSFSFile") AppVars.LastCollectionSFSFile = child.Text;
      ok = true;
    }
  } catch (...) {
  }
  if (!ok) SetDefaultAppSettings();
}

void TCollectionStore::SetDefaultAppSettings() {
  AppVars.LastCollectionSFSFile.clear();
  AppVars.EditMode = false;
  AppVars.ShowLink = true;
  SaveAppSettings();
}

void TCollectionStore::SaveAppSettings() {
  if (!SettingsContainer) return;
  TXmlElement root(QStringLiteral("Settings"));
  root.SetAttribute(QStringLiteral("EditMode"), YesNo(AppVars.EditMode));
  root.SetAttribute(QStringLiteral("ShowLink"), YesNo(AppVars.ShowLink));
  root.SetAttribute(QStringLiteral("ShowLinkModified"), YesNo(AppVars.ShowLinkModified));
  root.SetAttribute(QStringLiteral("FTPModified"), YesNo(AppVars.FTPModified));
  root.AddChild(QStringLiteral("LastCollectionSFSFile"), AppVars.LastCollectionSFSFile);
  WriteXml(*SettingsContainer, kSettingsFile, root);
}

bool TCollectionStore::ReadConnection() {
  try {
    const auto root = ReadStoredXml(*SettingsContainer, kConnectionFile, u"Connection");
    if (!root) return false;
    TConnectionDetails& c = Connection;
    for (const TXmlElement& child : root->Children) {
      const QString& name = child.Name;
      const QString& text = child.Text;
      if (name == u"FTPHost")
        c.FTPHost = text;
      else if (name == u"FTPUsername")
        c.FTPUsername = text;
      else if (name == u"FTPPassword")
        c.FTPPassword = text;
      else if (name == u"FTPFolder")
        c.FTPFolder = text;
      else if (name == u"FTPPort")
        c.FTPPort = text;
      else if (name == u"ProxyUse")
        c.ProxyUse = IsYes(text);
      else if (name == u"ProxyHost")
        c.ProxyHost = text;
      else if (name == u"ProxyUsername")
        c.ProxyUsername = text;
      else if (name == u"ProxyPassword")
        c.ProxyPassword = text;
      else if (name == u"ProxyPort")
        c.ProxyPort = text;
    }
    return true;
  } catch (...) {
    return false;
  }
}

void TCollectionStore::LoadConnection() {
  if (!SettingsContainer) return;
  // One rewrite and one more reading: when the rewrite cannot replace the
  // unreadable file, the values in memory stand.
  for (int round = 0; round < 2; ++round) {
    if (!SettingsContainer->FileExists(kConnectionFile)) CreateDefaultConnection();
    if (ReadConnection()) return;
    if (round == 0) CreateDefaultConnection();
  }
}

bool TCollectionStore::CreateDefaultConnection() {
  SaveConnection();
  return true;
}

void TCollectionStore::SaveConnection() {
  if (!SettingsContainer) return;
  const TConnectionDetails& c = Connection;
  TXmlElement root(QStringLiteral("Connection"));
  // The passwords stay plain text: the file format says so, and files of
  // earlier runs must read back.  The container is private to its owner.
  root.AddChild(QStringLiteral("FTPHost"), c.FTPHost);
  root.AddChild(QStringLiteral("FTPUsername"), c.FTPUsername);
  root.AddChild(QStringLiteral("FTPPassword"), c.FTPPassword);
  root.AddChild(QStringLiteral("FTPFolder"), c.FTPFolder);
  root.AddChild(QStringLiteral("FTPPort"), c.FTPPort);
  root.AddChild(QStringLiteral("ProxyUse"), YesNo(c.ProxyUse));
  root.AddChild(QStringLiteral("ProxyHost"), c.ProxyHost);
  root.AddChild(QStringLiteral("ProxyUsername"), c.ProxyUsername);
  root.AddChild(QStringLiteral("ProxyPassword"), c.ProxyPassword);
  root.AddChild(QStringLiteral("ProxyPort"), c.ProxyPort);
  WriteXml(*SettingsContainer, kConnectionFile, root);
}

// ---------------------------------------------------------------------------
// Themes

TColor TCollectionStore::ParseThemeColor(const QString& text) {
  // An empty colour fills nothing, like an unknown one.
  if (text.isEmpty()) return clNone;
  const std::string s = To8Bit(text);
  if (const auto color = IdentToColor(s)) return *color;
  if (const auto value = TryStrToInt(s)) return *value;
  return clNone;
}

TDirection TCollectionStore::ParseThemeDirection(const QString& text) {
  // An empty placement draws no image.
  if (text.isEmpty()) return 0;
  if (const auto value = TryStrToInt(To8Bit(text)))
    return static_cast<TDirection>(static_cast<uint32_t>(*value) & 0xFF);
  return 101;
}

bool TCollectionStore::ReadThemeList() {
  try {
    const auto root = ReadStoredXml(*ResourceContainer, kThemeListFile, u"ThemeList");
    if (!root) return false;
    for (const TXmlElement& themeElement : root->Children) {
      if (themeElement.Name != u"Theme") continue;
      const std::string id = To8Bit(themeElement.Attribute(u"ID"));
      auto owned = std::make_unique<TThemeDetails>();
      TThemeDetails& t = *owned;
      ThemeList.Add(id, std::move(owned));
      t.ID = id;
      for (const TXmlElement& e : themeElement.Children) {
        if (e.Name == u"Name") {
          t.Name = e.Text;
        } else if (e.Name == u"General") {
          t.HeadingColor = ParseThemeColor(e.Attribute(u"HeadingColor"));
          t.LinkColor = ParseThemeColor(e.Attribute(u"LinkColor"));
          t.TitleColor = ParseThemeColor(e.Attribute(u"TitleColor"));
          t.TextColor = ParseThemeColor(e.Attribute(u"TextColor"));
        } else if (e.Name == u"Pad") {
          t.PadColor = ParseThemeColor(e.Attribute(u"Color"));
          t.PadImage = To8Bit(e.Attribute(u"Image"));
          t.PadDirection = ParseThemeDirection(e.Attribute(u"Direction"));
        } else if (e.Name == u"OuterBorder") {
          t.OuterBorderColor = ParseThemeColor(e.Attribute(u"Color"));
          t.OuterBorderImage = To8Bit(e.Attribute(u"Image"));
          t.OuterBorderDirection = ParseThemeDirection(e.Attribute(u"Direction"));
        } else if (e.Name == u"PadHeading") {
          t.PadHeadingColor = ParseThemeColor(e.Attribute(u"Color"));
          t.PadHeadingBorderColor = ParseThemeColor(e.Attribute(u"BorderColor"));
          t.PadHeadingImage = To8Bit(e.Attribute(u"Image"));
          t.PadHeadingDirection = ParseThemeDirection(e.Attribute(u"Direction"));
        }
      }
    }
    return true;
  } catch (...) {
    return false;
  }
}

void TCollectionStore::LoadThemeList() {
  if (!ResourceContainer) return;
  // One rewrite and one more reading; a file that stays unreadable leaves
  // the list as that reading left it.
  for (int round = 0; round < 2; ++round) {
    if (!ResourceContainer->FileExists(kThemeListFile)) CreateDefaultThemeList();
    ClearListObjects(&ThemeList);
    if (ReadThemeList()) return;
    if (round == 0 && !CreateDefaultThemeList()) return;
  }
}

bool TCollectionStore::CreateDefaultThemeList() {
  if (!ResourceContainer) return false;
  TXmlElement root(QStringLiteral("ThemeList"));
  TXmlElement& theme = root.AddChild(QStringLiteral("Theme"));
  theme.SetAttribute(QStringLiteral("ID"), QStringLiteral("0"));
  theme.AddChild(QStringLiteral("Name"), QStringLiteral("Plain"));
  TXmlElement& general = theme.AddChild(QStringLiteral("General"));
  general.SetAttribute(QStringLiteral("HeadingColor"), QStringLiteral("clWhite"));
  general.SetAttribute(QStringLiteral("LinkColor"), QStringLiteral("0x00CC6600"));
  general.SetAttribute(QStringLiteral("TitleColor"), QStringLiteral("clBlack"));
  general.SetAttribute(QStringLiteral("TextColor"), QStringLiteral("clGray"));
  TXmlElement& pad = theme.AddChild(QStringLiteral("Pad"));
  pad.SetAttribute(QStringLiteral("Color"), QStringLiteral("0x004080FF"));
  pad.SetAttribute(QStringLiteral("Image"), QString());
  pad.SetAttribute(QStringLiteral("Direction"), QStringLiteral("101"));
  TXmlElement& border = theme.AddChild(QStringLiteral("OuterBorder"));
  border.SetAttribute(QStringLiteral("Color"), QStringLiteral("clWhite"));
  border.SetAttribute(QStringLiteral("Image"), QString());
  border.SetAttribute(QStringLiteral("Direction"), QStringLiteral("101"));
  TXmlElement& heading = theme.AddChild(QStringLiteral("PadHeading"));
  heading.SetAttribute(QStringLiteral("Color"), QStringLiteral("0x00C08000"));
  heading.SetAttribute(QStringLiteral("BorderColor"), QStringLiteral("clNavy"));
  heading.SetAttribute(QStringLiteral("Image"), QString());
  heading.SetAttribute(QStringLiteral("Direction"), QStringLiteral("101"));
  return WriteXml(*ResourceContainer, kThemeListFile, root);
}

// ---------------------------------------------------------------------------
// Collection settings and gallery list

void TCollectionStore::LoadCollectionSettings() {
  if (!CollectionContainer) return;
  if (!CollectionContainer->FileExists(kSettingsFile)) SetDefaultCollectionSettings();
  bool ok = false;
  try {
    if (const auto root = ReadStoredXml(*CollectionContainer, kSettingsFile, u"Settings")) {
      AppVars.LastGalleryID = To8Bit(root->Attribute(u"LastGalleryID"));
      AppVars.LastThemeID = To8Bit(root->Attribute(u"LastThemeID"));
      AppVars.LastThumbID = To8Bit(root->Attribute(u"LastThumbID"));
      AppVars.LastScrollPos = To8Bit(root->Attribute(u"LastScrollPos"));
      for (const TXmlElement& child : root->Children)
        if (child.Name == u"Title") AppVars.CollectionTitle = child.Text;
      ok = true;
    }
  } catch (...) {
  }
  if (!ok) SetDefaultCollectionSettings();
}

void TCollectionStore::SetDefaultCollectionSettings() {
  AppVars.LastGalleryID = "1";
  AppVars.LastThumbID = "1";
  AppVars.LastScrollPos = "0";
  AppVars.CollectionTitle = kDefaultCollectionTitle;
  SaveCollectionSettings();
}

void TCollectionStore::SaveCollectionSettings() {
  if (!CollectionContainer) return;
  const int thumb = Window != nullptr ? Window->SelectedThumbTag() : 0;
  AppVars.LastThumbID = thumb != 0 ? IntToStr(thumb) : "1";
  const int scroll = Window != nullptr ? Window->ScrollPosition() : 0;
  TXmlElement root(QStringLiteral("Settings"));
  root.SetAttribute(QStringLiteral("LastGalleryID"), From8Bit(AppVars.LastGalleryID));
  root.SetAttribute(QStringLiteral("LastThemeID"), From8Bit(AppVars.LastThemeID));
  root.SetAttribute(QStringLiteral("LastThumbID"), From8Bit(AppVars.LastThumbID));
  root.SetAttribute(QStringLiteral("LastScrollPos"), QString::number(scroll));
  root.AddChild(QStringLiteral("Title"), AppVars.CollectionTitle);
  WriteXml(*CollectionContainer, kSettingsFile, root);
}

void TCollectionStore::LoadGalleryList() {
  if (!CollectionContainer) return;
  GalleryList.Clear();
  bool ok = false;
  if (CollectionContainer->FileExists(kGalleryListFile)) {
    try {
      if (const auto root = ReadStoredXml(*CollectionContainer, kGalleryListFile, u"GalleryList")) {
        AppVars.LastGalleryID = To8Bit(root->Attribute(u"LastGalleryID"));
        AppVars.NewGalleryID = To8Bit(root->Attribute(u"NewGalleryID"));
        // A shown gallery that is no number fails the read here, before the
        // flags and galleries are taken.
        if (AppVars.NewGalleryID.empty())
          AppVars.NewGalleryID = IntToStr(int64_t{StrToInt(AppVars.LastGalleryID)} + 1);
        AppVars.GalleryOrderModified = IsYes(root->Attribute(u"GalleryOrderModified"));
        AppVars.GalleryTitleModified = IsYes(root->Attribute(u"GalleryTitleModified"));
        AppVars.CollectionNameModified = IsYes(root->Attribute(u"CollectionNameModified"));
        AppVars.ThemeModified = IsYes(root->Attribute(u"ThemeModified"));
        std::optional<std::string> first;
        for (const TXmlElement& child : root->Children) {
          auto g = std::make_unique<TGalleryDetails>();
          g->ID = To8Bit(child.Attribute(u"ID"));
          g->SetTitle(child.Attribute(u"Title"));
          g->Removed = IsYes(child.Attribute(u"Removed"));
          g->PictureListModified = IsYes(child.Attribute(u"PictureListModified"));
          g->PutBackFromRemoved = IsYes(child.Attribute(u"PutBackFromRemoved"));
          // The stored flag, not the one SetTitle raised.
          g->TitleModified = IsYes(child.Attribute(u"TitleModified"));
          if (!first) first = g->ID;
          std::string id = g->ID;
          GalleryList.Add(std::move(id), std::move(g));
        }
        if (first) AppVars.FirstGalleryID = *first;
        ok = true;
      }
    } catch (...) {
      GalleryList.Clear();
      AppVars.LastGalleryID = "1";
      AppVars.NewGalleryID = "1";
    }
  }
  // A collection whose list was lost may still hold gallery 1's file: it keeps
  // its pictures.
  if (!ok) AddGalleryCore("1", kNewGalleryTitle, true);
}

void TCollectionStore::SaveGalleryList() {
  if (!CollectionContainer) return;
  TXmlElement root(QStringLiteral("GalleryList"));
  root.SetAttribute(QStringLiteral("LastGalleryID"), From8Bit(AppVars.LastGalleryID));
  root.SetAttribute(QStringLiteral("NewGalleryID"), From8Bit(AppVars.NewGalleryID));
  root.SetAttribute(QStringLiteral("GalleryOrderModified"), YesNo(AppVars.GalleryOrderModified));
  root.SetAttribute(QStringLiteral("GalleryTitleModified"), YesNo(AppVars.GalleryTitleModified));
  root.SetAttribute(QStringLiteral("CollectionNameModified"),
                    YesNo(AppVars.CollectionNameModified));
  root.SetAttribute(QStringLiteral("ThemeModified"), YesNo(AppVars.ThemeModified));
  for (int i = 0; i < GalleryList.Count(); ++i) {
    const TGalleryDetails* g = GalleryList.Objects(i);
    if (g == nullptr) continue;
    TXmlElement& e = root.AddChild(QStringLiteral("Gallery"));
    e.SetAttribute(QStringLiteral("ID"), From8Bit(g->ID));
    e.SetAttribute(QStringLiteral("Title"), g->Title());
    e.SetAttribute(QStringLiteral("Removed"), YesNo(g->Removed));
    e.SetAttribute(QStringLiteral("PictureListModified"), YesNo(g->PictureListModified));
    e.SetAttribute(QStringLiteral("PutBackFromRemoved"), YesNo(g->PutBackFromRemoved));
    e.SetAttribute(QStringLiteral("TitleModified"), YesNo(g->TitleModified));
  }
  WriteXml(*CollectionContainer, kGalleryListFile, root);
}

void TCollectionStore::AddGallery(const std::string& id, const QString& title) {
  AddGalleryCore(id, title, false);
}

void TCollectionStore::AddGalleryCore(const std::string& id, const QString& title, bool fallback) {
  ResetThumbnails();
  auto g = std::make_unique<TGalleryDetails>();
  g->ID = id;
  g->SetTitle(title);
  GalleryList.Add(id, std::move(g));
  AppVars.LastGalleryID = id;
  // A lost list with no ID handed out yet would give the next gallery the ID ""
  // and the file "qvl_.xml": there it follows the gallery just added.  A new
  // collection is read again before a gallery is added, and the read fills it.
  if (id == AppVars.NewGalleryID || (fallback && AppVars.NewGalleryID.empty())) {
    if (const auto n = TryStrToInt(id)) AppVars.NewGalleryID = IntToStr(int64_t{*n} + 1);
  }
  if (fallback && CollectionContainer && CollectionContainer->FileExists(GalleryFileName(id)))
    TimerSaveGallery.stop();
  else
    ScheduleGallerySave(true);
  SaveGalleryList();
}

// ---------------------------------------------------------------------------
// Gallery files

bool TCollectionStore::ReadGalleryFile(TPictureSlots& pictures, const std::string& name) {
  try {
    const auto root = ReadStoredXml(*CollectionContainer, name, u"Gallery");
    if (!root) return false;
    int k = 0;
    for (const TXmlElement& child : root->Children) {
      if (k >= pictures.Count()) return false;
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
    return true;
  } catch (...) {
    return false;
  }
}

void TCollectionStore::LoadGalleryPictures(TPictureSlots& pictures, const std::string& galleryID) {
  if (!CollectionContainer) return;
  const std::string name = GalleryFileName(galleryID);
  // One rebuild and one more reading: when the rebuilt file cannot replace
  // the unreadable one, the slots stay as that reading left them.
  for (int round = 0; round < 2; ++round) {
    if (!CollectionContainer->FileExists(name) && !RebuildGalleryFromImages(galleryID)) return;
    if (ReadGalleryFile(pictures, name)) return;
    if (round == 0) {
      // Nothing of the failed reading may pass for a picture of the rebuilt file.
      pictures.Clear();
      RebuildGalleryFromImages(galleryID);
    }
  }
}

bool TCollectionStore::RebuildGalleryFromImages(const std::string& galleryID) {
  if (!CollectionContainer) return false;
  TPictureSlots found;
  const std::string prefix = "qvl_" + galleryID + "_";
  const std::string suffix = "l.jpg";
  bool any = false;
  TSearchRec rec;
  if (CollectionContainer->FindFirst("\\" + prefix + "*" + suffix, 63, rec) == 0) {
    // A bad slot number raises to the caller; the search is closed either way.
    struct TSearchCloser {
      TSingleFileSystem& Sfs;
      TSearchRec& Rec;
      ~TSearchCloser() { Sfs.FindClose(Rec); }
    } closer{*CollectionContainer, rec};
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
    } while (CollectionContainer->FindNext(rec) == 0);
  }
  SaveGalleryPictures(found, galleryID);
  return any;
}

void TCollectionStore::WriteGalleryFile(const TPictureSlots& pictures,
                                        const std::string& galleryID) {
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
  WriteXml(*CollectionContainer, GalleryFileName(galleryID), root);
}

void TCollectionStore::SaveGalleryPictures(const TPictureSlots& pictures,
                                           const std::string& galleryID) {
  if (!CollectionContainer) return;
  WriteGalleryFile(pictures, galleryID);
}

void TCollectionStore::ScheduleGallerySave(bool now) {
  TimerSaveGallery.stop();
  if (now)
    SaveGalleryPictures(PictureSlots, AppVars.LastGalleryID);
  else
    TimerSaveGallery.start();
}

void TCollectionStore::TimerSaveGalleryTimer() {
  TimerSaveGallery.stop();
  SaveGalleryPictures(PictureSlots, AppVars.LastGalleryID);
}

void TCollectionStore::MarkGalleryPublished(const std::string& galleryID) {
  if (!CollectionContainer) return;
  TPictureSlots pictures;
  LoadGalleryPictures(pictures, galleryID);
  try {
    for (int k = 0; k < pictures.Count(); ++k) {
      if (TPictureDetails* p = pictures.Items(k)) {
        p->ImageModified = false;
        p->TitleModified = false;
        p->CommentModified = false;
      }
    }
    WriteGalleryFile(pictures, galleryID);
    if (TGalleryDetails* g = GalleryList.Find(galleryID)) {
      g->PictureListModified = false;
      g->PutBackFromRemoved = false;
      g->TitleModified = false;
      SaveGalleryList();
    }
  } catch (...) {
  }
}

void TCollectionStore::ResetPictureSlots() {
  if (GallerySavePending()) ScheduleGallerySave(true);
  PictureSlots.Clear();
}

void TCollectionStore::ResetThumbnails() {
  ResetPictureSlots();
  if (Window != nullptr) Window->ResetThumbnails();
}

}  // namespace qv
