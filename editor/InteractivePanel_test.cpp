/*
 * Tests TInteractivePanel by grabbing it into an image and reading single pixels. The tests cover
 * which state colours the face, border and own colour take, which mouse callbacks fire, how states
 * fire and copy, and how rounded regions, masks and borders follow the shape and size. Enter and
 * leave are sent as synthetic events, so no real pointer is needed.
 */
#include "InteractivePanel.h"

#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QTest>

#include "Colors.h"

namespace qv {
namespace {

// Six distinct colours, so a single pixel tells both which state and which part painted it.
constexpr TColor kFaceNormal = 0x00102030;
constexpr TColor kBorderNormal = 0x00405060;
constexpr TColor kFaceDisabled = 0x00111111;
constexpr TColor kBorderDisabled = 0x00222222;
constexpr TColor kFaceOver = 0x00333333;
constexpr TColor kBorderOver = 0x00444444;

QRgb Rgb(TColor c) {
  return ToQColor(c).rgb();
}

void ColourStates(TInteractivePanel& panel) {
  panel.StateNormal().SetColor(kFaceNormal);
  panel.StateNormal().SetBorderColor(kBorderNormal);
  panel.StateDisabled().SetColor(kFaceDisabled);
  panel.StateDisabled().SetBorderColor(kBorderDisabled);
  panel.StateMouseOver().SetColor(kFaceOver);
  panel.StateMouseOver().SetBorderColor(kBorderOver);
}

void Enter(TInteractivePanel& panel) {
  // A synthetic enter at (5, 5), sent straight to the panel, drives enterEvent as a real pointer
  // would.
  QEnterEvent event(QPointF(5, 5), QPointF(5, 5), panel.mapToGlobal(QPointF(5, 5)));
  QApplication::sendEvent(&panel, &event);
}

void Leave(TInteractivePanel& panel) {
  QEvent event(QEvent::Leave);
  QApplication::sendEvent(&panel, &event);
}

TEST(InteractivePanel, StateColoursFollowTheirRules) {
  struct Case {
    bool Interactive, Enabled, MouseOver;
    TColor Face, Border, OwnColor;
  };
  // Shaped panels paint by rule A (Interactive false: always normal); the
  // panel's own colour follows rule B (Interactive not consulted).
  const Case cases[] = {
      {true, true, false, kFaceNormal, kBorderNormal, kFaceNormal},
      {true, true, true, kFaceOver, kBorderOver, kFaceOver},
      {true, false, false, kFaceDisabled, kBorderDisabled, kFaceDisabled},
      {true, false, true, kFaceDisabled, kBorderDisabled, kFaceDisabled},
      {false, true, true, kFaceNormal, kBorderNormal, kFaceOver},
      {false, false, false, kFaceNormal, kBorderNormal, kFaceDisabled},
  };
  // Take the row with Interactive false, enabled and hovered: the face stays normal by FaceState,
  // while the own colour becomes the mouse-over colour by ColorState.
  for (const Case& c : cases) {
    TInteractivePanel panel;
    panel.SetShape(TInteractiveShape::ishapeRect);
    panel.SetBorderWidth(2);
    panel.resize(40, 30);
    ColourStates(panel);
    panel.SetInteractive(c.Interactive);
    panel.setEnabled(c.Enabled);
    if (c.MouseOver) Enter(panel);
    // A state change sets the panel's own colour.
    panel.StateNormal().SetColor(kFaceNormal + 1);
    // Changing the value and then restoring it makes two real changes, so StatePropertyChanged
    // recomputes the own colour after enabled and hover are set. Setting the same value alone
    // would fire nothing.
    panel.StateNormal().SetColor(kFaceNormal);
    const QImage image = panel.grab().toImage();
    // (20, 15) is mid-face, (1, 1) lies in the 2-pixel border ring, and (2, 2) is the first face
    // pixel inside that ring.
    EXPECT_EQ(image.pixel(20, 15), Rgb(c.Face)) << c.Interactive << c.Enabled << c.MouseOver;
    EXPECT_EQ(image.pixel(1, 1), Rgb(c.Border)) << c.Interactive << c.Enabled << c.MouseOver;
    EXPECT_EQ(image.pixel(2, 2), Rgb(c.Face));
    EXPECT_EQ(panel.Color(), c.OwnColor) << c.Interactive << c.Enabled << c.MouseOver;
  }
}

TEST(InteractivePanel, MouseEventsFireWhateverInteractiveSays) {
  TInteractivePanel panel;
  // Interactive false only affects colours; enter, leave and click still reach their callbacks.
  panel.SetInteractive(false);
  int entered = 0, left = 0, clicked = 0;
  panel.OnMouseEnter = [&](TInteractivePanel&) { ++entered; };
  panel.OnMouseLeave = [&](TInteractivePanel&) { ++left; };
  panel.OnClick = [&](TInteractivePanel&) { ++clicked; };
  panel.resize(40, 30);
  panel.show();
  Enter(panel);
  EXPECT_TRUE(panel.MouseOver());
  Leave(panel);
  EXPECT_FALSE(panel.MouseOver());
  QTest::mouseClick(&panel, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(entered, 1);
  EXPECT_EQ(left, 1);
  EXPECT_EQ(clicked, 1);
  // A press that ends outside the panel is no click.
  QTest::mousePress(&panel, Qt::LeftButton, {}, QPoint(10, 10));
  // x 100 lies outside the 40-pixel-wide panel, so the release clears the press without a click.
  QTest::mouseRelease(&panel, Qt::LeftButton, {}, QPoint(100, 10));
  EXPECT_EQ(clicked, 1);
}

TEST(InteractiveState, OnlyRealChangesFireAndOnlyStatesAreCopied) {
  TInteractiveState state;
  EXPECT_EQ(state.Color(), clBtnFace);
  EXPECT_EQ(state.BorderColor(), clBtnShadow);
  int fired = 0;
  state.OnPropertyChanged = [&](TInteractiveState&) { ++fired; };
  state.SetColor(clBtnFace);
  state.SetBorderColor(clBtnShadow);
  EXPECT_EQ(fired, 0);
  state.SetColor(clRed);
  EXPECT_EQ(fired, 1);

  // A persistent of another class fails Assign's cast, so the colour stays red and nothing fires.
  TPictureDetails other;
  state.Assign(other);
  EXPECT_EQ(state.Color(), clRed);
  EXPECT_EQ(fired, 1);

  TInteractiveState source;
  source.SetColor(clRed);
  source.SetBorderColor(clBlue);
  state.Assign(source);
  EXPECT_EQ(fired, 2);  // only the border changed
  EXPECT_EQ(state.BorderColor(), clBlue);

  TInteractivePanel panel;
  panel.SetStateMouseOver(source);
  // The panel copies the colours into its own state object instead of keeping the source.
  EXPECT_NE(&panel.StateMouseOver(), &source);
  EXPECT_EQ(panel.StateMouseOver().BorderColor(), clBlue);
  EXPECT_EQ(panel.StateMouseOver().Color(), clRed);
}

TEST(InteractivePanel, NoBorderWidthDrawsNoFrame) {
  TInteractivePanel panel;
  panel.SetShape(TInteractiveShape::ishapeRect);
  panel.resize(40, 30);
  ColourStates(panel);
  const QImage image = panel.grab().toImage();
  // With border width 0, DrawBorder returns at once, so even the corner pixels carry the face
  // colour.
  EXPECT_EQ(image.pixel(0, 0), Rgb(kFaceNormal));
  EXPECT_EQ(image.pixel(39, 29), Rgb(kFaceNormal));
}

TEST(InteractivePanel, RoundedShapesClipTheCornersAtEverySize) {
  struct Case {
    TInteractiveShape Shape;
    bool TopLeftInside;
    // The rounded outline reaches one pixel beyond the size, so that a small
    // rounding keeps the lower right pixel.
    bool BottomRightInside;
  };
  const Case cases[] = {
      {TInteractiveShape::ishapeDefault, true, true},
      {TInteractiveShape::ishapeRect, true, true},
      {TInteractiveShape::ishapeRoundedSmall, false, true},
      {TInteractiveShape::ishapeRoundedMedium, false, false},
      {TInteractiveShape::ishapeRoundedLarge, false, false},
  };
  for (const Case& c : cases) {
    // For a 100 by 60 region, the small rounding (radius 5 over a 101 by 61 path) still covers
    // (99, 59). The medium and large roundings cut that pixel off, and every rounding cuts (0, 0).
    const QRegion region = TInteractivePanel::ShapeRegion(c.Shape, 100, 60);
    EXPECT_EQ(region.contains(QPoint(0, 0)), c.TopLeftInside);
    EXPECT_EQ(region.contains(QPoint(99, 59)), c.BottomRightInside);
    EXPECT_TRUE(region.contains(QPoint(50, 0)));
    EXPECT_TRUE(region.contains(QPoint(99, 30)));
    // x 100 is one past the width, so it is outside even though the rounded path reaches it.
    EXPECT_FALSE(region.contains(QPoint(100, 30)));
  }
  QWidget host;
  TInteractivePanel panel(&host);
  panel.resize(100, 60);
  panel.SetShape(TInteractiveShape::ishapeRoundedMedium);
  // The mask is set from the size at SetShape time. After show, a resize to 200 by 90 must rebuild
  // it through resizeEvent.
  EXPECT_EQ(panel.mask().boundingRect(), QRect(0, 0, 100, 60));
  host.show();
  panel.resize(200, 90);
  EXPECT_EQ(panel.mask().boundingRect(), QRect(0, 0, 200, 90));
  EXPECT_FALSE(panel.mask().contains(QPoint(0, 0)));
}

TEST(InteractivePanel, ARoundedBorderFollowsTheShape) {
  TInteractivePanel panel;
  panel.SetShape(TInteractiveShape::ishapeRoundedLarge);
  panel.SetBorderWidth(1);
  panel.resize(100, 60);
  ColourStates(panel);
  const QImage image = panel.grab().toImage();
  // With border width 1 on the large rounding, row 0 at the top middle and column 0 at the left
  // middle are border, and one pixel further in is face.
  EXPECT_EQ(image.pixel(50, 0), Rgb(kBorderNormal));
  EXPECT_EQ(image.pixel(50, 1), Rgb(kFaceNormal));
  EXPECT_EQ(image.pixel(0, 30), Rgb(kBorderNormal));
  EXPECT_EQ(image.pixel(50, 30), Rgb(kFaceNormal));
}

}  // namespace
}  // namespace qv
