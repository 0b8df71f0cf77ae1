#include "Glyphs.h"

#include <QFile>

#ifdef QV_HAS_GLYPHS
// Outside any namespace, as the resource's initialiser is declared there.
static void InitGlyphResources() {
  Q_INIT_RESOURCE(glyphs);
}
#endif

namespace qv {

namespace {

void EnsureGlyphResources() {
#ifdef QV_HAS_GLYPHS
  // Kept from a static library only when something calls it.
  static const bool done = (InitGlyphResources(), true);
  (void)done;
#endif
}

}  // namespace

QPixmap GlyphPixmap(const QString& name) {
  EnsureGlyphResources();
  const QString path = QStringLiteral(":/glyphs/") + name + QStringLiteral(".png");
  if (!QFile::exists(path)) return {};
  return QPixmap(path);
}

QIcon GlyphIcon(const QString& name) {
  const QPixmap pixmap = GlyphPixmap(name);
  if (pixmap.isNull()) return {};
  // A strip of square frames: the first is the normal look, the second the
  // disabled one.
  const int side = pixmap.height();
  if (side <= 0 || pixmap.width() < 2 * side) return QIcon(pixmap);
  QIcon icon;
  icon.addPixmap(pixmap.copy(0, 0, side, side), QIcon::Normal);
  icon.addPixmap(pixmap.copy(side, 0, side, side), QIcon::Disabled);
  return icon;
}

}  // namespace qv
