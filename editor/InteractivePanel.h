#pragma once
// A panel that clips itself to a rectangle or a rounded rectangle and paints
// its face and border in the colours of its state: disabled, normal or with
// the mouse over it.  Thumbnails, the main picture, the pads and the dialogs'
// previews are such panels.
#include <QRegion>
#include <QWidget>
#include <functional>
#include <memory>

#include "collection/Details.h"

namespace qv {

class TInteractivePanel;

// The colour pair of one state.
class TInteractiveState : public TPersistent {
 public:
  TColor BorderColor() const { return FBorderColor; }
  TColor Color() const { return FColor; }
  // A real change fires OnPropertyChanged; the same value fires nothing.
  void SetBorderColor(TColor value);
  void SetColor(TColor value);
  // Copies both colours through the setters; another class of source is ignored.
  void Assign(const TPersistent& source) override;
  virtual bool IsColorStored() const { return true; }

  std::function<void(TInteractiveState&)> OnPropertyChanged;

 private:
  void Changed();

  TColor FBorderColor = static_cast<TColor>(0x80000010);  // clBtnShadow
  TColor FColor = clBtnFace;
};

enum class TInteractiveShape {
  ishapeDefault,
  ishapeRect,
  ishapeRoundedSmall,
  ishapeRoundedMedium,
  ishapeRoundedLarge
};

class TInteractivePanel : public QWidget {
 public:
  explicit TInteractivePanel(QWidget* parent = nullptr);
  ~TInteractivePanel() override;

  bool Interactive() const { return FInteractive; }
  TInteractiveShape Shape() const { return FShape; }
  TInteractiveState& StateDisabled() { return *FStateDisabled; }
  TInteractiveState& StateNormal() { return *FStateNormal; }
  TInteractiveState& StateMouseOver() { return *FStateMouseOver; }
  bool MouseOver() const { return FMouseOver; }

  // Repaints also when the value stays.
  virtual void SetInteractive(bool value);
  virtual void SetShape(TInteractiveShape value);
  // Copy the colours of the given state; the panel keeps its own objects.
  virtual void SetStateDisabled(const TInteractiveState& value);
  virtual void SetStateNormal(const TInteractiveState& value);
  virtual void SetStateMouseOver(const TInteractiveState& value);

  // The panel's own colour: the default shape paints its face with it.
  TColor Color() const { return FColor; }
  void SetColor(TColor value);
  int BorderWidth() const { return FBorderWidth; }
  void SetBorderWidth(int value);
  int Tag = 0;

  // A child kept filling the area inside the border, like a control aligned
  // to the client area.
  void SetClientControl(QWidget* control);
  QRect ClientRect() const;

  // The state whose colours the face and border of a shaped panel take
  // (Interactive false always gives the normal state).
  TInteractiveState& FaceState();
  // The state the panel's own colour follows (Interactive not consulted).
  TInteractiveState& ColorState();
  // The outline of the current shape at the current size.
  QRegion ShapeRegion() const;
  static QRegion ShapeRegion(TInteractiveShape shape, int width, int height);

  std::function<void(TInteractivePanel&)> OnClick;
  std::function<void(TInteractivePanel&)> OnMouseEnter;
  std::function<void(TInteractivePanel&)> OnMouseLeave;
  // Fired at the end of painting a shaped panel.
  std::function<void(TInteractivePanel&, QPainter&)> OnPaint;

  virtual void Click();
  virtual void DoMouseEnter();
  virtual void DoMouseLeave();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

  virtual void UpdateRegion();
  virtual void DrawFace(QPainter& painter);
  virtual void DrawBorder(QPainter& painter);
  virtual void StatePropertyChanged(TInteractiveState& sender);

 private:
  void PlaceClientControl();

  bool FMouseOver = false;
  bool FInteractive = true;
  bool FPressed = false;
  TInteractiveShape FShape = TInteractiveShape::ishapeDefault;
  TColor FColor = clBtnFace;
  int FBorderWidth = 0;
  QWidget* FClientControl = nullptr;
  std::unique_ptr<TInteractiveState> FStateNormal;
  std::unique_ptr<TInteractiveState> FStateDisabled;
  std::unique_ptr<TInteractiveState> FStateMouseOver;
};

}  // namespace qv
