#pragma once
// The title prompt of a picture about to be stored, with its preview.  OK
// gives mrOk with the title entered in PictureTitle (which may be empty).
#include "PicturePreview.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace qv {

class TAddPictureDialog : public TPreviewDialog {
 public:
  explicit TAddPictureDialog(QWidget* owner);

  void SetTitle(const QString& title);
  void TntButtonOkClick();

  QString PictureTitle;

  QLabel* TntLabel1 = nullptr;
  QLabel* TntLabel2 = nullptr;
  QLineEdit* TntEditTitle = nullptr;
  QLabel* TntLabel3 = nullptr;
  QPushButton* TntButtonOk = nullptr;
  QPushButton* TntButtonCancel = nullptr;

 protected:
  void FormShow() override;
};

}  // namespace qv
