#pragma once
// "Host not found": the FTP server or the proxy could not be reached.  The
// user may correct the FTP host address and try again.
#include "FtpAdviceDialog.h"

namespace qv {

class THostErrorDialog : public TFtpAdviceDialog {
 public:
  explicit THostErrorDialog(QWidget* owner);

  QLineEdit* TntEditFTPHost;
};

// Shows the advice modally over owner.  True for "Try Again", with the host
// as the user corrected it written into connection; false for Cancel,
// Escape or the close box, with connection untouched.
inline bool HostErrorTryAgain(QWidget* owner, TConnectionDetails& connection) {
  return AdviceTryAgain<THostErrorDialog>(owner, connection);
}

}  // namespace qv
