/*
 * Checks the fit and canvas functions against worked sizes, flat pictures, side limits, exact
 * canvas bytes, Pillow's Lanczos output and repeat runs. FitSteps is checked against a table of
 * expected step sizes, and FitBitmap and ResampleBitmap on real and flat bitmaps. CentreOnCanvas
 * is checked pixel by pixel against offsets computed here. A Python script runs the same two-step
 * fit through Pillow, and the two results are compared by PSNR. The last test compares FitBitmap
 * outputs made with and without vector code and at one and five threads of the shared worker pool.
 */
#include "Resample.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cmath>

#include "TestPictures.h"
#include "WorkerPool.h"

namespace qv {
namespace {

// A source size, a box, and the expected size after each resampling step; empty Steps means the
// picture is left alone.
struct TFitCase {
  int Width, Height, BoxWidth, BoxHeight;
  std::vector<TPictureSize> Steps;
};

TEST(Fit, StepsGoWidthFirstThenHeightRoundedAndNeverEnlarge) {
  // Worked case: 2048x1536 into 103x68 goes to width 103 with height round(1536 * 103 / 2048) =
  // round(77.25) = 77; 77 is still above 68, so the height step gives width round(103 * 68 / 77) =
  // round(90.96) = 91.
  const TFitCase cases[] = {
      {4000, 3000, 2048, 2048, {{2048, 1536}}},
      {2048, 1536, 103, 68, {{103, 77}, {91, 68}}},
      {2048, 1536, 545, 364, {{545, 409}, {485, 364}}},
      {3000, 4000, 2048, 2048, {{2048, 2731}, {1536, 2048}}},
      {1536, 2048, 103, 68, {{103, 137}, {51, 68}}},
      {1536, 2048, 545, 364, {{545, 727}, {273, 364}}},
      {100, 50, 2048, 2048, {}},
      {100, 50, 103, 68, {}},
      {2048, 2048, 2048, 2048, {}},
      {2049, 1, 2048, 2048, {{2048, 1}}},
      {1, 5000, 2048, 2048, {{1, 2048}}},  // the width never drops below 1
      {150, 100, 100, 100, {{100, 67}}},   // 66.67 rounds up
      {300, 100, 200, 200, {{200, 67}}},
      {60, 400, 103, 68, {{10, 68}}},  // 10.2
  };
  for (const TFitCase& c : cases) {
    // Names the case in any failure, since one test body runs the whole table.
    SCOPED_TRACE(testing::Message()
                 << c.Width << "x" << c.Height << " in " << c.BoxWidth << "x" << c.BoxHeight);
    EXPECT_EQ(FitSteps(c.Width, c.Height, c.BoxWidth, c.BoxHeight), c.Steps);
  }
}

TEST(Fit, ResamplesToTheStepSizesAndLeavesAFittingPictureAlone) {
  const TPictureBitmap source = testpictures::PhotoLike(300, 200);
  // 300x200 into 100x50: the width step gives 100x67 (66.67 rounded up), the height step gives
  // round(100 * 50 / 67) = round(74.6) = 75, hence 75x50.
  const TPictureBitmap fitted = FitBitmap(source, 100, 50);
  EXPECT_EQ(fitted.Width(), 75);
  EXPECT_EQ(fitted.Height(), 50);
  EXPECT_EQ(FitBitmap(source, 300, 200), source);
  EXPECT_EQ(FitBitmap(source, 1000, 1000), source);
  // A flat picture stays flat: the weights of every output pixel add up to one.
  TPictureBitmap flat(97, 61, 4);
  std::fill(flat.Pixels().begin(), flat.Pixels().end(), 77);
  // 97x61 into 13x13 is one step to 13x8 (61 * 13 / 97 = 8.18), so both passes run on a constant
  // input.
  const TPictureBitmap small = FitBitmap(flat, 13, 13);
  for (uint8_t v : small.Pixels()) ASSERT_EQ(v, 77);
}

// The weights of each output pixel add up to exactly one at any reduction:
// rounded one by one, past 32,768 to one they were all 0, and short of that
// their sum drifted.
TEST(Fit, FlatPicturesStayFlatAtExtremeReductions) {
  struct TCase {
    int Width, Height, ToWidth, ToHeight;
  };
  const TCase cases[] = {{65535, 1, 1, 1}, {1, 65535, 1, 1}, {40000, 2, 1, 1}, {3, 40000, 2, 1},
                         {20000, 1, 3, 1}, {1, 25000, 1, 2}, {9000, 5, 1, 1},  {97, 61, 13, 13}};
  for (const TCase& c : cases) {
    // Both ends of the byte range and the middle: any drift in the weight sum would move 1 or 255
    // first.
    for (const uint8_t value : {1, 128, 255}) {
      SCOPED_TRACE(testing::Message() << c.Width << "x" << c.Height << " to " << c.ToWidth << "x"
                                      << c.ToHeight << " of " << int{value});
      TPictureBitmap flat(c.Width, c.Height, 1);
      std::fill(flat.Pixels().begin(), flat.Pixels().end(), value);
      const TPictureBitmap small = ResampleBitmap(flat, c.ToWidth, c.ToHeight);
      ASSERT_EQ(small.Width(), c.ToWidth);
      for (uint8_t v : small.Pixels()) ASSERT_EQ(int{v}, int{value});
    }
  }
}

// Longer sides are refused before anything is allocated: the weight tables
// and row buffers of the resampling grow with the side.
TEST(Fit, SidesBeyondJpegsLimitAreRefused) {
  // 65535 is the largest side accepted; one more on either side throws before pixels exist.
  EXPECT_NO_THROW(TPictureBitmap(65535, 1, 1));
  for (const auto& [w, h] : {std::pair{65536, 1}, {1, 65536}, {20'000'000, 1}}) {
    try {
      TPictureBitmap b(w, h, 1);
      ADD_FAILURE() << w << " x " << h << " was made";
    } catch (const EPictureError& e) {
      EXPECT_STREQ(e.what(), ("The picture is too large: " + std::to_string(w) + " x " +
                              std::to_string(h) + " pixels, more than 65535 pixels on a side.")
                                 .c_str());
    }
  }
  const TPictureBitmap wide(65535, 1, 3);
  // ResampleBitmap enforces the same limit on its target size.
  EXPECT_THROW(ResampleBitmap(wide, 65536, 1), EPictureError);
}

TEST(Canvas, CentresWithTheOddSpareColumnAndRowRightAndBelowOnExactWhite) {
  // 91x68 leaves 12 spare columns (6 each side); 90x67 leaves 13 columns and 1 row, so the extra
  // column goes right and the extra row goes below; 103x68 fills the canvas; 1x1 lands at (51,
  // 33).
  for (const auto& [w, h] : {std::pair{91, 68}, {90, 67}, {103, 68}, {1, 1}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    TPictureBitmap black(w, h, 3);
    std::fill(black.Pixels().begin(), black.Pixels().end(), 0);
    const TPictureBitmap c = CentreOnCanvas(black, 103, 68);
    ASSERT_EQ(c.Width(), 103);
    ASSERT_EQ(c.Height(), 68);
    const int left = (103 - w) / 2;
    const int top = (68 - h) / 2;
    for (int y = 0; y < 68; ++y)
      for (int x = 0; x < 103; ++x) {
        const bool inside = x >= left && x < left + w && y >= top && y < top + h;
        for (int ch = 0; ch < 3; ++ch)
          ASSERT_EQ(c.Row(y)[3 * x + ch], inside ? 0 : 255) << x << "," << y;
      }
  }
  // Four channels: white is 255 in every channel (no ink).
  TPictureBitmap cmyk(2, 2, 4);
  std::fill(cmyk.Pixels().begin(), cmyk.Pixels().end(), 0);
  const TPictureBitmap c = CentreOnCanvas(cmyk, 4, 4);
  // Byte 3 of row 0 is the fourth channel of pixel (0, 0), outside the 2x2 picture placed at (1,
  // 1); byte 7 of row 1 is pixel (1, 1), inside it.
  EXPECT_EQ(c.Row(0)[3], 255);
  EXPECT_EQ(c.Row(1)[4 + 3], 0);
}

// Expects two bitmaps of equal size; identical bytes give 99 in place of an infinite ratio.
double Psnr(const TPictureBitmap& a, const TPictureBitmap& b) {
  double sum = 0;
  for (size_t i = 0; i < a.Pixels().size(); ++i) {
    const double d = a.Pixels()[i] - b.Pixels()[i];
    sum += d * d;
  }
  const double mse = sum / static_cast<double>(a.Pixels().size());
  // Mean squared error over every byte of every channel, against a peak of 255.
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

void WritePpm(const TPictureBitmap& b, const QString& path) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QByteArray("P6\n") + QByteArray::number(b.Width()) + " " +
          QByteArray::number(b.Height()) + "\n255\n");
  f.write(reinterpret_cast<const char*>(b.Pixels().data()), static_cast<qint64>(b.Pixels().size()));
}

// Gives an empty bitmap when Qt cannot read the file, so the size checks below fail rather than
// the comparison.
TPictureBitmap ReadPpm(const QString& path) {
  QImage image(path, "PPM");
  return image.isNull() ? TPictureBitmap() : FromQImage(image);
}

// Pillow's LANCZOS is the reference Lanczos-3: the same two-step fit done by
// Pillow must come out within a small error.
TEST(Fit, MatchesPillowsLanczos) {
  QTemporaryDir dir;
  struct TCase {
    int W, H, BoxW, BoxH;
  };
  const TCase cases[] = {{700, 500, 103, 68},
                         {500, 700, 545, 364},
                         {3000, 200, 2048, 2048},
                         {300, 900, 180, 120},
                         {640, 480, 639, 479}};
  QStringList args;
  std::vector<TPictureBitmap> ours;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const TCase& c = cases[i];
    const QString in = dir.path() + QString("/in%1.ppm").arg(i);
    WritePpm(testpictures::PhotoLike(c.W, c.H), in);
    ours.push_back(FitBitmap(testpictures::PhotoLike(c.W, c.H), c.BoxW, c.BoxH));
    args << in << dir.path() + QString("/out%1.ppm").arg(i) << QString::number(c.BoxW)
         << QString::number(c.BoxH);
  }
  // prop is round-half-up of side * target / ref, at least 1, in integers: prop(1536, 103, 2048) =
  // 318464 // 4096 = 77, the same rounding FitSteps uses.
  const QByteArray ok = testpictures::RunPython(
      "import sys\n"
      "from PIL import Image\n"
      "a = sys.argv[1:]\n"
      "def prop(side, target, ref):\n"
      "    return max(1, (2 * side * target + ref) // (2 * ref))\n"
      "for i in range(0, len(a), 4):\n"
      "    im = Image.open(a[i]); bw = int(a[i + 2]); bh = int(a[i + 3])\n"
      "    w, h = im.size\n"
      "    if w > bw:\n"
      "        im = im.resize((bw, prop(h, bw, w)), Image.LANCZOS)\n"
      "    w, h = im.size\n"
      "    if h > bh:\n"
      "        im = im.resize((prop(w, bh, h), bh), Image.LANCZOS)\n"
      "    im.save(a[i + 1])\n"
      "print('ok')\n",
      args);
  // RunPython returns nothing on failure, and the script prints ok only after saving every output.
  ASSERT_EQ(ok.trimmed(), "ok");
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const TPictureBitmap pillow = ReadPpm(dir.path() + QString("/out%1.ppm").arg(i));
    ASSERT_EQ(pillow.Width(), ours[i].Width());
    ASSERT_EQ(pillow.Height(), ours[i].Height());
    const double psnr = Psnr(pillow, ours[i]);
    // Pillow's output need not match byte for byte, so a small error is allowed.
    EXPECT_GT(psnr, 45.0);
    RecordProperty("psnr" + std::to_string(i), std::to_string(psnr));
    std::printf("Lanczos fit %zu against Pillow: PSNR %.1f dB\n", i, psnr);
  }
}

TEST(Fit, GivesTheSameBytesAtAnyThreadCountAndWithOrWithoutVectorCode) {
  for (const int channels : {1, 3, 4}) {
    SCOPED_TRACE(channels);
    // 1501x1003 into 545x364 is one step, to 545x364 (1003 * 545 / 1501 = 364.18), so both passes
    // run.
    const TPictureBitmap source = testpictures::PhotoLike(1501, 1003, channels);
    TWorkerPool& pool = TWorkerPool::Shared();
    const int threads = pool.Threads();
    pool.SetThreads(1);
    UseVectorResampling(false);
    const TPictureBitmap plain = FitBitmap(source, 545, 364);
    UseVectorResampling(true);
    const TPictureBitmap one = FitBitmap(source, 545, 364);
    pool.SetThreads(5);
    const TPictureBitmap five = FitBitmap(source, 545, 364);
    // The pool is shared by every test, so its thread count is put back as it was.
    pool.SetThreads(threads);
    EXPECT_EQ(one, plain);
    EXPECT_EQ(one, five);
  }
}

}  // namespace
}  // namespace qv
