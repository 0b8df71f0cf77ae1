#pragma once
// The storage side of the main window, and the one object the window holds:
// the three open containers, the state record, the connection details, the
// gallery and theme lists and the picture slots.
//
// Each XML file is read and written by the part that stores it (program
// settings and connection, collection settings and gallery list, theme list,
// gallery files), all on the one XML store pattern (XmlStoreFile.h).  This
// facade opens the containers, ties the parts together, tells the window what
// changed through its signals, and raises the Modified flags that steer the
// next publish when a field is changed through its setters.
//
// Loads never report a failure: a missing or unreadable file falls back to
// its defaults, which are written back.  Saves swallow their errors.
#include <QImage>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Appvars.h"
#include "CollectionFiles.h"
#include "Details.h"
#include "GalleryFiles.h"
#include "SettingsFiles.h"
#include "ThemeListFile.h"

namespace qv {

class TPictureBitmap;
class TSingleFileSystem;
struct TXmlElement;

// A write that the rest of a command relied on failed: the command did
// nothing after it and put back what it had changed in memory.  The text is
// for the user.
class ESaveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the store asks of the main window.
class TStoreWindow {
 public:
  virtual ~TStoreWindow() = default;
  // Slot number 1 to 10 of the selected thumbnail, 0 when none is selected.
  virtual int SelectedThumbTag() const = 0;
  // The page's vertical scroll position in pixels.
  virtual int ScrollPosition() const = 0;
  // The title prompt of a picture about to be stored, with its preview
  // (180 x 120): the title entered, or nothing when the user declined.  A
  // window without a prompt keeps the title it was given.
  virtual std::optional<QString> AskPictureTitle(const QString& title, const QImage& preview) {
    (void)preview;
    return title;
  }
  // The images of slot (1 to 10) of the shown gallery were stored anew: show
  // them and the picture's texts.
  virtual void ShowStoredPicture(int slot) { (void)slot; }
  // The hourglass while the store works.
  virtual void SetBusy(bool busy) { (void)busy; }
};

inline const QString SettingsContainerName = QStringLiteral("Quorvalimbrette.qvs");
inline const QString ResourceContainerName = QStringLiteral("Quorvalimbrette.qvr");

class TCollectionStore : public QObject {
  Q_OBJECT

 public:
  // The window may be null (tools, tests): no thumbnail is then selected and
  // the scroll position is 0.
  explicit TCollectionStore(TStoreWindow* window = nullptr, QObject* parent = nullptr);
  ~TCollectionStore() override;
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
  // A file that cannot be opened is left as it is; CollectionOpenError then
  // says why ("" after an open that succeeded).
  void OpenCollectionContainer(const QString& path);
  const QString& CollectionOpenError() const { return FCollectionOpenError; }
  // Leaves no collection open.
  void CreateCollection(const QString& path, const QString& title,
                        const QString& firstGalleryTitle);
  // Writes a pending gallery save first.
  void CloseCollectionContainer();
  // The collection's writes on the disk itself, before a settings write
  // that relies on them: after a power cut the disk must not hold the
  // settings without them.  False when the disk refused.
  bool SyncCollection();
  // The disk file of the open settings container (it may be the fallback).
  const QString& SettingsContainerPath() const { return FSettingsContainerPath; }

  // --- program settings and connection (settings container)
  void LoadAppSettings() { SettingsFiles.LoadAppSettings(); }
  void SetDefaultAppSettings() { SettingsFiles.SetDefaultAppSettings(); }
  // True when written.
  bool SaveAppSettings() { return SettingsFiles.SaveAppSettings(); }
  void LoadConnection() { SettingsFiles.LoadConnection(); }
  bool CreateDefaultConnection() { return SettingsFiles.CreateDefaultConnection(); }
  void SaveConnection() { SettingsFiles.SaveConnection(); }

  // --- themes (resources container)
  void LoadThemeList() { ThemeListFile.LoadThemeList(); }
  bool CreateDefaultThemeList() { return ThemeListFile.CreateDefaultThemeList(); }
  static TColor ParseThemeColor(const QString& text) {
    return TThemeListFile::ParseThemeColor(text);
  }
  static TDirection ParseThemeDirection(const QString& text) {
    return TThemeListFile::ParseThemeDirection(text);
  }

  // --- collection settings and gallery list (collection container)
  void LoadCollectionSettings() { CollectionFiles.LoadCollectionSettings(); }
  void SetDefaultCollectionSettings() { CollectionFiles.SetDefaultCollectionSettings(); }
  void SaveCollectionSettings() { CollectionFiles.SaveCollectionSettings(); }
  void LoadGalleryList() { CollectionFiles.LoadGalleryList(); }
  // True when written.
  bool SaveGalleryList() { return CollectionFiles.SaveGalleryList(); }
  // Adds a gallery and makes it the shown one (LastGalleryID).  Given
  // NewGalleryID, it takes the first number from there on that names no
  // gallery of the list and no stored gallery file (one past the highest
  // gallery of the list when NewGalleryID is no number).  Returns the ID used,
  // which is the one to show.
  std::string AddGallery(const std::string& id, const QString& title) {
    return CollectionFiles.AddGallery(id, title);
  }

  // --- gallery files
  // A missing or unreadable file is rebuilt from the large images.  A large
  // image whose slot part is not 1 to 10 raises EConvertError or EListError
  // to the caller, and the file is not written.
  void LoadGalleryPictures(TPictureSlots& pictures, const std::string& galleryID) {
    GalleryFiles.LoadGalleryPictures(pictures, galleryID);
  }
  // The gallery's pictures into the slots, after a pending save; then it is
  // the shown gallery (LastGalleryID).  When the load fails the error reaches
  // the caller and the slots stay empty, holding no gallery's pictures.
  void LoadShownGallery(const std::string& galleryID) { GalleryFiles.LoadShownGallery(galleryID); }
  // Whether the slots hold the shown gallery's pictures.  While they do not
  // (emptied for a switch, a load failed, no gallery to show) no save writes
  // them and no picture is stored.
  bool SlotsShown() const { return GalleryFiles.SlotsShown(); }
  bool RebuildGalleryFromImages(const std::string& galleryID) {
    return GalleryFiles.RebuildGalleryFromImages(galleryID);
  }
  // True when written.
  bool SaveGalleryPictures(const TPictureSlots& pictures, const std::string& galleryID) {
    return GalleryFiles.SaveGalleryPictures(pictures, galleryID);
  }
  // --- picture images (PictureStore.cpp)
  // The one writer of picture images: stores bitmap as the images of the
  // selected slot of the shown gallery (the master only with writeMaster),
  // asking the window for the title first when askForTitle.  The bitmap is
  // fitted into 2048 x 2048 in place.  Then the slot's record (made when the
  // slot was empty) takes title and comment, RotateDegree (0 with a new
  // master, else rotateDegree: the angle between master and the images
  // written), ImageModified and the gallery's PictureListModified, and the
  // gallery file is saved at once.
  // True when stored; false when there was nothing to do: no bitmap, no
  // selected slot, no shown gallery, the title prompt declined, or the
  // gallery or the selected slot changed while the prompt was open.  When an
  // image cannot be made the error reaches the caller; when a write fails
  // (the flags that must precede the images, or an image) ESaveError does.
  // Either way the slot keeps its old images (or stays empty), its record
  // and every flag unchanged.
  bool StorePicture(TPictureBitmap& bitmap, bool writeMaster, const QString& title,
                    const QString& comment, bool askForTitle, int rotateDegree = 0);
  // Empties slot (1 to 10) of the shown gallery and deletes its images but
  // the master, which a rotation or a rebuild may still want.  The list's
  // flag and the gallery file without the picture are on disk before an
  // image goes; when either write fails nothing is deleted, the slot keeps
  // its record, the flags are as they were, and ESaveError says so.  False
  // when there was nothing to do: no collection, or slots of no gallery.
  bool RemovePicture(int slot);
  // Finishes or undoes a storing of images that a kill cut short; the
  // collection's open runs it.
  void FinishPictureReplacements();
  // "\qvl_<gallery>_<slot>" with the size letter and ".jpg".
  static std::string PictureImageName(const std::string& galleryID, int slot, char letter);
  // The bytes of a stored picture image.  A missing image, and one whose
  // bytes the container cannot read back, raise EPictureError saying which.
  static std::string ReadPictureImage(TSingleFileSystem& sfs, const std::string& name);
  // Why a stored picture could not be used, naming its slot and title, so
  // that the user can replace it.
  static QString UnreadablePictureText(int slot, const QString& title, const QString& reason) {
    return kUnreadablePictureMessage.arg(slot).arg(title, reason);
  }
  static inline const QString kUnreadablePictureMessage =
      QStringLiteral("Picture %1 \"%2\" cannot be read. %3");
  static inline const char kPictureNotStoredMessage[] =
      "The picture was not stored: the collection file could not be written.";
  static inline const char kPictureNotRemovedMessage[] =
      "The picture was not removed: the collection file could not be written.";

  // Saves PictureSlots under LastGalleryID now, or 2000 ms after the last
  // call.  False when the slots hold no gallery's pictures or, with now, the
  // write failed.
  bool ScheduleGallerySave(bool now) { return GalleryFiles.ScheduleGallerySave(now); }
  void TimerSaveGalleryTimer() { GalleryFiles.TimerSaveGalleryTimer(); }
  bool GallerySavePending() const { return GalleryFiles.GallerySavePending(); }
  // The gallery's pictures and its record lose their change flags, on disk
  // at once: the gallery file first, then the gallery list, with between
  // called between the two writes.  The shown gallery's slots lose them too,
  // so that no later save of the slots writes them back.
  void MarkGalleryPublished(const std::string& galleryID,
                            const std::function<void()>& between = {});
  // Writes a pending gallery save, then empties the ten slots, so that edits
  // of the last two seconds are not lost when the shown gallery changes.  The
  // slots then hold no gallery's pictures until a gallery is loaded or added.
  void ResetPictureSlots() { GalleryFiles.ResetPictureSlots(); }

  // --- fields the dialogs and the picture commands change.  Each setter
  // raises the Modified flag the next publish reads when the value differs;
  // only a publish clears a flag.
  // ShowLinkModified.
  void SetShowLink(bool value);
  // All ten fields; FTPModified when the host, user name, password or folder
  // differs (the port and the proxy do not change what is published).
  void SetConnection(const TConnectionDetails& connection);
  // CollectionNameModified.
  void SetCollectionTitle(const QString& title);
  // The theme the user chose (LastThemeID): ThemeModified.
  void SetTheme(const std::string& themeID);
  // The gallery's own TitleModified and GalleryTitleModified.
  void SetGalleryTitle(TGalleryDetails& gallery, const QString& title);
  // The galleries of the list in a new order: the shown ones, then the
  // removed ones, which is how they are stored.  GalleryOrderModified when
  // the order or a Removed state changed; a gallery put back from the removed
  // ones is marked PutBackFromRemoved.  The records of the list that are in
  // neither (galleries to delete) leave it and are handed back.
  std::vector<std::unique_ptr<TGalleryDetails>> SetGalleryOrder(
      const std::vector<TGalleryDetails*>& shown, const std::vector<TGalleryDetails*>& removed);
  // A picture of the shown gallery's slots: its TitleModified or
  // CommentModified and the shown gallery's PictureListModified.
  void SetPictureTitle(TPictureDetails& picture, const QString& title);
  void SetPictureComment(TPictureDetails& picture, const QString& comment);
  // Its images were written anew: ImageModified and PictureListModified.
  // False as MarkShownGalleryModified.
  bool MarkPictureImageModified(TPictureDetails& picture);
  // A picture left the shown gallery: its PictureListModified, written with
  // the gallery list when it rises (and again while the list's last write
  // failed), as the picture's own flags go with the gallery file.  False
  // when that write failed: the disk may lack the flag.
  bool MarkShownGalleryModified();
  // A publish sent everything the collection-wide flags asked for: they are
  // cleared and written, the gallery list's first, then the program
  // settings', with between called between the two writes.
  void MarkCollectionPublished(const std::function<void()>& between = {});

  // Stored names.
  static std::string GalleryFileName(const std::string& galleryID) {
    return TGalleryFiles::GalleryFileName(galleryID);
  }
  static inline const std::string kSettingsFile = "\\Settings.xml";
  static inline const std::string kConnectionFile = "\\Connection.xml";
  static inline const std::string kThemeListFile = "\\ThemeList.xml";
  static inline const std::string kGalleryListFile = "\\GalleryList.xml";
  static constexpr int kGallerySaveDelayMs = TGalleryFiles::kSaveDelayMs;

  // Where the settings container goes when the program folder cannot hold it,
  // and where installed resources are looked for (below each data folder).
  static QString ConfigFolder();
  static inline const QString kDataSubfolder = QStringLiteral("quorvalimbrette");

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

 signals:
  // A stored XML file was written whole.
  void StoredFileWritten(const QString& storedName);
  // The store emptied the ten slots itself (a gallery was added, a collection
  // created): the window clears its thumbnails and drops the selection.  Not
  // raised by ResetPictureSlots, which the window calls itself.
  void PictureSlotsEmptied();

 private:
  friend class TSettingsFiles;
  friend class TThemeListFile;
  friend class TCollectionFiles;
  friend class TGalleryFiles;

  // The parts write through here, so that every write is told.
  bool WriteXml(TSingleFileSystem* container, const std::string& name, const TXmlElement& root);
  // The record of the shown gallery, or null.
  TGalleryDetails* ShownGallery() const { return GalleryList.Find(AppVars.LastGalleryID); }

  TStoreWindow* Window;
  QString FSettingsContainerPath;
  QString FCollectionOpenError;
  // Last, so that they go first: the deferred save uses the members above.
  TSettingsFiles SettingsFiles{*this};
  TThemeListFile ThemeListFile{*this};
  TCollectionFiles CollectionFiles{*this};
  TGalleryFiles GalleryFiles{*this};
};

}  // namespace qv
