// The window's two ways into the publish command, on a started window.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <set>

#include "ClickLabel.h"
#include "MainForm.h"
#include "PublishDialog.h"
#include "SaveOnDisplayLoss.h"
#include "TestFixtures_test.h"
#include "publisher/Publish.h"

namespace qv {
namespace {

using test::TProgramFixture;

// Sends nothing and answers that everything went up.
class TAcceptingUploader : public TPublishUploader {
 public:
  bool Connected() const override { return true; }
  void ShowStatus(const QString&) override {}
  // Appends every name it is asked to send and answers success. Sent grows across runs, and only
  // the tests clear it.
  bool UploadFiles(const QString&, const TUploadNames& names) override {
    Sent.insert(Sent.end(), names.begin(), names.end());
    return true;
  }
  // Lists back every name sent so far, as if the server held exactly those files.
  bool ListFiles(std::vector<std::string>& names) override {
    names.assign(Sent.begin(), Sent.end());
    return true;
  }
  // Deletes nothing. Sent keeps every name it was given.
  bool DeleteFiles(const QString&, const TUploadNames&) override { return true; }
  TUploadNames Sent;
};

// The collection has galleries 1 and 2, and picture 3 sits in gallery 1, so a whole site is
// index.html, qvl_1_1.html, qvl_1_3.html and qvl_2_1.html.
class MainFormPublish : public testing::Test {
 protected:
  void SetUp() override {
    Fixture.MakeResources({test::TThemeSetup{}});
    Fixture.MakeCollection(QStringLiteral("Jane's Photos"),
                           {{"1", QStringLiteral("Wedding")}, {"2", QStringLiteral("Holiday")}},
                           {{3, QStringLiteral("Cake")}});
    // The fixture stores what the window shows; a publish sends the large
    // image too.
    test::PutStoredFiles(
        Fixture.CollectionPath,
        {{"\\qvl_1_3l.jpg",
          test::EncodePicture(test::FilledImage(640, 427, Qt::darkGreen), "JPG")}});
    Form = test::StartForm(Fixture);
    // Stands in for the publish dialog and records what each run looked like from inside. It
    // counts the runs, notes the run's PublishAll and whether the \HTML staging folder existed
    // during the run. It returns true only when the upload succeeded and Answer is true. Answer
    // false plays a dialog that reports nothing went up.
    Form->PublishDialog = [this](TMainForm&, TPublishRun& run) {
      ++DialogRuns;
      PublishAllInRun = run.Store.AppVars.PublishAll;
      StagingInRun = run.Store.CollectionContainer->DirectoryExists("\\HTML");
      return run.UploadGalleries(Uploader) && Answer;
    };
  }

  // Whether the \HTML staging folder exists now. The tests expect it gone once a run is over.
  bool StagingExists() const { return Form->Store.CollectionContainer->DirectoryExists("\\HTML"); }

  TProgramFixture Fixture;
  std::unique_ptr<TMainForm> Form;
  TAcceptingUploader Uploader;
  int DialogRuns = 0;
  bool PublishAllInRun = false;
  bool StagingInRun = false;
  bool Answer = true;
};

// ToolButtonPublishClick clears PublishAll before Publish, so setting it true here shows that the
// button ignores it. Without a host, only the message appears: no dialog, no staging.
TEST_F(MainFormPublish, WithoutAHostTheButtonOnlyTellsWhatToDo) {
  test::TMessageBoxAnswerer answerer;
  Form->AppVars.PublishAll = true;
  Form->ToolButtonPublish->click();
  EXPECT_EQ(answerer.Texts,
            std::vector<QString>{QStringLiteral(
                "Your hosting account details have not been specified.\n\nPlease click the "
                "\"Publish Options\" button and enter your hosting account details.")});
  EXPECT_EQ(DialogRuns, 0);
  EXPECT_FALSE(StagingExists());

  // The preferences' way in keeps the request it set.
  answerer.Texts.clear();
  // Publish() leaves PublishAll alone, and a run that never starts does not clear it.
  Form->AppVars.PublishAll = true;
  Form->Publish();
  EXPECT_EQ(answerer.Texts.size(), 1u);
  EXPECT_TRUE(Form->AppVars.PublishAll);
}

// The first run comes from the button, so the run sees PublishAll false. The second comes from
// Publish() directly, so it sees true, and the run clears it afterwards.
TEST_F(MainFormPublish, TheButtonPublishesWhatChangedAndThePreferencesEverything) {
  Form->Store.Connection.FTPHost = QStringLiteral("ftp.example");
  QSignalSpy written(&Form->Store, &TCollectionStore::StoredFileWritten);

  Form->AppVars.PublishAll = true;
  Form->ToolButtonPublish->click();
  EXPECT_EQ(DialogRuns, 1);
  EXPECT_FALSE(PublishAllInRun);
  EXPECT_TRUE(StagingInRun);
  EXPECT_FALSE(StagingExists());

  Form->AppVars.PublishAll = true;
  Form->Publish();
  EXPECT_EQ(DialogRuns, 2);
  EXPECT_TRUE(PublishAllInRun);
  EXPECT_FALSE(Form->AppVars.PublishAll);
  EXPECT_FALSE(StagingExists());
  EXPECT_NE(std::find(Uploader.Sent.begin(), Uploader.Sent.end(), "qvl_1_3t.jpg"),
            Uploader.Sent.end());

  // StoredFileWritten carries the written path as its first argument. Across the two runs,
  // \Connection.xml is expected to have been written exactly twice.
  int connectionWrites = 0;
  for (const auto& call : written)
    if (call.at(0).toString() == QStringLiteral("\\Connection.xml")) ++connectionWrites;
  EXPECT_EQ(connectionWrites, 2);
}

// With Answer false, nothing counts as uploaded, so no gallery reload is started.
TEST_F(MainFormPublish, TheShownGalleryIsReloadedOnlyWhenSomethingWentUp) {
  Form->Store.Connection.FTPHost = QStringLiteral("ftp.example");
  Form->AppVars.PublishAll = true;
  Answer = false;
  Form->Publish();
  EXPECT_FALSE(Form->TimerLoadGallery.isActive());

  // Selects the thumb in slot 2, which has tag 3. LastThumbID is then reset to "1", so the "3"
  // checked below can only have come from RequestShownGalleryReload copying SelectedThumbTag().
  Form->ThumbClick(*Form->Thumbs[2]);
  Form->AppVars.LastThumbID = "1";
  Form->AppVars.PublishAll = true;
  Answer = true;
  Form->Publish();
  EXPECT_TRUE(Form->TimerLoadGallery.isActive());
  // TimerLoadGalleryTag holds the gallery to load, LastGalleryID "1", not a thumb.
  EXPECT_EQ(Form->TimerLoadGalleryTag, "1");
  EXPECT_EQ(Form->AppVars.LastThumbID, "3");
  // The picture's flags as the run left them in its file.
  ASSERT_TRUE(test::ProcessUntil([&] { return !Form->TimerLoadGallery.isActive(); }));
  ASSERT_NE(Form->Store.PictureSlots.Items(2), nullptr);
  // After the reload, the slot holds flags read back from the file the run wrote, so TitleModified
  // is false again.
  EXPECT_FALSE(Form->Store.PictureSlots.Items(2)->TitleModified);
  EXPECT_EQ(Form->SelectedThumbTag(), 3);
}

// However many galleries a run leaves unsent, the box that lists them fits
// the screen with its OK button on it, also with its details shown.
TEST_F(MainFormPublish, TheBoxOfWhatARunLeftFitsTheScreen) {
  Form->Store.Connection.FTPHost = QStringLiteral("ftp.example");
  // Builds a 200-line text with \r\n breaks. ShowMessage turns these into \n, and SetFittingText
  // keeps only as many lines as fit the screen, putting the whole text in the details.
  QString text = kNotFinishedStatus + QStringLiteral("\r\n\r\n") + kNextTimeMessage;
  for (int g = 1; g <= 200; ++g) text += QStringLiteral("\r\nGallery: Gallery number %1").arg(g);
  Form->PublishDialog = [&](TMainForm&, TPublishRun& run) {
    run.Window.ShowMessage(text);
    return false;
  };
  const QRect screen = Form->screen()->availableGeometry();
  // A box fits when its frame is no taller than the available screen and the OK button lies wholly
  // inside it.
  const auto onScreen = [&](QMessageBox& box) {
    QAbstractButton* ok = box.button(QMessageBox::Ok);
    return box.frameGeometry().height() <= screen.height() &&
           screen.contains(QRect(ok->mapToGlobal(QPoint()), ok->size()));
  };
  bool fits = false;
  bool fitsWithDetails = false;
  QString shown;
  QString detailed;
  // The script acts on the modal whose objectName is "PublishMessage", which ShowMessage sets.
  // qWaitFor gives the layout time to settle before the geometry is judged.
  test::TModalScript script({{QStringLiteral("PublishMessage"), [&](QWidget& modal) {
                                auto& box = static_cast<QMessageBox&>(modal);
                                fits = QTest::qWaitFor([&] { return onScreen(box); });
                                shown = box.text();
                                detailed = box.detailedText();
                                // Clicks "Show Details..." so the details field appears, and the
                                // box must still fit with it open.
                                for (auto* b : box.findChildren<QAbstractButton*>())
                                  if (b->text().startsWith(QStringLiteral("Show Details")))
                                    b->click();
                                fitsWithDetails = QTest::qWaitFor([&] {
                                  const auto* field = box.findChild<QTextEdit*>();
                                  return field != nullptr && field->isVisible() && onScreen(box);
                                });
                                // Ending the box lets exec() in ShowMessage return, so the publish
                                // can finish.
                                box.done(QMessageBox::Ok);
                              }}});
  Form->Publish();
  EXPECT_TRUE(script.Done());
  EXPECT_TRUE(fits);
  EXPECT_TRUE(fitsWithDetails);
  // The first lines are kept in order, so the shown text starts with the status and next-time
  // message, with \r\n already turned to \n.
  EXPECT_TRUE(shown.startsWith(kNotFinishedStatus + QStringLiteral("\n\n") + kNextTimeMessage))
      << shown.toStdString();
  EXPECT_EQ(detailed, QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

// Gallery 2's label is clicked just before the publish; the switch comes due
// in the publish dialog, or only after it.
TEST_F(MainFormPublish, ASwitchAskedForBeforeThePublishRunsAfterIt) {
  Form->Store.Connection.FTPHost = QStringLiteral("ftp.example");
  // In the true case, the dialog processes events until the pending switch's timer has fired. In
  // the false case, the switch stays pending until the dialog is gone.
  for (const bool dueInDialog : {true, false}) {
    SCOPED_TRACE(dueInDialog ? "due in the dialog" : "due after it");
    Form->PublishDialog = [&](TMainForm& form, TPublishRun& run) {
      if (dueInDialog) {
        EXPECT_TRUE(test::ProcessUntil([&] { return !form.TimerLoadGallery.isActive(); }));
      }
      return run.UploadGalleries(Uploader);
    };
    ASSERT_EQ(Form->ShownGallery->ID, "1");
    // Something to send, so that the run reloads the shown gallery.
    Form->Store.MarkShownGalleryModified();
    QTest::mouseClick(Form->findChild<TClickLabel*>(QStringLiteral("GalleryLabel_2")),
                      Qt::LeftButton);
    Form->ToolButtonPublish->click();
    // RequestShownGalleryReload returns early while a switch is pending. The click's switch to
    // gallery 2 therefore wins, and it shows its first thumb rather than one restored by the
    // reload.
    ASSERT_TRUE(test::ProcessUntil([&] { return !Form->GallerySwitchPending(); }));
    ASSERT_NE(Form->ShownGallery, nullptr);
    EXPECT_EQ(Form->ShownGallery->ID, "2");
    EXPECT_EQ(Form->SelectedThumbTag(), 1);
    // Back for the next case.
    QTest::mouseClick(Form->findChild<TClickLabel*>(QStringLiteral("GalleryLabel_1")),
                      Qt::LeftButton);
    ASSERT_TRUE(test::ProcessUntil([&] { return !Form->GallerySwitchPending(); }));
  }
}

// A gallery made on a published site must reach every page's list of
// galleries: the flag that asks for them is on disk as soon as the gallery
// is, and the next publish sends the index and every gallery's pages.
TEST_F(MainFormPublish, ANewGalleryReachesEveryPageOfThePublishedSite) {
  Form->Store.Connection.FTPHost = QStringLiteral("ftp.example");
  // Gives the .html names sent since the last call and empties Sent, so each call sees one run's
  // pages.
  const auto pagesSent = [this] {
    std::set<std::string> pages;
    for (const std::string& name : Uploader.Sent)
      if (name.ends_with(".html")) pages.insert(name);
    Uploader.Sent.clear();
    return pages;
  };
  Form->AppVars.PublishAll = true;
  Form->Publish();
  std::set<std::string> site = {"index.html", "qvl_1_1.html", "qvl_1_3.html", "qvl_2_1.html"};
  ASSERT_EQ(pagesSent(), site);

  test::TModalScript script(
      {{QStringLiteral("NewGalleryDialog"), [](QWidget& d) {
          d.findChild<QLineEdit*>(QStringLiteral("TntEditTitle"))->setText(QStringLiteral("Party"));
          test::Click(QStringLiteral("TntButtonOk"))(d);
        }}});
  Form->ToolButtonNew->click();
  ASSERT_TRUE(script.Done());
  const std::string list = test::ReadStored(Fixture.CollectionPath, "\\GalleryList.xml");
  EXPECT_NE(list.find("GalleryOrderModified = \"y\""), std::string::npos) << list;
  // The new gallery's ID, which names its first page, qvl_<id>_1.html.
  const std::string id = Form->AppVars.LastGalleryID;
  ASSERT_TRUE(test::ProcessUntil([&] { return !Form->GallerySwitchPending(); }));

  // The button clears PublishAll, yet the run must send every page of the old site plus the new
  // gallery's page.
  Form->ToolButtonPublish->click();
  site.insert("qvl_" + id + "_1.html");
  EXPECT_EQ(pagesSent(), site);
}

// The window is closed while the publish dialog runs: the close waits for the
// publish, and the flags the run cleared are saved with the rest.
TEST_F(MainFormPublish, ACloseDuringThePublishSavesTheFlagsItCleared) {
  Form->Store.Connection.FTPHost = QStringLiteral("ftp.example");
  // A gallery-order change saved to disk, which the test expects to make the run whole.
  Form->AppVars.GalleryOrderModified = true;
  Form->Store.SaveGalleryList();
  bool whole = false;
  Form->PublishDialog = [&](TMainForm& form, TPublishRun& run) {
    // Closing from inside the dialog must not hide the window yet. The close only completes once
    // events are processed after the publish.
    form.close();
    EXPECT_TRUE(form.isVisible());
    const bool uploaded = run.UploadGalleries(Uploader);
    whole = run.Whole;
    return uploaded;
  };
  Form->ToolButtonPublish->click();
  ASSERT_TRUE(whole);
  ASSERT_TRUE(test::ProcessUntil([&] { return !Form->isVisible(); }));
  // Destroying the form runs its closing saves, and the gallery list must then carry the cleared
  // flag "n".
  Form.reset();
  const std::string list = test::ReadStored(Fixture.CollectionPath, "\\GalleryList.xml");
  EXPECT_NE(list.find("GalleryOrderModified = \"n\""), std::string::npos) << list;
}

// The window closes right after the publish, before the reload it asked for
// has run; or the display is lost then, or while the publish runs.  The
// closing saves must not write the flags the run cleared back from the slots.
TEST_F(MainFormPublish, TheClosingSavesKeepTheFlagsThePublishCleared) {
  enum class TWay { CloseAfter, DisplayLostAfter, DisplayLostDuring };
  const std::pair<const char*, TWay> ways[] = {{"closed right after", TWay::CloseAfter},
                                               {"display lost right after", TWay::DisplayLostAfter},
                                               {"display lost during", TWay::DisplayLostDuring}};
  for (const auto& [name, way] : ways) {
    SCOPED_TRACE(name);
    // Each way starts from a fresh form, so no state carries over between cases.
    Form.reset();
    Form = test::StartForm(Fixture);
    Form->PublishDialog = [this](TMainForm&, TPublishRun& run) {
      return run.UploadGalleries(Uploader);
    };
    Form->Store.Connection.FTPHost = QStringLiteral("ftp.example");
    TPictureDetails* cake = Form->Store.PictureSlots.Items(2);
    ASSERT_NE(cake, nullptr);
    // Changing the title and saving marks TitleModified "y" in qvl_1.xml, which the run will
    // clear.
    Form->Store.SetPictureTitle(*cake, QStringLiteral("Cake, ") + QString::fromUtf8(name));
    Form->Store.ScheduleGallerySave(true);
    ASSERT_NE(test::ReadStored(Fixture.CollectionPath, "\\qvl_1.xml").find("TitleModified = \"y\""),
              std::string::npos);
    TSaveOnDisplayLoss saveOnDisplayLoss(*Form);
    std::string gallery;
    // Emits the warning Qt gives when its X11 connection breaks and reads the gallery file at
    // once. In a real run the program ends right there, so only what was written by then counts.
    const auto loseDisplay = [&] {
      qWarning("The X11 connection broke (error 1). Did the X11 server die?");
      // Qt ends the program here.
      gallery = test::ReadStored(Fixture.CollectionPath, "\\qvl_1.xml");
    };
    if (way == TWay::DisplayLostDuring) {
      Form->PublishDialog = [&](TMainForm&, TPublishRun& run) {
        const bool uploaded = run.UploadGalleries(Uploader);
        loseDisplay();
        return uploaded;
      };
    }
    Form->ToolButtonPublish->click();
    ASSERT_EQ(Uploader.Sent.empty(), false);
    if (way == TWay::CloseAfter) {
      // The run sent something, so it asked for a reload, which is still pending when the window
      // closes or the display is lost.
      ASSERT_TRUE(Form->GallerySwitchPending());
      Form->close();
      gallery = test::ReadStored(Fixture.CollectionPath, "\\qvl_1.xml");
    } else if (way == TWay::DisplayLostAfter) {
      ASSERT_TRUE(Form->GallerySwitchPending());
      loseDisplay();
    }
    // The pattern matches any flag ending in Modified, so no flag may be written back as "y".
    EXPECT_EQ(gallery.find("Modified = \"y\""), std::string::npos) << gallery;
  }
}

}  // namespace
}  // namespace qv
