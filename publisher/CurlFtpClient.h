#pragma once
// TFtpClient on libcurl's multi interface: one control connection per
// Connect, kept by one easy handle that every command reuses.
//
// The control socket is connected here (the 1000 ms time-out bounds only the
// TCP connect) and handed to libcurl, which never opens another: a second
// connection would mean the first was lost, and is reported as that. Replies
// are bounded by a longer time-out, so a slow 530 is a login failure, never a
// host failure. Data connections are active (PORT from the control
// connection's address). Plain commands go as libcurl QUOTE commands with
// their failure accepted, so that a refused CWD, MKD or DELE keeps the
// connection; the reply decides the result.
#include <curl/curl.h>

#include <sys/socket.h>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "FtpClient.h"

namespace qv {

class TCurlFtpClient : public TFtpClient {
 public:
  TCurlFtpClient();
  ~TCurlFtpClient() override;
  TCurlFtpClient(const TCurlFtpClient&) = delete;
  TCurlFtpClient& operator=(const TCurlFtpClient&) = delete;

  TFtpStatus Connect(const TFtpLogin& login) override;
  bool Connected() const override { return FConnected && !FAborting; }
  TFtpStatus ChangeDir(const std::string& path) override;
  TFtpStatus MakeDir(const std::string& name) override;
  TFtpStatus CurrentDir(std::string& path) override;
  TFtpStatus Delete(const std::string& name) override;
  TFtpStatus List(const std::string& folder, const std::string& pattern,
                  std::vector<std::string>& names) override;
  void SetTransferType(TFtpTransferType type) override { FType = type; }
  TFtpStatus Put(QIODevice& source, const std::string& name) override;
  void Abort() override { FAborting = true; }
  void Quit() override;

  static constexpr std::chrono::milliseconds kConnectTimeout{1000};
  static constexpr std::chrono::seconds kReplyTimeout{30};
  static constexpr std::chrono::seconds kLoginTimeout{60};
  static constexpr std::chrono::seconds kAcceptTimeout{15};
  static constexpr std::chrono::milliseconds kPumpInterval{25};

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
  // Runs one transfer on the connection, pumping while it waits.
  TRun Perform(TSlist quote, TSlist prequote);
  // A command on the control connection alone; failure replies are the
  // caller's to judge.
  TFtpStatus Command(const std::string& verb, const std::string& argument);
  // The status after a transfer on an open connection.
  TFtpStatus AfterTransfer(const TRun& run, const char* verb);
  // Whether a command carrying text may go now.
  TFtpStatus CanSend(const std::string& text, const QString& what) const;
  TFtpStatus NotConnected() const;
  TFtpStatus Fail(TFtpError error, const QString& message, int replyCode = 0) const;
  // Drops libcurl's state and the socket; Connected() is false afterwards.
  void Drop();

  static curl_socket_t OpenSocket(void* self, curlsocktype purpose, curl_sockaddr* address);
  static int SocketOptions(void* self, curl_socket_t fd, curlsocktype purpose);
  static int CloseSocket(void* self, curl_socket_t fd);
  static size_t ReplyLine(char* data, size_t size, size_t count, void* self);
  static size_t ListingData(char* data, size_t size, size_t count, void* self);
  static size_t ReadSource(char* data, size_t size, size_t count, void* self);
  static int Progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent);

  std::unique_ptr<CURLM, TMultiFree> FMulti;
  std::unique_ptr<CURL, TEasyFree> FEasy;
  std::unique_ptr<CURLU, TUrlFree> FUrl;
  std::string FUrlHost;  // the connected address, numeric
  std::string FUrlZone;
  int FUrlPort = 0;

  // The control socket: connected here, waiting for libcurl, then libcurl's.
  int FPendingFd = -1;
  int FControlFd = -1;
  sockaddr_storage FPeer{};
  bool FControlGone = false;

  bool FConnected = false;
  bool FAborting = false;
  bool FBusy = false;
  TFtpTransferType FType = TFtpTransferType::Binary;
  std::vector<QString> FSecrets;  // cut out of every message

  // The last final reply line of the current transfer.
  int FReplyCode = 0;
  std::string FReplyText;

  std::string FListing;
  bool FListingTooLong = false;
  QIODevice* FSource = nullptr;
  bool FSourceFailed = false;
  int64_t FPutSize = 0;
  int64_t FPutReported = -1;
};

}  // namespace qv
