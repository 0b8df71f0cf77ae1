/*
 * Paints a push button by hand: paintEvent packs focus, pressed, disabled and hover into od bits
 * for DoDrawFace, then for DoDrawText, which draws the glyph frame and the caption over the face.
 * Setters store their value and repaint; the shape, rounding and border ones also rebuild the
 * widget mask, as every resize does. With animation on, a click starts a timer whose ticks
 * alternate the face colour, then stop it and fire OnClickAnimation.
 */
#include "GButton.h"

#include <QBitmap>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include "Colors.h"

namespace qv {

namespace {

constexpr int kFlashIntervalMs = 80;
constexpr int kFlashSteps = 4;

// Code points below 33 count as blanks, so spaces, tabs, line ends and other control characters
// are removed, at the two ends only; a text of nothing but blanks gives an empty string.
QString TrimBlanks(const QString& text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && text[begin].unicode() < 33) ++begin;
  while (end > begin && text[end - 1].unicode() < 33) --end;
  return text.mid(begin, end - begin);
}

// The frame of a picture strip with its lower-left colour made transparent.
QPixmap FramePixmap(const QImage& frame, bool transparent) {
  QPixmap pixmap = QPixmap::fromImage(frame);
  if (transparent && !frame.isNull()) {
    // The key is read from the frame's own lower-left pixel, not the strip's, so each frame of a
    // strip can carry its own key colour.
    const QRgb key = frame.pixel(0, frame.height() - 1);
    pixmap.setMask(QBitmap::fromImage(frame.createMaskFromColor(key, Qt::MaskInColor)));
  }
  return pixmap;
}

}  // namespace

TGButton::TGButton(QWidget* parent) : QPushButton(parent) {
  FAnimationTimer.setInterval(kFlashIntervalMs);
  connect(&FAnimationTimer, &QTimer::timeout, this, [this] { TimerAnimateTimer(); });
  // The flash hangs on the clicked signal, so a press released outside the button starts none.
  connect(this, &QPushButton::clicked, this, [this] {
    if (FAnimationEnabled) StartAnimation();
  });
}

void TGButton::SetCaption(const QStringList& value) {
  FCaption = value;
  update();
}

void TGButton::SetBorderColor(TColor value) {
  if (value == FBorderColor) return;
  FBorderColor = value;
  update();
}

void TGButton::SetColorFace(TColor value) {
  if (value == FColorFace) return;
  FColorFace = value;
  update();
}

void TGButton::SetColorInvert(TColor value) {
  if (value == FColorInvert) return;
  FColorInvert = value;
  update();
}

void TGButton::SetColorDisabledTextFront(TColor value) {
  if (value == FColorDisabledTextFront) return;
  FColorDisabledTextFront = value;
  update();
}

void TGButton::SetColorDisabledTextBack(TColor value) {
  if (value == FColorDisabledTextBack) return;
  FColorDisabledTextBack = value;
  update();
}

void TGButton::SetShape(TButtonShape value) {
  if (value == FShape) return;
  FShape = value;
  UpdateRegion();
  update();
}

void TGButton::SetRoundingSize(int value) {
  if (value == FRoundingSize) return;
  FRoundingSize = value;
  UpdateRegion();
  update();
}

void TGButton::SetBorderSize(int value) {
  if (value == FBorderSize) return;
  FBorderSize = std::max(1, value);
  UpdateRegion();
  update();
}

void TGButton::SetGlyph(const QImage& value) {
  FGlyph = value;
  // Frames are assumed square: a 64 x 32 strip gives 2 frames, a null image 0.
  FNumGlyph = FGlyph.isNull() || FGlyph.height() == 0 ? 0 : FGlyph.width() / FGlyph.height();
  update();
}

void TGButton::SetNumGlyph(int value) {
  if (value == FNumGlyph) return;
  FNumGlyph = value;
  update();
}

void TGButton::SetSpacing(int value) {
  if (value == FSpacing) return;
  FSpacing = value;
  update();
}

void TGButton::SetGlyphTransparent(bool value) {
  if (value == FGlyphTransparent) return;
  FGlyphTransparent = value;
  update();
}

void TGButton::SetButtonStyle(bool isDefault) {
  if (isDefault == FDefaultState) return;
  FDefaultState = isDefault;
  update();
}

void TGButton::StartAnimation() {
  FAnimationTag = kFlashSteps;
  FAnimationTimer.start();
}

void TGButton::TimerAnimateTimer() {
  if (!isVisible()) {
    FAnimationTimer.stop();
    return;
  }
  // Steps 4, 3, 2, 1 give invert, face, invert, face, so the flash ends on the face colour.
  FFlashColor = FAnimationTag % 2 != 0 ? FColorFace : FColorInvert;
  repaint();
  // The timer stops before the callback, so Animating() is already false inside it and the face is
  // back to its own colour.
  if (--FAnimationTag <= 0) {
    FAnimationTimer.stop();
    if (OnClickAnimation) OnClickAnimation(*this);
  }
}

QString TGButton::DrawnText() const {
  // Joining before trimming strips only the outer blanks of the whole caption: the lines "\t Save
  // " and "all  " give "Save \nall", keeping the inner trailing space.
  return TrimBlanks(FCaption.join(u'\n'));
}

void TGButton::UpdateRegion() {
  switch (FShape) {
    case TButtonShape::bshRect:
      clearMask();
      break;
    case TButtonShape::bshRoundRect:
    case TButtonShape::bshCircle: {
      QPainterPath path;
      if (FShape == TButtonShape::bshCircle)
        path.addEllipse(QRectF(0, 0, width(), height()));
      else
        path.addRoundedRect(QRectF(0, 0, width(), height()), FRoundingSize / 2.0,
                            FRoundingSize / 2.0);
      // The path is flattened to a polygon, so curves become steps; the mask also limits where the
      // button takes mouse events.
      setMask(QRegion(path.toFillPolygon().toPolygon(), Qt::WindingFill));
      break;
    }
  }
}

void TGButton::resizeEvent(QResizeEvent* event) {
  QPushButton::resizeEvent(event);
  UpdateRegion();
  update();
}

void TGButton::enterEvent(QEnterEvent* event) {
  QPushButton::enterEvent(event);
  FMouseOver = true;
  update();
}

void TGButton::leaveEvent(QEvent* event) {
  QPushButton::leaveEvent(event);
  FMouseOver = false;
  update();
}

void TGButton::changeEvent(QEvent* event) {
  QPushButton::changeEvent(event);
  if (event->type() == QEvent::EnabledChange || event->type() == QEvent::FontChange) update();
}

void TGButton::paintEvent(QPaintEvent*) {
  unsigned state = 0;
  if (hasFocus()) state |= odFocused;
  if (isDown()) state |= odSelected;
  if (!isEnabled()) state |= odDisabled;
  if (FMouseOver) state |= odHotLight;
  QPainter painter(this);
  try {
    DoDrawFace(painter, state);
    DoDrawText(painter, state);
  } catch (...) {
    // A failed drawing leaves the face as far as it got.
  }
}

void TGButton::DoDrawFace(QPainter& painter, unsigned state) {
  const QColor face = ToQColor(FAnimationTimer.isActive() ? FFlashColor : FColorFace);
  const QRect r(0, 0, width(), height());
  // The border is left out only in show-border mode while the mouse is elsewhere; in moaNone it is
  // always drawn.
  const bool border =
      !(MouseOverAction == TMouseOverAction::moaShowBorder && (state & odHotLight) == 0);
  if (!border) {
    if (face.isValid()) painter.fillRect(r, face);
    return;
  }
  painter.save();
  QPen pen(ToQColor(FBorderColor));
  pen.setWidth(FBorderSize);
  pen.setJoinStyle(Qt::MiterJoin);
  painter.setPen(pen);
  painter.setBrush(face.isValid() ? QBrush(face) : QBrush());
  // A 1-pixel pen around a w x h QRect covers w + 1 by h + 1 pixels, so the outline shrinks by one
  // to stay inside the widget.
  const QRect outline = r.adjusted(0, 0, -1, -1);
  switch (FShape) {
    case TButtonShape::bshRoundRect:
      painter.drawRoundedRect(outline, FRoundingSize / 2.0, FRoundingSize / 2.0);
      break;
    case TButtonShape::bshCircle:
      painter.drawEllipse(outline);
      break;
    case TButtonShape::bshRect:
      painter.drawRect(outline);
      break;
  }
  painter.restore();
}

void TGButton::DoDrawText(QPainter& painter, unsigned state) {
  const QString text = DrawnText();
  painter.save();
  painter.setFont(font());
  const int flags = Qt::AlignHCenter | Qt::TextWordWrap;
  const QRect measured =
      text.isEmpty() ? QRect()
                     : painter.fontMetrics().boundingRect(QRect(0, 0, width(), 0), flags, text);
  const int textWidth = measured.width();
  const int textHeight = measured.height();
  const int left = (width() - textWidth) / 2;
  int top = (height() - textHeight) / 2;
  if (!FGlyph.isNull()) {
    const int glyphHeight = FGlyph.height();
    const int total = glyphHeight + textHeight + FSpacing;
    // Glyph and text are centred as one block with Spacing between them: a 60-high button with a
    // 32-high glyph and no text gives top = 14 + 32 = 46, with the glyph drawn at rows 14 to 45.
    top = (height() - total) / 2 + glyphHeight + FSpacing;
    if (FNumGlyph > 0) {
      const int frameWidth = FGlyph.width() / FNumGlyph;
      const int frameIndex = FNumGlyph > 1 && (state & odDisabled) != 0 ? 1 : 0;
      const QImage frame = FNumGlyph == 1
                               ? FGlyph
                               : FGlyph.copy(frameIndex * frameWidth, 0, frameWidth, glyphHeight);
      painter.drawPixmap((width() - frame.width()) / 2, top - glyphHeight - FSpacing,
                         FramePixmap(frame, FGlyphTransparent));
    }
  }
  if (!text.isEmpty()) {
    const int drawFlags = flags | Qt::TextDontClip;
    const QRect place(left, top, textWidth, textHeight);
    if ((state & odDisabled) != 0) {
      // The back copy goes first, one pixel down and one to the right (two for a bold font), so
      // the front copy leaves it showing as an emboss.
      const int shift = font().bold() ? 2 : 1;
      painter.setPen(ToQColor(FColorDisabledTextBack));
      painter.drawText(place.translated(shift, 1), drawFlags, text);
      painter.setPen(ToQColor(FColorDisabledTextFront));
      painter.drawText(place, drawFlags, text);
    } else {
      painter.setPen(palette().color(QPalette::ButtonText));
      painter.drawText(place, drawFlags, text);
    }
  }
  painter.restore();
}

}  // namespace qv
