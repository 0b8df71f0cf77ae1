#pragma once
// The choice of a turn for the selected picture: three previews of it
// turned a quarter, a half and three quarters clockwise from how it is
// shown, each over its radio button.  OK gives mrOk with the turn in
// Degrees (-90, -180 or -270, counter-clockwise positive).
#include "Dialog.h"

class QLabel;
class QPushButton;
class QRadioButton;

namespace qv {

class TInteractivePanel;
class TPictureBitmap;

class TRotateDialog : public TDialog {
 public:
  explicit TRotateDialog(QWidget* owner);

  // The previews of bitmap (the master image) as it is shown, turned by
  // currentAngle, and turned further.
  void SetPicture(const TPictureBitmap& bitmap, int currentAngle);
  void TntButtonOkClick();

  int Degrees = -90;

  TInteractivePanel* Thumb2 = nullptr;
  TInteractivePanel* InteractivePanel1 = nullptr;
  TInteractivePanel* InteractivePanel2 = nullptr;
  QLabel* TntImage90 = nullptr;
  QLabel* TntImage180 = nullptr;
  QLabel* TntImage270 = nullptr;
  QRadioButton* TntRadioButton90 = nullptr;
  QRadioButton* TntRadioButton180 = nullptr;
  QRadioButton* TntRadioButton270 = nullptr;
  QPushButton* TntButtonOk = nullptr;
  QPushButton* TntButtonCancel = nullptr;

  static constexpr int kPreviewSize = 103;
};

}  // namespace qv
