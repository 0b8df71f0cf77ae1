/*
 * Paints through the owner's OnPaint callback, doing nothing when it is unset, and lets mouse
 * events pass to widgets beneath; with fillParent it filters its parent's resize events to keep
 * covering the parent's whole rect.
 */
#include "PaintBox.h"

#include <QEvent>
#include <QPainter>

namespace qv {

TPaintBox::TPaintBox(QWidget* parent, bool fillParent) : QWidget(parent), FFillParent(fillParent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  if (FFillParent && parent != nullptr) {
    parent->installEventFilter(this);
    setGeometry(parent->rect());
  }
}

bool TPaintBox::eventFilter(QObject* watched, QEvent* event) {
  if (FFillParent && watched == parentWidget() && event->type() == QEvent::Resize)
    setGeometry(parentWidget()->rect());
  // Returning false lets the parent handle its own resize as usual.
  return false;
}

void TPaintBox::paintEvent(QPaintEvent*) {
  if (!OnPaint) return;
  QPainter painter(this);
  OnPaint(*this, painter);
}

}  // namespace qv
