#pragma once
// Offered when an empty slot is clicked while the clipboard holds a
// picture: paste it (mrYes), browse for a file (mrNo) or neither (mrCancel).
#include "PicturePreview.h"

class QLabel;
class QPushButton;

namespace qv {

class TPasteDialog : public TPreviewDialog {
 public:
  explicit TPasteDialog(QWidget* owner);

  QLabel* TntLabelQuestion = nullptr;
  QLabel* TntLabel1 = nullptr;
  QPushButton* TntButtonPaste = nullptr;
  QPushButton* TntButtonBrowse = nullptr;
  QPushButton* TntButtonCancel = nullptr;

 protected:
  void FormShow() override;
};

}  // namespace qv
