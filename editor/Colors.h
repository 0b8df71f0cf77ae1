#pragma once
// The class library's colour values on the screen: plain 0x00BBGGRR colours,
// system colours (high byte 0x80) through the palette's roles, and clNone.
#include <QColor>
#include <QPalette>
#include <QWidget>

#include "collection/Details.h"

namespace qv {

inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clBtnShadow = static_cast<TColor>(0x80000010);
// The grey of empty picture places: red, green and blue 238.
inline constexpr TColor kPictureGrey = 15658734;

// An invalid QColor for clNone (nothing is to be filled).
QColor ToQColor(TColor color);

// Sets the colour of one palette role of a widget; clNone changes nothing.
void SetWidgetColor(QWidget& widget, QPalette::ColorRole role, TColor color);

}  // namespace qv
