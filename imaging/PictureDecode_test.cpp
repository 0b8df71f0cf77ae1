/*
 * Checks the picture decoders end to end through SniffPictureFormat, DecodePicture and
 * DecodePictureFile. One table builds a small picture in each supported family with Qt writers,
 * EncodeJpeg or the testpictures helpers. A parameterised test checks each one's sniffed format,
 * size and pixels against the known source. A second table of damaged or oversized files checks
 * that each is refused with an EPictureError holding a given phrase, while the largest allocation
 * stays under 16 MiB. Single tests cover transparency, reading from disk, the MaxPixels option
 * with Qt's allocation limit, and which image of an icon file is read.
 */
#include "PictureDecode.h"

#include <gtest/gtest.h>

#include <QImageReader>

#include <QTemporaryDir>
#include <functional>

#include "JpegCodec.h"
#include "TestAllocation.h"
#include "TestPictures.h"

namespace qv {
namespace {

using testpictures::TBytes;

// A small picture of four flat quarters, easy to check after any codec.
TPictureBitmap Quarters(int w = 24, int h = 16) {
  // Three-channel samples: top-left is 0,0,0, top-right 255,0,0, bottom-left 0,255,0 and
  // bottom-right 255,255,255; for the default 24 x 16 the split falls at x 12 and y 8.
  TPictureBitmap b(w, h, 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = b.Row(y) + 3 * x;
      const bool right = x >= w / 2;
      const bool bottom = y >= h / 2;
      p[0] = right ? 255 : 0;
      p[1] = bottom ? 255 : 0;
      p[2] = right && bottom ? 255 : 0;
    }
  return b;
}

// Largest difference of any sample in the four quarters' centres.
int QuarterError(const TPictureBitmap& got, const TPictureBitmap& want) {
  int worst = 0;
  // For 24 x 16 the probes are x 6 and 18 on rows 4 and 12, so the check reads flat areas away
  // from the colour edges where lossy codecs blur.
  for (int y : {want.Height() / 4, 3 * want.Height() / 4})
    for (int x : {want.Width() / 4, 3 * want.Width() / 4})
      for (int c = 0; c < 3; ++c)
        worst = std::max(worst, std::abs(got.Row(y)[3 * x + c] - want.Row(y)[3 * x + c]));
  return worst;
}

// Converting first lets each fixture choose the pixel format, and so the sample depth, that Qt's
// writer starts from.
QImage QuartersImage(QImage::Format format) {
  return ToQImage(Quarters()).convertToFormat(format);
}

// Tolerance is the largest error QuarterError may report; -1 marks paletted fixtures that get spot
// checks of two pixels, and -2 marks black and white fixtures that must equal BlackWhite whole.
struct TFixture {
  const char* Name;
  std::function<TBytes()> Make;
  TPictureFormat Format;
  const char* FileName;  // only raw fax needs one
  int Tolerance;         // lossy families
};

TPictureBitmap BlackWhite() {
  // Fax and PCX 1-bit: black left half, white right half.
  TPictureBitmap b(1728, 20, 3);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 864; ++x) std::fill_n(b.Row(y) + 3 * x, 3, 0);
  return b;
}

const TFixture Fixtures[] = {
    {"jpeg", [] { return EncodeJpeg(Quarters(), 95); }, TPictureFormat::Jpeg, "", 12},
    {"png", [] { return testpictures::QtWrite(QuartersImage(QImage::Format_RGB32), "png"); },
     TPictureFormat::Png, "", 0},
    {"png16", [] { return testpictures::QtWrite(QuartersImage(QImage::Format_RGBX64), "png"); },
     TPictureFormat::Png, "", 0},
    {"gif",
     [] {
       std::vector<uint8_t> idx;
       // Palette indices row by row: 0 in the top-left and bottom-right quarters, 1 top-right and
       // 3 bottom-left; the content test reads only the two top quarters.
       for (int y = 0; y < 16; ++y)
         for (int x = 0; x < 24; ++x) idx.push_back(x >= 12 ? (y >= 8 ? 0 : 1) : (y >= 8 ? 3 : 0));
       return testpictures::Gif(24, 16, idx);
     },
     TPictureFormat::Gif, "", -1},
    {"bmp", [] { return testpictures::QtWrite(QuartersImage(QImage::Format_RGB888), "bmp"); },
     TPictureFormat::Bmp, "", 0},
    {"bmp-rle8", [] { return testpictures::BmpRle8(Quarters()); }, TPictureFormat::Bmp, "", -1},
    {"ico", [] { return testpictures::QtWrite(QuartersImage(QImage::Format_ARGB32), "ico"); },
     TPictureFormat::Ico, "", 0},
    {"cur",
     [] {
       // Starts from a Qt icon: byte 2 is the file type in the ICO header, and bytes 4 to 7 of the
       // first 16-byte directory entry, which starts at offset 6, become the hot spot.
       TBytes b = testpictures::QtWrite(QuartersImage(QImage::Format_ARGB32), "ico");
       b[2] = 2;  // a cursor directory, hot spot 0, 0
       b[6 + 4] = b[6 + 5] = b[6 + 6] = b[6 + 7] = 0;
       return b;
     },
     TPictureFormat::Cur, "", 0},
    {"tiff", [] { return testpictures::QtWrite(QuartersImage(QImage::Format_RGB32), "tiff"); },
     TPictureFormat::Tiff, "", 0},
    {"tiff-g3", [] { return testpictures::FaxTiff(BlackWhite(), COMPRESSION_CCITTFAX3); },
     TPictureFormat::Tiff, "", -2},
    {"tiff-g4", [] { return testpictures::FaxTiff(BlackWhite(), COMPRESSION_CCITTFAX4); },
     TPictureFormat::Tiff, "", -2},
    {"fax-as-tiff", [] { return testpictures::FaxTiff(BlackWhite(), COMPRESSION_CCITTFAX4); },
     TPictureFormat::Tiff, "page.fax", -2},
    {"raw-fax", [] { return testpictures::FaxTiff(BlackWhite(), COMPRESSION_CCITTFAX3, true); },
     TPictureFormat::RawFax, "page.g3f", -2},
    {"pcx-rgb", [] { return testpictures::Pcx(Quarters(), 8, 3); }, TPictureFormat::Pcx, "", 0},
    {"pcx-8-colours", [] { return testpictures::Pcx(Quarters(), 1, 3); }, TPictureFormat::Pcx, "",
     0},
    {"pcx-mono", [] { return testpictures::Pcx(BlackWhite(), 1, 1); }, TPictureFormat::Pcx, "", -2},
};

// Lets gtest print a failing parameter by its name instead of the raw bytes of the struct.
void PrintTo(const TFixture& f, std::ostream* os) {
  *os << f.Name;
}

class DecoderFamily : public testing::TestWithParam<TFixture> {};

// Each fixture must sniff to its format by content; fax-as-tiff shows a TIFF named .fax still
// sniffs as Tiff, while raw-fax depends on its .g3f name.
TEST_P(DecoderFamily, ReadsItsFixtureByContent) {
  const TFixture& f = GetParam();
  const TBytes bytes = f.Make();
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(SniffPictureFormat(bytes, f.FileName), f.Format);
  const TPictureBitmap got = DecodePicture(bytes, f.FileName);
  // Fax and mono PCX fixtures must decode to exactly the BlackWhite bitmap, size included.
  if (f.Tolerance == -2) {  // black and white halves
    const TPictureBitmap want = BlackWhite();
    ASSERT_EQ(got.Width(), want.Width());
    ASSERT_EQ(got.Height(), want.Height());
    EXPECT_EQ(got, want);
    return;
  }
  ASSERT_EQ(got.Width(), 24);
  ASSERT_EQ(got.Height(), 16);
  ASSERT_EQ(got.Channels(), 3);
  // Only the red sample at (4,4) and (20,4) is checked: 0 in the top-left quarter and 255 in the
  // top-right.
  if (f.Tolerance == -1) {
    // Paletted fixtures: black top-left, red top-right, grey or blue below.
    EXPECT_EQ(got.Row(4)[3 * 4], 0);
    EXPECT_EQ(got.Row(4)[3 * 20], 255);
    return;
  }
  // For JPEG at quality 95 the centres may be off by up to 12; every lossless family must give the
  // exact samples.
  EXPECT_LE(QuarterError(got, Quarters()), f.Tolerance) << f.Name;
  // Only a JPEG decode carries JPEG properties on the bitmap; every other family must leave Jpeg()
  // null.
  EXPECT_EQ(got.Jpeg() != nullptr, f.Format == TPictureFormat::Jpeg);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DecoderFamily, testing::ValuesIn(Fixtures),
                         [](const auto& info) {
                           std::string n = info.param.Name;
                           // gtest test names allow only letters, digits and underscores, so the
                           // dashes in fixture names become underscores.
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

TEST(Decoders, TransparencyIsCompositedOverWhiteAndDeepSamplesRounded) {
  QImage image(2, 1, QImage::Format_RGBA64);
  // Half-opaque red over white: red stays 255 and green becomes about 255 times one half, 127
  // within one, which also checks that the 16-bit samples are rounded to 8 bits.
  image.setPixelColor(0, 0, QColor::fromRgba64(65535, 0, 0, 32768));
  // Fully transparent blue must not show at all, so every sample of this pixel becomes 255.
  image.setPixelColor(1, 0, QColor::fromRgba64(0, 0, 65535, 0));
  const TPictureBitmap got = DecodePicture(testpictures::QtWrite(image, "png"));
  EXPECT_EQ(got.Row(0)[0], 255);
  EXPECT_NEAR(got.Row(0)[1], 127, 1);
  EXPECT_EQ(got.Row(0)[3], 255);  // fully transparent is white
  EXPECT_EQ(got.Row(0)[5], 255);

  // Every pixel uses index 3, which the fixture marks transparent, so the probe at (8,8) must come
  // out white.
  std::vector<uint8_t> idx(24 * 16, 3);  // all transparent
  const TPictureBitmap gif = DecodePicture(testpictures::Gif(24, 16, idx, true));
  EXPECT_EQ(gif.Row(8)[3 * 8], 255);
  EXPECT_EQ(gif.Row(8)[3 * 8 + 1], 255);
}

TEST(Decoders, ReadsAFileAndTellsFormatsByContentNotByName) {
  QTemporaryDir dir;
  const TBytes png = testpictures::QtWrite(QuartersImage(QImage::Format_RGB32), "png");
  // A PNG saved under a .jpg name: a width of 24 shows the decode followed the content, not the
  // extension.
  QFile f(dir.path() + "/really-a-png.jpg");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(reinterpret_cast<const char*>(png.data()), static_cast<qint64>(png.size()));
  f.close();
  EXPECT_EQ(DecodePictureFile(f.fileName()).Width(), 24);
  EXPECT_THROW(DecodePictureFile(dir.path() + "/missing.png"), EPictureError);
  // Raw fax is the one format named by its extension only.
  const TBytes fax = testpictures::FaxTiff(BlackWhite(), COMPRESSION_CCITTFAX3, true);
  // The same bytes under two names: without a fax extension they sniff as Unknown, and the
  // upper-case name shows the extension match ignores case.
  EXPECT_EQ(SniffPictureFormat(fax, "page.bin"), TPictureFormat::Unknown);
  EXPECT_EQ(SniffPictureFormat(fax, "PAGE.FAX"), TPictureFormat::RawFax);
}

// Each bad file must be refused with a message, never returned half read.
struct TBadFile {
  const char* Name;
  std::function<TBytes()> Make;
  const char* FileName;
  const char* Message;  // part of the error text
};

// Keeps the first keep bytes; a keep past the end leaves the bytes unchanged.
TBytes Cut(TBytes b, size_t keep) {
  b.resize(std::min(b.size(), keep));
  return b;
}
// Drops the last drop bytes, or all of them when drop exceeds the size; the cast gives the
// iterator offset a signed type.
TBytes CutEnd(TBytes b, size_t drop) {
  b.erase(b.end() - static_cast<long>(std::min(drop, b.size())), b.end());
  return b;
}
// at() throws std::out_of_range when a patch runs past the end, rather than growing the file.
TBytes Patched(TBytes b, size_t at, std::initializer_list<uint8_t> bytes) {
  for (uint8_t v : bytes) b.at(at++) = v;
  return b;
}

TBytes BigJpeg() {
  return EncodeJpeg(testpictures::PhotoLike(320, 240), 90);
}
TBytes BigPng() {
  return testpictures::QtWrite(ToQImage(testpictures::PhotoLike(320, 240)), "png");
}
TBytes Rle() {
  return testpictures::BmpRle8(testpictures::PhotoLike(64, 48));
}

// Half-size cuts keep the header whole, so the reader sees valid dimensions and then runs out of
// data; jpeg-no-end-marker drops just the two-byte end-of-image marker.
const TBadFile BadFiles[] = {
    {"empty", [] { return TBytes{}; }, "", "empty"},
    {"unknown",
     [] {
       // Five ASCII letters match no signature and carry no fax name, so sniffing finds nothing.
       return TBytes{'h', 'e', 'l', 'l', 'o'};
     },
     "", "not a picture"},
    {"jpeg-truncated", [] { return Cut(BigJpeg(), BigJpeg().size() / 2); }, "", "truncated"},
    {"jpeg-header-only", [] { return Cut(BigJpeg(), 4); }, "", "JPEG"},
    {"jpeg-no-end-of-scan", [] { return CutEnd(BigJpeg(), 40); }, "", "truncated"},
    {"jpeg-no-end-marker", [] { return CutEnd(BigJpeg(), 2); }, "", "truncated"},
    {"jpeg-zero-size",
     [] {
       // Finds the baseline start-of-frame marker FF C0; the frame height is the two bytes five
       // past it, so this sets the height to 0. Without a marker the file stays unchanged.
       TBytes b = EncodeJpeg(Quarters(), 90);
       for (size_t i = 2; i + 8 < b.size(); ++i)
         if (b[i] == 0xFF && b[i + 1] == 0xC0) return Patched(b, i + 5, {0, 0});
       return b;
     },
     "", "JPEG"},
    {"jpeg-oversized",
     [] {
       // Same marker: height and width both become F0 00, 61440 each, about 3.8 billion pixels in
       // all.
       TBytes b = EncodeJpeg(Quarters(), 90);
       for (size_t i = 2; i + 8 < b.size(); ++i)
         if (b[i] == 0xFF && b[i + 1] == 0xC0) return Patched(b, i + 5, {0xF0, 0, 0xF0, 0});
       return b;
     },
     "", "too large"},
    {"png-truncated", [] { return Cut(BigPng(), BigPng().size() / 2); }, "", "truncated"},
    {"png-oversized",
     [] {
       // Offset 16 is the PNG IHDR width and 20 the height, both big-endian; each becomes
       // 0x00100000, that is 1048576 pixels a side.
       return Patched(BigPng(), 16, {0, 0x10, 0, 0, 0, 0x10, 0, 0});
     },
     "", "PNG"},
    {"gif-truncated",
     [] {
       std::vector<uint8_t> idx(24 * 16, 1);
       return CutEnd(testpictures::Gif(24, 16, idx), 5);
     },
     "", "truncated"},
    {"gif-no-image", [] { return TBytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B}; },
     "", "no image"},
    {"bmp-truncated",
     [] {
       TBytes b = testpictures::QtWrite(ToQImage(testpictures::PhotoLike(64, 48)), "bmp");
       return CutEnd(b, 100);
     },
     "", "truncated"},
    {"bmp-rle-truncated", [] { return Cut(Rle(), Rle().size() - 10); }, "", "truncated"},
    {"bmp-zero-size",
     [] {
       return Patched(Rle(), 18, {0, 0, 0, 0});
     },
     "", "no pixels"},
    {"ico-truncated",
     [] { return CutEnd(testpictures::QtWrite(QuartersImage(QImage::Format_ARGB32), "ico"), 30); },
     "", "truncated"},
    {"tiff-truncated",
     [] {
       return CutEnd(testpictures::QtWrite(ToQImage(testpictures::PhotoLike(64, 48)), "tiff"),
                     5000);
     },
     "", "TIFF"},
    {"tiff-oversized",
     [] {
       TBytes b = testpictures::QtWrite(QuartersImage(QImage::Format_RGB32), "tiff");
       // Width and height entries of the first directory, whichever order.
       const size_t ifd = b[4] | b[5] << 8 | b[6] << 16 | size_t{b[7]} << 24;
       // Entry count of the first directory, two bytes little-endian; 12-byte entries follow it.
       const unsigned n = b[ifd] | b[ifd + 1] << 8;
       for (unsigned i = 0; i < n; ++i) {
         const size_t e = ifd + 2 + 12 * i;
         const unsigned tag = b[e] | b[e + 1] << 8;
         // Tags 256, 257 and 278 are image width, image length and rows per strip; the low two
         // bytes of each value field, eight bytes into the entry, are overwritten.
         if (tag == 256 || tag == 257 || tag == 278) b = Patched(b, e + 8, {0x40, 0x9C});  // 40000
       }
       return b;
     },
     "", "too large"},
    {"tiff-too-wide", [] { return testpictures::FlatTiff(20'000'000, 1, 128); }, "",
     "more than 65535 pixels on a side"},
    {"gif-huge-logical-screen", [] { return testpictures::GifScreen(13824, 11008, 256, 11008); },
     "", "too large: 13824 x 11008"},
    {"ico-huge-png", [] { return testpictures::Icon({{testpictures::PngHeader(12000, 12000)}}); },
     "", "too large: 12000 x 12000"},
    {"ico-huge-second-png",
     [] {
       // The first entry is a valid 24 x 16 PNG and only the second is huge, so the size check
       // must reach past the first entry.
       return testpictures::Icon(
           {{testpictures::QtWrite(QuartersImage(QImage::Format_ARGB32), "png"), 24, 16},
            {testpictures::PngHeader(12000, 12000)}});
     },
     "", "too large: 12000 x 12000"},
    {"ico-png-wider-than-jpeg",
     [] { return testpictures::Icon({{testpictures::PngHeader(70000, 16)}}); }, "",
     "65535 pixels on a side"},
    {"cur-huge-dib",
     [] { return testpictures::Icon({{testpictures::DibHeader(12000, 12000)}}, true); }, "",
     "too large: 12000 x 12000"},
    {"pcx-truncated",
     [] { return CutEnd(testpictures::Pcx(testpictures::PhotoLike(64, 48), 8, 3), 50); }, "",
     "truncated"},
    {"pcx-zero-size",
     [] {
       // Offset 4 is Xmin; 100 passes the Xmax of 23 for a 24-pixel width, so no columns remain.
       return Patched(testpictures::Pcx(Quarters(), 8, 3), 4, {100, 0});
     },
     "", "no pixels"},
    {"pcx-oversized",
     [] {
       // Offsets 8 and 10 are Xmax and Ymax; with Xmin and Ymin at 0, 0xFFFF gives 65536 x 65536
       // pixels.
       return Patched(testpictures::Pcx(Quarters(), 8, 3), 8, {0xFF, 0xFF, 0xFF, 0xFF});
     },
     "", "too large"},
    {"pcx-no-palette", [] { return CutEnd(testpictures::Pcx(Quarters(), 8, 1), 769); }, "", "PCX"},
    {"raw-fax-garbage", [] { return TBytes(300, 0xFF); }, "x.fax", "fax"},
};

void PrintTo(const TBadFile& f, std::ostream* os) {
  *os << f.Name;
}

class BadFile : public testing::TestWithParam<TBadFile> {};

// Every limit holds before a reader allocates the pixels it refuses.
TEST_P(BadFile, IsRefusedWithAMessageBeforeItsPixelsAreAllocated) {
  const TBadFile& f = GetParam();
  const TBytes bytes = f.Make();
  // The whole decode and its catch run inside LargestAllocation, whose result is checked against
  // 16 MiB below.
  const int64_t largest = testallocation::LargestAllocation([&] {
    try {
      const TPictureBitmap b = DecodePicture(bytes, f.FileName);
      // Reaching here means a bad file decoded; the failure reports the size it gave.
      ADD_FAILURE() << f.Name << " decoded to " << b.Width() << " x " << b.Height();
    } catch (const EPictureError& e) {
      EXPECT_NE(std::string(e.what()).find(f.Message), std::string::npos) << e.what();
    }
  });
  // 16 << 20 is 16 MiB, far below the pixels of any oversized fixture: 12000 x 12000 x 3 bytes
  // alone is 432 MB.
  EXPECT_LT(largest, 16 << 20);
}

INSTANTIATE_TEST_SUITE_P(Table, BadFile, testing::ValuesIn(BadFiles), [](const auto& info) {
  std::string n = info.param.Name;
  std::replace(n.begin(), n.end(), '-', '_');
  return n;
});

TEST(Decoders, PixelLimitIsCheckedBeforeDecoding) {
  TDecodeOptions small;
  // 383 pixels, one fewer than the 24 x 16 = 384 of Quarters, so the JPEG, PCX and PNG readers
  // must each refuse it.
  small.MaxPixels = 24 * 16 - 1;
  EXPECT_THROW(DecodePicture(EncodeJpeg(Quarters(), 90), {}, small), EPictureError);
  EXPECT_THROW(DecodePicture(testpictures::Pcx(Quarters(), 8, 3), {}, small), EPictureError);
  EXPECT_THROW(
      DecodePicture(testpictures::QtWrite(QuartersImage(QImage::Format_RGB32), "png"), {}, small),
      EPictureError);
  // Exactly 384 is accepted: the limit includes its own value.
  small.MaxPixels = 24 * 16;
  EXPECT_NO_THROW(DecodePicture(EncodeJpeg(Quarters(), 90), {}, small));
  // Qt's own limit is what the pixel limit allows in the format Qt reads
  // into: 8 bytes a pixel for 16-bit samples.
  QImage deep(1024, 1024, QImage::Format_RGBX64);
  deep.fill(Qt::darkCyan);
  TDecodeOptions exact;
  exact.MaxPixels = 1024 * 1024;
  // A 1024 x 1024 16-bit PNG takes 8 MiB in Qt's 64-bit format, yet with a limit of exactly its
  // pixel count it must decode.
  EXPECT_EQ(DecodePicture(testpictures::QtWrite(deep, "png"), {}, exact).Width(), 1024);
  // The process's own limit, which every other image load meets, is left as it was.
  const int processLimit = QImageReader::allocationLimit();
  small.MaxPixels = 64;
  EXPECT_THROW(
      DecodePicture(testpictures::QtWrite(QuartersImage(QImage::Format_RGB32), "png"), {}, small),
      EPictureError);
  EXPECT_NO_THROW(
      DecodePicture(testpictures::QtWrite(QuartersImage(QImage::Format_RGB32), "bmp"), {}, exact));
  EXPECT_EQ(QImageReader::allocationLimit(), processLimit);
}

// An icon file holds the same picture at several sizes: the largest is read,
// whatever order and sizes its directory gives.
TEST(Decoders, IconsGiveTheirLargestImage) {
  // 256 is listed third, so the largest entry is neither first nor last.
  const int sizes[] = {16, 32, 256, 48};
  auto image = [](int side) {
    QImage i(side, side, QImage::Format_ARGB32);
    // Each size gets its own colour: 256 gives 255,0,7 while 48 would give 48,207,7, so the probe
    // below tells which entry was read.
    i.fill(QColor(std::min(side, 255), 255 - std::min(side, 255), 7));
    return i;
  };
  using Make = testpictures::TBytes (*)(const QImage&);
  const std::pair<const char*, Make> kinds[] = {
      {"png", [](const QImage& i) { return testpictures::QtWrite(i, "png"); }},
      {"dib", testpictures::IconDib}};
  for (const auto& [kind, make] : kinds) {
    for (const bool cursor : {false, true}) {
      SCOPED_TRACE(testing::Message() << kind << (cursor ? " cursor" : " icon"));
      std::vector<testpictures::TIconEntry> entries;
      for (const int side : sizes)
        entries.push_back(
            {make(image(side)), static_cast<uint8_t>(side), static_cast<uint8_t>(side)});
      const TPictureBitmap got = DecodePicture(testpictures::Icon(entries, cursor));
      ASSERT_EQ(got.Width(), 256);
      ASSERT_EQ(got.Height(), 256);
      EXPECT_EQ(got.Row(100)[3 * 100], 255);
      EXPECT_EQ(got.Row(100)[3 * 100 + 1], 0);
      EXPECT_EQ(got.Row(100)[3 * 100 + 2], 7);
    }
  }
}

}  // namespace
}  // namespace qv
