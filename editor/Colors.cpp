#include "Colors.h"

#include <QApplication>

namespace qv {

namespace {

// System colour indexes as the class library numbers them, to the role of
// Qt's palette that plays the same part.
QColor SystemColor(uint32_t index) {
  const QPalette palette = QApplication::palette();
  switch (index) {
    case 5:  // clWindow
      return palette.color(QPalette::Base);
    case 6:  // clWindowFrame
    case 8:  // clWindowText
    case 7:  // clMenuText
    case 9:  // clCaptionText
      return palette.color(QPalette::WindowText);
    case 13:  // clHighlight
    case 29:  // clMenuHighlight
      return palette.color(QPalette::Highlight);
    case 14:  // clHighlightText
      return palette.color(QPalette::HighlightedText);
    case 16:  // clBtnShadow
      return palette.color(QPalette::Dark);
    case 17:  // clGrayText
      return palette.color(QPalette::Disabled, QPalette::Text);
    case 18:  // clBtnText
      return palette.color(QPalette::ButtonText);
    case 20:  // clBtnHighlight
      return palette.color(QPalette::Light);
    case 21:  // cl3DDkShadow
      return palette.color(QPalette::Shadow);
    case 22:  // cl3DLight
      return palette.color(QPalette::Midlight);
    case 23:  // clInfoText
      return palette.color(QPalette::ToolTipText);
    case 24:  // clInfoBk
      return palette.color(QPalette::ToolTipBase);
    case 26:  // clHotLight
      return palette.color(QPalette::Link);
    default:  // clBtnFace and the rest of the window frame colours
      return palette.color(QPalette::Window);
  }
}

}  // namespace

QColor ToQColor(TColor color) {
  if (color == clNone) return {};
  const auto value = static_cast<uint32_t>(color);
  if ((value & 0xFF000000u) == 0x80000000u) return SystemColor(value & 0xFF);
  return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                static_cast<int>((value >> 16) & 0xFF));
}

void SetWidgetColor(QWidget& widget, QPalette::ColorRole role, TColor color) {
  const QColor c = ToQColor(color);
  if (!c.isValid()) return;
  QPalette palette = widget.palette();
  palette.setColor(role, c);
  widget.setPalette(palette);
}

}  // namespace qv
