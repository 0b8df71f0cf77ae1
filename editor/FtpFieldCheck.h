#pragma once
// The publish dialogs refuse a field whose text could not go into an FTP
// command (CR, LF or NUL), as the FTP client would refuse it at the next
// publish: the user hears of it where the text can still be corrected.
#include <vector>

class QLineEdit;
class QWidget;

namespace qv {

struct TFtpField {
  QLineEdit* Edit;
  // How the message names the field, e.g. "The FTP password".
  const char* What;
};

// True when every field may be sent. Otherwise a message box over parent
// names the first bad field (never its text), which then gets the focus,
// its tab shown.
bool CheckFtpFields(QWidget* parent, const std::vector<TFtpField>& fields);

}  // namespace qv
