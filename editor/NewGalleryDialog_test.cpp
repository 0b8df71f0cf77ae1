/*
 * Tests the gallery title prompt: the results of its buttons, Enter, keypad Enter, Escape and the
 * close box; its texts, focus, size and row layout after a title is typed and accepted; and its
 * use as the title editor, where a preset title can be emptied and the empty text is still
 * accepted with mrOk.
 */
#include "NewGalleryDialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>

#include "TestFixtures_test.h"

namespace qv {
namespace {

using test::TAnswer;

TEST(NewGalleryDialog, AnswersButtonsEnterEscapeAndTheCloseBox) {
  const std::vector<TAnswer> answers = {
      {"OK", test::Click(QStringLiteral("TntButtonOk")), mrOk},
      {"Cancel", test::Click(QStringLiteral("TntButtonCancel")), mrCancel},
      {"Enter in the title", test::Press(Qt::Key_Return), mrOk},
      {"keypad Enter", test::Press(Qt::Key_Enter, Qt::KeypadModifier), mrOk},
      {"Escape", test::Press(Qt::Key_Escape), mrCancel},
      {"close box", test::CloseBox, mrCancel},
  };
  test::ExpectAnswers<TNewGalleryDialog>(answers, QSize(480, 208));
}

TEST(NewGalleryDialog, AsksForATitleAndTakesAnyText) {
  TNewGalleryDialog dialog(nullptr);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("New Gallery"));
  EXPECT_EQ(dialog.TntLabelQuestion->text(), QStringLiteral("What is the title of your gallery?"));
  EXPECT_EQ(dialog.TntLabelTitle->text(), QStringLiteral("Title:"));
  EXPECT_EQ(dialog.TntLabelTitleExample->text(),
            QStringLiteral("  e.g. Photos, Birthday pictures"));
  EXPECT_TRUE(dialog.TntEditTitle->text().isEmpty());
  QWidget* focus = nullptr;
  // The edit has the focus on show, so typed text lands in it and Enter accepts through the
  // default OK button.
  const int result = test::ExecAnswered(dialog, [&](QWidget& d) {
    focus = QApplication::focusWidget();
    test::TypeText(d, QStringLiteral("Birthday"));
    test::PressKey(d, Qt::Key_Return);
  });
  EXPECT_EQ(result, mrOk);
  EXPECT_EQ(focus, dialog.TntEditTitle);
  EXPECT_EQ(dialog.size(), QSize(480, 208));
  EXPECT_EQ(dialog.Title(), QStringLiteral("Birthday"));
  // The edit fills its row between the label (at least 60 wide, then 12
  // pixels) and the example.
  EXPECT_GE(dialog.TntLabelTitle->width(), 60);
  // Row margins and spacing are zero, so the edit's x inside the row is the label width plus the
  // 12-pixel spacer.
  EXPECT_EQ(dialog.TntEditTitle->x(), dialog.TntLabelTitle->width() + 12);
  // QRect::right() is inclusive, so right() + 1 is the first pixel after the edit: the example
  // starts right there, with no gap.
  EXPECT_EQ(dialog.TntEditTitle->geometry().right() + 1, dialog.TntLabelTitleExample->x());

  // The title editor of Appearance: its prompt and title, and an empty
  // title is an answer too.
  TNewGalleryDialog title(nullptr);
  title.SetPrompt(QStringLiteral("Title:"), QStringLiteral("Wedding"));
  EXPECT_EQ(title.TntEditTitle->text(), QStringLiteral("Wedding"));
  EXPECT_EQ(test::ExecAnswered(title,
                               [](QWidget& d) {
                                 // Clears the preset text before clicking OK, checking that an
                                 // empty title still gives mrOk.
                                 dynamic_cast<TNewGalleryDialog&>(d).TntEditTitle->clear();
                                 test::Click(QStringLiteral("TntButtonOk"))(d);
                               }),
            mrOk);
  EXPECT_TRUE(title.Title().isEmpty());
}

}  // namespace
}  // namespace qv
