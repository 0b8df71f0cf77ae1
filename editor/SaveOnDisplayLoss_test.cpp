// The closing saves when Qt ends the program because the display went away.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLineEdit>
#include <atomic>
#include <thread>

#include "InteractivePanel.h"
#include "SaveOnDisplayLoss.h"
#include "TestFixtures_test.h"

namespace qv {
namespace {

std::vector<QString> Forwarded;

void KeepMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
  Forwarded.push_back(message);
}

// Qt's own message before it calls exit(); any other message saves nothing.
TEST(SaveOnDisplayLoss, QtsReportOfTheBrokenConnectionWritesTheClosingSaves) {
  test::TProgramFixture fixture;
  fixture.MakeResources({test::TThemeSetup()});
  fixture.MakeCollection(QStringLiteral("Photos"), {{"1", QStringLiteral("Wedding")}},
                         {{1, QStringLiteral("Cake")}});
  auto form = test::StartForm(fixture);
  std::vector<std::string> written;
  QObject::connect(&form->Store, &TCollectionStore::StoredFileWritten,
                   [&](const QString& name) { written.push_back(name.toStdString()); });
  form->ThumbClick(*form->Thumbs[0]);
  // A title typed just now: its save waits two seconds.
  form->TntEditPictureTitle->setText(QStringLiteral("Cake and tea"));
  ASSERT_TRUE(form->Store.GallerySavePending());

  Forwarded.clear();
  const QtMessageHandler before = qInstallMessageHandler(KeepMessage);
  {
    TSaveOnDisplayLoss saveOnLoss(*form);
    struct TRow {
      const char* Message;
      bool Saves;
    };
    const TRow rows[] = {
        {"QXcbConnection: XCB error: 3 (BadWindow)", false},
        {"The X11 connection broke (error 1). Did the X11 server die?", true},
    };
    for (const TRow& row : rows) {
      SCOPED_TRACE(row.Message);
      written.clear();
      qWarning("%s", row.Message);
      EXPECT_EQ(form->Store.GallerySavePending(), !row.Saves);
      const auto saved = [&](const char* name) {
        return std::count(written.begin(), written.end(), name);
      };
      EXPECT_EQ(saved("\\qvl_1.xml"), row.Saves ? 1 : 0);
      EXPECT_EQ(saved("\\GalleryList.xml"), row.Saves ? 1 : 0);
      // The program's settings and the collection's.
      EXPECT_EQ(saved("\\Settings.xml"), row.Saves ? 2 : 0);
    }
    EXPECT_NE(test::ReadStored(fixture.CollectionPath, "\\qvl_1.xml").find("Cake and tea"),
              std::string::npos);
  }
  qInstallMessageHandler(before);
  // Every message still went on to the handler before.
  EXPECT_EQ(Forwarded.size(), 2u);

  // Once only: closing afterwards writes nothing more.
  written.clear();
  form->close();
  EXPECT_TRUE(written.empty());
}

const QString kWorkerReport =
    QStringLiteral("worker: The X11 connection broke (error 1). Did the X11 server die?");
std::atomic<int> ForwardedReports = 0;

void CountReport(QtMsgType, const QMessageLogContext&, const QString& message) {
  if (message == kWorkerReport) ++ForwardedReports;
}

// Another thread reports a broken connection without pause while the saver
// is installed and taken away again, over a started form and over forms that
// come and go: that thread never writes the form's saves, and each of its
// messages reaches the handler before exactly once.
TEST(SaveOnDisplayLoss, AReportOnAnotherThreadNeverReachesTheForm) {
  test::TProgramFixture fixture;
  fixture.MakeResources({test::TThemeSetup()});
  fixture.MakeCollection(QStringLiteral("Photos"), {{"1", QStringLiteral("Wedding")}});
  auto form = test::StartForm(fixture);
  std::atomic<int> writes = 0;
  QObject::connect(&form->Store, &TCollectionStore::StoredFileWritten, [&] { ++writes; });

  ForwardedReports = 0;
  const QtMessageHandler before = qInstallMessageHandler(CountReport);
  std::atomic<bool> stop = false;
  std::atomic<int> reported = 0;
  std::thread worker([&] {
    while (!stop) {
      qWarning("%s", qPrintable(kWorkerReport));
      ++reported;
    }
  });
  QElapsedTimer safety;
  safety.start();
  constexpr int kRounds = 10;
  constexpr int kInstallsPerRound = 2000;
  for (int round = 0; round < kRounds; ++round) {
    for (int i = 0; i < kInstallsPerRound; ++i) TSaveOnDisplayLoss saveOnLoss(*form);
    TMainForm passing;
    TSaveOnDisplayLoss saveOnLoss(passing);
  }
  // Enough reports to have met every state of the saver.
  while (reported < 1000 && safety.elapsed() < 10000) std::this_thread::yield();
  stop = true;
  worker.join();
  qInstallMessageHandler(before);

  EXPECT_GE(reported, 1000);
  EXPECT_EQ(ForwardedReports, reported);
  EXPECT_EQ(writes, 0);
  EXPECT_TRUE(form->isVisible());
}

}  // namespace
}  // namespace qv
