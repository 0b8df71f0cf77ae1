#pragma once
// "Host not found": the FTP server or the proxy could not be reached.  The
// user may correct the FTP host address and try again.
#include "FtpAdviceDialog.h"

namespace qv {

class THostErrorDialog : public TFtpAdviceDialog {
 public:
  explicit THostErrorDialog(QWidget* owner);

  // The host edit shows FTPHost; null leaves the edit empty and "Try Again"
  // then writes nothing.
  void SetConnection(TConnectionDetails* connection);

  QLineEdit* TntEditFTPHost;
  TConnectionDetails* Connection = nullptr;

 protected:
  void FormShow() override;
  void TntButton1Click() override;
};

// Shows the advice modally over owner.  True for "Try Again", with the host
// as the user corrected it written into connection; false for Cancel,
// Escape or the close box, with connection untouched.
bool HostErrorTryAgain(QWidget* owner, TConnectionDetails& connection);

}  // namespace qv
