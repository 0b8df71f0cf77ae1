/*
 * Makes fonts sized in pixels rather than points. VerdanaFont lists two families, the second used
 * where the first is missing, and can add underline; DefaultFont names one family.
 */
#include "Fonts.h"

#include <QStringList>

namespace qv {

QFont VerdanaFont(int pixelSize, bool bold, bool underline) {
  QFont font;
  font.setFamilies({QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans")});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  font.setUnderline(underline);
  return font;
}

QFont DefaultFont(int pixelSize, bool bold) {
  QFont font;
  font.setFamilies({QStringLiteral("DejaVu Sans")});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  return font;
}

}  // namespace qv
