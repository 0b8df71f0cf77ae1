#pragma once
// The common face of the two FTP advice dialogs: the problem in bold at the
// top, three numbered solutions with their fixed advice lines, and "Try
// Again" (OK) beside "Cancel".  A dialog edits the connection details it is
// given only when "Try Again" is clicked; Cancel, Escape and the close box
// write nothing.
#include <QStringList>
#include <array>

#include "Dialog.h"

class QGroupBox;
class QLineEdit;
class QTextEdit;

namespace qv {

class TConnectionDetails;

class TFtpAdviceDialog : public TDialog {
 public:
  // One advice text per solution, shown line by line ("" an empty line).
  TFtpAdviceDialog(QWidget* owner, const QString& objectName, const QString& caption,
                   const QString& problem, const std::array<QStringList, 3>& solutions);

  QLabel* TntLabelProblemCaption;
  QLabel* TntLabelProblem;
  std::array<QGroupBox*, 3> TntGroupBoxSolutions{};
  std::array<QTextEdit*, 3> TntRichEditSolutions{};
  QPushButton* TntButton1;  // "Try Again"
  QPushButton* TntButton2;  // "Cancel"

 protected:
  // A labelled edit at height y of a solution's box (solution 0 to 2); the
  // advice then ends above it.
  QLineEdit* AddField(int solution, int y, const QString& name, const QString& label);
  // "Try Again": writes the edits; may set ModalResult to mrNone to stay.
  virtual void TntButton1Click() = 0;
};

}  // namespace qv
