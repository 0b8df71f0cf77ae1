#pragma once
// The publish dialog: the modal window that performs a whole publish run on
// an FTP client and shows its progress.
//
// The run starts from a queued call on the first show or activation, so that
// it runs inside the dialog's own event loop; while a client call waits, the
// client's pump processes the window's events, which keeps the animation
// going and lets Stop (also Enter, Escape and any close request) abort the
// transfer.  Stop never closes the dialog while the run is on the stack: the
// aborted call returns, the run finds the connection gone and unwinds, and
// the close timer ends the dialog 10 ms after the run.
#include <QDialog>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "publisher/FtpClient.h"
#include "publisher/Publish.h"

class QCloseEvent;
class QLabel;
class QProgressBar;
class QPushButton;
class QTextEdit;

namespace qv {

class TConnectionDetails;
class TMainForm;

class TPublishDialog : public QDialog, public TPublishUploader {
 public:
  // client stays the caller's and must outlive the dialog.
  TPublishDialog(TPublishRun& run, TFtpClient& client, QWidget* owner = nullptr);
  ~TPublishDialog() override;
  TPublishDialog(const TPublishDialog&) = delete;
  TPublishDialog& operator=(const TPublishDialog&) = delete;

  // The advice after a failed connect, given the connection details to
  // correct in place: true to try again.  Unset: no retry.
  std::function<bool(TConnectionDetails&)> AskHostError;
  std::function<bool(TConnectionDetails&)> AskLoginError;
  // A message box; the run's window shows it unless a test puts its own.
  std::function<void(const QString&)> ShowMessage;

  // At least one gallery batch was uploaded and marked published.
  bool Uploaded = false;
  // The first activation has started the run; later ones do nothing.
  bool Activated = false;
  // The run has returned; the dialog closes 10 ms later.
  bool Finished() const { return FFinished; }

  // TPublishUploader
  bool Connected() const override { return Client.Connected(); }
  void Idle() override { Client.PumpIfDue(); }
  void ShowStatus(const QString& text) override;
  bool UploadFiles(const QString& caption, const TUploadNames& names) override;
  bool ListFiles(std::vector<std::string>& names) override;
  bool DeleteFiles(const QString& caption, const TUploadNames& names) override;

  // The run: connect, the galleries, house keeping, disconnect.
  void UploadCollection();
  void ConnectToHost();
  void DisconnectFromHost();
  bool RemoteDirExists(const std::string& path);
  bool CreateRemotePath(const std::string& path);
  void RemoveStaleGalleries();
  // Stops the transfer; the run unwinds by itself.
  void TntButtonStopClick();
  // One more bar, 1 to 10 in turn.
  void TimerAnimaationTimer();

  // A port field as a decimal number; 21 for anything else.
  static int PortNumber(const QString& text);
  // "/x/" from "x", "/x" or "x/"; empty stays empty.
  static QString NormalisedFolder(const QString& folder);
  // The gallery ID of a server file name "qvl_<ID>_<rest>": all digits, or
  // empty when the name is no gallery file or cannot be one of ours.
  static std::string ExtractGalleryId(const std::string& name);

  TPublishRun& Run;
  TFtpClient& Client;

  QProgressBar* TntProgressBar1 = nullptr;
  QLabel* TntLabel1 = nullptr;
  QLabel* TntLabelAnimation = nullptr;
  QTextEdit* TntRichEditProgress = nullptr;
  QPushButton* TntButtonStop = nullptr;
  QTimer TimerClose;
  QTimer TimerAnimaation;

 protected:
  bool event(QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void reject() override;

 private:
  void StartRun();
  // The bytes sent of the current file onto the bar.
  void ShowProgress();
  // Remembers the first failure worth telling (not a stop by the user).
  void NoteFailure(const TFtpStatus& status);
  void ShowEnd(bool finished);
  QString GalleryTitle(const std::string& id) const;

  bool FFinished = false;
  bool FStopped = false;
  QString FFailure;
  int FAnimationTag = 0;
  int64_t FProgress = 0;
  int FProgressSize = 100;
};

// What a publish from the window runs on: a TCurlFtpClient, a fake in tests.
using TFtpClientFactory = std::function<std::unique_ptr<TFtpClient>()>;
using TPublishDialogSetup = std::function<void(TPublishDialog&)>;

// The window's publish dialog: made on a client from factory, set up by
// setup (the advice dialogs), shown modally; answers Uploaded.
std::function<bool(TMainForm&, TPublishRun&)> PublishDialogOn(TFtpClientFactory factory,
                                                              TPublishDialogSetup setup = {});
// The same on the real FTP client.
std::function<bool(TMainForm&, TPublishRun&)> DefaultPublishDialog();

// The texts of a run that did not finish.
inline const QString kNotFinishedStatus = QStringLiteral("The publish did not finish.");
inline const QString kNextTimeMessage =
    QStringLiteral("These will be sent the next time you publish:");
inline const QString kThemeFilesNextTime = QStringLiteral("the theme files");
inline const QString kWholeSiteNextTimeMessage = QStringLiteral(
    "The whole site will be sent again the next time you publish: what is left to send could "
    "not be saved in the collection.");
inline const QString kFolderRefusedMessage = QStringLiteral(
    "The folder \"%1\" cannot be opened on the FTP server, so nothing was "
    "published.\r\n\r\n%2");

}  // namespace qv
