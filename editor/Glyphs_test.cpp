#include "Glyphs.h"

#include <gtest/gtest.h>

#include <QImage>

namespace qv {
namespace {

// Tool-button pictures are strips of a normal and a disabled frame; a button
// must show one frame, never the strip.
TEST(Glyphs, AStripGivesOneSquareFrameForEachLook) {
  const QPixmap strip = GlyphPixmap(QStringLiteral("ToolButtonNew"));
  ASSERT_FALSE(strip.isNull());
  ASSERT_EQ(strip.width(), 2 * strip.height());
  const int side = strip.height();
  const QIcon icon = GlyphIcon(QStringLiteral("ToolButtonNew"));
  const QImage normal = icon.pixmap(side, side, QIcon::Normal).toImage();
  const QImage disabled = icon.pixmap(side, side, QIcon::Disabled).toImage();
  EXPECT_EQ(normal.size(), QSize(side, side));
  EXPECT_EQ(normal.convertToFormat(QImage::Format_ARGB32),
            strip.copy(0, 0, side, side).toImage().convertToFormat(QImage::Format_ARGB32));
  EXPECT_EQ(disabled.convertToFormat(QImage::Format_ARGB32),
            strip.copy(side, 0, side, side).toImage().convertToFormat(QImage::Format_ARGB32));
}

TEST(Glyphs, ASquarePictureIsItsOwnIconAndAMissingOneIsEmpty) {
  const QIcon icon = GlyphIcon(QStringLiteral("Quorvalimbrette"));
  EXPECT_FALSE(icon.isNull());
  EXPECT_TRUE(GlyphIcon(QStringLiteral("NoSuchGlyph")).isNull());
}

}  // namespace
}  // namespace qv
