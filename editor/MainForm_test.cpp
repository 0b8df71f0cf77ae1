#include "MainForm.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <optional>

#include "CloseOnSignals.h"
#include "HostErrorDialog.h"
#include "InteractivePanel.h"
#include "ModalResults.h"
#include "Program.h"
#include "PublishDialog.h"
#include "SaveOnDisplayLoss.h"
#include "SingleInstance.h"
#include "TestFixtures_test.h"
#include "publisher/FakeFtpClient.h"

namespace qv {
namespace {

using test::TProgramFixture;
using test::TSlotSetup;
using test::TThemeSetup;

class MainFormStartup : public testing::Test {
 protected:
  void SetUp() override {
    TThemeSetup plain;
    plain.ID = "0";
    plain.Name = QStringLiteral("Plain");
    TThemeSetup startup;
    startup.PadColor = QStringLiteral("0x00112233");
    Fixture.MakeResources({plain, startup});
    Fixture.MakeCollection(QStringLiteral("Jane's Photos"),
                           {{"1", QStringLiteral("Wedding")}, {"2", QStringLiteral("Holiday")}},
                           {{3, QStringLiteral("Cake"), QStringLiteral("First line\r\nSecond")}});
    Fixture.SetCollectionSettings("7", "3", "abc", QStringLiteral("Jane's Photos"));
  }

  // The stored files the window writes while it closes.
  std::vector<std::string> CloseAndListWrites(TMainForm& form) {
    std::vector<std::string> written;
    QObject::connect(&form.Store, &TCollectionStore::StoredFileWritten,
                     [&](const QString& name) { written.push_back(name.toStdString()); });
    form.close();
    return written;
  }

  TProgramFixture Fixture;
};

TEST_F(MainFormStartup, ShowsTheRememberedGalleryInTheStartupTheme) {
  auto form = test::StartForm(Fixture);
  TMainForm& f = *form;
  EXPECT_TRUE(f.windowState() & Qt::WindowMaximized);
  EXPECT_EQ(f.windowTitle(),
            QStringLiteral("Jane's Photos: Wedding - Quorvalimbrette - Version 1.2"));
  EXPECT_EQ(f.ProgramFolder, Fixture.ProgramFolder);
  EXPECT_TRUE(QFileInfo::exists(Fixture.SettingsPath()));
  EXPECT_EQ(f.AppVars.LastCollectionSFSFile, Fixture.CollectionPath);
  // Theme "7" is not listed: the start-up theme "13" stands in.
  EXPECT_EQ(f.AppVars.LastThemeID, "13");
  EXPECT_EQ(f.AppVars.PadColor, 0x00112233);
  ASSERT_NE(f.ShownGallery, nullptr);
  EXPECT_EQ(f.ShownGallery->ID, "1");
  EXPECT_TRUE(f.GalleryReady);
  ASSERT_EQ(f.SelectedThumb, f.Thumbs[2]);
  ASSERT_NE(f.SelectedPicture, nullptr);
  EXPECT_EQ(f.SelectedPicture, f.Store.PictureSlots.Items(2));
  EXPECT_EQ(f.TntEditPictureTitle->text(), QStringLiteral("Cake"));
  EXPECT_TRUE(f.TntEditPictureTitle->isEnabled());
  EXPECT_FALSE(f.ThumbImages[2]->pixmap().isNull());
  EXPECT_TRUE(f.ThumbImages[0]->pixmap().isNull());
  EXPECT_TRUE(f.PanelThumbToolBar->isVisible());
  // "abc" is no scroll position: the page opens at the top.
  EXPECT_EQ(f.TntScrollBox1->verticalScrollBar()->value(), 0);
  EXPECT_FALSE(f.TntPanelToolBar2->isVisible());
}

TEST_F(MainFormStartup, RunsOnceFromTheEventLoopAfterTheFirstShow) {
  TMainForm form({Fixture.CollectionPath}, Fixture.ProgramFolder);
  test::TModalScript missing({{QStringLiteral("FileMissingDialog"), test::CloseBox}});
  form.show();
  // Nothing has run inside the show itself.
  EXPECT_FALSE(form.StartupDone());
  EXPECT_EQ(form.Store.SettingsContainer, nullptr);
  ASSERT_TRUE(test::ProcessUntil([&] { return form.StartupDone(); }));
  form.hide();
  form.show();
  form.TntFormShow();
  QCoreApplication::processEvents();
  EXPECT_EQ(form.ShownGallery->ID, "1");
  EXPECT_EQ(missing.StepsDone(), 0u);
}

TEST_F(MainFormStartup, ARelativeCollectionPathIsRememberedAbsolute) {
  const QString previous = QDir::currentPath();
  QDir::setCurrent(Fixture.Dir.path());
  auto form = test::StartForm(Fixture, {QStringLiteral("Coll.qvc")});
  QDir::setCurrent(previous);
  EXPECT_EQ(form->AppVars.LastCollectionSFSFile, Fixture.CollectionPath);
  form->close();
  const std::string settings = test::ReadStored(Fixture.SettingsPath(), "\\Settings.xml");
  EXPECT_NE(settings.find(Fixture.CollectionPath.toStdString()), std::string::npos) << settings;
}

TEST(MainFormArguments, OnlyCollectionFilesReplaceTheRememberedPath) {
  const std::vector<std::pair<QString, bool>> cases = {
      {QStringLiteral("/home/jane/Photos.qvc"), true},
      {QStringLiteral("Photos.QVC"), true},
      {QStringLiteral("a.qvc"), true},
      {QStringLiteral(".qvc"), false},
      {QStringLiteral("/home/jane/Quorvalimbrette.qvs"), false},
      {QStringLiteral("/home/jane.qvc/Photos"), false},
      {QString(), false},
  };
  for (const auto& [argument, accepted] : cases)
    EXPECT_EQ(TMainForm::IsCollectionArgument(argument), accepted) << argument.toStdString();
}

TEST_F(MainFormStartup, AMissingCollectionAsksAndOtherAnswersThanOkClose) {
  const QString missing = Fixture.Dir.path() + QStringLiteral("/Gone.qvc");
  TMainForm form({missing}, Fixture.ProgramFolder);
  test::TModalScript asked(
      {{QStringLiteral("FileMissingDialog"), test::Click(QStringLiteral("TntButtonCancel"))}});
  std::vector<std::string> written;
  QObject::connect(&form.Store, &TCollectionStore::StoredFileWritten,
                   [&](const QString& name) { written.push_back(name.toStdString()); });
  form.show();
  ASSERT_TRUE(test::ProcessUntil([&] { return form.StartupDone(); }));
  EXPECT_TRUE(asked.Done());
  EXPECT_FALSE(form.isVisible());
  EXPECT_FALSE(QFileInfo::exists(missing));
  // Only the program settings are saved, with the path of the command line.
  EXPECT_EQ(written.back(), "\\Settings.xml");
  EXPECT_NE(test::ReadStored(Fixture.SettingsPath(), "\\Settings.xml").find("Gone.qvc"),
            std::string::npos);
}

TEST_F(MainFormStartup, OkFromTheMissingFileQuestionGoesOnWithTheChosenCollection) {
  const QString missing = Fixture.Dir.path() + QStringLiteral("/Gone.qvc");
  TMainForm form({missing}, Fixture.ProgramFolder);
  form.ChooseCollectionFile = [&](QWidget*) { return Fixture.CollectionPath; };
  test::TModalScript open(
      {{QStringLiteral("FileMissingDialog"), test::Click(QStringLiteral("TntButtonOpen"))}});
  form.show();
  ASSERT_TRUE(test::ProcessUntil([&] { return form.StartupDone(); }));
  EXPECT_TRUE(form.isVisible());
  ASSERT_NE(form.ShownGallery, nullptr);
  EXPECT_EQ(form.ShownGallery->Title(), QStringLiteral("Wedding"));
}

TEST_F(MainFormStartup, AnErrorInAStepIsShownAndTheLaterStepsAreSkipped) {
  // A large image whose slot part is no number fails the rebuild of the
  // missing gallery file of the shown gallery.
  test::DeleteStoredFile(Fixture.CollectionPath, "\\qvl_1.xml");
  test::PutStoredFiles(
      Fixture.CollectionPath,
      {{"\\qvl_1_xl.jpg", test::EncodePicture(test::FilledImage(8, 8, Qt::red), "JPG")}});
  Fixture.SetCollectionSettings("13", "1", "120", QString());
  test::TMessageBoxAnswerer answerer;
  auto form = test::StartForm(Fixture);
  ASSERT_EQ(answerer.Texts.size(), 1u);
  EXPECT_FALSE(answerer.Texts.front().isEmpty());
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(form->GalleryReady);
  EXPECT_EQ(form->ShownGallery, nullptr);
  EXPECT_EQ(form->TntScrollBox1->verticalScrollBar()->value(), 0);
  // Nothing was shown, so closing leaves the gallery's files alone.
  const auto written = CloseAndListWrites(*form);
  EXPECT_EQ(std::count(written.begin(), written.end(), "\\qvl_1.xml"), 0);
}

TEST_F(MainFormStartup, ClosingSavesListSettingsCollectionSettingsAndGallery) {
  auto form = test::StartForm(Fixture);
  QTest::mouseClick(form->ThumbToolEdit, Qt::LeftButton);
  form->ThumbClick(*form->Thumbs[1]);
  const auto written = CloseAndListWrites(*form);
  const std::vector<std::string> expected = {"\\GalleryList.xml", "\\Settings.xml",
                                             "\\Settings.xml", "\\qvl_1.xml"};
  EXPECT_EQ(written, expected);
  EXPECT_NE(test::ReadStored(Fixture.SettingsPath(), "\\Settings.xml").find("EditMode = \"y\""),
            std::string::npos);
  const std::string collection = test::ReadStored(Fixture.CollectionPath, "\\Settings.xml");
  EXPECT_NE(collection.find("LastThumbID = \"2\""), std::string::npos) << collection;
  EXPECT_NE(collection.find("LastThemeID = \"13\""), std::string::npos) << collection;
}

TEST_F(MainFormStartup, TermHangUpAndInterruptSignalsCloseThroughTheEventLoop) {
  for (const int signalNumber : {SIGTERM, SIGHUP, SIGINT}) {
    const test::TSignalDisposition asDefault(signalNumber, SIG_DFL);
    auto form = test::StartForm(Fixture);
    std::vector<std::string> written;
    QObject::connect(&form->Store, &TCollectionStore::StoredFileWritten,
                     [&](const QString& name) { written.push_back(name.toStdString()); });
    {
      TCloseOnSignals closeOnSignals(*form);
      ASSERT_EQ(::raise(signalNumber), 0);
      // The handler only queues: the window closes in the loop.
      EXPECT_TRUE(form->isVisible());
      ASSERT_TRUE(test::ProcessUntil([&] { return !form->isVisible(); }));
    }
    EXPECT_EQ(written.size(), 4u) << signalNumber;
  }
}

// Counts the close requests that reach the window.
class TCloseRequests : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Close) ++Count;
    return false;
  }
  int Count = 0;
};

// A close (the window's own, a lost display's) comes while the Delete
// question is open; the question is then answered.  The close waits for the
// command, and the change it made to the gallery list is saved with the
// rest.  The lost display cannot wait: what is there is written at once.
TEST(MainFormClosing, ACloseDuringACommandWaitsAndSavesWhatTheCommandChanged) {
  enum class TWay { Window, DisplayLoss };
  const std::pair<const char*, TWay> ways[] = {{"close()", TWay::Window},
                                               {"display lost", TWay::DisplayLoss}};
  for (const auto& [name, way] : ways) {
    SCOPED_TRACE(name);
    TProgramFixture fixture;
    fixture.MakeResources({TThemeSetup{}});
    fixture.MakeCollection(QStringLiteral("Photos"), {{"1", QStringLiteral("Wedding")}},
                           {{3, QStringLiteral("Cake")}});
    auto form = test::StartForm(fixture);
    // Published: nothing is flagged until the picture goes.
    form->Store.MarkGalleryPublished("1");
    form->ThumbClick(*form->Thumbs[2]);
    ASSERT_NE(form->SelectedPicture, nullptr);
    TCloseRequests requests;
    form->installEventFilter(&requests);
    std::vector<std::string> written;
    QObject::connect(&form->Store, &TCollectionStore::StoredFileWritten,
                     [&](const QString& file) { written.push_back(file.toStdString()); });
    {
      TSaveOnDisplayLoss saveOnDisplayLoss(*form);
      const auto closeThenDelete = [&](QWidget& d) {
        if (way == TWay::DisplayLoss) {
          qWarning("The X11 connection broke (error 1). Did the X11 server die?");
          EXPECT_NE(std::find(written.begin(), written.end(), "\\GalleryList.xml"), written.end());
        } else {
          form->close();
          ASSERT_TRUE(test::ProcessUntil([&] { return requests.Count > 0; }));
        }
        EXPECT_TRUE(form->isVisible());
        test::Click(QStringLiteral("TntButtonDelete"))(d);
      };
      test::TModalScript script({{QStringLiteral("DeleteDialog"), closeThenDelete}});
      form->ThumbToolDelete->click();
      EXPECT_TRUE(script.Done());
      EXPECT_EQ(form->Store.PictureSlots.Items(2), nullptr);
      ASSERT_TRUE(test::ProcessUntil([&] { return !form->isVisible(); }));
    }
    form.reset();
    TCollectionStore stored;
    stored.OpenCollectionContainer(fixture.CollectionPath);
    stored.LoadCollectionSettings();
    stored.LoadGalleryList();
    const TGalleryDetails* gallery = stored.GalleryList.Find("1");
    ASSERT_NE(gallery, nullptr);
    EXPECT_TRUE(gallery->PictureListModified);
    EXPECT_EQ(test::ReadStored(fixture.CollectionPath, "\\qvl_1.xml").find("Cake"),
              std::string::npos);
  }
}

// The in-memory server of a run, kept for the next one: each client starts
// from the files the last one left.
class TKeptServerClient : public test::TFakeFtpClient {
 public:
  explicit TKeptServerClient(std::map<std::string, QByteArray>& files) : Kept(files) {
    Files = files;
  }
  ~TKeptServerClient() override { Kept = Files; }
  TKeptServerClient(const TKeptServerClient&) = delete;
  TKeptServerClient& operator=(const TKeptServerClient&) = delete;

 private:
  std::map<std::string, QByteArray>& Kept;
};

// A request to end comes while a command waits on the user, or while a
// publish sends to a server that takes 10 ms over each file.  Nobody
// answers: the program answers as Cancel does, or stops the publish as Stop
// does, and the window closes with its closing saves.  What the stopped run
// left is sent by the next publish.
TEST(MainFormEnding, ARequestToEndNeverWaitsOnTheUser) {
  enum class TWhile { DeleteQuestion, HostNotFound, PublishOptions, Publishing };
  const std::pair<const char*, TWhile> moments[] = {{"the Delete question", TWhile::DeleteQuestion},
                                                    {"Host not found", TWhile::HostNotFound},
                                                    {"Publish Options", TWhile::PublishOptions},
                                                    {"a publish", TWhile::Publishing}};
  constexpr int kGalleries = 20;
  constexpr int kStoresBeforeTheSignal = 5;
  for (const auto& [name, moment] : moments) {
    SCOPED_TRACE(name);
    TProgramFixture fixture;
    fixture.MakeResources({TThemeSetup{}});
    std::vector<std::pair<std::string, QString>> galleries;
    for (int g = 1; g <= kGalleries; ++g)
      galleries.emplace_back(std::to_string(g), QStringLiteral("Gallery %1").arg(g));
    fixture.MakeCollection(QStringLiteral("Photos"), galleries, {{3, QStringLiteral("Cake")}});
    // A publish sends the large image too.
    test::PutStoredFiles(
        fixture.CollectionPath,
        {{"\\qvl_1_3l.jpg",
          test::EncodePicture(test::FilledImage(640, 427, Qt::darkGreen), "JPG")}});
    auto form = test::StartForm(fixture);
    form->ThumbClick(*form->Thumbs[2]);
    TConnectionDetails& connection = form->Store.Connection;
    connection.FTPHost = QStringLiteral("ftp.example");
    connection.FTPUsername = QStringLiteral("alice");
    connection.FTPPassword = QStringLiteral("s3cret pass");
    form->AppVars.FTPModified = true;
    std::map<std::string, QByteArray> server;
    int stores = 0;
    const auto raiseTerm = [] { ASSERT_EQ(::raise(SIGTERM), 0); };
    form->PublishDialog = PublishDialogOn(
        [&] {
          auto client = std::make_unique<TKeptServerClient>(server);
          client->HostReachable = moment != TWhile::HostNotFound;
          client->Fault = [&](const std::string& command) -> std::optional<TFtpStatus> {
            if (command.rfind("STOR ", 0) != 0) return std::nullopt;
            if (++stores == kStoresBeforeTheSignal) raiseTerm();
            QThread::msleep(10);
            return std::nullopt;
          };
          return client;
        },
        [](TPublishDialog& dialog) {
          dialog.AskHostError = [&dialog](TConnectionDetails& c) {
            return HostErrorTryAgain(&dialog, c);
          };
        });
    std::vector<std::string> written;
    QObject::connect(&form->Store, &TCollectionStore::StoredFileWritten,
                     [&](const QString& file) { written.push_back(file.toStdString()); });
    // Should the program not answer, the test does, late, and fails.
    bool answeredByTheTest = false;
    QTimer safetyNet;
    safetyNet.setSingleShot(true);
    QObject::connect(&safetyNet, &QTimer::timeout, [&] {
      if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        answeredByTheTest = true;
        modal->reject();
      }
      safetyNet.start(1000);
    });
    {
      TCloseOnSignals closeOnSignals(*form);
      const auto signalWhenUp = [&](QWidget&) {
        raiseTerm();
        safetyNet.start(8000);
      };
      switch (moment) {
        case TWhile::DeleteQuestion: {
          test::TModalScript script({{QStringLiteral("DeleteDialog"), signalWhenUp}});
          form->ThumbToolDelete->click();
          EXPECT_TRUE(script.Done());
          break;
        }
        case TWhile::HostNotFound: {
          test::TModalScript script({{QStringLiteral("HostErrorDialog"), signalWhenUp}});
          form->ToolButtonPublish->click();
          EXPECT_TRUE(script.Done());
          break;
        }
        case TWhile::PublishOptions: {
          test::TModalScript script({{QStringLiteral("PublishOptionDialog"), [&](QWidget& d) {
                                        d.findChild<QLineEdit*>(QStringLiteral("TntEditFTPHost"))
                                            ->setText(QStringLiteral("typed.example"));
                                        signalWhenUp(d);
                                      }}});
          form->ToolButtonPublishOptions->click();
          EXPECT_TRUE(script.Done());
          break;
        }
        case TWhile::Publishing:
          safetyNet.start(8000);
          form->ToolButtonPublish->click();
          break;
      }
      ASSERT_TRUE(test::ProcessUntil([&] { return !form->isVisible(); }));
      EXPECT_FALSE(answeredByTheTest);
    }
    safetyNet.stop();
    // The closing saves came last.
    ASSERT_GE(written.size(), 4u);
    const std::vector<std::string> closing = {"\\GalleryList.xml", "\\Settings.xml",
                                              "\\Settings.xml", "\\qvl_1.xml"};
    EXPECT_EQ(std::vector<std::string>(written.end() - 4, written.end()), closing);
    // Cancel changed nothing.
    EXPECT_EQ(form->Store.Connection.FTPHost, QStringLiteral("ftp.example"));
    form.reset();
    EXPECT_NE(test::ReadStored(fixture.CollectionPath, "\\qvl_1.xml").find("Cake"),
              std::string::npos);
    if (moment != TWhile::Publishing) continue;

    // Stopped at once: nothing went after the file on its way.
    EXPECT_LE(stores, kStoresBeforeTheSignal);
    EXPECT_EQ(server.count("/qvl_" + std::to_string(kGalleries) + "_1.html"), 0u);
    form = test::StartForm(fixture);
    form->PublishDialog =
        PublishDialogOn([&] { return std::make_unique<TKeptServerClient>(server); });
    test::TMessageBoxAnswerer answerer;
    form->ToolButtonPublish->click();
    EXPECT_TRUE(answerer.Texts.empty());
    EXPECT_FALSE(form->AppVars.FTPModified);
    for (int g = 1; g <= kGalleries; ++g)
      EXPECT_EQ(server.count("/qvl_" + std::to_string(g) + "_1.html"), 1u) << g;
  }
}

// A first instance on a thread of its own, as if in another process: a
// later start on the test's thread blocks while it waits for the answer.
class TFirstElsewhere {
 public:
  TFirstElsewhere() {
    Context.moveToThread(&Thread);
    Thread.start();
  }
  ~TFirstElsewhere() {
    Run([this] {
      Instance.reset();
      Server.reset();
      Context.moveToThread(QCoreApplication::instance()->thread());
    });
    Thread.quit();
    Thread.wait();
  }
  TFirstElsewhere(const TFirstElsewhere&) = delete;
  TFirstElsewhere& operator=(const TFirstElsewhere&) = delete;

  bool Lock(const QString& folder) {
    bool locked = false;
    Run([&] {
      Instance.emplace(folder);
      locked = Instance->TryLock();
    });
    return locked;
  }
  bool Listen(std::function<void()> onRaise, int idleLimitMs = TSingleInstance::kIdleLimitMs) {
    bool listening = false;
    Run([&] { listening = Instance->Listen(std::move(onRaise), idleLimitMs); });
    return listening;
  }
  QList<qint64> HeldBytes() {
    QList<qint64> held;
    Run([&] { held = Instance->HeldBytes(); });
    return held;
  }
  // Its thread stops for busyMs, as it does for the closing saves, then the
  // instance ends: its socket closes, then its lock is free.  Returns once
  // the thread has stopped.
  bool BusyThenGone(int busyMs) {
    QMetaObject::invokeMethod(
        &Context,
        [this, busyMs] {
          Busy.release();
          QThread::msleep(static_cast<unsigned long>(busyMs));
          Instance.reset();
        },
        Qt::QueuedConnection);
    return Busy.tryAcquire(1, TSingleInstance::kDefaultPatienceMs);
  }
  // The instance has begun to end, its thread still handling events, and is
  // gone goneMs later.
  void EndingThenGone(int goneMs) {
    Run([this, goneMs] {
      Instance->StopAnswering();
      QTimer::singleShot(goneMs, &Context, [this] { Instance.reset(); });
    });
  }
  // A server in the first's place that takes each connection and what is
  // sent on it, and answers nothing; or ends each connection at once.
  bool ListenSilently(const QString& folder, bool endsConnections) {
    bool listening = false;
    Run([&] {
      Server = std::make_unique<QLocalServer>();
      QObject::connect(Server.get(), &QLocalServer::newConnection, Server.get(),
                       [this, endsConnections] {
                         while (QLocalSocket* socket = Server->nextPendingConnection()) {
                           QObject::connect(socket, &QLocalSocket::readyRead, socket,
                                            [socket] { socket->readAll(); });
                           if (endsConnections) socket->abort();
                         }
                       });
      listening = Server->listen(folder + u'/' + TSingleInstance::kSocketName);
    });
    return listening;
  }

 private:
  void Run(const std::function<void()>& action) {
    QMetaObject::invokeMethod(&Context, action, Qt::BlockingQueuedConnection);
  }

  QThread Thread;
  QObject Context;
  QSemaphore Busy;
  std::optional<TSingleInstance> Instance;
  std::unique_ptr<QLocalServer> Server;
};

// Reads count lines from the first instance, each bounded by its patience.
QByteArrayList ReadAnswers(QLocalSocket& socket, int count) {
  QByteArrayList answers;
  while (answers.size() < count) {
    if (!socket.canReadLine() && !socket.waitForReadyRead(TSingleInstance::kDefaultPatienceMs))
      break;
    while (socket.canReadLine()) answers << socket.readLine();
  }
  return answers;
}

// Connects as a later start does, bounded by its patience.
bool ConnectToFirst(QLocalSocket& socket, const QTemporaryDir& folder) {
  socket.connectToServer(folder.filePath(TSingleInstance::kSocketName));
  return socket.waitForConnected(TSingleInstance::kDefaultPatienceMs);
}

TEST(SingleInstance, ALaterStartAsksTheFirstToRaiseItsWindow) {
  QTemporaryDir folder;
  TFirstElsewhere first;
  ASSERT_TRUE(first.Lock(folder.path()));
  TSingleInstance second(folder.path());
  EXPECT_FALSE(second.TryLock());
  // The first has no window yet: no answer.
  EXPECT_EQ(second.Claim(0), TSingleInstance::TClaim::NoAnswer);
  std::atomic<int> raised = 0;
  ASSERT_TRUE(first.Listen([&] { ++raised; }));
  EXPECT_EQ(second.Claim(), TSingleInstance::TClaim::Raised);
  // The answer comes only once the window was raised.
  EXPECT_EQ(raised.load(), 1);
}

// A first instance that holds the lock but does not answer (frozen, or
// hung after reading the request) costs a later start its patience, after
// which the start says so and is refused.
TEST(SingleInstance, AFirstThatDoesNotAnswerRefusesTheStart) {
  constexpr int kPatienceMs = 300;
  struct TCase {
    std::string Name;
    std::function<bool(const QString& folder, QLocalServer& here, TFirstElsewhere& elsewhere)>
        Listen;
  };
  const std::vector<TCase> cases = {
      // Its thread never runs: only the system takes the connection in.
      {"frozen",
       [](const QString& folder, QLocalServer& here, TFirstElsewhere&) {
         return here.listen(folder + u'/' + TSingleInstance::kSocketName);
       }},
      {"reads and never answers",
       [](const QString& folder, QLocalServer&, TFirstElsewhere& elsewhere) {
         return elsewhere.ListenSilently(folder, false);
       }},
      {"ends the connection unanswered",
       [](const QString& folder, QLocalServer&, TFirstElsewhere& elsewhere) {
         return elsewhere.ListenSilently(folder, true);
       }},
  };
  for (const TCase& c : cases) {
    QTemporaryDir folder;
    TSingleInstance first(folder.path());
    ASSERT_TRUE(first.TryLock()) << c.Name;
    QLocalServer here;
    TFirstElsewhere elsewhere;
    ASSERT_TRUE(c.Listen(folder.path(), here, elsewhere)) << c.Name;
    TSingleInstance second(folder.path());
    test::TMessageBoxAnswerer answerer;
    EXPECT_EQ(ClaimSingleInstance(second, kPatienceMs), TStartRole::Refused) << c.Name;
    EXPECT_EQ(answerer.Texts, std::vector<QString>{kNoAnswerMessage}) << c.Name;
  }
}

// Requests may arrive in pieces and several on one connection: each is
// answered once its window was raised.  A peer that sends something no
// start sends loses its connection.
TEST(SingleInstance, TheFirstAnswersEachRequestOnItsConnection) {
  QTemporaryDir folder;
  TFirstElsewhere first;
  ASSERT_TRUE(first.Lock(folder.path()));
  std::atomic<int> raised = 0;
  ASSERT_TRUE(first.Listen([&] { ++raised; }));
  QLocalSocket socket;
  ASSERT_TRUE(ConnectToFirst(socket, folder));
  const QByteArray answer = QByteArrayLiteral("raised\n");
  socket.write("raise\nra");
  EXPECT_EQ(ReadAnswers(socket, 1), QByteArrayList{answer});
  socket.write("ise\nraise\n");
  EXPECT_EQ(ReadAnswers(socket, 2), (QByteArrayList{answer, answer}));
  EXPECT_EQ(raised.load(), 3);
  socket.write(QByteArray(64, 'x'));
  EXPECT_TRUE(socket.waitForDisconnected(TSingleInstance::kDefaultPatienceMs));
  EXPECT_EQ(raised.load(), 3);
}

// A first instance that is ending holds its lock while it writes its
// closing saves, whether its thread is stuck in them or still handles
// events, and never answers that it raised a window: a start in that moment
// becomes the program once the lock is free.
TEST(SingleInstance, AStartWhileTheFirstEndsBecomesTheProgram) {
  const std::pair<const char*, std::function<void(TFirstElsewhere&)>> ways[] = {
      {"busy", [](TFirstElsewhere& first) { ASSERT_TRUE(first.BusyThenGone(500)); }},
      {"handling events", [](TFirstElsewhere& first) { first.EndingThenGone(500); }},
  };
  for (const auto& [name, end] : ways) {
    SCOPED_TRACE(name);
    QTemporaryDir folder;
    TFirstElsewhere first;
    ASSERT_TRUE(first.Lock(folder.path()));
    std::atomic<int> raised = 0;
    ASSERT_TRUE(first.Listen([&] { ++raised; }));
    end(first);
    TSingleInstance second(folder.path());
    test::TMessageBoxAnswerer answerer;
    EXPECT_EQ(ClaimSingleInstance(second), TStartRole::First);
    EXPECT_TRUE(answerer.Texts.empty());
    EXPECT_EQ(raised.load(), 0);
    TSingleInstance third(folder.path());
    EXPECT_FALSE(third.TryLock());
  }
}

// The program's window starts to close: from then on no later start reaches
// it, and one connected already is ended unanswered.
TEST(SingleInstance, AClosingWindowAnswersNoLaterStart) {
  QTemporaryDir folder;
  TSingleInstance first(folder.path());
  ASSERT_TRUE(first.TryLock());
  QWidget window;
  StopAnsweringOnceClosing(window, first);
  window.show();
  int raised = 0;
  ASSERT_TRUE(first.Listen([&] { ++raised; }));
  QLocalSocket early;
  ASSERT_TRUE(ConnectToFirst(early, folder));
  ASSERT_TRUE(test::ProcessUntil([&] { return !first.HeldBytes().isEmpty(); }));
  window.close();
  QLocalSocket later;
  EXPECT_FALSE(ConnectToFirst(later, folder));
  early.write("raise\n");
  EXPECT_TRUE(test::ProcessUntil([&] { return early.state() == QLocalSocket::UnconnectedState; }));
  EXPECT_EQ(raised, 0);
}

// A peer that sends requests and never reads the answers loses its
// connection before the first keeps more than kMaxHeldBytes for it.
TEST(SingleInstance, APeerThatNeverReadsLosesItsConnection) {
  QTemporaryDir folder;
  TFirstElsewhere first;
  ASSERT_TRUE(first.Lock(folder.path()));
  std::atomic<int> raised = 0;
  ASSERT_TRUE(first.Listen([&] { ++raised; }));
  QLocalSocket peer;
  // It takes one byte of the answers in and no more.
  peer.setReadBufferSize(1);
  ASSERT_TRUE(ConnectToFirst(peer, folder));
  constexpr int kRequests = 700000;  // 4 MiB
  peer.write(QByteArrayLiteral("raise\n").repeated(kRequests));
  qint64 mostHeld = 0;
  // The first closing the connection fails what the peer still sends.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        for (const qint64 held : first.HeldBytes()) mostHeld = std::max(mostHeld, held);
        return peer.state() == QLocalSocket::UnconnectedState;
      },
      TSingleInstance::kDefaultPatienceMs));
  EXPECT_TRUE(first.HeldBytes().isEmpty());
  EXPECT_GT(raised.load(), 0);
  EXPECT_LE(mostHeld, TSingleInstance::kMaxHeldBytes);
}

// A connection that sends nothing for a while is closed, whether it never
// asked or already has its answer.
TEST(SingleInstance, AnIdleConnectionIsClosed) {
  constexpr int kIdleLimitMs = 200;
  QTemporaryDir folder;
  TFirstElsewhere first;
  ASSERT_TRUE(first.Lock(folder.path()));
  ASSERT_TRUE(first.Listen([] {}, kIdleLimitMs));
  for (const bool asks : {false, true}) {
    QLocalSocket peer;
    ASSERT_TRUE(ConnectToFirst(peer, folder)) << asks;
    if (asks) {
      peer.write("raise\n");
      EXPECT_EQ(ReadAnswers(peer, 1), QByteArrayList{QByteArrayLiteral("raised\n")});
    }
    EXPECT_TRUE(peer.waitForDisconnected(TSingleInstance::kDefaultPatienceMs)) << asks;
    EXPECT_TRUE(first.HeldBytes().isEmpty()) << asks;
  }
}

TEST(SingleInstance, TheLockIsFreeAgainWhenTheFirstEnds) {
  QTemporaryDir folder;
  {
    TSingleInstance first(folder.path());
    ASSERT_TRUE(first.TryLock());
  }
  TSingleInstance next(folder.path());
  EXPECT_TRUE(next.TryLock());
}

// The lock folder is the user's alone: a folder that Qt refused (""), one of
// another user, one others may write, a link or a file is passed over, and a
// missing one is made owner-only.
TEST(SingleInstance, TheLockFolderIsOnlyEverTheUsersOwn) {
  const uint me = TSingleInstance::CurrentUserId();
  const uint other = me + 1;
  struct TCase {
    std::string Name;
    std::function<QString(const QString& root)> First;
    uint User;
    bool TakesFirst;
  };
  auto folder = [](const QString& path, QFile::Permissions permissions) {
    QDir().mkdir(path);
    QFile::setPermissions(path, permissions);
    return path;
  };
  const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
  const QFile::Permissions everyone = ownerOnly | QFile::ReadGroup | QFile::WriteGroup |
                                      QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther |
                                      QFile::ExeOther;
  const std::vector<TCase> cases = {
      {"refused by Qt", [](const QString&) { return QString(); }, me, false},
      {"the user's own", [&](const QString& r) { return folder(r + "/own", ownerOnly); }, me, true},
      {"another user's", [&](const QString& r) { return folder(r + "/own", ownerOnly); }, other,
       false},
      {"writable by others", [&](const QString& r) { return folder(r + "/open", everyone); }, me,
       false},
      {"a link to the user's own",
       [&](const QString& r) {
         QFile::link(folder(r + "/own", ownerOnly), r + "/link");
         return r + "/link";
       },
       me, false},
      {"a file",
       [](const QString& r) {
         QFile file(r + "/file");
         file.open(QIODevice::WriteOnly);
         return file.fileName();
       },
       me, false},
  };
  for (const TCase& c : cases) {
    QTemporaryDir root;
    const QString first = c.First(root.path());
    const QString made = root.path() + QStringLiteral("/made");
    const QString chosen = TSingleInstance::ChooseLockFolder({first, made}, c.User);
    EXPECT_EQ(chosen, c.TakesFirst ? first : made) << c.Name;
    if (!c.TakesFirst) {
      EXPECT_TRUE(QFileInfo(made).isDir()) << c.Name;
      EXPECT_EQ(QFile::permissions(made) & everyone, ownerOnly) << c.Name;
    }
    // Without a candidate to make, nothing is chosen.
    if (!c.TakesFirst) {
      EXPECT_EQ(TSingleInstance::ChooseLockFolder({first}, c.User), QString()) << c.Name;
    }
  }
}

// The shared temporary folder of the old fallback, with another user's lock
// file in it naming a live process: the start goes on in a folder of its own.
TEST(SingleInstance, AnotherUsersLockFileNeverStopsAStart) {
  QTemporaryDir root;
  const QString shared = root.path() + QStringLiteral("/tmp");
  ASSERT_TRUE(QDir().mkdir(shared));
  QFile::setPermissions(shared, QFile::Permissions(0x7777));
  QLockFile planted(shared + u'/' + TSingleInstance::kLockName);
  ASSERT_TRUE(planted.tryLock(0));
  const QString chosen = TSingleInstance::ChooseLockFolder(
      {QString(), shared, root.path() + QStringLiteral("/mine")}, TSingleInstance::CurrentUserId());
  EXPECT_EQ(chosen, root.path() + QStringLiteral("/mine"));
  TSingleInstance instance(chosen);
  test::TMessageBoxAnswerer answerer;
  EXPECT_EQ(ClaimSingleInstance(instance, 0), TStartRole::First);
  EXPECT_TRUE(answerer.Texts.empty());
}

// A later start that reaches no window, or finds no folder of its own, says
// so in a message box and is refused; one that reaches the window hands over.
TEST(SingleInstance, AStartThatCannotGoOnSaysWhy) {
  QTemporaryDir folder;
  TFirstElsewhere first;
  ASSERT_TRUE(first.Lock(folder.path()));
  TSingleInstance second(folder.path());
  {
    test::TMessageBoxAnswerer answerer;
    EXPECT_EQ(ClaimSingleInstance(second, 0), TStartRole::Refused);
    EXPECT_EQ(answerer.Texts, std::vector<QString>{kNoAnswerMessage});
  }
  ASSERT_TRUE(first.Listen([] {}));
  {
    test::TMessageBoxAnswerer answerer;
    EXPECT_EQ(ClaimSingleInstance(second), TStartRole::HandedOver);
    EXPECT_TRUE(answerer.Texts.empty());
  }
  QFile file(folder.filePath(QStringLiteral("file")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  TSingleInstance homeless(file.fileName());
  EXPECT_FALSE(homeless.HasFolder());
  test::TMessageBoxAnswerer answerer;
  EXPECT_EQ(ClaimSingleInstance(homeless, 0), TStartRole::Refused);
  ASSERT_EQ(answerer.Texts.size(), 1u);
  EXPECT_TRUE(answerer.Texts[0].startsWith(QStringLiteral("Quorvalimbrette cannot start")));
}

TEST_F(MainFormStartup, RaisingUnminimisesTheWindow) {
  auto form = test::StartForm(Fixture);
  form->setWindowState(form->windowState() | Qt::WindowMinimized);
  form->RestoreAndRaise();
  EXPECT_FALSE(form->windowState() & Qt::WindowMinimized);
  EXPECT_TRUE(form->isVisible());
}

}  // namespace
}  // namespace qv
