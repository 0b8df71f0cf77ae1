#pragma once
// One FTP session on libcurl's multi interface, run by TCurlFtpClient's
// worker thread: one control connection per Connect, kept by one easy handle
// that every command reuses. Its calls block until the server has answered
// (libcurl may block inside curl_multi_perform while it waits for a reply),
// so they never run on the window's thread.
//
// The control socket is connected here (the connect time-out bounds only the
// TCP connect) and handed to libcurl, which never opens another: a second
// connection would mean the first was lost, and is reported as that. Replies
// are bounded by a longer time-out, so a slow 530 is a login failure, never a
// host failure. Data connections are active (PORT from the control
// connection's address) and taken only from the control connection's peer.
// Plain commands go as libcurl QUOTE commands with their failure accepted, so
// that a refused CWD, MKD or DELE keeps the connection; the reply decides the
// result.
//
// Stop and Sent are the only members another thread may use while a call
// runs.
#include <curl/curl.h>

#include <sys/socket.h>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FtpClient.h"

namespace qv {

struct TCurlFtpTimeouts {
  std::chrono::milliseconds Connect{1000};   // the TCP connect of the control connection
  std::chrono::milliseconds Reply{30000};    // each reply, and a data connection without progress
  std::chrono::milliseconds Login{60000};    // the greeting and the login
  std::chrono::milliseconds Accept{15000};   // the server connecting back for data
  std::chrono::milliseconds Listing{60000};  // a whole listing, however it trickles
};

class TCurlSession {
 public:
  explicit TCurlSession(const TCurlFtpTimeouts& timeouts);
  ~TCurlSession();
  TCurlSession(const TCurlSession&) = delete;
  TCurlSession& operator=(const TCurlSession&) = delete;

  TFtpStatus Connect(const TFtpLogin& login);
  bool Connected() const { return FConnected && !FStopped; }
  TFtpStatus ChangeDir(const std::string& path);
  TFtpStatus MakeDir(const std::string& name);
  TFtpStatus CurrentDir(std::string& path);
  TFtpStatus Delete(const std::string& name);
  TFtpStatus List(const std::string& folder, const std::string& pattern,
                  std::vector<std::string>& names);
  // Sends size bytes (-1: to the end) from source, read on this thread.
  TFtpStatus Put(QIODevice& source, const std::string& name, TFtpTransferType type, int64_t size);
  // QUIT when connected, then Drop.
  void Quit();
  // Drops libcurl's state and the socket; Connected() is false afterwards.
  void Drop();

  // From any thread: the waiting call ends as stopped, and so does every
  // call until Rearm. The control socket is shut, which ends a wait for a
  // reply that libcurl does without returning.
  void Stop();
  // Before a new Connect, from the thread that made the stopped call.
  void Rearm() { FStopped = false; }
  // Bytes of the current Put sent so far.
  std::atomic<int64_t> Sent{0};

 private:
  struct TEasyFree {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
  };
  struct TMultiFree {
    void operator()(CURLM* h) const { curl_multi_cleanup(h); }
  };
  struct TSlistFree {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
  };
  struct TUrlFree {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
  };
  using TSlist = std::unique_ptr<curl_slist, TSlistFree>;

  // The outcome of one libcurl transfer.
  struct TRun {
    CURLcode Result = CURLE_OK;
    bool Stopped = false;
  };

  TFtpStatus Resolve(const std::string& host, int port, std::vector<sockaddr_storage>& addresses,
                     const QString& shownHost);
  TFtpStatus ConnectSocket(const std::vector<sockaddr_storage>& addresses, int port,
                           const QString& shownHost);
  TFtpStatus StartCurl(const std::string& user, const std::string& password);
  bool SetUrl(const std::string& path);
  // Runs one transfer on the connection.
  TRun Perform(TSlist quote, TSlist prequote);
  // A command on the control connection alone; failure replies are the
  // caller's to judge.
  TFtpStatus Command(const std::string& verb, const std::string& argument);
  // The status after a transfer on an open connection.
  TFtpStatus AfterTransfer(const TRun& run, const char* verb);
  // Whether a command carrying text may go now.
  TFtpStatus CanSend(const std::string& text, const QString& what) const;
  TFtpStatus NotConnected() const;
  // Drops the connection; later calls report message as why it went.
  TFtpStatus Lose(const QString& message, int replyCode = 0);
  TFtpStatus Fail(TFtpError error, const QString& message, int replyCode = 0) const;
  // The socket Stop shuts: the one being connected, then libcurl's.
  void SetControlSocket(int fd);

  static curl_socket_t OpenSocket(void* self, curlsocktype purpose, curl_sockaddr* address);
  static int SocketOptions(void* self, curl_socket_t fd, curlsocktype purpose);
  static int CloseSocket(void* self, curl_socket_t fd);
  static size_t ReplyLine(char* data, size_t size, size_t count, void* self);
  static size_t ListingData(char* data, size_t size, size_t count, void* self);
  static size_t ReadSource(char* data, size_t size, size_t count, void* self);
  static int Progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent);

  const TCurlFtpTimeouts FTimeouts;
  std::unique_ptr<CURLM, TMultiFree> FMulti;
  std::unique_ptr<CURL, TEasyFree> FEasy;
  std::unique_ptr<CURLU, TUrlFree> FUrl;
  std::string FUrlHost;  // the connected address, numeric
  std::string FUrlZone;
  int FUrlPort = 0;

  // The control socket: connected here, waiting for libcurl, then libcurl's.
  int FPendingFd = -1;
  std::mutex FSocketMutex;
  int FControlFd = -1;  // the one Stop shuts; guarded by FSocketMutex
  sockaddr_storage FPeer{};
  bool FControlGone = false;
  // A data connection came from elsewhere than the peer: its address.
  std::string FForeignPeer;

  std::atomic<bool> FConnected{false};
  TFtpStatus FLost;  // why the connection of the last Connect went
  std::atomic<bool> FStopped{false};
  std::vector<QString> FSecrets;  // cut out of every message

  // The last final reply line of the current transfer, and the same as any
  // message shows it.
  int FReplyCode = 0;
  std::string FReplyText;
  QString FShownReply;

  std::string FListing;
  bool FListingTooLong = false;
  QIODevice* FSource = nullptr;
  bool FSourceFailed = false;
};

}  // namespace qv
