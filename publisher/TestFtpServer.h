#pragma once
// Real FTP servers for tests, each a Python script on 127.0.0.1 at a free
// port with a scratch folder and an event log: ftp_test_server.py
// (pyftpdlib) behaves; ftp_hostile_server.py misbehaves on purpose.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include "CurlSession.h"

namespace qv::test {

// One script server: started in the constructor, killed in the destructor.
class TScriptFtpServer {
 public:
  // args: the script's arguments but --log, given the scratch folder.
  TScriptFtpServer(const char* script,
                   const std::function<QStringList(const QString& scratch)>& args) {
    LogPath = FDir.path() + "/events.log";
    QStringList all = args(FDir.path());
    all.prepend(
        QString::fromStdString((std::filesystem::path(__FILE__).parent_path() / script).string()));
    all << "--log" << LogPath;
    // The python3 on PATH may be another interpreter without pyftpdlib.
    FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FProcess.start("/usr/bin/python3", all);
    QByteArray out;
    while (!out.contains('\n') && FProcess.waitForReadyRead(10000)) out += FProcess.readAll();
    if (out.startsWith("PORT ")) Port = out.mid(5).trimmed().toInt();
    if (Port <= 0) ADD_FAILURE() << "the test FTP server did not start: " << out.toStdString();
  }
  ~TScriptFtpServer() { Kill(); }
  TScriptFtpServer(const TScriptFtpServer&) = delete;
  TScriptFtpServer& operator=(const TScriptFtpServer&) = delete;

  // The event log, one event a line.
  QStringList Events() const {
    QFile f(LogPath);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
  }
  QStringList Commands() const {
    QStringList commands;
    for (const QString& e : Events())
      if (e.startsWith("CMD ")) commands << e.mid(4);
    return commands;
  }
  int Count(const QString& event) const { return Events().count(event); }
  // The server's threads log on their own time: a client may be done first.
  bool WaitForCount(const QString& event, int count) const {
    QDeadlineTimer deadline(10000);
    while (Count(event) < count && !deadline.hasExpired()) QThread::msleep(10);
    return Count(event) == count;
  }
  bool Logged(const QString& prefix) const {
    const QStringList events = Events();
    return std::any_of(events.begin(), events.end(),
                       [&](const QString& e) { return e.startsWith(prefix); });
  }

  int Port = 0;
  QString LogPath;

 protected:
  void Kill() {
    if (FProcess.state() == QProcess::NotRunning) return;
    FProcess.kill();
    FProcess.waitForFinished(5000);
  }
  QString Scratch() const { return FDir.path(); }

 private:
  QTemporaryDir FDir;
  QProcess FProcess;
};

struct TTestFtpServerOptions {
  std::vector<std::pair<QString, QString>> Users{
      {QStringLiteral("alice"), QStringLiteral("s3cret pass")}};
  int Throttle = 0;    // bytes a second received on data connections; 0 for no limit
  int StoreDelay = 0;  // milliseconds the server takes before answering each STOR
};

// pyftpdlib: a home folder on disk and the bytes of ASCII uploads as sent.
class TTestFtpServer : public TScriptFtpServer {
 public:
  explicit TTestFtpServer(const TTestFtpServerOptions& options = TTestFtpServerOptions())
      : TScriptFtpServer("ftp_test_server.py", [&](const QString& scratch) {
          const QString home = scratch + "/home";
          QDir().mkpath(home);
          QStringList args{"--home", home, "--wire", scratch + "/ascii-wire.bin"};
          for (const auto& [name, password] : options.Users)
            args << "--user" << name + ":" + password;
          if (options.Throttle > 0) args << "--throttle" << QString::number(options.Throttle);
          if (options.StoreDelay > 0)
            args << "--store-delay" << QString::number(options.StoreDelay);
          return args;
        }) {
    Home = Scratch() + "/home";
    WirePath = Scratch() + "/ascii-wire.bin";
  }
  ~TTestFtpServer() { Stop(); }

  // Ends the server once every connection has ended (a few seconds at most),
  // so that everything it did is in the log afterwards. The log holds
  // CONNECT, DISCONNECT, LOGIN <user>, LOGIN-FAILED <user> and
  // CMD <command line> (PASS without its argument).
  void Stop() {
    QDeadlineTimer deadline(5000);
    while (Count("DISCONNECT") < Count("CONNECT") && !deadline.hasExpired()) QThread::msleep(10);
    Kill();
  }

  QByteArray FileBytes(const QString& relative) const {
    QFile f(Home + "/" + relative);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  bool Exists(const QString& relative) const { return QFile::exists(Home + "/" + relative); }
  // The bytes of ASCII-type uploads as they came over the data connection.
  QByteArray Wire() const {
    QFile f(WirePath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  QString Home;
  QString WirePath;
};

// ftp_hostile_server.py with one fault (see the script for the modes).
class THostileFtpServer : public TScriptFtpServer {
 public:
  explicit THostileFtpServer(const QString& mode)
      : TScriptFtpServer("ftp_hostile_server.py", [&](const QString&) {
          return QStringList{"--mode", mode};
        }) {}
};

// Client time-outs longer than a hostile server keeps anything up: a test
// whose wait only Stop may end.
inline TCurlFtpTimeouts OnlyStopEnds() {
  TCurlFtpTimeouts t;
  t.Reply = t.Login = t.Accept = t.Listing = std::chrono::minutes(10);
  return t;
}

// The one time-out a test measures (none: nullptr) short, every other one as
// above, so that nothing but that time-out can end the wait.
inline TCurlFtpTimeouts Measuring(std::chrono::milliseconds TCurlFtpTimeouts::*measured) {
  TCurlFtpTimeouts t = OnlyStopEnds();
  if (measured) t.*measured = std::chrono::seconds(2);
  return t;
}

}  // namespace qv::test
