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
  return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}

}  // namespace qv
