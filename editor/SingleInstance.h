#pragma once
// One running program per user: the first start holds a lock file in a
// folder only this user can write and listens on a local socket beside it; a
// later start asks it to bring its window forward and ends.
#include <QDeadlineTimer>
#include <QList>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace qv {

class TSingleInstance {
 public:
  // folder: where the lock and the socket live; when empty, the first of
  // DefaultLockFolders that ChooseLockFolder accepts.  Either way a folder
  // that is not the user's own is never used.
  explicit TSingleInstance(const QString& folder = {});
  ~TSingleInstance();
  TSingleInstance(const TSingleInstance&) = delete;
  TSingleInstance& operator=(const TSingleInstance&) = delete;

  // False when no candidate folder is the user's own: nothing can be locked.
  bool HasFolder() const { return !Folder.isEmpty(); }
  // True for the first instance, which keeps the lock until it ends.
  bool TryLock();

  enum class TClaim { Locked, Raised, NoAnswer };
  // A start: Locked when it takes the lock; Raised when the instance that
  // holds it answered that it raised its window; NoAnswer when neither
  // happened within patienceMs.  Until then it tries both again: the first
  // one may still be starting, or be ending and close its socket unanswered.
  TClaim Claim(int patienceMs = kDefaultPatienceMs);
  // The first instance, once its window exists: calls onRaise for each
  // request and answers the request once onRaise has returned.  Closes a
  // connection that has sent nothing for idleLimitMs, or that would make it
  // keep more than kMaxHeldBytes.
  bool Listen(std::function<void()> onRaise, int idleLimitMs = kIdleLimitMs);
  // The program has begun to end: no later start is told any more that its
  // window was raised; it waits for the lock instead.
  void StopAnswering();
  // What each open connection keeps now: requests not yet read and answers
  // not yet sent.
  QList<qint64> HeldBytes() const;

  // The user's runtime folder when Qt accepts it, then a folder of this user
  // in the temporary folder, then one in the user's cache folder.
  static QStringList DefaultLockFolders();
  // The first candidate that is a folder only userId can write: an existing
  // one must be a real directory (no link) owned by userId and writable by
  // no one else; a missing one is made, owner-only.  "" when none is.
  static QString ChooseLockFolder(const QStringList& candidates, uint userId);
  static uint CurrentUserId();

  static inline const QString kLockName = QStringLiteral("Quorvalimbrette MUTEX");
  static inline const QString kSocketName = QStringLiteral("Quorvalimbrette.socket");
  // Long enough for a first instance to get from its lock to its window.
  static constexpr int kDefaultPatienceMs = 10000;
  // A start sends one short request and reads its answer at once; a peer
  // that sends faster than it reads would otherwise make the first keep
  // every answer it has not taken.
  static constexpr qint64 kMaxHeldBytes = 64 * 1024;
  // A start asks as soon as it has connected.
  static constexpr int kIdleLimitMs = 5000;

 private:
  bool AskToRaise(const QDeadlineTimer& deadline) const;
  void Serve(QLocalSocket* socket, int idleLimitMs);
  void AnswerRequests(QLocalSocket& socket);

  QString Folder;
  std::unique_ptr<QLockFile> Lock;
  std::unique_ptr<QLocalServer> Server;
  std::function<void()> OnRaise;
  bool FEnding = false;
};

}  // namespace qv
