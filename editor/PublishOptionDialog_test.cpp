/*
 * Drives the publish options dialog through scripted modal sessions and checks what each way of
 * answering writes back into the connection details, how Modified and the main form's FTPModified
 * flag follow from the edits, and that the help pane follows the focused field. ExecAnswered and
 * TModalScript run a callback while the dialog is modal, so every edit and button press happens
 * inside exec. The help fixture builds a resources container with pages for every tag but 304. The
 * tool-button fixture builds on it with a collection and a started main form, and counts the
 * writes of the connection file.
 */
#include "PublishOptionDialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBrowser>
#include <QToolButton>
#include <set>

#include "Colors.h"
#include "ConnectionFixtures_test.h"
#include "TestFixtures_test.h"
#include "collection/Details.h"
#include "container/SingleFileSystem.h"

namespace qv {
namespace {

using test::TAnswer;
using test::TModalScript;

using test::FindEdit;
using test::SameConnection;
using test::SampleConnection;

// Help pages for every tag but 304, each saying whose it is.
class PublishOptionHelp : public testing::Test {
 protected:
  // Each page's text names its own tag, so the pane's plain text tells which page was loaded.
  void SetUp() override {
    std::map<std::string, std::string> pages;
    // The tags run 101 to 104 on the General tab, 201 on Advanced and 301 to 304 on Proxy; 304,
    // the proxy port, gets no page, so there is one missing page to test against.
    for (int tag : {101, 102, 103, 104, 201, 301, 302, 303})
      pages[TPublishOptionDialog::HelpPageName(tag)] =
          "{\\rtf1\\ansi {\\b Help} for " + std::to_string(tag) + "\\par}";
    Fixture.MakeResources({test::TThemeSetup{}}, pages);
    // The container is opened read-only on the file the fixture just wrote, and SetUp owns it for
    // the whole test.
    Resources = std::make_unique<TSingleFileSystem>(
        QFile::encodeName(Fixture.ResourcesPath()).toStdString(), fmOpenRead);
  }

  test::TProgramFixture Fixture;
  std::unique_ptr<TSingleFileSystem> Resources;
};

// Every way of answering, after all ten fields were edited: OK and Enter
// write each value exactly as typed (no trimming, no check of the ports);
// the others write nothing.
TEST(PublishOptionDialog, AnswersAndWhatEachWrites) {
  // Each answer pairs a way of closing with the result exec must return; Enter and keypad Enter
  // reach OK as the default button.
  const std::vector<TAnswer> answers = {
      {"OK", test::Click(QStringLiteral("TntButtonOk")), mrOk},
      {"Cancel", test::Click(QStringLiteral("TntButtonCancel")), mrCancel},
      {"Enter in the host edit", test::Press(Qt::Key_Return), mrOk},
      {"keypad Enter", test::Press(Qt::Key_Enter, Qt::KeypadModifier), mrOk},
      {"Escape", test::Press(Qt::Key_Escape), mrCancel},
      {"close box", test::CloseBox, mrCancel},
  };
  TConnectionDetails typed;
  // The spaces around the host show that OK writes the text untrimmed.
  typed.FTPHost = QStringLiteral(" ftp.example.com ");
  typed.FTPUsername = QStringLiteral("Jane");
  typed.FTPPassword = QStringLiteral("new pass");
  typed.FTPFolder = QStringLiteral("photos");
  // A port that is not a number shows that the port is not checked.
  typed.FTPPort = QStringLiteral("abc");
  typed.ProxyUse = false;
  typed.ProxyHost = QStringLiteral("proxy2");
  typed.ProxyUsername = QStringLiteral("u2");
  typed.ProxyPassword = QStringLiteral("p2");
  // An empty proxy port must come back empty, not as a default value.
  typed.ProxyPort = QString();
  for (const TAnswer& a : answers) {
    SCOPED_TRACE(a.How);
    // A fresh sample and dialog for each answer, so one answer's writes cannot leak into the next.
    TConnectionDetails connection = SampleConnection();
    TPublishOptionDialog dialog(nullptr);
    dialog.SetConnection(&connection);
    QWidget* focus = nullptr;
    const int result = test::ExecAnswered(dialog, [&](QWidget& d) {
      focus = d.focusWidget();  // the window's own: activation may come late
      TPublishOptionDialog& o = dynamic_cast<TPublishOptionDialog&>(d);
      // Typing is what the user does; the proxy edits take text while enabled.
      o.TntEditProxyHost->setText(typed.ProxyHost);
      o.TntEditProxyUsername->setText(typed.ProxyUsername);
      o.TntEditProxyPassword->setText(typed.ProxyPassword);
      o.TntEditProxyPort->setText(typed.ProxyPort);
      // The sample has the proxy on, so this click turns it off, matching typed.ProxyUse; the
      // proxy texts were typed first, while the edits were still enabled.
      o.TntCheckBoxUseProxy->click();
      o.TntEditFTPHost->setText(typed.FTPHost);
      o.TntEditFTPUsername->setText(typed.FTPUsername);
      o.TntEditFTPPassword->setText(typed.FTPPassword);
      o.TntEditFTPFolder->setText(typed.FTPFolder);
      o.TntEditFTPPort->setText(typed.FTPPort);
      a.Act(d);
    });
    EXPECT_EQ(result, a.Result);
    EXPECT_EQ(focus, dialog.TntEditFTPHost);
    // The window keeps its fixed design size, 480 by 496, however it was closed.
    EXPECT_EQ(dialog.size(), QSize(480, 496));
    // The typed host, user name, password and folder all differ from the sample, so Modified is
    // true exactly when the answer was OK.
    EXPECT_EQ(dialog.Modified, a.Result == mrOk);
    // A refused answer must leave every field, the proxy ones included, as the sample had it.
    EXPECT_TRUE(SameConnection(connection, a.Result == mrOk ? typed : SampleConnection()));
  }
}

// Modified is the answer of one showing: it starts false each time.
TEST(PublishOptionDialog, ModifiedStartsFalseAtEveryShowing) {
  TConnectionDetails connection = SampleConnection();
  TPublishOptionDialog dialog(nullptr);
  dialog.SetConnection(&connection);
  EXPECT_EQ(test::ExecAnswered(dialog,
                               [](QWidget& d) {
                                 // Changing only the folder is enough to set Modified on the first
                                 // showing.
                                 FindEdit(d, QStringLiteral("TntEditFTPFolder")).setText("x");
                                 test::Click(QStringLiteral("TntButtonOk"))(d);
                               }),
            mrOk);
  EXPECT_TRUE(dialog.Modified);
  // The second showing changes nothing, so a flag left over from the first showing would make the
  // next check fail.
  EXPECT_EQ(test::ExecAnswered(dialog, test::Click(QStringLiteral("TntButtonOk"))), mrOk);
  EXPECT_FALSE(dialog.Modified);
}

TEST(PublishOptionDialog, PasswordsAreMasked) {
  TConnectionDetails connection = SampleConnection();
  TPublishOptionDialog dialog(nullptr);
  dialog.SetConnection(&connection);
  for (QLineEdit* edit : dialog.findChildren<QLineEdit*>()) {
    // Only the two password edits mask their text; the other seven edits show it.
    const bool password = edit == dialog.TntEditFTPPassword || edit == dialog.TntEditProxyPassword;
    EXPECT_EQ(edit->echoMode(), password ? QLineEdit::Password : QLineEdit::Normal)
        << edit->objectName().toStdString();
  }
  // Masking hides only the display: the edit still holds the proxy password that SetConnection
  // filled in.
  EXPECT_EQ(dialog.TntEditProxyPassword->text(), QStringLiteral("pp-s3cret"));
}

// "Use proxy" off: the four proxy edits are disabled on the button face, and
// their values still go back on OK; on: enabled on the window colour.
TEST(PublishOptionDialog, UseProxySwitchesTheProxyEdits) {
  TConnectionDetails connection = SampleConnection();
  // Proxy off, so the proxy edits start disabled when SetConnection applies the switch.
  connection.ProxyUse = false;
  TPublishOptionDialog dialog(nullptr);
  dialog.SetConnection(&connection);
  const auto proxyEdits = {dialog.TntEditProxyHost, dialog.TntEditProxyUsername,
                           dialog.TntEditProxyPassword, dialog.TntEditProxyPort};
  for (QLineEdit* edit : proxyEdits) {
    EXPECT_FALSE(edit->isEnabled());
    // The disabled look is checked through the Disabled colour group, painted in the button face
    // colour.
    EXPECT_EQ(edit->palette().color(QPalette::Disabled, QPalette::Base), ToQColor(clBtnFace));
  }
  // Disabled edits are still filled from the connection.
  EXPECT_EQ(dialog.TntEditProxyHost->text(), QStringLiteral("proxy.lan"));
  dialog.TntCheckBoxUseProxy->click();
  for (QLineEdit* edit : proxyEdits) {
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_EQ(edit->palette().color(QPalette::Active, QPalette::Base),
              QApplication::palette().color(QPalette::Base));
  }
  // Switching the proxy back off before OK gives ProxyUse false, while the proxy values written
  // back stay those of the sample.
  dialog.TntCheckBoxUseProxy->click();
  EXPECT_EQ(test::ExecAnswered(dialog, test::Click(QStringLiteral("TntButtonOk"))), mrOk);
  TConnectionDetails expected = SampleConnection();
  expected.ProxyUse = false;
  EXPECT_TRUE(SameConnection(connection, expected));
}

// The help pane shows the page of the field that has the focus: on showing,
// on entering each edit, on changing tabs; the "Use proxy" box and a field
// whose page is missing leave it empty.
TEST_F(PublishOptionHelp, TheHelpPaneFollowsTheFocus) {
  TConnectionDetails connection = SampleConnection();
  connection.ProxyUse = false;
  TPublishOptionDialog dialog(nullptr);
  dialog.SetResourceContainer(Resources.get());
  // Null is ignored, so the container set just before stays in place.
  dialog.SetResourceContainer(nullptr);
  dialog.SetConnection(&connection);
  struct TStep {
    std::string How;
    std::function<void()> Act;
    QWidget* Focus;
    QString Help;
  };
  TPublishOptionDialog& d = dialog;
  // A mouse focus reason, as a click on the field would give.
  auto focus = [](QWidget* w) { return [w] { w->setFocus(Qt::MouseFocusReason); }; };
  auto tab = [&d](QWidget* page) {
    return [&d, page] { d.TntPageControl1->setCurrentWidget(page); };
  };
  // The steps run in order within one showing, and each one starts from the focus the step before
  // it left.
  const std::vector<TStep> steps = {
      {"shown", [] {}, d.TntEditFTPHost, QStringLiteral("Help for 101")},
      {"user name", focus(d.TntEditFTPUsername), d.TntEditFTPUsername,
       QStringLiteral("Help for 102")},
      {"password", focus(d.TntEditFTPPassword), d.TntEditFTPPassword,
       QStringLiteral("Help for 103")},
      {"folder", focus(d.TntEditFTPFolder), d.TntEditFTPFolder, QStringLiteral("Help for 104")},
      {"Advanced", tab(d.TntTabSheetAdvanced), d.TntEditFTPPort, QStringLiteral("Help for 201")},
      {"Proxy, proxy off", tab(d.TntTabSheetProxy), d.TntCheckBoxUseProxy, QString()},
      {"back to General", tab(d.TntTabSheetGeneral), d.TntEditFTPHost,
       QStringLiteral("Help for 101")},
      {"proxy on, Proxy",
       [&d] {
         // The box is checked before the Proxy tab is shown, so the enabled proxy host edit, not
         // the box, takes the focus.
         d.TntCheckBoxUseProxy->setChecked(true);
         d.TntPageControl1->setCurrentWidget(d.TntTabSheetProxy);
       },
       d.TntEditProxyHost, QStringLiteral("Help for 301")},
      {"proxy user name", focus(d.TntEditProxyUsername), d.TntEditProxyUsername,
       QStringLiteral("Help for 302")},
      {"proxy password", focus(d.TntEditProxyPassword), d.TntEditProxyPassword,
       QStringLiteral("Help for 303")},
      {"proxy port, no page", focus(d.TntEditProxyPort), d.TntEditProxyPort, QString()},
      {"the box", focus(d.TntCheckBoxUseProxy), d.TntCheckBoxUseProxy, QString()},
  };
  const int result = test::ExecAnswered(dialog, [&](QWidget& w) {
    for (const TStep& step : steps) {
      SCOPED_TRACE(step.How);
      step.Act();
      // Focus changes arrive as events, so they are processed before the focus and the pane are
      // checked.
      QCoreApplication::processEvents();
      // The application's focus widget is compared, so the check also fails when the dialog window
      // is not the active one.
      EXPECT_EQ(QApplication::focusWidget(), step.Focus);
      EXPECT_EQ(d.RichViewInfo->toPlainText(), step.Help);
    }
    test::Click(QStringLiteral("TntButtonCancel"))(w);
  });
  EXPECT_EQ(result, mrCancel);
}

// The pages we ship are named by the fields' tags, one page per field.
TEST(PublishOptionDialog, TheShippedHelpPagesAreTheFieldsPages) {
  TPublishOptionDialog dialog(nullptr);
  std::set<std::string> tagged;
  for (QLineEdit* edit : dialog.findChildren<QLineEdit*>())
    tagged.insert(TPublishOptionDialog::HelpPageName(TPublishOptionDialog::Tag(*edit)));
  std::set<std::string> shipped;
  // QV_SOURCE_DIR must name the checkout, since the shipped pages are read from its resources
  // folder and not from a built container.
  const QDir folder(qEnvironmentVariable("QV_SOURCE_DIR") +
                    QStringLiteral("/resources/Information"));
  ASSERT_TRUE(folder.exists()) << "QV_SOURCE_DIR names the checkout";
  for (const QString& name : folder.entryList({QStringLiteral("info_*.rvf")}, QDir::Files))
    shipped.insert("\\Information\\" + name.toStdString());
  // Nine edits give nine distinct page names, so no two fields share a tag.
  EXPECT_EQ(tagged.size(), 9u);
  EXPECT_EQ(shipped, tagged);
}

// A line break or NUL cannot go into an FTP command: OK refuses it with a
// message naming the field (never its text), shows the field's tab and
// focuses it.  The proxy's texts count only while the proxy is used.
TEST(PublishOptionDialog, RefusesLineBreaksAndNulInWhatReachesTheServer) {
  struct TCase {
    const char* Edit;
    QString Text;
    bool ProxyUse;
    QString Named;  // empty: accepted
  };
  const std::vector<TCase> cases = {
      {"TntEditFTPHost", QStringLiteral("ftp.example.com\r\nQUIT"), false,
       QStringLiteral("The FTP host address")},
      {"TntEditFTPUsername", QStringLiteral("jane\n"), false, QStringLiteral("The username")},
      {"TntEditFTPPassword", QStringLiteral("s3cret\rX"), false, QStringLiteral("The password")},
      {"TntEditFTPFolder", QString::fromUtf8("/www/\0x", 7), false,
       QStringLiteral("The destination folder")},
      {"TntEditProxyHost", QStringLiteral("proxy\n"), true,
       QStringLiteral("The proxy host address")},
      {"TntEditProxyUsername", QStringLiteral("\rpu"), true, QStringLiteral("The proxy username")},
      {"TntEditProxyPassword", QStringLiteral("pp-s3cret\n"), true,
       QStringLiteral("The proxy password")},
      {"TntEditProxyPassword", QStringLiteral("pp-s3cret\n"), false, QString()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Edit) + (c.ProxyUse ? " with the proxy" : ""));
    TConnectionDetails connection = SampleConnection();
    connection.ProxyUse = c.ProxyUse;
    TPublishOptionDialog dialog(nullptr);
    dialog.SetConnection(&connection);
    QLineEdit& edit = FindEdit(dialog, QString::fromLatin1(c.Edit));
    QString message;
    QWidget* focus = nullptr;
    QWidget* page = nullptr;
    // Script steps are matched in order against the object name of the window that is modal at the
    // time: the dialog, then the message box, then the dialog again.
    std::vector<TModalScript::TStep> steps = {{dialog.objectName(), [&](QWidget& d) {
                                                 edit.setText(c.Text);
                                                 test::Click(QStringLiteral("TntButtonOk"))(d);
                                               }}};
    // An accepted case has no message box and no second turn at the dialog, since OK closes it.
    if (!c.Named.isEmpty()) {
      steps.push_back({QStringLiteral("FtpFieldMessage"), [&](QWidget& box) {
                         auto& messageBox = dynamic_cast<QMessageBox&>(box);
                         message = messageBox.text();
                         messageBox.done(QMessageBox::Ok);
                       }});
      steps.push_back({dialog.objectName(), [&](QWidget& d) {
                         focus = d.focusWidget();
                         // The current tab is read while the dialog is still open, after the
                         // refusal has switched to the field's tab.
                         page = dialog.TntPageControl1->currentWidget();
                         test::Click(QStringLiteral("TntButtonCancel"))(d);
                       }});
    }
    TModalScript script(std::move(steps));
    const int result = dialog.exec();
    // Done shows that every scripted step ran, including the message box, which only a refusal
    // shows.
    EXPECT_TRUE(script.Done());
    if (c.Named.isEmpty()) {
      EXPECT_EQ(result, mrOk);
      continue;
    }
    EXPECT_EQ(result, mrCancel);
    EXPECT_EQ(focus, &edit);
    EXPECT_TRUE(page->isAncestorOf(&edit));
    EXPECT_TRUE(message.startsWith(c.Named)) << message.toStdString();
    // The message may name the field but must not repeat its text, here a password.
    EXPECT_FALSE(message.contains(QStringLiteral("s3cret")));
    TConnectionDetails unchanged = SampleConnection();
    unchanged.ProxyUse = c.ProxyUse;
    // The refused OK followed by Cancel must leave the connection as the sample had it.
    EXPECT_TRUE(SameConnection(connection, unchanged));
  }
}

// The tool button: OK always writes Connection.xml; FTPModified is raised by
// a changed host, user name, password or folder (case counts), never by the
// port or the proxy, and never cleared.  Cancel writes nothing.
class PublishOptionsButton : public PublishOptionHelp {
 protected:
  void SetUp() override {
    PublishOptionHelp::SetUp();
    // The test's own handle on the resources file is dropped before the form is started.
    Resources.reset();
    Fixture.MakeCollection(QStringLiteral("Jane's Photos"), {{"1", QStringLiteral("Wedding")}});
    Form = test::StartForm(Fixture);
    // Only writes of the connection file are counted, and other stored files are ignored.
    QObject::connect(&Form->Store, &TCollectionStore::StoredFileWritten,
                     [this](const QString& name) {
                       if (name == QString::fromStdString(TCollectionStore::kConnectionFile))
                         ++ConnectionWrites;
                     });
  }

  // Opens the dialog from the tool button on the sample connection and
  // answers it with act.
  void Answer(bool ftpModified, const TModalScript::TAction& act) {
    // Every call resets the connection, the flag and the write count, so each case starts from the
    // same state.
    Form->Store.Connection.Assign(SampleConnection());
    Form->AppVars.FTPModified = ftpModified;
    ConnectionWrites = 0;
    // The script answers the dialog by its object name once the tool button opens it.
    TModalScript script({{QStringLiteral("PublishOptionDialog"), act}});
    Form->ToolButtonPublishOptions->click();
    EXPECT_TRUE(script.Done());
  }

  std::unique_ptr<TMainForm> Form;
  int ConnectionWrites = 0;
};

TEST_F(PublishOptionsButton, OkRaisesFtpModifiedOnlyForWhatChangesThePublishedSite) {
  struct TCase {
    const char* Field;
    QString Text;  // for the check box: anything toggles it
    bool Raises;
    std::function<void(TConnectionDetails&)> Expect;
  };
  const std::vector<TCase> cases = {
      {"TntEditFTPHost", QStringLiteral("ftp.example.com"), true,
       [](TConnectionDetails& c) { c.FTPHost = QStringLiteral("ftp.example.com"); }},
      {"TntEditFTPHost", QStringLiteral("FTP.exmaple.com"), true,
       [](TConnectionDetails& c) { c.FTPHost = QStringLiteral("FTP.exmaple.com"); }},
      {"TntEditFTPUsername", QStringLiteral("jane2"), true,
       [](TConnectionDetails& c) { c.FTPUsername = QStringLiteral("jane2"); }},
      {"TntEditFTPPassword", QStringLiteral("other"), true,
       [](TConnectionDetails& c) { c.FTPPassword = QStringLiteral("other"); }},
      {"TntEditFTPFolder", QStringLiteral("/www"), true,
       [](TConnectionDetails& c) { c.FTPFolder = QStringLiteral("/www"); }},
      {"TntEditFTPPort", QStringLiteral("21"), false,
       [](TConnectionDetails& c) { c.FTPPort = QStringLiteral("21"); }},
      {"TntCheckBoxUseProxy", QString(), false, [](TConnectionDetails& c) { c.ProxyUse = false; }},
      {"TntEditProxyHost", QStringLiteral("other.lan"), false,
       [](TConnectionDetails& c) { c.ProxyHost = QStringLiteral("other.lan"); }},
      {"TntEditProxyUsername", QStringLiteral("pu2"), false,
       [](TConnectionDetails& c) { c.ProxyUsername = QStringLiteral("pu2"); }},
      {"TntEditProxyPassword", QStringLiteral("pp2"), false,
       [](TConnectionDetails& c) { c.ProxyPassword = QStringLiteral("pp2"); }},
      {"TntEditProxyPort", QStringLiteral("21"), false,
       [](TConnectionDetails& c) { c.ProxyPort = QStringLiteral("21"); }},
  };
  // Each case changes one field and presses OK; the Expect function applies that same change to a
  // fresh sample.
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Field) + " " + c.Text.toStdString());
    Answer(false, [&](QWidget& d) {
      const QString name = QString::fromLatin1(c.Field);
      // The proxy box is toggled by a click; every other field gets the case's text.
      if (auto* box = d.findChild<QCheckBox*>(name))
        box->click();
      else
        FindEdit(d, name).setText(c.Text);
      test::Click(QStringLiteral("TntButtonOk"))(d);
    });
    EXPECT_EQ(Form->AppVars.FTPModified, c.Raises);
    // OK writes the connection file exactly once, whether or not the flag was raised.
    EXPECT_EQ(ConnectionWrites, 1);
    TConnectionDetails expected = SampleConnection();
    c.Expect(expected);
    EXPECT_TRUE(SameConnection(Form->Store.Connection, expected));
  }
}

TEST_F(PublishOptionsButton, OkUnchangedWritesAndKeepsFtpModifiedCancelWritesNothing) {
  // The flag starts raised and OK changes nothing: it stays raised, and the file is still written
  // once.
  Answer(true, test::Click(QStringLiteral("TntButtonOk")));
  EXPECT_TRUE(Form->AppVars.FTPModified);
  EXPECT_EQ(ConnectionWrites, 1);

  // Each way of cancelling comes after the host was edited, so only a write that should not happen
  // could change the state.
  for (const TModalScript::TAction& cancel :
       {test::Click(QStringLiteral("TntButtonCancel")), test::Press(Qt::Key_Escape),
        TModalScript::TAction(test::CloseBox)}) {
    Answer(false, [&](QWidget& d) {
      FindEdit(d, QStringLiteral("TntEditFTPHost")).setText(QStringLiteral("elsewhere"));
      cancel(d);
    });
    EXPECT_FALSE(Form->AppVars.FTPModified);
    EXPECT_EQ(ConnectionWrites, 0);
    EXPECT_TRUE(SameConnection(Form->Store.Connection, SampleConnection()));
  }
}

// What OK wrote is what the next start reads.
TEST_F(PublishOptionsButton, TheEditsLastInConnectionXml) {
  Answer(false, [](QWidget& d) {
    FindEdit(d, QStringLiteral("TntEditFTPFolder")).setText(QStringLiteral("photos/"));
    FindEdit(d, QStringLiteral("TntEditProxyPassword")).setText(QStringLiteral("pp new"));
    test::Click(QStringLiteral("TntButtonOk"))(d);
  });
  // Destroying the form closes its store before a new store reads the same settings container.
  Form.reset();
  TCollectionStore store;
  store.OpenSettingsContainer(Fixture.SettingsPath());
  store.LoadConnection();
  TConnectionDetails expected = SampleConnection();
  expected.FTPFolder = QStringLiteral("photos/");
  expected.ProxyPassword = QStringLiteral("pp new");
  EXPECT_TRUE(SameConnection(store.Connection, expected));
}

// What a kill right after OK leaves (no closing saves): the raised flag is on
// disk with the new folder, so the next start's publish fills the folder.
TEST_F(PublishOptionsButton, OkWritesTheRaisedFlagAtOnce) {
  Answer(false, [](QWidget& d) {
    FindEdit(d, QStringLiteral("TntEditFTPFolder")).setText(QStringLiteral("/site2/"));
    test::Click(QStringLiteral("TntButtonOk"))(d);
  });
  // A copy taken while the form is still alive holds only what was on disk at that moment, as
  // after a kill.
  const QString killed = Fixture.SettingsPath() + QStringLiteral(".killed");
  ASSERT_TRUE(QFile::copy(Fixture.SettingsPath(), killed));
  TCollectionStore store;
  store.OpenSettingsContainer(killed);
  // The flag is read from the app settings and the folder from the connection, both out of the
  // same copied container.
  store.LoadAppSettings();
  store.LoadConnection();
  EXPECT_TRUE(store.AppVars.FTPModified);
  EXPECT_EQ(store.Connection.FTPFolder, QStringLiteral("/site2/"));
  QFile::remove(killed);
}

}  // namespace
}  // namespace qv
