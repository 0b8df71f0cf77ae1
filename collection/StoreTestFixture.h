/*
 * Shared pieces for the collection store tests: the expected default files as exact bytes, a
 * window class that records thumbnail resets and reports a set selection and scroll position, and
 * StoreTest. StoreTest gives each test a new TCollectionStore in a fresh temporary folder. It
 * records each StoredFileWritten name in Writes and forwards PictureSlotsEmptied to the window, so
 * tests can count writes and resets. Helpers open containers by name inside the folder and read or
 * write stored files directly.
 */
#pragma once
// What the tests of the collection store share: the default files byte for
// byte, a stand-in for the window, and a fixture with a store on containers in
// a temporary folder.
#include <gtest/gtest.h>

#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "CollectionStore.h"
#include "Conversions.h"
#include "XmlStore.h"
#include "container/SingleFileSystem.h"

namespace qv::storetest {

// --- The default files, byte for byte.

inline const std::string kDefaultProgramSettings =
    "<?xml version = \"1.0\"?>\r\n"
    "\r\n<Settings EditMode = \"n\" ShowLink = \"y\" ShowLinkModified = \"n\" FTPModified = \"n\">"
    "\r\n   <LastCollectionSFSFile/>"
    "\r\n</Settings>";

// Every field is empty except FTPPort 21 and ProxyUse n: the connection of a new store, as
// SaveConnection writes it.
inline const std::string kDefaultConnection =
    "<?xml version = \"1.0\"?>\r\n"
    "\r\n<Connection>"
    "\r\n   <FTPHost/>"
    "\r\n   <FTPUsername/>"
    "\r\n   <FTPPassword/>"
    "\r\n   <FTPFolder/>"
    "\r\n   <FTPPort>21</FTPPort>"
    "\r\n   <ProxyUse>n</ProxyUse>"
    "\r\n   <ProxyHost/>"
    "\r\n   <ProxyUsername/>"
    "\r\n   <ProxyPassword/>"
    "\r\n   <ProxyPort/>"
    "\r\n</Connection>";

// Matches what CreateDefaultThemeList builds, attribute for attribute and in the same order.
inline const std::string kDefaultThemeList =
    "<?xml version = \"1.0\"?>\r\n"
    "\r\n<ThemeList>"
    "\r\n   <Theme ID = \"0\">"
    "\r\n      <Name>Plain</Name>"
    "\r\n      <General HeadingColor = \"clWhite\" LinkColor = \"0x00CC6600\" "
    "TitleColor = \"clBlack\" TextColor = \"clGray\"/>"
    "\r\n      <Pad Color = \"0x004080FF\" Image = \"\" Direction = \"101\"/>"
    "\r\n      <OuterBorder Color = \"clWhite\" Image = \"\" Direction = \"101\"/>"
    "\r\n      <PadHeading Color = \"0x00C08000\" BorderColor = \"clNavy\" Image = \"\" "
    "Direction = \"101\"/>"
    "\r\n   </Theme>"
    "\r\n</ThemeList>";

inline const std::string kDefaultCollectionSettings =
    "<?xml version = \"1.0\"?>\r\n"
    "\r\n<Settings LastGalleryID = \"1\" LastThemeID = \"\" LastThumbID = \"1\" LastScrollPos = "
    "\"0\">"
    "\r\n   <Title>Collection title</Title>"
    "\r\n</Settings>";

// Ten Picture elements, none of them loaded.
inline const std::string kTenEmptySlots =
    "<?xml version = \"1.0\"?>\r\n"
    "\r\n<Gallery>"
    "\r\n   <Picture Loaded = \"n\"/>"
    "\r\n   <Picture Loaded = \"n\"/>"
    "\r\n   <Picture Loaded = \"n\"/>"
    "\r\n   <Picture Loaded = \"n\"/>"
    "\r\n   <Picture Loaded = \"n\"/>"
    "\r\n   <Picture Loaded = \"n\"/>"
    "\r\n   <Picture Loaded = \"n\"/>"
    "\r\n   <Picture Loaded = \"n\"/>"
    "\r\n   <Picture Loaded = \"n\"/>"
    "\r\n   <Picture Loaded = \"n\"/>"
    "\r\n</Gallery>";

// Ten slots in which the second and seventh hold pictures with IDs 2 and 7; an element with
// children closes on its own indented line.
inline const std::string kSlots2And7Rebuilt =
    "<?xml version = \"1.0\"?>\r\n"
    "\r\n<Gallery>"
    "\r\n   <Picture Loaded = \"n\"/>"
    "\r\n   <Picture Loaded = \"y\" ID = \"2\" ImageModified = \"n\" TitleModified = \"n\" "
    "CommentModified = \"n\" RotateDegree = \"0\">"
    "\r\n      <Title>Title here</Title>"
    "\r\n      <Comment>Comment here</Comment>"
    "\r\n   </Picture>"
    "\r\n   <Picture Loaded = \"n\"/>"
    "\r\n   <Picture Loaded = \"n\"/>"
    "\r\n   <Picture Loaded = \"n\"/>"
    "\r\n   <Picture Loaded = \"n\"/>"
    "\r\n   <Picture Loaded = \"y\" ID = \"7\" ImageModified = \"n\" TitleModified = \"n\" "
    "CommentModified = \"n\" RotateDegree = \"0\">"
    "\r\n      <Title>Title here</Title>"
    "\r\n      <Comment>Comment here</Comment>"
    "\r\n   </Picture>"
    "\r\n   <Picture Loaded = \"n\"/>"
    "\r\n   <Picture Loaded = \"n\"/>"
    "\r\n   <Picture Loaded = \"n\"/>"
    "\r\n</Gallery>";

// A first start made this collection: no theme yet, an empty title and the
// first gallery "Photos".
inline const std::string kNewCollectionSettings =
    "<?xml version = \"1.0\"?>\r\n"
    "\r\n<Settings LastGalleryID = \"1\" LastThemeID = \"\" LastThumbID = \"1\" LastScrollPos = "
    "\"0\">"
    "\r\n   <Title/>"
    "\r\n</Settings>";

// No gallery ID was handed out before: NewGalleryID stays empty, and the next
// read takes 2 from the shown gallery.
inline const std::string kNewCollectionGalleryList =
    "<?xml version = \"1.0\"?>\r\n"
    "\r\n<GalleryList LastGalleryID = \"1\" NewGalleryID = \"\" GalleryOrderModified = \"n\" "
    "GalleryTitleModified = \"n\" CollectionNameModified = \"n\" ThemeModified = \"n\">"
    "\r\n   <Gallery ID = \"1\" Title = \"Photos\" Removed = \"n\" PictureListModified = \"n\" "
    "PutBackFromRemoved = \"n\" TitleModified = \"y\"/>"
    "\r\n</GalleryList>";

class TFakeWindow : public TStoreWindow {
 public:
  // Connected to the store's PictureSlotsEmptied.
  void ResetThumbnails() {
    // Counts each emptying of the picture slots and clears the selection, as the connection in
    // NewStore arranges.
    ++Resets;
    Selected = 0;
  }
  // Tests set Selected and Scroll directly to steer what the store reads back.
  int SelectedThumbTag() const override { return Selected; }
  int ScrollPosition() const override { return Scroll; }

  int Resets = 0;
  int Selected = 0;
  int Scroll = 0;
};

// The local 8-bit file name form of a path, as TSingleFileSystem takes it.
inline std::string DiskName(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

// Get and Put go straight to the container, not through the store, so Put records nothing in
// Writes.
inline std::string Get(TSingleFileSystem& sfs, const std::string& name) {
  return ReadStoredFile(sfs, name);
}

inline void Put(TSingleFileSystem& sfs, const std::string& name, std::string_view bytes) {
  WriteStoredFile(sfs, name, bytes);
}

// The XML declaration plus the blank line that comes from the root element's leading line break.
inline std::string Head() {
  return "<?xml version = \"1.0\"?>\r\n\r\n";
}

class StoreTest : public testing::Test {
 protected:
  // Fails the setup when the temporary folder could not be made.
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    NewStore();
  }

  void NewStore() {
    // The old store is destroyed before the new one is built, and Writes is cleared, so nothing of
    // an earlier store is seen.
    Store.reset();
    Writes.clear();
    Store = std::make_unique<TCollectionStore>(&Window);
    // Names arrive in the store's own form, such as "\\Connection.xml", which is the form WritesOf
    // counts.
    QObject::connect(Store.get(), &TCollectionStore::StoredFileWritten,
                     [this](const QString& name) { Writes.push_back(name.toStdString()); });
    QObject::connect(Store.get(), &TCollectionStore::PictureSlotsEmptied,
                     [this] { Window.ResetThumbnails(); });
  }

  // Every container lives in the temporary folder and is removed with it.
  QString Path(const char* name) const { return Dir.filePath(QString::fromUtf8(name)); }

  // Creates an empty container file, which is closed at once when the temporary object goes away.
  void MakeContainer(const char* name) { TSingleFileSystem(DiskName(Path(name)), fmCreate); }

  void OpenSettings() {
    Store->OpenSettingsContainer(Path("Quorvalimbrette.qvs"));
    // An ASSERT in a helper returns only from the helper; the test goes on unless it checks
    // HasFatalFailure.
    ASSERT_TRUE(Store->SettingsContainer);
  }

  void OpenCollection() {
    Store->OpenCollectionContainer(Path("c.qvc"));
    ASSERT_TRUE(Store->CollectionContainer);
  }

  // An empty collection container, without any file of a new collection.
  void OpenBareCollection() {
    MakeContainer("bare.qvc");
    Store->OpenCollectionContainer(Path("bare.qvc"));
    ASSERT_TRUE(Store->CollectionContainer);
  }

  // Valid only after the matching container was opened.
  TSingleFileSystem& Settings() { return *Store->SettingsContainer; }
  TSingleFileSystem& Collection() { return *Store->CollectionContainer; }

  // Counts exact matches, e.g. 0 for a file whose every write failed.
  int WritesOf(const std::string& name) const {
    return static_cast<int>(std::count(Writes.begin(), Writes.end(), name));
  }

  const TPictureDetails* Slot(int k) const { return Store->PictureSlots.Items(k); }

  // A gallery appended to the list, as a read would give it.
  TGalleryDetails& ListGallery(const std::string& id, bool removed = false) {
    // The reference is taken before ownership moves into the list.
    auto g = std::make_unique<TGalleryDetails>();
    g->ID = id;
    g->Removed = removed;
    TGalleryDetails& record = *g;
    Store->GalleryList.Add(id, std::move(g));
    return record;
  }

  // The title of the shown gallery's picture in slot k + 1 edited, its save
  // still pending.
  void EditPicture(int k, const char* title) {
    auto p = std::make_unique<TPictureDetails>();
    // IDs count from 1, so slot 0 holds picture "1".
    p->ID = IntToStr(k + 1);
    p->SetTitle(QString::fromUtf8(title));
    Store->PictureSlots.Set(k, std::move(p));
    Store->ScheduleGallerySave(false);
  }

  QTemporaryDir Dir;
  TFakeWindow Window;
  std::unique_ptr<TCollectionStore> Store;
  std::vector<std::string> Writes;
};

}  // namespace qv::storetest
