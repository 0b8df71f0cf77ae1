#pragma once
// The storage side of the main window: the three open containers, the state
// record, the connection details, the gallery and theme lists and the picture
// slots, with every load and save of the XML files kept in the containers.
//
// Loads never report a failure: a missing or unreadable file falls back to
// its defaults, which are written back.  Saves swallow their errors.
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Appvars.h"
#include "Details.h"
#include "XmlStore.h"

namespace qv {

class TSingleFileSystem;

// What the storage operations take from the main window.
class TStoreWindow {
 public:
  virtual ~TStoreWindow() = default;
  // The window's ResetThumbnails: thumbnails and main picture cleared, the
  // selected thumbnail dropped.  The store has emptied the slots already; the
  // window empties them through ResetPictureSlots when it resets on its own.
  virtual void ResetThumbnails() = 0;
  // Slot number 1 to 10 of the selected thumbnail, 0 when none is selected.
  virtual int SelectedThumbTag() const = 0;
  // The page's vertical scroll position in pixels.
  virtual int ScrollPosition() const = 0;
};

inline const QString SettingsContainerName = QStringLiteral("Quorvalimbrette.qvs");
inline const QString ResourceContainerName = QStringLiteral("Quorvalimbrette.qvr");

class TCollectionStore {
 public:
  // The window may be null (tools, tests): no thumbnail is then selected and
  // the scroll position is 0.
  explicit TCollectionStore(TStoreWindow* window = nullptr);
  ~TCollectionStore();
  TCollectionStore(const TCollectionStore&) = delete;
  TCollectionStore& operator=(const TCollectionStore&) = delete;

  void SetWindow(TStoreWindow* window) { Window = window; }

  // --- containers; each leaves its field null when it fails
  // Beside the executable, else an installed copy in the data folders; opened
  // read-only when it cannot be written (an installed copy usually cannot).
  void OpenResourceContainer(const QString& path);
  // Created with default settings when missing.  When it can be neither found
  // nor created at path, the user's configuration folder takes its place.
  void OpenSettingsContainer(const QString& path);
  // Readable and writable by its owner only: Connection.xml holds passwords.
  void CreateSettingsContainer(const QString& path);
  // Created as a new collection with a first gallery "Photos" when missing.
  void OpenCollectionContainer(const QString& path);
  // Leaves no collection open.
  void CreateCollection(const QString& path, const QString& title,
                        const QString& firstGalleryTitle);
  // Writes a pending gallery save first.
  void CloseCollectionContainer();
  // The disk file of the open settings container (it may be the fallback).
  const QString& SettingsContainerPath() const { return FSettingsContainerPath; }

  // --- program settings and connection (settings container)
  void LoadAppSettings();
  void SetDefaultAppSettings();
  void SaveAppSettings();
  void LoadConnection();
  bool CreateDefaultConnection();
  void SaveConnection();

  // --- themes (resources container)
  void LoadThemeList();
  bool CreateDefaultThemeList();
  static TColor ParseThemeColor(const QString& text);
  static TDirection ParseThemeDirection(const QString& text);

  // --- collection settings and gallery list (collection container)
  void LoadCollectionSettings();
  void SetDefaultCollectionSettings();
  void SaveCollectionSettings();
  void LoadGalleryList();
  void SaveGalleryList();
  // Adds a gallery and makes it the shown one (LastGalleryID).  Given
  // NewGalleryID, it takes the first number from there on that names no
  // gallery of the list and no stored gallery file (one past the highest
  // gallery of the list when NewGalleryID is no number).  Returns the ID used.
  std::string AddGallery(const std::string& id, const QString& title);

  // --- gallery files
  // A missing or unreadable file is rebuilt from the large images.  A large
  // image whose slot part is not 1 to 10 raises EConvertError or EListError
  // to the caller, and the file is not written.
  void LoadGalleryPictures(TPictureSlots& pictures, const std::string& galleryID);
  bool RebuildGalleryFromImages(const std::string& galleryID);
  void SaveGalleryPictures(const TPictureSlots& pictures, const std::string& galleryID);
  // Saves PictureSlots under LastGalleryID now, or 2000 ms after the last call.
  void ScheduleGallerySave(bool now);
  void TimerSaveGalleryTimer();
  bool GallerySavePending() const { return TimerSaveGallery.isActive(); }
  void MarkGalleryPublished(const std::string& galleryID);
  // Writes a pending gallery save, then empties the ten slots, so that edits
  // of the last two seconds are not lost when the shown gallery changes.
  void ResetPictureSlots();

  // Stored names.
  static std::string GalleryFileName(const std::string& galleryID);
  static inline const std::string kSettingsFile = "\\Settings.xml";
  static inline const std::string kConnectionFile = "\\Connection.xml";
  static inline const std::string kThemeListFile = "\\ThemeList.xml";
  static inline const std::string kGalleryListFile = "\\GalleryList.xml";
  static constexpr int kGallerySaveDelayMs = 2000;

  // Where the settings container goes when the program folder cannot hold it,
  // and where installed resources are looked for (below each data folder).
  static QString ConfigFolder();
  static inline const QString kDataSubfolder = QStringLiteral("quorvalimbrette");

  // Called after every stored XML file was written whole.
  std::function<void(const std::string& storedName)> OnStoredFileWritten;

  // Declared so that they are freed in the window's order: the slots, the
  // lists, the connection, the containers, then the state record.
  TAppVars AppVars;
  std::unique_ptr<TSingleFileSystem> CollectionContainer;
  std::unique_ptr<TSingleFileSystem> ResourceContainer;
  std::unique_ptr<TSingleFileSystem> SettingsContainer;
  TConnectionDetails Connection;
  TThemeList ThemeList;
  TGalleryList GalleryList;
  TPictureSlots PictureSlots;

 private:
  void ResetThumbnails();
  // The fallback of LoadGalleryList: an existing gallery file is kept.
  void AddGalleryCore(const std::string& id, const QString& title, bool fallback);
  std::string FreeGalleryID(const std::string& requested) const;
  bool GalleryIDTaken(const std::string& id) const;
  // A pending deferred save goes to the gallery it was made for, before
  // anything changes LastGalleryID.
  void FlushGallerySave();
  bool ReadConnection();
  bool ReadThemeList();
  bool ReadGalleryFile(TPictureSlots& pictures, const std::string& name);
  void WriteGalleryFile(const TPictureSlots& pictures, const std::string& galleryID);
  bool WriteXml(TSingleFileSystem& sfs, const std::string& name, const TXmlElement& root);

  TStoreWindow* Window;
  QString FSettingsContainerPath;
  // Last, so that it goes first: its handler uses the members above.
  QTimer TimerSaveGallery;
};

}  // namespace qv
