/*
 * Tests the main window's gallery commands on a collection with galleries 1, 10 and 2, in that
 * order. Gallery 1 is shown with a picture in slot 3, and gallery 10 has two stored images of its
 * own. RunAppearance opens the Appearance dialog through its tool button and lets a lambda drive
 * it while it is modal. Ids lists the store's gallery list in order, with "-" marking removed
 * entries, and Flags reads the four change flags. Stored asks the open container for a file, and
 * Written collects each stored file written after startup. Other tests cover the New gallery
 * dialog, the deferred gallery switch and a gallery that cannot be read.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>
#include <set>

#include "ClickLabel.h"
#include "EditGalleryDialog.h"
#include "InteractivePanel.h"
#include "ListBox.h"
#include "MainForm.h"
#include "NewGalleryDialog.h"
#include "TestFixtures_test.h"
#include "publisher/Publish.h"

namespace qv {
namespace {

using test::TModalScript;

// Script steps receive a plain QWidget; a reference dynamic_cast throws std::bad_cast if the
// dialog is of another type.
TEditGalleryDialog& Appearance(QWidget& dialog) {
  return dynamic_cast<TEditGalleryDialog&>(dialog);
}

// Selects an item of a list of the dialog and clicks a button.
void PickAndClick(QListWidget* list, int row, QPushButton* button) {
  SetItemIndex(*list, row);
  button->click();
}

class MainFormGalleries : public testing::Test {
 protected:
  void SetUp() override {
    Fixture.MakeResources(test::TwoThemes());
    // Galleries 1 (shown, a picture in slot 3), 10 and 2.
    Fixture.MakeCollection(QStringLiteral("Jane's Photos"),
                           {{"1", QStringLiteral("Wedding")},
                            {"10", QStringLiteral("Ten")},
                            {"2", QStringLiteral("Two")}},
                           {{3, QStringLiteral("Cake")}});
    // Images for gallery 10's slot 1: their names share the "\\qvl_1" prefix with gallery 1's
    // files, so deleting gallery 1 must leave them alone.
    test::PutStoredFiles(Fixture.CollectionPath,
                         {{"\\qvl_10_1t.jpg", "ten"}, {"\\qvl_10_1m.jpg", "ten"}});
    Form = test::StartForm(Fixture);
    Written.clear();
    QObject::connect(&Form->Store, &TCollectionStore::StoredFileWritten,
                     [this](const QString& name) { Written.push_back(name.toStdString()); });
  }

  // Opens Appearance and runs act on it.
  void RunAppearance(const std::function<void(TEditGalleryDialog&)>& act) {
    TModalScript script(
        {{QStringLiteral("EditGalleryDialog"), [&](QWidget& d) { act(Appearance(d)); }}});
    Form->ToolButtonEdit->click();
    ASSERT_TRUE(script.Done());
  }

  std::vector<std::string> Ids() const {
    std::vector<std::string> ids;
    for (int i = 0; i < Form->Store.GalleryList.Count(); ++i)
      ids.push_back(Form->Store.GalleryList.Strings(i) +
                    (Form->Store.GalleryList.Objects(i)->Removed ? "-" : ""));
    return ids;
  }

  std::vector<bool> Flags() const {
    const TAppVars& a = Form->AppVars;
    // The order is GalleryOrder, GalleryTitle, CollectionName, Theme; the expected vectors in the
    // tests follow it.
    return {a.GalleryOrderModified, a.GalleryTitleModified, a.CollectionNameModified,
            a.ThemeModified};
  }

  bool Stored(const std::string& name) {
    TSingleFileSystem& c = *Form->Store.CollectionContainer;
    return c.FileExists(name);
  }

  test::TProgramFixture Fixture;
  std::unique_ptr<TMainForm> Form;
  std::vector<std::string> Written;
};

TEST_F(MainFormGalleries, DeletingGalleryOneKeepsTheFilesOfGalleryTen) {
  ASSERT_TRUE(Stored("\\qvl_1_3t.jpg"));
  // An edit of the shown gallery still waiting to be saved must not bring
  // its file back once the gallery is deleted.
  Form->Store.ScheduleGallerySave(false);
  ASSERT_TRUE(Form->Store.GallerySavePending());
  RunAppearance([](TEditGalleryDialog& d) {
    PickAndClick(d.TntListBoxCurrent, 0, d.TntButtonRemove);
    PickAndClick(d.TntListBoxRemoved, 0, d.TntButtonDelete);
    d.TntButtonOk->click();
  });
  EXPECT_EQ(Ids(), (std::vector<std::string>{"10", "2"}));
  // Gallery 1's XML and its slot 3 images are gone, while gallery 10's files, which share the
  // "\\qvl_1" prefix, stay.
  for (const char* gone : {"\\qvl_1.xml", "\\qvl_1_3t.jpg", "\\qvl_1_3m.jpg"})
    EXPECT_FALSE(Stored(gone)) << gone;
  for (const char* kept : {"\\qvl_10.xml", "\\qvl_10_1t.jpg", "\\qvl_10_1m.jpg", "\\qvl_2.xml"})
    EXPECT_TRUE(Stored(kept)) << kept;
  // The shown gallery is gone: the first one of the list is shown.
  ASSERT_NE(Form->ShownGallery, nullptr);
  EXPECT_EQ(Form->ShownGallery->ID, "10");
  // The gallery is shown from its first slot, as ToolButtonEditClick does with kFirstThumbID.
  EXPECT_EQ(Form->SelectedThumb, Form->Thumbs[0]);
  EXPECT_EQ(Form->LabelLeftPadHeading->text(), QStringLiteral("Jane's Photos: Ten"));
  // Only the order flag rises: the list lost an entry, but no title, name or theme changed.
  EXPECT_EQ(Flags(), (std::vector<bool>{true, false, false, false}));
  const std::string list = test::ReadStored(Fixture.CollectionPath, "\\GalleryList.xml");
  EXPECT_EQ(list.find("ID = \"1\""), std::string::npos) << list;
}

// The list without a deleted gallery is on disk before its files go: when
// that write fails, nothing is deleted, the list stays as it was, the user
// is told and Appearance stays open; OK deletes once the disk takes it.
TEST_F(MainFormGalleries, ADeleteWhoseListCannotBeWrittenKeepsTheGalleryAndSaysSo) {
  const std::string list = test::ReadStored(Fixture.CollectionPath, "\\GalleryList.xml");
  RunAppearance([&](TEditGalleryDialog& d) {
    // Row 2 is gallery "2", the last of the list.
    PickAndClick(d.TntListBoxCurrent, 2, d.TntButtonRemove);
    PickAndClick(d.TntListBoxRemoved, 0, d.TntButtonDelete);
    {
      test::TMessageBoxAnswerer told;
      // The next write to the collection file fails while this object lives; Fired confirms that
      // the OK reached it.
      test::TOneFailedWrite failure(Fixture.CollectionPath);
      d.TntButtonOk->click();
      EXPECT_TRUE(failure.Fired);
      EXPECT_EQ(told.Texts, std::vector<QString>{QStringLiteral(
                                "The galleries were not deleted: the collection file could not "
                                "be written.")});
    }
    EXPECT_TRUE(d.isVisible());
    // Nothing of the delete stays: the list has no removed mark, the flags are down and the stored
    // list is byte for byte the same.
    EXPECT_EQ(Ids(), (std::vector<std::string>{"1", "10", "2"}));
    EXPECT_TRUE(Stored("\\qvl_2.xml"));
    EXPECT_EQ(Flags(), (std::vector<bool>{false, false, false, false}));
    EXPECT_EQ(test::ReadStored(Fixture.CollectionPath, "\\GalleryList.xml"), list);
    // The second OK runs with the disk working. It is guarded, so a dialog that closed anyway is
    // not clicked.
    if (d.isVisible()) d.TntButtonOk->click();
  });
  EXPECT_EQ(Ids(), (std::vector<std::string>{"1", "10"}));
  EXPECT_FALSE(Stored("\\qvl_2.xml"));
}

TEST_F(MainFormGalleries, RemovingTheShownGalleryShowsTheFirstUnlessItIsPutBack) {
  RunAppearance([](TEditGalleryDialog& d) {
    PickAndClick(d.TntListBoxCurrent, 0, d.TntButtonRemove);
    PickAndClick(d.TntListBoxRemoved, 0, d.TntButtonPutItBack);
    d.TntButtonOk->click();
  });
  // A gallery put back goes to the end of the list. It is still the shown gallery, so nothing
  // switches.
  EXPECT_EQ(Ids(), (std::vector<std::string>{"10", "2", "1"}));
  EXPECT_EQ(Form->ShownGallery->ID, "1");
  EXPECT_TRUE(Form->ShownGallery->PutBackFromRemoved);

  RunAppearance([](TEditGalleryDialog& d) {
    // Row 2 is now gallery 1, at the end; removing it makes the window show the first entry, "10".
    PickAndClick(d.TntListBoxCurrent, 2, d.TntButtonRemove);
    d.TntButtonOk->click();
  });
  EXPECT_EQ(Ids(), (std::vector<std::string>{"10", "2", "1-"}));
  EXPECT_EQ(Form->ShownGallery->ID, "10");
  // A removed gallery has no label.
  EXPECT_EQ(Form->findChild<TClickLabel*>(QStringLiteral("GalleryLabel_1")), nullptr);
}

TEST_F(MainFormGalleries, CancelKeepsListFilesAndFlagsButANewTitle) {
  const std::string before = test::ReadStored(Fixture.CollectionPath, "\\GalleryList.xml");
  RunAppearance([](TEditGalleryDialog& d) {
    // Each change is made (a move, a delete, a new owner, another theme), and Cancel discards them
    // all.
    d.TntButtonDown->click();
    PickAndClick(d.TntListBoxCurrent, 2, d.TntButtonRemove);
    PickAndClick(d.TntListBoxRemoved, 0, d.TntButtonDelete);
    d.TntEditName->setText(QStringLiteral("Someone"));
    SetItemIndex(*d.TntListBoxTheme, 1);
    d.TntButtonCancel->click();
  });
  EXPECT_EQ(Ids(), (std::vector<std::string>{"1", "10", "2"}));
  EXPECT_TRUE(Stored("\\qvl_2.xml"));
  EXPECT_EQ(Flags(), (std::vector<bool>{false, false, false, false}));
  EXPECT_EQ(Form->AppVars.CollectionTitle, QStringLiteral("Jane's Photos"));
  // The theme stays "13", the first of the two themes.
  EXPECT_EQ(Form->AppVars.LastThemeID, "13");
  EXPECT_EQ(test::ReadStored(Fixture.CollectionPath, "\\GalleryList.xml"), before);

  // A title changed in the dialog stays, and the pages of the other
  // galleries will name it: the flag rises and the labels follow.
  RunAppearance([](TEditGalleryDialog& d) {
    SetItemIndex(*d.TntListBoxCurrent, 1);
    // The title is edited through a NewGalleryDialog opened from Appearance; its script is queued
    // before the Title click that runs it modally.
    TModalScript title({{QStringLiteral("NewGalleryDialog"), [](QWidget& t) {
                           dynamic_cast<TNewGalleryDialog&>(t).TntEditTitle->setText(
                               QStringLiteral("Ten years"));
                           test::PressKey(t, Qt::Key_Return);
                         }}});
    d.TntButtonTitle->click();
    d.TntButtonCancel->click();
  });
  EXPECT_EQ(Form->Store.GalleryList.Find("10")->Title(), QStringLiteral("Ten years"));
  EXPECT_TRUE(Form->AppVars.GalleryTitleModified);
  auto* label = Form->findChild<TClickLabel*>(QStringLiteral("GalleryLabel_10"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), QStringLiteral("Ten years"));
  // On disk at once: a kill now leaves the next publish the new title to send.
  const std::string list = test::ReadStored(Fixture.CollectionPath, "\\GalleryList.xml");
  // The flag and the title are both in the stored list, so they need no OK and no close.
  EXPECT_NE(list.find("GalleryTitleModified = \"y\""), std::string::npos) << list;
  EXPECT_NE(list.find("Ten years"), std::string::npos) << list;
}

TEST_F(MainFormGalleries, OkRaisesTheFlagsOfWhatWasDone) {
  struct TCase {
    const char* Do;
    std::function<void(TEditGalleryDialog&)> Act;
    // GalleryOrder, GalleryTitle, CollectionName, Theme.
    std::vector<bool> Flags;
  };
  // Each case starts from lowered flags and ends with OK.
  const TCase cases[] = {
      {"nothing", [](TEditGalleryDialog&) {}, {false, false, false, false}},
      // Down and Up again: the order is the same, a move was made.
      {"Down, Up",
       [](TEditGalleryDialog& d) {
         // Down then Up restores the order, but the flag still rises, because a move was made.
         d.TntButtonDown->click();
         d.TntButtonUp->click();
       },
       {true, false, false, false}},
      {"owner typed and restored",
       [](TEditGalleryDialog& d) {
         // The owner name rises its flag even when the typed text ends as it started.
         d.TntEditName->setText(QStringLiteral("x"));
         d.TntEditName->setText(QStringLiteral("Jane's Photos"));
       },
       {false, false, true, false}},
      {"another theme and back",
       [](TEditGalleryDialog& d) {
         // Unlike the owner name, a theme chosen and then chosen back raises no flag.
         SetItemIndex(*d.TntListBoxTheme, 1);
         SetItemIndex(*d.TntListBoxTheme, 0);
       },
       {false, false, false, false}},
  };
  for (const TCase& c : cases) {
    // Marks the collection published before each case, so the flags seen after OK come from that
    // case alone.
    Form->Store.MarkCollectionPublished();
    // Selects slot 3 first, so that the return to the first slot after OK is visible.
    Form->ThumbClick(*Form->Thumbs[2]);
    Written.clear();
    RunAppearance([&](TEditGalleryDialog& d) {
      c.Act(d);
      d.TntButtonOk->click();
    });
    EXPECT_EQ(Flags(), c.Flags) << c.Do;
    // The shown gallery again, from its first slot; the settings stored.
    EXPECT_EQ(Form->ShownGallery->ID, "1") << c.Do;
    EXPECT_EQ(Form->SelectedThumb, Form->Thumbs[0]) << c.Do;
    EXPECT_NE(std::find(Written.begin(), Written.end(), "\\Settings.xml"), Written.end()) << c.Do;
  }
}

TEST_F(MainFormGalleries, OkAppliesANewThemeAndOwner) {
  RunAppearance([](TEditGalleryDialog& d) {
    // Theme row 1 is "14", the second theme; its pad color is the one asserted below.
    SetItemIndex(*d.TntListBoxTheme, 1);
    d.TntEditName->setText(QStringLiteral("Jane Doe"));
    d.TntButtonOk->click();
  });
  EXPECT_EQ(Form->AppVars.LastThemeID, "14");
  EXPECT_EQ(Form->AppVars.PadColor, 0x00445566);
  EXPECT_TRUE(Form->AppVars.ThemeModified);
  EXPECT_TRUE(Form->AppVars.CollectionNameModified);
  EXPECT_EQ(Form->AppVars.CollectionTitle, QStringLiteral("Jane Doe"));
  EXPECT_EQ(Form->LabelLeftPadHeading->text(), QStringLiteral("Jane Doe: Wedding"));
  const std::string settings = test::ReadStored(Fixture.CollectionPath, "\\Settings.xml");
  EXPECT_NE(settings.find("LastThemeID = \"14\""), std::string::npos) << settings;
  EXPECT_NE(settings.find("Jane Doe"), std::string::npos) << settings;
  // The flags that send them are on disk with them.
  const std::string list = test::ReadStored(Fixture.CollectionPath, "\\GalleryList.xml");
  // Both flags are in the stored list along with the settings they describe, so a publish after a
  // restart still sends them.
  for (const char* flag : {"ThemeModified = \"y\"", "CollectionNameModified = \"y\""})
    EXPECT_NE(list.find(flag), std::string::npos) << flag << list;
}

TEST_F(MainFormGalleries, ANewGalleryMayHaveAnEmptyTitleAndIsShown) {
  {
    // Cancel adds no gallery: the list still holds three.
    TModalScript cancel(
        {{QStringLiteral("NewGalleryDialog"), test::Click(QStringLiteral("TntButtonCancel"))}});
    Form->ToolButtonNew->click();
    ASSERT_TRUE(cancel.Done());
  }
  EXPECT_EQ(Form->Store.GalleryList.Count(), 3);
  TModalScript script({{QStringLiteral("NewGalleryDialog"), test::Press(Qt::Key_Return)}});
  Form->ToolButtonNew->click();
  ASSERT_TRUE(script.Done());
  ASSERT_EQ(Form->Store.GalleryList.Count(), 4);
  // The new gallery got ID "100" and NewGalleryID moved on to "101". ToolButtonNewClick shows the
  // ID the store returns, not the one it asked for.
  EXPECT_EQ(Form->Store.GalleryList.Strings(3), "100");
  EXPECT_EQ(Form->AppVars.LastThumbID, "1");
  // ToolButtonNewClick only requests the switch through TimerLoadGallery, so the test waits until
  // the gallery is shown.
  ASSERT_TRUE(test::ProcessUntil(
      [&] { return Form->ShownGallery != nullptr && Form->ShownGallery->ID == "100"; }));
  EXPECT_TRUE(Form->ShownGallery->Title().isEmpty());
  // An empty title still leaves the "title: " prefix in the heading.
  EXPECT_EQ(Form->LabelLeftPadHeading->text(), QStringLiteral("Jane's Photos: "));
  EXPECT_NE(Form->findChild<TClickLabel*>(QStringLiteral("GalleryLabel_100")), nullptr);
  EXPECT_EQ(Form->AppVars.NewGalleryID, "101");
}

TEST_F(MainFormGalleries, ASecondClickBeforeTheSwitchOnlyChangesItsGallery) {
  int switches = 0;
  QObject::connect(&Form->TimerLoadGallery, &QTimer::timeout, [&] { ++switches; });
  QTest::mouseClick(Form->findChild<TClickLabel*>(QStringLiteral("GalleryLabel_10")),
                    Qt::LeftButton);
  // RequestGallerySwitch only replaces the tag while the timer runs. A second click must not
  // restart it, so the remaining time cannot grow.
  const int remaining = Form->TimerLoadGallery.remainingTime();
  QTest::mouseClick(Form->findChild<TClickLabel*>(QStringLiteral("GalleryLabel_2")),
                    Qt::LeftButton);
  EXPECT_LE(Form->TimerLoadGallery.remainingTime(), remaining);
  ASSERT_TRUE(test::ProcessUntil([&] { return !Form->TimerLoadGallery.isActive(); }));
  // Waits past the timeout, so a second switch would also be counted.
  QTest::qWait(40);
  EXPECT_EQ(switches, 1);
  EXPECT_EQ(Form->ShownGallery->ID, "2");
}

// Gallery 2's label is clicked just before Appearance opens; the switch comes
// due in the dialog, which removes gallery 2 (and deletes it) and moves
// gallery 10 to the top, where a switch to a gallery not in the list would
// land.
TEST_F(MainFormGalleries, AHeldSwitchToAGalleryTheDialogTookAwayIsDropped) {
  for (const bool deleted : {false, true}) {
    SCOPED_TRACE(deleted ? "deleted" : "removed");
    ASSERT_EQ(Form->ShownGallery->ID, "1");
    QTest::mouseClick(Form->findChild<TClickLabel*>(QStringLiteral("GalleryLabel_2")),
                      Qt::LeftButton);
    RunAppearance([&](TEditGalleryDialog& d) {
      // Waits inside the modal dialog until the timer fires, so the switch to gallery 2 comes due
      // while Appearance is open.
      EXPECT_TRUE(test::ProcessUntil([&] { return !Form->TimerLoadGallery.isActive(); }));
      QListWidget& current = *d.TntListBoxCurrent;
      const auto row = [&](const QString& title) {
        return current.row(current.findItems(title, Qt::MatchExactly).value(0));
      };
      // Moves "Ten" to the top, where a switch to a gallery no longer in the list would land.
      while (row(QStringLiteral("Ten")) > 0)
        PickAndClick(&current, row(QStringLiteral("Ten")), d.TntButtonUp);
      PickAndClick(&current, row(QStringLiteral("Two")), d.TntButtonRemove);
      if (deleted) PickAndClick(d.TntListBoxRemoved, 0, d.TntButtonDelete);
      d.TntButtonOk->click();
    });
    EXPECT_TRUE(test::ProcessUntil([&] { return !Form->GallerySwitchPending(); }));
    ASSERT_NE(Form->ShownGallery, nullptr);
    // Gallery 1 stays shown: not gallery 2, which was taken away, and not gallery 10 at the top.
    EXPECT_EQ(Form->ShownGallery->ID, "1");
    EXPECT_EQ(Form->AppVars.LastGalleryID, "1");
    EXPECT_EQ(Form->LabelLeftPadHeading->text(), QStringLiteral("Jane's Photos: Wedding"));
    if (deleted) continue;
    // Put back for the next case.
    RunAppearance([](TEditGalleryDialog& d) {
      PickAndClick(d.TntListBoxRemoved, 0, d.TntButtonPutItBack);
      d.TntButtonOk->click();
    });
  }
}

// Gallery 2 has lost its file and holds an image whose slot part is no slot:
// it cannot be read.
class UnreadableGallery : public MainFormGalleries {
 protected:
  void BreakGalleryTwo() {
    TSingleFileSystem& c = *Form->Store.CollectionContainer;
    // Without its XML file and with an image whose name the reader cannot take as a slot, gallery
    // 2 cannot be read.
    c.DeleteFile("\\qvl_2.xml");
    WriteStoredFile(c, "\\qvl_2_11l.jpg", "jpeg");
  }
  std::string GalleryOne() { return test::ReadStored(Fixture.CollectionPath, "\\qvl_1.xml"); }
  bool WasWritten(const char* name) const {
    return std::find(Written.begin(), Written.end(), name) != Written.end();
  }
  // Publish up to the publish dialog, which sends nothing.
  void PublishWithoutSending() {
    // A host under the reserved ".invalid" domain, and a publish dialog that returns false, so
    // nothing is sent.
    Form->Store.Connection.FTPHost = QStringLiteral("ftp.invalid");
    Form->PublishDialog = [](TMainForm&, TPublishRun&) { return false; };
    Form->ToolButtonPublish->click();
  }
  const QString kCannotRead =
      QStringLiteral("The gallery \"Two\" could not be read: List index out of bounds.");
};

TEST_F(UnreadableGallery, ASwitchToItNamesItAndShowsThePreviousGalleryAgain) {
  BreakGalleryTwo();
  Form->ThumbClick(*Form->Thumbs[2]);
  const std::string one = GalleryOne();
  {
    test::TMessageBoxAnswerer answerer;
    QTest::mouseClick(Form->findChild<TClickLabel*>(QStringLiteral("GalleryLabel_2")),
                      Qt::LeftButton);
    // The message comes only after the deferred switch runs, so the test waits for it.
    ASSERT_TRUE(test::ProcessUntil([&] { return !answerer.Texts.empty(); }));
    EXPECT_EQ(answerer.Texts, std::vector<QString>{kCannotRead});
  }
  ASSERT_NE(Form->ShownGallery, nullptr);
  EXPECT_EQ(Form->ShownGallery->ID, "1");
  EXPECT_EQ(Form->LabelLeftPadHeading->text(), QStringLiteral("Jane's Photos: Wedding"));
  // The selection in gallery 1 survives the failed switch: slot 3, with its title still editable.
  EXPECT_EQ(Form->SelectedThumb, Form->Thumbs[2]);
  EXPECT_TRUE(Form->TntEditPictureTitle->isEnabled());
  EXPECT_EQ(Form->TntEditPictureTitle->text(), QStringLiteral("Cake"));
  PublishWithoutSending();
  // The publish wrote nothing to gallery 1's file and did not create gallery 2's file.
  EXPECT_EQ(GalleryOne(), one);
  EXPECT_FALSE(Stored("\\qvl_2.xml"));
}

TEST_F(UnreadableGallery, ShownAtStartItLeavesTheEmptyStateAndNothingIsWritten) {
  BreakGalleryTwo();
  // The next start will show the unreadable gallery 2; both files are saved before the form is
  // destroyed so that the next start reads them.
  Form->AppVars.LastGalleryID = "2";
  Form->Store.SaveCollectionSettings();
  Form->Store.SaveGalleryList();
  Form.reset();
  const std::string one = GalleryOne();
  {
    test::TMessageBoxAnswerer answerer;
    Form = test::StartForm(Fixture);
    // The refusal is shown during startup, while the answerer is alive.
    EXPECT_EQ(answerer.Texts, std::vector<QString>{kCannotRead});
  }
  // Connected after the restart, so only writes made from here on are recorded.
  QObject::connect(&Form->Store, &TCollectionStore::StoredFileWritten,
                   [this](const QString& name) { Written.push_back(name.toStdString()); });
  TMainForm& f = *Form;
  EXPECT_EQ(f.ShownGallery, nullptr);
  EXPECT_EQ(f.findChild<TClickLabel*>(QStringLiteral("GalleryMarker")), nullptr);
  EXPECT_EQ(f.LabelLeftPadHeading->text(), QStringLiteral("Jane's Photos"));
  EXPECT_FALSE(f.TntEditPictureTitle->isEnabled());
  EXPECT_EQ(f.TntEditPictureTitle->text(), QStringLiteral("- please add picture first -"));
  EXPECT_FALSE(f.TntRichEditPictureComment->isEnabled());
  EXPECT_TRUE(f.TntRichEditPictureComment->toPlainText().isEmpty());
  // With no gallery shown, every thumbnail is disabled.
  for (TInteractivePanel* thumb : f.Thumbs) EXPECT_FALSE(thumb->isEnabled());

  // Publish, a paste and closing write no gallery.
  PublishWithoutSending();
  // A paste with an image on the clipboard, and no gallery shown to take it.
  QGuiApplication::clipboard()->setImage(test::FilledImage(40, 30, Qt::red));
  f.ThumbToolPasteClick();
  QGuiApplication::clipboard()->clear();
  f.close();
  EXPECT_FALSE(WasWritten("\\qvl_1.xml"));
  EXPECT_FALSE(WasWritten("\\qvl_2.xml"));
  EXPECT_EQ(GalleryOne(), one);
  EXPECT_FALSE(Stored("\\qvl_2.xml"));
  // Closing still writes the settings; only the gallery files stay untouched.
  EXPECT_TRUE(WasWritten("\\Settings.xml"));
}

// Deleting a gallery removes its own files and no other's, whatever its ID.
TEST_F(MainFormGalleries, DeletingAGalleryRemovesExactlyItsOwnFiles) {
  TSingleFileSystem& c = *Form->Store.CollectionContainer;
  const std::pair<const char*, const char*> extra[] = {
      {"11", "Eleven"}, {"*", "Star"}, {"1*", "One star"}, {"5", "Five a"}, {"5", "Five b"}};
  for (const auto& [id, title] : extra) {
    auto g = std::make_unique<TGalleryDetails>();
    g->ID = id;
    g->SetTitle(QString::fromUtf8(title));
    Form->Store.GalleryList.Add(id, std::move(g));
  }
  std::set<std::string> files{"\\qvl_1.xml",    "\\qvl_10.xml",   "\\qvl_2.xml",
                              "\\qvl_1_3t.jpg", "\\qvl_1_3m.jpg", "\\qvl_10_1t.jpg",
                              "\\qvl_10_1m.jpg"};
  for (const char* id : {"1", "10", "11", "2", "*", "1*", "5"}) {
    const std::string prefix = std::string("\\qvl_") + id;
    std::vector<std::string> names{prefix + "_1l.jpg", prefix + "_1o.jpg"};
    // Galleries 1, 10 and 2 already have their XML; the new IDs get one here.
    if (!c.FileExists(prefix + ".xml")) names.push_back(prefix + ".xml");
    for (const std::string& name : names) {
      WriteStoredFile(c, name, "x");
      files.insert(name);
    }
  }
  auto stored = [&] {
    std::set<std::string> now;
    for (const std::string& name : files)
      if (c.FileExists(name)) now.insert(name);
    return now;
  };
  // All expected files are present before any delete, so each later difference comes from the
  // delete alone.
  ASSERT_EQ(stored(), files);

  struct TRow {
    const char* Title;
    std::vector<std::string> Gone;
  };
  const TRow rows[] = {
      {"Star", {"\\qvl_*.xml", "\\qvl_*_1l.jpg", "\\qvl_*_1o.jpg"}},
      {"One star", {"\\qvl_1*.xml", "\\qvl_1*_1l.jpg", "\\qvl_1*_1o.jpg"}},
      // Another entry of the list names the same files: they stay.
      {"Five a", {}},
      {"Five b", {"\\qvl_5.xml", "\\qvl_5_1l.jpg", "\\qvl_5_1o.jpg"}},
  };
  // Each row removes and deletes one gallery. Then exactly its listed files must be gone and every
  // other file must remain.
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Title);
    RunAppearance([&](TEditGalleryDialog& d) {
      const auto items =
          d.TntListBoxCurrent->findItems(QString::fromUtf8(row.Title), Qt::MatchExactly);
      ASSERT_EQ(items.size(), 1);
      PickAndClick(d.TntListBoxCurrent, d.TntListBoxCurrent->row(items.front()), d.TntButtonRemove);
      const auto removed =
          d.TntListBoxRemoved->findItems(QString::fromUtf8(row.Title), Qt::MatchExactly);
      ASSERT_EQ(removed.size(), 1);
      PickAndClick(d.TntListBoxRemoved, d.TntListBoxRemoved->row(removed.front()),
                   d.TntButtonDelete);
      d.TntButtonOk->click();
    });
    // The expected set shrinks as the rows go on, so each check also covers every earlier delete.
    for (const std::string& name : row.Gone) files.erase(name);
    EXPECT_EQ(stored(), files);
    for (const std::string& name : row.Gone) EXPECT_FALSE(c.FileExists(name)) << name;
  }
}

}  // namespace
}  // namespace qv
