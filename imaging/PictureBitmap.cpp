/*
 * Builds, checks and transforms packed 8-bit bitmaps and converts them to and from QImage.
 * CheckPictureSize guards a size before the constructor allocates. OrientBitmap computes, for each
 * output pixel, the source pixel it copies, and RotateBitmap reduces every quarter turn to one of
 * three orientations. ToQImage and FromQImage sit at the Qt edge: the first multiplies the first
 * three bytes of a four-channel pixel by the fourth, and the second flattens any Qt format to
 * three-channel RGB over white, converting only the formats it does not read directly.
 */
#include "PictureBitmap.h"

#include <QRgba64>
#include <algorithm>
#include <cstring>

namespace qv {

void CheckPictureSize(int64_t width, int64_t height, int64_t maxPixels) {
  if (width <= 0 || height <= 0) throw EPictureError("The picture has no pixels.");
  auto tooLarge = [&](const std::string& limit) {
    return EPictureError("The picture is too large: " + std::to_string(width) + " x " +
                         std::to_string(height) + " pixels, more than " + limit + ".");
  };
  // Dividing instead of multiplying avoids overflow, and floor division keeps the test exact: with
  // the 100,000,000 limit and height 8000 the bound is 12500, so width 12500 passes and 12501
  // throws.
  if (width > maxPixels / height)
    throw tooLarge(std::to_string(maxPixels / 1'000'000) + " megapixels");
  // Checked after the pixel count, so a 70000 x 1 picture passes the first test and is refused
  // here.
  if (width > MaxPictureSide || height > MaxPictureSide)
    throw tooLarge(std::to_string(MaxPictureSide) + " pixels on a side");
}

TPictureBitmap::TPictureBitmap(int width, int height, int channels) {
  CheckPictureSize(width, height);
  if (channels != 1 && channels != 3 && channels != 4)
    throw EPictureError("A picture has 1, 3 or 4 channels, not " + std::to_string(channels) + ".");
  FWidth = width;
  FHeight = height;
  FChannels = channels;
  // 255 is white for grey and RGB, and also for four channels under the inverted-ink convention;
  // the size checks above keep Stride() * height in range.
  FPixels.assign(Stride() * static_cast<size_t>(height), 255);
}

TPictureBitmap OrientBitmap(const TPictureBitmap& bitmap, int orientation) {
  if (orientation < 1 || orientation > 8) throw EPictureError("Unknown picture orientation.");
  // The copy keeps the JPEG properties pointer along with the pixels.
  if (orientation == 1 || bitmap.IsEmpty()) return bitmap;
  const int w = bitmap.Width();
  const int h = bitmap.Height();
  // Orientations 5 to 8 exchange the axes, so the output is h wide and w high.
  const bool swap = orientation >= 5;
  TPictureBitmap out(swap ? h : w, swap ? w : h, bitmap.Channels());
  // The constructor leaves the properties unset, so they are carried over by hand.
  out.SetJpeg(bitmap.Jpeg());
  const size_t ch = static_cast<size_t>(bitmap.Channels());
  // Source column and row of output pixel (x, y).
  auto source = [&](int x, int y) -> std::pair<int, int> {
    // Maps backwards from output to source. For 6 on a 3 x 2 bitmap, output (0, 0) reads source
    // (0, 1) and output (1, 0) reads (0, 0), which puts the bottom-left pixel at the top left.
    // Orientation 8 falls to default.
    switch (orientation) {
      case 2:
        return {w - 1 - x, y};
      case 3:
        return {w - 1 - x, h - 1 - y};
      case 4:
        return {x, h - 1 - y};
      case 5:
        return {y, x};
      case 6:
        return {y, h - 1 - x};
      case 7:
        return {w - 1 - y, h - 1 - x};
      default:
        return {w - 1 - y, x};
    }
  };
  for (int y = 0; y < out.Height(); ++y) {
    uint8_t* dst = out.Row(y);
    for (int x = 0; x < out.Width(); ++x, dst += ch) {
      const auto [sx, sy] = source(x, y);
      // Copies one whole pixel of ch bytes from column sx of row sy.
      std::memcpy(dst, bitmap.Row(sy) + static_cast<size_t>(sx) * ch, ch);
    }
  }
  return out;
}

TPictureBitmap RotateBitmap(const TPictureBitmap& bitmap, int degrees) {
  if (degrees % 90 != 0) throw EPictureError("Pictures turn by multiples of 90 degrees only.");
  // Normalises negative turns: -90 gives -1 % 4 = -1, then +4 and % 4 give 3, the same case as
  // +270, orientation 6.
  switch (((degrees / 90) % 4 + 4) % 4) {
    case 1:
      return OrientBitmap(bitmap, 8);
    case 2:
      return OrientBitmap(bitmap, 3);
    case 3:
      return OrientBitmap(bitmap, 6);
    default:
      return bitmap;
  }
}

QImage ToQImage(const TPictureBitmap& bitmap) {
  if (bitmap.IsEmpty()) return {};
  const int w = bitmap.Width();
  QImage image(w, bitmap.Height(),
               bitmap.Channels() == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
  for (int y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* src = bitmap.Row(y);
    uint8_t* dst = image.scanLine(y);
    if (bitmap.Channels() != 4) {
      // Only the first Stride() bytes are written; QImage may pad each scanline to a 32-bit
      // boundary.
      std::memcpy(dst, src, bitmap.Stride());
      continue;
    }
    for (int x = 0; x < w; ++x, src += 4, dst += 3) {
      // Adding 127 rounds to nearest. Bytes 255, 128, 0, 255 give (128 * 255 + 127) / 255 = 128,
      // so the pixel shows as 255, 128, 0.
      for (int c = 0; c < 3; ++c) dst[c] = static_cast<uint8_t>((src[c] * src[3] + 127) / 255);
    }
  }
  return image;
}

namespace {

// Over white: c * a + 255 * (1 - a), rounded.
inline uint8_t OverWhite(unsigned c, unsigned a) {
  // a = 0 gives 255 and a = 255 gives c. For c = 0 and a = 100: (39525 + 127) / 255 = 155.
  return static_cast<uint8_t>((c * a + 255 * (255 - a) + 127) / 255);
}

inline uint8_t Deep(uint64_t c, uint64_t a) {
  // Composites at 16 bits, then rescales to 8 with rounding: v = 65535 gives 255 and v = 32768
  // gives 128.
  const uint64_t v = (c * a + 65535 * (65535 - a) + 32767) / 65535;
  return static_cast<uint8_t>((v * 255 + 32767) / 65535);
}

// These formats hold more than 8 bits a sample; FromQImage widens them to RGBA64 so they are
// rounded once, after compositing.
bool IsDeep(QImage::Format f) {
  switch (f) {
    case QImage::Format_Grayscale16:
    case QImage::Format_BGR30:
    case QImage::Format_A2BGR30_Premultiplied:
    case QImage::Format_RGB30:
    case QImage::Format_A2RGB30_Premultiplied:
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied:
    case QImage::Format_RGBX16FPx4:
    case QImage::Format_RGBA16FPx4:
    case QImage::Format_RGBA16FPx4_Premultiplied:
    case QImage::Format_RGBX32FPx4:
    case QImage::Format_RGBA32FPx4:
    case QImage::Format_RGBA32FPx4_Premultiplied:
      return true;
    default:
      return false;
  }
}

}  // namespace

TPictureBitmap FromQImage(const QImage& image) {
  if (image.isNull()) throw EPictureError("The picture is empty.");
  // Runs before the output bitmap is allocated; the constructor would throw with a less specific
  // limit.
  CheckPictureSize(image.width(), image.height());
  const int w = image.width();
  TPictureBitmap out(w, image.height(), 3);
  // Convert only the formats read here row by row; the common ones of the
  // decoders and the clipboard need no full-size copy.
  QImage source = image;
  const QImage::Format f = image.format();
  // An indexed image with alpha, for example, becomes ARGB32, and one without alpha becomes RGB32;
  // the four formats the loop reads directly are left unconverted.
  if (IsDeep(f)) {
    source = image.convertToFormat(QImage::Format_RGBA64);
  } else if (f != QImage::Format_RGB32 && f != QImage::Format_ARGB32 &&
             f != QImage::Format_ARGB32_Premultiplied && f != QImage::Format_RGB888) {
    source = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                           : QImage::Format_RGB32);
  }
  for (int y = 0; y < source.height(); ++y) {
    uint8_t* dst = out.Row(y);
    switch (source.format()) {
      case QImage::Format_RGB888:
        // RGB888 stores R, G, B bytes in the same packed order as the bitmap.
        std::memcpy(dst, source.constScanLine(y), out.Stride());
        break;
      case QImage::Format_RGBA64: {
        // Format_RGBA64 is not premultiplied, so Deep composites each colour channel with its
        // alpha.
        const auto* src = reinterpret_cast<const QRgba64*>(source.constScanLine(y));
        for (int x = 0; x < w; ++x, dst += 3) {
          const QRgba64 p = src[x];
          dst[0] = Deep(p.red(), p.alpha());
          dst[1] = Deep(p.green(), p.alpha());
          dst[2] = Deep(p.blue(), p.alpha());
        }
        break;
      }
      default: {
        const auto* src = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        const QImage::Format sf = source.format();
        for (int x = 0; x < w; ++x, dst += 3) {
          const QRgb p = src[x];
          // RGB32 pixels are treated as opaque, whatever their top byte holds.
          const unsigned a = sf == QImage::Format_RGB32 ? 255u : static_cast<unsigned>(qAlpha(p));
          if (sf == QImage::Format_ARGB32_Premultiplied) {
            // Premultiplied over white is c + (255 - a), exactly.
            dst[0] = static_cast<uint8_t>(std::min(255u, qRed(p) + 255 - a));
            dst[1] = static_cast<uint8_t>(std::min(255u, qGreen(p) + 255 - a));
            dst[2] = static_cast<uint8_t>(std::min(255u, qBlue(p) + 255 - a));
          } else {
            dst[0] = OverWhite(qRed(p), a);
            dst[1] = OverWhite(qGreen(p), a);
            dst[2] = OverWhite(qBlue(p), a);
          }
        }
        break;
      }
    }
  }
  return out;
}

}  // namespace qv
