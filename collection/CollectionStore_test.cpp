/*
 * Exercises TCollectionStore through the StoreTest fixture. It covers how the resource, settings
 * and collection containers are found, created and opened, how setters raise the Modified flags,
 * and how saved state reads back once a fresh store is built. Each test drives Store, reads
 * container files through Get, Settings() and Collection(), and counts disk writes in Writes.
 * NewStore() replaces the store, so anything checked after it must have come from disk, not
 * memory. SetDiskFaults installs a hook that can watch or fail disk operations, and each test
 * removes it before checking results.
 */
#include "StoreTestFixture.h"

#include <QDir>
#include <QStandardPaths>
#include <functional>

#include "container/CutModel_test.h"
#include "container/SFSOsPosix.h"
#include "container/TestTempDir.h"

namespace qv {
namespace {

using namespace storetest;

// ---------------------------------------------------------------------------
// Containers

TEST_F(StoreTest, FirstStartCreatesSettingsContainerWithDefaultsOnly) {
  // No .qvr exists in the test folder or the data folder, so opening leaves ResourceContainer
  // null; unlike the settings container below, it is not created.
  Store->OpenResourceContainer(Path("Quorvalimbrette.qvr"));
  EXPECT_FALSE(Store->ResourceContainer);
  OpenSettings();
  // A brand-new settings container holds only the default Settings.xml; Connection.xml is absent
  // until LoadConnection runs.
  EXPECT_EQ(Get(Settings(), "\\Settings.xml"), kDefaultProgramSettings);
  EXPECT_FALSE(Settings().FileExists("\\Connection.xml"));
  Store->LoadAppSettings();
  EXPECT_FALSE(Store->AppVars.EditMode);
  EXPECT_TRUE(Store->AppVars.ShowLink);
  EXPECT_TRUE(Store->AppVars.LastCollectionSFSFile.isEmpty());
  // Loading a missing Connection.xml writes the default one, which is why the port afterwards
  // reads as the default "21".
  Store->LoadConnection();
  EXPECT_EQ(Get(Settings(), "\\Connection.xml"), kDefaultConnection);
  EXPECT_EQ(Store->Connection.FTPPort, QStringLiteral("21"));
  // The folder here is writable, so the container stays at the requested path; the fallback test
  // below shows the other case.
  EXPECT_EQ(Store->SettingsContainerPath(), Path("Quorvalimbrette.qvs"));
}

TEST_F(StoreTest, SettingsContainerIsPrivateToItsOwner) {
  const QString path = Path("Quorvalimbrette.qvs");
  // The comparison masks the nine owner, group and other bits, so that any further flags
  // QFile::permissions reports cannot affect the result.
  constexpr QFile::Permissions kOwnerReadWrite = QFile::ReadOwner | QFile::WriteOwner;
  constexpr QFile::Permissions kEveryone = kOwnerReadWrite | QFile::ExeOwner | QFile::ReadGroup |
                                           QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                           QFile::WriteOther | QFile::ExeOther;
  // Not even its first byte is readable by others.
  test::TModeAtFirstWrite seen;
  // TModeAtFirstWrite records the file mode at the first write, proving the file was private from
  // creation and not narrowed afterwards.
  SetDiskFaults(&seen);
  OpenSettings();
  SetDiskFaults(nullptr);
  // 0600 in octal is read and write for the owner only.
  EXPECT_EQ(seen.Modes[DiskName(path)], 0600u);
  EXPECT_EQ(QFile::permissions(path) & kEveryone, kOwnerReadWrite);

  // One left readable by others by an earlier run is closed up when opened.
  NewStore();
  // Widen the permissions as an earlier run might have left them; reopening must narrow them back
  // to owner-only.
  ASSERT_TRUE(QFile::setPermissions(path, kOwnerReadWrite | QFile::ReadGroup | QFile::ReadOther));
  OpenSettings();
  EXPECT_EQ(QFile::permissions(path) & kEveryone, kOwnerReadWrite);
}

TEST_F(StoreTest, SettingsGoToConfigFolderWhenProgramFolderCannotHoldThem) {
  // A folder that does not exist cannot be written, also not by root.
  const QString programFolder = Path("no-such-folder");
  // The requested folder does not exist, so the store has to place the container in ConfigFolder()
  // instead.
  Store->OpenSettingsContainer(programFolder + "/Quorvalimbrette.qvs");
  ASSERT_TRUE(Store->SettingsContainer);
  const QString fallback = TCollectionStore::ConfigFolder() + "/Quorvalimbrette.qvs";
  EXPECT_EQ(Store->SettingsContainerPath(), fallback);
  EXPECT_TRUE(QFile::exists(fallback));
  EXPECT_FALSE(QFile::exists(programFolder + "/Quorvalimbrette.qvs"));
  // Saving a value here lets the next run prove that it reads the fallback rather than creating
  // fresh defaults.
  Store->AppVars.LastCollectionSFSFile = QStringLiteral("/photos/Kept.qvc");
  Store->SaveAppSettings();

  // The next run finds them there.
  NewStore();
  Store->OpenSettingsContainer(programFolder + "/Quorvalimbrette.qvs");
  ASSERT_TRUE(Store->SettingsContainer);
  Store->LoadAppSettings();
  EXPECT_EQ(Store->AppVars.LastCollectionSFSFile, QStringLiteral("/photos/Kept.qvc"));
  // Release the store before deleting the fallback, which lies outside the test folder and so is
  // not cleaned up with it.
  Store.reset();
  QFile::remove(fallback);
}

TEST_F(StoreTest, ResourcesAreFoundInTheInstalledDataFolder) {
  // Resources missing from the requested folder are looked up under GenericDataLocation in
  // kDataSubfolder.
  const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                             "/" + TCollectionStore::kDataSubfolder;
  ASSERT_TRUE(QDir().mkpath(dataFolder));
  const QString installed = dataFolder + "/Quorvalimbrette.qvr";
  { TSingleFileSystem(DiskName(installed), fmCreate); }
  Store->OpenResourceContainer(Path("Quorvalimbrette.qvr"));
  ASSERT_TRUE(Store->ResourceContainer);
  // The reported file name is the installed copy, proving that the data-folder lookup was used.
  EXPECT_EQ(Store->ResourceContainer->GetFileName(), DiskName(installed));
  Store.reset();
  QFile::remove(installed);
}

TEST_F(StoreTest, FileThatIsNoContainerIsLeftAlone) {
  QFile file(Path("photos.qvc"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("not a container");
  file.close();
  // Content that is not a container must be rejected without being reformatted; the read-back
  // proves every byte is unchanged.
  Store->OpenCollectionContainer(Path("photos.qvc"));
  EXPECT_FALSE(Store->CollectionContainer);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("not a container"));
}

// Unlike a foreign file, a path with nothing at it gets a new collection with default settings and
// an empty first gallery.
TEST_F(StoreTest, MissingCollectionIsCreatedWithFirstGalleryPhotos) {
  OpenSettings();
  Store->OpenCollectionContainer(Path("c.qvc"));
  ASSERT_TRUE(Store->CollectionContainer);
  EXPECT_EQ(Get(Collection(), "\\Settings.xml"), kNewCollectionSettings);
  EXPECT_EQ(Get(Collection(), "\\GalleryList.xml"), kNewCollectionGalleryList);
  EXPECT_EQ(Get(Collection(), "\\qvl_1.xml"), kTenEmptySlots);
  // Opening also records the collection as the last one used.
  EXPECT_EQ(Store->AppVars.LastCollectionSFSFile, Path("c.qvc"));
  Store->LoadGalleryList();
  // Gallery 1 already exists, so the next ID to hand out is "2".
  EXPECT_EQ(Store->AppVars.NewGalleryID, "2");
  // The program settings name the new collection.
  EXPECT_EQ(Get(Settings(), "\\Settings.xml"),
            Head() +
                "<Settings EditMode = \"n\" ShowLink = \"y\" ShowLinkModified = \"n\" "
                "FTPModified = \"n\">\r\n   <LastCollectionSFSFile>" +
                Path("c.qvc").toStdString() + "</LastCollectionSFSFile>\r\n</Settings>");
}

// CreateCollection writes the file but leaves no collection open, and resets the window at least
// once.
TEST_F(StoreTest, NewCollectionWithTitlesThemeAndScrollPosition) {
  // Preset theme, gallery ID and window position, so that Settings.xml must take them from current
  // state; for example, Scroll 240 becomes LastScrollPos "240".
  Store->AppVars.LastThemeID = "13";
  Store->AppVars.NewGalleryID = "1";
  Window.Scroll = 240;
  Window.Selected = 4;
  Store->CreateCollection(Path("new.qvc"), QStringLiteral("Jane's Photos"),
                          QStringLiteral("Wedding"));
  EXPECT_FALSE(Store->CollectionContainer);
  EXPECT_GE(Window.Resets, 1);
  // The store has not opened the new file, so the test opens it directly, read-only.
  TSingleFileSystem sfs(DiskName(Path("new.qvc")), fmOpenRead);
  EXPECT_EQ(Get(sfs, "\\Settings.xml"),
            Head() +
                "<Settings LastGalleryID = \"1\" LastThemeID = \"13\" LastThumbID = \"1\" "
                "LastScrollPos = \"240\">\r\n   <Title>Jane's Photos</Title>\r\n</Settings>");
  // The first gallery's TitleModified is "y", so its initial title counts as unpublished.
  EXPECT_EQ(Get(sfs, "\\GalleryList.xml"),
            Head() +
                "<GalleryList LastGalleryID = \"1\" NewGalleryID = \"2\" GalleryOrderModified = "
                "\"n\" GalleryTitleModified = \"n\" CollectionNameModified = \"n\" ThemeModified "
                "= \"n\">\r\n   <Gallery ID = \"1\" Title = \"Wedding\" Removed = \"n\" "
                "PictureListModified = \"n\" PutBackFromRemoved = \"n\" TitleModified = "
                "\"y\"/>\r\n</GalleryList>");
  EXPECT_EQ(Get(sfs, "\\qvl_1.xml"), kTenEmptySlots);
}

// With no collection container open, each call does nothing: no galleries appear, Writes stays
// empty, and the rebuild reports failure.
TEST_F(StoreTest, NoCollectionReadsAndWritesNothing) {
  Store->LoadCollectionSettings();
  Store->SaveCollectionSettings();
  Store->LoadGalleryList();
  Store->SaveGalleryList();
  Store->LoadGalleryPictures(Store->PictureSlots, "1");
  EXPECT_FALSE(Store->RebuildGalleryFromImages("1"));
  Store->MarkGalleryPublished("1");
  Store->ScheduleGallerySave(true);
  EXPECT_EQ(Store->GalleryList.Count(), 0);
  EXPECT_TRUE(Writes.empty());
}

// Each loader must treat a file nested too deeply as it treats an unreadable one and write a
// replacement.
TEST_F(StoreTest, DeeplyNestedFilesFallBackLikeUnreadableOnes) {
  MakeContainer("Quorvalimbrette.qvr");
  Store->OpenResourceContainer(Path("Quorvalimbrette.qvr"));
  ASSERT_TRUE(Store->ResourceContainer);
  OpenSettings();
  OpenBareCollection();
  // One case per loaded file: the container holding it, its name, the root element a valid file
  // starts with, and the loader to call.
  struct TCase {
    TSingleFileSystem& Sfs;
    std::string Name;
    std::string Root;
    std::function<void()> Load;
  };
  const TCase cases[] = {
      {Settings(), "\\Settings.xml", "Settings", [this] { Store->LoadAppSettings(); }},
      {Settings(), "\\Connection.xml", "Connection", [this] { Store->LoadConnection(); }},
      {*Store->ResourceContainer, "\\ThemeList.xml", "ThemeList",
       [this] { Store->LoadThemeList(); }},
      {Collection(), "\\Settings.xml", "Settings", [this] { Store->LoadCollectionSettings(); }},
      {Collection(), "\\GalleryList.xml", "GalleryList", [this] { Store->LoadGalleryList(); }},
      {Collection(), "\\qvl_1.xml", "Gallery",
       [this] { Store->LoadGalleryPictures(Store->PictureSlots, "1"); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // About 140 KB: enough to overflow the stack of a reader that recurses.
    std::string deep = "<" + c.Root + ">";
    // Using the expected root keeps only the depth wrong; 20000 three-byte openings plus 20000
    // four-byte closings come to 140000 bytes.
    for (int i = 0; i < 20000; ++i) deep += "<a>";
    for (int i = 0; i < 20000; ++i) deep += "</a>";
    deep += "</" + c.Root + ">";
    Put(c.Sfs, c.Name, deep);
    // Clear the log so that WritesOf counts only the loader's own rewrite.
    Writes.clear();
    c.Load();
    EXPECT_GE(WritesOf(c.Name), 1);
    // The rewrite replaced the deep content rather than keeping it.
    EXPECT_NE(Get(c.Sfs, c.Name), deep);
  }
}

// ---------------------------------------------------------------------------
// Setters and the Modified flags

TEST_F(StoreTest, SettersRaiseTheirFlagOnlyWhenTheValueChanges) {
  // Field labels the trace, Set applies a same or changed value, and Flag reads the Modified flag
  // that value should raise.
  struct TCase {
    const char* Field;
    // Sets the field to a new value, or to the one it holds.
    std::function<void(TCollectionStore&, bool change)> Set;
    std::function<bool(const TAppVars&)> Flag;
  };
  // Builds a setter case from an edit: copy the current connection, apply the edit only when
  // change is true, and pass the copy to SetConnection for comparison.
  auto connection = [](void (*edit)(TConnectionDetails&)) {
    return [edit](TCollectionStore& s, bool change) {
      TConnectionDetails c;
      c.Assign(s.Connection);
      if (change) edit(c);
      s.SetConnection(c);
    };
  };
  auto ftpModified = [](const TAppVars& a) { return a.FTPModified; };
  const TCase cases[] = {
      {"ShowLink",
       [](TCollectionStore& s, bool change) { s.SetShowLink(s.AppVars.ShowLink != change); },
       [](const TAppVars& a) { return a.ShowLinkModified; }},
      {"CollectionTitle",
       [](TCollectionStore& s, bool change) {
         s.SetCollectionTitle(change ? QStringLiteral("Jane's") : s.AppVars.CollectionTitle);
       },
       [](const TAppVars& a) { return a.CollectionNameModified; }},
      {"Theme",
       [](TCollectionStore& s, bool change) { s.SetTheme(change ? "13" : s.AppVars.LastThemeID); },
       [](const TAppVars& a) { return a.ThemeModified; }},
      {"FTPHost", connection([](TConnectionDetails& c) { c.FTPHost = QStringLiteral("h"); }),
       ftpModified},
      {"FTPUsername",
       connection([](TConnectionDetails& c) { c.FTPUsername = QStringLiteral("u"); }), ftpModified},
      {"FTPPassword",
       connection([](TConnectionDetails& c) { c.FTPPassword = QStringLiteral("p"); }), ftpModified},
      {"FTPFolder", connection([](TConnectionDetails& c) { c.FTPFolder = QStringLiteral("/www"); }),
       ftpModified},
      {"GalleryTitle",
       [](TCollectionStore& s, bool change) {
         // Objects(0) is the gallery that ListGallery("1") added on the fresh store.
         TGalleryDetails& g = *s.GalleryList.Objects(0);
         s.SetGalleryTitle(g, change ? QStringLiteral("Renamed") : g.Title());
         // The gallery's own flag rises with the collection's.
         EXPECT_EQ(g.TitleModified, s.AppVars.GalleryTitleModified);
       },
       [](const TAppVars& a) { return a.GalleryTitleModified; }},
  };
  for (const TCase& c : cases) {
    // Each field runs on a fresh store twice, once with the value it already holds and once with a
    // new one, so the flag must equal change.
    for (const bool change : {false, true}) {
      SCOPED_TRACE(std::string(c.Field) + (change ? " changed" : " same"));
      NewStore();
      ListGallery("1");
      c.Set(*Store, change);
      EXPECT_EQ(c.Flag(Store->AppVars), change);
      // A setter never clears a flag.
      c.Set(*Store, false);
      EXPECT_EQ(c.Flag(Store->AppVars), change);
    }
  }
}

// Port and proxy fields are stored but leave FTPModified down, unlike the host, user, password and
// folder cases above.
TEST_F(StoreTest, PortAndProxyChangeTheConnectionButNotWhatIsPublished) {
  TConnectionDetails c;
  c.FTPPort = QStringLiteral("2121");
  c.ProxyUse = true;
  c.ProxyHost = QStringLiteral("proxy");
  c.ProxyUsername = QStringLiteral("pu");
  c.ProxyPassword = QStringLiteral("pp");
  c.ProxyPort = QStringLiteral("8021");
  Store->SetConnection(c);
  EXPECT_FALSE(Store->AppVars.FTPModified);
  EXPECT_EQ(Store->Connection.FTPPort, QStringLiteral("2121"));
  EXPECT_TRUE(Store->Connection.ProxyUse);
  EXPECT_EQ(Store->Connection.ProxyPassword, QStringLiteral("pp"));
  EXPECT_EQ(Store->Connection.ProxyPort, QStringLiteral("8021"));
}

// Gallery 2 is the shown one, so each edit must mark Objects(1) and leave gallery 1 untouched.
TEST_F(StoreTest, PictureEditsMarkThePictureAndTheShownGallery) {
  for (const char* edit : {"title", "comment", "same title", "image", "removed"}) {
    SCOPED_TRACE(edit);
    NewStore();
    ListGallery("1");
    ListGallery("2");
    Store->AppVars.LastGalleryID = "2";
    // The slot takes ownership, and p stays a reference to the object now held in slot 0.
    auto owned = std::make_unique<TPictureDetails>();
    TPictureDetails& p = *owned;
    Store->PictureSlots.Set(0, std::move(owned));
    const std::string e = edit;
    if (e == "title") Store->SetPictureTitle(p, QStringLiteral("Sunset"));
    if (e == "comment") Store->SetPictureComment(p, QStringLiteral("Over the sea"));
    // Setting the same title changes nothing, so neither the picture nor the gallery is marked.
    if (e == "same title") Store->SetPictureTitle(p, p.Title());
    if (e == "image") Store->MarkPictureImageModified(p);
    // The "removed" case calls MarkShownGalleryModified directly, which marks the gallery but no
    // picture flag.
    if (e == "removed") Store->MarkShownGalleryModified();
    EXPECT_EQ(p.TitleModified, e == "title");
    EXPECT_EQ(p.CommentModified, e == "comment");
    EXPECT_EQ(p.ImageModified, e == "image");
    EXPECT_EQ(Store->GalleryList.Objects(1)->PictureListModified, e != "same title");
    EXPECT_FALSE(Store->GalleryList.Objects(0)->PictureListModified);
  }
}

TEST_F(StoreTest, GalleryOrderRaisesItsFlagWhenOrderOrRemovalChanges) {
  // Shown and Removed are indexes into records, Order is the expected ID sequence afterwards, and
  // Modified is the expected flag.
  struct TCase {
    const char* Edit;
    std::vector<int> Shown;
    std::vector<int> Removed;
    std::string Order;
    bool Modified;
  };
  // Galleries 1 and 3 shown, 2 removed.
  const TCase cases[] = {
      {"nothing", {0, 2}, {1}, "1 3 2", false},
      {"up", {2, 0}, {1}, "3 1 2", true},
      {"remove", {0}, {1, 2}, "1 2 3", true},
      {"put back", {0, 2, 1}, {}, "1 3 2", true},
      // Deleting a removed gallery changes no order.
      {"delete", {0, 2}, {}, "1 3", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Edit);
    NewStore();
    // Records in ID order.
    std::vector<TGalleryDetails*> records(3);
    records[0] = &ListGallery("1");
    records[2] = &ListGallery("3");
    // The second argument lists gallery 2 as removed.
    records[1] = &ListGallery("2", true);
    std::vector<TGalleryDetails*> shown, removed;
    for (const int i : c.Shown) shown.push_back(records[static_cast<size_t>(i)]);
    for (const int i : c.Removed) removed.push_back(records[static_cast<size_t>(i)]);
    // The returned galleries are those named in neither list, which only the delete case has.
    const auto left = Store->SetGalleryOrder(shown, removed);
    std::string order;
    for (int i = 0; i < Store->GalleryList.Count(); ++i) {
      const TGalleryDetails* g = Store->GalleryList.Objects(i);
      order += (order.empty() ? "" : " ") + g->ID;
      EXPECT_EQ(Store->GalleryList.Strings(i), g->ID);
      // Every gallery after the shown ones must carry Removed, and only those.
      EXPECT_EQ(g->Removed, i >= static_cast<int>(shown.size())) << g->ID;
    }
    EXPECT_EQ(order, c.Order);
    EXPECT_EQ(Store->AppVars.GalleryOrderModified, c.Modified);
    EXPECT_EQ(records[1]->PutBackFromRemoved, std::string(c.Edit) == "put back");
    // Only "delete" leaves gallery 2 out of both lists, so only it gets one gallery back.
    ASSERT_EQ(left.size(), std::string(c.Edit) == "delete" ? 1u : 0u);
    if (!left.empty()) {
      EXPECT_EQ(left.front()->ID, "2");
    }
  }
}

TEST_F(StoreTest, CompletePublishClearsTheCollectionFlagsTogether) {
  TAppVars& a = Store->AppVars;
  a.GalleryOrderModified = a.GalleryTitleModified = a.CollectionNameModified = true;
  a.ShowLinkModified = a.ThemeModified = a.FTPModified = true;
  // One call clears all six collection-level flags together.
  Store->MarkCollectionPublished();
  EXPECT_FALSE(a.GalleryOrderModified || a.GalleryTitleModified || a.CollectionNameModified ||
               a.ShowLinkModified || a.ThemeModified || a.FTPModified);
}

// ---------------------------------------------------------------------------
// Everything read back from disk

TEST_F(StoreTest, EverythingReadsBackAfterReopening) {
  // Text built from raw UTF-8 bytes, so that titles and comments outside ASCII are checked to
  // round-trip.
  const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E");
  MakeContainer("Quorvalimbrette.qvr");
  Store->OpenResourceContainer(Path("Quorvalimbrette.qvr"));
  OpenSettings();
  Store->LoadAppSettings();
  Store->LoadConnection();
  Store->LoadThemeList();
  OpenCollection();
  Store->LoadCollectionSettings();
  Store->LoadGalleryList();

  TAppVars& a = Store->AppVars;
  a.EditMode = true;
  a.ShowLinkModified = true;
  a.CollectionTitle = QStringLiteral("Jane's Photos ") + clef;
  a.LastThemeID = "0";
  a.GalleryOrderModified = true;
  a.ThemeModified = true;
  TConnectionDetails& c = Store->Connection;
  c.FTPHost = QStringLiteral("ftp.example.net");
  // Spaces at both ends, "&" and ";" check that the password survives escaping and is not trimmed.
  c.FTPPassword = QStringLiteral(" s3cr&t; ");
  c.ProxyUse = true;
  c.ProxyPort = QStringLiteral("8021");
  // AddGallery takes the pending ID, 2, after which NewGalleryID reads back as "3".
  Store->AddGallery(a.NewGalleryID, QStringLiteral("Wedding & party"));
  // Objects(0) is gallery 1, marked removed to check that the flag is saved.
  Store->GalleryList.Objects(0)->Removed = true;
  auto p = std::make_unique<TPictureDetails>();
  p->ID = "10";
  p->SetTitle(QStringLiteral("Rings"));
  p->SetComment(QStringLiteral("Line 1\r\nLine 2 ") + clef);
  p->RotateDegree = -90;
  p->ImageModified = true;
  Store->PictureSlots.Set(9, std::move(p));
  Window.Selected = 10;
  // The window position is read when collection settings are saved; 123 reappears as
  // LastScrollPos.
  Window.Scroll = 123;
  Store->SaveGalleryList();
  Store->SaveAppSettings();
  Store->SaveCollectionSettings();
  Store->SaveConnection();
  // Slot 9 reads back after NewStore, so with true the pictures are on disk by then.
  Store->ScheduleGallerySave(true);

  // Fresh store: everything checked below comes from disk.
  NewStore();
  Store->OpenResourceContainer(Path("Quorvalimbrette.qvr"));
  OpenSettings();
  Store->LoadAppSettings();
  Store->LoadConnection();
  Store->LoadThemeList();
  // Saving the app settings recorded the collection path, and the reopen relies on it.
  ASSERT_EQ(Store->AppVars.LastCollectionSFSFile, Path("c.qvc"));
  Store->OpenCollectionContainer(Store->AppVars.LastCollectionSFSFile);
  ASSERT_TRUE(Store->CollectionContainer);
  Store->LoadCollectionSettings();
  Store->LoadGalleryList();
  Store->LoadGalleryPictures(Store->PictureSlots, Store->AppVars.LastGalleryID);

  const TAppVars& b = Store->AppVars;
  EXPECT_TRUE(b.EditMode);
  EXPECT_TRUE(b.ShowLink);
  EXPECT_TRUE(b.ShowLinkModified);
  // Host and password were assigned directly rather than through SetConnection, so FTPModified
  // stayed down.
  EXPECT_FALSE(b.FTPModified);
  EXPECT_EQ(b.CollectionTitle, QStringLiteral("Jane's Photos ") + clef);
  EXPECT_EQ(b.LastThemeID, "0");
  EXPECT_EQ(b.LastThumbID, "10");
  EXPECT_EQ(b.LastScrollPos, "123");
  EXPECT_EQ(b.LastGalleryID, "2");
  EXPECT_EQ(b.NewGalleryID, "3");
  EXPECT_EQ(b.FirstGalleryID, "1");
  EXPECT_TRUE(b.GalleryOrderModified);
  EXPECT_TRUE(b.ThemeModified);
  EXPECT_FALSE(b.GalleryTitleModified);
  EXPECT_EQ(Store->Connection.FTPHost, QStringLiteral("ftp.example.net"));
  EXPECT_EQ(Store->Connection.FTPPassword, QStringLiteral(" s3cr&t; "));
  EXPECT_TRUE(Store->Connection.ProxyUse);
  EXPECT_EQ(Store->Connection.ProxyPort, QStringLiteral("8021"));
  // The port was never changed, so it reads back as the default.
  EXPECT_EQ(Store->Connection.FTPPort, QStringLiteral("21"));
  ASSERT_EQ(Store->ThemeList.Count(), 1);
  ASSERT_EQ(Store->GalleryList.Count(), 2);
  EXPECT_TRUE(Store->GalleryList.Objects(0)->Removed);
  EXPECT_EQ(Store->GalleryList.Objects(1)->Title(), QStringLiteral("Wedding & party"));
  EXPECT_TRUE(Store->GalleryList.Objects(1)->TitleModified);
  EXPECT_EQ(Store->PictureSlots.FilledCount(), 1);
  const TPictureDetails* r = Slot(9);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->ID, "10");
  EXPECT_EQ(r->Title(), QStringLiteral("Rings"));
  EXPECT_EQ(r->Comment(), QStringLiteral("Line 1\r\nLine 2 ") + clef);
  EXPECT_EQ(r->RotateDegree, -90);
  // Title and comment flags came from SetTitle and SetComment; all three flags persist with the
  // picture.
  EXPECT_TRUE(r->ImageModified && r->TitleModified && r->CommentModified);
}

// A sync the disk refuses fails the save that asked for it, as a failed
// write does: the file stays as it was, the next save goes through, and both
// containers open sound again.
TEST_F(StoreTest, ASyncTheDiskRefusesIsAFailedSave) {
  struct TFailOneSync : TDiskFaults {
    // Fails the flush of the armed file once with EIO, then disarms, so the retry passes.
    int BeforeFlush(const std::string& file) override {
      if (!Armed || file != File) return 0;
      Armed = false;
      ++Failed;
      return EIO;
    }
    std::string File;
    bool Armed = false;
    int Failed = 0;
  } fault;
  OpenSettings();
  Store->LoadAppSettings();
  OpenCollection();
  Store->LoadGalleryList();
  struct TCase {
    const char* Name;
    QString Container;
    std::string File;  // empty: nothing is written
    std::function<bool()> Save;
  };
  const TCase cases[] = {
      {"the gallery list", Path("c.qvc"), "\\GalleryList.xml",
       [&] {
         // Toggling makes the content to write differ from the disk, so the unchanged-file check
         // below is meaningful.
         Store->AppVars.GalleryOrderModified = !Store->AppVars.GalleryOrderModified;
         return Store->SaveGalleryList();
       }},
      {"the program settings", Path("Quorvalimbrette.qvs"), "\\Settings.xml",
       [&] {
         Store->AppVars.EditMode = !Store->AppVars.EditMode;
         return Store->SaveAppSettings();
       }},
      {"the collection before the settings", Path("c.qvc"), "",
       [&] { return Store->SyncCollection(); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Pick the container the case writes to, so the file is read from the right place.
    TSingleFileSystem& sfs = c.Container == Path("c.qvc") ? Collection() : Settings();
    const std::string before = c.File.empty() ? "" : Get(sfs, c.File);
    fault.File = DiskName(c.Container);
    fault.Armed = true;
    fault.Failed = 0;
    SetDiskFaults(&fault);
    // The armed fault fails exactly one flush; the retry below runs with the hook removed and must
    // succeed.
    EXPECT_FALSE(c.Save());
    SetDiskFaults(nullptr);
    EXPECT_EQ(fault.Failed, 1);
    if (!c.File.empty()) {
      EXPECT_EQ(Get(sfs, c.File), before);
    }
    EXPECT_TRUE(c.Save());
  }
  // Reopen both containers and report every inconsistency test::Unsound finds in them.
  NewStore();
  OpenSettings();
  OpenCollection();
  for (TSingleFileSystem* sfs : {&Settings(), &Collection()})
    for (const std::string& wrong : test::Unsound(*sfs)) ADD_FAILURE() << wrong;
}

}  // namespace
}  // namespace qv
