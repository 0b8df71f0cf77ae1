#pragma once
// The question of the start-up when no collection file is known or the
// known one is gone: "New" or "Open".  A successful New or Open ends it with
// mrOk; a failed one leaves it open; "Cancel" and the close box end it with
// mrCancel, which ends the program.
#include "CollectionChooser.h"
#include "Dialog.h"

namespace qv {

class TFileMissingDialog : public TDialog {
 public:
  TFileMissingDialog(QWidget* owner, TCollectionChooser& chooser);

  void TntButtonNewClick();
  void TntButtonOpenClick();

  QLabel* TntImage1;
  QLabel* TntLabelQuestion;
  QLabel* TntLabelHint;
  QPushButton* TntButtonNew;
  QPushButton* TntButtonOpen;
  QPushButton* TntButtonCancel;

 protected:
  void FormShow() override;

 private:
  TCollectionChooser& Chooser;
};

// The product logo in a thin frame, centred, as the start-up question and
// the about box show it.
QLabel* MakeFramedLogo(QWidget* parent, const QString& name, QPoint at);

}  // namespace qv
