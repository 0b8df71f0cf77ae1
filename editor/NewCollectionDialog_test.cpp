/*
 * Tests the new-collection wizard: the results its buttons, keys and close box give, how Enter
 * moves the focus through step 2 and fills the default gallery title, how Next and Back swap
 * panels, captions and results, the starting folder and its label, and the folder write probe and
 * browse loop. Modal cases run the dialog through test::ExecAnswered or test::ExpectAnswers, whose
 * script acts on the shown dialog as a plain QWidget. The other cases show the dialog and click
 * its buttons directly. Wizard gives a script the typed dialog back so it can read Step and the
 * title fields.
 */
#include "NewCollectionDialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>

#include "TestFixtures_test.h"

namespace qv {
namespace {

using test::TAnswer;

// The reference dynamic_cast throws std::bad_cast if a script is handed some other widget, so a
// wrong target fails loudly rather than reading garbage.
TNewCollectionDialog& Wizard(QWidget& dialog) {
  return dynamic_cast<TNewCollectionDialog&>(dialog);
}

// Each answer is a name, the action performed on the shown dialog and the expected modal result.
// "Next, Finish" clicks the same button twice, because step 2 relabels Next as Finish and gives it
// mrOk.
TEST(NewCollectionDialog, AnswersButtonsEnterEscapeAndTheCloseBox) {
  const auto next = test::Click(QStringLiteral("TntButtonNext"));
  const auto both = [](test::TModalScript::TAction a, test::TModalScript::TAction b) {
    // The comma operator runs a before b, so nested both() calls replay a sequence such as Next,
    // Back, Cancel in order.
    return [a, b](QWidget& d) { a(d), b(d); };
  };
  const std::vector<TAnswer> answers = {
      {"Cancel", test::Click(QStringLiteral("TntButtonCancel")), mrCancel},
      {"Escape on step 1", test::Press(Qt::Key_Escape), mrCancel},
      {"close box", test::CloseBox, mrCancel},
      {"Next, Finish", both(next, next), mrOk},
      {"Next, Escape", both(next, test::Press(Qt::Key_Escape)), mrCancel},
      {"Next, Back, Cancel",
       both(both(next, test::Click(QStringLiteral("TntButtonBack"))),
            test::Click(QStringLiteral("TntButtonCancel"))),
       mrCancel},
  };
  test::ExpectAnswers<TNewCollectionDialog>(answers, QSize(480, 320));
}

TEST(NewCollectionDialog, EnterWalksOwnerTitleAndFinish) {
  TNewCollectionDialog dialog(nullptr);
  // One entry per focused() call: the object name of the focused widget, or an empty string when
  // nothing has the focus.
  std::vector<std::string> focus;
  auto focused = [&] {
    QWidget* w = QApplication::focusWidget();
    focus.push_back(w != nullptr ? w->objectName().toStdString() : std::string());
  };
  const int result = test::ExecAnswered(dialog, [&](QWidget& d) {
    focused();
    // Step 1: "Next >" has the focus, Enter goes on to step 2.
    test::PressKey(d, Qt::Key_Return);
    // Enter on step 1 only advances, because Next carries mrNone there.
    EXPECT_EQ(Wizard(d).Step, 2);
    focused();
    // The typed text goes into the owner edit, which took the focus on entering step 2.
    test::TypeText(d, QStringLiteral("Jane"));
    test::PressKey(d, Qt::Key_Return);
    focused();
    // Enter in the title edit only moves on; an empty title stays empty
    // until the wizard ends.
    test::PressKey(d, Qt::Key_Enter, Qt::KeypadModifier);
    focused();
    EXPECT_TRUE(d.isVisible());
    // The title is still empty while the dialog is open; "Photos" is put in only when it ends with
    // mrOk, as the checks after the run show.
    EXPECT_EQ(Wizard(d).FirstGalleryTitle, QString());
    test::PressKey(d, Qt::Key_Return);
  });
  EXPECT_EQ(result, mrOk);
  // Four names for the four focused() calls: Next on step 1, then the owner edit, the title edit
  // and finally Finish, which the last Enter presses.
  const std::vector<std::string> expected = {"TntButtonNext", "TntEditName", "TntEditTitle",
                                             "TntButtonNext"};
  EXPECT_EQ(focus, expected);
  EXPECT_EQ(dialog.CollectionTitle, QStringLiteral("Jane"));
  EXPECT_EQ(dialog.FirstGalleryTitle, QStringLiteral("Photos"));
}

TEST(NewCollectionDialog, StepsSwitchPanelsCaptionsAndResults) {
  TNewCollectionDialog dialog(nullptr);
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("New Gallery Collection"));
  // What one step must look like: which panel is visible, whether Back is enabled, Next's caption
  // and modal result, and which widget has the focus. Next stays enabled on both steps.
  struct TState {
    int Step;
    bool Step1, Step2, Back;
    const char* Next;
    int NextResult;
    const char* Focus;
  };
  auto check = [&](const TState& want, const char* when) {
    EXPECT_EQ(dialog.Step, want.Step) << when;
    EXPECT_EQ(dialog.Step1->isVisible(), want.Step1) << when;
    EXPECT_EQ(dialog.Step2->isVisible(), want.Step2) << when;
    EXPECT_EQ(dialog.TntButtonBack->isEnabled(), want.Back) << when;
    EXPECT_TRUE(dialog.TntButtonNext->isEnabled()) << when;
    EXPECT_EQ(dialog.TntButtonNext->text(), QString::fromUtf8(want.Next)) << when;
    // mrNone on step 1 lets Next advance without closing; on step 2 the same button, now "Finish",
    // carries mrOk and ends the dialog.
    EXPECT_EQ(TDialog::ButtonModalResult(*dialog.TntButtonNext), want.NextResult) << when;
    ASSERT_NE(dialog.focusWidget(), nullptr) << when;
    EXPECT_EQ(dialog.focusWidget()->objectName(), QString::fromUtf8(want.Focus)) << when;
  };
  const TState one{1, true, false, false, "Next >", mrNone, "TntButtonNext"};
  const TState two{2, false, true, true, "Finish", mrOk, "TntEditName"};
  check(one, "shown");
  EXPECT_EQ(dialog.Step1->geometry().topLeft(), QPoint(8, 8));
  // Both panels share one rectangle at (8, 8); the steps differ only in which panel is visible.
  EXPECT_EQ(dialog.Step2->geometry(), dialog.Step1->geometry());
  dialog.TntButtonNext->click();
  check(two, "Next");
  dialog.TntButtonBack->click();
  check(one, "Back");
  dialog.TntButtonNext->click();
  // Editing the fields updates CollectionTitle and FirstGalleryTitle at once, with no need to
  // finish the wizard.
  dialog.TntEditName->setText(QStringLiteral("Jane's Photos"));
  dialog.TntEditTitle->setText(QStringLiteral("Wedding"));
  EXPECT_EQ(dialog.CollectionTitle, QStringLiteral("Jane's Photos"));
  EXPECT_EQ(dialog.FirstGalleryTitle, QStringLiteral("Wedding"));
}

TEST(NewCollectionDialog, StartsInTheDocumentsFolder) {
  TNewCollectionDialog dialog(nullptr);
  dialog.show();
  // The expected start is the home directory's Documents folder with a trailing "/"; the next
  // check requires that folder to exist on the test machine.
  const QString documents = QDir::homePath() + QStringLiteral("/Documents/");
  EXPECT_EQ(dialog.Folder, documents);
  EXPECT_TRUE(QFileInfo(documents).isDir());
  EXPECT_EQ(dialog.TntLabelFolder1->text(), QStringLiteral("Documents"));
}

TEST(NewCollectionDialog, FolderLabelIsTheLastElementAndTheRootItself) {
  // Cases: a trailing "/" is ignored, a missing one is fine, the root labels as "/" itself, and
  // spaces and non-ASCII letters are kept.
  const std::vector<std::pair<QString, QString>> cases = {
      {QStringLiteral("/home/jane/"), QStringLiteral("jane")},
      {QStringLiteral("/home/jane/Pictures"), QStringLiteral("Pictures")},
      {QStringLiteral("/"), QStringLiteral("/")},
      {QStringLiteral("/srv/Fotos für Oma/"), QStringLiteral("Fotos für Oma")},
  };
  for (const auto& [folder, label] : cases)
    EXPECT_EQ(TNewCollectionDialog::FolderLabel(folder), label) << folder.toStdString();
}

TEST(NewCollectionDialog, TheWriteTestNeverTouchesAFileThatWasThere) {
  QTemporaryDir dir;
  const QString folder = dir.path() + u'/';
  const QDateTime when(QDate(2005, 3, 7), QTime(14, 5, 9));
  // The name FolderIsWritable is expected to try first for the time in when.
  const QString probe = folder + QStringLiteral("qvl_deleteme_2005_03_07_14_05_09");
  EXPECT_TRUE(TNewCollectionDialog::FolderIsWritable(folder, when));
  // A writable folder answers true and is left empty, so the probe file was removed.
  EXPECT_TRUE(QDir(folder).isEmpty());

  // A file of the probe's name, and a link of the next name, stay as they are.
  {
    // The inner scope closes the file before the probe runs.
    QFile keep(probe);
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.write("keep");
  }
  // A dangling link under the next name: an exclusive create must refuse it rather than write
  // through it, so the probe has to move on once more.
  ASSERT_TRUE(QFile::link(folder + QStringLiteral("nowhere"), probe + QStringLiteral("_1")));
  EXPECT_TRUE(TNewCollectionDialog::FolderIsWritable(folder, when));
  QFile keep(probe);
  ASSERT_TRUE(keep.open(QIODevice::ReadOnly));
  EXPECT_EQ(keep.readAll(), "keep");
  EXPECT_TRUE(QFileInfo(probe + QStringLiteral("_1")).isSymLink());
  // QDir::System makes the broken link count; exactly the two entries made by the test remain.
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size(), 2);

  // A folder that does not exist is not writable.
  EXPECT_FALSE(TNewCollectionDialog::FolderIsWritable(folder + QStringLiteral("gone/"), when));
}

TEST(NewCollectionDialog, BrowseReopensUntilAWritableFolderIsChosen) {
  QTemporaryDir dir;
  const QString writable = dir.path() + QStringLiteral("/Albums");
  ASSERT_TRUE(QDir().mkpath(writable));
  TNewCollectionDialog dialog(nullptr);
  dialog.show();
  const QString documents = dialog.Folder;
  // A folder that is not there, an empty answer, then a good folder.
  const QStringList answers = {dir.path() + QStringLiteral("/gone"), QStringLiteral(""), writable};
  int calls = 0;
  // QStringList::value returns a null QString past the end, which reads as a cancelled browser if
  // a fourth call were made.
  dialog.ChooseFolder = [&](QWidget*, const QString&) { return answers.value(calls++); };
  test::TMessageBoxAnswerer boxes;
  dialog.TntButtonBrowse->click();
  // Reopening waits on TimerReBrowse, so events must be processed until all three answers are used
  // and the timer is idle.
  ASSERT_TRUE(test::ProcessUntil([&] { return calls == 3 && !dialog.TimerReBrowse.isActive(); }));
  EXPECT_EQ(boxes.Texts, (std::vector<QString>{TNewCollectionDialog::kCannotWrite,
                                               TNewCollectionDialog::kCannotWrite}));
  EXPECT_EQ(dialog.Folder, writable + u'/');
  EXPECT_EQ(dialog.TntLabelFolder1->text(), QStringLiteral("Albums"));
  EXPECT_TRUE(dialog.TntButtonNext->isEnabled());
  // The write probe left nothing behind in the chosen folder.
  EXPECT_TRUE(QDir(writable).isEmpty());

  // Cancelling the browser keeps the folder and asks nothing.
  dialog.ChooseFolder = [&](QWidget*, const QString&) { return QString(); };
  dialog.TntButtonBrowse->click();
  // Gives a pending timer time to fire; no further message box may appear.
  QTest::qWait(30);
  EXPECT_EQ(boxes.Texts.size(), 2u);
  EXPECT_EQ(dialog.Folder, writable + u'/');
  EXPECT_TRUE(dialog.TntButtonNext->isEnabled());
  EXPECT_NE(documents, dialog.Folder);
}

}  // namespace
}  // namespace qv
