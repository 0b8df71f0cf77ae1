#include "LogInErrorDialog.h"

#include <QLineEdit>

#include "FtpFieldCheck.h"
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
      AddField(0, 48, QStringLiteral("TntEditFTPUsername"), QStringLiteral("Username:"));
  TntEditFTPPassword =
      AddField(0, 78, QStringLiteral("TntEditFTPPassword"), QStringLiteral("Password:"));
  TntEditFTPPassword->setEchoMode(QLineEdit::Password);
}

void TLogInErrorDialog::SetConnection(TConnectionDetails* connection) {
  Connection = connection;
  if (Connection == nullptr) return;
  TntEditFTPUsername->setText(Connection->FTPUsername);
  TntEditFTPPassword->setText(Connection->FTPPassword);
}

void TLogInErrorDialog::FormShow() {
  TntEditFTPUsername->setFocus(Qt::OtherFocusReason);
}

void TLogInErrorDialog::TntButton1Click() {
  if (Connection == nullptr) return;
  if (!CheckFtpFields(
          this, {{TntEditFTPUsername, "The username"}, {TntEditFTPPassword, "The password"}})) {
    ModalResult = mrNone;
    return;
  }
  Connection->FTPUsername = TntEditFTPUsername->text();
  Connection->FTPPassword = TntEditFTPPassword->text();
}

bool LogInErrorTryAgain(QWidget* owner, TConnectionDetails& connection) {
  TLogInErrorDialog dialog(owner);
  dialog.SetConnection(&connection);
  return dialog.exec() == mrOk;
}

}  // namespace qv
