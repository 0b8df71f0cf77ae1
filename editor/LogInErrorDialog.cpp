/*
 * Builds the "Username or Password Incorrect" advice dialog. TFtpAdviceDialog receives its object
 * name, caption, problem text and three solutions. Two edit fields are then added, each tied
 * through a member pointer to the TConnectionDetails value it shows and writes back. The password
 * field is switched to password echo after AddField creates it.
 */
#include "LogInErrorDialog.h"

#include <QLineEdit>

#include "collection/Details.h"

namespace qv {

namespace {

const QString kCaption = QStringLiteral("Username or Password Incorrect");
const QString kProblem = QStringLiteral("Your username or password is incorrect");

const std::array<QStringList, 3> kSolutions = {
    QStringList{
        QStringLiteral("Reenter your username & password below, then click the 'Try Again'."),
    },
    QStringList{
        QStringLiteral("Obtain the correct username & password from your hosting provider."),
    },
    QStringList{
        QStringLiteral("It may be possible that you have connected to a hosting account that "
                       "belongs to "),
        QStringLiteral("someone else."),
        QString(),
        QStringLiteral("Check that the FTP host address is correct. (Click Cancel, then click "
                       "'Publish "),
        QStringLiteral("Options'.)"),
    },
};

}  // namespace

TLogInErrorDialog::TLogInErrorDialog(QWidget* owner)
    : TFtpAdviceDialog(owner, QStringLiteral("LogInErrorDialog"), kCaption, kProblem, kSolutions) {
  TntEditFTPUsername =
      AddField(0, 48, QStringLiteral("TntEditFTPUsername"), QStringLiteral("Username:"),
               &TConnectionDetails::FTPUsername, "The username");
  TntEditFTPPassword =
      AddField(0, 78, QStringLiteral("TntEditFTPPassword"), QStringLiteral("Password:"),
               &TConnectionDetails::FTPPassword, "The password");
  // Password echo changes only how the text is drawn; the text held by the field stays as typed.
  TntEditFTPPassword->setEchoMode(QLineEdit::Password);
}

}  // namespace qv
