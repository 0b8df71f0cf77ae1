/*
 * Tests the start-up question against a fake chooser whose scripted answers decide whether each
 * New and Open succeeds. One table-driven test runs every way of answering, including a failed
 * attempt followed by another. It compares the modal result and how often the chooser was called.
 * A second test checks the title, logo size, texts, layout order and cancel button.
 */
#include "FileMissingDialog.h"

#include <gtest/gtest.h>

#include <QLabel>

#include "TestFixtures_test.h"

namespace qv {
namespace {

// One row holds a label for failure output, the answers the fake hands out to successive New and
// Open calls, the action run while the dialog is modal, and the expected result and call counts.
struct TMissingCase {
  std::string How;
  std::vector<bool> NewAnswers;
  std::vector<bool> OpenAnswers;
  test::TModalScript::TAction Act;
  int Result;
  size_t NewCalls;
  size_t OpenCalls;
};

TEST(FileMissingDialog, AnswersButtonsEnterEscapeAndTheCloseBox) {
  const auto newButton = test::Click(QStringLiteral("TntButtonNew"));
  const auto openButton = test::Click(QStringLiteral("TntButtonOpen"));
  const auto cancel = test::Click(QStringLiteral("TntButtonCancel"));
  // A failed New or Open leaves the question open.
  const auto failedThen = [](test::TModalScript::TAction failing,
                             test::TModalScript::TAction next) {
    // The visibility check between the failed click and the next action shows that the dialog
    // stays open after a refusal.
    return [failing, next](QWidget& d) {
      failing(d);
      EXPECT_TRUE(d.isVisible());
      next(d);
    };
  };
  // For example, in "New failed, then Open" the fake answers false to New and then true to Open,
  // so each count is 1 and Open's success gives mrOk. "Enter takes New" works only because
  // FormShow gives New the focus.
  const std::vector<TMissingCase> cases = {
      {"New made a collection", {true}, {}, newButton, mrOk, 1, 0},
      {"Open chose one", {}, {true}, openButton, mrOk, 0, 1},
      {"Enter takes New", {true}, {}, test::Press(Qt::Key_Return), mrOk, 1, 0},
      {"New failed, then Open", {false}, {true}, failedThen(newButton, openButton), mrOk, 1, 1},
      {"Open failed, then Cancel", {}, {false}, failedThen(openButton, cancel), mrCancel, 0, 1},
      {"Cancel", {}, {}, cancel, mrCancel, 0, 0},
      {"Escape", {}, {}, test::Press(Qt::Key_Escape), mrCancel, 0, 0},
      {"close box", {}, {}, test::CloseBox, mrCancel, 0, 0},
  };
  for (const TMissingCase& c : cases) {
    test::TFakeChooser chooser;
    chooser.NewAnswers = c.NewAnswers;
    chooser.OpenAnswers = c.OpenAnswers;
    // Each row gets a new fake and a new dialog, so answers and call counts never carry over
    // between rows.
    TFileMissingDialog dialog(nullptr, chooser);
    EXPECT_EQ(test::ExecAnswered(dialog, c.Act), c.Result) << c.How;
    EXPECT_EQ(chooser.NewCalls, c.NewCalls) << c.How;
    EXPECT_EQ(chooser.OpenCalls, c.OpenCalls) << c.How;
    EXPECT_EQ(dialog.size(), QSize(480, 208));
  }
}

TEST(FileMissingDialog, ShowsTheLogoAndTheQuestion) {
  test::TFakeChooser chooser;
  TFileMissingDialog dialog(nullptr, chooser);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Quorvalimbrette"));
  EXPECT_EQ(dialog.TntImage1->size(), QSize(225, 153));
  EXPECT_EQ(dialog.TntImage1->pixmap().size(), QSize(225, 153));
  EXPECT_EQ(dialog.TntLabelQuestion->text(),
            QStringLiteral("Would you like to create a new gallery collection or open an existing "
                           "gallery collection?"));
  EXPECT_EQ(dialog.TntLabelHint->text(),
            QStringLiteral("If this is your first time using Quorvalimbrette, choose 'New'."));
  // The texts fit beside the picture and above the buttons.
  EXPECT_GT(dialog.TntLabelQuestion->x(), dialog.TntImage1->geometry().right());
  EXPECT_LT(dialog.TntLabelHint->geometry().bottom(), dialog.TntButtonNew->y());
  EXPECT_EQ(dialog.CancelButton(), dialog.TntButtonCancel);
}

}  // namespace
}  // namespace qv
