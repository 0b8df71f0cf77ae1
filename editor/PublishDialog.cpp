#include "PublishDialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <algorithm>
#include <exception>
#include <set>

#include "HostErrorDialog.h"
#include "LogInErrorDialog.h"
#include "MainForm.h"
#include "collection/CollectionStore.h"
#include "collection/XmlStore.h"
#include "container/SingleFileSystem.h"
#include "publisher/CurlFtpClient.h"

namespace qv {

namespace {

constexpr int kClientWidth = 480;
constexpr int kClientHeight = 208;
// The server names of the gallery pages.
const std::string kPagePattern = "qvl_*.html";

std::string Utf8(const QString& text) {
  return text.toUtf8().toStdString();
}

// A server name we might delete: one plain name, printable.
bool IsPlainServerName(const std::string& name) {
  return !name.empty() && std::none_of(name.begin(), name.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return c == '/' || c == '\\' || u < 0x20 || u == 0x7f;
  });
}

}  // namespace

TPublishDialog::TPublishDialog(TPublishRun& run, TFtpClient& client, QWidget* owner)
    : QDialog(owner), Run(run), Client(client) {
  setObjectName(QStringLiteral("PublishDialog"));
  setWindowTitle(QStringLiteral("Publish"));
  // No close box: the run ends by itself or by Stop.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setModal(true);
  setFixedSize(kClientWidth, kClientHeight);

  TntProgressBar1 = new QProgressBar(this);
  TntProgressBar1->setObjectName(QStringLiteral("TntProgressBar1"));
  TntProgressBar1->setGeometry(7, 8, 465, 41);
  TntProgressBar1->setRange(0, 100);
  TntProgressBar1->setValue(0);
  TntProgressBar1->setTextVisible(false);

  TntLabel1 = new QLabel(QStringLiteral("Progress:"), this);
  TntLabel1->setObjectName(QStringLiteral("TntLabel1"));
  TntLabel1->setGeometry(7, 56, 200, 18);

  TntLabelAnimation = new QLabel(QStringLiteral("|"), this);
  TntLabelAnimation->setObjectName(QStringLiteral("TntLabelAnimation"));
  TntLabelAnimation->setGeometry(7 + 465 - 23, 56, 23, 18);

  TntRichEditProgress = new QTextEdit(this);
  TntRichEditProgress->setObjectName(QStringLiteral("TntRichEditProgress"));
  TntRichEditProgress->setGeometry(7, 78, 465, 86);
  TntRichEditProgress->setReadOnly(true);
  TntRichEditProgress->setFrameShape(QFrame::NoFrame);
  TntRichEditProgress->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  TntRichEditProgress->viewport()->setBackgroundRole(QPalette::Window);
  TntRichEditProgress->viewport()->setAutoFillBackground(true);

  TntButtonStop = new QPushButton(QStringLiteral("Stop"), this);
  TntButtonStop->setObjectName(QStringLiteral("TntButtonStop"));
  TntButtonStop->setGeometry((kClientWidth - 80) / 2, 172, 80, 27);
  TntButtonStop->setDefault(true);
  connect(TntButtonStop, &QPushButton::clicked, this, [this] { TntButtonStopClick(); });

  TimerClose.setObjectName(QStringLiteral("TimerClose"));
  TimerClose.setInterval(10);
  TimerClose.setSingleShot(true);
  connect(&TimerClose, &QTimer::timeout, this, [this] { QDialog::accept(); });

  TimerAnimaation.setObjectName(QStringLiteral("TimerAnimaation"));
  TimerAnimaation.setInterval(300);
  connect(&TimerAnimaation, &QTimer::timeout, this, [this] { TimerAnimaationTimer(); });
  TimerAnimaation.start();

  ShowMessage = [this](const QString& text) { Run.Window.ShowMessage(text); };

  // The bar takes the file's size and count only when the window gets to
  // paint: a progress bar repaints at once on every visible change, which
  // costs more than the sending on a fast line.
  Client.SetPump([this] {
    ShowProgress();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  });
  Client.SetOnWork([this](int64_t sent, int64_t) { FProgress = sent; });
}

TPublishDialog::~TPublishDialog() {
  Client.SetPump({});
  Client.SetOnWork({});
}

bool TPublishDialog::event(QEvent* e) {
  if (e->type() == QEvent::WindowActivate) StartRun();
  return QDialog::event(e);
}

void TPublishDialog::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // A window manager may withhold the activation; the show starts the run
  // just the same.
  StartRun();
}

void TPublishDialog::StartRun() {
  if (Activated) return;
  Activated = true;
  QMetaObject::invokeMethod(
      this, [this] { UploadCollection(); }, Qt::QueuedConnection);
}

void TPublishDialog::closeEvent(QCloseEvent* e) {
  if (Activated && !FFinished) {
    e->ignore();
    TntButtonStopClick();
    return;
  }
  QDialog::closeEvent(e);
}

void TPublishDialog::reject() {
  TntButtonStopClick();
}

void TPublishDialog::TntButtonStopClick() {
  FStopped = true;
  Client.Abort();
  // The run on the stack closes the dialog when it has unwound.
  if (!Activated || FFinished) QDialog::reject();
}

void TPublishDialog::TimerAnimaationTimer() {
  TntLabelAnimation->setText(QString(FAnimationTag + 1, u'|'));
  FAnimationTag = (FAnimationTag + 1) % 10;
}

void TPublishDialog::ShowProgress() {
  if (TntProgressBar1->maximum() != FProgressSize) {
    TntProgressBar1->setValue(0);
    TntProgressBar1->setRange(0, FProgressSize);
  }
  const int value = static_cast<int>(std::min<int64_t>(FProgress, FProgressSize));
  if (TntProgressBar1->value() != value) TntProgressBar1->setValue(value);
}

void TPublishDialog::ShowStatus(const QString& text) {
  TntRichEditProgress->setPlainText(text);
}

void TPublishDialog::NoteFailure(const TFtpStatus& status) {
  if (status.Error == TFtpError::Stopped) {
    FStopped = true;
    return;
  }
  if (FFailure.isEmpty()) FFailure = status.Message;
}

void TPublishDialog::UploadCollection() {
  Uploaded = false;
  // Nothing may escape into the event loop that called the run.
  try {
    if (!FStopped) ConnectToHost();
    if (Client.Connected()) {
      const bool uploaded = Run.UploadGalleries(*this);
      Uploaded = uploaded;
      ShowStatus(QStringLiteral("House keeping..."));
      RemoveStaleGalleries();
      ShowStatus(QStringLiteral("Disconnecting..."));
      DisconnectFromHost();
      ShowEnd(Run.Whole);
    } else if (!FFailure.isEmpty()) {
      ShowMessage(FFailure);
    }
  } catch (const std::exception& e) {
    Client.Quit();
    ShowStatus(kNotFinishedStatus);
    ShowMessage(kNotFinishedStatus + QStringLiteral("\r\n\r\n") + QString::fromUtf8(e.what()));
  }
  FFinished = true;
  TimerClose.start();
}

void TPublishDialog::ShowEnd(bool finished) {
  if (finished) {
    ShowStatus(QStringLiteral("Transaction complete"));
    return;
  }
  ShowStatus(kNotFinishedStatus);
  // What the box lists is what the next publish sends.
  QStringList next;
  if (Run.WholeSiteNextTime) {
    next << kWholeSiteNextTimeMessage;
  } else {
    for (const std::string& id : Run.Unsent) {
      next << GalleryTitle(id);
      // Named, so that the user can replace what keeps the gallery back.
      if (const QString why = Run.UnsentReason(id); !why.isEmpty()) next << why;
    }
    if (Run.ThemeUnsent) next << kThemeFilesNextTime;
    if (!next.isEmpty()) next.prepend(kNextTimeMessage);
  }
  // After a stop the user knows the run did not finish; the box is only
  // worth showing for what is left for next time.
  if (FStopped && FFailure.isEmpty() && next.isEmpty()) return;
  QString text = kNotFinishedStatus;
  if (!FFailure.isEmpty()) text += QStringLiteral("\r\n\r\n") + FFailure;
  if (!next.isEmpty()) text += QStringLiteral("\r\n\r\n") + next.join(QStringLiteral("\r\n"));
  ShowMessage(text);
}

QString TPublishDialog::GalleryTitle(const std::string& id) const {
  const TGalleryDetails* g = Run.Store.GalleryList.Find(id);
  return g != nullptr ? QStringLiteral("Gallery: ") + g->Title() : QString::fromStdString(id);
}

void TPublishDialog::ConnectToHost() {
  TConnectionDetails& c = Run.Store.Connection;
  for (;;) {
    TFtpLogin login;
    login.Host = c.FTPHost;
    login.Port = PortNumber(c.FTPPort);
    login.Username = c.FTPUsername;
    login.Password = c.FTPPassword;
    login.ProxyUse = c.ProxyUse;
    if (c.ProxyUse) {
      login.ProxyHost = c.ProxyHost;
      login.ProxyPort = PortNumber(c.ProxyPort);
      login.ProxyUsername = c.ProxyUsername;
      login.ProxyPassword = c.ProxyPassword;
    }
    ShowStatus(QStringLiteral("Connecting to '") + c.FTPHost + u'\'');
    const TFtpStatus s = Client.Connect(login);
    if (s.Ok()) {
      // Here, not after the folder is ready: its listing can take long.
      ShowStatus(QStringLiteral("Connected"));
      break;
    }
    // A Stop may come while the failure is on its way back.
    if (FStopped) return;
    // Every new attempt is the user's: the advice dialogs' Try Again.
    if (s.Error == TFtpError::Host && AskHostError) {
      if (AskHostError(c)) continue;
      return;
    }
    if (s.Error == TFtpError::Login && AskLoginError) {
      if (AskLoginError(c)) continue;
      return;
    }
    NoteFailure(s);
    return;
  }

  if (c.FTPFolder.isEmpty()) return;
  c.FTPFolder = NormalisedFolder(c.FTPFolder);
  const std::string folder = Utf8(c.FTPFolder);
  if (!RemoteDirExists(folder)) CreateRemotePath(folder);
  const TFtpStatus s = Client.ChangeDir(folder);
  if (s.Ok()) return;
  // Never publish into whatever folder the login ended in: house keeping
  // would delete there.
  if (s.Error == TFtpError::Refused)
    FFailure = kFolderRefusedMessage.arg(c.FTPFolder, s.Message);
  else
    NoteFailure(s);
  Client.Quit();
  ShowStatus(kNotFinishedStatus);
}

void TPublishDialog::DisconnectFromHost() {
  if (Client.Connected()) Client.Quit();
}

int TPublishDialog::PortNumber(const QString& text) {
  bool ok = false;
  const int port = text.trimmed().toInt(&ok, 10);
  return ok && port > 0 && port <= 65535 ? port : 21;
}

QString TPublishDialog::NormalisedFolder(const QString& folder) {
  if (folder.isEmpty()) return folder;
  QString f = folder;
  if (!f.startsWith(u'/')) f.prepend(u'/');
  if (!f.endsWith(u'/')) f.append(u'/');
  return f;
}

bool TPublishDialog::RemoteDirExists(const std::string& path) {
  // An existing empty folder counts as absent: making it then fails quietly.
  std::vector<std::string> names;
  return Client.List(path, {}, names).Ok() && !names.empty();
}

bool TPublishDialog::CreateRemotePath(const std::string& path) {
  if (path.empty()) return false;
  std::string home;
  if (!Client.CurrentDir(home).Ok()) return false;
  std::string rest = path;
  if (rest.front() == '/') {
    rest.erase(0, 1);
    if (!Client.ChangeDir("/").Ok()) return false;
  }
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string element = rest.substr(0, slash);
    rest = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
    if (element.empty()) continue;
    if (!RemoteDirExists(element)) {
      const TFtpStatus made = Client.MakeDir(element);
      if (!made.Ok() && made.Error != TFtpError::Refused) return false;
    }
    if (!Client.ChangeDir(element).Ok()) return false;
  }
  return Client.ChangeDir(home).Ok();
}

std::string TPublishDialog::ExtractGalleryId(const std::string& name) {
  if (!IsPlainServerName(name) || name.rfind("qvl_", 0) != 0) return {};
  const size_t end = name.find('_', 4);
  if (end == std::string::npos || end == 4) return {};
  const std::string id = name.substr(4, end - 4);
  if (!std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; })) return {};
  return id;
}

void TPublishDialog::RemoveStaleGalleries() {
  if (!Client.Connected()) return;
  // An entry without its details keeps its files: deleting is the one step
  // here that cannot be taken back.
  std::set<std::string> live;
  const TGalleryList& list = Run.Store.GalleryList;
  for (int i = 0; i < list.Count(); ++i) {
    const TGalleryDetails* g = list.Objects(i);
    if (g == nullptr) {
      live.insert(list.Strings(i));
    } else if (!g->Removed) {
      live.insert(list.Strings(i));
      live.insert(g->ID);
    }
  }
  // One listing, matched here: some servers refuse wildcards, and a pattern
  // sent to the server could match more than the name we built.
  std::vector<std::string> names;
  if (!Client.List({}, "qvl_*", names).Ok()) return;
  // Only a page makes a gallery stale: other names that begin alike may be
  // the account owner's files.
  std::vector<std::string> stale;
  for (const std::string& name : names) {
    if (!FtpNameMatches(kPagePattern, name)) continue;
    const std::string id = ExtractGalleryId(name);
    if (!id.empty() && !live.count(id) && std::find(stale.begin(), stale.end(), id) == stale.end())
      stale.push_back(id);
  }
  for (const std::string& id : stale) {
    // The pages go last: while one is left, the next run finds the gallery
    // stale again and finishes what a stop or a failure left.
    const std::string pattern = "qvl_" + id + "_*.*";
    std::vector<std::string> files;
    std::vector<std::string> pages;
    for (const std::string& name : names)
      if (IsPlainServerName(name) && FtpNameMatches(pattern, name))
        (FtpNameMatches(kPagePattern, name) ? pages : files).push_back(name);
    files.insert(files.end(), pages.begin(), pages.end());
    for (const std::string& name : files) {
      const TFtpStatus s = Client.Delete(name);
      if (!s.Ok() && s.Error != TFtpError::Refused) return;
    }
  }
}

bool TPublishDialog::UploadFiles(const QString& caption, const TUploadNames& names) {
  const int count = static_cast<int>(names.size());
  for (int k = 0; k < count; ++k) {
    if (!Client.Connected()) return false;
    const std::string& name = names[k];
    ShowStatus(caption + QStringLiteral("\nUploading: ") + QString::fromStdString(name) +
               QStringLiteral(" (%1 of %2)").arg(k + 1).arg(count));
    TSingleFileSystem* sfs = Run.Store.CollectionContainer.get();
    const std::string stored = StagingFolder + name;
    QByteArray bytes;
    try {
      if (sfs == nullptr || !sfs->FileExists(stored)) return false;
      bytes = QByteArray::fromStdString(ReadStoredFile(*sfs, stored));
    } catch (const std::exception& e) {
      if (FFailure.isEmpty()) FFailure = QString::fromUtf8(e.what());
      return false;
    }
    FProgress = 0;
    FProgressSize = static_cast<int>(std::max<qsizetype>(bytes.size(), 1));
    Client.SetTransferType(TransferTypeFor(name));
    const TFtpStatus s = Client.PutBytes(bytes, name);
    if (!s.Ok()) {
      NoteFailure(s);
      return false;
    }
  }
  return true;
}

bool TPublishDialog::ListFiles(std::vector<std::string>& names) {
  if (!Client.Connected()) return false;
  const TFtpStatus s = Client.List({}, {}, names);
  // A refused listing costs the run nothing: it deletes without one.
  if (!s.Ok() && s.Error != TFtpError::Refused) NoteFailure(s);
  return s.Ok();
}

bool TPublishDialog::DeleteFiles(const QString& caption, const TUploadNames& names) {
  const int count = static_cast<int>(names.size());
  for (int k = 0; k < count; ++k) {
    if (!Client.Connected()) return false;
    const std::string& name = names[k];
    if (!IsPlainServerName(name)) return false;
    ShowStatus(caption + QStringLiteral("\nDeleting: ") + QString::fromStdString(name) +
               QStringLiteral(" (%1 of %2)").arg(k + 1).arg(count));
    const TFtpStatus s = Client.Delete(name);
    // A refusal is most often a file already gone.
    if (!s.Ok() && s.Error != TFtpError::Refused) {
      NoteFailure(s);
      return false;
    }
  }
  return true;
}

std::function<bool(TMainForm&, TPublishRun&)> PublishDialogOn(TFtpClientFactory factory,
                                                              TPublishDialogSetup setup) {
  return
      [factory = std::move(factory), setup = std::move(setup)](TMainForm& form, TPublishRun& run) {
        const std::unique_ptr<TFtpClient> client = factory();
        TPublishDialog dialog(run, *client, &form);
        if (setup) setup(dialog);
        dialog.exec();
        return dialog.Uploaded;
      };
}

std::function<bool(TMainForm&, TPublishRun&)> DefaultPublishDialog() {
  return PublishDialogOn([] { return std::make_unique<TCurlFtpClient>(); },
                         [](TPublishDialog& dialog) {
                           dialog.AskHostError = [&dialog](TConnectionDetails& connection) {
                             return HostErrorTryAgain(&dialog, connection);
                           };
                           dialog.AskLoginError = [&dialog](TConnectionDetails& connection) {
                             return LogInErrorTryAgain(&dialog, connection);
                           };
                         });
}

}  // namespace qv
