/*
 * Tests of the main window's geometry: where the heading, the ten thumbnail slots, the main
 * picture, the title and comment editors, both pads, the gallery labels and the outer border end
 * up, and how the mouse wheel scrolls the page. Each test builds a collection through the shared
 * fixture, starts a form with Start, calls layout methods such as ArrangeLayout, PlacePads or
 * BuildGalleryLabels, and compares widget rectangles with positions worked out from the grid.
 * MainFormWheel adds Turn, which sends synthetic wheel events, so scrolling can be checked against
 * the scroll box's bars.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QWheelEvent>

#include "ClickLabel.h"
#include "InteractivePanel.h"
#include "MainForm.h"
#include "PaintBox.h"
#include "TestFixtures_test.h"

namespace qv {
namespace {

using test::TProgramFixture;
using test::TSlotSetup;
using test::TThemeSetup;

// The first row below the widget in its parent's coordinates, used as the reference line for
// whatever sits underneath.
int Bottom(const QWidget* w) {
  return w->y() + w->height();
}

class MainFormLayout : public testing::Test {
 protected:
  // Each test starts from resources holding one default theme; collections are made later, per
  // test.
  void SetUp() override { Fixture.MakeResources({TThemeSetup{}}); }

  // Builds the collection from a title, (gallery ID, name) pairs and picture slots, lets adjust
  // change the store before the form reads it, then starts the form.
  std::unique_ptr<TMainForm> Start(const QString& title,
                                   const std::vector<std::pair<std::string, QString>>& galleries,
                                   const std::vector<TSlotSetup>& pictures = {},
                                   const std::function<void(TCollectionStore&)>& adjust = {}) {
    Fixture.MakeCollection(title, galleries, pictures, adjust);
    auto form = test::StartForm(Fixture);
    // A window of its own size, so that the page's client area is known.
    form->setWindowState(Qt::WindowNoState);
    form->resize(900, 700);
    // Delivers the pending resize and layout events, so the geometry read right after is the
    // settled one.
    QCoreApplication::processEvents();
    return form;
  }

  TProgramFixture Fixture;
};

TEST_F(MainFormLayout, PlacesThePageBelowTheHeading) {
  auto form = Start(QString(), {{"1", QStringLiteral("Wedding")}});
  TMainForm& f = *form;
  const int y0 = Bottom(f.PaintBoxLeftPadHeading);
  EXPECT_EQ(f.PaintBoxLeftPadHeading->y(), 1);
  EXPECT_EQ(f.PaintBoxLeftPadHeading->height(), f.LabelLeftPadHeading->height() + 8);
  // Slot 1 is selected; the others keep their places.
  for (int t = 1; t <= 10; ++t) {
    // Slots form a grid of five columns 110 pixels apart, rows at y0 + 5 and y0 + 80; slot 7 gives
    // x = (6 % 5) * 110 + 5 = 115 on the second row.
    const QRect r = f.Thumbs[static_cast<size_t>(t - 1)]->geometry();
    const int x = ((t - 1) % 5) * 110 + 5;
    const int y = y0 + (t <= 5 ? 5 : 80);
    // The selected slot grows 2 pixels on every side: 105 + 4 = 109 wide and 70 + 4 = 74 high,
    // moved 2 up and left.
    if (t == 1)
      EXPECT_EQ(r, QRect(x - 2, y - 2, 109, 74));
    else
      EXPECT_EQ(r, QRect(x, y, 105, 70)) << t;
    EXPECT_EQ(f.Thumbs[static_cast<size_t>(t - 1)]->BorderWidth(), t == 1 ? 3 : 1);
  }
  f.ArrangeLayout();
  // The second row ends at y0 + 80 + 70 = y0 + 150, so the main picture starts 5 below it.
  EXPECT_EQ(f.PanelMainPicture->geometry(), QRect(5, y0 + 155, 545, 364));
  EXPECT_EQ(f.PanelThumbToolBar->pos(), QPoint(6, y0 + 156));
  // The title sits 5 below the 364-high picture; the large view label follows it at 5 + 468 + 8 =
  // 481.
  EXPECT_EQ(f.TntEditPictureTitle->geometry(), QRect(5, y0 + 155 + 364 + 5, 468, 24));
  EXPECT_EQ(f.TntLabelLargeView->pos(), QPoint(481, y0 + 155 + 364 + 5));
  EXPECT_EQ(f.TntRichEditPictureComment->y(), Bottom(f.TntEditPictureTitle));
  // The left pad reaches 20 past the comment editor, and the right pad takes the same height.
  EXPECT_EQ(f.PanelLeftPad->height(), Bottom(f.TntRichEditPictureComment) + 20);
  EXPECT_EQ(f.PanelRightPad->height(), f.PanelLeftPad->height());
  EXPECT_EQ(f.PanelLeftPad->y(), 5);
  EXPECT_EQ(f.PanelRightPad->y(), 5);
}

TEST_F(MainFormLayout, AWrappingHeadingMovesEverythingBelowByItsExtraHeight) {
  auto form = Start(QString(), {{"1", QStringLiteral("Short")}});
  TMainForm& f = *form;
  const int headingShort = f.LabelLeftPadHeading->height();
  const int thumbShort = f.Thumbs[4]->y();
  const int pictureShort = f.PanelMainPicture->y();
  const int commentShort = f.TntRichEditPictureComment->y();
  const int padShort = f.PanelLeftPad->height();

  // A title long enough to wrap the heading; BuildGalleryLabels must push every widget below down
  // by the added height.
  f.AppVars.CollectionTitle = QStringLiteral("A collection title long enough to need two lines");
  f.BuildGalleryLabels();
  const int extra = f.LabelLeftPadHeading->height() - headingShort;
  // More than 10 pixels shows the heading really gained a line, so the equalities below test a
  // real shift.
  EXPECT_GT(extra, 10);
  EXPECT_EQ(f.Thumbs[4]->y(), thumbShort + extra);
  EXPECT_EQ(f.PanelMainPicture->y(), pictureShort + extra);
  EXPECT_EQ(f.TntRichEditPictureComment->y(), commentShort + extra);
  EXPECT_EQ(f.PanelLeftPad->height(), padShort + extra);
}

TEST_F(MainFormLayout, ASecondRowSelectionIsTwoPixelsLower) {
  auto form = Start(QString(), {{"1", QStringLiteral("Wedding")}});
  TMainForm& f = *form;
  const int y0 = Bottom(f.PaintBoxLeftPadHeading);
  // Slot 7 is column 1 of row 2: 115 - 2 = 113 and y0 + 80 - 2 = y0 + 78, while slot 1 goes back
  // to its plain rectangle.
  f.ThumbClick(*f.Thumbs[6]);
  EXPECT_EQ(f.Thumbs[0]->geometry(), QRect(5, y0 + 5, 105, 70));
  EXPECT_EQ(f.Thumbs[6]->geometry(), QRect(113, y0 + 78, 109, 74));
  f.ArrangeLayout();
  // The enlarged second-row slot ends at y0 + 78 + 74 = y0 + 152, two lower than the plain row,
  // and the picture follows it.
  EXPECT_EQ(f.PanelMainPicture->y(), y0 + 152 + 5);
  f.ThumbClick(*f.Thumbs[2]);
  f.ArrangeLayout();
  // A first-row selection ends at y0 + 77, above the second row, so the picture returns to y0 +
  // 150 + 5.
  EXPECT_EQ(f.PanelMainPicture->y(), y0 + 150 + 5);
}

TEST_F(MainFormLayout, PadsSitAcrossTheClientAreaAndTheBorderFillsIt) {
  auto form = Start(QString(), {{"1", QStringLiteral("Wedding")}});
  TMainForm& f = *form;
  struct Case {
    int Width, Height, Left, Right, BorderHeight;
  };
  // The border never gets shorter than this height, even when the client area is.
  const int minimum = f.MinOuterBorderHeight;
  ASSERT_GE(minimum, 680);
  // Left pad x is (width - 756) / 2 truncated toward zero: 766 gives 5, 700 and 699 both give -28,
  // 767 gives 5, 1000 gives 122; the right pad sits 556 further right. A 400 height leaves the
  // border at the minimum, 2000 makes it 2000.
  const Case cases[] = {
      {766, 400, 5, 561, minimum}, {700, 400, -28, 528, minimum}, {699, 400, -28, 528, minimum},
      {767, 400, 5, 561, minimum}, {1000, 2000, 122, 678, 2000},
  };
  for (const Case& c : cases) {
    f.PlacePads(c.Width, c.Height);
    EXPECT_EQ(f.PanelLeftPad->x(), c.Left) << c.Width;
    EXPECT_EQ(f.PanelRightPad->x(), c.Right) << c.Width;
    EXPECT_EQ(f.PanelOuterBorder->geometry(), QRect(0, 0, c.Width, c.BorderHeight)) << c.Width;
  }
  // The real client area: a window whose scroll box is 766 wide.
  f.setMinimumSize(0, 0);
  // The minimum size was cleared so the window can shrink; resizing by the difference makes the
  // scroll box viewport exactly 766 wide, the first case above.
  f.resize(f.width() + 766 - f.TntScrollBox1->viewport()->width(), f.height());
  QCoreApplication::processEvents();
  ASSERT_EQ(f.TntScrollBox1->viewport()->width(), 766);
  EXPECT_EQ(f.PanelLeftPad->x(), 5);
  EXPECT_EQ(f.PanelRightPad->x(), 561);
  // After a real resize the border fills at least the visible height, and never less than the
  // minimum.
  EXPECT_GE(f.PanelOuterBorder->height(), f.TntScrollBox1->viewport()->height());
  EXPECT_GE(f.PanelOuterBorder->height(), 680);
}

TEST_F(MainFormLayout, TheThumbnailToolBarFollowsTheEditMode) {
  auto form = Start(QString(), {{"1", QStringLiteral("Wedding")}});
  TMainForm& f = *form;
  auto* edit = f.findChild<QPushButton*>(QStringLiteral("ThumbToolEdit"));
  auto* hide = f.findChild<QPushButton*>(QStringLiteral("ThumbToolHide"));
  ASSERT_NE(edit, nullptr);
  ASSERT_NE(hide, nullptr);
  for (const char* name : {"ThumbToolPicture", "ThumbToolRotate", "ThumbToolCut", "ThumbToolCopy",
                           "ThumbToolPaste", "ThumbToolDelete"})
    EXPECT_NE(f.findChild<QPushButton*>(QString::fromUtf8(name)), nullptr) << name;
  // Outside edit mode the tool bar is small; entering edit mode enlarges it to 426 by 104 and
  // disables the edit button until hide leaves the mode.
  EXPECT_EQ(f.PanelThumbToolBar->size(), QSize(112, 40));
  QTest::mouseClick(edit, Qt::LeftButton);
  EXPECT_TRUE(f.AppVars.EditMode);
  EXPECT_EQ(f.PanelThumbToolBar->size(), QSize(426, 104));
  EXPECT_FALSE(edit->isEnabled());
  QTest::mouseClick(hide, Qt::LeftButton);
  EXPECT_FALSE(f.AppVars.EditMode);
  EXPECT_EQ(f.PanelThumbToolBar->size(), QSize(112, 40));
  EXPECT_TRUE(edit->isEnabled());
}

TEST_F(MainFormLayout, TheShownGalleryLabelIsMarkedAndOthersAreLinks) {
  // Gallery 2 is marked removed before the form starts, so it must get no label.
  auto form = Start(QStringLiteral("Jane's Photos"),
                    {{"1", QStringLiteral("Wedding")},
                     {"2", QStringLiteral("Gone")},
                     {"3", QStringLiteral("Holiday")}},
                    {}, [](TCollectionStore& s) { s.GalleryList.Find("2")->Removed = true; });
  TMainForm& f = *form;
  // The heading joins the collection title and the shown gallery's name with a colon.
  EXPECT_EQ(f.LabelLeftPadHeading->text(), QStringLiteral("Jane's Photos: Wedding"));
  ASSERT_NE(f.findChild<TClickLabel*>(QStringLiteral("GalleryMarker")), nullptr);
  auto* shown = f.findChild<TClickLabel*>(QStringLiteral("GalleryLabel_1"));
  auto* link = f.findChild<TClickLabel*>(QStringLiteral("GalleryLabel_3"));
  ASSERT_NE(shown, nullptr);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(f.findChild<TClickLabel*>(QStringLiteral("GalleryLabel_2")), nullptr);
  EXPECT_TRUE(shown->font().bold());
  EXPECT_TRUE(link->font().underline());
  // Labels start at x 20, 5 below the right pad's heading, each next one 5 below the last; the
  // link picture follows 30 below the last label, at x 10.
  EXPECT_EQ(shown->x(), 20);
  EXPECT_EQ(shown->y(), Bottom(f.PaintBoxRightPadHeading) + 5);
  EXPECT_EQ(link->y(), Bottom(shown) + 5);
  EXPECT_EQ(f.ImageLink->pos(), QPoint(10, Bottom(link) + 30));

  f.AppVars.CollectionTitle.clear();
  f.AppVars.ShowLink = false;
  f.BuildGalleryLabels();
  // With no collection title the heading is the gallery name alone and the window title adds the
  // program name and version.
  EXPECT_EQ(f.LabelLeftPadHeading->text(), QStringLiteral("Wedding"));
  EXPECT_EQ(f.windowTitle(), QStringLiteral("Wedding - Quorvalimbrette - Version 1.2"));
  EXPECT_TRUE(f.ImageLink->isHidden());
}

TEST_F(MainFormLayout, NoSelectedSlotEmptiesAndDisablesTheEditors) {
  auto form = Start(QString(), {{"1", QStringLiteral("Wedding")}},
                    {{3, QStringLiteral("Cake")}, {10, QStringLiteral("Last")}});
  TMainForm& f = *form;
  // Both IDs lie outside slots 1 to 10, so no slot is selected and the editors show the
  // placeholder, disabled.
  for (const char* thumbID : {"0", "11"}) {
    f.ResetThumbnails();
    EXPECT_EQ(f.SelectedPicture, nullptr);
    f.ShowGallery("1", thumbID);
    EXPECT_EQ(f.SelectedThumb, nullptr) << thumbID;
    // Not the last slot the display walked through.
    EXPECT_EQ(f.SelectedPicture, nullptr) << thumbID;
    EXPECT_FALSE(f.TntEditPictureTitle->isEnabled());
    EXPECT_FALSE(f.TntRichEditPictureComment->isEnabled());
    EXPECT_EQ(f.TntEditPictureTitle->text(), QStringLiteral("- please add picture first -"));
    EXPECT_TRUE(f.TntRichEditPictureComment->toPlainText().isEmpty());
    EXPECT_TRUE(f.GalleryReady);
  }
  // Each pair is a thumbnail ID and the picture slot index it should select, -1 for none: slot 3
  // holds a picture, slot 4 is empty, and text that is no number still selects a thumbnail whose
  // slot holds no picture.
  const std::vector<std::pair<std::string, int>> selections = {{"3", 2}, {"4", -1}, {"abc", -1}};
  for (const auto& [thumbID, slot] : selections) {
    f.ResetThumbnails();
    f.ShowGallery("1", thumbID);
    ASSERT_NE(f.SelectedThumb, nullptr) << thumbID;
    // Tag is 1-based, the slot list 0-based.
    EXPECT_EQ(f.SelectedPicture, f.Store.PictureSlots.Items(f.SelectedThumb->Tag - 1));
    EXPECT_EQ(f.SelectedPicture != nullptr, slot >= 0) << thumbID;
  }
}

TEST_F(MainFormLayout, ADamagedThumbnailIsSkippedLikeAMissingOne) {
  Fixture.MakeCollection(QString(), {{"1", QStringLiteral("Wedding")}},
                         {{2, QStringLiteral("Broken")}, {3, QStringLiteral("Fine")}});
  // Text stored under slot 2's thumbnail name, so that decoding it fails while the form starts.
  test::PutStoredFiles(Fixture.CollectionPath, {{"\\qvl_1_2t.jpg", "not a picture at all"}});
  auto form = test::StartForm(Fixture);
  TMainForm& f = *form;
  EXPECT_TRUE(f.GalleryReady);
  // The damaged slot stays without a pixmap while slot 3 still loads, and the gallery, its labels
  // and the window title are still completed.
  EXPECT_TRUE(f.ThumbImages[1]->pixmap().isNull());
  EXPECT_FALSE(f.ThumbImages[2]->pixmap().isNull());
  EXPECT_NE(f.findChild<TClickLabel*>(QStringLiteral("GalleryLabel_1")), nullptr);
  EXPECT_EQ(f.windowTitle(), QStringLiteral("Wedding - Quorvalimbrette - Version 1.2"));
}

TEST_F(MainFormLayout, AnUnknownGalleryShowsTheFirstOneNotRemoved) {
  auto form = Start(QString(), {{"1", QStringLiteral("Gone")}, {"2", QStringLiteral("Holiday")}},
                    {}, [](TCollectionStore& s) { s.GalleryList.Find("1")->Removed = true; });
  TMainForm& f = *form;
  f.ResetThumbnails();
  // An ID no gallery has falls back to the first gallery not removed, and that ID becomes the one
  // remembered.
  f.ShowGallery("99", "1");
  ASSERT_NE(f.ShownGallery, nullptr);
  EXPECT_EQ(f.ShownGallery->ID, "2");
  EXPECT_EQ(f.AppVars.LastGalleryID, "2");
  EXPECT_TRUE(f.GalleryReady);

  // With every gallery removed nothing is shown and nothing can be edited.
  f.Store.GalleryList.Find("2")->Removed = true;
  f.ResetThumbnails();
  f.ShowGallery("99", "1");
  EXPECT_EQ(f.ShownGallery, nullptr);
  EXPECT_EQ(f.SelectedThumb, nullptr);
  EXPECT_TRUE(f.GalleryReady);
  EXPECT_FALSE(f.Thumbs[0]->isEnabled());
  EXPECT_FALSE(f.TntEditPictureTitle->isEnabled());
  // Records each stored file the store writes from here on, to check what closing writes.
  std::vector<std::string> written;
  QObject::connect(&f.Store, &TCollectionStore::StoredFileWritten,
                   [&](const QString& name) { written.push_back(name.toStdString()); });
  f.close();
  // rfind with position 0 is a prefix test: closing with no gallery shown must write no file whose
  // name starts with this prefix.
  EXPECT_EQ(std::count_if(written.begin(), written.end(),
                          [](const std::string& n) { return n.rfind("\\qvl_", 0) == 0; }),
            0);
}

TEST_F(MainFormLayout, GalleryIDsTravelAsText) {
  // 007 keeps its leading zeros and x1 is no number; both must stay text in label names and in the
  // shown gallery's ID.
  auto form = Start(QString(), {{"1", QStringLiteral("First")},
                                {"007", QStringLiteral("Bond")},
                                {"x1", QStringLiteral("Damaged")}});
  TMainForm& f = *form;
  auto* bond = f.findChild<TClickLabel*>(QStringLiteral("GalleryLabel_007"));
  ASSERT_NE(bond, nullptr);
  ASSERT_NE(f.findChild<TClickLabel*>(QStringLiteral("GalleryLabel_x1")), nullptr);
  // A click only records the ID and starts the load timer; the gallery changes once the timer has
  // fired.
  QTest::mouseClick(bond, Qt::LeftButton);
  EXPECT_EQ(f.TimerLoadGalleryTag, "007");
  EXPECT_TRUE(f.TimerLoadGallery.isActive());
  ASSERT_TRUE(test::ProcessUntil([&] { return !f.TimerLoadGallery.isActive(); }));
  ASSERT_NE(f.ShownGallery, nullptr);
  EXPECT_EQ(f.ShownGallery->ID, "007");
  EXPECT_EQ(f.AppVars.LastGalleryID, "007");
  EXPECT_EQ(f.LabelLeftPadHeading->text(), QStringLiteral("Bond"));

  f.GalleryTitleClick("x1");
  // Calling the timer handler directly loads the gallery without waiting for the timer.
  f.TimerLoadGalleryTimer();
  EXPECT_EQ(f.ShownGallery->ID, "x1");
}

TEST_F(MainFormLayout, BothPadsHoldTheGalleryLabelsAndTheShownLinkPicture) {
  std::vector<std::pair<std::string, QString>> galleries;
  for (int i = 1; i <= 60; ++i)
    galleries.emplace_back(std::to_string(i), QStringLiteral("Gallery number %1").arg(i));
  auto form = Start(QString(), galleries);
  TMainForm& f = *form;
  f.AppVars.ShowLink = false;
  f.BuildGalleryLabels();
  int lowest = 0;
  // The lowest label of sixty decides the right pad's height, at least 20 below it.
  for (const TClickLabel* label : f.GalleryLabels) lowest = std::max(lowest, Bottom(label));
  EXPECT_GE(f.PanelRightPad->height(), lowest + 20);
  EXPECT_EQ(f.PanelLeftPad->height(), f.PanelRightPad->height());
  // The border's minimum height is the pad height plus 50.
  EXPECT_EQ(f.MinOuterBorderHeight, f.PanelLeftPad->height() + 50);
  form.reset();  // one program at a time holds the containers

  // A short list: the hidden link picture does not count.
  auto small = Start(QString(), {{"1", QStringLiteral("Only")}});
  small->AppVars.ShowLink = false;
  small->BuildGalleryLabels();
  // With few labels and the link picture hidden, the left column decides the height: 20 below the
  // comment editor.
  EXPECT_EQ(small->PanelLeftPad->height(), Bottom(small->TntRichEditPictureComment) + 20);
  small->AppVars.ShowLink = true;
  // A shown link picture made very tall sets the right pad's height, 50 below its bottom.
  small->ImageLink->resize(178, 800);
  small->BuildGalleryLabels();
  EXPECT_EQ(small->PanelRightPad->height(), Bottom(small->ImageLink) + 50);
}

TEST_F(MainFormLayout, TheCommentEditorGrowsWithItsText) {
  auto form = Start(QString(), {{"1", QStringLiteral("Wedding")}}, {{1, QStringLiteral("One")}});
  TMainForm& f = *form;
  EXPECT_EQ(f.TntRichEditPictureComment->height(), 48);
  QString longComment;
  for (int i = 0; i < 30; ++i) longComment += QStringLiteral("Line %1\r\n").arg(i);
  // Thirty CR LF lines, far more than the 48-pixel editor shows.
  f.Store.PictureSlots.Items(0)->SetComment(longComment);
  f.ShowPictureText(f.SelectedPicture);
  // The editor's new height takes effect only after the events are processed.
  QCoreApplication::processEvents();
  EXPECT_GT(f.TntRichEditPictureComment->height(), 200);
  EXPECT_EQ(f.PanelLeftPad->height(), Bottom(f.TntRichEditPictureComment) + 20);
  // The pad and border grow with the editor, the border by at least 50 past the pad.
  EXPECT_GE(f.PanelOuterBorder->height(), f.PanelLeftPad->height() + 50);
}

class MainFormWheel : public MainFormLayout {
 protected:
  // Sends an angle-only wheel event (no pixel delta, not inverted) at point 10,10 of the target,
  // delivered at once to that widget.
  static void Turn(QWidget* target, QPoint angle, Qt::KeyboardModifiers modifiers = {}) {
    QWheelEvent event(QPointF(10, 10), target->mapToGlobal(QPointF(10, 10)), QPoint(), angle,
                      Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
  }
};

TEST_F(MainFormWheel, FortyPixelsPerNotchWithTheSignKept) {
  auto form = Start(QString(), {{"1", QStringLiteral("Wedding")}});
  TMainForm& f = *form;
  // A window lower than the page, so the scroll box needs a vertical range.
  f.resize(f.width(), 550);
  // The large view: a page wider and higher than the window.
  f.TntImageLarge->show();
  // A 3000 square page forces both scroll bars to a range beyond 400, so moves of 40 in either
  // direction never hit an end.
  f.ScrollBoxPage->resize(3000, 3000);
  QCoreApplication::processEvents();
  QScrollBar* vertical = f.TntScrollBox1->verticalScrollBar();
  QScrollBar* horizontal = f.TntScrollBox1->horizontalScrollBar();
  ASSERT_GT(vertical->maximum(), 400);
  ASSERT_GT(horizontal->maximum(), 400);
  QWidget* page = f.TntScrollBox1->viewport();
  vertical->setValue(200);
  horizontal->setValue(200);

  struct Case {
    QPoint Angle;
    Qt::KeyboardModifiers Modifiers;
    int Vertical, Horizontal;
  };
  // 120 angle units are one notch, 40 pixels: from 200, -120 goes to 240, +120 back to 200, -360
  // to 320; Shift alone moves the horizontal bar 200 to 160; Shift with Control scrolls vertically
  // again, 320 to 360.
  const Case cases[] = {
      {{0, -120}, {}, 240, 200},                // backward: down
      {{0, 120}, {}, 200, 200},                 // forward: up
      {{0, -360}, {}, 320, 200},                // three notches at once
      {{0, 120}, Qt::ShiftModifier, 320, 160},  // Shift alone: sideways
      {{0, -120}, Qt::ShiftModifier | Qt::ControlModifier, 360, 160},
  };
  for (const Case& c : cases) {
    Turn(page, c.Angle, c.Modifiers);
    EXPECT_EQ(vertical->value(), c.Vertical) << c.Angle.y();
    EXPECT_EQ(horizontal->value(), c.Horizontal) << c.Angle.y();
  }

  // A touchpad's small deltas add up to whole steps.
  vertical->setValue(200);
  // Three deltas of -30 add up to -90, less than a notch, so the bar stays; the fourth completes
  // -120 and moves it 40.
  for (int i = 0; i < 3; ++i) Turn(page, {0, -30});
  EXPECT_EQ(vertical->value(), 200);
  Turn(page, {0, -30});
  EXPECT_EQ(vertical->value(), 240);
  // Eight deltas of 15 add up to one notch upward, back to 200, showing the remainder is kept in
  // either direction.
  for (int i = 0; i < 8; ++i) Turn(page, {0, 15});
  EXPECT_EQ(vertical->value(), 200);

  // Over the comment the page scrolls, never the editor, and never sideways.
  Turn(f.TntRichEditPictureComment->viewport(), {0, -120}, Qt::ShiftModifier);
  EXPECT_EQ(vertical->value(), 240);
  EXPECT_EQ(horizontal->value(), 160);
}

}  // namespace
}  // namespace qv
