#pragma once
// The picture bitmap every decoder produces and the JPEG encoder takes: 8 bits
// per sample, 1 (grey), 3 (RGB) or 4 (CMYK) interleaved channels, rows packed
// without padding.  QImage of Qt 6.4 has no CMYK, which a kept CMYK or YCCK
// JPEG needs, so QImage is used only at the edges (display, clipboard).
//
// Four-channel pixels follow the Adobe convention that JPEG files use: the
// bytes are inverted, 255 meaning no ink, so white is 255 in every channel.
#include <QImage>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace qv {

// A picture that cannot be decoded, or a bitmap that cannot be built.
class EPictureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Largest picture a decoder accepts, checked from the header before any
// pixel memory is allocated: 100 megapixels (a 12000 x 8000 panorama).
inline constexpr int64_t MaxPicturePixels = 100'000'000;
// Longest side a decoder accepts, JPEG's own limit: the stored pictures are
// JPEG files, and the resampling's tables and row buffers grow with the side.
inline constexpr int64_t MaxPictureSide = 65'535;

enum class TJpegColorSpace { Grey, RGB, YCbCr, CMYK, YCCK };

// One COM or APPn segment of a JPEG file: the marker code (0xFE, 0xE0 to
// 0xEF) and its payload without the length field.
struct TJpegSegment {
  uint8_t Marker = 0;
  std::vector<uint8_t> Data;
  bool operator==(const TJpegSegment&) const = default;
};

// What a picture decoded from a JPEG file keeps for the images written from
// it: colour space, progressive mode, density and the COM and APPn segments
// in file order, without JFIF segments (the encoder writes its own) and
// without APP14 (the encoder writes the Adobe segment its colour space needs).
struct TJpegProperties {
  TJpegColorSpace ColorSpace = TJpegColorSpace::YCbCr;
  bool Progressive = false;
  bool HasDensity = false;  // the file had a JFIF segment
  uint8_t DensityUnit = 1;  // 0 aspect ratio only, 1 dots per inch, 2 dots per cm
  uint16_t XDensity = 96;
  uint16_t YDensity = 96;
  std::vector<TJpegSegment> Segments;
  bool operator==(const TJpegProperties&) const = default;
};

class TPictureBitmap {
 public:
  TPictureBitmap() = default;
  // White pixels.  Refuses a zero or negative size, other channel counts and
  // pictures over MaxPicturePixels.
  TPictureBitmap(int width, int height, int channels);

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  int Channels() const { return FChannels; }
  bool IsEmpty() const { return FWidth == 0 || FHeight == 0; }
  size_t Stride() const { return static_cast<size_t>(FWidth) * static_cast<size_t>(FChannels); }
  uint8_t* Row(int y) { return FPixels.data() + Stride() * static_cast<size_t>(y); }
  const uint8_t* Row(int y) const { return FPixels.data() + Stride() * static_cast<size_t>(y); }
  std::span<uint8_t> Pixels() { return FPixels; }
  std::span<const uint8_t> Pixels() const { return FPixels; }

  // Set when the bitmap was decoded from a JPEG file; carried through
  // fitting, canvas centring and rotation so that every image written from
  // it keeps the file's properties.
  const std::shared_ptr<const TJpegProperties>& Jpeg() const { return FJpeg; }
  void SetJpeg(std::shared_ptr<const TJpegProperties> jpeg) { FJpeg = std::move(jpeg); }

  bool operator==(const TPictureBitmap& other) const {
    return FWidth == other.FWidth && FHeight == other.FHeight && FChannels == other.FChannels &&
           FPixels == other.FPixels;
  }

 private:
  int FWidth = 0;
  int FHeight = 0;
  int FChannels = 3;
  std::vector<uint8_t> FPixels;
  std::shared_ptr<const TJpegProperties> FJpeg;
};

// Throws unless width x height fits MaxPicturePixels (or the smaller limit
// given) and neither side is over MaxPictureSide; called by every decoder
// before it allocates.
void CheckPictureSize(int64_t width, int64_t height, int64_t maxPixels = MaxPicturePixels);

// Turns by degrees, counter-clockwise positive, a multiple of 90 (any sign):
// +90 makes the top row the left column with the top-left pixel at the bottom
// left; -90 makes it the right column with the top-left pixel at the top right.
TPictureBitmap RotateBitmap(const TPictureBitmap& bitmap, int degrees);

// The eight EXIF orientations (1 unchanged, 2 mirrored, 3 half turn, 4
// flipped, 5 transposed, 6 quarter turn clockwise, 7 transversed, 8 quarter
// turn counter-clockwise): turns stored pixels so that they show upright.
TPictureBitmap OrientBitmap(const TPictureBitmap& bitmap, int orientation);

// For display: grey and RGB as they are, CMYK through the inverted-ink rule.
QImage ToQImage(const TPictureBitmap& bitmap);
// Clipboard pictures and Qt's decoders: always RGB; transparent pixels are
// composited over white, 16-bit samples rounded to 8 bits.
TPictureBitmap FromQImage(const QImage& image);

}  // namespace qv
