/*
 * A plain-text QLabel that calls OnClick when a left press and its release both land on it.
 * Without OnClick, mouse events go to QLabel unchanged. FitHeight resizes the label to its text at
 * the current width.
 */
#include "ClickLabel.h"

#include <QMouseEvent>

namespace qv {

TClickLabel::TClickLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setTextInteractionFlags(Qt::NoTextInteraction);
}

void TClickLabel::FitHeight() {
  const int lineHeight = fontMetrics().height();
  // Empty or unwrapped text gets one line's height, and wrapped text gets its height at the
  // current width. Neither is ever less than one line.
  const int textHeight = text().isEmpty() || !wordWrap() ? lineHeight : heightForWidth(width());
  resize(width(), std::max(lineHeight, textHeight));
}

void TClickLabel::mousePressEvent(QMouseEvent* event) {
  if (!OnClick) {
    QLabel::mousePressEvent(event);
    return;
  }
  if (event->button() == Qt::LeftButton) FPressed = true;
  event->accept();
}

void TClickLabel::mouseReleaseEvent(QMouseEvent* event) {
  if (!OnClick) {
    QLabel::mouseReleaseEvent(event);
    return;
  }
  // A release outside the label, or one without a left press first, is not a click.
  const bool click =
      FPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  if (event->button() == Qt::LeftButton) FPressed = false;
  event->accept();
  // OnClick runs last, after FPressed is cleared and the event is accepted.
  if (click) OnClick(*this);
}

}  // namespace qv
