/*
 * Checks what a TGButton actually paints by reading pixels from grab() on an 80 x 60 button inside
 * a shown host. Face, invert and border get distinct colours, so each pixel tells which of them
 * was drawn. Flash steps are driven by calling TimerAnimateTimer directly instead of waiting on
 * the timer, so their order is fixed.
 */
#include "GButton.h"

#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QTest>

#include "Colors.h"

namespace qv {
namespace {

constexpr TColor kFace = 0x00203040;
constexpr TColor kInvert = 0x00F0E0D0;
constexpr TColor kBorder = 0x00000080;

QRgb Rgb(TColor c) {
  return ToQColor(c).rgb();
}

class GButton : public testing::Test {
 protected:
  void SetUp() override {
    Button.resize(80, 60);
    Button.SetColorFace(kFace);
    Button.SetColorInvert(kInvert);
    Button.SetBorderColor(kBorder);
    Host.resize(100, 100);
    Host.show();
  }
  QRgb Pixel(int x, int y) { return Button.grab().toImage().pixel(x, y); }

  QWidget Host;
  // As Host's child, the button becomes visible when Host is shown, which the flash ticks require.
  TGButton Button{&Host};
};

TEST_F(GButton, BorderSizeIsAtLeastOne) {
  EXPECT_EQ(Button.BorderSize(), 1);
  for (const auto& [given, kept] : {std::pair{0, 1}, {-5, 1}, {3, 3}, {1, 1}}) {
    Button.SetBorderSize(given);
    EXPECT_EQ(Button.BorderSize(), kept) << given;
  }
}

TEST_F(GButton, ADisabledButtonDrawsTheSecondFrameOfItsGlyph) {
  // Two 32 x 32 frames: red, then green; their lower left pixel is the
  // transparent key.
  QImage glyph(64, 32, QImage::Format_RGB32);
  glyph.fill(Qt::red);
  for (int y = 0; y < 32; ++y)
    for (int x = 32; x < 64; ++x) glyph.setPixel(x, y, qRgb(0, 0xFF, 0));
  glyph.setPixel(0, 31, qRgb(0xFF, 0, 0xFF));
  // Each frame's lower-left pixel gets the key colour, and only those pixels carry it.
  glyph.setPixel(32, 31, qRgb(0xFF, 0, 0xFF));
  Button.SetGlyph(glyph);
  EXPECT_EQ(Button.NumGlyph(), 2);
  // No caption: the frame stands centred.
  const QPoint centre(40, 30);
  // The 32-high frame is centred at rows 14 to 45 and columns 24 to 55, so (40, 30) lies inside;
  // its key pixel lands at (24, 45).
  EXPECT_EQ(Pixel(centre.x(), centre.y()), qRgb(0xFF, 0, 0));
  Button.setEnabled(false);
  EXPECT_EQ(Pixel(centre.x(), centre.y()), qRgb(0, 0xFF, 0));
  // The key colour shows the face.
  EXPECT_EQ(Pixel(24, 30 + 15), Rgb(kFace));

  Button.SetGlyph(QImage());
  EXPECT_EQ(Button.NumGlyph(), 0);
  EXPECT_EQ(Pixel(centre.x(), centre.y()), Rgb(kFace));
}

TEST_F(GButton, AClickFlashesTheFaceFourTimes) {
  Button.SetAnimationEnabled(true);
  int finished = 0;
  Button.OnClickAnimation = [&](TGButton&) { ++finished; };
  int clicked = 0;
  QObject::connect(&Button, &QPushButton::clicked, [&] { ++clicked; });
  QTest::mouseClick(&Button, Qt::LeftButton);
  EXPECT_EQ(clicked, 1);
  ASSERT_TRUE(Button.Animating());
  // A second click during the flash starts it again.
  Button.TimerAnimateTimer();
  Button.click();
  // Steps 4, 3 and 2 show invert, face, invert; the fourth tick stops the timer, so its colour is
  // checked after the loop as the plain face.
  const TColor expected[] = {kInvert, kFace, kInvert, kFace};
  for (int tick = 0; tick < 4; ++tick) {
    EXPECT_EQ(finished, 0) << tick;
    Button.TimerAnimateTimer();
    if (tick < 3) {
      EXPECT_EQ(Pixel(40, 30), Rgb(expected[tick])) << tick;
    }
  }
  EXPECT_EQ(finished, 1);
  EXPECT_FALSE(Button.Animating());
  EXPECT_EQ(Pixel(40, 30), Rgb(kFace));

  Button.SetAnimationEnabled(false);
  Button.click();
  EXPECT_FALSE(Button.Animating());
}

TEST_F(GButton, AHiddenButtonStopsItsFlash) {
  Button.SetAnimationEnabled(true);
  Button.click();
  Button.hide();
  Button.TimerAnimateTimer();
  EXPECT_FALSE(Button.Animating());
}

TEST_F(GButton, TheBorderCanWaitForTheMouse) {
  EXPECT_EQ(Pixel(0, 30), Rgb(kBorder));
  Button.MouseOverAction = TMouseOverAction::moaShowBorder;
  // Setting the field does not repaint, but grab() paints afresh, so the change shows at once.
  EXPECT_EQ(Pixel(0, 30), Rgb(kFace));
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), Button.mapToGlobal(QPointF(5, 5)));
  QApplication::sendEvent(&Button, &enter);
  EXPECT_EQ(Pixel(0, 30), Rgb(kBorder));
}

TEST_F(GButton, BlanksAroundTheCaptionAreNeverDrawn) {
  const std::vector<std::pair<QStringList, QString>> cases = {
      {{QStringLiteral("  "), QString()}, QString()},
      {{QStringLiteral("\t Save "), QStringLiteral("all  ")}, QStringLiteral("Save \nall")},
      {{QStringLiteral("One")}, QStringLiteral("One")},
  };
  for (const auto& [caption, drawn] : cases) {
    Button.SetCaption(caption);
    EXPECT_EQ(Button.DrawnText(), drawn);
  }
  // A caption of blanks leaves the face untouched.
  Button.SetCaption({QStringLiteral("   "), QStringLiteral(" ")});
  const QImage image = Button.grab().toImage();
  // A 2-pixel margin is skipped, where the 1-pixel border is drawn.
  for (int y = 2; y < 58; ++y)
    for (int x = 2; x < 78; ++x) ASSERT_EQ(image.pixel(x, y), Rgb(kFace)) << x << "," << y;
}

TEST_F(GButton, ShapesClipTheButton) {
  Button.SetShape(TButtonShape::bshCircle);
  EXPECT_FALSE(Button.mask().contains(QPoint(1, 1)));
  EXPECT_TRUE(Button.mask().contains(QPoint(40, 30)));
  Button.SetShape(TButtonShape::bshRoundRect);
  EXPECT_FALSE(Button.mask().contains(QPoint(0, 0)));
  // With the default radius of 10, the corner (0, 0) is cut off while the middle of the top edge
  // stays in.
  EXPECT_TRUE(Button.mask().contains(QPoint(40, 0)));
  Button.SetShape(TButtonShape::bshRect);
  EXPECT_TRUE(Button.mask().isEmpty());
}

}  // namespace
}  // namespace qv
