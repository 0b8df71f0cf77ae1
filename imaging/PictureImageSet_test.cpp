/*
 * Checks MakePictureImageSet on the sizes, margins, qualities, JPEG properties and thread
 * independence of its images. Each test builds a source bitmap, runs the function and decodes the
 * resulting JPEG bytes to compare sizes, pixels or properties.
 */
#include "PictureImageSet.h"

#include <gtest/gtest.h>

#include "JpegCodec.h"
#include "PictureDecode.h"
#include "TestPictures.h"
#include "WorkerPool.h"

namespace qv {
namespace {

struct TSizes {
  int Width, Height;     // source
  int MasterW, MasterH;  // master and large
  int ThumbW, ThumbH;    // the picture on the thumbnail canvas
  int MediumW, MediumH;  // the picture on the medium canvas
};

// A flat mid-grey source: every sample off the white margins stays near 128
// through the resampling and JPEG, so the margins are easy to find.
TPictureBitmap Grey(int w, int h) {
  TPictureBitmap b(w, h, 3);
  std::fill(b.Pixels().begin(), b.Pixels().end(), 128);
  return b;
}

// The columns and rows that are not white, after JPEG.
std::pair<int, int> PictureExtent(const TPictureBitmap& b) {
  int cols = 0;
  int rows = 0;
  // Counts along the middle row and middle column only; 192 lies between the grey near 128 and the
  // white margin near 255.
  for (int x = 0; x < b.Width(); ++x) cols += b.Row(b.Height() / 2)[3 * x] < 192;
  for (int y = 0; y < b.Height(); ++y) rows += b.Row(y)[3 * (b.Width() / 2)] < 192;
  return {cols, rows};
}

TEST(PictureImageSet, SizesOfTheEdgeCasesWithWhiteCanvasMargins) {
  // 4000 x 3000 fits to 2048 x 1536, as (2 x 3000 x 2048 + 4000) / 8000 rounds down to 1536; the
  // thumbnail then goes 103 x 77 and, being taller than 68, 91 x 68. 100 x 50 fits every box, so
  // it stays unscaled.
  const TSizes cases[] = {
      {4000, 3000, 2048, 1536, 91, 68, 485, 364},
      {3000, 4000, 1536, 2048, 51, 68, 273, 364},
      {100, 50, 100, 50, 100, 50, 100, 50},
  };
  for (const TSizes& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Width << "x" << c.Height);
    TPictureBitmap bitmap = Grey(c.Width, c.Height);
    const TPictureImageSet set = MakePictureImageSet(bitmap, true);
    EXPECT_EQ(bitmap.Width(), c.MasterW);  // fitted in place
    EXPECT_EQ(bitmap.Height(), c.MasterH);
    for (const auto* image : {&set.Master, &set.Large}) {
      const TPictureBitmap d = DecodeJpeg(*image);
      EXPECT_EQ(d.Width(), c.MasterW);
      EXPECT_EQ(d.Height(), c.MasterH);
    }
    const TPictureBitmap thumb = DecodeJpeg(set.Thumbnail);
    const TPictureBitmap medium = DecodeJpeg(set.Medium);
    ASSERT_EQ(thumb.Width(), ThumbnailWidth);
    ASSERT_EQ(thumb.Height(), ThumbnailHeight);
    ASSERT_EQ(medium.Width(), MediumWidth);
    ASSERT_EQ(medium.Height(), MediumHeight);
    EXPECT_EQ(PictureExtent(thumb), std::pair(c.ThumbW, c.ThumbH));
    EXPECT_EQ(PictureExtent(medium), std::pair(c.MediumW, c.MediumH));
    // The corners are margin whenever there is one: white after JPEG.
    if (c.ThumbW < ThumbnailWidth || c.ThumbH < ThumbnailHeight) {
      EXPECT_GE(thumb.Row(0)[0], 250);
    }
    // Every case is narrower than the medium canvas, so its bottom-right corner is margin each
    // time.
    EXPECT_GE(medium.Row(MediumHeight - 1)[3 * (MediumWidth - 1)], 250);
  }
}

TEST(PictureImageSet, WritesTheMasterOnlyWhenAskedAndQualitiesDiffer) {
  TPictureBitmap bitmap = testpictures::PhotoLike(300, 200);
  const TPictureImageSet rotated = MakePictureImageSet(bitmap, false);
  EXPECT_TRUE(rotated.Master.empty());
  TPictureBitmap again = testpictures::PhotoLike(300, 200);
  const TPictureImageSet set = MakePictureImageSet(again, true);
  // Large must not depend on whether a master is written.
  EXPECT_EQ(set.Large, rotated.Large);
  EXPECT_EQ(set.Master, EncodeJpeg(again, MasterQuality));
  EXPECT_EQ(set.Large, EncodeJpeg(again, ImageQuality));
  // Master and large come from the same fitted bitmap and differ only in quality, so the higher
  // master quality gives more bytes.
  EXPECT_GT(set.Master.size(), set.Large.size());
}

TEST(PictureImageSet, KeepsTheSourceJpegPropertiesInEveryImage) {
  TPictureBitmap source = testpictures::PhotoLike(400, 300, 1);
  auto props = std::make_shared<TJpegProperties>();
  props->ColorSpace = TJpegColorSpace::Grey;
  props->Progressive = true;
  props->Segments = {{0xFE, {'k', 'e', 'p', 't'}}};
  source.SetJpeg(props);
  // The round trip gives bitmap the properties as the decoder reads them back, which every image
  // must then repeat exactly.
  TPictureBitmap bitmap = DecodeJpeg(EncodeJpeg(source, 90));
  const TPictureImageSet set = MakePictureImageSet(bitmap, true);
  for (const auto* image : {&set.Master, &set.Large, &set.Medium, &set.Thumbnail}) {
    const TPictureBitmap d = DecodeJpeg(*image);
    ASSERT_NE(d.Jpeg(), nullptr);
    // The grey colour space means one channel in every decoded image, canvases with white margins
    // included.
    EXPECT_EQ(d.Channels(), 1);
    EXPECT_EQ(*d.Jpeg(), *bitmap.Jpeg());
  }
}

TEST(PictureImageSet, GivesTheSameBytesAtAnyThreadCount) {
  const std::vector<uint8_t> file = EncodeJpeg(testpictures::PhotoLike(2500, 900), 90);
  TWorkerPool& pool = TWorkerPool::Shared();
  const int threads = pool.Threads();
  TDecodeOptions fit;
  fit.FitWidth = fit.FitHeight = MasterSize;
  std::vector<TPictureImageSet> sets;
  for (const int n : {1, 3, 8}) {
    pool.SetThreads(n);
    // Decoding with the fit option at each thread count runs both the streamed fitting and the
    // encodes under 1, 3 and 8 threads.
    TPictureBitmap b = DecodePicture(file, {}, fit);
    sets.push_back(MakePictureImageSet(b, true));
  }
  // Restores the pool's count for the tests that follow.
  pool.SetThreads(threads);
  for (const TPictureImageSet& s : sets) {
    EXPECT_EQ(s.Master, sets[0].Master);
    EXPECT_EQ(s.Large, sets[0].Large);
    EXPECT_EQ(s.Medium, sets[0].Medium);
    EXPECT_EQ(s.Thumbnail, sets[0].Thumbnail);
  }
}

}  // namespace
}  // namespace qv
