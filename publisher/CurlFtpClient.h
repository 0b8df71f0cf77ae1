#pragma once
// TFtpClient on libcurl, where the window never waits on the server: the
// session (TCurlSession) lives on a worker thread that this client owns, and
// every call hands its work to that thread. While the worker runs it, the
// calling thread delivers the progress and calls the pump whenever
// kPumpInterval has passed since the last pump of any call, so the window
// keeps handling its events, both while libcurl blocks inside a call waiting
// for a reply that does not come and through a string of quick calls. Abort stops
// the worker's call from the pump: the flag its progress callback returns,
// and the control socket shut so that a blocked wait ends at once.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "CurlSession.h"
#include "FtpClient.h"

namespace qv {

class TCurlFtpClient : public TFtpClient {
 public:
  explicit TCurlFtpClient(const TCurlFtpTimeouts& timeouts = TCurlFtpTimeouts());
  ~TCurlFtpClient() override;
  TCurlFtpClient(const TCurlFtpClient&) = delete;
  TCurlFtpClient& operator=(const TCurlFtpClient&) = delete;

  TFtpStatus Connect(const TFtpLogin& login) override;
  bool Connected() const override { return FSession->Connected(); }
  TFtpStatus ChangeDir(const std::string& path) override;
  TFtpStatus MakeDir(const std::string& name) override;
  TFtpStatus CurrentDir(std::string& path) override;
  TFtpStatus Delete(const std::string& name) override;
  TFtpStatus List(const std::string& folder, const std::string& pattern,
                  std::vector<std::string>& names) override;
  void SetTransferType(TFtpTransferType type) override { FType = type; }
  // source is read on the worker thread while the call waits.
  TFtpStatus Put(QIODevice& source, const std::string& name) override;
  void Abort() override { FSession->Stop(); }
  void Quit() override;
  void PumpIfDue() override;

  // The longest time the caller goes without its pump while calls run, also
  // across a string of calls each shorter than that.
  static constexpr std::chrono::milliseconds kPumpInterval{25};

 private:
  class TWorker;
  using TClock = std::chrono::steady_clock;

  TClock::time_point NextPump() const { return FLastPump + kPumpInterval; }

  // The progress and the pump, stamped from their end: a slow pump still
  // leaves the run its share.
  void PumpNow();
  // Runs job on the worker; this thread pumps until it is done.
  TFtpStatus Call(const std::function<TFtpStatus()>& job);
  // The bytes sent of the current Put, to the work event when they grew.
  void ReportProgress();

  std::unique_ptr<TCurlSession> FSession;
  std::unique_ptr<TWorker> FWorker;
  bool FBusy = false;
  TFtpTransferType FType = TFtpTransferType::Binary;
  bool FPutting = false;
  int64_t FPutSize = 0;
  int64_t FPutReported = -1;
  TClock::time_point FLastPump = TClock::now();
};

}  // namespace qv
