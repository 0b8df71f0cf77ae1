#pragma once
// "New Gallery": asks for the title of a gallery; also the title editor of
// the Appearance dialog.  Any text is accepted, also an empty one.
#include "Dialog.h"

class QLineEdit;

namespace qv {

class TNewGalleryDialog : public TDialog {
 public:
  explicit TNewGalleryDialog(QWidget* owner);

  // The caption of the title label and the text the edit starts with.
  void SetPrompt(const QString& caption, const QString& title);
  QString Title() const;

  QLabel* TntLabelQuestion;
  QLabel* TntLabelTitle;
  QLineEdit* TntEditTitle;
  QLabel* TntLabelTitleExample;
  QPushButton* TntButtonOk;
  QPushButton* TntButtonCancel;

 protected:
  void FormShow() override;
};

}  // namespace qv
