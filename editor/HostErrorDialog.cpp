/*
 * Builds the "Host not found" advice dialog by handing its object name, caption, problem text and
 * three solutions to TFtpAdviceDialog, then adding one edit field for the FTP host address. The
 * field is tied to TConnectionDetails::FTPHost through a member pointer. That pointer is how the
 * shared advice code knows which connection value the field shows and writes back.
 */
#include "HostErrorDialog.h"

#include <QLineEdit>

#include "collection/Details.h"

namespace qv {

namespace {

const QString kCaption = QStringLiteral("Host not found");
const QString kProblem = QStringLiteral("A connection could not be made to the host");

// Active data connections come from the server to this computer, so the
// firewall's incoming side matters as much as the outgoing one.
const std::array<QStringList, 3> kSolutions = {
    QStringList{
        QStringLiteral("Your computer may not be connected to the internet."),
        QString(),
        QStringLiteral("Connect to the internet then click 'Try Again'."),
    },
    QStringList{
        QStringLiteral("Check that the FTP host address is correct."),
        QString(),
        QStringLiteral("Correct any mistakes in the field below, then click 'Try Again'."),
        QStringLiteral("(Don't put 'ftp://' in the address, or '/' at the end of the address.)"),
    },
    QStringList{
        QStringLiteral("A firewall on this computer or on your network may be blocking "),
        QStringLiteral("Quorvalimbrette from connecting to the internet."),
        QString(),
        QStringLiteral("Configure your firewall to allow Quorvalimbrette to access the internet, "
                       "and to accept the data connections that the FTP server opens back to "
                       "this computer, then click 'Try Again'."),
    },
};

}  // namespace

THostErrorDialog::THostErrorDialog(QWidget* owner)
    : TFtpAdviceDialog(owner, QStringLiteral("HostErrorDialog"), kCaption, kProblem, kSolutions) {
  // The returned edit is kept in a member whose name matches the field's object name, so the field
  // can be reached either way.
  TntEditFTPHost =
      AddField(1, 82, QStringLiteral("TntEditFTPHost"), QStringLiteral("FTP host address:"),
               &TConnectionDetails::FTPHost, "The FTP host address");
}

}  // namespace qv
