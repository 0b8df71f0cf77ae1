/*
 * Paints a widget whose face and border colours come from one of three owned TInteractiveState
 * objects, chosen by whether the widget is enabled, has the mouse over it and is interactive. Each
 * state reports a real colour change through its callback to StatePropertyChanged, which
 * recomputes the panel's own colour and repaints. The default shape fills the whole rectangle and
 * draws a bevel. Every other shape is clipped by a mask and painted face first, then border, from
 * ShapeRegion; that region must be rebuilt on each resize or shape change. Enter, leave, and a
 * left press released inside the panel fire the matching callbacks.
 */
#include "InteractivePanel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "Colors.h"

namespace qv {

// ---------------------------------------------------------------------------
// TInteractiveState

void TInteractiveState::SetBorderColor(TColor value) {
  // Returning before the assignment keeps an equal value from firing OnPropertyChanged and
  // repainting the panel.
  if (value == FBorderColor) return;
  FBorderColor = value;
  Changed();
}

void TInteractiveState::SetColor(TColor value) {
  if (value == FColor) return;
  FColor = value;
  Changed();
}

void TInteractiveState::Assign(const TPersistent& source) {
  // Any other TPersistent fails the cast and leaves both colours untouched, with no callback
  // fired.
  const auto* state = dynamic_cast<const TInteractiveState*>(&source);
  if (state == nullptr) return;
  // Going through the setters makes each colour that really differs fire once, so a source that
  // differs only in its border colour fires one change.
  SetBorderColor(state->FBorderColor);
  SetColor(state->FColor);
}

void TInteractiveState::Changed() {
  if (OnPropertyChanged) OnPropertyChanged(*this);
}

// ---------------------------------------------------------------------------
// TInteractivePanel

TInteractivePanel::TInteractivePanel(QWidget* parent)
    : QWidget(parent),
      FStateNormal(std::make_unique<TInteractiveState>()),
      FStateDisabled(std::make_unique<TInteractiveState>()),
      FStateMouseOver(std::make_unique<TInteractiveState>()) {
  // The states are owned by the panel and destroyed with it, so the captured this outlives every
  // callback they can fire.
  for (TInteractiveState* state : {FStateNormal.get(), FStateDisabled.get(), FStateMouseOver.get()})
    state->OnPropertyChanged = [this](TInteractiveState& sender) { StatePropertyChanged(sender); };
  // The face is painted by paintEvent alone, never erased first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

TInteractivePanel::~TInteractivePanel() = default;

void TInteractivePanel::SetInteractive(bool value) {
  // There is no equality check, so setting the same value still schedules a repaint.
  FInteractive = value;
  update();
}

void TInteractivePanel::SetShape(TInteractiveShape value) {
  if (value == FShape) return;
  FShape = value;
  // The mask is rebuilt before the repaint, so the new outline clips the next paint.
  UpdateRegion();
  update();
}

void TInteractivePanel::SetStateDisabled(const TInteractiveState& value) {
  FStateDisabled->Assign(value);
}

void TInteractivePanel::SetStateNormal(const TInteractiveState& value) {
  FStateNormal->Assign(value);
}

void TInteractivePanel::SetStateMouseOver(const TInteractiveState& value) {
  FStateMouseOver->Assign(value);
}

void TInteractivePanel::SetColor(TColor value) {
  FColor = value;
  update();
}

void TInteractivePanel::SetBorderWidth(int value) {
  // A negative width is clamped to zero, so -3 draws no frame and gives a client area equal to the
  // whole panel.
  FBorderWidth = std::max(0, value);
  PlaceClientControl();
  update();
}

void TInteractivePanel::SetClientControl(QWidget* control) {
  FClientControl = control;
  PlaceClientControl();
}

QRect TInteractivePanel::ClientRect() const {
  // Shrinks the rectangle by the border on every side: a 40 by 30 panel with border 2 gives a 36
  // by 26 area at (2, 2).
  return rect().adjusted(FBorderWidth, FBorderWidth, -FBorderWidth, -FBorderWidth);
}

void TInteractivePanel::PlaceClientControl() {
  if (FClientControl != nullptr) FClientControl->setGeometry(ClientRect());
}

TInteractiveState& TInteractivePanel::FaceState() {
  // A non-interactive panel keeps the normal state's colours whether it is disabled or hovered.
  if (!FInteractive) return *FStateNormal;
  return ColorState();
}

TInteractiveState& TInteractivePanel::ColorState() {
  // Disabled wins over mouse over, so a disabled panel under the pointer still takes the disabled
  // colours.
  if (!isEnabled()) return *FStateDisabled;
  if (FMouseOver) return *FStateMouseOver;
  return *FStateNormal;
}

QRegion TInteractivePanel::ShapeRegion(TInteractiveShape shape, int width, int height) {
  // The corner value acts as the rounding's diameter: the path below uses half of it as the
  // radius, which is 5 pixels for the small shape.
  int corner = 0;
  switch (shape) {
    case TInteractiveShape::ishapeDefault:
    case TInteractiveShape::ishapeRect:
      return QRegion(0, 0, width, height);
    case TInteractiveShape::ishapeRoundedSmall:
      corner = 10;
      break;
    case TInteractiveShape::ishapeRoundedMedium:
      corner = 25;
      break;
    case TInteractiveShape::ishapeRoundedLarge:
      corner = 50;
      break;
  }
  // One pixel beyond the size, so that the right and bottom edges belong to
  // the shape like the left and top ones.
  QPainterPath path;
  path.addRoundedRect(QRectF(0, 0, width + 1, height + 1), corner / 2.0, corner / 2.0);
  // Intersecting with the widget rectangle drops the extra pixel row and column again, so the
  // region never reaches past width by height.
  return QRegion(path.toFillPolygon().toPolygon(), Qt::WindingFill) & QRegion(0, 0, width, height);
}

QRegion TInteractivePanel::ShapeRegion() const {
  return ShapeRegion(FShape, width(), height());
}

void TInteractivePanel::UpdateRegion() {
  switch (FShape) {
    case TInteractiveShape::ishapeDefault:
    case TInteractiveShape::ishapeRect:
      // A mask of the whole rectangle clips nothing.
      clearMask();
      break;
    default:
      // A widget mask clips the rounded corners out of the widget itself, so nothing is painted
      // there.
      setMask(ShapeRegion());
      break;
  }
}

void TInteractivePanel::resizeEvent(QResizeEvent* event) {
  // The shape region depends on the size, so a resize must rebuild the mask and re-place the
  // client control.
  QWidget::resizeEvent(event);
  UpdateRegion();
  PlaceClientControl();
  update();
}

void TInteractivePanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (FShape == TInteractiveShape::ishapeDefault) {
    // The plain panel copies ColorState's colour into FColor on each paint, so it follows hover
    // and disabled even when Interactive is false. OnPaint never fires for this shape.
    FColor = ColorState().Color();
    // The plain panel: its face and a raised bevel.
    const QRect r = rect();
    painter.fillRect(r, ToQColor(FColor));
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());
    return;
  }
  DrawFace(painter);
  DrawBorder(painter);
  if (OnPaint) OnPaint(*this, painter);
}

void TInteractivePanel::DrawFace(QPainter& painter) {
  const QColor color = ToQColor(FaceState().Color());
  // When ToQColor gives an invalid colour, the face is left unpainted instead of filled.
  if (!color.isValid()) return;
  painter.save();
  painter.setClipRegion(ShapeRegion());
  painter.fillRect(rect(), color);
  painter.restore();
}

void TInteractivePanel::DrawBorder(QPainter& painter) {
  if (FBorderWidth == 0) return;
  const QColor color = ToQColor(FaceState().BorderColor());
  if (!color.isValid()) return;
  // The frame is what the shape loses when it is shifted by the border width
  // in each of the four directions.
  const QRegion outer = ShapeRegion();
  const int w = FBorderWidth;
  // A pixel stays in the inner region only if it lies in the shape under every shift. For a 40 by
  // 30 rectangle with border 2, the inner part spans x 2 to 37 and y 2 to 27, leaving a 2-pixel
  // ring; for rounded shapes the ring follows the curve.
  const QRegion inner = outer & outer.translated(w, 0) & outer.translated(-w, 0) &
                        outer.translated(0, w) & outer.translated(0, -w);
  painter.save();
  painter.setClipRegion(outer - inner);
  painter.fillRect(rect(), color);
  painter.restore();
}

void TInteractivePanel::StatePropertyChanged(TInteractiveState&) {
  // Keeps the own colour in step with whichever state the panel is currently in, not only with the
  // state that changed.
  FColor = ColorState().Color();
  update();
}

void TInteractivePanel::DoMouseEnter() {
  FMouseOver = true;
  // The repaint is skipped when the panel is not interactive, but the callback fires either way.
  if (FInteractive) update();
  if (OnMouseEnter) OnMouseEnter(*this);
}

void TInteractivePanel::DoMouseLeave() {
  FMouseOver = false;
  if (FInteractive) update();
  if (OnMouseLeave) OnMouseLeave(*this);
}

void TInteractivePanel::Click() {
  if (OnClick) OnClick(*this);
}

void TInteractivePanel::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  DoMouseEnter();
}

void TInteractivePanel::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  DoMouseLeave();
}

void TInteractivePanel::mousePressEvent(QMouseEvent* event) {
  // Accepted, so that the release comes back here.
  if (event->button() == Qt::LeftButton) FPressed = true;
  event->accept();
}

void TInteractivePanel::mouseReleaseEvent(QMouseEvent* event) {
  // A click needs a left press that began on this panel and a left release inside its rectangle. A
  // release elsewhere only clears the press.
  const bool click =
      FPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  if (event->button() == Qt::LeftButton) FPressed = false;
  event->accept();
  if (click) Click();
}

void TInteractivePanel::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Enabling or disabling changes which state ColorState and FaceState return, so the panel
  // repaints.
  if (event->type() == QEvent::EnabledChange) update();
}

}  // namespace qv
