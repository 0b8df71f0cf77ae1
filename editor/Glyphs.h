#pragma once
// The window's own pictures, compiled in under ":/glyphs/<control name>.png".
// A missing picture gives an empty one: the control shows its caption alone.
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace qv {

QPixmap GlyphPixmap(const QString& name);
QIcon GlyphIcon(const QString& name);

}  // namespace qv
