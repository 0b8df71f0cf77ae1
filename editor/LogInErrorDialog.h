#pragma once
// "Username or Password Incorrect": the server refused the login (530).  The
// user may correct the user name and password and try again.
#include "FtpAdviceDialog.h"

namespace qv {

class TLogInErrorDialog : public TFtpAdviceDialog {
 public:
  explicit TLogInErrorDialog(QWidget* owner);

  // The edits show FTPUsername and FTPPassword; null leaves them empty and
  // "Try Again" then writes nothing.
  void SetConnection(TConnectionDetails* connection);

  QLineEdit* TntEditFTPUsername;
  // Masked: the password shows on no screen.
  QLineEdit* TntEditFTPPassword;
  TConnectionDetails* Connection = nullptr;

 protected:
  void FormShow() override;
  void TntButton1Click() override;
};

// Shows the advice modally over owner.  True for "Try Again", with the user
// name and password as the user corrected them written into connection;
// false for Cancel, Escape or the close box, with connection untouched.
bool LogInErrorTryAgain(QWidget* owner, TConnectionDetails& connection);

}  // namespace qv
