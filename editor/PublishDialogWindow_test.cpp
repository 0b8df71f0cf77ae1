// The window's publish command on its own publish dialog: the real FTP client
// against pyftpdlib, and the client and advice seams the dialog is made with.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTextEdit>

#include "MainForm.h"
#include "PublishDialog.h"
#include "TestFixtures_test.h"
#include "publisher/CurlFtpClient.h"
#include "publisher/FakeFtpClient.h"
#include "publisher/TestFtpServer.h"

namespace qv {
namespace {

using test::TModalScript;
using test::TProgramFixture;

// Fixture for publishing through the main window's own publish command. It builds a collection of
// two galleries with one stored image and starts the form. The connection points at the local host
// with a user, a password and a folder given without slashes.
class PublishFromTheWindow : public testing::Test {
 protected:
  void SetUp() override {
    Fixture.MakeResources({test::TThemeSetup{}});
    Fixture.MakeCollection(QStringLiteral("Jane's Photos"),
                           {{"1", QStringLiteral("Wedding")}, {"2", QStringLiteral("Holiday")}},
                           {{3, QStringLiteral("Cake")}});
    // The one stored file is the large image of picture 3 of gallery 1. The server check for
    // qvl_1_3l.jpg therefore sees a file taken from the collection itself.
    test::PutStoredFiles(
        Fixture.CollectionPath,
        {{"\\qvl_1_3l.jpg",
          test::EncodePicture(test::FilledImage(640, 427, Qt::darkGreen), "JPG")}});
    Form = test::StartForm(Fixture);
    TConnectionDetails& c = Form->Store.Connection;
    c.FTPHost = QStringLiteral("127.0.0.1");
    c.FTPUsername = QStringLiteral("alice");
    c.FTPPassword = QStringLiteral("s3cret pass");
    // The folder is given bare on purpose: the first test checks that it is saved back in the
    // normalised form "/pub/".
    c.FTPFolder = QStringLiteral("pub");
  }

  TProgramFixture Fixture;
  std::unique_ptr<TMainForm> Form;
};

// Runs the dialog the form was made with against a real local FTP server. The test expects no
// message box, the four named files on the server and the folder saved as "/pub/".
// TimerLoadGallery must be running afterwards; AnFtpFailureIsToldByItsCause expects it not to run
// after a failed run.
TEST_F(PublishFromTheWindow, TheWindowsOwnDialogPublishesOverFtp) {
  test::TTestFtpServer server;
  Form->Store.Connection.FTPPort = QString::number(server.Port);
  test::TMessageBoxAnswerer answerer;
  ASSERT_TRUE(Form->PublishDialog);
  // PublishAll makes the run send every gallery whatever its change flags say.
  Form->AppVars.PublishAll = true;
  Form->Publish();
  EXPECT_TRUE(answerer.Texts.empty());
  for (const char* name :
       {"pub/index.html", "pub/qvl_1_3.html", "pub/qvl_1_3l.jpg", "pub/qvl_2_1.html"})
    EXPECT_TRUE(server.Exists(QString::fromUtf8(name))) << name;
  EXPECT_EQ(Form->Store.Connection.FTPFolder, QStringLiteral("/pub/"));
  EXPECT_TRUE(Form->TimerLoadGallery.isActive());
}

// A wrong password brings up the login advice; the corrected one, sent with
// "Try Again", publishes and is kept.
TEST_F(PublishFromTheWindow, TheLoginAdviceOfTheWindowsOwnDialogRetriesWithTheCorrection) {
  test::TTestFtpServer server;
  Form->Store.Connection.FTPPort = QString::number(server.Port);
  Form->Store.Connection.FTPPassword = QStringLiteral("wrong");
  // Answers the modal window named LogInErrorDialog. It checks that the password field is masked,
  // types the right password and clicks TntButton1, the "Try Again" of the comment above.
  TModalScript script({{QStringLiteral("LogInErrorDialog"), [](QWidget& d) {
                          auto* edit =
                              d.findChild<QLineEdit*>(QStringLiteral("TntEditFTPPassword"));
                          ASSERT_NE(edit, nullptr);
                          EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
                          edit->setText(QStringLiteral("s3cret pass"));
                          test::Click(QStringLiteral("TntButton1"))(d);
                        }}});
  Form->AppVars.PublishAll = true;
  Form->Publish();
  // Done confirms that the scripted login window really came up and was answered.
  EXPECT_TRUE(script.Done());
  EXPECT_TRUE(server.Exists(QStringLiteral("pub/index.html")));
  // The password typed into the advice window ends up in the store, so the next publish starts
  // with it.
  EXPECT_EQ(Form->Store.Connection.FTPPassword, QStringLiteral("s3cret pass"));
}

// A server that misbehaves once it took the connection, met through the
// window: the user reads the first cause the run met, never the host advice;
// the status line leaves "Connecting to" once the login is done, and no
// gallery is marked published.
TEST_F(PublishFromTheWindow, AnFtpFailureIsToldByItsCause) {
  const QString connecting = QStringLiteral("Connecting to '127.0.0.1'");
  const QString connected = QStringLiteral("Connected");
  // Each case gives a hostile server mode and the TCurlFtpTimeouts member passed to
  // test::Measuring (null in two cases). It also gives the one message box text, the statuses that
  // must open the run and the status it must end on.
  const struct {
    const char* Mode;
    std::chrono::milliseconds TCurlFtpTimeouts::*Measured;
    QString Message;  // the one box the user reads
    std::vector<QString> FirstStatuses;
    QString LastStatus;
  } cases[] = {
      {"never-greet",
       &TCurlFtpTimeouts::Reply,
       QStringLiteral("The FTP server '127.0.0.1' did not answer in time."),
       {connecting},
       connecting},
      {"foreign-data",
       nullptr,
       QStringLiteral("A data connection came from 127.0.0.2, not from the FTP server at "
                      "127.0.0.1, and was refused; the transfer failed and the connection was "
                      "closed."),
       {connecting, connected},
       kNotFinishedStatus},
      {"withhold-listed",
       &TCurlFtpTimeouts::Listing,
       QStringLiteral(
           "The FTP server did not send the listing in time; the connection was closed."),
       {connecting, connected},
       kNotFinishedStatus},
      {"close-stored",
       nullptr,
       QStringLiteral("The publish did not finish.\n\nThe connection to the FTP server was lost "
                      "(Failure when receiving data from the peer).\n\nThese will be sent the next "
                      "time you publish:\n"
                      "Gallery: Wedding\nGallery: Holiday"),
       {connecting, connected},
       kNotFinishedStatus},
  };
  // Each case gets its own server, port and dialog factory. Gallery 1's TitleModified is set again
  // each time, so the check at the end can only pass if no gallery was marked published.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Mode);
    test::THostileFtpServer server(QString::fromUtf8(c.Mode));
    Form->Store.Connection.FTPPort = QString::number(server.Port);
    Form->Store.GalleryList.Find("1")->TitleModified = true;
    int advice = 0;
    std::vector<QString> statuses;
    Form->PublishDialog = PublishDialogOn(
        [&] { return std::make_unique<TCurlFtpClient>(test::Measuring(c.Measured)); },
        [&](TPublishDialog& dialog) {
          // Both advice seams count and decline. The expected count of zero shows that these
          // failures, met after the connection was taken, never lead to the host or login advice.
          dialog.AskHostError = dialog.AskLoginError = [&](TConnectionDetails&) {
            ++advice;
            return false;
          };
          // Records the whole progress text on each change, giving the sequence of statuses the
          // run showed.
          QObject::connect(dialog.TntRichEditProgress, &QTextEdit::textChanged,
                           [&] { statuses.push_back(dialog.TntRichEditProgress->toPlainText()); });
        });
    test::TMessageBoxAnswerer answerer;
    Form->AppVars.PublishAll = true;
    Form->Publish();
    EXPECT_EQ(advice, 0);
    EXPECT_EQ(QStringList(answerer.Texts.begin(), answerer.Texts.end()).join('|').toStdString(),
              c.Message.toStdString());
    // Pads statuses with empty strings up to the expected prefix length, so the slice below never
    // reads past the end. A run that showed too few statuses then fails the comparison instead of
    // crashing.
    statuses.resize(std::max(statuses.size(), c.FirstStatuses.size()));
    EXPECT_EQ(QStringList(statuses.begin(), statuses.begin() + c.FirstStatuses.size())
                  .join('|')
                  .toStdString(),
              QStringList(c.FirstStatuses.begin(), c.FirstStatuses.end()).join('|').toStdString());
    // For never-greet the run never gets past the greeting, so its last status is still the
    // connecting text; the other modes end on kNotFinishedStatus.
    EXPECT_EQ(statuses.back().toStdString(), c.LastStatus.toStdString());
    EXPECT_TRUE(Form->Store.GalleryList.Find("1")->TitleModified);
    EXPECT_FALSE(Form->TimerLoadGallery.isActive());
  }
}

// The same publish on a fake client made by the factory, with the advice installed through the
// setup seam instead of real dialogs.
TEST_F(PublishFromTheWindow, TheDialogIsMadeOnTheFactorysClientWithTheAdviceSeams) {
  Form->Store.Connection.FTPPassword = QStringLiteral("wrong");
  std::vector<std::string> files;
  int loginAsked = 0;
  Form->PublishDialog = PublishDialogOn(
      [&] {
        auto fake = std::make_unique<test::TFakeFtpClient>();
        // The fake holds /pub, so the change into the configured folder succeeds.
        fake->Folders.insert("/pub");
        return std::unique_ptr<TFtpClient>(std::move(fake));
      },
      [&](TPublishDialog& dialog) {
        EXPECT_EQ(dialog.parentWidget(), Form.get());
        // Corrects the password in place and asks for another try. The count of one shows that the
        // wrong password was met exactly once.
        dialog.AskLoginError = [&](TConnectionDetails& c) {
          ++loginAsked;
          c.FTPPassword = QStringLiteral("s3cret pass");
          return true;
        };
        // What the server holds when the dialog is done with it.
        QObject::connect(&dialog, &QDialog::finished, [&] {
          // Read on finished, while the dialog still holds the factory's client. The static_cast
          // relies on the factory above having made a TFakeFtpClient.
          files = static_cast<test::TFakeFtpClient&>(dialog.Client).FilesIn("/pub");
        });
      });
  Form->AppVars.PublishAll = true;
  Form->Publish();
  EXPECT_EQ(loginAsked, 1);
  EXPECT_NE(std::find(files.begin(), files.end(), "index.html"), files.end());
  // The corrected password is kept for the next publish.
  EXPECT_EQ(Form->Store.Connection.FTPPassword, QStringLiteral("s3cret pass"));
}

}  // namespace
}  // namespace qv
