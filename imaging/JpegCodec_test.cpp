/*
 * Checks the encoder's output by walking the written file's segments, tables and frame, comparing
 * quantisation tables against libjpeg's standard tables scaled the way libjpeg scales them. A
 * parameterised suite decodes files written in each kept colour space and re-encodes them,
 * checking which segments, tables and density survive, and a second test has Pillow, run through a
 * Python script, read the same files back as RGB. Further tests cover EXIF orientation, fitting
 * while rows stream in, and the limit on progressive scans, including that a refusal allocates no
 * picture-sized memory.
 */
#include "JpegCodec.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <array>

#include "PictureDecode.h"
#include "PictureImageSet.h"
#include "Resample.h"
#include "TestAllocation.h"
#include "TestPictures.h"

namespace qv {
namespace {

using testpictures::TBytes;

// The segments of a JPEG file up to its first scan, read the plain way.
struct TWalk {
  struct TSeg {
    uint8_t Marker;
    TBytes Data;
  };
  std::vector<TSeg> Segments;
  // Indexed by the table number from each DQT entry; the zigzag table turns stored order into
  // row-major positions.
  std::vector<std::array<int, 64>> Quant;      // natural order, by table number
  uint8_t Frame = 0;                           // 0xC0 baseline, 0xC2 progressive
  // Sampling factors are unpacked from the frame header's high and low nibbles.
  std::vector<std::array<int, 3>> Components;  // id, horizontal, vertical sampling

  explicit TWalk(const TBytes& b) {
    // zigzag[k] is the row-major position of the k-th stored value.
    static const int zigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                   12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                   35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                   58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    EXPECT_TRUE(b.size() > 4 && b[0] == 0xFF && b[1] == 0xD8);
    size_t at = 2;
    // A byte other than 0xFF where a marker should be ends the walk, as does running out of bytes;
    // both fall to the ADD_FAILURE below.
    while (at + 4 <= b.size() && b[at] == 0xFF) {
      const uint8_t m = b[at + 1];
      const size_t len = size_t{b[at + 2]} << 8 | b[at + 3];
      // The payload leaves out the marker and length bytes and runs to at + 2 + len, since len
      // counts its own two bytes.
      TBytes data(b.begin() + static_cast<long>(at + 4),
                  b.begin() + static_cast<long>(at + 2 + len));
      at += 2 + len;
      if (m == 0xDB) {
        for (size_t i = 0; i + 65 <= data.size(); i += 65) {
          // Each 65-byte run is one table: a byte with the table number in its low four bits, then
          // 64 values. The vector grows on demand so table 1 can be stored whatever came before.
          Quant.resize(std::max<size_t>(Quant.size(), (data[i] & 15) + 1u));
          for (int k = 0; k < 64; ++k) Quant[data[i] & 15][zigzag[k]] = data[i + 1 + k];
        }
      } else if (m == 0xC0 || m == 0xC1 || m == 0xC2) {
        Frame = m;
        // data[5] is the component count after precision, height and width; each component then
        // takes 3 bytes: id, packed sampling, table.
        for (size_t c = 0; c < data[5]; ++c)
          Components.push_back({data[6 + 3 * c], data[7 + 3 * c] >> 4, data[7 + 3 * c] & 15});
      } else if (m == 0xDA) {
        // The walk ends at the first scan; entropy data is never looked at.
        return;
      } else if (m != 0xC4 && m != 0xDD) {
        // Huffman tables (0xC4) and restart intervals (0xDD) are kept out of Segments.
        Segments.push_back({m, data});
      }
    }
    ADD_FAILURE() << "no scan";
  }
  int Count(uint8_t marker, const char* prefix = nullptr) const {
    int n = 0;
    // The prefix is compared with its terminating NUL, so "JFIF" matches a "JFIF\0" payload and
    // "Exif" an "Exif\0" one.
    for (const TSeg& s : Segments)
      if (s.Marker == marker &&
          (prefix == nullptr || (s.Data.size() >= std::strlen(prefix) + 1 &&
                                 std::memcmp(s.Data.data(), prefix, std::strlen(prefix) + 1) == 0)))
        ++n;
    return n;
  }
  // The Adobe segment's transform, -1 without one.
  int AdobeTransform() const {
    // Byte 11 follows "Adobe", a 2-byte version and two 2-byte flag words.
    for (const TSeg& s : Segments)
      if (s.Marker == 0xEE && s.Data.size() >= 12) return s.Data[11];
    return -1;
  }
};

// libjpeg's tables (those of the JPEG standard's annex K), natural order.
constexpr int LuminanceTable[64] = {16,  11,  10,  16,  24, 40, 51,  61,  12,  12,  14,  19,  26,
                                    58,  60,  55,  14,  13, 16, 24,  40,  57,  69,  56,  14,  17,
                                    22,  29,  51,  87,  80, 62, 18,  22,  37,  56,  68,  109, 103,
                                    77,  24,  35,  55,  64, 81, 104, 113, 92,  49,  64,  78,  87,
                                    103, 121, 120, 101, 72, 92, 95,  98,  112, 100, 103, 99};
constexpr int ChrominanceTable[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

std::array<int, 64> Scaled(const int* table, int quality) {
  // Quality 70 gives scale 60, so luminance 16 becomes (960 + 50) / 100 = 10; quality 100 gives
  // scale 0, and every entry clamps to 1.
  const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  std::array<int, 64> out{};
  for (int i = 0; i < 64; ++i) out[i] = std::clamp((table[i] * scale + 50) / 100, 1, 255);
  return out;
}

TEST(JpegEncoder, WritesLibjpegDefaultsWithOneJfifInDotsPerInch) {
  for (const int quality : {MasterQuality, ImageQuality}) {
    SCOPED_TRACE(quality);
    const TWalk w(EncodeJpeg(testpictures::PhotoLike(40, 30), quality));
    ASSERT_FALSE(w.Segments.empty());
    // Three channels default to YCbCr, for which libjpeg writes JFIF first.
    EXPECT_EQ(w.Segments[0].Marker, 0xE0);  // JFIF first
    EXPECT_EQ(w.Count(0xE0, "JFIF"), 1);
    const TBytes& jfif = w.Segments[0].Data;
    // Payload bytes: "JFIF\0" at 0 to 4, version at 5 and 6, unit at 7, X density at 8 and 9, Y
    // density at 10 and 11, big-endian.
    EXPECT_EQ(jfif[7], 1);  // dots per inch
    EXPECT_EQ(jfif[8] << 8 | jfif[9], 96);
    EXPECT_EQ(jfif[10] << 8 | jfif[11], 96);
    EXPECT_EQ(w.Segments.size(), 1u);  // no Adobe, no other metadata
    EXPECT_EQ(w.Frame, 0xC0);
    ASSERT_EQ(w.Components.size(), 3u);
    // Component 1, luminance, is sampled 2 by 2 against 1 by 1 for chroma.
    EXPECT_EQ(w.Components[0], (std::array<int, 3>{1, 2, 2}));  // YCbCr 4:2:0
    EXPECT_EQ(w.Components[1], (std::array<int, 3>{2, 1, 1}));
    ASSERT_EQ(w.Quant.size(), 2u);
    // Table 0 serves luminance and table 1 chroma, both scaled by quality.
    EXPECT_EQ(w.Quant[0], Scaled(LuminanceTable, quality));
    EXPECT_EQ(w.Quant[1], Scaled(ChrominanceTable, quality));
  }
}

// A JPEG file with the given properties, as another program would write it.
TBytes Source(TJpegColorSpace space, bool progressive, int channels) {
  // The channel count decides which libjpeg input space EncodeJpeg uses, and so which kept colour
  // spaces it accepts.
  TPictureBitmap b = testpictures::PhotoLike(48, 32, channels);
  auto props = std::make_shared<TJpegProperties>();
  props->ColorSpace = space;
  props->Progressive = progressive;
  // Unit 2 and unequal densities, so they cannot be mistaken for the default unit 1 at 96 x 96.
  props->HasDensity = true;
  props->DensityUnit = 2;
  props->XDensity = 118;
  props->YDensity = 59;
  // The TIFF header points at a directory with zero entries, so its orientation reads as 1 and the
  // pixels stay as they are.
  TBytes exif = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0};
  // Four kinds of kept segment, including a 3000-byte APP2, to be checked for order and for
  // arriving whole.
  props->Segments = {{0xFE, {'h', 'e', 'l', 'l', 'o'}},
                     {0xE1, exif},
                     {0xE2, TBytes(3000, 7)},
                     {0xED, {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', 0}}};
  b.SetJpeg(props);
  TBytes file = EncodeJpeg(b, 92);
  // Another JFIF segment before ours must not survive either (an RGB file
  // with JFIF would read as YCbCr).
  if (space == TJpegColorSpace::RGB) return file;
  // A JFIF APP0 of version 1.02, unit 0, 72 x 72 and no thumbnail; its length 16 counts the two
  // length bytes and 14 of payload.
  const TBytes extra = {0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 72, 0, 72, 0, 0};
  // Inserted right after SOI, ahead of the encoder's own JFIF segment.
  file.insert(file.begin() + 2, extra.begin(), extra.end());
  return file;
}

struct TKept {
  const char* Name;
  TJpegColorSpace Space;
  bool Progressive;
  int Channels;
  size_t Components;
  // 2 is the YCCK transform; 0 is what RGB and CMYK carry.
  int Adobe;  // transform of the Adobe segment, -1 for none
  // Whether a JFIF segment is expected; false only for RGB.
  bool Jfif;
};

const TKept KeptCases[] = {
    {"ycbcr", TJpegColorSpace::YCbCr, false, 3, 3, -1, true},
    {"ycbcr-progressive", TJpegColorSpace::YCbCr, true, 3, 3, -1, true},
    {"grey", TJpegColorSpace::Grey, false, 1, 1, -1, true},
    {"grey-progressive", TJpegColorSpace::Grey, true, 1, 1, -1, true},
    {"rgb", TJpegColorSpace::RGB, false, 3, 3, 0, false},
    {"cmyk", TJpegColorSpace::CMYK, false, 4, 4, 0, true},
    {"ycck-progressive", TJpegColorSpace::YCCK, true, 4, 4, 2, true},
};

// Makes gtest print a case by its name in failures.
void PrintTo(const TKept& k, std::ostream* os) {
  *os << k.Name;
}

class KeptProperties : public testing::TestWithParam<TKept> {};

TEST_P(KeptProperties, SurviveDecodeAndEncode) {
  const TKept& k = GetParam();
  const TPictureBitmap decoded = DecodeJpeg(Source(k.Space, k.Progressive, k.Channels));
  ASSERT_NE(decoded.Jpeg(), nullptr);
  EXPECT_EQ(decoded.Channels(), k.Channels);
  EXPECT_EQ(decoded.Jpeg()->ColorSpace, k.Space);
  for (const int quality : {MasterQuality, ImageQuality}) {
    const TWalk w(EncodeJpeg(decoded, quality));
    // Progressive mode survives only because the colour space was kept.
    EXPECT_EQ(w.Frame, k.Progressive ? 0xC2 : 0xC0);
    EXPECT_EQ(w.Components.size(), k.Components);
    EXPECT_EQ(w.AdobeTransform(), k.Adobe);
    EXPECT_EQ(w.Count(0xE0, "JFIF"), k.Jfif ? 1 : 0);
    if (k.Jfif) {
      ASSERT_EQ(w.Segments[0].Marker, 0xE0);
      const TBytes& jfif = w.Segments[0].Data;
      EXPECT_EQ(jfif[7], 2);  // the source's density, dots per cm
      EXPECT_EQ(jfif[8] << 8 | jfif[9], 118);
      EXPECT_EQ(jfif[10] << 8 | jfif[11], 59);
    }
    // COM and APPn as the source had them, in order, after JFIF and Adobe.
    std::vector<uint8_t> kept;
    // Adobe segments and JFIF-like APP0 ones (payload starting 'J') are left out, leaving only
    // what came from the source.
    for (const auto& s : w.Segments)
      if (s.Marker != 0xEE && !(s.Marker == 0xE0 && s.Data.size() > 4 && s.Data[0] == 'J'))
        kept.push_back(s.Marker);
    EXPECT_EQ(kept, (std::vector<uint8_t>{0xFE, 0xE1, 0xE2, 0xED}));
    // The 3000-byte APP2 comes through as a single segment.
    EXPECT_EQ(w.Count(0xE2), 1);
    // libjpeg gives chrominance its own table in YCbCr and YCCK only.
    const bool chroma = k.Space == TJpegColorSpace::YCbCr || k.Space == TJpegColorSpace::YCCK;
    ASSERT_EQ(w.Quant.size(), chroma ? 2u : 1u);
    if (chroma) {
      EXPECT_EQ(w.Quant[1], Scaled(ChrominanceTable, quality));
    }
    EXPECT_EQ(w.Quant[0], Scaled(LuminanceTable, quality));
  }
}

INSTANTIATE_TEST_SUITE_P(ColourSpaces, KeptProperties, testing::ValuesIn(KeptCases),
                         [](const auto& info) {
                           // gtest parameter names may hold only letters, digits and underscores,
                           // so '-' becomes '_'.
                           std::string n = info.param.Name;
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

// Other decoders must see the colours we wrote: an RGB file with a JFIF
// segment would be read as YCbCr, a CMYK file without its Adobe segment
// with the inks inverted.
TEST(JpegEncoder, OtherDecodersShowKeptColourSpacesInTheirColours) {
  // The files live in a temporary directory removed when dir goes out of scope.
  QTemporaryDir dir;
  QStringList files;
  std::vector<TPictureBitmap> want;
  for (const TKept& k : KeptCases) {
    const TPictureBitmap decoded = DecodeJpeg(Source(k.Space, k.Progressive, k.Channels));
    const TBytes out = EncodeJpeg(decoded, MasterQuality);
    const QString path = dir.path() + "/" + k.Name + ".jpg";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(out.data()), static_cast<qint64>(out.size()));
    files << path;
    // Our own decode of the source is the reference; through QImage it becomes 3 bytes per pixel,
    // the layout indexed below and matching Pillow's convert('RGB').
    want.push_back(FromQImage(ToQImage(decoded)));
  }
  // Prints one line per file of nine numbers: R, G and B at (5, 5), (40, 28) and (24, 16).
  const QByteArray got = testpictures::RunPython(
      "import sys\n"
      "from PIL import Image\n"
      "for p in sys.argv[1:]:\n"
      "    im = Image.open(p).convert('RGB')\n"
      "    print(' '.join(str(v) for xy in ((5, 5), (40, 28), (24, 16)) for v in "
      "im.getpixel(xy)))\n",
      files);
  const QList<QByteArray> lines = got.trimmed().split('\n');
  // One output line per file, otherwise the script's output is shown.
  ASSERT_EQ(lines.size(), static_cast<qsizetype>(files.size())) << got.constData();
  // A tolerance of 6 per channel absorbs the loss of re-encoding at MasterQuality and rounding
  // differences between decoders.
  for (size_t i = 0; i < want.size(); ++i) {
    const QList<QByteArray> v = lines[static_cast<qsizetype>(i)].split(' ');
    int at = 0;
    // The same three points in the same order as the script prints them.
    for (auto [x, y] : {std::pair{5, 5}, {40, 28}, {24, 16}})
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(v[at++].toInt(), want[i].Row(y)[3 * x + c], 6) << KeptCases[i].Name;
  }
}

// Layout: the 6-byte prefix, the TIFF header II 42 with the directory at offset 8, an entry count
// of 1, one 12-byte entry with tag 0x0112, type 3 (SHORT), count 1 and the value, then 4 zero
// bytes for the next-directory offset; 32 bytes, the layout ExifOrientation reads.
TBytes WithOrientation(const TPictureBitmap& b, uint16_t orientation) {
  // A little-endian EXIF block whose first directory holds one entry.
  TBytes exif = {'E', 'x',  'i', 'f', 0,
                 0,   'I',  'I', 42,  0,
                 8,   0,    0,   0,   1,
                 0,   0x12, 1,   3,   0,
                 1,   0,    0,   0,   static_cast<uint8_t>(orientation),
                 0,   0,    0,   0,   0,
                 0,   0};
  TPictureBitmap source = b;
  auto props = std::make_shared<TJpegProperties>();
  props->Segments = {{0xE1, exif}};
  source.SetJpeg(props);
  return EncodeJpeg(source, 95);
}

TEST(JpegDecoder, TurnsPixelsByTheExifOrientationAndKeepsOrientationOne) {
  TPictureBitmap b(32, 16, 3);  // left half black
  for (int y = 0; y < 16; ++y) std::fill_n(b.Row(y), 16 * 3, 0);
  struct TCase {
    uint16_t Orientation;
    int Width;
    bool BlackAt[2];  // at the top-left and bottom-right quarters
  };
  // Tracing the black left half: 3 turns it half round, so black moves to the right; 6 makes it
  // the top half of a 16-wide picture and 8 the bottom half. Black therefore lies top-left for 1
  // and 6 and bottom-right for 3 and 8.
  for (const TCase c : {TCase{1, 32, {true, false}}, TCase{3, 32, {false, true}},
                        TCase{6, 16, {true, false}}, TCase{8, 16, {false, true}}}) {
    SCOPED_TRACE(c.Orientation);
    const TPictureBitmap d = DecodeJpeg(WithOrientation(b, c.Orientation));
    ASSERT_EQ(d.Width(), c.Width);
    // Samples the first channel in the middle of the top-left quarter, below 128 counting as
    // black; for 32 x 16 that is row 4, byte 24.
    EXPECT_EQ(d.Row(d.Height() / 4)[3 * (d.Width() / 4)] < 128, c.BlackAt[0]);
    EXPECT_EQ(d.Row(3 * d.Height() / 4)[3 * (3 * d.Width() / 4)] < 128, c.BlackAt[1]);
    const TWalk w(EncodeJpeg(d, ImageQuality));
    ASSERT_EQ(w.Count(0xE1, "Exif"), 1);
    // Segments[0] is the encoder's JFIF, so the Exif segment comes second.
    TBytes kept = w.Segments[1].Data;
    // reset false reads without touching; the decoder stored orientation 1 in the kept segment.
    EXPECT_EQ(ExifOrientation(kept, false), 1);
  }
}

TEST(JpegDecoder, StreamsRowsIntoTheFitWithTheBytesOfAWholeFit) {
  const TBytes file = EncodeJpeg(testpictures::PhotoLike(900, 300), 90);
  TDecodeOptions fit;
  fit.FitWidth = 200;
  fit.FitHeight = 50;
  const TPictureBitmap streamed = DecodeJpeg(file, fit);
  // 67 is 300 scaled by 200 / 900 and 149 is 200 scaled by 50 / 67, both rounded.
  EXPECT_EQ(streamed.Width(), 149);  // 200 x 67 first, then to 50 high
  EXPECT_EQ(streamed.Height(), 50);
  // Fitting row batches as they stream in must give the same pixels as fitting the whole decode.
  EXPECT_EQ(streamed, FitBitmap(DecodeJpeg(file), 200, 50));
  // The properties survive the streamed path too.
  ASSERT_NE(streamed.Jpeg(), nullptr);
}

// Each scan of a progressive file goes over the whole picture again: a file
// of many legal scans is refused before any is decoded, read whole, fitted
// while read as the import does, or as the file dialog's preview reads it.
TEST(JpegDecoder, RefusesProgressiveFilesOfTooManyScans) {
  struct TCase {
    int Channels;
    int Scans;
    bool Refused;
  };
  // Exactly MaxJpegScans passes for every channel count; one more is refused, as is far more.
  const TCase cases[] = {{3, MaxJpegScans, false},    {1, MaxJpegScans, false},
                         {4, MaxJpegScans, false},    {3, MaxJpegScans + 1, true},
                         {1, MaxJpegScans + 1, true}, {3, 1000, true}};
  TDecodeOptions whole;
  TDecodeOptions import;
  import.FitWidth = import.FitHeight = 300;
  TDecodeOptions preview;
  preview.FitWidth = PreviewWidth;
  preview.FitHeight = PreviewHeight;
  for (const TCase& c : cases) {
    const TBytes file =
        testpictures::ProgressiveJpeg(testpictures::PhotoLike(800, 200, c.Channels), c.Scans);
    // Each file goes through all three option sets: no fit, the import's 300 x 300 and the
    // preview's size.
    for (const TDecodeOptions* options : {&whole, &import, &preview}) {
      SCOPED_TRACE(testing::Message() << c.Channels << " channels, " << c.Scans << " scans, fit "
                                      << options->FitWidth);
      if (!c.Refused) {
        EXPECT_EQ(DecodeJpeg(file, *options).Channels(), c.Channels);
        continue;
      }
      // LargestAllocation reports the biggest single allocation made while the lambda runs.
      const int64_t largest = testallocation::LargestAllocation([&] {
        try {
          DecodeJpeg(file, *options);
          ADD_FAILURE() << "decoded";
        } catch (const EPictureError& e) {
          // The scan-limit message, not truncation or any other failure.
          EXPECT_EQ(std::string(e.what()), "The JPEG picture cannot be read: more than " +
                                               std::to_string(MaxJpegScans) + " scans.");
        }
      });
      // An 800 x 200 RGB picture needs 480,000 bytes of rows alone, so staying under 200,000 shows
      // the refusal came first.
      EXPECT_LT(largest, 200'000);  // no room for the picture's coefficients or rows
    }
  }
}

}  // namespace
}  // namespace qv
