#pragma once
// The question before a picture is deleted, with its preview.  Cancel is
// both the default and the cancel button: Enter and Escape both cancel.
#include "PicturePreview.h"

class QLabel;
class QPushButton;

namespace qv {

class TDeleteDialog : public TPreviewDialog {
 public:
  explicit TDeleteDialog(QWidget* owner);

  void SetQuestion(const QString& question);

  QLabel* TntLabel1 = nullptr;
  QLabel* TntLabelQuestion = nullptr;
  QLabel* TntLabel2 = nullptr;
  QPushButton* TntButtonDelete = nullptr;
  QPushButton* TntButtonCancel = nullptr;

  static inline const QString kQuestion = QStringLiteral("Do you want to delete this picture?");

 protected:
  void FormShow() override;
};

}  // namespace qv
