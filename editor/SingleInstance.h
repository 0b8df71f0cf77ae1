#pragma once
// One running program per user: the first start holds a lock file in the
// runtime folder and listens on a local socket beside it; a later start asks
// it to bring its window forward and ends.
#include <QLocalServer>
#include <QLockFile>
#include <QString>
#include <functional>
#include <memory>

namespace qv {

class TSingleInstance {
 public:
  // folder: where the lock and the socket live; the user's runtime folder
  // when empty.
  explicit TSingleInstance(const QString& folder = {});
  ~TSingleInstance();
  TSingleInstance(const TSingleInstance&) = delete;
  TSingleInstance& operator=(const TSingleInstance&) = delete;

  // True for the first instance, which keeps the lock until it ends.
  bool TryLock();
  // A later start: asks the first instance to raise its window.  False when
  // no window listens yet (the first instance is still starting).
  bool AskFirstToRaise();
  // The first instance, once its window exists: calls onRaise for each request.
  bool Listen(std::function<void()> onRaise);

  static inline const QString kLockName = QStringLiteral("Quorvalimbrette MUTEX");
  static inline const QString kSocketName = QStringLiteral("Quorvalimbrette.socket");

 private:
  QString Folder;
  std::unique_ptr<QLockFile> Lock;
  std::unique_ptr<QLocalServer> Server;
  std::function<void()> OnRaise;
};

}  // namespace qv
