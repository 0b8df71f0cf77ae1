#pragma once
// The common face of the two FTP advice dialogs: the problem in bold at the
// top, three numbered solutions with their fixed advice lines, and "Try
// Again" (OK) beside "Cancel".  The edits under the advice show fields of
// the connection details; "Try Again" writes them back as typed, Cancel,
// Escape and the close box write nothing.
#include <QStringList>
#include <array>
#include <vector>

#include "Dialog.h"
#include "FtpFieldCheck.h"

class QGroupBox;
class QTextEdit;

namespace qv {

class TConnectionDetails;

class TFtpAdviceDialog : public TDialog {
 public:
  // One advice text per solution, shown line by line ("" an empty line).
  TFtpAdviceDialog(QWidget* owner, const QString& objectName, const QString& caption,
                   const QString& problem, const std::array<QStringList, 3>& solutions);

  // Stores the pointer; when it is not null the edits show its fields.
  // Without connection details "Try Again" writes nothing.
  void SetConnection(TConnectionDetails* connection);
  // Writes the edits into the connection details, unless one of them cannot
  // be sent to a server: the dialog then stays open.
  void TntButton1Click();

  TConnectionDetails* Connection = nullptr;
  QLabel* TntLabelProblemCaption;
  QLabel* TntLabelProblem;
  std::array<QGroupBox*, 3> TntGroupBoxSolutions{};
  std::array<QTextEdit*, 3> TntRichEditSolutions{};
  QPushButton* TntButton1;  // "Try Again"
  QPushButton* TntButton2;  // "Cancel"

 protected:
  // A labelled edit at height y of a solution's box (solution 0 to 2) for
  // one field of the connection details, named in messages as what; the
  // advice then ends above it.  The first edit gets the focus.
  QLineEdit* AddField(int solution, int y, const QString& name, const QString& label,
                      QString TConnectionDetails::*field, const char* what);
  void FormShow() override;

 private:
  struct TAdviceField {
    TFtpField Edit;
    QString TConnectionDetails::*Field;
  };
  std::vector<TAdviceField> FFields;
};

// Shows an advice dialog modally over owner on connection: true for "Try
// Again", with the corrected fields written into connection; false for
// Cancel, Escape or the close box, with connection untouched.
template <class TAdvice>
bool AdviceTryAgain(QWidget* owner, TConnectionDetails& connection) {
  TAdvice dialog(owner);
  dialog.SetConnection(&connection);
  return dialog.exec() == mrOk;
}

}  // namespace qv
