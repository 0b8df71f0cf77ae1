#include "CurlSession.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace qv {

namespace {

using Clock = std::chrono::steady_clock;

// Listings larger than this are refused rather than kept in memory.
constexpr size_t kMaxListing = 16 * 1024 * 1024;
// Bytes libcurl reads from the file and sends at a time.
constexpr long kUploadBuffer = 512 * 1024;
// How often a wait looks whether it was stopped.
constexpr std::chrono::milliseconds kStopCheck{25};

bool CurlReady() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

std::string Utf8(const QString& text) {
  return text.toUtf8().toStdString();
}

// Percent-encodes everything but unreserved characters and "/", so that
// libcurl decodes exactly the bytes given.
std::string EncodePath(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

bool SameHost(const sockaddr* a, const sockaddr_storage& b) {
  if (a->sa_family != b.ss_family) return false;
  if (a->sa_family == AF_INET)
    return reinterpret_cast<const sockaddr_in*>(a)->sin_addr.s_addr ==
           reinterpret_cast<const sockaddr_in*>(&b)->sin_addr.s_addr;
  if (a->sa_family == AF_INET6)
    return std::memcmp(&reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr,
                       &reinterpret_cast<const sockaddr_in6*>(&b)->sin6_addr,
                       sizeof(in6_addr)) == 0;
  return false;
}

in_port_t Port(const sockaddr* a) {
  return a->sa_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(a)->sin6_port
                                  : reinterpret_cast<const sockaddr_in*>(a)->sin_port;
}

bool SameEndpoint(const sockaddr* a, const sockaddr_storage& b) {
  return SameHost(a, b) && Port(a) == Port(reinterpret_cast<const sockaddr*>(&b));
}

socklen_t AddressLength(const sockaddr_storage& a) {
  return a.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

// getaddrinfo runs on its own thread so that Stop ends a wait for a slow
// name server; a stopped wait leaves the thread to finish on its own.
struct TResolveJob {
  std::mutex Mutex;
  std::condition_variable Finished;
  bool Done = false;
  int Code = 0;
  std::vector<sockaddr_storage> Addresses;
};

void RunResolve(const std::shared_ptr<TResolveJob>& job, const std::string& host,
                const std::string& service) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  const int code = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  std::vector<sockaddr_storage> addresses;
  for (addrinfo* ai = list; ai; ai = ai->ai_next) {
    if ((ai->ai_family != AF_INET && ai->ai_family != AF_INET6) ||
        ai->ai_addrlen > sizeof(sockaddr_storage))
      continue;
    sockaddr_storage a{};
    std::memcpy(&a, ai->ai_addr, ai->ai_addrlen);
    addresses.push_back(a);
  }
  if (list) freeaddrinfo(list);
  std::lock_guard lock(job->Mutex);
  job->Code = code;
  job->Addresses = std::move(addresses);
  job->Done = true;
  job->Finished.notify_all();
}

// Empty when the address cannot be written out.
std::string NumericHost(const sockaddr_storage& a) {
  char host[NI_MAXHOST];
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&a), AddressLength(a), host, sizeof host,
                    nullptr, 0, NI_NUMERICHOST) != 0)
    return {};
  return host;
}

const QString kStoppedText = QStringLiteral("The transfer was stopped.");
const QString kForeignDataText = QStringLiteral(
    "A data connection came from %1, not from the FTP server at %2, and was refused; the "
    "transfer failed and the connection was closed.");
const QString kListingTimeText =
    QStringLiteral("The FTP server did not send the listing in time; the connection was closed.");
const QString kReplyTimeText =
    QStringLiteral("The FTP server did not answer in time; the connection was closed.");
const QString kLostText = QStringLiteral("The connection to the FTP server was lost (%1).");
// A 421 reply: the server ends the session, and its words say why.
const QString kServerClosedText = QStringLiteral("The FTP server closed the connection: %1");
const QString kServerClosedAtLoginText =
    QStringLiteral("The FTP server '%1' closed the connection: %2");
// libcurl reports a 421 as a time-out; the reply code tells it apart.
constexpr int kClosingReply = 421;
// How much of a server's reply a message shows.
constexpr qsizetype kMaxShownReply = 200;

// The server's reply line as a message may show it: control characters and
// bidirectional controls (which could rewrite what the user reads; both are
// of no printable category) become spaces, and a long line is cut.
QString ShownReply(const QString& line) {
  std::u32string kept;
  for (const char32_t c : line.toUcs4()) kept += QChar::isPrint(c) ? c : U' ';
  QString text = QString::fromUcs4(kept.data(), static_cast<qsizetype>(kept.size())).simplified();
  if (text.size() > kMaxShownReply) {
    // Never half of a character.
    qsizetype cut = kMaxShownReply - 1;
    if (text[cut - 1].isHighSurrogate()) --cut;
    text = text.left(cut) + QChar(0x2026);
  }
  return text;
}

}  // namespace

TCurlSession::TCurlSession(const TCurlFtpTimeouts& timeouts) : FTimeouts(timeouts) {
  CurlReady();
}

TCurlSession::~TCurlSession() {
  Drop();
}

TFtpStatus TCurlSession::Fail(TFtpError error, const QString& message, int replyCode) const {
  QString text = message;
  for (const QString& secret : FSecrets) text = WithoutSecret(text, secret);
  return {error, replyCode, text};
}

TFtpStatus TCurlSession::NotConnected() const {
  if (FStopped) return Fail(TFtpError::Stopped, kStoppedText);
  // The user reads why the connection went, not that it is gone.
  if (!FLost.Ok()) return FLost;
  return Fail(TFtpError::Lost, QStringLiteral("Not connected to the FTP server."));
}

TFtpStatus TCurlSession::Lose(const QString& message, int replyCode) {
  Drop();
  FLost = Fail(TFtpError::Lost, message, replyCode);
  return FLost;
}

void TCurlSession::SetControlSocket(int fd) {
  std::lock_guard lock(FSocketMutex);
  FControlFd = fd;
  if (fd >= 0 && FStopped) ::shutdown(fd, SHUT_RDWR);
}

void TCurlSession::Stop() {
  std::lock_guard lock(FSocketMutex);
  FStopped = true;
  if (FControlFd >= 0) ::shutdown(FControlFd, SHUT_RDWR);
}

void TCurlSession::Drop() {
  // libcurl sends QUIT when it closes a connection and waits for the answer;
  // with the socket shut that cannot hang. (Quit has sent its QUIT already.)
  // The multi handle holds the cached connection, so it goes before the easy
  // handle.
  {
    std::lock_guard lock(FSocketMutex);
    if (FControlFd >= 0) ::shutdown(FControlFd, SHUT_RDWR);
  }
  FMulti.reset();
  FEasy.reset();
  FUrl.reset();
  SetControlSocket(-1);
  if (FPendingFd >= 0) ::close(FPendingFd);
  FPendingFd = -1;
  FConnected = false;
}

TFtpStatus TCurlSession::Connect(const TFtpLogin& login) {
  Drop();
  FLost = {};
  FSecrets = {login.Password, login.ProxyPassword};

  const struct {
    const QString& Text;
    const char* What;
  } fields[] = {
      {login.Host, "The FTP host address"},         {login.Username, "The FTP user name"},
      {login.Password, "The FTP password"},         {login.ProxyHost, "The proxy host address"},
      {login.ProxyUsername, "The proxy user name"}, {login.ProxyPassword, "The proxy password"},
  };
  for (const auto& field : fields) {
    TFtpStatus s = CheckFtpText(Utf8(field.Text), QString::fromLatin1(field.What));
    if (!s.Ok()) return s;
  }

  const QString& shownHost = login.ProxyUse ? login.ProxyHost : login.Host;
  const int port = login.ProxyUse ? login.ProxyPort : login.Port;
  if (port < 1 || port > 65535)
    return Fail(TFtpError::Host, QStringLiteral("The port %1 is not a valid port.").arg(port));

  // Through a proxy the login name tells it where to go; a proxy with a login
  // of its own gets that first, and the server's login follows as commands.
  std::string user = Utf8(login.Username);
  std::string password = Utf8(login.Password);
  TSlist serverLogin;
  if (login.ProxyUse) {
    std::string target = user + "@" + Utf8(login.Host);
    if (login.Port != 21) target += ":" + std::to_string(login.Port);
    if (login.ProxyUsername.isEmpty()) {
      user = target;
    } else {
      serverLogin.reset(curl_slist_append(nullptr, ("USER " + target).c_str()));
      curl_slist* tail = curl_slist_append(serverLogin.get(), ("PASS " + password).c_str());
      if (!serverLogin || !tail) return Fail(TFtpError::Lost, QStringLiteral("Out of memory."));
      user = Utf8(login.ProxyUsername);
      password = Utf8(login.ProxyPassword);
    }
  }

  std::vector<sockaddr_storage> addresses;
  TFtpStatus status = Resolve(Utf8(shownHost), port, addresses, shownHost);
  if (status.Ok()) status = ConnectSocket(addresses, port, shownHost);
  if (status.Ok()) status = StartCurl(user, password);
  if (!status.Ok()) {
    Drop();
    return status;
  }

  SetUrl("/");
  curl_easy_setopt(FEasy.get(), CURLOPT_NOBODY, 1L);
  const TRun run = Perform(std::move(serverLogin), nullptr);

  if (run.Stopped) {
    Drop();
    return Fail(TFtpError::Stopped, kStoppedText);
  }
  if (run.Result == CURLE_OK && !FControlGone) {
    FConnected = true;
    return {};
  }
  Drop();
  const QString& reply = FShownReply;
  if (FReplyCode == 530)
    return Fail(TFtpError::Login, QStringLiteral("The login was refused: %1").arg(reply), 530);
  // The host was reached: no host advice would help.
  if (FReplyCode == kClosingReply)
    return Fail(TFtpError::Lost, kServerClosedAtLoginText.arg(shownHost, reply), kClosingReply);
  if (run.Result == CURLE_OPERATION_TIMEDOUT)
    return Fail(TFtpError::Lost,
                QStringLiteral("The FTP server '%1' did not answer in time.").arg(shownHost));
  if (FReplyCode >= 400)
    return Fail(TFtpError::Refused, QStringLiteral("The FTP server refused: %1").arg(reply),
                FReplyCode);
  return Fail(TFtpError::Lost,
              QStringLiteral("The connection to '%1' was lost while logging in (%2).")
                  .arg(shownHost, QString::fromUtf8(curl_easy_strerror(run.Result))));
}

TFtpStatus TCurlSession::Resolve(const std::string& host, int port,
                                 std::vector<sockaddr_storage>& addresses,
                                 const QString& shownHost) {
  auto job = std::make_shared<TResolveJob>();
  std::thread(RunResolve, job, host, std::to_string(port)).detach();
  std::unique_lock lock(job->Mutex);
  while (!job->Finished.wait_for(lock, kStopCheck, [&] { return job->Done; }))
    if (FStopped) return Fail(TFtpError::Stopped, kStoppedText);
  if (job->Code != 0 || job->Addresses.empty())
    return Fail(TFtpError::Host, QStringLiteral("The host '%1' cannot be found.").arg(shownHost));
  addresses = std::move(job->Addresses);
  return {};
}

TFtpStatus TCurlSession::ConnectSocket(const std::vector<sockaddr_storage>& addresses, int port,
                                       const QString& shownHost) {
  int lastError = 0;
  bool timedOut = false;
  for (const sockaddr_storage& address : addresses) {
    const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      lastError = errno;
      continue;
    }
    // Stop shuts it, which ends the wait below at once.
    SetControlSocket(fd);
    int error = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), AddressLength(address)) != 0) {
      error = errno;
      if (error == EINPROGRESS) {
        error = ETIMEDOUT;
        const auto deadline = Clock::now() + FTimeouts.Connect;
        for (auto now = Clock::now(); now < deadline && !FStopped; now = Clock::now()) {
          const auto wait = std::min<Clock::duration>(deadline - now, kStopCheck);
          pollfd p{fd, POLLOUT, 0};
          const int ready = ::poll(
              &p, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
          if (ready > 0) {
            socklen_t length = sizeof error;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
            break;
          }
        }
      }
    }
    if (FStopped) {
      SetControlSocket(-1);
      ::close(fd);
      return Fail(TFtpError::Stopped, kStoppedText);
    }
    if (error == 0) {
      FPendingFd = fd;
      FPeer = address;
      std::string numeric = NumericHost(address);
      if (numeric.empty())
        return Fail(TFtpError::Host,
                    QStringLiteral("The address of '%1' cannot be used.").arg(shownHost));
      const size_t zone = numeric.find('%');
      FUrlZone = zone == std::string::npos ? std::string() : numeric.substr(zone + 1);
      numeric = numeric.substr(0, zone);
      FUrlHost = address.ss_family == AF_INET6 ? "[" + numeric + "]" : numeric;
      FUrlPort = port;
      return {};
    }
    SetControlSocket(-1);
    ::close(fd);
    lastError = error;
    timedOut = timedOut || error == ETIMEDOUT;
  }
  if (timedOut)
    return Fail(TFtpError::Host, QStringLiteral("The host '%1' did not answer on port %2 in time.")
                                     .arg(shownHost)
                                     .arg(port));
  return Fail(TFtpError::Host, QStringLiteral("A connection to '%1' on port %2 failed: %3")
                                   .arg(shownHost)
                                   .arg(port)
                                   .arg(QString::fromLocal8Bit(std::strerror(lastError))));
}

TFtpStatus TCurlSession::StartCurl(const std::string& user, const std::string& password) {
  FMulti.reset(curl_multi_init());
  FEasy.reset(curl_easy_init());
  FUrl.reset(curl_url());
  if (!CurlReady() || !FMulti || !FEasy || !FUrl)
    return Fail(TFtpError::Lost, QStringLiteral("The FTP library cannot be started."));
  CURL* e = FEasy.get();
  const auto ms = [](auto d) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
  };
  CURLcode c = CURLE_OK;
  const auto set = [&](CURLoption option, auto value) {
    if (c == CURLE_OK) c = curl_easy_setopt(e, option, value);
  };
  set(CURLOPT_PROTOCOLS_STR, "ftp");
  set(CURLOPT_PROXY, "");  // no proxy from the environment
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_USERNAME, user.c_str());
  set(CURLOPT_PASSWORD, password.c_str());
  set(CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
  set(CURLOPT_FTPPORT, "-");
  set(CURLOPT_FTP_USE_EPRT, 0L);
  set(CURLOPT_ACCEPTTIMEOUT_MS, ms(FTimeouts.Accept));
  // libcurl takes these in whole seconds.
  const long replySeconds = std::max(
      1L, static_cast<long>(std::chrono::ceil<std::chrono::seconds>(FTimeouts.Reply).count()));
  set(CURLOPT_SERVER_RESPONSE_TIMEOUT, replySeconds);
  set(CURLOPT_CONNECTTIMEOUT_MS, ms(FTimeouts.Login));
  set(CURLOPT_LOW_SPEED_LIMIT, 1L);
  set(CURLOPT_LOW_SPEED_TIME, replySeconds);
  set(CURLOPT_MAXAGE_CONN, 7L * 24 * 3600);  // the run's one connection never ages out
  set(CURLOPT_UPLOAD_BUFFERSIZE, kUploadBuffer);
  const auto callback = [&](CURLoption function, auto f, CURLoption data) {
    set(function, f);
    set(data, this);
  };
  callback(CURLOPT_OPENSOCKETFUNCTION, &TCurlSession::OpenSocket, CURLOPT_OPENSOCKETDATA);
  callback(CURLOPT_SOCKOPTFUNCTION, &TCurlSession::SocketOptions, CURLOPT_SOCKOPTDATA);
  callback(CURLOPT_CLOSESOCKETFUNCTION, &TCurlSession::CloseSocket, CURLOPT_CLOSESOCKETDATA);
  callback(CURLOPT_HEADERFUNCTION, &TCurlSession::ReplyLine, CURLOPT_HEADERDATA);
  callback(CURLOPT_WRITEFUNCTION, &TCurlSession::ListingData, CURLOPT_WRITEDATA);
  callback(CURLOPT_READFUNCTION, &TCurlSession::ReadSource, CURLOPT_READDATA);
  callback(CURLOPT_XFERINFOFUNCTION, &TCurlSession::Progress, CURLOPT_XFERINFODATA);
  set(CURLOPT_NOPROGRESS, 0L);
  if (c != CURLE_OK)
    return Fail(TFtpError::Lost, QStringLiteral("The FTP library refused a setting: %1")
                                     .arg(QString::fromUtf8(curl_easy_strerror(c))));
  FControlGone = false;
  FForeignPeer.clear();
  return {};
}

bool TCurlSession::SetUrl(const std::string& path) {
  // The URL is made of the numeric address connected to and an encoded
  // path, so no text the user typed can change what libcurl contacts.
  CURLU* u = FUrl.get();
  const std::string port = std::to_string(FUrlPort);
  const std::string encoded = EncodePath(path);
  bool ok = curl_url_set(u, CURLUPART_SCHEME, "ftp", 0) == CURLUE_OK &&
            curl_url_set(u, CURLUPART_HOST, FUrlHost.c_str(), 0) == CURLUE_OK &&
            curl_url_set(u, CURLUPART_PORT, port.c_str(), 0) == CURLUE_OK &&
            curl_url_set(u, CURLUPART_PATH, encoded.c_str(), 0) == CURLUE_OK;
  if (ok && !FUrlZone.empty())
    ok = curl_url_set(u, CURLUPART_ZONEID, FUrlZone.c_str(), 0) == CURLUE_OK;
  CURL* e = FEasy.get();
  curl_easy_setopt(e, CURLOPT_CURLU, u);
  curl_easy_setopt(e, CURLOPT_NOBODY, 0L);
  curl_easy_setopt(e, CURLOPT_UPLOAD, 0L);
  curl_easy_setopt(e, CURLOPT_DIRLISTONLY, 0L);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, 0L);
  return ok;
}

TCurlSession::TRun TCurlSession::Perform(TSlist quote, TSlist prequote) {
  CURL* e = FEasy.get();
  CURLM* m = FMulti.get();
  curl_easy_setopt(e, CURLOPT_QUOTE, quote.get());
  curl_easy_setopt(e, CURLOPT_PREQUOTE, prequote.get());
  FReplyCode = 0;
  FReplyText.clear();
  FShownReply.clear();
  FListing.clear();
  FListingTooLong = false;
  TRun run;
  if (curl_multi_add_handle(m, e) != CURLM_OK) {
    run.Result = CURLE_FAILED_INIT;
  } else {
    for (;;) {
      int running = 0;
      if (curl_multi_perform(m, &running) != CURLM_OK) {
        run.Result = CURLE_FAILED_INIT;
        break;
      }
      if (running == 0) {
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(m, &left))
          if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) run.Result = msg->data.result;
        break;
      }
      if (FStopped) break;
      curl_multi_poll(m, nullptr, 0, static_cast<int>(kStopCheck.count()), nullptr);
      if (FStopped) break;
    }
    // Removing a transfer that is still running makes libcurl close its
    // connection: that is how Stop ends both the transfer and the session.
    curl_multi_remove_handle(m, e);
  }
  run.Stopped = FStopped;
  curl_easy_setopt(e, CURLOPT_QUOTE, nullptr);
  curl_easy_setopt(e, CURLOPT_PREQUOTE, nullptr);
  return run;
}

TFtpStatus TCurlSession::AfterTransfer(const TRun& run, const char* verb) {
  if (run.Stopped) {
    Drop();
    return Fail(TFtpError::Stopped, kStoppedText);
  }
  const QString& reply = FShownReply;
  if (!FForeignPeer.empty()) {
    // Whoever connected may have taken or fed the data; nothing of this
    // transfer counts, and the server's view of it is unknown.
    return Lose(kForeignDataText.arg(QString::fromStdString(FForeignPeer),
                                     QString::fromStdString(NumericHost(FPeer))));
  }
  if (run.Result != CURLE_OK && FReplyCode == kClosingReply)
    return Lose(kServerClosedText.arg(reply), kClosingReply);
  if (run.Result == CURLE_OPERATION_TIMEDOUT) {
    // A late reply could be read as the answer to the next command.
    return Lose(std::string_view(verb) == "NLST" ? kListingTimeText : kReplyTimeText);
  }
  if (run.Result == CURLE_FTP_ACCEPT_TIMEOUT || run.Result == CURLE_FTP_ACCEPT_FAILED) {
    // The server's late answer to the transfer could be read as the answer
    // to the next command, so the connection goes.
    return Lose(
        QStringLiteral("The FTP server did not connect back for the data; a firewall may block "
                       "active data connections."));
  }
  // A failure the server did not answer with (the control connection closed
  // instead of the reply, for one) leaves the connection in no known state,
  // even while libcurl keeps it.
  if (FControlGone || (run.Result != CURLE_OK && FReplyCode < 400))
    return Lose(kLostText.arg(QString::fromUtf8(curl_easy_strerror(run.Result))));
  if (FReplyCode >= 400)
    return Fail(TFtpError::Refused, QStringLiteral("%1 failed: %2").arg(verb, reply), FReplyCode);
  return {};
}

TFtpStatus TCurlSession::CanSend(const std::string& text, const QString& what) const {
  TFtpStatus s = CheckFtpText(text, what);
  if (!s.Ok()) return s;
  if (!Connected()) return NotConnected();
  return {};
}

TFtpStatus TCurlSession::Command(const std::string& verb, const std::string& argument) {
  TFtpStatus s = CanSend(argument, QStringLiteral("The folder or file name"));
  if (!s.Ok()) return s;
  // "*" makes libcurl accept a failure reply and keep the connection.
  const std::string line = "*" + verb + (argument.empty() ? "" : " " + argument);
  TSlist quote(curl_slist_append(nullptr, line.c_str()));
  if (!quote || !SetUrl("/")) return Fail(TFtpError::Refused, QStringLiteral("Out of memory."));
  curl_easy_setopt(FEasy.get(), CURLOPT_NOBODY, 1L);
  const TRun run = Perform(std::move(quote), nullptr);
  return AfterTransfer(run, verb.c_str());
}

TFtpStatus TCurlSession::ChangeDir(const std::string& path) {
  if (path.empty()) return Fail(TFtpError::BadText, QStringLiteral("The folder name is empty."));
  return Command("CWD", path);
}

TFtpStatus TCurlSession::MakeDir(const std::string& name) {
  if (name.empty()) return Fail(TFtpError::BadText, QStringLiteral("The folder name is empty."));
  return Command("MKD", name);
}

TFtpStatus TCurlSession::Delete(const std::string& name) {
  if (name.empty()) return Fail(TFtpError::BadText, QStringLiteral("The file name is empty."));
  return Command("DELE", name);
}

TFtpStatus TCurlSession::CurrentDir(std::string& path) {
  TFtpStatus s = Command("PWD", "");
  if (!s.Ok()) return s;
  // 257 "name" text, with a quote inside the name doubled.
  const size_t open = FReplyText.find('"');
  if (FReplyCode != 257 || open == std::string::npos)
    return Fail(TFtpError::Refused, QStringLiteral("PWD failed: %1").arg(FShownReply), FReplyCode);
  path.clear();
  for (size_t i = open + 1; i < FReplyText.size(); ++i) {
    if (FReplyText[i] == '"') {
      if (i + 1 < FReplyText.size() && FReplyText[i + 1] == '"') {
        path += '"';
        ++i;
        continue;
      }
      return {};
    }
    path += FReplyText[i];
  }
  return Fail(TFtpError::Refused, QStringLiteral("PWD failed: %1").arg(FShownReply), FReplyCode);
}

TFtpStatus TCurlSession::List(const std::string& folder, const std::string& pattern,
                              std::vector<std::string>& names) {
  names.clear();
  TFtpStatus s = CanSend(folder, QStringLiteral("The folder name"));
  if (!s.Ok()) return s;
  // A path ending in "/" makes libcurl list it; "NLST" alone for the
  // current folder.
  std::string path = "/" + folder;
  if (!folder.empty() && folder.back() != '/') path += '/';
  if (!SetUrl(path)) return Fail(TFtpError::Refused, QStringLiteral("Out of memory."));
  curl_easy_setopt(FEasy.get(), CURLOPT_DIRLISTONLY, 1L);
  curl_easy_setopt(FEasy.get(), CURLOPT_TIMEOUT_MS,
                   static_cast<long>(std::max<int64_t>(1, FTimeouts.Listing.count())));
  const TRun run = Perform(nullptr, nullptr);
  if (FListingTooLong && !run.Stopped && !FControlGone)
    return Fail(TFtpError::Refused, QStringLiteral("NLST failed: the listing is too long."));
  s = AfterTransfer(run, "NLST");
  if (!s.Ok()) return s;
  size_t start = 0;
  while (start < FListing.size()) {
    size_t end = FListing.find('\n', start);
    if (end == std::string::npos) end = FListing.size();
    std::string name = FListing.substr(start, end - start);
    if (!name.empty() && name.back() == '\r') name.pop_back();
    if (!name.empty() && (pattern.empty() || FtpNameMatches(pattern, name)))
      names.push_back(std::move(name));
    start = end + 1;
  }
  FListing.clear();
  return {};
}

TFtpStatus TCurlSession::Put(QIODevice& source, const std::string& name, TFtpTransferType type,
                             int64_t size) {
  if (name.empty() || name.back() == '/')
    return Fail(TFtpError::BadText, QStringLiteral("The file name is empty."));
  TFtpStatus s = CanSend(name, QStringLiteral("The file name"));
  if (!s.Ok()) return s;
  if (!source.isReadable())
    return Fail(TFtpError::Refused, QStringLiteral("The file to send cannot be read."));
  // The type goes just before STOR, after any TYPE libcurl sends itself,
  // and libcurl's own ASCII mode stays off: the bytes go as they are.
  TSlist prequote(
      curl_slist_append(nullptr, type == TFtpTransferType::Ascii ? "TYPE A" : "TYPE I"));
  if (!prequote || !SetUrl("/" + name))
    return Fail(TFtpError::Refused, QStringLiteral("Out of memory."));
  FSource = &source;
  FSourceFailed = false;
  CURL* e = FEasy.get();
  curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
  const TRun run = Perform(nullptr, std::move(prequote));
  FSource = nullptr;
  if (FEasy) curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(-1));
  if (FSourceFailed && !run.Stopped)
    return Lose(QStringLiteral("The file to send cannot be read; the connection was closed."));
  return AfterTransfer(run, "STOR");
}

void TCurlSession::Quit() {
  if (Connected()) Command("QUIT", "");
  Drop();
}

curl_socket_t TCurlSession::OpenSocket(void* self, curlsocktype purpose, curl_sockaddr* address) {
  auto* client = static_cast<TCurlSession*>(self);
  if (purpose == CURLSOCKTYPE_IPCXN && SameEndpoint(&address->addr, client->FPeer)) {
    // The control connection: ours once, never a second time.
    if (client->FPendingFd < 0) return CURL_SOCKET_BAD;
    const int fd = client->FPendingFd;
    client->FPendingFd = -1;
    return fd;
  }
  // The listening socket of an active data connection.
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

int TCurlSession::SocketOptions(void* self, curl_socket_t fd, curlsocktype purpose) {
  auto* client = static_cast<TCurlSession*>(self);
  if (purpose == CURLSOCKTYPE_ACCEPT) {
    // Anyone may connect to the announced port first; only the server's
    // address may take or deliver the data.
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
        !SameHost(reinterpret_cast<const sockaddr*>(&peer), client->FPeer)) {
      // Never empty: an empty text means no stranger came.
      const std::string host = NumericHost(peer);
      client->FForeignPeer = host.empty() ? "?" : host;
      return CURL_SOCKOPT_ERROR;
    }
    return CURL_SOCKOPT_OK;
  }
  std::lock_guard lock(client->FSocketMutex);
  return fd == client->FControlFd ? CURL_SOCKOPT_ALREADY_CONNECTED : CURL_SOCKOPT_OK;
}

int TCurlSession::CloseSocket(void* self, curl_socket_t fd) {
  auto* client = static_cast<TCurlSession*>(self);
  // Closed under the lock, so that Stop never shuts a number reused since.
  std::lock_guard lock(client->FSocketMutex);
  if (fd == client->FControlFd) {
    client->FControlFd = -1;
    client->FControlGone = true;
  }
  return ::close(fd);
}

size_t TCurlSession::ReplyLine(char* data, size_t size, size_t count, void* self) {
  auto* client = static_cast<TCurlSession*>(self);
  const size_t length = size * count;
  std::string line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  // A final reply line is three digits and a space.
  if (line.size() >= 4 && std::isdigit(static_cast<unsigned char>(line[0])) &&
      std::isdigit(static_cast<unsigned char>(line[1])) &&
      std::isdigit(static_cast<unsigned char>(line[2])) && line[3] == ' ') {
    client->FReplyCode = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    // The secrets go before the cleaning, which could change how they read.
    QString shown = QString::fromUtf8(line);
    for (const QString& secret : client->FSecrets) shown = WithoutSecret(shown, secret);
    client->FShownReply = ShownReply(shown);
    client->FReplyText = std::move(line);
  }
  return length;
}

size_t TCurlSession::ListingData(char* data, size_t size, size_t count, void* self) {
  auto* client = static_cast<TCurlSession*>(self);
  const size_t length = size * count;
  if (client->FListing.size() + length > kMaxListing) {
    client->FListingTooLong = true;
    return 0;
  }
  client->FListing.append(data, length);
  return length;
}

size_t TCurlSession::ReadSource(char* data, size_t size, size_t count, void* self) {
  auto* client = static_cast<TCurlSession*>(self);
  if (!client->FSource) return 0;
  const qint64 got = client->FSource->read(data, static_cast<qint64>(size * count));
  if (got < 0) {
    client->FSourceFailed = true;
    return CURL_READFUNC_ABORT;
  }
  return static_cast<size_t>(got);
}

int TCurlSession::Progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent) {
  auto* client = static_cast<TCurlSession*>(self);
  if (client->FSource) client->Sent = sent;
  return client->FStopped ? 1 : 0;
}

}  // namespace qv
