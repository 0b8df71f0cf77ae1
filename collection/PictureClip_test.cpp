/*
 * Tests that a written clip reads back with its texts, ID and pixels, and that the writer refuses
 * an empty or oversized bitmap. A table of broken clips checks that each one is refused and gets
 * the expected reason. Layout builds the bytes by hand without the writer, so the length fields
 * can be set to any value, including ones that do not match the bodies.
 */
#include "PictureClip.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <functional>
#include <string>
#include <vector>

#include "imaging/PictureBitmap.h"

namespace qv {
namespace {

using TBytes = std::vector<uint8_t>;

QImage Picture(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x * 7 % 256, y * 5 % 256, 90));
  return image;
}

TPictureDetailsClip Clip(const QString& title, const QString& comment, const QImage& image) {
  TPictureDetails details;
  details.SetTitle(title);
  details.SetComment(comment);
  details.ID = "7";
  // Set only to show that the rotation is not carried: the read clip has 0.
  details.RotateDegree = -90;
  TPictureDetailsClip clip;
  clip.SetDetails(details);
  clip.SetBitmap(image);
  return clip;
}

TBytes Bytes(const QByteArray& a) {
  return TBytes(a.begin(), a.end());
}

TBytes Png(const QImage& image) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return Bytes(png);
}

void Set32(TBytes& b, size_t at, uint32_t v) {
  // Writes the bytes little-endian, as the reader's Get32 expects.
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// A clip of our own layout with the given parts, lengths as they are.
TBytes Layout(const std::string& title, const std::string& comment, const std::string& id,
              const TBytes& picture) {
  // The magic, then version 1 as the two bytes 1, 0.
  TBytes b = {'Q', 'V', 'P', 'C', 1, 0};
  // Zero-fills the four length slots so that Set32 can overwrite them in place.
  b.resize(22);
  Set32(b, 6, static_cast<uint32_t>(title.size()));
  Set32(b, 10, static_cast<uint32_t>(comment.size()));
  Set32(b, 14, static_cast<uint32_t>(id.size()));
  Set32(b, 18, static_cast<uint32_t>(picture.size()));
  b.insert(b.end(), title.begin(), title.end());
  b.insert(b.end(), comment.begin(), comment.end());
  b.insert(b.end(), id.begin(), id.end());
  b.insert(b.end(), picture.begin(), picture.end());
  return b;
}

TEST(PictureClip, CarriesTitleCommentIdAndPixels) {
  const QImage image = Picture(40, 30);
  // The title starts with a byte-order mark and holds multi-byte characters, to check that both
  // survive unchanged.
  const QString title = QString::fromUtf8(
      "\xEF\xBB\xBF"
      "Caf\xC3\xA9 \xF0\x9F\x98\x80");
  // A CR LF pair inside the comment must come back as it was.
  const QString comment = QStringLiteral("First line\r\nSecond");
  const QByteArray bytes = WritePictureClip(Clip(title, comment, image));
  EXPECT_TRUE(bytes.startsWith("QVPC\x01\x00"));

  const auto clip = ReadPictureClip(Bytes(bytes));
  ASSERT_TRUE(clip.has_value());
  EXPECT_EQ(clip->Details().Title(), title);
  EXPECT_EQ(clip->Details().Comment(), comment);
  EXPECT_EQ(clip->Details().ID, "7");
  // Flags and the turn are the pasting slot's own.
  EXPECT_FALSE(clip->Details().TitleModified);
  EXPECT_FALSE(clip->Details().CommentModified);
  EXPECT_EQ(clip->Details().RotateDegree, 0);
  // The decoded bitmap may use another pixel format, so it is converted before comparing.
  EXPECT_EQ(clip->Bitmap().convertToFormat(QImage::Format_RGB32), image);
}

TEST(PictureClip, ThePictureMustBeThere) {
  EXPECT_THROW(WritePictureClip(Clip(QStringLiteral("t"), QString(), QImage())), EPictureError);
  // A width of 2049 is one pixel over PictureClipMaxSide.
  EXPECT_THROW(WritePictureClip(Clip(QStringLiteral("t"), QString(), Picture(2049, 2))),
               EPictureError);
}

TEST(PictureClip, AHostileClipIsNoPicture) {
  const TBytes png = Png(Picture(8, 6));
  const TBytes good = Layout("Title", "Comment", "3", png);
  // The unchanged clip must be accepted, so each case below fails only because of its own change.
  ASSERT_TRUE(ReadPictureClip(good).has_value());
  // Cutting 20 bytes from the end leaves a valid header but an incomplete image, so the failure
  // comes from the decoder.
  TBytes truncatedPng(png.begin(), png.end() - 20);

  struct TCase {
    const char* What;
    TBytes Bytes;
  };
  auto changed = [&](const std::function<void(TBytes&)>& change) {
    TBytes b = good;
    change(b);
    return b;
  };
  std::vector<TCase> cases = {
      {"empty", {}},
      {"shorter than the header", TBytes(good.begin(), good.begin() + 21)},
      {"another magic", changed([](TBytes& b) { b[0] = 'X'; })},
      {"version 2", changed([](TBytes& b) { b[4] = 2; })},
      {"version 0", changed([](TBytes& b) { b[4] = 0; })},
      {"one byte missing", TBytes(good.begin(), good.end() - 1)},
      {"a byte too many", changed([](TBytes& b) { b.push_back(0); })},
      {"title past the end", changed([](TBytes& b) { Set32(b, 6, 0xFFFFFFFF); })},
      {"comment past the end", changed([](TBytes& b) { Set32(b, 10, 0xFFFFFFF0); })},
      {"ID past the end", changed([](TBytes& b) { Set32(b, 14, 0x7FFFFFFF); })},
      {"picture past the end", changed([](TBytes& b) { Set32(b, 18, 0xFFFFFFFF); })},
      {"lengths that wrap 32 bits", changed([](TBytes& b) {
         // In 32 bits these two lengths sum to 2^32 and wrap to 0; here the 64 KiB title cap
         // already refuses the first one.
         Set32(b, 6, 0x80000000);
         Set32(b, 10, 0x80000000);
       })},
      {"title over its cap", Layout(std::string(PictureClipMaxTitle + 1, 'a'), "", "1", png)},
      {"comment over its cap", Layout("", std::string(PictureClipMaxComment + 1, 'a'), "1", png)},
      {"ID over its cap", Layout("", "", std::string(PictureClipMaxID + 1, '1'), png)},
      {"no picture", Layout("t", "c", "1", {})},
      {"title not UTF-8", Layout("\xC3\x28", "", "1", png)},
      {"comment not UTF-8", Layout("", "\xFF", "1", png)},
      {"picture not PNG", Layout("t", "", "1", TBytes(png.size(), 0x42))},
      {"picture truncated", Layout("t", "", "1", truncatedPng)},
      {"picture wider than 2048", Layout("t", "", "1", Png(Picture(2049, 1)))},
      {"picture higher than 2048", Layout("t", "", "1", Png(Picture(1, 2049)))},
      {"picture header claims 65535 x 65535", changed([&](TBytes& b) {
         // The picture starts at b.size() - png.size(), and its IHDR width is 16 bytes in.
         const size_t ihdr = b.size() - png.size() + 16;
         // Set32 writes 00 00 FF FF, which PNG reads big-endian as 65535.
         Set32(b, ihdr, 0xFFFF0000);
         Set32(b, ihdr + 4, 0xFFFF0000);
       })},
  };
  for (const TCase& c : cases) {
    std::string why;
    EXPECT_FALSE(ReadPictureClip(c.Bytes, &why).has_value()) << c.What;
    // A picture cut short is the decoder's to explain; the rest is damage.
    const bool cut = std::string(c.What) == "picture truncated";
    // Only the truncated case reaches the decoder, whose reason is passed on through why; every
    // other case is refused earlier with kDamagedClipMessage.
    EXPECT_EQ(why, cut ? "The PNG picture is truncated." : kDamagedClipMessage) << c.What;
  }
}

}  // namespace
}  // namespace qv
