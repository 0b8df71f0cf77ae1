#pragma once
// "Donate": the donation appeal.  "Donate" answers mrYes, "Donate Later"
// (also Escape) mrNo.
#include "Dialog.h"

namespace qv {

class TDonateDialog : public TDialog {
 public:
  explicit TDonateDialog(QWidget* owner);

  QLabel* TntLabel1;
  QLabel* TntLabel2;
  QLabel* TntLabel3;
  QPushButton* TntButtonDonate;
  QPushButton* TntButtonLater;

 protected:
  void FormShow() override;
};

}  // namespace qv
