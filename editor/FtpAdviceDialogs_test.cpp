/*
 * Tests the host and login advice dialogs through a table of both kinds, each with a factory, the
 * try-again helper, an edit action and the details expected afterwards. Modal runs are driven by
 * scripted actions, and each result is compared with a fresh sample connection. The tests cover
 * that only Try Again or Enter writes, and that the retry loop runs until Cancel. They also check
 * that missing details still answer mrOk, the texts and layout, the masked password, and the
 * refusal of line breaks and NUL.
 */
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>

#include "ConnectionFixtures_test.h"
#include "HostErrorDialog.h"
#include "LogInErrorDialog.h"
#include "TestFixtures_test.h"
#include "collection/Details.h"

namespace qv {
namespace {

using test::TAnswer;
using test::TModalScript;

using test::SameConnection;
using test::SampleConnection;

// The names passed here are the object names that AddField gives the edits.
void SetEdit(QWidget& dialog, const char* name, const QString& text) {
  test::FindEdit(dialog, QString::fromLatin1(name)).setText(text);
}

// SetConnection runs before the dialog is handed back, so with details the edits are already
// filled; with nullptr they stay empty.
template <class TAdvice>
std::unique_ptr<TFtpAdviceDialog> MakeAdvice(TConnectionDetails* connection) {
  auto dialog = std::make_unique<TAdvice>(nullptr);
  dialog->SetConnection(connection);
  return dialog;
}

// Each advice dialog, with the edits it offers and what "Try Again" makes of
// the sample connection once they are changed.
struct TAdviceKind {
  std::string Name;
  std::function<std::unique_ptr<TFtpAdviceDialog>(TConnectionDetails*)> Make;
  std::function<bool(QWidget*, TConnectionDetails&)> TryAgain;
  std::function<void(QWidget&)> Edit;
  std::function<void(TConnectionDetails&)> Expected;
};

// The host value keeps its leading space and the password its trailing one, so any trimming on
// write would fail the comparison. The login kind changes two fields, and both must arrive.
std::vector<TAdviceKind> AdviceKinds() {
  return {
      {"host", MakeAdvice<THostErrorDialog>, HostErrorTryAgain,
       [](QWidget& d) { SetEdit(d, "TntEditFTPHost", QStringLiteral(" ftp.example.com")); },
       [](TConnectionDetails& c) { c.FTPHost = QStringLiteral(" ftp.example.com"); }},
      {"login", MakeAdvice<TLogInErrorDialog>, LogInErrorTryAgain,
       [](QWidget& d) {
         SetEdit(d, "TntEditFTPUsername", QStringLiteral("Jane"));
         SetEdit(d, "TntEditFTPPassword", QStringLiteral("other pass "));
       },
       [](TConnectionDetails& c) {
         c.FTPUsername = QStringLiteral("Jane");
         c.FTPPassword = QStringLiteral("other pass ");
       }},
  };
}

// Every way of answering, after the fields were edited: "Try Again" and Enter
// write the edits as typed; the others write nothing.
TEST(FtpAdviceDialogs, AnswersAndWhatEachWrites) {
  // Each row holds a label, the action taken after editing, and the modal result it must produce.
  const std::vector<TAnswer> answers = {
      {"Try Again", test::Click(QStringLiteral("TntButton1")), mrOk},
      {"Cancel", test::Click(QStringLiteral("TntButton2")), mrCancel},
      {"Enter in the edit", test::Press(Qt::Key_Return), mrOk},
      {"keypad Enter", test::Press(Qt::Key_Enter, Qt::KeypadModifier), mrOk},
      {"Escape", test::Press(Qt::Key_Escape), mrCancel},
      {"close box", test::CloseBox, mrCancel},
  };
  for (const TAdviceKind& kind : AdviceKinds()) {
    for (const TAnswer& a : answers) {
      SCOPED_TRACE(kind.Name + ": " + a.How);
      TConnectionDetails connection = SampleConnection();
      auto dialog = kind.Make(&connection);
      QWidget* focus = nullptr;
      EXPECT_EQ(test::ExecAnswered(*dialog,
                                   [&](QWidget& d) {
                                     // Focus is read while the dialog is modal, before any edit is
                                     // changed, so it shows FormShow's choice.
                                     focus = d.focusWidget();
                                     // Editing and answering happen in the same modal run, which
                                     // is how Try Again sees the typed text.
                                     kind.Edit(d);
                                     a.Act(d);
                                   }),
                a.Result);
      // Enter reaches "Try Again" from the first edit, which has the focus.
      EXPECT_TRUE(qobject_cast<QLineEdit*>(focus) != nullptr);
      EXPECT_EQ(dialog->size(), QSize(480, 496));
      TConnectionDetails expected = SampleConnection();
      // Rows answered with mrOk expect the edited sample; every other row expects the untouched
      // sample, so a write on Cancel shows up as a difference.
      if (a.Result == mrOk) kind.Expected(expected);
      EXPECT_TRUE(SameConnection(connection, expected));
    }
  }
}

// The run's retry loop: each "Try Again" (also with nothing changed) asks for
// another attempt with what the dialog wrote; Cancel ends the attempts.
TEST(FtpAdviceDialogs, TheRetryLoopGoesOnUntilCancel) {
  for (const TAdviceKind& kind : AdviceKinds()) {
    SCOPED_TRACE(kind.Name);
    TConnectionDetails connection = SampleConnection();
    // A dialog built with null details only to read the object name that each script step must
    // match.
    const std::string name = kind.Make(nullptr)->objectName().toStdString();
    // Three modal runs in order: Try Again with nothing changed, edit and then Try Again, and type
    // and then Cancel.
    TModalScript script({
        {QString::fromStdString(name), test::Click(QStringLiteral("TntButton1"))},
        {QString::fromStdString(name),
         [&](QWidget& d) {
           kind.Edit(d);
           test::Click(QStringLiteral("TntButton1"))(d);
         }},
        {QString::fromStdString(name),
         [&](QWidget& d) {
           SetEdit(d, kind.Name == "host" ? "TntEditFTPHost" : "TntEditFTPUsername",
                   QStringLiteral("typed, then cancelled"));
           test::Click(QStringLiteral("TntButton2"))(d);
         }},
    });
    // Attempts start at 1, two Try Again answers raise them to 3, and Cancel returns false to end
    // the loop.
    int attempts = 1;
    while (kind.TryAgain(nullptr, connection)) ++attempts;
    EXPECT_EQ(attempts, 3);
    EXPECT_TRUE(script.Done());
    TConnectionDetails expected = SampleConnection();
    // The expected details are those of the second run; the text typed in the third run is dropped
    // by Cancel.
    kind.Expected(expected);
    EXPECT_TRUE(SameConnection(connection, expected));
  }
}

// Without connection details the edits are empty and "Try Again" writes
// nowhere.
TEST(FtpAdviceDialogs, WithoutConnectionDetailsTryAgainStillAnswersOk) {
  for (const TAdviceKind& kind : AdviceKinds()) {
    auto dialog = kind.Make(nullptr);
    // The edits are empty because SetConnection(nullptr) copies nothing into them.
    for (QLineEdit* edit : dialog->findChildren<QLineEdit*>()) EXPECT_TRUE(edit->text().isEmpty());
    // Try Again still ends with mrOk, although there is nowhere to write.
    EXPECT_EQ(test::ExecAnswered(*dialog, test::Click(QStringLiteral("TntButton1"))), mrOk);
  }
}

TEST(FtpAdviceDialogs, ShowTheirProblemAndAdvice) {
  THostErrorDialog host(nullptr);
  EXPECT_EQ(host.windowTitle(), QStringLiteral("Host not found"));
  EXPECT_EQ(host.TntLabelProblemCaption->text(), QStringLiteral("Problem:"));
  EXPECT_EQ(host.TntLabelProblem->text(),
            QStringLiteral("A connection could not be made to the host"));
  // Each "\n\n" comes from an empty advice line, and each "\n" from a line that does not end in a
  // space.
  EXPECT_EQ(host.TntRichEditSolutions[1]->toPlainText(),
            QStringLiteral("Check that the FTP host address is correct.\n\nCorrect any mistakes "
                           "in the field below, then click 'Try Again'.\n(Don't put 'ftp://' in "
                           "the address, or '/' at the end of the address.)"));
  TLogInErrorDialog login(nullptr);
  EXPECT_EQ(login.windowTitle(), QStringLiteral("Username or Password Incorrect"));
  EXPECT_EQ(login.TntLabelProblem->text(),
            QStringLiteral("Your username or password is incorrect"));
  // Lines cut for the original's narrower font run on and wrap in the pane.
  EXPECT_EQ(login.TntRichEditSolutions[2]->toPlainText(),
            QStringLiteral("It may be possible that you have connected to a hosting account that "
                           "belongs to someone else.\n\nCheck that the FTP host address is "
                           "correct. (Click Cancel, then click 'Publish Options'.)"));

  for (TFtpAdviceDialog* dialog :
       {static_cast<TFtpAdviceDialog*>(&host), static_cast<TFtpAdviceDialog*>(&login)}) {
    EXPECT_EQ(dialog->TntButton1->text(), QStringLiteral("Try Again"));
    EXPECT_EQ(dialog->TntButton2->text(), QStringLiteral("Cancel"));
    // Laid out as shown.
    test::ExecAnswered(*dialog, [dialog](QWidget&) {
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(dialog->TntGroupBoxSolutions[i]->title(),
                  QStringLiteral("Solution %1").arg(i + 1));
        const QTextEdit& advice = *dialog->TntRichEditSolutions[i];
        EXPECT_TRUE(advice.isReadOnly());
        // The whole advice is on screen: nothing is scrolled out of sight.
        EXPECT_GT(advice.document()->size().height(), 0);
        // With scroll bars off, text taller than the viewport would be hidden, so the document may
        // be no taller than the viewport.
        EXPECT_LE(advice.document()->size().height(), advice.viewport()->height());
        // The pane must also end inside its box.
        EXPECT_LE(advice.geometry().bottom(), dialog->TntGroupBoxSolutions[i]->height());
        // No misspellings; nothing names a foreign system or a vendor's product.
        for (const char* word : {"Configrue", "thier", "Windows", "McAfee", "product"})
          EXPECT_FALSE(advice.toPlainText().contains(QString::fromLatin1(word))) << word;
      }
      // Cancel ends the modal run so that the next dialog can be checked.
      dialog->TntButton2->click();
    });
  }
  // The firewall advice fits active FTP, where the server connects back.
  const QString firewall = host.TntRichEditSolutions[2]->toPlainText();
  EXPECT_TRUE(firewall.contains(QStringLiteral("Configure your firewall")));
  EXPECT_TRUE(firewall.contains(QStringLiteral("data connections")));
}

TEST(FtpAdviceDialogs, ThePasswordIsMasked) {
  TConnectionDetails connection = SampleConnection();
  TLogInErrorDialog login(nullptr);
  login.SetConnection(&connection);
  // The password edit masks its text yet still holds the sample password.
  EXPECT_EQ(login.TntEditFTPPassword->echoMode(), QLineEdit::Password);
  EXPECT_EQ(login.TntEditFTPPassword->text(), connection.FTPPassword);
  EXPECT_EQ(login.TntEditFTPUsername->echoMode(), QLineEdit::Normal);
  // The sample's username is "jane", which the login kind's edit changes to "Jane".
  EXPECT_EQ(login.TntEditFTPUsername->text(), QStringLiteral("jane"));
  THostErrorDialog host(nullptr);
  host.SetConnection(&connection);
  EXPECT_EQ(host.TntEditFTPHost->text(), connection.FTPHost);
}

// A line break or NUL cannot go into an FTP command: "Try Again" refuses it
// with a message that names the field (never its text), the dialog stays
// with the field focused, and Cancel then writes nothing.
TEST(FtpAdviceDialogs, RefuseLineBreaksAndNul) {
  struct TCase {
    std::string Kind;
    const char* Edit;
    QString Text;
    QString Named;
  };
  // The NUL case passes its length of 11 explicitly, because without it fromUtf8 would stop at the
  // NUL and the string would never reach the dialog.
  const std::vector<TCase> cases = {
      {"host", "TntEditFTPHost", QStringLiteral("ftp.example.com\r\nDELE x"),
       QStringLiteral("The FTP host address")},
      {"login", "TntEditFTPUsername", QStringLiteral("jane\n"), QStringLiteral("The username")},
      {"login", "TntEditFTPPassword", QStringLiteral("s3cret\rPass"),
       QStringLiteral("The password")},
      {"login", "TntEditFTPPassword", QString::fromUtf8("s3cret\0Pass", 11),
       QStringLiteral("The password")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Kind + " " + c.Edit);
    for (const TAdviceKind& kind : AdviceKinds()) {
      if (kind.Name != c.Kind) continue;
      TConnectionDetails connection = SampleConnection();
      auto dialog = kind.Make(&connection);
      QString message;
      bool stayed = false;
      QWidget* focus = nullptr;
      // The script edits and clicks Try Again, answers the message box named FtpFieldMessage, and
      // then records visibility and focus before cancelling.
      TModalScript script({
          {dialog->objectName(),
           [&](QWidget& d) {
             SetEdit(d, c.Edit, c.Text);
             test::Click(QStringLiteral("TntButton1"))(d);
           }},
          {QStringLiteral("FtpFieldMessage"),
           [&](QWidget& box) {
             // The cast throws unless the window at that step is a QMessageBox.
             auto& messageBox = dynamic_cast<QMessageBox&>(box);
             message = messageBox.text();
             messageBox.done(QMessageBox::Ok);
           }},
          {dialog->objectName(),
           [&](QWidget& d) {
             stayed = d.isVisible();
             focus = d.focusWidget();
             test::Click(QStringLiteral("TntButton2"))(d);
           }},
      });
      EXPECT_EQ(dialog->exec(), mrCancel);
      EXPECT_TRUE(script.Done());
      EXPECT_TRUE(stayed);
      // After the message, focus returns to the refused field.
      EXPECT_EQ(focus, dialog->findChild<QLineEdit*>(QString::fromLatin1(c.Edit)));
      EXPECT_TRUE(message.startsWith(c.Named)) << message.toStdString();
      // The message names the field but never repeats its secret text.
      EXPECT_FALSE(message.contains(QStringLiteral("s3cret")));
      // Nothing was written, because the refusal came before any write and Cancel writes nothing.
      EXPECT_TRUE(SameConnection(connection, SampleConnection()));
    }
  }
}

}  // namespace
}  // namespace qv
