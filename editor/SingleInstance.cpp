#include "SingleInstance.h"

#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

namespace qv {

namespace {

constexpr int kRetryPauseMs = 100;
const QByteArray kRaiseRequest = QByteArrayLiteral("raise\n");
const QByteArray kRaisedReply = QByteArrayLiteral("raised\n");
const QString kFolderName = QStringLiteral("Quorvalimbrette");

constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions kOthersWrite = QFile::WriteGroup | QFile::WriteOther;

bool IsOwnFolder(const QString& path, uint userId) {
  const QFileInfo info(path);
  return info.exists() && !info.isSymLink() && info.isDir() && info.ownerId() == userId &&
         (info.permissions() & kOthersWrite) == 0;
}

qint64 Held(const QLocalSocket& socket) {
  return socket.bytesAvailable() + socket.bytesToWrite();
}

}  // namespace

TSingleInstance::TSingleInstance(const QString& folder)
    : Folder(ChooseLockFolder(folder.isEmpty() ? DefaultLockFolders() : QStringList{folder},
                              CurrentUserId())) {}

TSingleInstance::~TSingleInstance() {
  if (Server) Server->close();
}

uint TSingleInstance::CurrentUserId() {
  return static_cast<uint>(::geteuid());
}

QStringList TSingleInstance::DefaultLockFolders() {
  // Qt answers "" for a runtime folder that is not the user's own.
  QStringList candidates{QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)};
  candidates
      << QDir(QDir::tempPath()).filePath(kFolderName + u'-' + QString::number(CurrentUserId()));
  const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
  if (!cache.isEmpty()) {
    QDir().mkpath(cache);
    candidates << QDir(cache).filePath(kFolderName);
  }
  return candidates;
}

QString TSingleInstance::ChooseLockFolder(const QStringList& candidates, uint userId) {
  for (const QString& candidate : candidates) {
    if (candidate.isEmpty()) continue;
    const QString path = QDir::cleanPath(QDir(candidate).absolutePath());
    // A folder this call made is ours; one that was there must prove it.
    if (QDir().mkdir(path, kOwnerOnly) || IsOwnFolder(path, userId)) return path;
  }
  return {};
}

bool TSingleInstance::TryLock() {
  if (Folder.isEmpty()) return false;
  Lock = std::make_unique<QLockFile>(QDir(Folder).filePath(kLockName));
  // Held for the program's whole life: only a lock whose owner has died
  // counts as stale, never one that is merely old.
  Lock->setStaleLockTime(0);
  if (Lock->tryLock(0)) return true;
  Lock.reset();
  return false;
}

TSingleInstance::TClaim TSingleInstance::Claim(int patienceMs) {
  if (Folder.isEmpty()) return TClaim::NoAnswer;
  const QDeadlineTimer deadline(patienceMs);
  for (;;) {
    // The lock is free again once its holder has ended or died.
    if (TryLock()) return TClaim::Locked;
    if (AskToRaise(deadline)) return TClaim::Raised;
    if (deadline.hasExpired()) return TClaim::NoAnswer;
    QThread::msleep(
        static_cast<unsigned long>(std::min<qint64>(kRetryPauseMs, deadline.remainingTime())));
  }
}

bool TSingleInstance::AskToRaise(const QDeadlineTimer& deadline) const {
  const auto remaining = [&deadline] { return static_cast<int>(deadline.remainingTime()); };
  QLocalSocket socket;
  socket.connectToServer(QDir(Folder).filePath(kSocketName));
  if (!socket.waitForConnected(remaining())) return false;
  // A request written is not yet a window raised: a frozen first
  // instance takes it into its socket all the same.
  socket.write(kRaiseRequest);
  while (!socket.canReadLine()) {
    if (!socket.waitForReadyRead(remaining())) return false;
  }
  return socket.readLine(kRaisedReply.size() + 1) == kRaisedReply;
}

bool TSingleInstance::Listen(std::function<void()> onRaise, int idleLimitMs) {
  OnRaise = std::move(onRaise);
  const QString path = QDir(Folder).filePath(kSocketName);
  // The lock is ours, so a socket file left there belongs to a dead instance.
  QLocalServer::removeServer(path);
  Server = std::make_unique<QLocalServer>();
  Server->setSocketOptions(QLocalServer::UserAccessOption);
  QObject::connect(Server.get(), &QLocalServer::newConnection, Server.get(), [this, idleLimitMs] {
    while (QLocalSocket* socket = Server->nextPendingConnection()) Serve(socket, idleLimitMs);
  });
  return Server->listen(path);
}

void TSingleInstance::StopAnswering() {
  FEnding = true;
  if (!Server) return;
  // Refused, or ended unanswered, a later start tries the lock again until
  // this instance has let it go.
  Server->close();
  for (QLocalSocket* socket : Server->findChildren<QLocalSocket*>(Qt::FindDirectChildrenOnly))
    socket->abort();
}

QList<qint64> TSingleInstance::HeldBytes() const {
  QList<qint64> held;
  if (!Server) return held;
  for (const QLocalSocket* socket :
       Server->findChildren<QLocalSocket*>(Qt::FindDirectChildrenOnly)) {
    if (socket->state() == QLocalSocket::ConnectedState) held << Held(*socket);
  }
  return held;
}

void TSingleInstance::Serve(QLocalSocket* socket, int idleLimitMs) {
  // A flood then waits in the system's buffers, not in ours.
  socket->setReadBufferSize(kMaxHeldBytes);
  auto* idle = new QTimer(socket);
  idle->setSingleShot(true);
  idle->setInterval(idleLimitMs);
  QObject::connect(idle, &QTimer::timeout, socket, &QLocalSocket::abort);
  QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
  QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket, idle] {
    // Raising may wait on the user, and the peer waits on us meanwhile.
    idle->stop();
    const QPointer<QLocalSocket> alive(socket);
    AnswerRequests(*socket);
    if (alive) idle->start();
  });
  idle->start();
}

void TSingleInstance::AnswerRequests(QLocalSocket& socket) {
  const QPointer<QLocalSocket> alive(&socket);
  // Requests may come in pieces and several on one connection.
  while (socket.canReadLine() && Held(socket) <= kMaxHeldBytes) {
    if (socket.readLine(kRaiseRequest.size() + 1) != kRaiseRequest) continue;
    if (OnRaise) OnRaise();
    // A message box shown while raising runs events that may end the peer,
    // or begin the end of this program.
    if (!alive || FEnding) return;
    socket.write(kRaisedReply);
  }
  // No request is longer than this, and no start sends faster than it
  // reads: a peer that does either is no later start.
  if (Held(socket) > kMaxHeldBytes || socket.bytesAvailable() >= kRaiseRequest.size())
    socket.abort();
}

}  // namespace qv
