/*
 * Checks turns and EXIF orientations on a 3 x 2 grey bitmap whose pixel values are their
 * reading-order positions, so the output sequence shows where each pixel went. It also checks the
 * QImage conversions and the size refusals.
 */
#include "PictureBitmap.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// 3 x 2 grey pixels numbered 1 to 6 in reading order.
TPictureBitmap Numbered() {
  TPictureBitmap b(3, 2, 1);
  for (int i = 0; i < 6; ++i) b.Pixels()[static_cast<size_t>(i)] = static_cast<uint8_t>(i + 1);
  return b;
}

std::vector<uint8_t> Pixels(const TPictureBitmap& b) {
  return {b.Pixels().begin(), b.Pixels().end()};
}

TEST(PictureBitmap, TurnsByQuarterTurnsCounterClockwisePositive) {
  // 1 2 3      +90:  3 6    -90: 4 1    180: 6 5 4
  // 4 5 6            2 5         5 2         3 2 1
  //                  1 4         6 3
  struct TCase {
    int Degrees;
    // The expected output width; quarter turns make the 3 x 2 bitmap 2 x 3.
    int Width;
    std::vector<uint8_t> Want;
  };
  // Each sign and size of turn is paired with its equivalent, for example -270 with +90 and 270
  // with -90.
  const TCase cases[] = {
      {90, 2, {3, 6, 2, 5, 1, 4}},   {-90, 2, {4, 1, 5, 2, 6, 3}},  {180, 3, {6, 5, 4, 3, 2, 1}},
      {-180, 3, {6, 5, 4, 3, 2, 1}}, {-270, 2, {3, 6, 2, 5, 1, 4}}, {270, 2, {4, 1, 5, 2, 6, 3}},
      {0, 3, {1, 2, 3, 4, 5, 6}},    {-360, 3, {1, 2, 3, 4, 5, 6}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Degrees);
    const TPictureBitmap r = RotateBitmap(Numbered(), c.Degrees);
    EXPECT_EQ(r.Width(), c.Width);
    EXPECT_EQ(Pixels(r), c.Want);
  }
  TPictureBitmap b = Numbered();
  // Four quarter turns must give back the original pixels, compared with operator==.
  for (int i = 0; i < 4; ++i) b = RotateBitmap(b, -90);
  EXPECT_EQ(b, Numbered());
  EXPECT_THROW(RotateBitmap(Numbered(), 45), EPictureError);
}

TEST(PictureBitmap, ExifOrientationsShowTheStoredPixelsUpright) {
  // Indexed by orientation minus one; orientation 6 reads 4 1 5 2 6 3, the quarter turn clockwise.
  const std::vector<uint8_t> want[] = {
      {1, 2, 3, 4, 5, 6}, {3, 2, 1, 6, 5, 4}, {6, 5, 4, 3, 2, 1}, {4, 5, 6, 1, 2, 3},
      {1, 4, 2, 5, 3, 6}, {4, 1, 5, 2, 6, 3}, {6, 3, 5, 2, 4, 1}, {3, 6, 2, 5, 1, 4},
  };
  for (int o = 1; o <= 8; ++o) EXPECT_EQ(Pixels(OrientBitmap(Numbered(), o)), want[o - 1]) << o;
}

TEST(PictureBitmap, ConvertsToAndFromQImage) {
  TPictureBitmap cmyk(1, 1, 4);
  const uint8_t ink[] = {255, 128, 0, 255};  // inverted: no cyan, half magenta, full yellow
  std::copy(std::begin(ink), std::end(ink), cmyk.Pixels().begin());
  const QImage shown = ToQImage(cmyk);
  EXPECT_EQ(shown.pixel(0, 0), qRgb(255, 128, 0));

  QImage premultiplied(1, 1, QImage::Format_ARGB32_Premultiplied);
  premultiplied.setPixel(0, 0, qRgba(0, 0, 100, 100));  // blue at 100 / 255 over white
  const TPictureBitmap b = FromQImage(premultiplied);
  EXPECT_EQ(Pixels(b), (std::vector<uint8_t>{155, 155, 255}));
  // A grey bitmap becomes Grayscale8 in ToQImage, yet FromQImage always returns three channels.
  EXPECT_EQ(FromQImage(ToQImage(Numbered())).Channels(), 3);
  EXPECT_THROW(FromQImage(QImage()), EPictureError);
  EXPECT_THROW(TPictureBitmap(0, 5, 3), EPictureError);
  // 400 megapixels is over the 100-megapixel limit, although each side is under 65535.
  EXPECT_THROW(TPictureBitmap(20000, 20000, 3), EPictureError);
}

}  // namespace
}  // namespace qv
