// The publish dialog's run: against the in-memory FTP server for each fault,
// and against a real one (pyftpdlib) for what a published site holds.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <set>

#include "PublishDialog.h"
#include "container/DiskDamage_test.h"
#include "publisher/CurlFtpClient.h"
#include "publisher/FakeFtpClient.h"
#include "publisher/SiteFixture_test.h"
#include "publisher/TestFtpServer.h"

namespace qv {
namespace {

using test::TFakeFtpClient;
using test::TRecordingWindow;
using test::TSiteFixture;

// The home page passed to every qv::Publish call and to the TPublishRun built by hand below.
const std::string kHomePage = "https://home.example/";

// Keeps every status the run shows.
class TRecordingDialog : public TPublishDialog {
 public:
  using TPublishDialog::TPublishDialog;
  // Keeps the status first, then shows it as usual, so the test can read the whole sequence after
  // the dialog is gone.
  void ShowStatus(const QString& text) override {
    Statuses.push_back(text);
    TPublishDialog::ShowStatus(text);
  }
  std::vector<QString> Statuses;
};

// Its members are public because the Arrange lambdas of the fault table reach into the fixture.
class PublishDialogTest : public testing::Test {
 public:  // the fault table's cases arrange the fixture
  // Also called again at the start of each table case. It resets the app vars and the connection
  // before rebuilding the collection, so no case inherits the previous one's settings.
  void SetUp() override {
    Site.Store.AppVars = TAppVars{};
    Site.Store.Connection = TConnectionDetails{};
    // Files expected on the server come only from the first two galleries (kGallery1, kGallery2).
    // The house-keeping test expects the files of the third to be deleted.
    Site.MakeCollection(QStringLiteral("Mine"), {{"1", QStringLiteral("One"), false, {{1}, {3}}},
                                                 {"2", QStringLiteral("Two"), false, {{2}}},
                                                 {"3", QStringLiteral("Three"), true, {{1}}}});
    // Theme 13's stylesheet and background plus a shared button image: the three names of kTheme,
    // picked through LastThemeID below.
    Site.MakeResources({{"\\Themes\\13\\qvl.css", "body {}"},
                        {"\\Themes\\13\\qvl_bg_a.gif", "a"},
                        {"\\Themes\\qvl-button.gif", "button"}});
    TAppVars& a = Site.Store.AppVars;
    a.LastThemeID = "13";
    a.ShowLink = true;
    // With FTPModified set, the first publish sends the whole site into the folder. Tests that
    // want only changes clear it in their Arrange.
    a.FTPModified = true;
    // Marking a gallery published clears these.
    Site.Store.GalleryList.Find("1")->TitleModified = true;
    Site.Store.GalleryList.Find("2")->TitleModified = true;
    TConnectionDetails& c = Site.Store.Connection;
    c.FTPHost = QStringLiteral("ftp.example");
    c.FTPUsername = QStringLiteral("alice");
    c.FTPPassword = QStringLiteral("s3cret pass");
    c.FTPFolder = QStringLiteral("www");
    // The run shows its dialog through this hook. It builds a TRecordingDialog on whatever Client
    // points at and routes both advices to Ask. Dialog points at it only while exec runs, so fault
    // hooks and watch timers can press its buttons.
    Window.Dialog = [this](TPublishRun& run) {
      TRecordingDialog dialog(run, *Client);
      dialog.AskHostError = [this](TConnectionDetails& c) { return Ask(HostAsked, c); };
      dialog.AskLoginError = [this](TConnectionDetails& c) { return Ask(LoginAsked, c); };
      Dialog = &dialog;
      if (Setup) Setup(dialog);
      dialog.exec();
      Dialog = nullptr;
      // Closed needs both that the run returned and that the dialog is hidden, so a dialog the run
      // left open fails every test that checks it.
      Closed = dialog.Finished() && !dialog.isVisible();
      Statuses = dialog.Statuses;
      return dialog.Uploaded;
    };
  }

  // Counts the advice and asks for a retry only when a case installed Correct and it returns true.
  // With Correct unset the advice is declined, as a cancelled window would be.
  bool Ask(int& asked, TConnectionDetails& c) {
    ++asked;
    return Correct && Correct(c);
  }
  void Publish() { qv::Publish(Site.Store, Window, kHomePage); }
  // True when every collection-wide change flag is clear.
  bool CollectionFlagsClear() const {
    const TAppVars& a = Site.Store.AppVars;
    return !(a.FTPModified || a.GalleryOrderModified || a.GalleryTitleModified ||
             a.CollectionNameModified || a.ShowLinkModified || a.ThemeModified);
  }
  // A gallery counts as published when none of its three change flags is left. The ID must exist
  // in the gallery list.
  bool Published(const std::string& galleryID) {
    const TGalleryDetails* g = Site.Store.GalleryList.Find(galleryID);
    return !g->TitleModified && !g->PictureListModified && !g->PutBackFromRemoved;
  }
  // Names the fake holds in one folder, as a sorted set. Passing "/" checks that nothing landed in
  // the login folder.
  std::set<std::string> ServerFiles(const std::string& folder = "/www") const {
    const auto names = Fake.FilesIn(folder);
    return {names.begin(), names.end()};
  }
  // Counts the fake's logged commands that start with prefix; rfind at 0 is a starts-with test, so
  // "STOR" counts every upload.
  int Count(const std::string& prefix) const {
    return static_cast<int>(std::count_if(Fake.Log.begin(), Fake.Log.end(),
                                          [&](const auto& c) { return c.rfind(prefix, 0) == 0; }));
  }

  TSiteFixture Site;
  TRecordingWindow Window{&Site.Store};
  TFakeFtpClient Fake;
  TFtpClient* Client = &Fake;
  TRecordingDialog* Dialog = nullptr;
  std::function<void(TRecordingDialog&)> Setup;
  std::function<bool(TConnectionDetails&)> Correct;
  int HostAsked = 0;
  int LoginAsked = 0;
  bool Closed = false;
  std::vector<QString> Statuses;
};

// Gallery 1 has 9 files: the index, a page for each of pictures 1 and 3, and the t, m and l image
// of each. The status "(1 of 9)" below counts against this set.
const std::set<std::string> kGallery1 = {"index.html",   "qvl_1_1.html", "qvl_1_3.html",
                                         "qvl_1_1t.jpg", "qvl_1_1m.jpg", "qvl_1_1l.jpg",
                                         "qvl_1_3t.jpg", "qvl_1_3m.jpg", "qvl_1_3l.jpg"};
// Gallery 2 has two pages but images only for picture 2, five files in all, as the status
// "qvl_2_2.html (2 of 5)" shows.
const std::set<std::string> kGallery2 = {"qvl_2_1.html", "qvl_2_2.html", "qvl_2_2t.jpg",
                                         "qvl_2_2m.jpg", "qvl_2_2l.jpg"};
const std::set<std::string> kTheme = {"qvl.css", "qvl_bg_a.gif", "qvl-button.gif"};

// Union of the expected file sets, e.g. Join({kGallery1, kGallery2, kTheme}) gives the 17 files of
// the whole site.
std::set<std::string> Join(std::initializer_list<std::set<std::string>> parts) {
  std::set<std::string> all;
  for (const auto& p : parts) all.insert(p.begin(), p.end());
  return all;
}

TEST_F(PublishDialogTest, AWholeRunSendsEverythingIntoTheNormalisedFolderAndSaysSo) {
  // The bar while one large picture goes: its size, and the count growing.
  QTimer watch;
  watch.setInterval(0);
  std::vector<std::pair<int, int>> bar;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (Dialog != nullptr && !Dialog->Statuses.empty() &&
        Dialog->Statuses.back().contains(QStringLiteral("qvl_1_3l.jpg")))
      bar.emplace_back(Dialog->TntProgressBar1->maximum(), Dialog->TntProgressBar1->value());
  });
  watch.start();
  Publish();
  watch.stop();
  const int size = static_cast<int>(Site.Stored("\\qvl_1_3l.jpg").size());
  // More than three samples show the pump ran several times during one file. The first sample must
  // be the file's size at zero and later ones must never shrink. The last must pass half: for a
  // 40000-byte image it must exceed 20000.
  ASSERT_GT(bar.size(), 3u);
  EXPECT_EQ(bar.front(), std::make_pair(size, 0));
  for (size_t i = 1; i < bar.size(); ++i) {
    EXPECT_EQ(bar[i].first, size);
    EXPECT_GE(bar[i].second, bar[i - 1].second);
  }
  EXPECT_GT(bar.back().second, size / 2);
  EXPECT_TRUE(Closed);
  EXPECT_EQ(ServerFiles(), Join({kGallery1, kGallery2, kTheme}));
  EXPECT_TRUE(ServerFiles("/").empty());
  // The bare "www" is saved back as "/www/".
  EXPECT_EQ(Site.Store.Connection.FTPFolder, QStringLiteral("/www/"));
  EXPECT_TRUE(CollectionFlagsClear());
  EXPECT_TRUE(Published("1") && Published("2"));
  EXPECT_TRUE(Window.Messages.empty());
  EXPECT_EQ(Window.Reloads, 1);
  ASSERT_FALSE(Statuses.empty());
  EXPECT_EQ(Statuses.front(), QStringLiteral("Connecting to 'ftp.example'"));
  EXPECT_EQ(Statuses[1], QStringLiteral("Connected"));
  EXPECT_EQ(Statuses.back(), QStringLiteral("Transaction complete"));
  for (const char* s : {"Checking files...", "House keeping...", "Disconnecting...",
                        "Gallery: One\nUploading: qvl_1_1.html (1 of 9)",
                        "Gallery: Two\nUploading: qvl_2_2.html (2 of 5)",
                        "Theme files\nUploading: qvl.css (1 of 3)"})
    EXPECT_NE(std::find(Statuses.begin(), Statuses.end(), QString::fromUtf8(s)), Statuses.end())
        << s;
  // Pages and the stylesheet go as ASCII and images as binary, as the fake recorded per path.
  EXPECT_EQ(Fake.Types.at("/www/qvl_1_1.html"), TFtpTransferType::Ascii);
  EXPECT_EQ(Fake.Types.at("/www/qvl.css"), TFtpTransferType::Ascii);
  EXPECT_EQ(Fake.Types.at("/www/qvl_1_1t.jpg"), TFtpTransferType::Binary);
  EXPECT_EQ(Fake.Files.at("/www/qvl.css"), QByteArray("body {}"));
  EXPECT_EQ(Fake.Log.back(), "QUIT");

  // Nothing changed: nothing goes, and the end is a whole success again.
  Fake.Log.clear();
  // Nothing changed since the first run, so no STOR is sent, yet the run still ends on
  // "Transaction complete".
  Publish();
  EXPECT_EQ(Count("STOR"), 0);
  EXPECT_EQ(Statuses.back(), QStringLiteral("Transaction complete"));
}

TEST_F(PublishDialogTest, TheFolderIsMadeWhenAbsentOrEmptyAndFolderFormsBecomeOne) {
  // Each spelling gets a fresh fake whose login ends in /home. The files must land in the absolute
  // folder, never under /home, and the folder must be saved with both slashes.
  for (const char* folder : {"www", "/www", "www/", "/www/", "site/www"}) {
    SCOPED_TRACE(folder);
    Fake = TFakeFtpClient();
    Fake.Home = "/home";
    Fake.Folders.insert("/home");
    // "/site" exists but is empty: taken as absent, made again, which fails
    // quietly, and the change into it still works.
    Fake.Folders.insert("/site");
    Site.Store.AppVars.FTPModified = true;
    Site.Store.Connection.FTPFolder = QString::fromUtf8(folder);
    Publish();
    const std::string expected = folder[0] == 's' ? "/site/www" : "/www";
    EXPECT_EQ(Site.Store.Connection.FTPFolder, QString::fromStdString(expected + "/"));
    EXPECT_EQ(ServerFiles(expected), Join({kGallery1, kGallery2, kTheme}));
    EXPECT_TRUE(ServerFiles("/home").empty());
    EXPECT_EQ(Statuses.back(), QStringLiteral("Transaction complete"));
  }
  // Without a folder the files go where the login ends.
  Fake = TFakeFtpClient();
  Site.Store.AppVars.FTPModified = true;
  Site.Store.Connection.FTPFolder.clear();
  Publish();
  EXPECT_EQ(ServerFiles("/"), Join({kGallery1, kGallery2, kTheme}));
}

// --- Faults

struct TFaultCase {
  const char* Name;
  std::function<void(PublishDialogTest&)> Arrange;
  // How many times the host advice and the login advice must each be asked.
  int HostAsked;
  int LoginAsked;
  // Whether the run must report an upload; it is checked as Window.Reloads > 0.
  bool Uploaded;
  std::set<std::string> OnServer;  // in /www
  const char* Message;             // a part of the one message shown; "" for none
  // Gallery IDs that must end marked published; the others must stay asked for by the next
  // publish.
  std::vector<std::string> Published;
};

// Answers a command with a fault: the nth of those beginning with prefix.
std::function<std::optional<TFtpStatus>(const std::string&)> FaultAt(std::string prefix, int nth,
                                                                     TFtpStatus status) {
  // The counter is shared, so every copy of the returned lambda counts the same commands. With
  // prefix "STOR" and nth 4, the fourth upload gets the status and every other command passes.
  auto seen = std::make_shared<int>(0);
  return [=](const std::string& command) -> std::optional<TFtpStatus> {
    if (command.rfind(prefix, 0) == 0 && ++*seen == nth) return status;
    return std::nullopt;
  };
}

TEST_F(PublishDialogTest, EachFaultEndsTheRunAsItShould) {
  // A lost connection carries code 0; a refusal carries the server's 553 and its text, which the
  // message must quote.
  const TFtpStatus lost{TFtpError::Lost, 0, QStringLiteral("The connection was lost.")};
  const TFtpStatus refused{TFtpError::Refused, 553, QStringLiteral("553 Not allowed.")};
  const TFaultCase cases[] = {
      {"a slow 530: the login advice, cancelled",
       [](PublishDialogTest& t) { t.Site.Store.Connection.FTPPassword = QStringLiteral("wrong"); },
       0,
       1,
       false,
       {},
       "",
       {}},
      {"a 530 corrected by the login advice",
       [](PublishDialogTest& t) {
         // Wrong password first, then Correct supplies the right one and asks to retry: one login
         // advice, then the whole site.
         t.Site.Store.Connection.FTPPassword = QStringLiteral("wrong");
         t.Correct = [](TConnectionDetails& c) {
           c.FTPPassword = QStringLiteral("s3cret pass");
           return true;
         };
       },
       0,
       1,
       true,
       Join({kGallery1, kGallery2, kTheme}),
       "",
       {"1", "2"}},
      {"a refused port: the host advice, cancelled",
       [](PublishDialogTest& t) { t.Fake.HostReachable = false; },
       1,
       0,
       false,
       {},
       "",
       {}},
      {"a host corrected by the host advice",
       [](PublishDialogTest& t) {
         // The host is unreachable until the advice changes it and makes the fake reachable, so
         // the retry connects and publishes everything.
         t.Fake.HostReachable = false;
         t.Correct = [&t](TConnectionDetails& c) {
           c.FTPHost = QStringLiteral("ftp.other");
           t.Fake.HostReachable = true;
           return true;
         };
       },
       1,
       0,
       true,
       Join({kGallery1, kGallery2, kTheme}),
       "",
       {"1", "2"}},
      {"a refused STOR in the second gallery",
       [&](PublishDialogTest& t) { t.Fake.Fault = FaultAt("STOR qvl_2_2m.jpg", 1, refused); },
       0,
       0,
       true,
       Join({kGallery1, {"qvl_2_1.html", "qvl_2_2.html", "qvl_2_2t.jpg"}, kTheme}),
       "553 Not allowed.\n\nThese will be sent the next time you publish:\nGallery: Two",
       {"1"}},
      {"the connection dropped after file 3",
       [&](PublishDialogTest& t) { t.Fake.Fault = FaultAt("STOR", 4, lost); },
       0,
       0,
       false,
       {"index.html", "qvl_1_1.html", "qvl_1_3.html"},
       "The connection was lost.\n\nThese will be sent the next time you publish:\nGallery: "
       "One\nGallery: Two\nthe theme files",
       {}},
      {"the connection dropped after the first gallery",
       [&](PublishDialogTest& t) { t.Fake.Fault = FaultAt("STOR", 10, lost); },
       0,
       0,
       true,
       kGallery1,
       "next time you publish:\nGallery: Two\nthe theme files",
       {"1"}},
      {"a damaged large image in the first gallery",
       [](PublishDialogTest& t) {
         // Bytes of its own, so that the damage hits this image alone.
         const std::string large = test::JpegBytes(641, 427, Qt::magenta);
         // Bytes of its own are written into the container, then those bytes are damaged in the
         // collection file. Gallery 1 cannot be read and stays for next time, while gallery 2 and
         // the theme still go.
         WriteStoredFile(*t.Site.Store.CollectionContainer, "\\qvl_1_3l.jpg", large);
         test::DamageStoredBytes(t.Site.CollectionPath, large);
       },
       0,
       0,
       true,
       Join({kGallery2, kTheme}),
       "These will be sent the next time you publish:\nGallery: One\nPicture 3 \"Title here\" "
       "cannot be read. Its image qvl_1_3l.jpg is damaged in the collection file",
       {"2"}},
      {"an exception in the middle of the run",
       [](PublishDialogTest& t) {
         // The hook throws on the first page of gallery 2. Gallery 1 is already complete and stays
         // published, and the exception's text reaches the message box.
         t.Fake.Fault = [](const std::string& command) -> std::optional<TFtpStatus> {
           if (command == "STOR qvl_2_1.html") throw std::runtime_error("The disk went away.");
           return std::nullopt;
         };
       },
       0,
       0,
       false,
       kGallery1,
       "The publish did not finish.\n\nThe disk went away.",
       {"1"}},
      {"a refused change into the folder",
       [&](PublishDialogTest& t) { t.Fake.Fault = FaultAt("CWD /www/", 1, refused); },
       0,
       0,
       false,
       {},
       "The folder \"/www/\" cannot be opened on the FTP server, so nothing was published.",
       {}},
      {"a line break in the password",
       [](PublishDialogTest& t) {
         // The password carries a line break and a further command. The run ends before logging
         // in; the message check further down also proves that the password is never shown.
         t.Site.Store.Connection.FTPPassword = QStringLiteral("s3cret\r\nDELE index.html");
       },
       0,
       0,
       false,
       {},
       "contains a line break or a NUL character",
       {}},
      {"a line break in the folder",
       [](PublishDialogTest& t) { t.Site.Store.Connection.FTPFolder = QStringLiteral("w\nw"); },
       0,
       0,
       false,
       {},
       "The folder or file name contains a line break",
       {}},
  };
  // Each case starts from a fresh SetUp and fake, with /www holding keep.txt. The counters are
  // reset before Arrange changes the fixture.
  for (const TFaultCase& c : cases) {
    SCOPED_TRACE(c.Name);
    SetUp();
    Fake = TFakeFtpClient();
    Fake.Folders.insert("/www");
    // keep.txt is no gallery file, so no case may delete it; it is added to every expected set
    // below.
    Fake.Files["/www/keep.txt"] = "k";
    Window.Messages.clear();
    HostAsked = LoginAsked = 0;
    Correct = nullptr;
    Closed = false;
    c.Arrange(*this);
    Publish();
    EXPECT_TRUE(Closed);
    EXPECT_EQ(HostAsked, c.HostAsked);
    EXPECT_EQ(LoginAsked, c.LoginAsked);
    EXPECT_EQ(Window.Reloads > 0, c.Uploaded);
    std::set<std::string> expected = c.OnServer;
    expected.insert("keep.txt");
    EXPECT_EQ(ServerFiles(), expected);
    // Never anything into the login folder.
    EXPECT_TRUE(ServerFiles("/").empty());
    // A run is whole only when both galleries end published.
    const bool whole = c.Published.size() == 2;
    // What was not sent stays asked for, and nothing else.
    std::set<std::string> asked;
    // The asked set holds every gallery not in Published, plus "theme" when OnServer lacks a theme
    // file. For the refused STOR case gallery 1 is published and the theme is on the server, so
    // only "2" is asked.
    for (const char* id : {"1", "2"})
      if (std::count(c.Published.begin(), c.Published.end(), id) == 0) asked.insert(id);
    if (!std::includes(c.OnServer.begin(), c.OnServer.end(), kTheme.begin(), kTheme.end()))
      asked.insert("theme");
    EXPECT_EQ(test::AskedOfNextPublish(Site.Store), asked);
    for (const char* id : {"1", "2"})
      EXPECT_EQ(Published(id), std::count(c.Published.begin(), c.Published.end(), id) == 1) << id;
    // An empty Message means no box may appear at all.
    if (*c.Message == 0) {
      EXPECT_TRUE(Window.Messages.empty());
    } else {
      ASSERT_EQ(Window.Messages.size(), 1u);
      // Line ends are normalised before the substring check, and no message may contain the
      // password.
      EXPECT_TRUE(Window.Messages[0].replace("\r\n", "\n").contains(QString::fromUtf8(c.Message)))
          << Window.Messages[0].toStdString();
      EXPECT_FALSE(Window.Messages[0].contains("s3cret"));
    }
    // A run that got going ends in its own words.
    if (std::count(Statuses.begin(), Statuses.end(), QStringLiteral("Connected")) == 1) {
      EXPECT_EQ(Statuses.back(),
                whole ? QStringLiteral("Transaction complete") : kNotFinishedStatus);
    }
    // Reloads is not reset by SetUp, so it is cleared here for the next case.
    Window.Reloads = 0;
  }
}

TEST_F(PublishDialogTest, StopEnterEscapeOrCloseStopTheTransferAndTheRunUnwinds) {
  // Four ways to stop: the button, Enter and Escape (Stop is the default button), and a close
  // request.
  const std::pair<const char*, std::function<void(TRecordingDialog&)>> ways[] = {
      {"Stop", [](TRecordingDialog& d) { d.TntButtonStop->click(); }},
      {"Enter", [](TRecordingDialog& d) { QTest::keyClick(&d, Qt::Key_Return); }},
      {"Escape", [](TRecordingDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
      {"close", [](TRecordingDialog& d) { d.close(); }},
  };
  for (const auto& [name, stop] : ways) {
    SCOPED_TRACE(name);
    Fake = TFakeFtpClient();
    Fake.Folders.insert("/www");
    Window.Messages.clear();
    Window.Reloads = 0;
    Site.Store.AppVars.FTPModified = true;
    // Pressed while the second picture of the first gallery is on its way:
    // the client's pump delivers it.
    auto stopNow = stop;
    // The hook fails nothing. On the STOR of qvl_1_1m.jpg it queues the stop with a zero-delay
    // singleShot, which runs only when the client's pump processes events during that transfer.
    // The m image therefore never arrives and only the first four files stay.
    Fake.Fault = [this, stopNow](const std::string& command) -> std::optional<TFtpStatus> {
      if (command == "STOR qvl_1_1m.jpg")
        QTimer::singleShot(0, Dialog, [this, stopNow] {
          // Pressing stop must not close the dialog while the run is still on the stack; the close
          // timer does that later.
          stopNow(*Dialog);
          // The dialog stays while the run is on the stack.
          EXPECT_TRUE(Dialog->isVisible());
        });
      return std::nullopt;
    };
    Publish();
    EXPECT_TRUE(Closed);
    EXPECT_EQ(ServerFiles(), (std::set<std::string>{"index.html", "qvl_1_1.html", "qvl_1_3.html",
                                                    "qvl_1_1t.jpg"}));
    // No DELE was sent, so a stopped run does no house keeping.
    EXPECT_EQ(Count("DELE"), 0);
    // Both galleries and the theme stay asked for by the next publish.
    EXPECT_EQ(test::AskedOfNextPublish(Site.Store), (std::set<std::string>{"1", "2", "theme"}));
    EXPECT_FALSE(Published("1"));
    EXPECT_EQ(Window.Reloads, 0);
    ASSERT_EQ(Window.Messages.size(), 1u);
    EXPECT_TRUE(Window.Messages[0].startsWith(kNotFinishedStatus));
    EXPECT_EQ(Statuses.back(), kNotFinishedStatus);
  }
}

// A stop leaves what the next run completes, and the end says only what is
// true: the box lists just what is left for next time, or does not come.
TEST_F(PublishDialogTest, AStoppedRunTellsWhatIsLeftAndTheNextPublishCompletesIt) {
  // Each case arranges the flags, names the command at which Stop is clicked and gives the exact
  // box text (or none). It also gives what the next, unhindered publish leaves on the server and
  // what it sends.
  const struct {
    const char* Name;
    std::function<void(PublishDialogTest&)> Arrange;
    const char* StopAt;
    const char* Message;  // "" for no box
    std::set<std::string> OnServerAfterNext;
    // What the next publish sends: only what the stop left.
    std::set<std::string> SentByNext;
  } cases[] = {
      {"publish-all, stopped at once",
       [](PublishDialogTest& t) {
         // PublishAll with every flag cleared: the run sends everything anyway. A stop at the
         // first STOR therefore leaves the whole site for next time.
         TAppVars& a = t.Site.Store.AppVars;
         a.FTPModified = false;
         a.PublishAll = true;
         for (const char* id : {"1", "2"}) t.Site.Store.GalleryList.Find(id)->TitleModified = false;
       },
       "STOR qvl_1_1.html",
       "The publish did not finish.\n\nThese will be sent the next time you publish:\nGallery: "
       "One\nGallery: Two\nthe theme files",
       Join({kGallery1, kGallery2, kTheme}), Join({kGallery1, kGallery2, kTheme})},
      {"publish-all, stopped in the second gallery",
       [](PublishDialogTest& t) {
         // Gallery 1 completes before the stop, so the next publish sends only gallery 2 and the
         // theme.
         TAppVars& a = t.Site.Store.AppVars;
         a.FTPModified = false;
         a.PublishAll = true;
       },
       "STOR qvl_2_2.html",
       "The publish did not finish.\n\nThese will be sent the next time you publish:\nGallery: "
       "Two\nthe theme files",
       Join({kGallery1, kGallery2, kTheme}), Join({kGallery2, kTheme})},
      {"a new folder, stopped in the second gallery", [](PublishDialogTest&) {},
       "STOR qvl_2_2.html",
       "The publish did not finish.\n\nThese will be sent the next time you publish:\nGallery: "
       "Two\nthe theme files",
       Join({kGallery1, kGallery2, kTheme}), Join({kGallery2, kTheme})},
      {"one gallery changed, stopped in it",
       [](PublishDialogTest& t) {
         // Only gallery 1 has a change, a title. The run sends just its index and pages, no
         // images, and a stop inside it leaves those three for the next publish.
         t.Site.Store.AppVars.FTPModified = false;
         t.Site.Store.GalleryList.Find("2")->TitleModified = false;
       },
       "STOR qvl_1_3.html",
       "The publish did not finish.\n\nThese will be sent the next time you publish:\nGallery: "
       "One",
       {"index.html", "qvl_1_1.html", "qvl_1_3.html"},
       {"index.html", "qvl_1_1.html", "qvl_1_3.html"}},
      {"all sent, stopped in the house keeping",
       [](PublishDialogTest& t) {
         // Files of a gallery 9 that is not in the collection. Everything is sent before the stop
         // falls on deleting one of them, so no box appears and the next run sends nothing; the
         // expected set shows it still removes the rest.
         t.Fake.Files["/www/qvl_9_1.html"] = "x";
         t.Fake.Files["/www/qvl_9_1t.jpg"] = "x";
       },
       "DELE qvl_9_1t.jpg",
       "",
       Join({kGallery1, kGallery2, kTheme}),
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    SetUp();
    Fake = TFakeFtpClient();
    Fake.Folders.insert("/www");
    Window.Messages.clear();
    c.Arrange(*this);
    // The stop is clicked inside the command hook, before the fake answers that command.
    const std::string stopAt = c.StopAt;
    Fake.Fault = [this, stopAt](const std::string& command) -> std::optional<TFtpStatus> {
      if (command == stopAt) Dialog->TntButtonStop->click();
      return std::nullopt;
    };
    Publish();
    EXPECT_TRUE(Closed);
    if (*c.Message == 0) {
      EXPECT_TRUE(Window.Messages.empty());
    } else {
      ASSERT_EQ(Window.Messages.size(), 1u);
      EXPECT_EQ(Window.Messages[0].replace("\r\n", "\n").toStdString(), c.Message);
    }

    // The next publish, by the "Publish" button, sends what was left.
    Fake.Fault = nullptr;
    Fake.Log.clear();
    Window.Messages.clear();
    Publish();
    EXPECT_TRUE(Window.Messages.empty());
    EXPECT_EQ(Statuses.back(), QStringLiteral("Transaction complete"));
    EXPECT_EQ(ServerFiles(), c.OnServerAfterNext);
    std::set<std::string> sent;
    // substr(5) drops "STOR " and leaves the file name.
    for (const std::string& command : Fake.Log)
      if (command.rfind("STOR ", 0) == 0) sent.insert(command.substr(5));
    EXPECT_EQ(sent, c.SentByNext);
    EXPECT_TRUE(CollectionFlagsClear());
    EXPECT_TRUE(Published("1") && Published("2"));
  }
}

// Stop pressed while the connect waits, just before it fails: the user's
// Stop ends the run, and no advice comes to ask for another try.
TEST_F(PublishDialogTest, AConnectThatFailsAfterAStopAsksNothing) {
  // A host failure and a login failure, each returned by the hook after Stop was clicked.
  const TFtpStatus failures[] = {
      {TFtpError::Host, 0, QStringLiteral("The host did not answer in time.")},
      {TFtpError::Login, 530, QStringLiteral("The login was refused: 530")},
  };
  for (const TFtpStatus& failure : failures) {
    SCOPED_TRACE(failure.Message.toStdString());
    Fake = TFakeFtpClient();
    Fake.Folders.insert("/www");
    Window.Messages.clear();
    HostAsked = LoginAsked = 0;
    Closed = false;
    Fake.Fault = [this, failure](const std::string& command) -> std::optional<TFtpStatus> {
      // Only USER triggers the hook: Stop is clicked and then the failure returned. The run must
      // treat the stop as the cause, so no advice is asked and no box is shown.
      if (command.rfind("USER ", 0) != 0) return std::nullopt;
      Dialog->TntButtonStop->click();
      return failure;
    };
    Publish();
    EXPECT_TRUE(Closed);
    EXPECT_EQ(HostAsked + LoginAsked, 0);
    EXPECT_TRUE(Window.Messages.empty());
    EXPECT_TRUE(ServerFiles().empty());
  }
}

TEST_F(PublishDialogTest, HouseKeepingDeletesOnlyFilesOfGalleriesNoLongerLive) {
  Fake.Folders.insert("/www");
  // Only a page names a gallery stale: the account owner's files that begin
  // like ours stay, and so do the pictures of a gallery without pages.
  const std::string kept[] = {
      "index.html",          "qvl.css",          "qvl_bg_a.gif",     "qvl-button.gif",
      "qvl_1_9.html",        "qvl_2_2t.jpg",     "qvl_*_x.html",     "qvl_x_1.html",
      "qvl_12a_1.html",      "qvl__1.html",      "qvl_7_1\x01.html", "qvl_7",
      "qvl_7_noext",         "other_7_1.html",   "qvl_30_1.html",    "qvl_77_1l.jpg",
      "qvl_2024_report.pdf", "qvl_5_backup.zip", "qvl_6_1.html.bak"};
  // Galleries 3 and 7 each have a page among the names and are not live, so all their files go;
  // gallery 3 is in the fixture's list, gallery 7 is in no list.
  const std::string gone[] = {"qvl_3_1.html", "qvl_3_1t.jpg", "qvl_7_1.html", "qvl_7_2.html",
                              "qvl_7_2m.jpg"};
  for (const std::string& name : kept) Fake.Files["/www/" + name] = "x";
  for (const std::string& name : gone) Fake.Files["/www/" + name] = "x";
  // A live gallery's files stay.
  Site.AddGallery({"30", QStringLiteral("Thirty")});
  // With FTPModified cleared only galleries 1 and 2, flagged by SetUp, send their pages; those
  // four pages join the expected set.
  Site.Store.AppVars.FTPModified = false;
  Publish();
  std::set<std::string> expected(std::begin(kept), std::end(kept));
  expected.insert({"qvl_1_1.html", "qvl_1_3.html", "qvl_2_1.html", "qvl_2_2.html"});
  EXPECT_EQ(ServerFiles(), expected);
  // Listed once, deleted by exact names.
  EXPECT_EQ(Count("NLST"), 2);  // the folder check, then the house keeping
  std::vector<std::string> deleted;
  for (const std::string& c : Fake.Log)
    if (c.rfind("DELE ", 0) == 0) deleted.push_back(c.substr(5));
  // A gallery's pages go after its other files.
  EXPECT_EQ(deleted, (std::vector<std::string>{"qvl_3_1t.jpg", "qvl_3_1.html", "qvl_7_2m.jpg",
                                               "qvl_7_1.html", "qvl_7_2.html"}));
}

// The store's part of the window's Delete: the slot emptied, its flag and
// the gallery file written.
void DeleteShownPicture(TCollectionStore& store, const std::string& galleryID, int slot) {
  // The slot is 1-based, while PictureSlots.Set takes a 0-based index: slot 3 empties index 2.
  store.LoadShownGallery(galleryID);
  store.PictureSlots.Set(slot - 1, nullptr);
  store.MarkShownGalleryModified();
  store.ScheduleGallerySave(true);
}

// Picture 3 of gallery 1: its page and its three images.
const std::set<std::string> kSlot3 = {"qvl_1_3.html", "qvl_1_3t.jpg", "qvl_1_3m.jpg",
                                      "qvl_1_3l.jpg"};

// Takes its set by value, so the caller's set is left unchanged.
std::set<std::string> Without(std::set<std::string> all, const std::set<std::string>& gone) {
  for (const std::string& name : gone) all.erase(name);
  return all;
}

// A stop among the deletions leaves the rest to the next publish, which
// deletes just those.
TEST_F(PublishDialogTest, ADeletedPictureLeavesTheServerAlsoAfterAStop) {
  // A first whole publish. Then a file is added whose name fits picture 3 but is not one the site
  // makes; it must survive the deletion.
  Publish();
  ASSERT_EQ(ServerFiles(), Join({kGallery1, kGallery2, kTheme}));
  Fake.Files["/www/qvl_1_3o.jpg"] = "not one of the site's names";
  const std::set<std::string> whole = ServerFiles();
  DeleteShownPicture(Site.Store, "1", 3);
  // Stop clicked on deleting the thumbnail. The expected result shows that the page went first and
  // that the thumbnail's DELE still completed, leaving the m and l images.
  Fake.Fault = [this](const std::string& command) -> std::optional<TFtpStatus> {
    if (command == "DELE qvl_1_3t.jpg") Dialog->TntButtonStop->click();
    return std::nullopt;
  };
  Publish();
  EXPECT_TRUE(Closed);
  EXPECT_EQ(ServerFiles(), Without(whole, {"qvl_1_3.html", "qvl_1_3t.jpg"}));
  EXPECT_FALSE(Published("1"));
  ASSERT_EQ(Window.Messages.size(), 1u);
  EXPECT_EQ(Window.Messages[0].replace("\r\n", "\n").toStdString(),
            "The publish did not finish.\n\nThese will be sent the next time you publish:\n"
            "Gallery: One");

  Fake.Fault = nullptr;
  Fake.Log.clear();
  Window.Messages.clear();
  Publish();
  EXPECT_EQ(Statuses.back(), QStringLiteral("Transaction complete"));
  EXPECT_TRUE(Window.Messages.empty());
  EXPECT_EQ(ServerFiles(), Without(whole, kSlot3));
  std::vector<std::string> deleted;
  for (const std::string& c : Fake.Log)
    if (c.rfind("DELE ", 0) == 0) deleted.push_back(c.substr(5));
  // The next run deletes just the two images the stop left, and no other file.
  EXPECT_EQ(deleted, (std::vector<std::string>{"qvl_1_3m.jpg", "qvl_1_3l.jpg"}));
  // The folder check, the emptied slots, the house keeping.
  EXPECT_EQ(Count("NLST"), 3);
  EXPECT_TRUE(Published("1"));
}

TEST(PublishDialogParts, GalleryIdsFoldersAndTheAnimation) {
  EXPECT_EQ(TPublishDialog::ExtractGalleryId("qvl_12_3.html"), "12");
  // Rejected names: no digits, a wildcard, an empty ID, a letter, a slash, a folder prefix, a line
  // break, nothing after the ID.
  for (const char* name : {"qvl_x.html", "qvl_*_x.html", "qvl__1.html", "qvl_1a_1.html",
                           "qvl_1/2_1.html", "dir/qvl_1_1.html", "qvl_1\n_1.html", "qvl_1"})
    EXPECT_EQ(TPublishDialog::ExtractGalleryId(name), "") << name;
  EXPECT_EQ(TPublishDialog::NormalisedFolder(QStringLiteral("www")), QStringLiteral("/www/"));
  // A lone "/" stays "/" and an empty folder stays empty, so no slash is added to a missing
  // folder.
  EXPECT_EQ(TPublishDialog::NormalisedFolder(QStringLiteral("/")), QStringLiteral("/"));
  EXPECT_EQ(TPublishDialog::NormalisedFolder(QString()), QString());
  // Out of range, negative and hexadecimal text all fall back to 21.
  for (const auto& [text, port] : std::vector<std::pair<const char*, int>>{
           {"2121", 2121}, {"abc", 21}, {"", 21}, {"70000", 21}, {"-5", 21}, {"0x15", 21}})
    EXPECT_EQ(TPublishDialog::PortNumber(QString::fromUtf8(text)), port) << text;

  TSiteFixture site;
  TRecordingWindow window;
  TPublishRun run(site.Store, window, kHomePage);
  TFakeFtpClient fake;
  TPublishDialog dialog(run, fake);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Publish"));
  EXPECT_EQ(dialog.size(), QSize(480, 208));
  EXPECT_TRUE(dialog.TntButtonStop->isDefault());
  EXPECT_EQ(dialog.TimerAnimaation.interval(), 300);
  EXPECT_EQ(dialog.TimerClose.interval(), 10);
  QStringList captions;
  // Eleven ticks: the first shows one bar, the tenth ten, and the eleventh starts again at one.
  for (int i = 0; i < 11; ++i) {
    dialog.TimerAnimaationTimer();
    captions << dialog.TntLabelAnimation->text();
  }
  EXPECT_EQ(captions.first(), QStringLiteral("|"));
  EXPECT_EQ(captions[9], QString(10, u'|'));
  EXPECT_EQ(captions[10], QStringLiteral("|"));
}

// --- Against a real server

// The server takes all of the first file and never confirms it: the window
// goes on (its animation ticks while the reply is withheld), and Stop ends
// the run at once with nothing but a stop to tell.
TEST_F(PublishDialogTest, TheWindowGoesOnAndStopsWhileTheServerWithholdsAReply) {
  // A real hostile server that takes the first file and withholds the reply. OnlyStopEnds sets the
  // curl client's timeouts, and this test expects only Stop to end the wait.
  test::THostileFtpServer server("withhold-stored");
  TCurlFtpClient curl(test::OnlyStopEnds());
  Client = &curl;
  Site.Store.Connection.FTPHost = QStringLiteral("127.0.0.1");
  Site.Store.Connection.FTPPort = QString::number(server.Port);
  QString animationWhenWaiting;
  bool tickedWhileWaiting = false;
  QTimer watch;
  // Polls every 10 ms. Once the server logged STORED it takes the animation text. A change while
  // the last command is still that STOR proves the window ticked during the wait, and then Stop is
  // clicked.
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (Dialog == nullptr || tickedWhileWaiting || !server.Logged("STORED")) return;
    if (animationWhenWaiting.isNull()) animationWhenWaiting = Dialog->TntLabelAnimation->text();
    // Still waiting: nothing was sent after the file.
    if (Dialog->TntLabelAnimation->text() != animationWhenWaiting &&
        server.Commands().last().startsWith("STOR ")) {
      tickedWhileWaiting = true;
      Dialog->TntButtonStop->click();
    }
  });
  watch.start(10);
  Publish();
  watch.stop();
  EXPECT_TRUE(tickedWhileWaiting);
  EXPECT_TRUE(Closed);
  // Exactly one STOR reached the server: the run sends nothing after the stop.
  EXPECT_EQ(server.Commands().filter(QRegularExpression("^STOR ")).size(), 1);
  EXPECT_EQ(Statuses.back(), kNotFinishedStatus);
  ASSERT_EQ(Window.Messages.size(), 1u);
  EXPECT_EQ(Window.Messages[0].replace("\r\n", "\n").toStdString(),
            "The publish did not finish.\n\nThese will be sent the next time you publish:\n"
            "Gallery: One\nGallery: Two\nthe theme files");
  EXPECT_FALSE(Published("1"));
}

// A server that ends the session with 421: at the greeting or the login the
// run ends as a refused connection does but without the host advice (the
// host is right, the server is busy), at the change into the folder it ends
// before anything is sent; each time the user reads the server's own words.
TEST_F(PublishDialogTest, AServerThatEndsTheSessionIsToldInItsWords) {
  // Each case is a server mode ending the session with 421 and the one box text the user must
  // read, quoting the server's reply.
  const struct {
    const char* Mode;
    const char* Message;
  } cases[] = {
      {"421-greet",
       "The FTP server '127.0.0.1' closed the connection: 421 Too many connections from this IP"},
      {"421-pass", "The FTP server '127.0.0.1' closed the connection: 421 Service shutting down."},
      {"421-cwd", "The FTP server closed the connection: 421 Idle [2J too long."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Mode);
    // SetUp runs again, so each case starts from the same collection and connection before the
    // host and port are pointed at this server.
    SetUp();
    test::THostileFtpServer server(c.Mode);
    TCurlFtpClient curl(test::OnlyStopEnds());
    Client = &curl;
    Site.Store.Connection.FTPHost = QStringLiteral("127.0.0.1");
    Site.Store.Connection.FTPPort = QString::number(server.Port);
    Window.Messages.clear();
    HostAsked = LoginAsked = 0;
    Publish();
    EXPECT_TRUE(Closed);
    EXPECT_EQ(HostAsked, 0);
    EXPECT_EQ(LoginAsked, 0);
    EXPECT_EQ(Window.Reloads, 0);
    EXPECT_FALSE(Published("1"));
    EXPECT_EQ(server.Commands().filter(QRegularExpression("^STOR ")).size(), 0);
    ASSERT_EQ(Window.Messages.size(), 1u);
    EXPECT_EQ(Window.Messages[0].replace("\r\n", "\n").toStdString(), c.Message);
  }
}

// The same fixture on the curl client against a real local FTP server, reached on the loopback
// address.
class PublishDialogServerTest : public PublishDialogTest {
 protected:
  void SetUp() override {
    PublishDialogTest::SetUp();
    Client = &Curl;
    TConnectionDetails& c = Site.Store.Connection;
    c.FTPHost = QStringLiteral("127.0.0.1");
    c.FTPPort = QString::number(Server.Port);
  }
  // Counts the STOR commands the server logged over the whole test.
  int Stores() const {
    return static_cast<int>(Server.Commands().filter(QRegularExpression("^STOR ")).size());
  }

  test::TTestFtpServer Server;
  TCurlFtpClient Curl;
};

TEST_F(PublishDialogServerTest, ASitePublishedWholeThenJustItsChanges) {
  Site.Store.AppVars.FTPModified = true;
  Publish();
  ASSERT_EQ(Statuses.back(), QStringLiteral("Transaction complete"));
  EXPECT_TRUE(Window.Messages.empty());
  // Every link and picture of every page is on the server.
  const QStringList pages = QDir(Server.Home + "/www").entryList({"*.html"}, QDir::Files);
  EXPECT_EQ(pages.size(), 5);
  // Every local href or src target, with its fragment and query cut, must be a file in the folder.
  // External, mail and in-page links are skipped.
  const QRegularExpression ref(QStringLiteral("(?:href|src)=\"([^\"]*)\""));
  for (const QString& page : pages) {
    const QString html = QString::fromUtf8(Server.FileBytes("www/" + page));
    for (auto m = ref.globalMatch(html); m.hasNext();) {
      QString target = m.next().captured(1);
      if (target.startsWith("http:") || target.startsWith("https:") ||
          target.startsWith("mailto:") || target.startsWith('#'))
        continue;
      target = target.section('#', 0, 0).section('?', 0, 0);
      EXPECT_TRUE(Server.Exists("www/" + target))
          << page.toStdString() << ": " << target.toStdString();
    }
  }
  // A TYPE of the file's kind before every STOR.
  QString lastType;
  int stores = 0;
  for (const QString& c : Server.Commands()) {
    if (c.startsWith("TYPE ")) lastType = c;
    if (!c.startsWith("STOR ")) continue;
    ++stores;
    const bool text = c.endsWith(".html") || c.endsWith(".css");
    EXPECT_EQ(lastType, text ? QStringLiteral("TYPE A") : QStringLiteral("TYPE I"))
        << c.toStdString();
    lastType.clear();
  }
  // 17 uploads: 9 of gallery 1, 5 of gallery 2 and 3 theme files.
  EXPECT_EQ(stores, 17);

  // Unchanged: no STOR.
  Publish();
  EXPECT_EQ(Stores(), 17);
  EXPECT_EQ(Statuses.back(), QStringLiteral("Transaction complete"));

  // A title edited: that gallery's pages, no JPEG.
  Site.Store.SetPictureTitle(*Site.Store.PictureSlots.Items(0), QStringLiteral("New"));
  const int before = Server.Commands().size();
  Publish();
  QStringList sent = Server.Commands().mid(before).filter(QRegularExpression("^STOR "));
  sent.sort();
  EXPECT_EQ(sent, (QStringList{"STOR index.html", "STOR qvl_1_1.html", "STOR qvl_1_3.html"}));

  // Gallery 2 removed, a stray gallery on the server: their files go, the
  // rest stays.
  for (const char* stray : {"www/qvl_77_1.html", "www/qvl_77_1t.jpg"}) {
    QFile f(Server.Home + "/" + stray);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  // Gallery 2 is marked removed, so its files go in this run along with the stray gallery's.
  Site.Store.GalleryList.Find("2")->Removed = true;
  Publish();
  QStringList left = QDir(Server.Home + "/www").entryList(QDir::Files);
  left.sort();
  QStringList expected{"index.html",   "qvl-button.gif", "qvl.css",      "qvl_1_1.html",
                       "qvl_1_1l.jpg", "qvl_1_1m.jpg",   "qvl_1_1t.jpg", "qvl_1_3.html",
                       "qvl_1_3l.jpg", "qvl_1_3m.jpg",   "qvl_1_3t.jpg", "qvl_bg_a.gif"};
  EXPECT_EQ(left, expected);
  // No listing or deletion may use a wildcard; names are always exact.
  for (const QString& c : Server.Commands())
    if (c.startsWith("NLST") || c.startsWith("DELE")) {
      EXPECT_FALSE(c.contains('*')) << c.toStdString();
    }
}

// Deleted as a user does it, on a real server: the next publish leaves the
// site without the picture's page and copies.
TEST_F(PublishDialogServerTest, ADeletedPictureLeavesTheSite) {
  Publish();
  ASSERT_EQ(Statuses.back(), QStringLiteral("Transaction complete"));
  const auto files = [this] {
    std::set<std::string> names;
    for (const QString& n : QDir(Server.Home + "/www").entryList(QDir::Files))
      names.insert(n.toStdString());
    return names;
  };
  const std::set<std::string> whole = files();
  ASSERT_TRUE(std::includes(whole.begin(), whole.end(), kSlot3.begin(), kSlot3.end()));
  DeleteShownPicture(Site.Store, "1", 3);
  Publish();
  EXPECT_EQ(Statuses.back(), QStringLiteral("Transaction complete"));
  EXPECT_TRUE(Window.Messages.empty());
  EXPECT_EQ(files(), Without(whole, kSlot3));
  // The remaining page no longer refers to the deleted picture.
  EXPECT_FALSE(Server.FileBytes("www/qvl_1_1.html").contains("qvl_1_3"));
}

// Small files on a fast line, each sent well within the pump interval: the
// window keeps handling its events through the run, and Stop ends the run
// with no file sent after it but the one on its way.
TEST_F(PublishDialogServerTest, StopEndsARunOfQuickUploads) {
  // 27 more galleries with one picture each, so the run holds many small uploads.
  for (int g = 4; g <= 30; ++g)
    Site.AddGallery({std::to_string(g), QStringLiteral("Gallery %1").arg(g), false, {{1}}});
  Site.Store.AppVars.FTPModified = true;
  int storesAtStop = -1;
  QTimer watch;
  // A zero-interval watch clicks Stop once, as soon as 10 uploads reached the server. That can
  // only happen if the window's events are handled during the run.
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (Dialog == nullptr || Dialog->Finished() || storesAtStop >= 0 || Stores() < 10) return;
    storesAtStop = Stores();
    Dialog->TntButtonStop->click();
  });
  watch.start(0);
  Publish();
  watch.stop();
  ASSERT_GE(storesAtStop, 10) << "the window's events did not come during the run";
  // At most the one upload on its way when Stop was clicked follows it.
  EXPECT_LE(Stores(), storesAtStop + 1);
  EXPECT_EQ(Statuses.back(), kNotFinishedStatus);
  EXPECT_TRUE(Closed);
  ASSERT_EQ(Window.Messages.size(), 1u);
  // The box lists what is left, down to the last gallery added.
  EXPECT_TRUE(Window.Messages[0].contains(QStringLiteral("Gallery 30")));
}

}  // namespace
}  // namespace qv
