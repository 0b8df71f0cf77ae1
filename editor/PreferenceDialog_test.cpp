/*
 * Runs the preferences dialog modally under scripted input. It checks how the dialog closes, which
 * action it names, how it records the link setting and what it shows. Each case builds a fresh
 * fake chooser and dialog, so no answers or flags carry over from one case to the next.
 */
#include "PreferenceDialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>

#include "TestFixtures_test.h"

namespace qv {
namespace {

// One closing scenario. How labels a failure, and the answer lists are what the fake chooser
// returns to New and Open in turn. Act runs while the dialog is modal, and Result and Action are
// the expected outcome.
struct TPreferenceCase {
  std::string How;
  std::vector<bool> NewAnswers;
  std::vector<bool> OpenAnswers;
  test::TModalScript::TAction Act;
  int Result;
  std::string Action;
};

TEST(PreferenceDialog, AnswersButtonsEnterEscapeAndTheCloseBox) {
  const auto click = [](const char* name) { return test::Click(QString::fromUtf8(name)); };
  const auto then = [](test::TModalScript::TAction a, test::TModalScript::TAction b) {
    // Runs both actions on the same dialog in order; the second one matters when the first leaves
    // the dialog open.
    return [a, b](QWidget& d) { a(d), b(d); };
  };
  // A failed New or Open keeps the dialog open with no action, so a second click decides the
  // result. A successful one closes with OK and names its action.
  const std::vector<TPreferenceCase> cases = {
      {"OK", {}, {}, click("TntButtonOk"), mrOk, ""},
      {"Enter on the list", {}, {}, test::Press(Qt::Key_Return), mrOk, ""},
      {"Cancel", {}, {}, click("TntButtonCancel"), mrCancel, ""},
      {"Escape", {}, {}, test::Press(Qt::Key_Escape), mrCancel, ""},
      {"close box", {}, {}, test::CloseBox, mrCancel, ""},
      {"Publish All Galleries", {}, {}, click("TntButtonPublish"), mrOk, "PublishAll"},
      {"New made a collection", {true}, {}, click("TntButtonNew"), mrOk, "New"},
      {"Open chose one", {}, {true}, click("TntButtonOpen"), mrOk, "Open"},
      {"New failed, then Cancel",
       {false},
       {},
       then(click("TntButtonNew"), click("TntButtonCancel")),
       mrCancel,
       ""},
      {"Open failed, then OK",
       {},
       {false},
       then(click("TntButtonOpen"), click("TntButtonOk")),
       mrOk,
       ""},
  };
  for (const TPreferenceCase& c : cases) {
    test::TFakeChooser chooser;
    chooser.NewAnswers = c.NewAnswers;
    chooser.OpenAnswers = c.OpenAnswers;
    TPreferenceDialog dialog(nullptr, chooser);
    dialog.SetPreferences(QStringLiteral("/home/jane/Photos.qvc"), false);
    EXPECT_EQ(test::ExecAnswered(dialog, c.Act), c.Result) << c.How;
    EXPECT_EQ(dialog.Action, c.Action) << c.How;
    // However the dialog closes, its fixed size stays the same.
    EXPECT_EQ(dialog.size(), QSize(480, 496));
  }
}

TEST(PreferenceDialog, TheLinkSettingChangesOnlyWhenTheBoxEndsOtherwise) {
  struct TCase {
    bool HandedIn;
    int Toggles;
    const char* Close;
    bool ShowLink;
    bool Modified;
  };
  // Each row gives the setting handed in, the clicks on the check box and the closing button, then
  // the expected ShowLink and ShowLinkModified. Two clicks restore the handed-in value, so the
  // setting counts as unchanged.
  const TCase cases[] = {
      {false, 1, "TntButtonOk", true, true},
      {true, 1, "TntButtonOk", false, true},
      {true, 2, "TntButtonOk", true, false},
      {false, 0, "TntButtonOk", false, false},
      // Every way of closing updates the dialog's fields; the window takes
      // them after OK only.
      {false, 1, "TntButtonCancel", true, true},
  };
  for (const TCase& c : cases) {
    test::TFakeChooser chooser;
    TPreferenceDialog dialog(nullptr, chooser);
    dialog.SetPreferences(QString(), c.HandedIn);
    EXPECT_EQ(dialog.TntCheckBoxShowLink->isChecked(), c.HandedIn);
    test::ExecAnswered(dialog, [&](QWidget& d) {
      for (int i = 0; i < c.Toggles; ++i) dialog.TntCheckBoxShowLink->click();
      test::Click(QString::fromUtf8(c.Close))(d);
    });
    EXPECT_EQ(dialog.ShowLink, c.ShowLink) << c.HandedIn << c.Toggles << c.Close;
    EXPECT_EQ(dialog.ShowLinkModified, c.Modified) << c.HandedIn << c.Toggles << c.Close;
  }
}

TEST(PreferenceDialog, ShowsTheCollectionAndItsOneCategory) {
  test::TFakeChooser chooser;
  TPreferenceDialog dialog(nullptr, chooser);
  const QString path = QStringLiteral("/home/jane/Documents/Photo Gallery Collection (2).qvc");
  dialog.SetPreferences(path, true);
  QWidget* focus = nullptr;
  test::ExecAnswered(dialog, [&](QWidget& d) {
    // The focus is read while the dialog is still open, where it is expected to rest on the list.
    focus = QApplication::focusWidget();
    test::CloseBox(d);
  });
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Preferences"));
  EXPECT_EQ(focus, dialog.TntListBox1);
  ASSERT_EQ(dialog.TntListBox1->count(), 1);
  EXPECT_EQ(dialog.TntListBox1->item(0)->text(), QStringLiteral("Gallery Collection"));
  EXPECT_TRUE(dialog.TntListBox1->item(0)->isSelected());
  EXPECT_EQ(dialog.TntListBox1->visualItemRect(dialog.TntListBox1->item(0)).height(), 25);
  // The path wraps at its "/" too; what it reads is the path.
  EXPECT_EQ(dialog.TntLabelFileName->text().remove(QChar(0x200B)), path);
  EXPECT_EQ(dialog.TntLabelFileName->width(), 249);
  EXPECT_TRUE(dialog.TntLabelFileName->wordWrap());
  // The label's three-line height must hold the wrapped path at its fixed width of 249.
  EXPECT_LE(dialog.TntLabelFileName->heightForWidth(249), dialog.TntLabelFileName->height());
  EXPECT_EQ(dialog.TntCheckBoxShowLink->text(),
            QStringLiteral("Display \"Made with Quorvalimbrette\" link"));
  EXPECT_EQ(dialog.TntImageFile->pixmap().size(), QSize(16, 16));
}

}  // namespace
}  // namespace qv
