/*
 * Tests the Appearance dialog against a store opened from fixture files: a resources container
 * with three themes and two preview pictures, and a collection whose galleries each test gives to
 * Open. Fill sets the dialog up in the order the window uses. The tests cover each way of closing,
 * the button states as galleries move between lists, that deletes wait for OK, renaming through
 * the title dialog, theme previews and the theme result, the name flag, and item heights with
 * non-Latin titles.
 */
#include "EditGalleryDialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>

#include "ListBox.h"
#include "NewGalleryDialog.h"
#include "TestFixtures_test.h"

namespace qv {
namespace {

using test::TAnswer;

class EditGalleryDialogTest : public testing::Test {
 protected:
  // Themes "0" (no preview), "13" (a red preview) and "14" (a blue one).
  void Open(const std::vector<std::pair<std::string, QString>>& galleries,
            const std::function<void(TCollectionStore&)>& adjust = {}) {
    // Slate is given no ID of its own: it is theme "13", the one Fill hands in by default.
    test::TThemeSetup plain;
    plain.ID = "0";
    plain.Name = QStringLiteral("Plain");
    test::TThemeSetup slate;
    slate.Name = QStringLiteral("Slate");
    test::TThemeSetup sea;
    sea.ID = "14";
    sea.Name = QStringLiteral("Sea");
    Fixture.MakeResources({plain, slate, sea},
                          {{"\\ThemesPreview\\qvlt_13.png",
                            test::EncodePicture(test::FilledImage(200, 200, Qt::red), "PNG")},
                           {"\\ThemesPreview\\qvlt_14.png",
                            test::EncodePicture(test::FilledImage(200, 200, Qt::blue), "PNG")}});
    Fixture.MakeCollection(QStringLiteral("Jane's Photos"), galleries, {}, adjust);
    // The store is opened as the window opens it: resources and themes, then the collection, its
    // settings and its gallery list.
    Store.OpenResourceContainer(Fixture.ResourcesPath());
    Store.LoadThemeList();
    Store.OpenCollectionContainer(Fixture.CollectionPath);
    Store.LoadCollectionSettings();
    Store.LoadGalleryList();
  }

  // Filled the way the window fills it.
  void Fill(TEditGalleryDialog& dialog, const std::string& shown = "1",
            const std::string& theme = "13") {
    // The store comes first, as SetThemeList selects the handed-in theme and loads its preview
    // from the store's resources.
    dialog.SetCollectionStore(&Store);
    dialog.SetCollectionName(QStringLiteral("Jane's Photos"));
    dialog.SetThemeList(theme);
    dialog.SetGalleryList(shown);
  }

  // A-B-C shown, D removed.
  void OpenFour() {
    // Gallery 4, D, is marked removed before the store loads the list, so it starts in the removed
    // list.
    Open({{"1", QStringLiteral("A")},
          {"2", QStringLiteral("B")},
          {"3", QStringLiteral("C")},
          {"4", QStringLiteral("D")}},
         [](TCollectionStore& s) { s.GalleryList.Objects(3)->Removed = true; });
  }

  test::TProgramFixture Fixture;
  TCollectionStore Store;
};

QRgb PreviewPixel(const TEditGalleryDialog& dialog) {
  // The centre pixel of the 200 x 200 preview tells which picture is shown.
  return dialog.TntImagePreview->pixmap().toImage().pixel(100, 100);
}

TEST_F(EditGalleryDialogTest, AnswersButtonsEnterEscapeAndTheCloseBox) {
  OpenFour();
  const std::vector<TAnswer> answers = {
      {"OK", test::Click(QStringLiteral("TntButtonOk")), mrOk},
      {"Enter on the theme list", test::Press(Qt::Key_Return), mrOk},
      {"Cancel", test::Click(QStringLiteral("TntButtonCancel")), mrCancel},
      {"Escape", test::Press(Qt::Key_Escape), mrCancel},
      {"close box", test::CloseBox, mrCancel},
  };
  for (const TAnswer& a : answers) {
    TEditGalleryDialog dialog(nullptr);
    Fill(dialog);
    QWidget* focus = nullptr;
    // Focus is read inside the running dialog, after the show has put it on the theme list.
    const int result = test::ExecAnswered(dialog, [&](QWidget& d) {
      focus = QApplication::focusWidget();
      a.Act(d);
    });
    EXPECT_EQ(result, a.Result) << a.How;
    EXPECT_EQ(focus, dialog.TntListBoxTheme) << a.How;
    EXPECT_EQ(dialog.size(), QSize(728, 472));
    // Each run opens on the Themes tab, whatever tab was shown before.
    EXPECT_EQ(dialog.TntPageControl1->currentWidget(), dialog.TntTabTheme);
  }
}

TEST_F(EditGalleryDialogTest, ButtonsFollowTheListsAndDeletesWaitForOk) {
  OpenFour();
  TEditGalleryDialog dialog(nullptr);
  Fill(dialog);
  dialog.show();
  dialog.TntPageControl1->setCurrentWidget(dialog.TntTabGeneral);
  struct TStep {
    const char* Do;
    std::function<void()> Act;
    QStringList Current;
    QStringList Removed;
    int Selected;
    // Up, Down, Remove, Put it back, Delete.
    std::string Enabled;
  };
  auto click = [](QPushButton* b) { return [b] { b->click(); }; };
  auto pick = [](QListWidget* list, int row) { return [list, row] { SetItemIndex(*list, row); }; };
  const QString A = QStringLiteral("A"), B = QStringLiteral("B"), C = QStringLiteral("C"),
                D = QStringLiteral("D");
  // Clicks go through QPushButton::click, so a disabled button does nothing: that is how Remove on
  // the last gallery leaves everything as it was.
  const std::vector<TStep> steps = {
      {"shown", [] {}, {A, B, C}, {D}, 0, "01111"},
      {"Down", click(dialog.TntButtonDown), {B, A, C}, {D}, 1, "11111"},
      {"Down", click(dialog.TntButtonDown), {B, C, A}, {D}, 2, "10111"},
      {"Up", click(dialog.TntButtonUp), {B, A, C}, {D}, 1, "11111"},
      {"Remove", click(dialog.TntButtonRemove), {B, C}, {D, A}, 1, "10111"},
      {"Remove", click(dialog.TntButtonRemove), {B}, {D, A, C}, 0, "00011"},
      // The last current gallery stays.
      {"Remove", click(dialog.TntButtonRemove), {B}, {D, A, C}, 0, "00011"},
      {"pick D", pick(dialog.TntListBoxRemoved, 0), {B}, {D, A, C}, 0, "00011"},
      {"Put it back", click(dialog.TntButtonPutItBack), {B, D}, {A, C}, 0, "11111"},
      {"Delete", click(dialog.TntButtonDelete), {B, D}, {C}, 0, "11111"},
      {"Delete", click(dialog.TntButtonDelete), {B, D}, {}, 0, "11111"},
      // Nothing left to delete or put back.
      {"Delete", click(dialog.TntButtonDelete), {B, D}, {}, 0, "11111"},
      {"Put it back", click(dialog.TntButtonPutItBack), {B, D}, {}, 0, "11111"},
  };
  for (const TStep& s : steps) {
    s.Act();
    EXPECT_EQ(ListBoxTexts(*dialog.TntListBoxCurrent), s.Current) << s.Do;
    EXPECT_EQ(ListBoxTexts(*dialog.TntListBoxRemoved), s.Removed) << s.Do;
    EXPECT_EQ(ItemIndex(*dialog.TntListBoxCurrent), s.Selected) << s.Do;
    std::string enabled;
    for (QPushButton* b : {dialog.TntButtonUp, dialog.TntButtonDown, dialog.TntButtonRemove,
                           dialog.TntButtonPutItBack, dialog.TntButtonDelete})
      enabled += b->isEnabled() ? '1' : '0';
    EXPECT_EQ(enabled, s.Enabled) << s.Do;
  }
  EXPECT_TRUE(dialog.OrderModified);
  // A, the shown gallery, was removed.
  EXPECT_TRUE(dialog.CurrentGalleryGone);
  // Only A and C were deleted, in that order; D was put back before any delete.
  ASSERT_EQ(dialog.PendingDeletes.size(), 2u);
  EXPECT_EQ(dialog.PendingDeletes[0].first, "1");
  EXPECT_EQ(dialog.PendingDeletes[1].first, "3");
  // Up to OK the list and its records are as they were; only the gallery
  // put back is marked at once.
  EXPECT_EQ(Store.GalleryList.Count(), 4);
  EXPECT_EQ(Store.GalleryList.Strings(0), "1");
  EXPECT_TRUE(Store.GalleryList.Find("4")->PutBackFromRemoved);
  EXPECT_TRUE(Store.GalleryList.Find("4")->Removed);
  EXPECT_FALSE(Store.GalleryList.Find("1")->Removed);
}

TEST_F(EditGalleryDialogTest, TheShownGalleryGoesAndComesBack) {
  OpenFour();
  TEditGalleryDialog dialog(nullptr);
  Fill(dialog, "2");
  // Row 1 is B, gallery 2, the shown one.
  SetItemIndex(*dialog.TntListBoxCurrent, 1);
  dialog.TntButtonRemove->click();
  EXPECT_TRUE(dialog.CurrentGalleryGone);
  // B went to the end of the removed list, after D, so it is row 1 there.
  SetItemIndex(*dialog.TntListBoxRemoved, 1);
  dialog.TntButtonPutItBack->click();
  EXPECT_FALSE(dialog.CurrentGalleryGone);
}

TEST_F(EditGalleryDialogTest, TitleRenamesAtOnceAndOnlyASelectedGallery) {
  OpenFour();
  TEditGalleryDialog dialog(nullptr);
  Fill(dialog);
  SetItemIndex(*dialog.TntListBoxCurrent, 1);
  QString prompt, start;
  // Each answer records the prompt and start text the title dialog was given, types a title and
  // clicks the named button.
  auto retitle = [&](const QString& typed, const char* button) {
    return [&, typed, button](QWidget& d) {
      auto& title = dynamic_cast<TNewGalleryDialog&>(d);
      prompt = title.TntLabelTitle->text();
      start = title.TntEditTitle->text();
      title.TntEditTitle->setText(typed);
      test::Click(QString::fromUtf8(button))(d);
    };
  };
  {
    test::TModalScript script(
        {{QStringLiteral("NewGalleryDialog"), retitle(QStringLiteral("Bee"), "TntButtonCancel")}});
    dialog.TntButtonTitle->click();
    EXPECT_TRUE(script.Done());
  }
  EXPECT_EQ(prompt, QStringLiteral("Title:"));
  EXPECT_EQ(start, QStringLiteral("B"));
  // Cancel changes neither the flag nor the record.
  EXPECT_FALSE(dialog.TitleModified);
  EXPECT_EQ(Store.GalleryList.Find("2")->Title(), QStringLiteral("B"));
  {
    test::TModalScript script(
        {{QStringLiteral("NewGalleryDialog"), retitle(QStringLiteral("Bees"), "TntButtonOk")}});
    dialog.TntButtonTitle->click();
    EXPECT_TRUE(script.Done());
  }
  EXPECT_TRUE(dialog.TitleModified);
  EXPECT_EQ(dialog.TntListBoxCurrent->item(1)->text(), QStringLiteral("Bees"));
  const TGalleryDetails* b = Store.GalleryList.Find("2");
  EXPECT_EQ(b->Title(), QStringLiteral("Bees"));
  EXPECT_TRUE(b->TitleModified);
  EXPECT_TRUE(Store.AppVars.GalleryTitleModified);

  // No current gallery at all: "Title" asks nothing.
  TEditGalleryDialog none(nullptr);
  // Every record marked removed leaves the current list empty, with no item to retitle.
  for (int i = 0; i < Store.GalleryList.Count(); ++i) Store.GalleryList.Objects(i)->Removed = true;
  Fill(none);
  ASSERT_EQ(none.TntListBoxCurrent->count(), 0);
  test::TModalScript never(
      {{QStringLiteral("NewGalleryDialog"), test::Click(QStringLiteral("TntButtonOk"))}});
  none.TntButtonTitle->click();
  // A short wait gives a dialog time to open if Title were to open one; none must.
  QTest::qWait(30);
  EXPECT_EQ(never.StepsDone(), 0u);
  EXPECT_FALSE(none.TitleModified);
}

TEST_F(EditGalleryDialogTest, ThemesShowTheirPreviewAndReportAChangeOnlyWhenOtherAtOk) {
  OpenFour();
  TEditGalleryDialog dialog(nullptr);
  Fill(dialog, "1", "13");
  EXPECT_EQ(ListBoxTexts(*dialog.TntListBoxTheme),
            (QStringList{QStringLiteral("Plain"), QStringLiteral("Slate"), QStringLiteral("Sea")}));
  // Slate, theme 13, is selected on fill, which loads the red preview at once.
  EXPECT_EQ(ItemIndex(*dialog.TntListBoxTheme), 1);
  EXPECT_EQ(PreviewPixel(dialog), qRgb(255, 0, 0));
  SetItemIndex(*dialog.TntListBoxTheme, 2);
  EXPECT_EQ(PreviewPixel(dialog), qRgb(0, 0, 255));
  // No preview for "0": the last one stays.
  SetItemIndex(*dialog.TntListBoxTheme, 0);
  EXPECT_EQ(PreviewPixel(dialog), qRgb(0, 0, 255));

  struct TCase {
    const char* Do;
    std::string HandedIn;
    int Pick;
    std::string ThemeID;
    bool Modified;
  };
  const TCase cases[] = {
      {"another theme", "13", 2, "14", true},
      {"another, then the first again", "13", 1, "13", false},
      // The remembered theme is not listed and none was picked: the
      // collection keeps it.
      {"nothing selected", "7", -1, "7", false},
  };
  for (const TCase& c : cases) {
    TEditGalleryDialog d(nullptr);
    Fill(d, "1", c.HandedIn);
    // Set through SetCollectionName, the new name comes back in CollectionName without raising
    // NameModified.
    d.SetCollectionName(QStringLiteral("Jane"));
    if (c.Pick >= 0) {
      // Picking row 2 first makes the later pick a real change of selection even when it is the
      // handed-in row.
      SetItemIndex(*d.TntListBoxTheme, 2);
      SetItemIndex(*d.TntListBoxTheme, c.Pick);
    }
    EXPECT_EQ(test::ExecAnswered(d, test::Click(QStringLiteral("TntButtonOk"))), mrOk);
    EXPECT_EQ(d.ThemeID, c.ThemeID) << c.Do;
    EXPECT_EQ(d.ThemeModified, c.Modified) << c.Do;
    EXPECT_EQ(d.CollectionName, QStringLiteral("Jane")) << c.Do;
    EXPECT_FALSE(d.NameModified) << c.Do;
  }
}

TEST_F(EditGalleryDialogTest, TypingTheOwnerRaisesTheNameFlagEvenWhenRestored) {
  OpenFour();
  TEditGalleryDialog dialog(nullptr);
  Fill(dialog);
  EXPECT_FALSE(dialog.NameModified);
  dialog.TntEditName->setText(QStringLiteral("Jane's Pictures"));
  // Typing back the first name leaves the flag up: it records any edit, not a difference.
  dialog.TntEditName->setText(QStringLiteral("Jane's Photos"));
  EXPECT_TRUE(dialog.NameModified);
}

TEST_F(EditGalleryDialogTest, ListsShowUnicodeTitlesInTallItems) {
  Open({{"1", QStringLiteral("Zürich – Sommer")}, {"2", QStringLiteral("東京の桜")}},
       [](TCollectionStore& s) { s.GalleryList.Objects(1)->Removed = true; });
  TEditGalleryDialog dialog(nullptr);
  Fill(dialog);
  dialog.show();
  EXPECT_EQ(ListBoxTexts(*dialog.TntListBoxCurrent),
            QStringList{QStringLiteral("Zürich – Sommer")});
  EXPECT_EQ(ListBoxTexts(*dialog.TntListBoxRemoved), QStringList{QStringLiteral("東京の桜")});
  // Every list, themes included, draws its items kListItemHeight tall.
  for (QListWidget* list :
       {dialog.TntListBoxTheme, dialog.TntListBoxCurrent, dialog.TntListBoxRemoved})
    EXPECT_EQ(list->visualItemRect(list->item(0)).height(), kListItemHeight)
        << list->objectName().toStdString();
  const auto* note = dialog.findChild<QLabel*>(QStringLiteral("TntLabelNoteText"));
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->text(),
            QStringLiteral("The top gallery will be the first one that your viewers will see."));
  // One gallery shown and one removed: neither moves nor goes.
  EXPECT_FALSE(dialog.TntButtonDown->isEnabled());
  EXPECT_FALSE(dialog.TntButtonRemove->isEnabled());
  // The removed gallery can still be put back.
  EXPECT_TRUE(dialog.TntButtonPutItBack->isEnabled());
}

}  // namespace
}  // namespace qv
