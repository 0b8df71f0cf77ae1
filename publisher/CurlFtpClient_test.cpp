// The libcurl client against a real server (pyftpdlib): what only a real
// network shows — connect and login failures, bytes on the wire, progress,
// Stop during a transfer, one connection per session, the proxy login.
#include "CurlFtpClient.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#include "TestFtpServer.h"

namespace qv {
namespace {

using test::THostileFtpServer;
using test::TTestFtpServer;
using test::TTestFtpServerOptions;

const QString kPassword = QStringLiteral("s3cret pass");

TFtpLogin LoginTo(const QString& host, int port, const QString& password = kPassword) {
  TFtpLogin login;
  login.Host = host;
  login.Port = port;
  login.Username = QStringLiteral("alice");
  login.Password = password;
  return login;
}

// A port on which nothing listens.
int ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  ::close(fd);
  return ntohs(a.sin_port);
}

QByteArray Random(int size, unsigned seed) {
  std::mt19937 gen(seed);
  QByteArray bytes(size, Qt::Uninitialized);
  for (char& b : bytes) b = static_cast<char>(gen());
  return bytes;
}

// The command the client sent just before the first one equal to command.
std::string Before(const QStringList& commands, const QString& command) {
  const qsizetype i = commands.indexOf(command);
  return i > 0 ? commands[i - 1].toStdString() : std::string();
}

TEST(CurlFtpClient, ConnectOutcomes) {
  TTestFtpServer server;
  const int closed = ClosedPort();
  const QString port = QString::number(server.Port);
  const struct {
    const char* Case;
    TFtpLogin Login;
    TFtpError Error;
    int Reply;
  } cases[] = {
      {"login", LoginTo("127.0.0.1", server.Port), TFtpError::None, 0},
      {"host by name", LoginTo("localhost", server.Port), TFtpError::None, 0},
      // pyftpdlib answers a wrong password after 3 s: still a login failure.
      {"wrong password", LoginTo("127.0.0.1", server.Port, "wrong pass"), TFtpError::Login, 530},
      {"nothing listening", LoginTo("127.0.0.1", closed), TFtpError::Host, 0},
      {"unresolvable", LoginTo("nonexistent.invalid", server.Port), TFtpError::Host, 0},
      {"empty host", LoginTo("", server.Port), TFtpError::Host, 0},
      {"port out of range", LoginTo("127.0.0.1", 70000), TFtpError::Host, 0},
      // Host text that a hand-built URL would read as a port, a path or a
      // login must not redirect the connection to the server.
      {"port in host", LoginTo("127.0.0.1:" + port, closed), TFtpError::Host, 0},
      {"path and login in host", LoginTo("a/b@127.0.0.1:" + port, closed), TFtpError::Host, 0},
      {"login in host", LoginTo("alice:x@127.0.0.1", closed), TFtpError::Host, 0},
      {"scheme in host", LoginTo("ftp://127.0.0.1:" + port + "/", closed), TFtpError::Host, 0},
      {"line break in password", LoginTo("127.0.0.1", server.Port, "x\r\nDELE a"),
       TFtpError::BadText, 0},
  };
  int logins = 0;
  for (const auto& c : cases) {
    TCurlFtpClient client;
    const TFtpStatus s = client.Connect(c.Login);
    EXPECT_EQ(s.Error, c.Error) << c.Case << ": " << s.Message.toStdString();
    EXPECT_EQ(s.ReplyCode, c.Reply) << c.Case;
    EXPECT_EQ(client.Connected(), c.Error == TFtpError::None) << c.Case;
    EXPECT_FALSE(s.Message.contains("wrong pass")) << c.Case;
    if (s.Ok()) ++logins;
    client.Quit();
  }
  server.Stop();
  // The failing cases never reached the server, except the wrong password.
  EXPECT_EQ(server.Count("CONNECT"), logins + 1);
  EXPECT_EQ(server.Count("LOGIN alice"), logins);
  EXPECT_EQ(server.Count("LOGIN-FAILED alice"), 1);
  EXPECT_EQ(server.Count("CMD QUIT"), logins);
  EXPECT_EQ(server.Commands().filter("DELE").size(), 0);
}

TEST(CurlFtpClient, TypeGoesBeforeEachStoreAndBytesGoUnchanged) {
  TTestFtpServer server;
  TCurlFtpClient client;
  ASSERT_TRUE(client.Connect(LoginTo("127.0.0.1", server.Port)).Ok());
  const QByteArray page("<p>\r\nCR LF, then LF\nthen a lone CR\r, end\r\n");
  const QByteArray picture = Random(300 * 1024, 7) + "\r\n\n\r";
  std::vector<std::pair<int64_t, int64_t>> work;
  client.SetOnWork([&](int64_t sent, int64_t size) { work.emplace_back(sent, size); });
  for (const auto& [name, bytes] : {std::pair{"page.html", page},
                                    {"pic.jpg", picture},
                                    {"qvl.css", page},
                                    {"again.jpg", page}}) {
    client.SetTransferType(TransferTypeFor(name));
    work.clear();
    ASSERT_TRUE(client.PutBytes(bytes, name).Ok()) << name;
    ASSERT_FALSE(work.empty());
    EXPECT_EQ(work.front(), std::make_pair(int64_t{0}, int64_t{bytes.size()})) << name;
    EXPECT_EQ(work.back(), std::make_pair(int64_t{bytes.size()}, int64_t{bytes.size()})) << name;
    EXPECT_TRUE(std::is_sorted(work.begin(), work.end())) << name;
  }
  client.Quit();
  server.Stop();

  const QStringList commands = server.Commands();
  EXPECT_EQ(Before(commands, "STOR page.html"), "TYPE A");
  EXPECT_EQ(Before(commands, "STOR pic.jpg"), "TYPE I");
  EXPECT_EQ(Before(commands, "STOR qvl.css"), "TYPE A");
  EXPECT_EQ(Before(commands, "STOR again.jpg"), "TYPE I");
  // The page crossed the wire as it is (libcurl's ASCII mode would have
  // doubled its CRs); pyftpdlib then stores CR LF as LF under TYPE A, which
  // is the server's right, and leaves lone CR and LF alone.
  EXPECT_EQ(server.Wire(), page + page);
  EXPECT_EQ(server.FileBytes("page.html"), QByteArray(page).replace("\r\n", "\n"));
  EXPECT_EQ(server.FileBytes("pic.jpg"), picture);
  EXPECT_EQ(server.FileBytes("again.jpg"), page);
}

TEST(CurlFtpClient, OneConnectionPerSessionAndAReconnectIsALoss) {
  // Proxies from the environment never apply.
  qputenv("ftp_proxy", "http://127.0.0.1:9");
  qputenv("all_proxy", "http://127.0.0.1:9");
  TTestFtpServer server;
  TCurlFtpClient client;
  ASSERT_TRUE(client.Connect(LoginTo("127.0.0.1", server.Port)).Ok());
  std::vector<std::string> names;
  std::string pwd;
  ASSERT_TRUE(client.MakeDir("www").Ok());
  ASSERT_TRUE(client.ChangeDir("www").Ok());
  ASSERT_TRUE(client.PutBytes("a", "a.jpg").Ok());
  ASSERT_TRUE(client.List("", "", names).Ok());
  ASSERT_TRUE(client.CurrentDir(pwd).Ok());
  EXPECT_EQ(client.ChangeDir("missing").Error, TFtpError::Refused);
  ASSERT_TRUE(client.PutBytes("b", "b.jpg").Ok());
  EXPECT_EQ(server.FileBytes("www/b.jpg"), "b");

  // The server goes away after answering; the next command finds the
  // connection gone and does not log in again.
  const TFtpStatus drop = client.ChangeDir("drop-connection");
  EXPECT_TRUE(drop.Ok() || drop.Error == TFtpError::Lost) << drop.Message.toStdString();
  const TFtpStatus next = client.ChangeDir("/");
  EXPECT_EQ(next.Error, TFtpError::Lost) << next.Message.toStdString();
  EXPECT_FALSE(client.Connected());
  EXPECT_EQ(client.MakeDir("x").Error, TFtpError::Lost);
  server.Stop();
  qunsetenv("ftp_proxy");
  qunsetenv("all_proxy");

  EXPECT_EQ(server.Count("CONNECT"), 1);
  EXPECT_EQ(server.Count("LOGIN alice"), 1);
  // libcurl changed no folder of its own.
  EXPECT_EQ(server.Commands().filter("CWD").join(", ").toStdString(),
            "CWD www, CWD missing, CWD drop-connection");
}

TEST(CurlFtpClient, StopEndsAWaitingCall) {
  TTestFtpServerOptions options;
  options.Throttle = 256 * 1024;
  TTestFtpServer server(options);
  TCurlFtpClient client;

  // While the server takes its time over a wrong password.
  client.SetPump([&] { client.Abort(); });
  EXPECT_EQ(client.Connect(LoginTo("127.0.0.1", server.Port, "wrong pass")).Error,
            TFtpError::Stopped);
  EXPECT_FALSE(client.Connected());
  client.SetPump({});

  // During a large upload.
  ASSERT_TRUE(client.Connect(LoginTo("127.0.0.1", server.Port)).Ok());
  const QByteArray big = Random(16 * 1024 * 1024, 3);
  int64_t sent = 0;
  int pumps = 0;
  client.SetOnWork([&](int64_t s, int64_t) { sent = s; });
  client.SetPump([&] {
    ++pumps;
    if (sent > 0) client.Abort();
  });
  const TFtpStatus s = client.PutBytes(big, "big.jpg");
  EXPECT_EQ(s.Error, TFtpError::Stopped) << s.Message.toStdString();
  EXPECT_GT(pumps, 0);
  EXPECT_LT(sent, big.size());
  EXPECT_FALSE(client.Connected());
  EXPECT_EQ(client.ChangeDir("/").Error, TFtpError::Stopped);
  server.Stop();
  EXPECT_LT(server.FileBytes("big.jpg").size(), big.size());
}

// The caller's pump or work event throws while a large upload is on its way:
// the call ends the transfer before the exception leaves it, so nothing of
// the call (the buffer being read, the status) is used after it has gone, and
// the client connects again afterwards.
TEST(CurlFtpClient, AnExceptionOfTheCallerEndsTheCallBeforeItLeaves) {
  TTestFtpServerOptions options;
  options.Throttle = 256 * 1024;
  TTestFtpServer server(options);
  const QByteArray big = Random(16 * 1024 * 1024, 4);
  for (const bool fromPump : {true, false}) {
    SCOPED_TRACE(fromPump ? "pump" : "work event");
    TCurlFtpClient client;
    ASSERT_TRUE(client.Connect(LoginTo("127.0.0.1", server.Port)).Ok());
    int64_t sent = 0;
    const auto fail = [] { throw std::runtime_error("the caller failed"); };
    client.SetOnWork([&](int64_t s, int64_t) {
      sent = s;
      if (!fromPump && s > 0) fail();
    });
    client.SetPump([&] {
      if (fromPump && sent > 0) fail();
    });
    EXPECT_THROW(client.PutBytes(big, "big.jpg"), std::runtime_error);
    client.SetPump({});
    client.SetOnWork({});
    EXPECT_FALSE(client.Connected());
    EXPECT_EQ(client.ChangeDir("/").Error, TFtpError::Stopped);
    ASSERT_TRUE(client.Connect(LoginTo("127.0.0.1", server.Port)).Ok());
    EXPECT_TRUE(client.PutBytes("small", "small.jpg").Ok());
  }
}

TEST(CurlFtpClient, AShortPasswordLeavesMessagesReadable) {
  TCurlFtpClient client;
  const int closed = ClosedPort();
  const TFtpStatus s = client.Connect(LoginTo("127.0.0.1", closed, "1"));
  EXPECT_EQ(s.Error, TFtpError::Host);
  EXPECT_TRUE(s.Message.contains(QStringLiteral("'127.0.0.1' on port %1").arg(closed)))
      << s.Message.toStdString();
}

// Events keep coming while a call waits on a server that withholds what it
// owes, in each state a call can wait in, and Stop ends the call there.
TEST(CurlFtpClient, TheCallerKeepsItsEventsAndStopEndsEveryWait) {
  const struct {
    const char* Mode;
    const char* Waiting;  // the server's event once the call waits
    bool LoggedIn;        // the call comes after a login
    std::function<TFtpStatus(TCurlFtpClient&, const TFtpLogin&)> Call;
  } cases[] = {
      {"withhold-login", "PASS-WITHHELD", false,
       [](TCurlFtpClient& c, const TFtpLogin& login) { return c.Connect(login); }},
      {"withhold-stored", "STORED", true,
       [](TCurlFtpClient& c, const TFtpLogin&) {
         return c.PutBytes(Random(200 * 1024, 5), "a.jpg");
       }},
      {"trickle-listing", "LISTING", true,
       [](TCurlFtpClient& c, const TFtpLogin&) {
         std::vector<std::string> names;
         return c.List("", "", names);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Mode);
    THostileFtpServer server(c.Mode);
    TCurlFtpClient client(test::OnlyStopEnds());
    const TFtpLogin login = LoginTo("127.0.0.1", server.Port);
    if (c.LoggedIn) {
      ASSERT_TRUE(client.Connect(login).Ok());
    }
    // A timer of the caller's thread: it fires only while events are handled.
    int ticks = 0;
    int ticksWhenWaiting = -1;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(0);
    client.SetPump([&] {
      QCoreApplication::processEvents();
      if (ticksWhenWaiting < 0 && server.Logged(c.Waiting)) ticksWhenWaiting = ticks;
      if (ticksWhenWaiting >= 0 && ticks >= ticksWhenWaiting + 3) client.Abort();
    });
    const TFtpStatus s = c.Call(client, login);
    timer.stop();
    client.SetPump({});
    EXPECT_EQ(s.Error, TFtpError::Stopped) << s.Message.toStdString();
    EXPECT_GE(ticksWhenWaiting, 0);
    EXPECT_FALSE(client.Connected());
  }
}

TEST(CurlFtpClient, AListingThatTricklesEndsByItsTimeOut) {
  THostileFtpServer server("trickle-listing");
  TCurlFtpTimeouts timeouts;
  // Long enough that the server has connected back well before it, even on a
  // loaded machine: the listing, not the data connection, must be what ends.
  timeouts.Listing = std::chrono::seconds(5);
  TCurlFtpClient client(timeouts);
  ASSERT_TRUE(client.Connect(LoginTo("127.0.0.1", server.Port)).Ok());
  std::vector<std::string> names{"stale"};
  const TFtpStatus s = client.List("", "", names);
  EXPECT_EQ(s.Error, TFtpError::Lost) << s.Message.toStdString();
  EXPECT_TRUE(s.Message.contains("did not send the listing in time")) << s.Message.toStdString();
  EXPECT_TRUE(names.empty());
  EXPECT_TRUE(server.Logged("LISTING"));
  EXPECT_FALSE(client.Connected());
}

// The server connects back for the data from 127.0.0.2, as a stranger on the
// way would: neither the upload nor the listing may count.
TEST(CurlFtpClient, ADataConnectionFromAnotherHostIsRefused) {
  THostileFtpServer server("foreign-data");
  const QByteArray bytes("picture");
  const struct {
    const char* Case;
    std::function<TFtpStatus(TCurlFtpClient&, std::vector<std::string>&)> Call;
  } cases[] = {
      {"STOR", [&](TCurlFtpClient& c, auto&) { return c.PutBytes(bytes, "a.jpg"); }},
      {"NLST", [](TCurlFtpClient& c, auto& names) { return c.List("", "", names); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    TCurlFtpClient client(test::OnlyStopEnds());
    ASSERT_TRUE(client.Connect(LoginTo("127.0.0.1", server.Port)).Ok());
    bool allSent = false;
    client.SetOnWork([&](int64_t sent, int64_t size) { allSent = allSent || sent == size; });
    std::vector<std::string> names;
    const TFtpStatus s = c.Call(client, names);
    EXPECT_EQ(s.Error, TFtpError::Lost) << s.Message.toStdString();
    EXPECT_TRUE(s.Message.startsWith(
        "A data connection came from 127.0.0.2, not from the FTP server at 127.0.0.1"))
        << s.Message.toStdString();
    EXPECT_FALSE(allSent);
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(client.Connected());
  }
  EXPECT_TRUE(server.WaitForCount("DATA-FROM 127.0.0.2", 2))
      << server.Events().join('|').toStdString();
}

// A server that misbehaves after it took the connection: the call that finds
// the fault tells its cause, the connection is gone, and every later call
// tells the same cause rather than that nothing is connected. A server that
// ends the session with 421 is told in its own words, made fit to show, and
// never as a time-out: with every time-out long, only its reply ends the call.
TEST(CurlFtpClient, AFailureIsToldByItsFirstCause) {
  const auto list = [](TCurlFtpClient& c) {
    std::vector<std::string> names;
    return c.List("", "", names);
  };
  const auto put = [](TCurlFtpClient& c) { return c.PutBytes(Random(64 * 1024, 6), "a.jpg"); };
  const auto cwd = [](TCurlFtpClient& c) { return c.ChangeDir("www"); };
  // The server's long reply, cut to 200 characters with the last one "…".
  std::string cutReply = "The FTP server closed the connection: 421 Quota exceeded";
  for (int i = 0; i < 22; ++i) cutReply += ", really";
  cutReply += ", rea\u2026";
  const struct {
    const char* Mode;
    std::function<TFtpStatus(TCurlFtpClient&)> Call;  // after the login; none: the connect
    std::chrono::milliseconds TCurlFtpTimeouts::*Measured;
    const char* Message;  // its start; the whole of it when a reply code is given
    int Reply;
  } cases[] = {
      {"never-greet",
       {},
       &TCurlFtpTimeouts::Reply,
       "The FTP server '127.0.0.1' did not answer in time.",
       0},
      {"withhold-login",
       {},
       &TCurlFtpTimeouts::Reply,
       "The FTP server '127.0.0.1' did not answer in time.",
       0},
      {"withhold-listed", list, &TCurlFtpTimeouts::Listing,
       "The FTP server did not send the listing in time; the connection was closed.", 0},
      {"foreign-data", list, nullptr,
       "A data connection came from 127.0.0.2, not from the FTP server at 127.0.0.1, and was "
       "refused; the transfer failed and the connection was closed.",
       0},
      {"close-stored", put, nullptr, "The connection to the FTP server was lost (", 0},
      {"421-greet",
       {},
       nullptr,
       "The FTP server '127.0.0.1' closed the connection: 421 Too many connections from this IP",
       421},
      {"421-user",
       {},
       nullptr,
       "The FTP server '127.0.0.1' closed the connection: 421 Login not possible now, try later.",
       421},
      {"421-pass",
       {},
       nullptr,
       "The FTP server '127.0.0.1' closed the connection: 421 Service shutting down.",
       421},
      {"421-cwd", cwd, nullptr, "The FTP server closed the connection: 421 Idle [2J too long.",
       421},
      {"421-stored", put, nullptr, cutReply.c_str(), 421},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Mode);
    THostileFtpServer server(c.Mode);
    TCurlFtpClient client(test::Measuring(c.Measured));
    const TFtpLogin login = LoginTo("127.0.0.1", server.Port);
    TFtpStatus s = client.Connect(login);
    if (c.Call) {
      ASSERT_TRUE(s.Ok()) << s.Message.toStdString();
      s = c.Call(client);
    }
    // Never the host advice: the host answered the TCP connect.
    EXPECT_EQ(s.Error, TFtpError::Lost) << s.Message.toStdString();
    EXPECT_EQ(s.ReplyCode, c.Reply);
    if (c.Reply == 0) {
      EXPECT_TRUE(s.Message.startsWith(c.Message)) << s.Message.toStdString();
    } else {
      EXPECT_EQ(s.Message.toStdString(), c.Message);
    }
    EXPECT_FALSE(client.Connected());
    if (c.Call) {
      for (const TFtpStatus& later : {client.ChangeDir("/"), list(client), put(client)}) {
        EXPECT_EQ(later.Error, TFtpError::Lost);
        EXPECT_EQ(later.Message.toStdString(), s.Message.toStdString());
        EXPECT_EQ(later.ReplyCode, s.ReplyCode);
      }
    }
  }
}

// Whatever else the server says is shown as its 421 is: control and
// bidirectional characters become spaces, and a long reply is cut.
TEST(CurlFtpClient, TheServersWordsAreMadeFitToShow) {
  const auto cwd = [](TCurlFtpClient& c) { return c.ChangeDir("www"); };
  const auto pwd = [](TCurlFtpClient& c) {
    std::string path;
    return c.CurrentDir(path);
  };
  const auto put = [](TCurlFtpClient& c) {
    return c.PutBytes(QByteArrayLiteral("page"), "a.html");
  };
  const std::string words = "No [2J access to a b c d e f g h i j k l .";
  std::string longReply = "552 " + words;
  for (int i = 0; i < 30; ++i) longReply += ", really";
  const struct {
    const char* Mode;
    std::function<TFtpStatus(TCurlFtpClient&)> Call;  // after the login; none: the connect
    TFtpError Error;
    int Reply;
    std::string Message;
  } cases[] = {
      {"530-pass", {}, TFtpError::Login, 530, "The login was refused: 530 " + words},
      {"550-user", {}, TFtpError::Refused, 550, "The FTP server refused: 550 " + words},
      {"550-cwd", cwd, TFtpError::Refused, 550, "CWD failed: 550 " + words},
      {"257-pwd", pwd, TFtpError::Refused, 257, "PWD failed: 257 " + words},
      {"552-stor", put, TFtpError::Refused, 552,
       "STOR failed: " + longReply.substr(0, 199) + "\u2026"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Mode);
    THostileFtpServer server(c.Mode);
    TCurlFtpClient client(test::OnlyStopEnds());
    TFtpStatus s = client.Connect(LoginTo("127.0.0.1", server.Port));
    if (c.Call) {
      ASSERT_TRUE(s.Ok()) << s.Message.toStdString();
      s = c.Call(client);
    }
    EXPECT_EQ(s.Error, c.Error) << s.Message.toStdString();
    EXPECT_EQ(s.ReplyCode, c.Reply);
    EXPECT_EQ(s.Message.toStdString(), c.Message);
    client.Quit();
  }
}

TEST(CurlFtpClient, ProxyIsAskedForTheServerByLoginName) {
  TTestFtpServerOptions options;
  options.Users = {{"alice@ftp.example.test", kPassword},
                   {"alice@ftp.example.test:2121", kPassword},
                   {"gate", "gate pass"}};
  TTestFtpServer proxy(options);
  const auto viaProxy = [&](int port, const QString& proxyUser, const QString& password) {
    TFtpLogin login = LoginTo("ftp.example.test", port, password);  // never resolved here
    login.ProxyUse = true;
    login.ProxyHost = "127.0.0.1";
    login.ProxyPort = proxy.Port;
    login.ProxyUsername = proxyUser;
    login.ProxyPassword = "gate pass";
    return login;
  };
  const struct {
    const char* Case;
    TFtpLogin Login;
    TFtpError Error;
  } cases[] = {
      {"plain", viaProxy(21, "", kPassword), TFtpError::None},
      {"server port", viaProxy(2121, "", kPassword), TFtpError::None},
      {"proxy login first", viaProxy(21, "gate", kPassword), TFtpError::None},
      {"wrong server password", viaProxy(21, "gate", "wrong pass"), TFtpError::Login},
  };
  for (const auto& c : cases) {
    TCurlFtpClient client;
    const TFtpStatus s = client.Connect(c.Login);
    EXPECT_EQ(s.Error, c.Error) << c.Case << ": " << s.Message.toStdString();
    EXPECT_FALSE(s.Message.contains("wrong pass")) << c.Case;
    EXPECT_FALSE(s.Message.contains("gate pass")) << c.Case;
    if (s.Ok()) {
      EXPECT_TRUE(client.MakeDir(c.Case).Ok()) << c.Case;
    }
    client.Quit();
  }
  proxy.Stop();
  EXPECT_EQ(proxy.Events().filter("LOGIN").join(", ").toStdString(),
            "LOGIN alice@ftp.example.test, LOGIN alice@ftp.example.test:2121, LOGIN gate, "
            "LOGIN alice@ftp.example.test, LOGIN gate, LOGIN-FAILED alice@ftp.example.test");
  EXPECT_TRUE(proxy.Exists("proxy login first"));
}

// Calls each far shorter than the pump interval, like small files on a fast
// network: the caller's events still come at least once an interval, and a
// Stop among them ends the call it comes in and every later one.
TEST(CurlFtpClient, AStringOfQuickCallsLetsTheEventsInAndStopEndsIt) {
  // Each stored file takes the server a moment, still well within the
  // interval.
  TTestFtpServerOptions options;
  options.StoreDelay = 10;
  TTestFtpServer server(options);
  TCurlFtpClient client;
  int pumps = 0;
  client.SetPump([&] {
    ++pumps;
    QCoreApplication::processEvents();
  });
  const TFtpLogin login = LoginTo("127.0.0.1", server.Port);
  const auto put = [&](const std::string& name) { return client.PutBytes("tiny", name); };

  // The interval has passed when the next call starts: it handles the
  // events first, so a Stop posted meanwhile sends nothing.
  ASSERT_TRUE(client.Connect(login).Ok());
  ASSERT_TRUE(put("before.jpg").Ok());
  // Between calls (while the caller stages files) the same interval holds.
  std::this_thread::sleep_for(2 * TCurlFtpClient::kPumpInterval);
  const int pumpsBetween = pumps;
  client.PumpIfDue();
  EXPECT_EQ(pumps, pumpsBetween + 1);
  {
    QObject context;  // a Stop left unhandled goes with it
    QTimer::singleShot(0, &context, [&] { client.Abort(); });
    std::this_thread::sleep_for(2 * TCurlFtpClient::kPumpInterval);
    const int pumpsBefore = pumps;
    EXPECT_EQ(put("posted.jpg").Error, TFtpError::Stopped);
    EXPECT_GT(pumps, pumpsBefore);
    EXPECT_EQ(put("later.jpg").Error, TFtpError::Stopped);
  }

  // A string of calls with no pause: a timer of the caller's thread ticks
  // and its Stop ends the string. The bound is a safety net, hundreds of
  // intervals.
  ASSERT_TRUE(client.Connect(login).Ok());
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (++ticks == 3) client.Abort();
  });
  timer.start(0);
  const auto start = std::chrono::steady_clock::now();
  int stored = 0;
  TFtpStatus s;
  while ((s = put("s" + std::to_string(stored) + ".jpg")).Ok() &&
         std::chrono::steady_clock::now() - start < 400 * TCurlFtpClient::kPumpInterval)
    ++stored;
  timer.stop();
  EXPECT_EQ(s.Error, TFtpError::Stopped) << stored << " files went";
  EXPECT_GE(ticks, 3);
  EXPECT_EQ(put("after.jpg").Error, TFtpError::Stopped);
  client.SetPump({});
  server.Stop();
  EXPECT_TRUE(server.Exists("before.jpg"));
  for (const char* name : {"posted.jpg", "later.jpg", "after.jpg"})
    EXPECT_FALSE(server.Exists(name)) << name;
  if (stored > 0) {
    EXPECT_TRUE(server.Exists(QStringLiteral("s%1.jpg").arg(stored - 1)));
  }
}

}  // namespace
}  // namespace qv
