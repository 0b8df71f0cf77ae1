#pragma once
// A push button that draws itself: a one-colour face in a rectangle, rounded
// rectangle or ellipse (the button is clipped to the same shape), a border
// always or only under the mouse, a picture from a strip of equal frames, a
// centred multi-line caption, an embossed caption when disabled and a short
// colour flash after a click.
#include <QImage>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <functional>

#include "collection/Details.h"

namespace qv {

enum class TButtonShape { bshRect, bshRoundRect, bshCircle };
enum class TMouseOverAction { moaNone, moaShowBorder };

// The owner-draw state of one painting.
enum TOwnerDrawState : unsigned {
  odSelected = 1,
  odDisabled = 4,
  odFocused = 16,
  odHotLight = 64,
};

class TGButton : public QPushButton {
 public:
  explicit TGButton(QWidget* parent = nullptr);

  const QStringList& Caption() const { return FCaption; }
  void SetCaption(const QStringList& value);

  TColor BorderColor() const { return FBorderColor; }
  void SetBorderColor(TColor value);
  TColor ColorFace() const { return FColorFace; }
  void SetColorFace(TColor value);
  TColor ColorInvert() const { return FColorInvert; }
  void SetColorInvert(TColor value);
  TColor ColorDisabledTextFront() const { return FColorDisabledTextFront; }
  void SetColorDisabledTextFront(TColor value);
  TColor ColorDisabledTextBack() const { return FColorDisabledTextBack; }
  void SetColorDisabledTextBack(TColor value);

  TButtonShape Shape() const { return FShape; }
  void SetShape(TButtonShape value);
  int RoundingSize() const { return FRoundingSize; }
  void SetRoundingSize(int value);
  // Values below 1 become 1.
  int BorderSize() const { return FBorderSize; }
  void SetBorderSize(int value);

  // A strip of NumGlyph square frames side by side; the second frame is the
  // disabled picture.
  const QImage& Glyph() const { return FGlyph; }
  void SetGlyph(const QImage& value);
  int NumGlyph() const { return FNumGlyph; }
  void SetNumGlyph(int value);
  int Spacing() const { return FSpacing; }
  void SetSpacing(int value);
  // The colour of the lower-left pixel then shows what lies below.
  bool GlyphTransparent() const { return FGlyphTransparent; }
  void SetGlyphTransparent(bool value);

  TMouseOverAction MouseOverAction = TMouseOverAction::moaNone;
  bool AnimationEnabled() const { return FAnimationEnabled; }
  void SetAnimationEnabled(bool value) { FAnimationEnabled = value; }
  // Remembers whether the button is the default one; only repaints.
  void SetButtonStyle(bool isDefault);

  void StopAnimation() { FAnimationTimer.stop(); }
  bool Animating() const { return FAnimationTimer.isActive(); }
  // One step of the click flash (the timer's event, every 80 ms).
  void TimerAnimateTimer();

  // Fired when a flash has finished.
  std::function<void(TGButton&)> OnClickAnimation;

  // The caption as drawn: its lines joined, blanks and control characters
  // trimmed at both ends.
  QString DrawnText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;

  virtual void DoDrawFace(QPainter& painter, unsigned state);
  virtual void DoDrawText(QPainter& painter, unsigned state);

 private:
  void UpdateRegion();
  void StartAnimation();

  QStringList FCaption;
  QTimer FAnimationTimer;
  int FAnimationTag = 0;
  TColor FBorderColor = clGray;
  TColor FColorFace = clBtnFace;
  TColor FColorInvert = clWhite;
  TColor FColorDisabledTextFront = clGray;
  TColor FColorDisabledTextBack = clWhite;
  TColor FFlashColor = clWhite;
  TButtonShape FShape = TButtonShape::bshRect;
  QImage FGlyph;
  int FNumGlyph = 0;
  int FSpacing = 0;
  bool FGlyphTransparent = true;
  bool FAnimationEnabled = false;
  int FBorderSize = 1;
  int FRoundingSize = 20;
  bool FMouseOver = false;
  bool FDefaultState = false;
};

}  // namespace qv
