// What a publish run stages and sends for each combination of flags, the life
// of the staging folder, and the faults a run must not repeat.
#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <algorithm>
#include <cerrno>
#include <functional>
#include <iterator>
#include <set>

#include "Publish.h"
#include "SiteFixture_test.h"
#include "container/SFSOsPosix.h"

namespace qv {
namespace {

using test::TGallerySetup;
using test::TRecordingUploader;
using test::TRecordingWindow;
using test::TSentBatch;
using test::TSiteFixture;

const std::string kHomePage = "https://home.example/";

const TUploadNames kPages1 = {"qvl_1_1.html", "index.html", "qvl_1_3.html"};
const TUploadNames kPictures1 = {"qvl_1_1t.jpg", "qvl_1_1m.jpg", "qvl_1_1l.jpg",
                                 "qvl_1_3t.jpg", "qvl_1_3m.jpg", "qvl_1_3l.jpg"};
const TUploadNames kPages2 = {"qvl_2_1.html", "qvl_2_2.html"};
const TUploadNames kPictures2 = {"qvl_2_2t.jpg", "qvl_2_2m.jpg", "qvl_2_2l.jpg"};
// The backgrounds as the container's search gives them; "qvl_bg bad.png"
// could not be sent and "other.png" is no background.
const TUploadNames kTheme = {"qvl.css", "qvl_bg_a.gif", "qvl_bg_b.png", "qvl-button.gif"};

TUploadNames Join(std::initializer_list<TUploadNames> parts) {
  TUploadNames all;
  for (const TUploadNames& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

class PublishRunTest : public testing::Test {
 protected:
  // Also run again by the tables, for each case.
  void SetUp() override {
    Site.Store.AppVars = TAppVars{};
    Uploader.Batches.clear();
    Window.Messages.clear();
    Window.Reloads = 0;
    Site.MakeCollection(QStringLiteral("Mine"), {{"1", QStringLiteral("One"), false, {{1}, {3}}},
                                                 {"2", QStringLiteral("Two"), false, {{2}}},
                                                 {"3", QStringLiteral("Three"), true, {{1}}}});
    Site.MakeResources({{"\\Themes\\13\\qvl_bg_b.png", "b"},
                        {"\\Themes\\13\\qvl.css", "body {}"},
                        {"\\Themes\\13\\qvl_bg_a.gif", "a"},
                        {"\\Themes\\13\\qvl_bg bad.png", "x"},
                        {"\\Themes\\13\\other.png", "o"},
                        {"\\Themes\\14\\qvl.css", "other theme"},
                        {"\\Themes\\qvl-button.gif", "button"}});
    TAppVars& a = Site.Store.AppVars;
    a.LastThemeID = "13";
    a.ShowLink = true;
    Site.Store.Connection.FTPHost = QStringLiteral("ftp.example");
    Window.Dialog = [this](TPublishRun& run) { return run.UploadGalleries(Uploader); };
  }

  void Publish() { qv::Publish(Site.Store, Window, kHomePage); }
  TGalleryDetails& Gallery(const std::string& id) { return *Site.Store.GalleryList.Find(id); }
  bool CollectionFlagsClear() const {
    const TAppVars& a = Site.Store.AppVars;
    return !(a.FTPModified || a.GalleryOrderModified || a.GalleryTitleModified ||
             a.CollectionNameModified || a.ShowLinkModified || a.ThemeModified);
  }
  std::set<std::string> Asked() { return test::AskedOfNextPublish(Site.Store); }
  bool Sent(const std::string& name) const {
    return std::any_of(Uploader.Batches.begin(), Uploader.Batches.end(), [&](const auto& b) {
      return std::find(b.Names.begin(), b.Names.end(), name) != b.Names.end();
    });
  }

  TSiteFixture Site;
  TRecordingWindow Window{&Site.Store};
  TRecordingUploader Uploader{Site.Store};
};

// --- What the flags send

struct TFlagCase {
  const char* Name;
  std::function<void(TCollectionStore&)> Set;
  std::vector<TUploadNames> Expected;
};

TEST_F(PublishRunTest, EachFlagSendsWhatItChanged) {
  const auto editPicture = [](TCollectionStore& s, const std::string& gallery, int slot,
                              const std::function<void(TPictureDetails&)>& edit) {
    TPictureSlots pictures;
    s.LoadGalleryPictures(pictures, gallery);
    edit(*pictures.Items(slot - 1));
    s.SaveGalleryPictures(pictures, gallery);
  };
  const TFlagCase cases[] = {
      {"nothing", [](TCollectionStore&) {}, {}},
      {"PublishAll",
       [](TCollectionStore& s) { s.AppVars.PublishAll = true; },
       {Join({kPages1, kPictures1}), Join({kPages2, kPictures2}), kTheme}},
      {"FTPModified",
       [](TCollectionStore& s) { s.AppVars.FTPModified = true; },
       {Join({kPages1, kPictures1}), Join({kPages2, kPictures2}), kTheme}},
      {"GalleryOrderModified",
       [](TCollectionStore& s) { s.AppVars.GalleryOrderModified = true; },
       {kPages1, kPages2}},
      {"GalleryTitleModified",
       [](TCollectionStore& s) { s.AppVars.GalleryTitleModified = true; },
       {kPages1, kPages2}},
      {"CollectionNameModified",
       [](TCollectionStore& s) { s.AppVars.CollectionNameModified = true; },
       {kPages1, kPages2}},
      // The button comes and goes with ShowLink: its picture goes too.
      {"ShowLinkModified",
       [](TCollectionStore& s) { s.AppVars.ShowLinkModified = true; },
       {kPages1, kPages2, kTheme}},
      {"ThemeModified", [](TCollectionStore& s) { s.AppVars.ThemeModified = true; }, {kTheme}},
      {"a gallery's TitleModified",
       [](TCollectionStore& s) { s.GalleryList.Find("2")->TitleModified = true; },
       {kPages2}},
      {"the first gallery's PictureListModified",
       [](TCollectionStore& s) { s.GalleryList.Find("1")->PictureListModified = true; },
       {kPages1}},
      {"PutBackFromRemoved",
       [](TCollectionStore& s) { s.GalleryList.Find("2")->PutBackFromRemoved = true; },
       {Join({kPages2, kPictures2})}},
      {"a picture's ImageModified alone",
       [&](TCollectionStore& s) {
         editPicture(s, "2", 2, [](TPictureDetails& p) { p.ImageModified = true; });
       },
       {kPictures2}},
      // Through the store, as the window's commands change the shown gallery.
      {"a picture's image replaced",
       [](TCollectionStore& s) { s.MarkPictureImageModified(*s.PictureSlots.Items(2)); },
       {Join({kPages1, {"qvl_1_3t.jpg", "qvl_1_3m.jpg", "qvl_1_3l.jpg"}})}},
      // A title edit raises the gallery's PictureListModified: pages, no JPEG.
      {"a picture title edited",
       [](TCollectionStore& s) {
         s.SetPictureTitle(*s.PictureSlots.Items(0), QStringLiteral("New"));
       },
       {kPages1}},
      {"a picture comment edited in another gallery",
       [&](TCollectionStore& s) {
         editPicture(s, "2", 2, [](TPictureDetails& p) { p.SetComment(QStringLiteral("C")); });
         s.GalleryList.Find("2")->PictureListModified = true;
       },
       {kPages2}},
      {"a removed gallery's own flags",
       [](TCollectionStore& s) {
         TGalleryDetails* g = s.GalleryList.Find("3");
         g->TitleModified = g->PictureListModified = g->PutBackFromRemoved = true;
       },
       {}},
  };
  for (const TFlagCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A collection made afresh, every flag clear.
    SetUp();
    c.Set(Site.Store);
    Publish();
    EXPECT_EQ(Uploader.Names(), c.Expected);
    EXPECT_TRUE(Window.Messages.empty());
    // Everything that went up was marked published: a second run sends nothing.
    Uploader.Batches.clear();
    Publish();
    EXPECT_TRUE(Uploader.Batches.empty());
  }
}

TEST_F(PublishRunTest, BatchesCarryTheirCaptionsAndTheStagedBytes) {
  Site.Store.AppVars.PublishAll = true;
  Publish();
  ASSERT_EQ(Uploader.Batches.size(), 3u);
  EXPECT_EQ(Uploader.Batches[0].Caption, QStringLiteral("Gallery: One"));
  EXPECT_EQ(Uploader.Batches[1].Caption, QStringLiteral("Gallery: Two"));
  EXPECT_EQ(Uploader.Batches[2].Caption, QStringLiteral("Theme files"));
  EXPECT_EQ(Uploader.Batches[0].Bytes.at("index.html"),
            Uploader.Batches[0].Bytes.at("qvl_1_1.html"));
  EXPECT_EQ(Uploader.Batches[0].Bytes.at("qvl_1_3l.jpg"), Site.Stored("\\qvl_1_3l.jpg"));
  EXPECT_EQ(Uploader.Batches[2].Bytes.at("qvl.css"), "body {}");
  EXPECT_EQ(Uploader.Batches[2].Bytes.at("qvl-button.gif"), "button");
  // One status per gallery of the list, the removed one included.
  EXPECT_EQ(std::count(Uploader.Statuses.begin(), Uploader.Statuses.end(),
                       QStringLiteral("Checking files...")),
            3);
  EXPECT_EQ(Window.Reloads, 1);
  EXPECT_FALSE(Site.Store.AppVars.PublishAll);
}

// Staging a gallery takes longer than the window may go without its events:
// each file staged gives them a chance, before its batch goes.
TEST_F(PublishRunTest, EveryFileStagedGivesTheEventsAChance) {
  Site.Store.AppVars.PublishAll = true;
  Publish();
  // The index page is staged with page 1.
  const int staged1 = static_cast<int>(kPages1.size() - 1 + kPictures1.size());
  const int staged2 = static_cast<int>(kPages2.size() + kPictures2.size());
  EXPECT_GE(std::count(Uploader.IdleAfterBatches.begin(), Uploader.IdleAfterBatches.end(), 0),
            staged1);
  EXPECT_GE(std::count(Uploader.IdleAfterBatches.begin(), Uploader.IdleAfterBatches.end(), 1),
            staged2);
}

// Walking galleries with nothing to send, marking one published and looking
// at what a stop left each cost a read or a synced write: the events get a
// chance between any two of them.
TEST_F(PublishRunTest, EveryStretchOfARunGivesTheEventsAChance) {
  struct TLoggingUploader : TRecordingUploader {
    using TRecordingUploader::TRecordingUploader;
    void Idle() override {
      TRecordingUploader::Idle();
      Log.push_back("idle");
    }
    void ShowStatus(const QString& text) override {
      TRecordingUploader::ShowStatus(text);
      Log.push_back("walk");
    }
    bool UploadFiles(const QString& caption, const TUploadNames& names) override {
      Log.push_back("batch");
      return TRecordingUploader::UploadFiles(caption, names);
    }
    std::vector<std::string> Log;
  } uploader(Site.Store);
  QObject::connect(&Site.Store, &TCollectionStore::StoredFileWritten,
                   [&] { uploader.Log.push_back("write"); });
  Window.Dialog = [&](TPublishRun& run) { return run.UploadGalleries(uploader); };
  constexpr int kGalleries = 12;
  for (int i = 4; i < 4 + kGalleries; ++i)
    Site.AddGallery({std::to_string(i),
                     QStringLiteral("G"),
                     false,
                     {{.Slot = 1, .ImageModified = i == 3 + kGalleries}}});

  // Only the last one changed; then every one, and the run stopped after the
  // first.
  for (const int loseAfter : {-1, 1}) {
    SCOPED_TRACE(loseAfter);
    for (int i = 4; i < 4 + kGalleries; ++i)
      Gallery(std::to_string(i)).PictureListModified = loseAfter > 0;
    Site.Store.SaveGalleryList();
    uploader.Log.clear();
    uploader.LoseConnectionAfter = loseAfter;
    Publish();
    const auto& log = uploader.Log;
    const auto first = std::find(log.begin(), log.end(), "walk");
    ASSERT_NE(first, log.end());
    std::string last = "idle";
    for (auto it = first; it != log.end(); ++it) {
      EXPECT_FALSE(*it != "idle" && last != "idle")
          << last << " then " << *it << " at " << (it - log.begin());
      last = *it;
    }
    // After a stop, a look at each gallery not reached.
    const auto lastBatch = std::find(log.rbegin(), log.rend(), "batch").base();
    EXPECT_GE(std::count(lastBatch, log.end(), "idle"), loseAfter > 0 ? kGalleries - 1 : 1);
  }
}

TEST_F(PublishRunTest, WithShowLinkOffTheButtonStaysHome) {
  Site.Store.AppVars.ShowLink = false;
  Site.Store.AppVars.ThemeModified = true;
  Publish();
  EXPECT_EQ(Uploader.Names(),
            (std::vector<TUploadNames>{{"qvl.css", "qvl_bg_a.gif", "qvl_bg_b.png"}}));
}

TEST_F(PublishRunTest, TurningTheLinkOnSendsTheButtonWithThePages) {
  Site.Store.AppVars.ShowLink = false;
  Site.Store.SetShowLink(true);
  Publish();
  EXPECT_EQ(Uploader.Names(), (std::vector<TUploadNames>{kPages1, kPages2, kTheme}));
  EXPECT_NE(Uploader.Batches[0].Bytes.at("qvl_1_1.html").find("qvl-button.gif"), std::string::npos);
}

TEST_F(PublishRunTest, AThemeWithoutItsFolderSendsOnlyTheButton) {
  Site.Store.AppVars.LastThemeID = "99";
  Site.Store.AppVars.ThemeModified = true;
  Publish();
  EXPECT_EQ(Uploader.Names(), (std::vector<TUploadNames>{{"qvl-button.gif"}}));
  EXPECT_EQ(Site.Store.ResourceContainer->GetCurrentDir(), "\\");
}

TEST_F(PublishRunTest, AResourceCopyMakesItsFolderReplacesAndTellsAMissingSource) {
  std::vector<QString> messages;
  const TShowMessage show = [&](const QString& text) { messages.push_back(text); };
  TSingleFileSystem& sfs = *Site.Store.CollectionContainer;
  Site.Store.ResourceContainer->SetCurrentDir("\\Themes\\13\\");
  EXPECT_TRUE(CopyResourceToCollection(Site.Store, show, "qvl.css", "\\New\\Deep\\qvl.css"));
  EXPECT_EQ(Site.Stored("\\New\\Deep\\qvl.css"), "body {}");
  WriteStoredFile(sfs, "\\New\\Deep\\x.gif", "an older and longer file");
  EXPECT_TRUE(CopyResourceToCollection(Site.Store, show, "qvl_bg_a.gif", "\\New\\Deep\\x.gif"));
  EXPECT_EQ(Site.Stored("\\New\\Deep\\x.gif"), "a");
  EXPECT_TRUE(messages.empty());
  EXPECT_FALSE(CopyResourceToCollection(Site.Store, show, "gone.css", "\\HTML\\gone.css"));
  EXPECT_EQ(messages,
            std::vector<QString>{QStringLiteral("Not Found, gone.css, \\HTML\\gone.css")});
  EXPECT_FALSE(sfs.FileExists("\\HTML\\gone.css"));
}

// --- The staging folder

TEST_F(PublishRunTest, TheStagingFolderIsMadeAfreshAndRemovedAfterEveryRun) {
  TSingleFileSystem& sfs = *Site.Store.CollectionContainer;
  const auto leaveOldFolder = [&] {
    sfs.ForceDirectories("\\HTML\\old");
    WriteStoredFile(sfs, "\\HTML\\old\\stale.html", "x");
    WriteStoredFile(sfs, "\\HTML\\qvl_1_1.html", "stale");
  };
  bool emptyAtStart = false;
  const std::function<bool(TPublishRun&)> succeeds = [&](TPublishRun& run) {
    emptyAtStart = sfs.DirectoryExists("\\HTML") && sfs.IsFolderEmpty("\\HTML");
    return run.UploadGalleries(Uploader);
  };
  const struct {
    const char* Name;
    std::function<bool(TPublishRun&)> Dialog;
    bool Uploaded;
  } runs[] = {
      {"uploaded", succeeds, true},
      {"upload failed",
       [&](TPublishRun& run) {
         Uploader.Succeed = false;
         return succeeds(run);
       },
       false},
      {"dialog ran nothing", [&](TPublishRun& run) { return succeeds(run), false; }, false},
  };
  for (const auto& r : runs) {
    SCOPED_TRACE(r.Name);
    leaveOldFolder();
    Site.Store.AppVars.PublishAll = true;
    Uploader.Succeed = true;
    Window.Reloads = 0;
    Window.Dialog = r.Dialog;
    Publish();
    EXPECT_TRUE(emptyAtStart);
    EXPECT_FALSE(sfs.DirectoryExists("\\HTML"));
    EXPECT_FALSE(Site.Store.AppVars.PublishAll);
    EXPECT_EQ(Window.Reloads, r.Uploaded ? 1 : 0);
  }
}

TEST_F(PublishRunTest, ARunEndingInAnExceptionStillTidiesUp) {
  Site.Store.OpenSettingsContainer(Site.SettingsPath);
  QSignalSpy written(&Site.Store, &TCollectionStore::StoredFileWritten);
  Site.Store.AppVars.PublishAll = true;
  Window.Dialog = [](TPublishRun&) -> bool { throw std::runtime_error("dialog failed"); };
  EXPECT_THROW(Publish(), std::runtime_error);
  EXPECT_FALSE(Site.Store.CollectionContainer->DirectoryExists("\\HTML"));
  EXPECT_FALSE(Site.Store.AppVars.PublishAll);
  EXPECT_EQ(Window.Reloads, 0);
  // Settings, gallery list and shown gallery before; after, the publish-all
  // kept as FTPModified, then the connection.
  EXPECT_EQ(written.count(), 5);
  EXPECT_TRUE(Site.Store.AppVars.FTPModified);
  EXPECT_EQ(written.at(3).at(0).toString(), QStringLiteral("\\Settings.xml"));
  EXPECT_EQ(written.last().at(0).toString(), QStringLiteral("\\Connection.xml"));
}

TEST_F(PublishRunTest, WithoutAHostNothingHappensButTheMessage) {
  Site.Store.OpenSettingsContainer(Site.SettingsPath);
  TSingleFileSystem& sfs = *Site.Store.CollectionContainer;
  sfs.ForceDirectories("\\HTML");
  WriteStoredFile(sfs, "\\HTML\\old.html", "x");
  Site.Store.Connection.FTPHost.clear();
  Site.Store.AppVars.PublishAll = true;
  QSignalSpy written(&Site.Store, &TCollectionStore::StoredFileWritten);
  Publish();
  EXPECT_EQ(Window.Messages, std::vector<QString>{kNoHostMessage});
  EXPECT_EQ(kNoHostMessage,
            QStringLiteral("Your hosting account details have not been specified.\r\n\r\nPlease "
                           "click the \"Publish Options\" button and enter your hosting account "
                           "details."));
  EXPECT_EQ(Window.DialogRuns, 0);
  EXPECT_TRUE(Site.Store.AppVars.PublishAll);
  EXPECT_TRUE(sfs.FileExists("\\HTML\\old.html"));
  EXPECT_EQ(written.count(), 0);
}

TEST_F(PublishRunTest, TheConnectionIsSavedAfterEveryRunAndTheShownGalleryBefore) {
  Site.Store.OpenSettingsContainer(Site.SettingsPath);
  // An edit of the shown gallery that its timer has not written yet.
  Site.Store.LoadGalleryPictures(Site.Store.PictureSlots, "1");
  Site.Store.SetPictureTitle(*Site.Store.PictureSlots.Items(0), QStringLiteral("Edited"));
  Site.Store.ScheduleGallerySave(false);
  Site.Store.Connection.FTPFolder = QStringLiteral("/www/");
  Publish();
  EXPECT_FALSE(Site.Store.GallerySavePending());
  ASSERT_EQ(Uploader.Batches.size(), 1u);
  EXPECT_NE(Uploader.Batches[0].Bytes.at("qvl_1_1.html").find("title=\"Edited\""),
            std::string::npos);
  TSingleFileSystem settings(QFile::encodeName(Site.SettingsPath).toStdString(), fmOpenRead);
  EXPECT_NE(ReadStoredFile(settings, "\\Connection.xml").find("<FTPFolder>/www/</FTPFolder>"),
            std::string::npos);
}

// --- What a kill leaves

// After a power cut the disk holds what was synced and, of the rest, any
// part in any order.  The start of a run moves a new folder's work onto the
// galleries, in the collection, and then clears FTPModified in the settings:
// were the settings to reach the disk without the galleries' flags, the next
// publish would send nothing.
TEST_F(PublishRunTest, TheSettingsClearAFlagOnlyOnceItsWorkIsOnTheDisk) {
  class TSyncOrder : public TDiskFaults {
   public:
    int BeforeWrite(const std::string& file, int64_t, int32_t) override {
      if (file.ends_with(".qvc")) CollectionUnsynced = true;
      if (file.ends_with(".qvs") && CollectionUnsynced && !Sending) ++SettingsBeforeCollection;
      return 0;
    }
    int BeforeFlush(const std::string& file) override {
      if (file.ends_with(".qvc")) CollectionUnsynced = false;
      return 0;
    }
    bool CollectionUnsynced = false;
    bool Sending = false;
    int SettingsBeforeCollection = 0;
  } order;
  struct TNoting : TRecordingUploader {
    using TRecordingUploader::TRecordingUploader;
    bool UploadFiles(const QString& caption, const TUploadNames& names) override {
      *Sending = true;
      return TRecordingUploader::UploadFiles(caption, names);
    }
    bool* Sending = nullptr;
  } uploader(Site.Store);
  uploader.Sending = &order.Sending;
  Site.Store.OpenSettingsContainer(Site.SettingsPath);
  Site.Store.AppVars.FTPModified = true;
  ASSERT_TRUE(Site.Store.SaveAppSettings());
  Window.Dialog = [&](TPublishRun& run) { return run.UploadGalleries(uploader); };
  SetDiskFaults(&order);
  Publish();
  SetDiskFaults(nullptr);
  EXPECT_TRUE(order.Sending);
  EXPECT_EQ(order.SettingsBeforeCollection, 0);
}

// What the next publish must send is on disk before anything relies on it: a
// copy of the container files taken at a chosen moment is what a kill (a
// crash, a power cut) leaves then, and the program started again on it sends
// exactly what the server lacks.
// As the program starts on the containers a kill left, without their closing saves.
void StartAgain(TCollectionStore& store, const QString& resources, const QString& settings,
                const QString& collection) {
  store.OpenResourceContainer(resources);
  store.OpenSettingsContainer(settings);
  store.LoadAppSettings();
  store.LoadConnection();
  store.OpenCollectionContainer(collection);
  store.LoadCollectionSettings();
  store.LoadGalleryList();
  store.LoadShownGallery(store.AppVars.LastGalleryID);
}

TEST_F(PublishRunTest, AKillAtAnyPointLeavesWhatTheNextPublishCompletes) {
  using TNames = std::set<std::string>;
  const auto names = [](std::initializer_list<TUploadNames> parts) {
    TNames all;
    for (const TUploadNames& p : parts) all.insert(p.begin(), p.end());
    return all;
  };

  struct TKillCase {
    const char* Name;
    std::function<void(TCollectionStore&)> Arrange;
    // The kill comes before this batch (0 for the first) is sent; -1: after
    // the run.
    int KillBefore;
    // Batches the run sends in all; -1 for every one.
    int LoseConnectionAfter;
    TNames Lacking;
  };
  const TKillCase cases[] = {
      {"a new folder: after the first gallery",
       [](TCollectionStore& s) { s.AppVars.FTPModified = true; }, 1, -1,
       names({kPages2, kPictures2, kTheme})},
      // As a collection of added pictures has them.
      {"a first publish of pictures flagged one by one: after the first gallery",
       [](TCollectionStore& s) {
         s.AppVars.FTPModified = true;
         for (const char* id : {"1", "2"}) s.GalleryList.Find(id)->PictureListModified = true;
       },
       1, -1, names({kPages2, kPictures2, kTheme})},
      {"new gallery titles: after the first gallery",
       [](TCollectionStore& s) { s.AppVars.GalleryTitleModified = true; }, 1, -1, names({kPages2})},
      {"a publish-all stopped after the first gallery",
       [](TCollectionStore& s) { s.AppVars.PublishAll = true; }, -1, 1,
       names({kPages2, kPictures2, kTheme})},
      {"a new folder: after the whole run",
       [](TCollectionStore& s) { s.AppVars.FTPModified = true; },
       -1,
       -1,
       {}},
      {"a new theme and link: after the whole run",
       [](TCollectionStore& s) {
         s.SetTheme("14");
         s.SetShowLink(false);
       },
       -1,
       -1,
       {}},
  };
  for (const TKillCase& c : cases) {
    SCOPED_TRACE(c.Name);
    SetUp();
    Site.Store.OpenSettingsContainer(Site.SettingsPath);
    c.Arrange(Site.Store);
    // As the window leaves them: every flag written when it was raised.
    Site.Store.SaveAppSettings();
    Site.Store.SaveConnection();
    Site.Store.SaveCollectionSettings();
    Site.Store.SaveGalleryList();

    const QString collectionCopy = Site.Dir.filePath(QStringLiteral("killed.qvc"));
    const QString settingsCopy = Site.Dir.filePath(QStringLiteral("killed.qvs"));
    const auto kill = [&] {
      QFile::remove(collectionCopy);
      QFile::remove(settingsCopy);
      ASSERT_TRUE(QFile::copy(Site.CollectionPath, collectionCopy));
      ASSERT_TRUE(QFile::copy(Site.SettingsPath, settingsCopy));
    };
    struct TKillingUploader : TRecordingUploader {
      using TRecordingUploader::TRecordingUploader;
      bool UploadFiles(const QString& caption, const TUploadNames& names) override {
        if (static_cast<int>(Batches.size()) == KillBefore && Connected()) {
          Kill();
          SentBeforeKill = Batches;
        }
        return TRecordingUploader::UploadFiles(caption, names);
      }
      int KillBefore = -1;
      std::function<void()> Kill;
      std::vector<TSentBatch> SentBeforeKill;
    } uploader(Site.Store);
    uploader.KillBefore = c.KillBefore;
    uploader.LoseConnectionAfter = c.LoseConnectionAfter;
    uploader.Kill = kill;
    uploader.SentBeforeKill.clear();
    Window.Dialog = [&](TPublishRun& run) { return run.UploadGalleries(uploader); };
    Publish();
    if (c.KillBefore < 0) {
      kill();
      uploader.SentBeforeKill = uploader.Batches;
    }
    TNames onServer;
    for (const TSentBatch& b : uploader.SentBeforeKill)
      onServer.insert(b.Names.begin(), b.Names.end());

    // Started again on what the kill left, with no closing saves.
    Site.Store.ResourceContainer.reset();
    TCollectionStore store;
    StartAgain(store, Site.ResourcesPath, settingsCopy, collectionCopy);
    TRecordingWindow window(&store);
    TRecordingUploader next(store);
    window.Dialog = [&](TPublishRun& run) { return run.UploadGalleries(next); };
    qv::Publish(store, window, kHomePage);
    TNames sent;
    for (const TSentBatch& b : next.Batches) sent.insert(b.Names.begin(), b.Names.end());
    EXPECT_EQ(sent, c.Lacking);
    // Nothing the kill left unsent is lost, and nothing sent goes again.
    TNames none;
    std::set_intersection(sent.begin(), sent.end(), onServer.begin(), onServer.end(),
                          std::inserter(none, none.end()));
    EXPECT_TRUE(none.empty());
    store.CloseCollectionContainer();
    Site.Store.OpenResourceContainer(Site.ResourcesPath);
  }
}

// --- Pictures taken out

// The store's part of deleting or cutting a picture in the window: the slot
// emptied in the shown gallery, its flag and its file written, its copies
// gone from the collection.
void TakePictureOut(TCollectionStore& store, const std::string& galleryID, int slot) {
  store.LoadShownGallery(galleryID);
  store.PictureSlots.Set(slot - 1, nullptr);
  store.MarkShownGalleryModified();
  store.ScheduleGallerySave(true);
  for (const char letter : {'t', 'm', 'l'})
    store.CollectionContainer->DeleteFile(
        TCollectionStore::PictureImageName(galleryID, slot, letter));
}

std::set<std::string> SlotFiles(const std::string& galleryID, int slot, bool page = true) {
  const std::string stem = "qvl_" + galleryID + "_" + std::to_string(slot);
  std::set<std::string> names{stem + "t.jpg", stem + "m.jpg", stem + "l.jpg"};
  if (page) names.insert(stem + ".html");
  return names;
}

std::set<std::string> Without(std::set<std::string> all, const std::set<std::string>& gone) {
  for (const std::string& name : gone) all.erase(name);
  return all;
}

// Names like ours that no empty slot of a changed gallery makes, and one
// that gallery 2's empty slot 5 does.
const std::set<std::string> kStrays = {"qvl_1_3o.jpg",  "qvl_1_3.html.bak", "qvl_1_30.html",
                                       "qvl_11_3.html", "qvl_1_11.html",    "qvl_1_3.HTML",
                                       "qvl_2_5.html",  "mine.html"};

struct TTakeOutCase {
  const char* Name;
  std::function<void(TCollectionStore&, TRecordingUploader&)> Arrange;
  std::set<std::string> Gone;
};

// The publish that sends a gallery whose pictures were deleted or cut takes
// the page and the three copies of each empty slot off the server, and
// nothing else; a whole publish takes off those the server lists.
TEST_F(PublishRunTest, APictureTakenOutLeavesTheServerWithThePublishOfItsGallery) {
  const TTakeOutCase cases[] = {
      {"picture 3 deleted",
       [](TCollectionStore& s, TRecordingUploader&) { TakePictureOut(s, "1", 3); },
       SlotFiles("1", 3)},
      // Page 1 is the gallery's first page whatever slot 1 holds.
      {"picture 1 cut", [](TCollectionStore& s, TRecordingUploader&) { TakePictureOut(s, "1", 1); },
       SlotFiles("1", 1, false)},
      {"the only picture of another gallery, one of its copies already gone",
       [](TCollectionStore& s, TRecordingUploader& u) {
         u.Server.erase("qvl_2_2m.jpg");
         TakePictureOut(s, "2", 2);
       },
       {"qvl_2_2.html", "qvl_2_2t.jpg", "qvl_2_2l.jpg", "qvl_2_5.html"}},
      // Every name of every empty slot asked for, most of them not there.
      {"a server that cannot list",
       [](TCollectionStore& s, TRecordingUploader& u) {
         u.CanList = false;
         TakePictureOut(s, "1", 3);
       },
       SlotFiles("1", 3)},
      {"a title edited",
       [](TCollectionStore& s, TRecordingUploader&) {
         s.SetPictureTitle(*s.PictureSlots.Items(0), QStringLiteral("New"));
       },
       {}},
      // What a site published before these deletions existed may hold.
      {"a whole publish",
       [](TCollectionStore& s, TRecordingUploader&) { s.AppVars.PublishAll = true; },
       {"qvl_2_5.html"}},
  };
  for (const TTakeOutCase& c : cases) {
    SCOPED_TRACE(c.Name);
    SetUp();
    Uploader.Server.clear();
    Uploader.CanList = true;
    Site.Store.AppVars.PublishAll = true;
    Publish();
    Uploader.Server.insert(kStrays.begin(), kStrays.end());
    c.Arrange(Site.Store, Uploader);
    const std::set<std::string> before = Uploader.Server;
    ASSERT_TRUE(std::includes(before.begin(), before.end(), c.Gone.begin(), c.Gone.end()));
    Uploader.Deleted.clear();
    Uploader.Listings = 0;
    Publish();
    EXPECT_EQ(Uploader.Server, Without(before, c.Gone));
    EXPECT_TRUE(Window.Messages.empty());
    EXPECT_TRUE(Asked().empty());
    EXPECT_FALSE(Gallery("1").PictureListModified || Gallery("2").PictureListModified ||
                 Gallery("1").PutBackFromRemoved || Gallery("2").PutBackFromRemoved);
    EXPECT_EQ(Uploader.Listings, 1);
    const std::set<std::string> deleted(Uploader.Deleted.begin(), Uploader.Deleted.end());
    if (Uploader.CanList) {
      EXPECT_EQ(deleted, c.Gone);
    } else {
      // Blind: every name of gallery 1's slots 2 to 10, each asked for once.
      std::set<std::string> all;
      for (int slot = 2; slot <= 10; ++slot) all.merge(SlotFiles("1", slot));
      EXPECT_EQ(deleted, all);
      EXPECT_EQ(Uploader.Deleted.size(), all.size());
    }
    // Done once: the next publish lists and deletes nothing.
    Uploader.Deleted.clear();
    Uploader.Listings = 0;
    Publish();
    EXPECT_TRUE(Uploader.Deleted.empty());
    EXPECT_EQ(Uploader.Listings, 0);
  }
}

// A run stopped or killed before the emptied slots' files are off the
// server leaves the flag that asks for them, on disk, and the next publish
// deletes them.
TEST_F(PublishRunTest, ARunCutShortLeavesTheEmptiedSlotsToTheNextPublish) {
  const struct {
    const char* Name;
    int DeletesBeforeLoss;
    bool Kill;
  } cases[] = {
      {"stopped after the first deletion", 1, false},
      {"killed before the first deletion", -1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    SetUp();
    Site.Store.OpenSettingsContainer(Site.SettingsPath);
    Site.Store.SaveConnection();
    Uploader.Server.clear();
    Site.Store.AppVars.PublishAll = true;
    Publish();
    const std::set<std::string> whole = Uploader.Server;
    TakePictureOut(Site.Store, "1", 3);

    const QString collectionCopy = Site.Dir.filePath(QStringLiteral("killed.qvc"));
    const QString settingsCopy = Site.Dir.filePath(QStringLiteral("killed.qvs"));
    struct TKillingUploader : TRecordingUploader {
      using TRecordingUploader::TRecordingUploader;
      bool DeleteFiles(const QString& caption, const TUploadNames& names) override {
        if (Kill) std::exchange(Kill, nullptr)();
        return TRecordingUploader::DeleteFiles(caption, names);
      }
      std::function<void()> Kill;
    } uploader(Site.Store);
    uploader.Server = whole;
    uploader.DeletesBeforeLoss = c.DeletesBeforeLoss;
    std::set<std::string> atKill;
    if (c.Kill)
      uploader.Kill = [&] {
        QFile::remove(collectionCopy);
        QFile::remove(settingsCopy);
        ASSERT_TRUE(QFile::copy(Site.CollectionPath, collectionCopy));
        ASSERT_TRUE(QFile::copy(Site.SettingsPath, settingsCopy));
        atKill = uploader.Server;
      };
    Window.Dialog = [&](TPublishRun& run) { return run.UploadGalleries(uploader); };
    Publish();

    if (c.Kill) {
      // Started again on what the kill left, with no closing saves.
      ASSERT_EQ(atKill, whole);
      Site.Store.ResourceContainer.reset();
      TCollectionStore store;
      StartAgain(store, Site.ResourcesPath, settingsCopy, collectionCopy);
      EXPECT_TRUE(store.GalleryList.Find("1")->PictureListModified);
      TRecordingWindow window(&store);
      TRecordingUploader again(store);
      again.Server = atKill;
      window.Dialog = [&](TPublishRun& run) { return run.UploadGalleries(again); };
      qv::Publish(store, window, kHomePage);
      EXPECT_EQ(again.Server, Without(whole, SlotFiles("1", 3)));
      EXPECT_TRUE(window.Messages.empty());
      store.CloseCollectionContainer();
      Site.Store.OpenResourceContainer(Site.ResourcesPath);
    } else {
      EXPECT_EQ(uploader.Deleted.size(), 1u);
      EXPECT_TRUE(Gallery("1").PictureListModified);
      EXPECT_EQ(Asked(), std::set<std::string>{"1"});
      TRecordingUploader next(Site.Store);
      next.Server = uploader.Server;
      Window.Dialog = [&](TPublishRun& run) { return run.UploadGalleries(next); };
      Publish();
      EXPECT_EQ(next.Server, Without(whole, SlotFiles("1", 3)));
      EXPECT_FALSE(Gallery("1").PictureListModified);
      EXPECT_TRUE(Asked().empty());
    }
  }
}

// --- Faults

// The first write of a run (what is left, put on the galleries) fails: the
// flags stay as they were, so the next publish sends the whole site again,
// and the run says so.
TEST_F(PublishRunTest, WhatCannotBeWrittenDownIsSentWholeTheNextTime) {
  struct TFirstWriteFails : TDiskFaults {
    int BeforeWrite(const std::string&, int64_t, int32_t) override {
      return Writes++ == 0 ? EIO : 0;
    }
    int Writes = 0;
  } disk;
  bool wholeNext = false;
  Window.Dialog = [&](TPublishRun& run) {
    SetDiskFaults(&disk);
    const bool uploaded = run.UploadGalleries(Uploader);
    SetDiskFaults(nullptr);
    wholeNext = run.WholeSiteNextTime;
    return uploaded;
  };
  Site.Store.AppVars.FTPModified = true;
  Uploader.LoseConnectionAfter = 1;
  Publish();
  ASSERT_GT(disk.Writes, 1);
  EXPECT_EQ(Uploader.Batches.size(), 1u);
  EXPECT_TRUE(wholeNext);
  EXPECT_TRUE(Site.Store.AppVars.FTPModified);
  EXPECT_FALSE(Gallery("2").PutBackFromRemoved);
  EXPECT_EQ(Asked(), (std::set<std::string>{"1", "2", "theme"}));
}

TEST_F(PublishRunTest, AGalleryTheGeneratorFailsOnSendsNothingAndStaysUnpublished) {
  // Gallery 2's file is gone and one of its images has no slot number: the
  // rebuild fails before anything of it is written.
  TSingleFileSystem& sfs = *Site.Store.CollectionContainer;
  sfs.DeleteFile("\\qvl_2.xml");
  WriteStoredFile(sfs, "\\qvl_2_xl.jpg", "x");
  Gallery("2").PictureListModified = true;
  Site.Store.AppVars.GalleryTitleModified = true;
  Publish();
  EXPECT_EQ(Uploader.Names(), (std::vector<TUploadNames>{kPages1}));
  EXPECT_TRUE(Gallery("2").PictureListModified);
  // Its pages still carry the old titles: a flag that asks for them stays.
  EXPECT_EQ(Asked(), std::set<std::string>{"2"});
}

TEST_F(PublishRunTest, APictureCopyThatCannotBeMadeFailsItsWholeBatch) {
  Site.Store.CollectionContainer->DeleteFile("\\qvl_2_2l.jpg");
  Gallery("2").PutBackFromRemoved = true;
  Site.Store.AppVars.FTPModified = true;
  Publish();
  // Pages and the first two copies of gallery 2 were staged, none was sent.
  EXPECT_EQ(Uploader.Names(), (std::vector<TUploadNames>{Join({kPages1, kPictures1}), kTheme}));
  EXPECT_TRUE(Gallery("2").PutBackFromRemoved);
  EXPECT_EQ(Asked(), std::set<std::string>{"2"});
  EXPECT_EQ(Window.Reloads, 1);
}

TEST_F(PublishRunTest, ABatchIsSentOnlyWhenEveryListedFileIsStaged) {
  TSingleFileSystem& sfs = *Site.Store.CollectionContainer;
  sfs.ForceDirectories(StagingFolder);
  WriteStoredFile(sfs, StagingFolder + "a.html", "a");
  WriteStoredFile(sfs, StagingFolder + "b c.html", "b");
  TPublishRun run(Site.Store, Window, kHomePage);
  EXPECT_TRUE(run.AllStaged({}));
  EXPECT_TRUE(run.AllStaged({"a.html"}));
  EXPECT_FALSE(run.AllStaged({"a.html", "missing.html"}));
  EXPECT_FALSE(run.AllStaged({"b c.html"}));
}

TEST_F(PublishRunTest, AFailedUploadOrALostConnectionKeepsTheFlags) {
  Site.Store.AppVars.GalleryTitleModified = true;
  Gallery("1").TitleModified = true;
  Uploader.Succeed = false;
  Publish();
  EXPECT_EQ(Uploader.Batches.size(), 2u);
  EXPECT_TRUE(Gallery("1").TitleModified);
  EXPECT_EQ(Asked(), (std::set<std::string>{"1", "2"}));
  EXPECT_EQ(Window.Reloads, 0);

  Uploader.Batches.clear();
  Uploader.Succeed = true;
  Uploader.LoseConnectionAfter = 1;
  Publish();
  EXPECT_EQ(Uploader.Names(), (std::vector<TUploadNames>{kPages1}));
  EXPECT_FALSE(Gallery("1").TitleModified);
  EXPECT_EQ(Asked(), std::set<std::string>{"2"});
  EXPECT_EQ(Window.Reloads, 1);
}

TEST_F(PublishRunTest, TheRunTellsWhatItLeftForNextTime) {
  // The second batch fails: the first gallery stays sent, the theme goes.
  struct TFailSecond : TRecordingUploader {
    using TRecordingUploader::TRecordingUploader;
    bool UploadFiles(const QString& caption, const TUploadNames& names) override {
      return TRecordingUploader::UploadFiles(caption, names) && Batches.size() != 2;
    }
  } failSecond(Site.Store);
  bool whole = false;
  std::vector<std::string> unsent;
  bool themeUnsent = false;
  TPublishUploader* uploader = &failSecond;
  Window.Dialog = [&](TPublishRun& run) {
    const bool uploaded = run.UploadGalleries(*uploader);
    whole = run.Whole;
    unsent = run.Unsent;
    themeUnsent = run.ThemeUnsent;
    return uploaded;
  };
  Site.Store.AppVars.FTPModified = true;
  Publish();
  EXPECT_FALSE(whole);
  EXPECT_EQ(unsent, std::vector<std::string>{"2"});
  EXPECT_FALSE(themeUnsent);
  EXPECT_EQ(Asked(), std::set<std::string>{"2"});

  // The connection lost after the first batch: the rest was not reached.
  Site.Store.AppVars.FTPModified = true;
  uploader = &Uploader;
  Uploader.LoseConnectionAfter = 1;
  Publish();
  EXPECT_FALSE(whole);
  EXPECT_EQ(unsent, std::vector<std::string>{"2"});
  EXPECT_TRUE(themeUnsent);
  EXPECT_EQ(Asked(), (std::set<std::string>{"2", "theme"}));

  Uploader.LoseConnectionAfter = -1;
  Publish();
  EXPECT_TRUE(whole);
  EXPECT_TRUE(unsent.empty());
  EXPECT_FALSE(themeUnsent);
  EXPECT_TRUE(CollectionFlagsClear());
}

struct TFirstGalleryCase {
  const char* Name;
  std::function<void(TCollectionStore&)> Change;
  std::string IndexOf;
};

TEST_F(PublishRunTest, TheIndexPageIsThePageOfTheFirstGalleryOfTheCurrentOrder) {
  const auto order = [](std::vector<std::string> shown, std::vector<std::string> removed) {
    return [shown, removed](TCollectionStore& s) {
      std::vector<TGalleryDetails*> a, b;
      for (const auto& id : shown) a.push_back(s.GalleryList.Find(id));
      for (const auto& id : removed) b.push_back(s.GalleryList.Find(id));
      s.SetGalleryOrder(a, b);
    };
  };
  const TFirstGalleryCase cases[] = {
      {"moved down", order({"2", "1"}, {"3"}), "2"},
      {"removed", order({"2"}, {"1", "3"}), "2"},
      {"deleted after it was removed",
       [&](TCollectionStore& s) {
         order({"2"}, {"1", "3"})(s);
         s.GalleryList.Delete(s.GalleryList.IndexOf("1"));
       },
       "2"},
      {"unchanged", [](TCollectionStore& s) { s.AppVars.GalleryOrderModified = true; }, "1"},
  };
  for (const TFirstGalleryCase& c : cases) {
    SCOPED_TRACE(c.Name);
    SetUp();
    // As read from GalleryList.xml before the change.
    Site.Store.AppVars.FirstGalleryID = "1";
    c.Change(Site.Store);
    Publish();
    int indexes = 0;
    for (const auto& batch : Uploader.Batches) {
      const auto it = batch.Bytes.find("index.html");
      if (it == batch.Bytes.end()) continue;
      ++indexes;
      EXPECT_EQ(it->second, batch.Bytes.at("qvl_" + c.IndexOf + "_1.html"));
      EXPECT_EQ(*(std::find(batch.Names.begin(), batch.Names.end(), "index.html") - 1),
                "qvl_" + c.IndexOf + "_1.html");
    }
    EXPECT_EQ(indexes, 1);
  }
}

TEST_F(PublishRunTest, GalleriesWhoseIDsAreNoNumbersAreSkippedWithAMessage) {
  Site.AddGallery({"x9", QStringLiteral("Imported"), false, {{1}}});
  Site.AddGallery({"5 6", QStringLiteral("Odd"), false, {{1}}});
  Site.AddGallery({"y", QStringLiteral("Removed anyway"), true, {{1}}});
  Site.Store.AppVars.PublishAll = true;
  Publish();
  ASSERT_EQ(Window.Messages.size(), 1u);
  EXPECT_EQ(Window.Messages[0],
            kSkippedGalleriesMessage + QStringLiteral("\r\n\r\nImported (ID x9)\r\nOdd (ID 5 6)"));
  EXPECT_EQ(Uploader.Names(), (std::vector<TUploadNames>{Join({kPages1, kPictures1}),
                                                         Join({kPages2, kPictures2}), kTheme}));
  for (const auto& batch : Uploader.Batches)
    for (const auto& [name, bytes] : batch.Bytes) {
      EXPECT_TRUE(IsSafeSiteName(name)) << name;
      EXPECT_EQ(bytes.find("Imported"), std::string::npos) << name;
      EXPECT_EQ(bytes.find("5 6"), std::string::npos) << name;
    }
}

}  // namespace
}  // namespace qv
