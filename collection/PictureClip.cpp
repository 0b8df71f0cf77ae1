/*
 * Builds and parses the byte form of one picture with its title, comment and ID. WritePictureClip
 * checks the bitmap size and each part against the same caps the reader uses, encodes the picture
 * as PNG, and writes the magic, the version and four lengths before the four bodies.
 * ReadPictureClip checks the reverse way: the header, then each length against its cap and the
 * bytes left, then the exact total, the UTF-8 text and the PNG header's size. Only after all of
 * that does the PNG decoder run, with a pixel limit. Any refusal stores a reason in why when why
 * is given.
 */
#include "PictureClip.h"

#include <QBuffer>
#include <QStringDecoder>
#include <cstring>

#include "imaging/PictureDecode.h"

namespace qv {

namespace {

// Low byte first, so the numbers come out little-endian as the layout requires.
void Put16(QByteArray& out, uint16_t v) {
  out.append(static_cast<char>(v & 0xFF));
  out.append(static_cast<char>(v >> 8));
}

void Put32(QByteArray& out, uint32_t v) {
  Put16(out, static_cast<uint16_t>(v & 0xFFFF));
  Put16(out, static_cast<uint16_t>(v >> 16));
}

uint32_t Get32(std::span<const uint8_t> data, size_t at) {
  return static_cast<uint32_t>(data[at]) | static_cast<uint32_t>(data[at + 1]) << 8 |
         static_cast<uint32_t>(data[at + 2]) << 16 | static_cast<uint32_t>(data[at + 3]) << 24;
}

// PNG stores its numbers big-endian, unlike this format's lengths.
uint32_t GetBig32(std::span<const uint8_t> data, size_t at) {
  return static_cast<uint32_t>(data[at]) << 24 | static_cast<uint32_t>(data[at + 1]) << 16 |
         static_cast<uint32_t>(data[at + 2]) << 8 | static_cast<uint32_t>(data[at + 3]);
}

std::optional<QString> Utf8(std::span<const uint8_t> bytes) {
  // A byte-order mark is text like any other: kept, not skipped.
  QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
  QString text = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  if (decoder.hasError()) return std::nullopt;
  return text;
}

// The width and height of the PNG file's header, checked before the decoder
// sees the file.
bool PngFits(std::span<const uint8_t> png) {
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // 33 bytes cover the 8-byte signature, the IHDR chunk's 4-byte length and 4-byte type, its 13
  // data bytes and its 4-byte CRC; width then sits at offset 16 and height at 20.
  if (png.size() < 33 || std::memcmp(png.data(), kSignature, 8) != 0) return false;
  if (std::memcmp(png.data() + 12, "IHDR", 4) != 0) return false;
  const uint32_t width = GetBig32(png, 16);
  const uint32_t height = GetBig32(png, 20);
  return width >= 1 && height >= 1 && width <= PictureClipMaxSide && height <= PictureClipMaxSide;
}

}  // namespace

QByteArray WritePictureClip(const TPictureDetailsClip& clip) {
  const QImage& bitmap = clip.Bitmap();
  if (bitmap.isNull()) throw EPictureError("An empty picture cannot be copied.");
  // The same side limit that PngFits applies when reading, so a clip this writes is not refused
  // for its size.
  if (bitmap.width() > PictureClipMaxSide || bitmap.height() > PictureClipMaxSide)
    throw EPictureError("The picture is too large to be copied.");
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!bitmap.save(&buffer, "PNG")) throw EPictureError("The picture cannot be copied.");
  const QByteArray title = clip.Details().Title().toUtf8();
  const QByteArray comment = clip.Details().Comment().toUtf8();
  const QByteArray id = QByteArray::fromStdString(clip.Details().ID);
  // The same caps as ReadPictureClip, so anything written here passes the reader's length checks.
  if (static_cast<uint32_t>(title.size()) > PictureClipMaxTitle ||
      static_cast<uint32_t>(comment.size()) > PictureClipMaxComment ||
      static_cast<uint32_t>(id.size()) > PictureClipMaxID ||
      static_cast<uint32_t>(png.size()) > PictureClipMaxPicture)
    throw EPictureError("The picture is too large to be copied.");

  QByteArray out;
  out.reserve(static_cast<qsizetype>(PictureClipHeaderSize) + title.size() + comment.size() +
              id.size() + png.size());
  out.append(PictureClipMagic, sizeof PictureClipMagic);
  Put16(out, PictureClipVersion);
  const QByteArray* const parts[] = {&title, &comment, &id, &png};
  // All four lengths come first, at offsets 6, 10, 14 and 18, then the bodies in the same order.
  for (const QByteArray* part : parts) Put32(out, static_cast<uint32_t>(part->size()));
  for (const QByteArray* part : parts) out.append(*part);
  return out;
}

std::optional<TPictureDetailsClip> ReadPictureClip(std::span<const uint8_t> data,
                                                   std::string* why) {
  auto refuse = [why](const char* reason) -> std::optional<TPictureDetailsClip> {
    if (why != nullptr) *why = reason;
    return std::nullopt;
  };
  if (data.size() < PictureClipHeaderSize) return refuse(kDamagedClipMessage);
  if (std::memcmp(data.data(), PictureClipMagic, sizeof PictureClipMagic) != 0)
    return refuse(kDamagedClipMessage);
  // The two version bytes are read little-endian, so only 01 00 is accepted.
  if ((data[4] | data[5] << 8) != PictureClipVersion) return refuse(kDamagedClipMessage);
  const uint32_t caps[4] = {PictureClipMaxTitle, PictureClipMaxComment, PictureClipMaxID,
                            PictureClipMaxPicture};
  std::span<const uint8_t> parts[4];
  // 64-bit sums: four lengths of 32 bits cannot overflow them.
  uint64_t at = PictureClipHeaderSize;
  for (size_t k = 0; k < 4; ++k) {
    const uint32_t length = Get32(data, 6 + 4 * k);
    // Each length is checked against its cap and against the bytes that remain; at is 64-bit, so
    // the sum cannot wrap.
    if (length > caps[k] || at + length > data.size()) return refuse(kDamagedClipMessage);
    parts[k] = data.subspan(static_cast<size_t>(at), length);
    at += length;
  }
  // Trailing bytes or a zero-length picture are refused, even when every length fits.
  if (at != data.size() || parts[3].empty()) return refuse(kDamagedClipMessage);

  const std::optional<QString> title = Utf8(parts[0]);
  const std::optional<QString> comment = Utf8(parts[1]);
  // The PNG header's size is checked before decoding, so a header that claims a huge picture never
  // reaches the decoder.
  if (!title || !comment || !PngFits(parts[3])) return refuse(kDamagedClipMessage);
  TPictureBitmap bitmap;
  try {
    TDecodeOptions options;
    // 2048 × 2048 = 4,194,304 pixels, computed in 64 bits.
    options.MaxPixels = int64_t{PictureClipMaxSide} * PictureClipMaxSide;
    bitmap = DecodeWithQt(parts[3], TPictureFormat::Png, options);
  } catch (const EPictureError& error) {
    return refuse(error.what());
  }
  if (bitmap.IsEmpty()) return refuse(kDamagedClipMessage);

  TPictureDetailsClip clip;
  TPictureDetails& details = clip.Details();
  details.SetTitle(*title);
  details.SetComment(*comment);
  // Cleared after the setters, so a read clip always starts with both flags false.
  details.TitleModified = false;
  details.CommentModified = false;
  details.ID.assign(parts[2].begin(), parts[2].end());
  clip.SetBitmap(ToQImage(bitmap));
  return clip;
}

}  // namespace qv
