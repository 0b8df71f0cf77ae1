#pragma once
// The FTP operations a publish run needs, behind an interface so that the run
// can be driven by TCurlFtpClient against a real server or by a fake in tests.
//
// Every call returns when the server has answered. While it waits it calls
// the pump callback every few tens of milliseconds (the window processes its
// events there), also while the server withholds a reply; Abort, called from
// the pump or a progress callback, makes the waiting call end the connection
// and return TFtpError::Stopped at once. No call but Abort and Quit may be
// made from inside those callbacks.
//
// Paths, file names and listed names are 8-bit text, sent to the server as
// they are (the run hands in UTF-8). Text that would reach a command with CR,
// LF or NUL in it is refused (TFtpError::BadText) before anything is sent.
#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// What went wrong, in the terms the run acts on.
enum class TFtpError {
  None,
  Host,     // the server or proxy cannot be resolved, or its TCP connect fails
  Login,    // the login was refused with reply 530
  Refused,  // the server refused the command; the connection is still up
  // The connection is gone, or was never made (a server that took the TCP
  // connection and does not answer in time, or ends the session with a 421
  // reply, among them); Connected() is now false, and later calls tell the
  // same cause.
  Lost,
  Stopped,  // Abort was called; the connection is closed
  BadText,  // a text holds CR, LF or NUL; nothing was sent
};

struct TFtpStatus {
  TFtpError Error = TFtpError::None;
  int ReplyCode = 0;  // the server's reply code when it gave one
  QString Message;    // for a message box; never holds a password
  bool Ok() const { return Error == TFtpError::None; }
};

// Where and as whom to log in. With ProxyUse the control connection goes to
// the proxy, which is asked for the server by the login name user@host (or
// user@host:port when the port is not 21); when a proxy user name is given,
// the proxy's own login comes first.
struct TFtpLogin {
  QString Host;
  int Port = 21;
  QString Username;
  QString Password;
  bool ProxyUse = false;
  QString ProxyHost;
  int ProxyPort = 21;
  QString ProxyUsername;
  QString ProxyPassword;
};

enum class TFtpTransferType { Ascii, Binary };

// The type a published file is sent in: ASCII for exactly ".html" and ".css"
// (the extension from the last ".", case-sensitive), binary otherwise.
TFtpTransferType TransferTypeFor(std::string_view fileName);

// Whether name matches pattern, where "*" stands for any run of characters
// and "?" for one; byte for byte, case-sensitive. Listings are matched here
// rather than by the server, since some servers refuse wildcards.
bool FtpNameMatches(std::string_view pattern, std::string_view name);

// Progress of the file being stored: bytes sent so far of its size.
using TFtpWorkEvent = std::function<void(int64_t sent, int64_t size)>;
using TFtpPumpEvent = std::function<void()>;

class TFtpClient {
 public:
  virtual ~TFtpClient() = default;

  // Connects (the TCP connect bounded by 1000 ms) and logs in. A connection
  // that is open is closed first.
  virtual TFtpStatus Connect(const TFtpLogin& login) = 0;
  // False once the control connection is gone or Abort was called.
  virtual bool Connected() const = 0;

  virtual TFtpStatus ChangeDir(const std::string& path) = 0;  // CWD
  virtual TFtpStatus MakeDir(const std::string& name) = 0;    // MKD
  virtual TFtpStatus CurrentDir(std::string& path) = 0;       // PWD
  virtual TFtpStatus Delete(const std::string& name) = 0;     // DELE
  // The names in folder (the current folder when empty) that match pattern
  // (all when empty), as NLST gives them, matched on this side.
  virtual TFtpStatus List(const std::string& folder, const std::string& pattern,
                          std::vector<std::string>& names) = 0;
  // The type the next Put sends (TYPE A or TYPE I before its STOR).
  virtual void SetTransferType(TFtpTransferType type) = 0;
  // Stores the bytes from source's position to its end under name in the
  // current remote folder, replacing a file of that name; the bytes go
  // unchanged whatever the type. Progress goes to the work event.
  virtual TFtpStatus Put(QIODevice& source, const std::string& name) = 0;
  // Ends a waiting call and the connection.
  virtual void Abort() = 0;
  // Sends QUIT when connected and closes the connection.
  virtual void Quit() = 0;
  // Between calls: the pump, when the caller has gone as long without it as
  // a waiting call would.
  virtual void PumpIfDue() {}

  TFtpStatus PutBytes(const QByteArray& bytes, const std::string& name);

  void SetPump(TFtpPumpEvent pump) { FPump = std::move(pump); }
  void SetOnWork(TFtpWorkEvent onWork) { FOnWork = std::move(onWork); }

 protected:
  void Pump() const {
    if (FPump) FPump();
  }
  void Work(int64_t sent, int64_t size) const {
    if (FOnWork) FOnWork(sent, size);
  }

 private:
  TFtpPumpEvent FPump;
  TFtpWorkEvent FOnWork;
};

// The message with every place that quotes secret as a whole (not as a part of
// a longer word or number) replaced by "******".
QString WithoutSecret(const QString& message, const QString& secret);

// The check every text reaching a command passes: CR, LF and NUL are refused
// with a message naming what (e.g. "The FTP password").
TFtpStatus CheckFtpText(std::string_view text, const QString& what);

}  // namespace qv
