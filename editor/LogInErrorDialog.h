#pragma once
// "Username or Password Incorrect": the server refused the login (530).  The
// user may correct the user name and password and try again.
#include "FtpAdviceDialog.h"

namespace qv {

class TLogInErrorDialog : public TFtpAdviceDialog {
 public:
  explicit TLogInErrorDialog(QWidget* owner);

  QLineEdit* TntEditFTPUsername;
  // Masked: the password shows on no screen.
  QLineEdit* TntEditFTPPassword;
};

// Shows the advice modally over owner.  True for "Try Again", with the user
// name and password as the user corrected them written into connection;
// false for Cancel, Escape or the close box, with connection untouched.
inline bool LogInErrorTryAgain(QWidget* owner, TConnectionDetails& connection) {
  return AdviceTryAgain<TLogInErrorDialog>(owner, connection);
}

}  // namespace qv
