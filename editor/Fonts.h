#pragma once
// Fonts of the window, every size in pixels so that the screen's resolution
// cannot move the layout.
#include <QFont>

namespace qv {

// "Verdana" where it is installed, else DejaVu Sans.
QFont VerdanaFont(int pixelSize, bool bold = false, bool underline = false);
// The program's default sans font.
QFont DefaultFont(int pixelSize, bool bold = false);

// 8 points of the original screens.
inline constexpr int kPixels8pt = 11;
inline constexpr int kPixels7pt = 9;

}  // namespace qv
