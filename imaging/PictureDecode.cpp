#include "PictureDecode.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

#include "Resample.h"
#include "TiffSupport.h"

namespace qv {

namespace {

bool StartsWith(std::span<const uint8_t> data, std::string_view magic, size_t at = 0) {
  return data.size() >= at + magic.size() &&
         std::memcmp(data.data() + at, magic.data(), magic.size()) == 0;
}

unsigned Le16(std::span<const uint8_t> d, size_t at) {
  return d[at] | d[at + 1] << 8;
}
uint32_t Le32(std::span<const uint8_t> d, size_t at) {
  return Le16(d, at) | static_cast<uint32_t>(Le16(d, at + 2)) << 16;
}
uint32_t Be32(std::span<const uint8_t> d, size_t at) {
  return static_cast<uint32_t>(d[at]) << 24 | d[at + 1] << 16 | d[at + 2] << 8 | d[at + 3];
}

[[noreturn]] void Truncated(const char* format) {
  throw EPictureError(std::string("The ") + format + " picture is truncated.");
}
[[noreturn]] void Damaged(const char* format) {
  throw EPictureError(std::string("The ") + format + " picture is damaged.");
}

// Qt's readers fill what they could not read with a background and report
// success for some truncated files; the block structure is checked first.

void CheckPng(std::span<const uint8_t> d) {
  size_t at = 8;
  for (;;) {
    if (at + 12 > d.size()) Truncated("PNG");
    const uint64_t length = Be32(d, at);
    const bool end = StartsWith(d, "IEND", at + 4);
    if (at + 12 + length > d.size()) Truncated("PNG");
    at += 12 + length;
    if (end) return;
  }
}

// Qt's reader allocates the logical screen (or, where it says 0, the first
// frame's far edge) before it reads a pixel, whatever size it reports.
void CheckGif(std::span<const uint8_t> d, int64_t maxPixels) {
  auto skipBlocks = [&](size_t at) {
    for (;;) {
      if (at >= d.size()) Truncated("GIF");
      const size_t n = d[at];
      at += 1 + n;
      if (n == 0) return at;
    }
  };
  if (d.size() < 13) Truncated("GIF");
  size_t at = 13;
  if (d[10] & 0x80) at += 3u << ((d[10] & 7) + 1);
  for (;;) {
    if (at >= d.size()) Truncated("GIF");
    switch (d[at]) {
      case 0x21:  // extension: label, then data blocks
        at = skipBlocks(at + 2);
        break;
      case 0x2C: {  // the first image: descriptor, colour table, code size, data
        if (at + 10 > d.size()) Truncated("GIF");
        const unsigned screenWidth = Le16(d, 6);
        const unsigned screenHeight = Le16(d, 8);
        const unsigned frameWidth = Le16(d, at + 5);
        const unsigned frameHeight = Le16(d, at + 7);
        CheckPictureSize(screenWidth != 0 ? screenWidth : Le16(d, at + 1) + frameWidth,
                         screenHeight != 0 ? screenHeight : Le16(d, at + 3) + frameHeight,
                         maxPixels);
        if (frameWidth != 0 && frameHeight != 0)
          CheckPictureSize(frameWidth, frameHeight, maxPixels);
        const uint8_t flags = d[at + 9];
        at += 10;
        if (flags & 0x80) at += 3u << ((flags & 7) + 1);
        skipBlocks(at + 1);
        return;
      }
      case 0x3B:
        throw EPictureError("The GIF picture holds no image.");
      default:
        Damaged("GIF");
    }
  }
}

// Bytes of an RLE-compressed BMP up to its end-of-bitmap mark.
void CheckBmpRle(std::span<const uint8_t> d, size_t at, bool four) {
  for (;;) {
    if (at + 2 > d.size()) Truncated("BMP");
    const uint8_t count = d[at];
    const uint8_t code = d[at + 1];
    at += 2;
    if (count != 0) continue;
    if (code == 1) return;    // end of bitmap
    if (code == 0) continue;  // end of line
    if (code == 2) {          // move by two offsets
      at += 2;
      continue;
    }
    const size_t bytes = four ? (code + 1u) / 2 : code;  // literal pixels, word aligned
    at += (bytes + 1) & ~size_t{1};
  }
}

void CheckBmp(std::span<const uint8_t> d) {
  if (d.size() < 26) Truncated("BMP");
  const uint32_t offset = Le32(d, 10);
  const uint32_t header = Le32(d, 14);
  if (header < 40) return;  // the old OS/2 header: Qt checks the rows itself
  if (d.size() < 14 + 40) Truncated("BMP");
  const int64_t width = static_cast<int32_t>(Le32(d, 18));
  const int64_t height = static_cast<int32_t>(Le32(d, 22));
  const unsigned bits = Le16(d, 28);
  const uint32_t compression = Le32(d, 30);
  if (width <= 0 || height == 0 || bits == 0) throw EPictureError("The BMP picture has no pixels.");
  if (compression == 1 || compression == 2) {
    CheckBmpRle(d, offset, compression == 2);
  } else if (compression == 0 || compression == 3 || compression == 6) {
    const uint64_t row = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
    const uint64_t rows = static_cast<uint64_t>(height < 0 ? -height : height);
    if (row > d.size() || rows > d.size() || offset + row * rows > d.size()) Truncated("BMP");
  }
}

// An image of an icon or cursor file as its own header says it is: the
// directory's sizes (256 at most) need not be those of the image.
struct TIconImage {
  int64_t Width = 0;
  int64_t Height = 0;
  int Bits = 0;
};

TIconImage ReadIconImage(std::span<const uint8_t> image, const char* format) {
  if (StartsWith(image, "\x89PNG\r\n\x1A\n")) {
    if (image.size() < 26 || !StartsWith(image, "IHDR", 12)) Damaged(format);
    static constexpr int channels[] = {1, 0, 3, 1, 2, 0, 4};
    const uint8_t type = image[25];
    return {Be32(image, 16), Be32(image, 20), image[24] * (type < 7 ? channels[type] : 0)};
  }
  // A DIB whose height counts the mask below the image.
  if (image.size() < 16) Damaged(format);
  if (Le32(image, 0) == 12)
    return {Le16(image, 4), Le16(image, 6) / 2, static_cast<int>(Le16(image, 10))};
  return {static_cast<int32_t>(Le32(image, 4)), static_cast<int32_t>(Le32(image, 8)) / 2,
          static_cast<int>(Le16(image, 14))};
}

// Checks every image of the file and gives the number of the one to read:
// the largest, of the most colours among those.
int CheckIco(std::span<const uint8_t> d, const char* format, int64_t maxPixels) {
  if (d.size() < 6) Truncated(format);
  const unsigned count = Le16(d, 4);
  if (count == 0) throw EPictureError(std::string("The ") + format + " file holds no image.");
  if (d.size() < 6 + 16 * size_t{count}) Truncated(format);
  int best = 0;
  TIconImage largest;
  for (unsigned i = 0; i < count; ++i) {
    const size_t e = 6 + 16 * size_t{i};
    const uint32_t size = Le32(d, e + 8);
    const uint32_t offset = Le32(d, e + 12);
    if (uint64_t{size} + offset > d.size()) Truncated(format);
    const TIconImage image = ReadIconImage(d.subspan(offset, size), format);
    if (image.Width <= 0 || image.Height <= 0) continue;
    CheckPictureSize(image.Width, image.Height, maxPixels);
    const int64_t pixels = image.Width * image.Height;
    const int64_t largestPixels = largest.Width * largest.Height;
    if (pixels > largestPixels || (pixels == largestPixels && image.Bits > largest.Bits)) {
      largest = image;
      best = static_cast<int>(i);
    }
  }
  CheckPictureSize(largest.Width, largest.Height, maxPixels);
  return best;
}

// Qt's readers refuse an image over a limit in megabytes, counted at no less
// than 4 bytes a pixel; one limit for the whole process, set for each read
// to what the pixel limit allows in the format the reader makes.  Reads take
// turns, so that none changes the limit under another.
std::mutex QtReadTurn;

int AllocationLimit(int64_t maxPixels, QImage::Format format) {
  const int64_t bytes = maxPixels * std::max(4, QImage::toPixelFormat(format).bitsPerPixel() / 8);
  return static_cast<int>(std::min<int64_t>((bytes + (1 << 20) - 1) >> 20, INT_MAX));
}

const char* QtFormatName(TPictureFormat format) {
  switch (format) {
    case TPictureFormat::Png:
      return "png";
    case TPictureFormat::Gif:
      return "gif";
    case TPictureFormat::Bmp:
      return "bmp";
    case TPictureFormat::Ico:
      return "ico";
    case TPictureFormat::Cur:
      return "cur";
    case TPictureFormat::Tiff:
      return "tiff";
    default:
      return nullptr;
  }
}

}  // namespace

TPictureFormat SniffPictureFormat(std::span<const uint8_t> d, const QString& fileName) {
  if (StartsWith(d, "\xFF\xD8\xFF")) return TPictureFormat::Jpeg;
  if (StartsWith(d, "\x89PNG\r\n\x1A\n")) return TPictureFormat::Png;
  if (StartsWith(d, "GIF87a") || StartsWith(d, "GIF89a")) return TPictureFormat::Gif;
  if (StartsWith(d, "BM")) return TPictureFormat::Bmp;
  if (StartsWith(d, std::string_view("II*\0", 4)) || StartsWith(d, std::string_view("MM\0*", 4)))
    return TPictureFormat::Tiff;
  if (d.size() >= 6 && d[0] == 0 && d[1] == 0 && (d[2] == 1 || d[2] == 2) && d[3] == 0 &&
      Le16(d, 4) > 0)
    return d[2] == 1 ? TPictureFormat::Ico : TPictureFormat::Cur;
  if (d.size() >= 4 && d[0] == 0x0A && d[1] <= 5 && d[2] == 1 &&
      (d[3] == 1 || d[3] == 2 || d[3] == 4 || d[3] == 8))
    return TPictureFormat::Pcx;
  if (StartsWith(d, "\xD7\xCD\xC6\x9A") ||
      (d.size() >= 6 && (d[0] == 1 || d[0] == 2) && d[1] == 0 && d[2] == 9 && d[3] == 0))
    return TPictureFormat::Wmf;
  if (d.size() >= 44 && Le32(d, 0) == 1 && StartsWith(d, " EMF", 40)) return TPictureFormat::Emf;
  const QString suffix = QFileInfo(fileName).suffix().toLower();
  if (suffix == u"fax" || suffix == u"g3n" || suffix == u"g3f") return TPictureFormat::RawFax;
  return TPictureFormat::Unknown;
}

TPictureBitmap DecodeWithQt(std::span<const uint8_t> data, TPictureFormat format,
                            const TDecodeOptions& options) {
  const char* name = QtFormatName(format);
  if (name == nullptr) throw EPictureError("The picture format cannot be read.");
  if (data.empty()) throw EPictureError("The picture file is empty.");
  int imageNumber = 0;
  switch (format) {
    case TPictureFormat::Png:
      CheckPng(data);
      break;
    case TPictureFormat::Gif:
      CheckGif(data, options.MaxPixels);
      break;
    case TPictureFormat::Bmp:
      CheckBmp(data);
      break;
    case TPictureFormat::Ico:
      imageNumber = CheckIco(data, "ICO", options.MaxPixels);
      break;
    case TPictureFormat::Cur:
      imageNumber = CheckIco(data, "CUR", options.MaxPixels);
      break;
    default:
      CheckTiff(data, options.MaxPixels);
      break;
  }
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()),
                                                   static_cast<qsizetype>(data.size()));
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, name);
  reader.setDecideFormatFromContent(false);
  reader.setAutoTransform(true);
  auto cannotRead = [&] {
    return EPictureError("The " + QByteArray(name).toUpper().toStdString() +
                         " picture cannot be read: " + reader.errorString().toStdString() + ".");
  };
  if (imageNumber != 0 && !reader.jumpToImage(imageNumber)) throw cannotRead();
  const QSize size = reader.size();
  if (size.isValid()) CheckPictureSize(size.width(), size.height(), options.MaxPixels);
  QImage image;
  std::unique_lock turn(QtReadTurn);
  // The limit is the whole process's: every other image load (thumbnails,
  // the large view) keeps the one it had.
  const int processLimit = QImageReader::allocationLimit();
  QImageReader::setAllocationLimit(AllocationLimit(options.MaxPixels, reader.imageFormat()));
  const bool read = reader.read(&image);
  QImageReader::setAllocationLimit(processLimit);
  turn.unlock();
  if (!read || image.isNull()) throw cannotRead();
  CheckPictureSize(image.width(), image.height(), options.MaxPixels);
  TPictureBitmap bitmap = FromQImage(image);
  if (options.FitWidth > 0 && options.FitHeight > 0)
    bitmap = FitBitmap(bitmap, options.FitWidth, options.FitHeight);
  return bitmap;
}

TPictureBitmap DecodePicture(std::span<const uint8_t> data, const QString& fileName,
                             const TDecodeOptions& options) {
  if (data.empty()) throw EPictureError("The picture file is empty.");
  const TPictureFormat format = SniffPictureFormat(data, fileName);
  TPictureBitmap bitmap;
  switch (format) {
    case TPictureFormat::Jpeg:
      return DecodeJpeg(data, options);
    case TPictureFormat::Pcx:
      bitmap = DecodePcx(data, options);
      break;
    case TPictureFormat::RawFax:
      bitmap = DecodeRawFax(data, options);
      break;
    case TPictureFormat::Wmf:
    case TPictureFormat::Emf:
      throw EPictureError("Windows metafiles (WMF, EMF) cannot be read.");
    case TPictureFormat::Unknown:
      throw EPictureError("The file is not a picture in a known format.");
    default:
      return DecodeWithQt(data, format, options);
  }
  if (options.FitWidth > 0 && options.FitHeight > 0)
    bitmap = FitBitmap(bitmap, options.FitWidth, options.FitHeight);
  return bitmap;
}

TPictureBitmap DecodePictureFile(const QString& path, const TDecodeOptions& options) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw EPictureError("The picture file cannot be opened: " + file.errorString().toStdString() +
                        ".");
  // A file larger than any picture allowed could be is not read into memory.
  constexpr qint64 maxFileSize = qint64{1} << 30;
  if (file.size() > maxFileSize) throw EPictureError("The picture file is too large.");
  const QByteArray bytes = file.readAll();
  if (bytes.size() != file.size())
    throw EPictureError("The picture file cannot be read: " + file.errorString().toStdString() +
                        ".");
  return DecodePicture(std::span(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                 static_cast<size_t>(bytes.size())),
                       path, options);
}

}  // namespace qv
