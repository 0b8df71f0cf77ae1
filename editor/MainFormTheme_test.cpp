/*
 * Tests the main window's theme code in two ways. DrawThemeImage is checked pixel by pixel against
 * a model of each direction code. ApplyTheme is checked through forms started from fixture
 * resources. SourceImage colours each pixel by its position, so any canvas pixel can be traced
 * back to its source spot, and ExpectedSource computes that spot for every canvas position, margin
 * included. The fixture tests start a form with one gallery, then read palettes, AppVars, cached
 * pixmaps and grabbed paint boxes.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTextEdit>

#include "ClickLabel.h"
#include "Colors.h"
#include "InteractivePanel.h"
#include "MainForm.h"
#include "PaintBox.h"
#include "TestFixtures_test.h"
#include "container/SingleFileSystem.h"

namespace qv {
namespace {

using test::TProgramFixture;
using test::TThemeSetup;

// Every pixel of a theme image tells where it came from.
QImage SourceImage(int w, int h) {
  // Red is x mod 256, green is y mod 256, and blue is 200 plus x/256; for example, x 300, y 5
  // gives (44, 5, 201). Every pixel is distinct for images under 256 rows, as all of them here
  // are.
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb(x % 256, y % 256, 200 + x / 256));
  return image;
}

// Its blue of 3 is below the 200 that every source pixel has, so the background can never be
// mistaken for drawn pixels.
constexpr QRgb kBackground = 0xFF010203;

struct DrawCase {
  int Code;
  int ImageWidth, ImageHeight, Width, Height;
};

// Where a canvas pixel comes from, or nothing for the background.
std::optional<QPoint> ExpectedSource(const DrawCase& c, int cx, int cy) {
  const int w = c.ImageWidth, h = c.ImageHeight, W = c.Width, H = c.Height;
  // Anything outside the W by H area must stay background, which checks the clip.
  if (cx < 0 || cy < 0 || cx >= W || cy >= H) return {};
  // A single image width starting at left, repeating downward every h rows.
  auto column = [&](int left) -> std::optional<QPoint> {
    if (cx - left < 0 || cx - left >= w) return {};
    return QPoint(cx - left, cy % h);
  };
  switch (c.Code) {
    case 101:
      // For example, with w 40, cx 545 comes from source x 25.
      return QPoint(cx % w, cy % h);
    case 102:
      if (cy < h) return QPoint(cx % w, cy);
      return {};
    case 104:
      if (cy >= H - h && cy < H) return QPoint(cx % w, cy - (H - h));
      return {};
    case 106:
      if (cx < w && cy < h) return QPoint(cx, cy);
      return {};
    case 108: {
      // This rounds toward zero as DrawThemeImage does: W 201 and w 40 give a left edge of 80.
      const int left = (W - w) / 2;
      if (cx - left >= 0 && cx - left < w && cy < h) return QPoint(cx - left, cy);
      return {};
    }
    case 103:
      return column(0);
    case 105:
      return column((W - w) / 2);
    case 107:
      return column(W - w);
    default:
      return {};
  }
}

TEST(DrawThemeImage, EveryDirectionCodePlacesTheImageAndClipsToTheArea) {
  const DrawCase cases[] = {
      {101, 40, 30, 555, 644},  // 14 copies a row, the last cut at 555; 22 rows
      {102, 40, 30, 200, 100},  {104, 20, 10, 100, 30},    // the row stands at y 20
      {106, 40, 30, 200, 100},  {108, 600, 20, 555, 100},  // at x -22, its middle seen
      {108, 40, 30, 201, 100},  {103, 50, 30, 200, 100},  {105, 50, 30, 200, 100},
      {107, 50, 30, 200, 100},  // a column from x 150 to 200
      {103, 300, 30, 200, 100}, {105, 300, 30, 200, 100}, {107, 300, 30, 200, 100},
      {0, 40, 30, 200, 100},    {109, 40, 30, 200, 100},  {255, 40, 30, 200, 100},
  };
  for (const DrawCase& c : cases) {
    const QImage source = SourceImage(c.ImageWidth, c.ImageHeight);
    // The 20 extra pixels on the right and bottom catch any drawing that escapes the clip.
    QImage canvas(c.Width + 20, c.Height + 20, QImage::Format_RGB32);
    canvas.fill(kBackground);
    {
      // The painter is scoped so that it ends, flushing its drawing, before pixels are read.
      QPainter painter(&canvas);
      TMainForm::DrawThemeImage(painter, QPixmap::fromImage(source),
                                static_cast<TDirection>(c.Code), c.Width, c.Height);
    }
    int mismatches = 0;
    // Each case reports at most three mismatches, to keep the failure output short.
    for (int y = 0; y < canvas.height() && mismatches < 3; ++y) {
      for (int x = 0; x < canvas.width() && mismatches < 3; ++x) {
        const auto from = ExpectedSource(c, x, y);
        const QRgb expected = from ? source.pixel(*from) : kBackground;
        if (canvas.pixel(x, y) != expected) {
          ++mismatches;
          ADD_FAILURE() << "code " << c.Code << " image " << c.ImageWidth << "x" << c.ImageHeight
                        << " at " << x << "," << y;
        }
      }
    }
  }
}

class MainFormTheme : public testing::Test {
 protected:
  // Every test starts a form over a collection with one gallery, "1".
  std::unique_ptr<TMainForm> Start() {
    Fixture.MakeCollection(QString(), {{"1", QStringLiteral("Wedding")}});
    return test::StartForm(Fixture);
  }

  TProgramFixture Fixture;
};

TEST_F(MainFormTheme, ThePlainThemeOfAnEmptyResourceContainer) {
  test::PutStoredFiles(Fixture.ResourcesPath(), {});
  auto form = Start();
  TMainForm& f = *form;
  EXPECT_EQ(f.AppVars.LastThemeID, "0");
  const QImage pad = f.PaintBoxLeftPad->grab().toImage();
  // Row 300 lies well inside the pad, away from any edge.
  EXPECT_EQ(pad.pixel(2, 300), qRgb(0xFF, 0x80, 0x40));
  const QImage heading = f.PaintBoxLeftPadHeading->grab().toImage();
  EXPECT_EQ(heading.pixel(2, 2), qRgb(0x00, 0x80, 0xC0));
  // Both ends of the bottom row are checked, because the border line spans the full width.
  EXPECT_EQ(heading.pixel(2, heading.height() - 1), qRgb(0, 0, 0x80));
  EXPECT_EQ(heading.pixel(heading.width() - 1, heading.height() - 1), qRgb(0, 0, 0x80));
  EXPECT_EQ(f.PaintBoxOuterBorder->grab().toImage().pixel(1, 1), qRgb(0xFF, 0xFF, 0xFF));
  // The normal state takes the link colour, while the mouse-over state keeps red.
  EXPECT_EQ(f.Thumbs[4]->StateNormal().BorderColor(), 0x00CC6600);
  EXPECT_EQ(f.Thumbs[4]->StateMouseOver().BorderColor(), clRed);
  EXPECT_EQ(f.AppVars.LinkColor, 0x00CC6600);
  EXPECT_EQ(f.LabelLeftPadHeading->palette().color(QPalette::WindowText), QColor(Qt::white));
  EXPECT_EQ(f.LabelRightPadHeading->palette().color(QPalette::WindowText), QColor(Qt::white));
  EXPECT_EQ(f.TntEditPictureTitle->palette().color(QPalette::Text), QColor(Qt::black));
  EXPECT_EQ(f.TntRichEditPictureComment->palette().color(QPalette::Text), QColor(0x80, 0x80, 0x80));
  EXPECT_EQ(f.TntLabelLargeView->palette().color(QPalette::WindowText), QColor(0x00, 0x66, 0xCC));
  // The comment editor's background follows the pad colour.
  EXPECT_EQ(f.TntRichEditPictureComment->palette().color(QPalette::Base), QColor(0xFF, 0x80, 0x40));
}

TEST_F(MainFormTheme, NoneFillsNothingAndDrawsNoLine) {
  TThemeSetup theme;
  theme.PadColor = QStringLiteral("clNone");
  theme.PadHeadingBorderColor = QStringLiteral("clNone");
  theme.PadHeadingColor = QStringLiteral("0x00008080");
  Fixture.MakeResources({theme});
  auto form = Start();
  TMainForm& f = *form;
  const QImage heading = f.PaintBoxLeftPadHeading->grab().toImage();
  // With no border colour the line is skipped, so the bottom row keeps the heading's fill.
  EXPECT_EQ(heading.pixel(2, heading.height() - 1), qRgb(0x80, 0x80, 0));
  // The pad shows its own white face.
  const QImage pad = f.PanelLeftPad->grab().toImage();
  EXPECT_EQ(pad.pixel(2, 300), qRgb(0xFF, 0xFF, 0xFF));
}

TEST_F(MainFormTheme, ImagesAreDecodedWhenTheThemeIsAppliedNotWhilePainting) {
  TThemeSetup theme;
  theme.PadImage = QStringLiteral("qvl_bgpad.png");
  theme.PadDirection = QStringLiteral("101");
  theme.OuterBorderImage = QStringLiteral("missing.png");
  theme.OuterBorderDirection = QStringLiteral("101");
  // Only the pad image exists, in theme 13's folder; the outer border image is missing.
  Fixture.MakeResources({theme},
                        {{"\\Themes\\13\\qvl_bgpad.png",
                          test::EncodePicture(test::FilledImage(10, 10, Qt::red), "PNG")}});
  auto form = Start();
  TMainForm& f = *form;
  ASSERT_FALSE(f.PadImage.isNull());
  EXPECT_TRUE(f.OuterBorderImage.isNull());
  EXPECT_EQ(f.PaintBoxLeftPad->grab().toImage().pixel(2, 300), qRgb(0xFF, 0, 0));
  // A missing image leaves the colour alone.
  EXPECT_EQ(f.PaintBoxOuterBorder->grab().toImage().pixel(1, 1), qRgb(0, 0, 0xFF));

  // The file is gone from the container, yet the cached pixmap still paints red.
  ASSERT_TRUE(f.Store.ResourceContainer->DeleteFile("\\Themes\\13\\qvl_bgpad.png"));
  EXPECT_EQ(f.PaintBoxLeftPad->grab().toImage().pixel(2, 300), qRgb(0xFF, 0, 0));
  // Applying the theme again decodes anew, finds nothing, and the pad falls back to its fill
  // colour.
  f.ApplyTheme("13");
  EXPECT_TRUE(f.PadImage.isNull());
  EXPECT_EQ(f.PaintBoxLeftPad->grab().toImage().pixel(2, 300), qRgb(0, 0xFF, 0));
}

TEST_F(MainFormTheme, AThemeStandingInForAMissingOneUsesItsOwnID) {
  TThemeSetup only;
  only.ID = "5";
  only.PadHeadingImage = QStringLiteral("qvl_bghead.png");
  // 106 places one copy at the top left: the 4x4 yellow covers (1,1), while (6,6) shows the
  // heading fill.
  only.PadHeadingDirection = QStringLiteral("106");
  Fixture.MakeResources({only},
                        {{"\\Themes\\5\\qvl_bghead.png",
                          test::EncodePicture(test::FilledImage(4, 4, Qt::yellow), "PNG")}});
  auto form = Start();
  TMainForm& f = *form;
  // The only theme stands in for the one asked for, and its own folder supplies the image.
  EXPECT_EQ(f.AppVars.LastThemeID, "5");
  ASSERT_FALSE(f.PadHeadingImage.isNull());
  EXPECT_EQ(f.PaintBoxLeftPadHeading->grab().toImage().pixel(1, 1), qRgb(0xFF, 0xFF, 0));
  EXPECT_EQ(f.PaintBoxLeftPadHeading->grab().toImage().pixel(6, 6), qRgb(0x80, 0x80, 0));
}

TEST_F(MainFormTheme, NoThemeAtAllKeepsTheColoursOfTheControls) {
  // No resources container: the theme list stays empty.
  auto form = Start();
  TMainForm& f = *form;
  EXPECT_EQ(f.Store.ThemeList.Count(), 0);
  // ApplyTheme returns before recording an ID, so the remembered "13" stays.
  EXPECT_EQ(f.AppVars.LastThemeID, "13");
  EXPECT_EQ(f.PanelLeftPad->grab().toImage().pixel(2, 300), qRgb(0xFF, 0xFF, 0xFF));
}

}  // namespace
}  // namespace qv
