#include "CollectionStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

#include "Conversions.h"
#include "container/SFSStreams.h"
#include "container/SingleFileSystem.h"
#include "container/TestTempDir.h"

namespace qv {
namespace {

// --- The default files, byte for byte.

const std::string kDefaultProgramSettings =
    "<?xml version = \"1.0\"?>\r\n"
    "\r\n<Settings EditMode = \"n\" ShowLink = \"y\" ShowLinkModified = \"n\" FTPModified = \"n\">"
    "\r\n   <LastCollectionSFSFile/>"
    "\r\n</Settings>";

const std::string kDefaultConnection =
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

const std::string kDefaultThemeList =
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

const std::string kDefaultCollectionSettings =
    "<?xml version = \"1.0\"?>\r\n"
    "\r\n<Settings LastGalleryID = \"1\" LastThemeID = \"\" LastThumbID = \"1\" LastScrollPos = "
    "\"0\">"
    "\r\n   <Title>Collection title</Title>"
    "\r\n</Settings>";

const std::string kTenEmptySlots =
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

const std::string kSlots2And7Rebuilt =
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
const std::string kNewCollectionSettings =
    "<?xml version = \"1.0\"?>\r\n"
    "\r\n<Settings LastGalleryID = \"1\" LastThemeID = \"\" LastThumbID = \"1\" LastScrollPos = "
    "\"0\">"
    "\r\n   <Title/>"
    "\r\n</Settings>";

// No gallery ID was handed out before: NewGalleryID stays empty, and the next
// read takes 2 from the shown gallery.
const std::string kNewCollectionGalleryList =
    "<?xml version = \"1.0\"?>\r\n"
    "\r\n<GalleryList LastGalleryID = \"1\" NewGalleryID = \"\" GalleryOrderModified = \"n\" "
    "GalleryTitleModified = \"n\" CollectionNameModified = \"n\" ThemeModified = \"n\">"
    "\r\n   <Gallery ID = \"1\" Title = \"Photos\" Removed = \"n\" PictureListModified = \"n\" "
    "PutBackFromRemoved = \"n\" TitleModified = \"y\"/>"
    "\r\n</GalleryList>";

class TFakeWindow : public TStoreWindow {
 public:
  void ResetThumbnails() override {
    ++Resets;
    Selected = 0;
  }
  int SelectedThumbTag() const override { return Selected; }
  int ScrollPosition() const override { return Scroll; }

  int Resets = 0;
  int Selected = 0;
  int Scroll = 0;
};

std::string DiskName(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

std::string Get(TSingleFileSystem& sfs, const std::string& name) {
  return ReadStoredFile(sfs, name);
}

void Put(TSingleFileSystem& sfs, const std::string& name, std::string_view bytes) {
  WriteStoredFile(sfs, name, bytes);
}

std::string Head() {
  return "<?xml version = \"1.0\"?>\r\n\r\n";
}

class StoreTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    NewStore();
  }

  void NewStore() {
    Store.reset();
    Store = std::make_unique<TCollectionStore>(&Window);
    Store->OnStoredFileWritten = [this](const std::string& name) { Writes.push_back(name); };
  }

  QString Path(const char* name) const { return Dir.filePath(QString::fromUtf8(name)); }

  void MakeContainer(const char* name) { TSingleFileSystem(DiskName(Path(name)), fmCreate); }

  void OpenSettings() {
    Store->OpenSettingsContainer(Path("Quorvalimbrette.qvs"));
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

  TSingleFileSystem& Settings() { return *Store->SettingsContainer; }
  TSingleFileSystem& Collection() { return *Store->CollectionContainer; }

  int WritesOf(const std::string& name) const {
    return static_cast<int>(std::count(Writes.begin(), Writes.end(), name));
  }

  const TPictureDetails* Slot(int k) const { return Store->PictureSlots.Items(k); }

  QTemporaryDir Dir;
  TFakeWindow Window;
  std::unique_ptr<TCollectionStore> Store;
  std::vector<std::string> Writes;
};

// ---------------------------------------------------------------------------
// Containers

TEST_F(StoreTest, FirstStartCreatesSettingsContainerWithDefaultsOnly) {
  Store->OpenResourceContainer(Path("Quorvalimbrette.qvr"));
  EXPECT_FALSE(Store->ResourceContainer);
  OpenSettings();
  EXPECT_EQ(Get(Settings(), "\\Settings.xml"), kDefaultProgramSettings);
  EXPECT_FALSE(Settings().FileExists("\\Connection.xml"));
  Store->LoadAppSettings();
  EXPECT_FALSE(Store->AppVars.EditMode);
  EXPECT_TRUE(Store->AppVars.ShowLink);
  EXPECT_TRUE(Store->AppVars.LastCollectionSFSFile.isEmpty());
  Store->LoadConnection();
  EXPECT_EQ(Get(Settings(), "\\Connection.xml"), kDefaultConnection);
  EXPECT_EQ(Store->Connection.FTPPort, QStringLiteral("21"));
  EXPECT_EQ(Store->SettingsContainerPath(), Path("Quorvalimbrette.qvs"));
}

TEST_F(StoreTest, SettingsContainerIsPrivateToItsOwner) {
  // Not even its first byte is readable by others.
  test::TModeAtFirstWrite seen;
  SetDiskFaults(&seen);
  OpenSettings();
  SetDiskFaults(nullptr);
  EXPECT_EQ(seen.Modes[DiskName(Path("Quorvalimbrette.qvs"))], 0600u);
  struct stat st;
  ASSERT_EQ(::stat(DiskName(Path("Quorvalimbrette.qvs")).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // One left readable by others by an earlier run is closed up when opened.
  NewStore();
  ASSERT_EQ(::chmod(DiskName(Path("Quorvalimbrette.qvs")).c_str(), 0644), 0);
  OpenSettings();
  ASSERT_EQ(::stat(DiskName(Path("Quorvalimbrette.qvs")).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(StoreTest, SettingsGoToConfigFolderWhenProgramFolderCannotHoldThem) {
  // A folder that does not exist cannot be written, also not by root.
  const QString programFolder = Path("no-such-folder");
  Store->OpenSettingsContainer(programFolder + "/Quorvalimbrette.qvs");
  ASSERT_TRUE(Store->SettingsContainer);
  const QString fallback = TCollectionStore::ConfigFolder() + "/Quorvalimbrette.qvs";
  EXPECT_EQ(Store->SettingsContainerPath(), fallback);
  EXPECT_TRUE(QFile::exists(fallback));
  EXPECT_FALSE(QFile::exists(programFolder + "/Quorvalimbrette.qvs"));
  Store->AppVars.LastCollectionSFSFile = QStringLiteral("/photos/Kept.qvc");
  Store->SaveAppSettings();

  // The next run finds them there.
  NewStore();
  Store->OpenSettingsContainer(programFolder + "/Quorvalimbrette.qvs");
  ASSERT_TRUE(Store->SettingsContainer);
  Store->LoadAppSettings();
  EXPECT_EQ(Store->AppVars.LastCollectionSFSFile, QStringLiteral("/photos/Kept.qvc"));
  Store.reset();
  QFile::remove(fallback);
}

TEST_F(StoreTest, ResourcesAreFoundInTheInstalledDataFolder) {
  const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                             "/" + TCollectionStore::kDataSubfolder;
  ASSERT_TRUE(QDir().mkpath(dataFolder));
  const QString installed = dataFolder + "/Quorvalimbrette.qvr";
  { TSingleFileSystem(DiskName(installed), fmCreate); }
  Store->OpenResourceContainer(Path("Quorvalimbrette.qvr"));
  ASSERT_TRUE(Store->ResourceContainer);
  EXPECT_EQ(Store->ResourceContainer->GetFileName(), DiskName(installed));
  Store.reset();
  QFile::remove(installed);
}

TEST_F(StoreTest, FileThatIsNoContainerIsLeftAlone) {
  QFile file(Path("photos.qvc"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("not a container");
  file.close();
  Store->OpenCollectionContainer(Path("photos.qvc"));
  EXPECT_FALSE(Store->CollectionContainer);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("not a container"));
}

TEST_F(StoreTest, MissingCollectionIsCreatedWithFirstGalleryPhotos) {
  OpenSettings();
  Store->OpenCollectionContainer(Path("c.qvc"));
  ASSERT_TRUE(Store->CollectionContainer);
  EXPECT_EQ(Get(Collection(), "\\Settings.xml"), kNewCollectionSettings);
  EXPECT_EQ(Get(Collection(), "\\GalleryList.xml"), kNewCollectionGalleryList);
  EXPECT_EQ(Get(Collection(), "\\qvl_1.xml"), kTenEmptySlots);
  EXPECT_EQ(Store->AppVars.LastCollectionSFSFile, Path("c.qvc"));
  Store->LoadGalleryList();
  EXPECT_EQ(Store->AppVars.NewGalleryID, "2");
  // The program settings name the new collection.
  EXPECT_EQ(Get(Settings(), "\\Settings.xml"),
            Head() +
                "<Settings EditMode = \"n\" ShowLink = \"y\" ShowLinkModified = \"n\" "
                "FTPModified = \"n\">\r\n   <LastCollectionSFSFile>" +
                Path("c.qvc").toStdString() + "</LastCollectionSFSFile>\r\n</Settings>");
}

TEST_F(StoreTest, NewCollectionWithTitlesThemeAndScrollPosition) {
  Store->AppVars.LastThemeID = "13";
  Store->AppVars.NewGalleryID = "1";
  Window.Scroll = 240;
  Window.Selected = 4;
  Store->CreateCollection(Path("new.qvc"), QStringLiteral("Jane's Photos"),
                          QStringLiteral("Wedding"));
  EXPECT_FALSE(Store->CollectionContainer);
  EXPECT_GE(Window.Resets, 1);
  TSingleFileSystem sfs(DiskName(Path("new.qvc")), fmOpenRead);
  EXPECT_EQ(Get(sfs, "\\Settings.xml"),
            Head() +
                "<Settings LastGalleryID = \"1\" LastThemeID = \"13\" LastThumbID = \"1\" "
                "LastScrollPos = \"240\">\r\n   <Title>Jane's Photos</Title>\r\n</Settings>");
  EXPECT_EQ(Get(sfs, "\\GalleryList.xml"),
            Head() +
                "<GalleryList LastGalleryID = \"1\" NewGalleryID = \"2\" GalleryOrderModified = "
                "\"n\" GalleryTitleModified = \"n\" CollectionNameModified = \"n\" ThemeModified "
                "= \"n\">\r\n   <Gallery ID = \"1\" Title = \"Wedding\" Removed = \"n\" "
                "PictureListModified = \"n\" PutBackFromRemoved = \"n\" TitleModified = "
                "\"y\"/>\r\n</GalleryList>");
  EXPECT_EQ(Get(sfs, "\\qvl_1.xml"), kTenEmptySlots);
}

// ---------------------------------------------------------------------------
// Program settings

TEST_F(StoreTest, ProgramSettingsReadingRules) {
  OpenSettings();
  Put(Settings(), "\\Settings.xml",
      "<?xml version=\"1.0\"?><Settings editmode=\"y\" FTPModified=\"Y\">"
      "<Other>x</Other><LastCollectionSFSFile>/a.qvc</LastCollectionSFSFile>"
      "<LastCollectionSFSFile>/b &amp; c.qvc</LastCollectionSFSFile></Settings>");
  Store->LoadAppSettings();
  EXPECT_TRUE(Store->AppVars.EditMode);
  EXPECT_FALSE(Store->AppVars.ShowLink);  // missing: false, not its default
  EXPECT_FALSE(Store->AppVars.FTPModified);
  EXPECT_EQ(Store->AppVars.LastCollectionSFSFile, QStringLiteral("/b & c.qvc"));

  Put(Settings(), "\\Settings.xml", "<Settings EditMode=\"yes\" ShowLink=\"y\"/>");
  Store->LoadAppSettings();
  EXPECT_FALSE(Store->AppVars.EditMode);
  EXPECT_TRUE(Store->AppVars.ShowLink);
  EXPECT_EQ(Store->AppVars.LastCollectionSFSFile, QStringLiteral("/b & c.qvc"));
}

TEST_F(StoreTest, UnreadableProgramSettingsTakeDefaultsButKeepTheFlags) {
  OpenSettings();
  for (const char* bad : {"<settings EditMode=\"y\"/>", "<Settings EditMode=\"y\">", "",
                          "<Settings EditMode=\"y\"/>junk", "<Settings EditMode=\"y\"/><Settings/>",
                          "<Settings EditMode=\"y\"><LastCollectionSFSFile>a & b"
                          "</LastCollectionSFSFile></Settings>"}) {
    Store->AppVars.LastCollectionSFSFile = QStringLiteral("/x.qvc");
    Store->AppVars.ShowLinkModified = false;
    Store->AppVars.FTPModified = false;
    Put(Settings(), "\\Settings.xml", bad);
    Store->LoadAppSettings();
    EXPECT_TRUE(Store->AppVars.LastCollectionSFSFile.isEmpty()) << bad;
    EXPECT_FALSE(Store->AppVars.EditMode) << bad;
    EXPECT_TRUE(Store->AppVars.ShowLink) << bad;
    EXPECT_EQ(Get(Settings(), "\\Settings.xml"), kDefaultProgramSettings) << bad;
  }
  Store->AppVars.ShowLinkModified = true;
  Store->AppVars.FTPModified = true;
  Put(Settings(), "\\Settings.xml", "<Settings");
  Store->LoadAppSettings();
  EXPECT_TRUE(Store->AppVars.ShowLinkModified);
  EXPECT_TRUE(Store->AppVars.FTPModified);
}

TEST_F(StoreTest, NoSettingsContainerReadsAndWritesNothing) {
  Store->LoadAppSettings();
  Store->SaveAppSettings();
  Store->LoadConnection();
  Store->SaveConnection();
  EXPECT_FALSE(Store->AppVars.ShowLink);
  EXPECT_EQ(Store->Connection.FTPPort, QStringLiteral("21"));
  EXPECT_TRUE(Writes.empty());
}

// ---------------------------------------------------------------------------
// Connection

TEST_F(StoreTest, ConnectionChildrenInAnyOrderAndUnknownOnesDropped) {
  OpenSettings();
  Put(Settings(), "\\Connection.xml",
      "<Connection><ProxyPort>8021</ProxyPort><ProxyPassword>pp</ProxyPassword>"
      "<ProxyUsername>pu</ProxyUsername><ProxyHost>proxy</ProxyHost><ProxyUse>y</ProxyUse>"
      "<Unknown>u</Unknown><FTPPort/><FTPFolder>/www</FTPFolder>"
      "<FTPPassword>fp</FTPPassword><FTPUsername>fu</FTPUsername>"
      "<FTPHost>ftp.example.net</FTPHost></Connection>");
  Store->LoadConnection();
  const TConnectionDetails& c = Store->Connection;
  EXPECT_EQ(c.FTPHost, QStringLiteral("ftp.example.net"));
  EXPECT_EQ(c.FTPUsername, QStringLiteral("fu"));
  EXPECT_EQ(c.FTPPassword, QStringLiteral("fp"));
  EXPECT_EQ(c.FTPFolder, QStringLiteral("/www"));
  EXPECT_EQ(c.FTPPort, QString());  // empty, not "21"
  EXPECT_TRUE(c.ProxyUse);
  EXPECT_EQ(c.ProxyHost, QStringLiteral("proxy"));
  EXPECT_EQ(c.ProxyUsername, QStringLiteral("pu"));
  EXPECT_EQ(c.ProxyPassword, QStringLiteral("pp"));
  EXPECT_EQ(c.ProxyPort, QStringLiteral("8021"));
  Store->SaveConnection();
  EXPECT_EQ(Get(Settings(), "\\Connection.xml"),
            Head() +
                "<Connection>\r\n   <FTPHost>ftp.example.net</FTPHost>\r\n   "
                "<FTPUsername>fu</FTPUsername>\r\n   <FTPPassword>fp</FTPPassword>\r\n   "
                "<FTPFolder>/www</FTPFolder>\r\n   <FTPPort/>\r\n   <ProxyUse>y</ProxyUse>\r\n  "
                " <ProxyHost>proxy</ProxyHost>\r\n   <ProxyUsername>pu</ProxyUsername>\r\n   "
                "<ProxyPassword>pp</ProxyPassword>\r\n   <ProxyPort>8021</ProxyPort>\r\n"
                "</Connection>");
}

TEST_F(StoreTest, ConnectionProxyUseYesIsFalse) {
  OpenSettings();
  Put(Settings(), "\\Connection.xml", "<Connection><ProxyUse>yes</ProxyUse></Connection>");
  Store->Connection.ProxyUse = true;
  Store->LoadConnection();
  EXPECT_FALSE(Store->Connection.ProxyUse);
}

TEST_F(StoreTest, PasswordsKeepTheirSpacesAndSpacesOnlyReadEmpty) {
  OpenSettings();
  Store->Connection.FTPPassword = QStringLiteral("  p&ss <w>rd  ");
  Store->Connection.ProxyPassword = QStringLiteral("   ");
  Store->SaveConnection();
  Store->Connection = TConnectionDetails();
  Store->LoadConnection();
  EXPECT_EQ(Store->Connection.FTPPassword, QStringLiteral("  p&ss <w>rd  "));
  EXPECT_EQ(Store->Connection.ProxyPassword, QString());
}

TEST_F(StoreTest, ConnectionWithOtherRootIsRewrittenAndReadAgain) {
  OpenSettings();
  Put(Settings(), "\\Connection.xml", "<Connexion><FTPHost>h</FTPHost></Connexion>");
  Store->LoadConnection();
  EXPECT_EQ(Get(Settings(), "\\Connection.xml"), kDefaultConnection);
  EXPECT_TRUE(Store->Connection.FTPHost.isEmpty());
}

TEST_F(StoreTest, UnreadableConnectionIsRewrittenAtMostOnce) {
  OpenSettings();
  const std::string bad = "<Connection><FTPHost>h</FTPHost><FTPPort>2121</FTPPort>";
  Put(Settings(), "\\Connection.xml", bad);
  Store->Connection.FTPHost = QStringLiteral("in memory");
  {
    // While the file is open it cannot be replaced: every rewrite fails.
    TSFSFileStream hold(&Settings(), "\\Connection.xml", fmOpenRead);
    Store->LoadConnection();
  }
  EXPECT_EQ(WritesOf("\\Connection.xml"), 0);
  EXPECT_EQ(Get(Settings(), "\\Connection.xml"), bad);
  EXPECT_EQ(Store->Connection.FTPHost, QStringLiteral("in memory"));
}

// ---------------------------------------------------------------------------
// Themes

class ThemeTest : public StoreTest {
 protected:
  void OpenResources() {
    MakeContainer("Quorvalimbrette.qvr");
    Store->OpenResourceContainer(Path("Quorvalimbrette.qvr"));
    ASSERT_TRUE(Store->ResourceContainer);
  }
  TSingleFileSystem& Resources() { return *Store->ResourceContainer; }
  const TThemeDetails& Theme(int i) { return *Store->ThemeList.Objects(i); }
};

TEST_F(ThemeTest, MissingListGetsTheDefaultFileAndThemePlain) {
  OpenResources();
  Store->LoadThemeList();
  EXPECT_EQ(Get(Resources(), "\\ThemeList.xml"), kDefaultThemeList);
  ASSERT_EQ(Store->ThemeList.Count(), 1);
  EXPECT_EQ(Store->ThemeList.Strings(0), "0");
  const TThemeDetails& t = Theme(0);
  EXPECT_EQ(t.ID, "0");
  EXPECT_EQ(t.Name, QStringLiteral("Plain"));
  EXPECT_EQ(t.HeadingColor, 0xFFFFFF);
  EXPECT_EQ(t.LinkColor, 0x00CC6600);
  EXPECT_EQ(t.TitleColor, 0);
  EXPECT_EQ(t.TextColor, 0x808080);
  EXPECT_EQ(t.PadColor, 0x004080FF);
  EXPECT_EQ(t.PadImage, "");
  EXPECT_EQ(t.PadDirection, 101);
  EXPECT_EQ(t.OuterBorderColor, 0xFFFFFF);
  EXPECT_EQ(t.PadHeadingColor, 0x00C08000);
  EXPECT_EQ(t.PadHeadingBorderColor, 0x800000);
  EXPECT_EQ(t.PadHeadingDirection, 101);
}

TEST_F(ThemeTest, ColoursDirectionsAndSkippedElements) {
  OpenResources();
  Put(Resources(), "\\ThemeList.xml",
      "<ThemeList><Note/><Theme ID=\"13\"><Name>Ocean</Name><Junk/>"
      "<General HeadingColor=\"clNone\" LinkColor=\"clPink\" TitleColor=\"$0000FF\"/>"
      "<OuterBorder Color=\"clbtnface\" Image=\"qvl_bg1.gif\" Direction=\"abc\"/>"
      "<PadHeading Direction=\"357\"/></Theme>"
      "<Theme ID=\"13\"><Pad Direction=\"-155\"/><OuterBorder Direction=\"300\"/></Theme>"
      "<Theme><Name>No ID</Name></Theme></ThemeList>");
  Store->LoadThemeList();
  ASSERT_EQ(Store->ThemeList.Count(), 3);
  const TThemeDetails& a = Theme(0);
  EXPECT_EQ(a.Name, QStringLiteral("Ocean"));
  EXPECT_EQ(a.HeadingColor, clNone);
  EXPECT_EQ(a.LinkColor, clNone);
  EXPECT_EQ(a.TitleColor, 0x0000FF);
  EXPECT_EQ(a.TextColor, clNone);  // missing attribute of a present element
  EXPECT_EQ(a.OuterBorderColor, clBtnFace);
  EXPECT_EQ(a.OuterBorderImage, "qvl_bg1.gif");
  EXPECT_EQ(a.OuterBorderDirection, 101);
  EXPECT_EQ(a.PadHeadingDirection, 101);
  // No Pad element: black pads without image.
  EXPECT_EQ(a.PadColor, 0);
  EXPECT_EQ(a.PadDirection, 0);
  EXPECT_EQ(Theme(1).PadDirection, 101);
  EXPECT_EQ(Theme(1).OuterBorderDirection, 44);
  EXPECT_EQ(Store->ThemeList.Find("13"), &Theme(0));
  EXPECT_EQ(Store->ThemeList.Strings(2), "");
}

TEST_F(ThemeTest, OtherRootIsOverwrittenWithTheDefaultList) {
  OpenResources();
  Put(Resources(), "\\ThemeList.xml", "<Themes><Theme ID=\"5\"/></Themes>");
  Store->LoadThemeList();
  EXPECT_EQ(Get(Resources(), "\\ThemeList.xml"), kDefaultThemeList);
  ASSERT_EQ(Store->ThemeList.Count(), 1);
  EXPECT_EQ(Theme(0).Name, QStringLiteral("Plain"));
}

TEST_F(ThemeTest, UnreadableListInReadOnlyResourcesIsReadOnce) {
  OpenResources();
  Put(Resources(), "\\ThemeList.xml", "<ThemeList><Theme ID=\"5\"/><Theme ID=\"6\" x=\"&\"/>");
  Store->ResourceContainer.reset();
  Store->ResourceContainer =
      std::make_unique<TSingleFileSystem>(DiskName(Path("Quorvalimbrette.qvr")), fmOpenRead);
  Store->LoadThemeList();
  EXPECT_EQ(Store->ThemeList.Count(), 0);
  EXPECT_EQ(WritesOf("\\ThemeList.xml"), 0);
}

TEST_F(ThemeTest, ParseRules) {
  EXPECT_EQ(TCollectionStore::ParseThemeColor(QStringLiteral("clWhite")), 0xFFFFFF);
  EXPECT_EQ(TCollectionStore::ParseThemeColor(QStringLiteral("0x00CC6600")), 0x00CC6600);
  EXPECT_EQ(TCollectionStore::ParseThemeColor(QStringLiteral("nonsense")), clNone);
  EXPECT_EQ(TCollectionStore::ParseThemeColor(QString()), clNone);
  EXPECT_EQ(TCollectionStore::ParseThemeDirection(QStringLiteral("105")), 105);
  EXPECT_EQ(TCollectionStore::ParseThemeDirection(QStringLiteral("$65")), 101);
  EXPECT_EQ(TCollectionStore::ParseThemeDirection(QString()), 0);
}

// ---------------------------------------------------------------------------
// Collection settings and gallery list

TEST_F(StoreTest, MissingCollectionSettingsGetTheDefaults) {
  OpenBareCollection();
  Store->LoadCollectionSettings();
  EXPECT_EQ(Get(Collection(), "\\Settings.xml"), kDefaultCollectionSettings);
  EXPECT_EQ(Store->AppVars.CollectionTitle, QStringLiteral("Collection title"));
  EXPECT_EQ(Store->AppVars.LastScrollPos, "0");
}

TEST_F(StoreTest, CollectionSettingsReadingRulesAndFallback) {
  OpenBareCollection();
  Store->AppVars.CollectionTitle = QStringLiteral("Previous");
  Put(Collection(), "\\Settings.xml",
      "<Settings lastgalleryid=\"4\" LastThemeID=\"13\" LastScrollPos=\"x\"/>");
  Store->LoadCollectionSettings();
  EXPECT_EQ(Store->AppVars.LastGalleryID, "4");
  EXPECT_EQ(Store->AppVars.LastThemeID, "13");
  EXPECT_EQ(Store->AppVars.LastThumbID, "");
  EXPECT_EQ(Store->AppVars.LastScrollPos, "x");
  EXPECT_EQ(Store->AppVars.CollectionTitle, QStringLiteral("Previous"));

  Store->AppVars.LastThemeID = "";
  Put(Collection(), "\\Settings.xml", "<Settings LastGalleryID=\"4\">");
  Store->LoadCollectionSettings();
  EXPECT_EQ(Store->AppVars.LastGalleryID, "1");
  EXPECT_EQ(Get(Collection(), "\\Settings.xml"), kDefaultCollectionSettings);
}

TEST_F(StoreTest, SaveCollectionSettingsTakesThumbAndScrollFromTheWindow) {
  OpenBareCollection();
  Store->AppVars.LastGalleryID = "2";
  Store->AppVars.LastScrollPos = "999";
  Window.Selected = 4;
  Window.Scroll = 75;
  Store->SaveCollectionSettings();
  EXPECT_EQ(Store->AppVars.LastThumbID, "4");
  EXPECT_EQ(Store->AppVars.LastScrollPos, "999");
  EXPECT_EQ(Get(Collection(), "\\Settings.xml"),
            Head() +
                "<Settings LastGalleryID = \"2\" LastThemeID = \"\" LastThumbID = \"4\" "
                "LastScrollPos = \"75\">\r\n   <Title/>\r\n</Settings>");
  Window.Selected = 0;
  Store->SaveCollectionSettings();
  EXPECT_EQ(Store->AppVars.LastThumbID, "1");
}

TEST_F(StoreTest, GalleryListReadingRules) {
  OpenBareCollection();
  Put(Collection(), "\\GalleryList.xml",
      "<GalleryList LastGalleryID=\"3\" NewGalleryID=\"9\" GalleryOrderModified=\"y\" "
      "ThemeModified=\"Y\">"
      "<Gallery ID=\"3\" Title=\"Sea\" TitleModified=\"n\" Removed=\"y\"/>"
      "<Other ID=\"5\" Title=\"\" PutBackFromRemoved=\"y\"/>"
      "<Gallery ID=\"3\" Title=\"Twin\" TitleModified=\"y\" PictureListModified=\"y\"/>"
      "</GalleryList>");
  Store->LoadGalleryList();
  const TAppVars& a = Store->AppVars;
  EXPECT_EQ(a.LastGalleryID, "3");
  EXPECT_EQ(a.NewGalleryID, "9");
  EXPECT_EQ(a.FirstGalleryID, "3");
  EXPECT_TRUE(a.GalleryOrderModified);
  EXPECT_FALSE(a.ThemeModified);
  ASSERT_EQ(Store->GalleryList.Count(), 3);
  const TGalleryDetails* g = Store->GalleryList.Objects(0);
  EXPECT_EQ(g->Title(), QStringLiteral("Sea"));
  EXPECT_FALSE(g->TitleModified);
  EXPECT_TRUE(g->Removed);
  EXPECT_EQ(Store->GalleryList.Strings(1), "5");
  EXPECT_TRUE(Store->GalleryList.Objects(1)->PutBackFromRemoved);
  EXPECT_TRUE(Store->GalleryList.Objects(2)->PictureListModified);
  EXPECT_EQ(Writes.size(), 0u);
}

TEST_F(StoreTest, GalleryListWithoutChildrenIsAnEmptyList) {
  OpenBareCollection();
  Store->AppVars.FirstGalleryID = "7";
  Put(Collection(), "\\GalleryList.xml", "<GalleryList LastGalleryID=\"1\" NewGalleryID=\"2\"/>");
  Store->LoadGalleryList();
  EXPECT_EQ(Store->GalleryList.Count(), 0);
  EXPECT_EQ(Store->AppVars.FirstGalleryID, "7");
}

TEST_F(StoreTest, MissingNewGalleryIDFollowsTheShownGallery) {
  OpenBareCollection();
  Put(Collection(), "\\GalleryList.xml",
      "<GalleryList LastGalleryID=\"7\"><Gallery ID=\"1\"/></GalleryList>");
  Store->LoadGalleryList();
  EXPECT_EQ(Store->AppVars.NewGalleryID, "8");

  Put(Collection(), "\\GalleryList.xml",
      "<GalleryList NewGalleryID=\"abc\"><Gallery ID=\"4\"/></GalleryList>");
  Store->LoadGalleryList();
  EXPECT_EQ(Store->AppVars.NewGalleryID, "abc");

  // Neither attribute: the read fails and the list starts afresh.
  Put(Collection(), "\\GalleryList.xml", "<GalleryList/>");
  Store->LoadGalleryList();
  ASSERT_EQ(Store->GalleryList.Count(), 1);
  EXPECT_EQ(Store->GalleryList.Strings(0), "1");
  EXPECT_EQ(Store->AppVars.LastGalleryID, "1");
  EXPECT_EQ(Store->AppVars.NewGalleryID, "2");
}

TEST_F(StoreTest, GalleryListThatFailsOnItsShownGalleryKeepsTheFlags) {
  // The shown gallery is converted before the flags and galleries are read, so
  // a read that fails there takes none of them.
  for (const bool before : {false, true}) {
    SCOPED_TRACE(before);
    NewStore();
    OpenBareCollection();
    TAppVars& a = Store->AppVars;
    a.GalleryOrderModified = a.GalleryTitleModified = before;
    a.CollectionNameModified = a.ThemeModified = before;
    a.FirstGalleryID = "7";
    const char* flag = before ? "n" : "y";
    Put(Collection(), "\\GalleryList.xml",
        std::string("<GalleryList LastGalleryID=\"x\" GalleryOrderModified=\"") + flag +
            "\" GalleryTitleModified=\"" + flag + "\" CollectionNameModified=\"" + flag +
            "\" ThemeModified=\"" + flag + "\"><Gallery ID=\"4\"/></GalleryList>");
    Store->LoadGalleryList();
    EXPECT_EQ(a.GalleryOrderModified, before);
    EXPECT_EQ(a.GalleryTitleModified, before);
    EXPECT_EQ(a.CollectionNameModified, before);
    EXPECT_EQ(a.ThemeModified, before);
    EXPECT_EQ(a.FirstGalleryID, "7");
    ASSERT_EQ(Store->GalleryList.Count(), 1);
    EXPECT_EQ(Store->GalleryList.Strings(0), "1");
    EXPECT_EQ(a.LastGalleryID, "1");
    EXPECT_EQ(a.NewGalleryID, "2");
  }
}

TEST_F(StoreTest, GalleryListFallbackGivesOneNewGallery) {
  OpenBareCollection();
  Store->AppVars.LastGalleryID = "5";
  Store->AppVars.NewGalleryID = "6";
  Put(Collection(), "\\GalleryList.xml", "<GalleryList LastGalleryID=\"5\"><Gallery ID=\"5\">");
  Store->LoadGalleryList();
  ASSERT_EQ(Store->GalleryList.Count(), 1);
  EXPECT_EQ(Store->GalleryList.Strings(0), "1");
  EXPECT_EQ(Store->GalleryList.Objects(0)->Title(), QStringLiteral("New gallery"));
  EXPECT_EQ(Store->AppVars.LastGalleryID, "1");
  EXPECT_EQ(Store->AppVars.NewGalleryID, "2");
  EXPECT_EQ(Get(Collection(), "\\qvl_1.xml"), kTenEmptySlots);
  EXPECT_EQ(Get(Collection(), "\\GalleryList.xml"),
            Head() +
                "<GalleryList LastGalleryID = \"1\" NewGalleryID = \"2\" GalleryOrderModified = "
                "\"n\" GalleryTitleModified = \"n\" CollectionNameModified = \"n\" ThemeModified "
                "= \"n\">\r\n   <Gallery ID = \"1\" Title = \"New gallery\" Removed = \"n\" "
                "PictureListModified = \"n\" PutBackFromRemoved = \"n\" TitleModified = "
                "\"y\"/>\r\n</GalleryList>");
}

TEST_F(StoreTest, GalleryListFallbackKeepsAnExistingGalleryFile) {
  OpenBareCollection();
  const std::string gallery =
      Head() +
      "<Gallery>\r\n   <Picture Loaded = \"y\">\r\n      <Title>Kept</Title>"
      "\r\n   </Picture>\r\n</Gallery>";
  Put(Collection(), "\\qvl_1.xml", gallery);
  Store->LoadGalleryList();  // GalleryList.xml is missing
  ASSERT_EQ(Store->GalleryList.Count(), 1);
  EXPECT_EQ(Get(Collection(), "\\qvl_1.xml"), gallery);
  EXPECT_EQ(WritesOf("\\qvl_1.xml"), 0);
  Store->LoadGalleryPictures(Store->PictureSlots, "1");
  ASSERT_NE(Slot(0), nullptr);
  EXPECT_EQ(Slot(0)->Title(), QStringLiteral("Kept"));
}

TEST_F(StoreTest, GalleryListFallbackNeverLeavesAnEmptyNewGalleryID) {
  OpenBareCollection();
  ASSERT_TRUE(Store->AppVars.NewGalleryID.empty());
  Store->LoadGalleryList();  // missing file: gallery 1 is added with an empty NewGalleryID
  EXPECT_EQ(Store->AppVars.NewGalleryID, "2");
  const std::string next = Store->AppVars.NewGalleryID;
  Store->AddGallery(next, QStringLiteral("Second"));
  EXPECT_EQ(Store->GalleryList.Strings(1), "2");
  EXPECT_TRUE(Collection().FileExists("\\qvl_2.xml"));
  EXPECT_FALSE(Collection().FileExists("\\qvl_.xml"));
  EXPECT_EQ(Store->AppVars.NewGalleryID, "3");
}

TEST_F(StoreTest, AddGalleryAdvancesNewGalleryIDOnlyForThatID) {
  OpenBareCollection();
  Store->AppVars.NewGalleryID = "12";
  Store->AddGallery("12", QString());
  EXPECT_EQ(Store->AppVars.NewGalleryID, "13");
  EXPECT_EQ(Store->AppVars.LastGalleryID, "12");
  EXPECT_FALSE(Store->GalleryList.Objects(0)->TitleModified);
  Store->AddGallery("20", QStringLiteral("Other"));
  EXPECT_EQ(Store->AppVars.NewGalleryID, "13");
  EXPECT_TRUE(Store->GalleryList.Objects(1)->TitleModified);
  EXPECT_EQ(Get(Collection(), "\\qvl_20.xml"), kTenEmptySlots);
  EXPECT_EQ(Window.Resets, 2);
  Store->AppVars.NewGalleryID.clear();
  Store->AddGallery("1", QStringLiteral("Empty next ID"));
  EXPECT_EQ(Store->AppVars.NewGalleryID, "");
}

TEST_F(StoreTest, GalleryListEntryWithoutObjectIsNotWritten) {
  OpenBareCollection();
  Store->AppVars.LastGalleryID = "1";
  Store->AppVars.NewGalleryID = "2";
  Store->GalleryList.Add("9");
  auto g = std::make_unique<TGalleryDetails>();
  g->ID = "1";
  g->SetTitle(QStringLiteral("A \"quoted\" <title> & more"));
  Store->GalleryList.Add("1", std::move(g));
  Store->SaveGalleryList();
  EXPECT_EQ(Get(Collection(), "\\GalleryList.xml"),
            Head() +
                "<GalleryList LastGalleryID = \"1\" NewGalleryID = \"2\" GalleryOrderModified = "
                "\"n\" GalleryTitleModified = \"n\" CollectionNameModified = \"n\" ThemeModified "
                "= \"n\">\r\n   <Gallery ID = \"1\" Title = \"A &quot;quoted&quot; &lt;title> "
                "&amp; more\" Removed = \"n\" PictureListModified = \"n\" PutBackFromRemoved = "
                "\"n\" TitleModified = \"y\"/>\r\n</GalleryList>");
  Store->LoadGalleryList();
  ASSERT_EQ(Store->GalleryList.Count(), 1);
  EXPECT_EQ(Store->GalleryList.Objects(0)->Title(), QStringLiteral("A \"quoted\" <title> & more"));
}

// ---------------------------------------------------------------------------
// Gallery files

TEST_F(StoreTest, GalleryWithoutFileOrImagesGetsTenEmptySlots) {
  OpenBareCollection();
  Store->LoadGalleryPictures(Store->PictureSlots, "4");
  EXPECT_EQ(Store->PictureSlots.FilledCount(), 0);
  EXPECT_EQ(Get(Collection(), "\\qvl_4.xml"), kTenEmptySlots);
}

TEST_F(StoreTest, GalleryFileIsRebuiltFromItsLargeImages) {
  OpenBareCollection();
  for (const char* name : {"\\qvl_3_2l.jpg", "\\qvl_3_7l.jpg", "\\qvl_3_7t.jpg", "\\qvl_33_1l.jpg"})
    Put(Collection(), name, "jpeg");
  Store->LoadGalleryPictures(Store->PictureSlots, "3");
  EXPECT_EQ(Get(Collection(), "\\qvl_3.xml"), kSlots2And7Rebuilt);
  EXPECT_EQ(Store->PictureSlots.FilledCount(), 2);
  ASSERT_NE(Slot(1), nullptr);
  EXPECT_EQ(Slot(1)->ID, "2");
  EXPECT_EQ(Slot(6)->Title(), QStringLiteral("Title here"));
  EXPECT_FALSE(Slot(6)->TitleModified);
}

TEST_F(StoreTest, LargeImageWithBadSlotNumberFailsTheRebuild) {
  OpenBareCollection();
  Put(Collection(), "\\qvl_3_11l.jpg", "jpeg");
  EXPECT_THROW(Store->RebuildGalleryFromImages("3"), EListError);
  EXPECT_FALSE(Collection().FileExists("\\qvl_3.xml"));
  Put(Collection(), "\\qvl_5_xl.jpg", "jpeg");
  EXPECT_THROW(Store->LoadGalleryPictures(Store->PictureSlots, "5"), EConvertError);
  // The search was closed: the next one works.
  Collection().DeleteFile("\\qvl_5_xl.jpg");
  Put(Collection(), "\\qvl_5_1l.jpg", "jpeg");
  EXPECT_TRUE(Store->RebuildGalleryFromImages("5"));
}

TEST_F(StoreTest, GalleryFileReadingRules) {
  OpenBareCollection();
  Put(Collection(), "\\qvl_2.xml",
      "<Gallery><Picture Loaded=\"Y\"/><Picture Loaded=\"yes\"/>"
      "<Photo Loaded=\"y\" ID=\"9\" imagemodified=\"y\" TitleModified=\"n\" RotateDegree=\"-90\">"
      "<Title>Changed</Title><Comment>Line 1\r\nLine 2</Comment></Photo>"
      "<Picture Loaded=\"y\" RotateDegree=\"\"><Title/></Picture>"
      "<Picture Loaded=\"y\" CommentModified=\"y\"/></Gallery>");
  Store->LoadGalleryPictures(Store->PictureSlots, "2");
  EXPECT_EQ(Slot(0), nullptr);
  EXPECT_EQ(Slot(1), nullptr);
  ASSERT_NE(Slot(2), nullptr);
  EXPECT_EQ(Slot(2)->ID, "3");
  EXPECT_TRUE(Slot(2)->ImageModified);
  EXPECT_FALSE(Slot(2)->TitleModified);
  EXPECT_EQ(Slot(2)->Title(), QStringLiteral("Changed"));
  EXPECT_EQ(Slot(2)->Comment(), QStringLiteral("Line 1\r\nLine 2"));
  EXPECT_EQ(Slot(2)->RotateDegree, -90);
  ASSERT_NE(Slot(3), nullptr);
  EXPECT_EQ(Slot(3)->Title(), QString());
  EXPECT_EQ(Slot(3)->RotateDegree, 0);
  ASSERT_NE(Slot(4), nullptr);
  EXPECT_EQ(Slot(4)->Title(), QStringLiteral("Title here"));
  EXPECT_TRUE(Slot(4)->CommentModified);
  EXPECT_EQ(WritesOf("\\qvl_2.xml"), 0);
}

TEST_F(StoreTest, BadRotateDegreeRebuildsTheFile) {
  OpenBareCollection();
  Put(Collection(), "\\qvl_2_1l.jpg", "jpeg");
  Put(Collection(), "\\qvl_2.xml",
      "<Gallery><Picture Loaded=\"y\" RotateDegree=\"ninety\"><Title>Lost</Title></Picture>"
      "</Gallery>");
  Store->LoadGalleryPictures(Store->PictureSlots, "2");
  ASSERT_NE(Slot(0), nullptr);
  EXPECT_EQ(Slot(0)->Title(), QStringLiteral("Title here"));
  EXPECT_EQ(Slot(0)->RotateDegree, 0);
  EXPECT_EQ(WritesOf("\\qvl_2.xml"), 1);
}

TEST_F(StoreTest, MoreThanTenPicturesRebuildsAndNothingOfTheFailedReadSurvives) {
  OpenBareCollection();
  Put(Collection(), "\\qvl_6_4l.jpg", "jpeg");
  std::string eleven = "<Gallery>";
  for (int i = 0; i < 11; ++i) eleven += "<Picture Loaded=\"y\"><Title>Old</Title></Picture>";
  eleven += "</Gallery>";
  Put(Collection(), "\\qvl_6.xml", eleven);
  Store->LoadGalleryPictures(Store->PictureSlots, "6");
  EXPECT_EQ(Store->PictureSlots.FilledCount(), 1);
  ASSERT_NE(Slot(3), nullptr);
  EXPECT_EQ(Slot(3)->Title(), QStringLiteral("Title here"));
  EXPECT_NE(Get(Collection(), "\\qvl_6.xml"), eleven);
}

TEST_F(StoreTest, UnreadableGalleryFileThatCannotBeReplacedIsReadTwiceAtMost) {
  OpenBareCollection();
  const std::string bad = "<Gallery><Picture Loaded=\"y\"><Title>Half</Title></Picture>";
  Put(Collection(), "\\qvl_8.xml", bad);
  Store->PictureSlots.Set(5, std::make_unique<TPictureDetails>());
  {
    TSFSFileStream hold(&Collection(), "\\qvl_8.xml", fmOpenRead);
    Store->LoadGalleryPictures(Store->PictureSlots, "8");
  }
  EXPECT_EQ(Get(Collection(), "\\qvl_8.xml"), bad);
  EXPECT_EQ(WritesOf("\\qvl_8.xml"), 0);
  EXPECT_EQ(Store->PictureSlots.FilledCount(), 0);
}

TEST_F(StoreTest, TextsWithReferencesAndSurrogatesSurviveAGalleryFile) {
  OpenBareCollection();
  auto p = std::make_unique<TPictureDetails>();
  p->ID = "1";
  p->SetTitle(QStringLiteral("Tom &; Jerry & the &lt; sign"));
  p->SetComment(QString::fromUtf8("Clef \xF0\x9D\x84\x9E & AT&T;"));
  p->RotateDegree = -270;
  Store->PictureSlots.Set(0, std::move(p));
  Store->SaveGalleryPictures(Store->PictureSlots, "1");
  const std::string bytes = Get(Collection(), "\\qvl_1.xml");
  EXPECT_NE(bytes.find("<Title>Tom &amp;; Jerry &amp; the &lt; sign</Title>"), std::string::npos);
  EXPECT_NE(bytes.find("<Comment>Clef \xED\xA0\xB4\xED\xB4\x9E &amp; AT&T;</Comment>"),
            std::string::npos);
  EXPECT_NE(bytes.find("RotateDegree = \"-270\""), std::string::npos);
  TPictureSlots read;
  Store->LoadGalleryPictures(read, "1");
  ASSERT_NE(read.Items(0), nullptr);
  EXPECT_EQ(read.Items(0)->Title(), QStringLiteral("Tom &; Jerry & the < sign"));
  EXPECT_EQ(read.Items(0)->Comment(), QString::fromUtf8("Clef \xF0\x9D\x84\x9E & AT&T;"));
  EXPECT_TRUE(read.Items(0)->TitleModified);
  EXPECT_EQ(read.Items(0)->RotateDegree, -270);
}

TEST_F(StoreTest, ThreeQuickEditsGiveOneGalleryWrite) {
  OpenCollection();
  Store->LoadGalleryList();
  Store->LoadGalleryPictures(Store->PictureSlots, "1");
  Store->PictureSlots.Set(0, std::make_unique<TPictureDetails>());
  Store->PictureSlots.Items(0)->ID = "1";
  Writes.clear();
  for (const char* title : {"one", "two", "three"}) {
    Store->PictureSlots.Items(0)->SetTitle(QString::fromUtf8(title));
    Store->ScheduleGallerySave(false);
    QTest::qWait(500);
  }
  QTest::qWait(1000);  // 1500 ms after the last edit
  EXPECT_EQ(WritesOf("\\qvl_1.xml"), 0);
  EXPECT_TRUE(Store->GallerySavePending());
  // A loaded machine may fire late, never early.
  EXPECT_TRUE(QTest::qWaitFor([this] { return WritesOf("\\qvl_1.xml") > 0; }, 5000));
  QTest::qWait(100);
  EXPECT_EQ(WritesOf("\\qvl_1.xml"), 1);
  EXPECT_FALSE(Store->GallerySavePending());
  EXPECT_NE(Get(Collection(), "\\qvl_1.xml").find("<Title>three</Title>"), std::string::npos);
}

TEST_F(StoreTest, SaveNowCancelsThePendingSave) {
  OpenCollection();
  Store->AppVars.LastGalleryID = "1";
  Writes.clear();
  Store->ScheduleGallerySave(false);
  Store->ScheduleGallerySave(true);
  EXPECT_EQ(WritesOf("\\qvl_1.xml"), 1);
  EXPECT_FALSE(Store->GallerySavePending());
  QTest::qWait(2200);
  EXPECT_EQ(WritesOf("\\qvl_1.xml"), 1);
}

TEST_F(StoreTest, PendingSaveIsWrittenBeforeTheSlotsAreEmptied) {
  OpenCollection();
  Store->AppVars.LastGalleryID = "1";
  auto p = std::make_unique<TPictureDetails>();
  p->ID = "2";
  p->SetTitle(QStringLiteral("Edited just now"));
  Store->PictureSlots.Set(1, std::move(p));
  Store->ScheduleGallerySave(false);
  Store->AddGallery("2", QStringLiteral("Next"));
  EXPECT_NE(Get(Collection(), "\\qvl_1.xml").find("<Title>Edited just now</Title>"),
            std::string::npos);
  EXPECT_EQ(Get(Collection(), "\\qvl_2.xml"), kTenEmptySlots);
}

TEST_F(StoreTest, MarkGalleryPublishedClearsTheFlags) {
  OpenBareCollection();
  Put(Collection(), "\\qvl_4.xml",
      "<Gallery><Picture Loaded=\"y\" ImageModified=\"y\" TitleModified=\"y\" "
      "CommentModified=\"y\" RotateDegree=\"-180\"><Title>T</Title></Picture>"
      "<Picture Loaded=\"n\"/></Gallery>");
  auto g = std::make_unique<TGalleryDetails>();
  g->ID = "4";
  g->PictureListModified = g->PutBackFromRemoved = g->TitleModified = g->Removed = true;
  TGalleryDetails* gallery = g.get();
  Store->GalleryList.Add("4", std::move(g));
  Store->MarkGalleryPublished("4");
  EXPECT_EQ(Get(Collection(), "\\qvl_4.xml"),
            Head() +
                "<Gallery>\r\n   <Picture Loaded = \"y\" ID = \"1\" ImageModified = \"n\" "
                "TitleModified = \"n\" CommentModified = \"n\" RotateDegree = \"-180\">\r\n      "
                "<Title>T</Title>\r\n      <Comment>Comment here</Comment>\r\n   </Picture>" +
                "\r\n   <Picture Loaded = \"n\"/>\r\n   <Picture Loaded = \"n\"/>"
                "\r\n   <Picture Loaded = \"n\"/>\r\n   <Picture Loaded = \"n\"/>"
                "\r\n   <Picture Loaded = \"n\"/>\r\n   <Picture Loaded = \"n\"/>"
                "\r\n   <Picture Loaded = \"n\"/>\r\n   <Picture Loaded = \"n\"/>"
                "\r\n   <Picture Loaded = \"n\"/>"
                "\r\n</Gallery>");
  EXPECT_FALSE(gallery->PictureListModified || gallery->PutBackFromRemoved ||
               gallery->TitleModified);
  EXPECT_TRUE(gallery->Removed);
  EXPECT_EQ(WritesOf("\\GalleryList.xml"), 1);

  Put(Collection(), "\\qvl_77.xml", "<Gallery/>");
  Writes.clear();
  Store->MarkGalleryPublished("77");
  EXPECT_EQ(WritesOf("\\qvl_77.xml"), 1);
  EXPECT_EQ(WritesOf("\\GalleryList.xml"), 0);
}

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

// ---------------------------------------------------------------------------
// Everything read back from disk

TEST_F(StoreTest, EverythingReadsBackAfterReopening) {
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
  c.FTPPassword = QStringLiteral(" s3cr&t; ");
  c.ProxyUse = true;
  c.ProxyPort = QStringLiteral("8021");
  Store->AddGallery(a.NewGalleryID, QStringLiteral("Wedding & party"));
  Store->GalleryList.Objects(0)->Removed = true;
  auto p = std::make_unique<TPictureDetails>();
  p->ID = "10";
  p->SetTitle(QStringLiteral("Rings"));
  p->SetComment(QStringLiteral("Line 1\r\nLine 2 ") + clef);
  p->RotateDegree = -90;
  p->ImageModified = true;
  Store->PictureSlots.Set(9, std::move(p));
  Window.Selected = 10;
  Window.Scroll = 123;
  Store->SaveGalleryList();
  Store->SaveAppSettings();
  Store->SaveCollectionSettings();
  Store->SaveConnection();
  Store->ScheduleGallerySave(true);

  NewStore();
  Store->OpenResourceContainer(Path("Quorvalimbrette.qvr"));
  OpenSettings();
  Store->LoadAppSettings();
  Store->LoadConnection();
  Store->LoadThemeList();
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
  EXPECT_TRUE(r->ImageModified && r->TitleModified && r->CommentModified);
}

}  // namespace
}  // namespace qv
