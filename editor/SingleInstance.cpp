#include "SingleInstance.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

namespace qv {

namespace {

constexpr int kRequestTimeoutMs = 2000;
const QByteArray kRaiseRequest = QByteArrayLiteral("raise\n");

}  // namespace

TSingleInstance::TSingleInstance(const QString& folder) : Folder(folder) {
  if (Folder.isEmpty()) Folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (Folder.isEmpty()) Folder = QDir::tempPath();
}

TSingleInstance::~TSingleInstance() {
  if (Server) Server->close();
}

bool TSingleInstance::TryLock() {
  QDir().mkpath(Folder);
  Lock = std::make_unique<QLockFile>(QDir(Folder).filePath(kLockName));
  // Held for the program's whole life: only a lock whose owner has died
  // counts as stale, never one that is merely old.
  Lock->setStaleLockTime(0);
  if (Lock->tryLock(0)) return true;
  Lock.reset();
  return false;
}

bool TSingleInstance::AskFirstToRaise() {
  QLocalSocket socket;
  socket.connectToServer(QDir(Folder).filePath(kSocketName));
  if (!socket.waitForConnected(kRequestTimeoutMs)) return false;
  socket.write(kRaiseRequest);
  const bool sent = socket.waitForBytesWritten(kRequestTimeoutMs);
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState)
    socket.waitForDisconnected(kRequestTimeoutMs);
  return sent;
}

bool TSingleInstance::Listen(std::function<void()> onRaise) {
  OnRaise = std::move(onRaise);
  const QString path = QDir(Folder).filePath(kSocketName);
  // The lock is ours, so a socket file left there belongs to a dead instance.
  QLocalServer::removeServer(path);
  Server = std::make_unique<QLocalServer>();
  Server->setSocketOptions(QLocalServer::UserAccessOption);
  QObject::connect(Server.get(), &QLocalServer::newConnection, Server.get(), [this] {
    while (QLocalSocket* socket = Server->nextPendingConnection()) {
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
        if (socket->readAll().contains(kRaiseRequest) && OnRaise) OnRaise();
      });
    }
  });
  return Server->listen(path);
}

}  // namespace qv
