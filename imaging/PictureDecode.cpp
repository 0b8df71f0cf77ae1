#include "PictureDecode.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <cstring>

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

void CheckGif(std::span<const uint8_t> d) {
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

void CheckIco(std::span<const uint8_t> d, const char* format) {
  if (d.size() < 6) Truncated(format);
  const unsigned count = Le16(d, 4);
  if (count == 0) throw EPictureError(std::string("The ") + format + " file holds no image.");
  if (d.size() < 6 + 16 * size_t{count}) Truncated(format);
  for (unsigned i = 0; i < count; ++i) {
    const size_t e = 6 + 16 * size_t{i};
    if (uint64_t{Le32(d, e + 8)} + Le32(d, e + 12) > d.size()) Truncated(format);
  }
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
  switch (format) {
    case TPictureFormat::Png:
      CheckPng(data);
      break;
    case TPictureFormat::Gif:
      CheckGif(data);
      break;
    case TPictureFormat::Bmp:
      CheckBmp(data);
      break;
    case TPictureFormat::Ico:
      CheckIco(data, "ICO");
      break;
    case TPictureFormat::Cur:
      CheckIco(data, "CUR");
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
  // Qt's own limit (for the whole process) is a backstop behind the size
  // check below: the largest picture allowed at 8 bytes a pixel (16-bit RGBA).
  QImageReader::setAllocationLimit(static_cast<int>(MaxPicturePixels * 8 / (1024 * 1024) + 1));
  QImageReader reader(&buffer, name);
  reader.setDecideFormatFromContent(false);
  reader.setAutoTransform(true);
  const QSize size = reader.size();
  if (size.isValid()) CheckPictureSize(size.width(), size.height(), options.MaxPixels);
  QImage image;
  if (!reader.read(&image) || image.isNull())
    throw EPictureError("The " + QByteArray(name).toUpper().toStdString() +
                        " picture cannot be read: " + reader.errorString().toStdString() + ".");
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
