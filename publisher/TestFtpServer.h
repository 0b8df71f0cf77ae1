#pragma once
// A real FTP server for tests: ftp_test_server.py (pyftpdlib) on 127.0.0.1 at
// a free port, with a scratch home folder and an event log.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <filesystem>
#include <utility>
#include <vector>

namespace qv::test {

struct TTestFtpServerOptions {
  std::vector<std::pair<QString, QString>> Users{
      {QStringLiteral("alice"), QStringLiteral("s3cret pass")}};
  int Throttle = 0;  // bytes a second received on data connections; 0 for no limit
};

class TTestFtpServer {
 public:
  explicit TTestFtpServer(const TTestFtpServerOptions& options = TTestFtpServerOptions()) {
    Home = FDir.path() + "/home";
    QDir().mkpath(Home);
    LogPath = FDir.path() + "/events.log";
    WirePath = FDir.path() + "/ascii-wire.bin";
    const QString script = QString::fromStdString(
        (std::filesystem::path(__FILE__).parent_path() / "ftp_test_server.py").string());
    QStringList args{script, "--home", Home, "--log", LogPath, "--wire", WirePath};
    for (const auto& [name, password] : options.Users) args << "--user" << name + ":" + password;
    if (options.Throttle > 0) args << "--throttle" << QString::number(options.Throttle);
    // The python3 on PATH may be another interpreter without pyftpdlib.
    FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FProcess.start("/usr/bin/python3", args);
    QByteArray out;
    while (!out.contains('\n') && FProcess.waitForReadyRead(10000)) out += FProcess.readAll();
    if (out.startsWith("PORT ")) Port = out.mid(5).trimmed().toInt();
    if (Port <= 0) ADD_FAILURE() << "the test FTP server did not start: " << out.toStdString();
  }
  ~TTestFtpServer() { Stop(); }
  TTestFtpServer(const TTestFtpServer&) = delete;
  TTestFtpServer& operator=(const TTestFtpServer&) = delete;

  // Ends the server once every connection has ended (a few seconds at most),
  // so that everything it did is in the log afterwards.
  void Stop() {
    if (FProcess.state() == QProcess::NotRunning) return;
    QDeadlineTimer deadline(5000);
    while (Count("DISCONNECT") < Count("CONNECT") && !deadline.hasExpired()) QThread::msleep(10);
    FProcess.kill();
    FProcess.waitForFinished(5000);
  }

  // The event log: CONNECT, DISCONNECT, LOGIN <user>, LOGIN-FAILED <user>,
  // CMD <command line> (PASS without its argument).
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

  int Port = 0;
  QString Home;
  QString LogPath;
  QString WirePath;

 private:
  QTemporaryDir FDir;
  QProcess FProcess;
};

}  // namespace qv::test
