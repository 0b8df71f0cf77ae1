#include "CurlFtpClient.h"

#include <QScopeGuard>
#include <QScopedValueRollback>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace qv {

namespace {

const QString kBusyText = QStringLiteral("Another FTP command is running.");

}  // namespace

// One thread that runs one job at a time for a caller who waits.
class TCurlFtpClient::TWorker {
 public:
  TWorker() : FThread([this] { Loop(); }) {}
  ~TWorker() {
    {
      std::lock_guard lock(FMutex);
      FQuit = true;
    }
    FWake.notify_all();
    FThread.join();
  }
  TWorker(const TWorker&) = delete;
  TWorker& operator=(const TWorker&) = delete;

  // Runs job there and calls idle here whenever the time due() gives has
  // come, until it is done; an exception of the job comes out here.
  void Run(const std::function<void()>& job, const std::function<void()>& idle,
           const std::function<TClock::time_point()>& due) {
    std::unique_lock lock(FMutex);
    FJob = &job;
    FDone = false;
    FError = nullptr;
    FWake.notify_all();
    const auto done = [this] { return FDone; };
    if (!idle) {
      FFinished.wait(lock, done);
    } else {
      while (!FFinished.wait_until(lock, due(), done)) {
        lock.unlock();
        idle();
        lock.lock();
      }
    }
    if (FError) std::rethrow_exception(std::exchange(FError, nullptr));
  }

 private:
  void Loop() {
    std::unique_lock lock(FMutex);
    for (;;) {
      FWake.wait(lock, [this] { return FJob != nullptr || FQuit; });
      if (FJob == nullptr) return;
      const std::function<void()>* job = std::exchange(FJob, nullptr);
      lock.unlock();
      std::exception_ptr error;
      try {
        (*job)();
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      FError = error;
      FDone = true;
      FFinished.notify_all();
    }
  }

  std::mutex FMutex;
  std::condition_variable FWake;
  std::condition_variable FFinished;
  const std::function<void()>* FJob = nullptr;
  bool FDone = false;
  bool FQuit = false;
  std::exception_ptr FError;
  std::thread FThread;  // last: starts when the rest is ready
};

TCurlFtpClient::TCurlFtpClient(const TCurlFtpTimeouts& timeouts)
    : FSession(std::make_unique<TCurlSession>(timeouts)), FWorker(std::make_unique<TWorker>()) {}

TCurlFtpClient::~TCurlFtpClient() {
  // The session's libcurl state goes on the thread that used it.
  FSession->Stop();
  FWorker->Run([this] { FSession->Drop(); }, {}, {});
  FWorker.reset();
}

TFtpStatus TCurlFtpClient::Call(const std::function<TFtpStatus()>& job) {
  // The pump may reach this client again; only Abort and Quit may go then.
  if (FBusy) return {TFtpError::Refused, 0, kBusyText};
  TFtpStatus status;
  // The job uses this frame (the status, the caller's arguments, the device
  // being sent), so an exception of the caller's callbacks stops it and
  // leaves only once it has ended.
  std::exception_ptr callerError;
  {
    const QScopedValueRollback busy(FBusy, true);
    const auto idle = [&] {
      if (callerError) {
        // The job is stopping: wait for it rather than spin.
        FLastPump = TClock::now();
        return;
      }
      try {
        PumpNow();
      } catch (...) {
        callerError = std::current_exception();
        FSession->Stop();
      }
    };
    // The interval counts across calls, so that a string of calls each
    // shorter than it still lets the caller's events in (and a Stop handled
    // here ends this call before it sends anything).
    if (TClock::now() >= NextPump()) idle();
    FWorker->Run([&] { status = job(); }, idle, [this] { return NextPump(); });
  }
  if (callerError) std::rethrow_exception(callerError);
  ReportProgress();
  return status;
}

void TCurlFtpClient::ReportProgress() {
  if (!FPutting) return;
  const int64_t sent = FSession->Sent;
  if (sent == FPutReported) return;
  FPutReported = sent;
  Work(sent, FPutSize);
}

TFtpStatus TCurlFtpClient::Connect(const TFtpLogin& login) {
  if (FBusy) return {TFtpError::Refused, 0, kBusyText};
  // Here, not on the worker: a Stop pressed before the worker starts counts.
  FSession->Rearm();
  return Call([&] { return FSession->Connect(login); });
}

TFtpStatus TCurlFtpClient::ChangeDir(const std::string& path) {
  return Call([&] { return FSession->ChangeDir(path); });
}

TFtpStatus TCurlFtpClient::MakeDir(const std::string& name) {
  return Call([&] { return FSession->MakeDir(name); });
}

TFtpStatus TCurlFtpClient::CurrentDir(std::string& path) {
  return Call([&] { return FSession->CurrentDir(path); });
}

TFtpStatus TCurlFtpClient::Delete(const std::string& name) {
  return Call([&] { return FSession->Delete(name); });
}

TFtpStatus TCurlFtpClient::List(const std::string& folder, const std::string& pattern,
                                std::vector<std::string>& names) {
  return Call([&] { return FSession->List(folder, pattern, names); });
}

TFtpStatus TCurlFtpClient::Put(QIODevice& source, const std::string& name) {
  if (FBusy) return {TFtpError::Refused, 0, kBusyText};
  const int64_t size = source.isSequential() ? -1 : source.size() - source.pos();
  FPutSize = size;
  FSession->Sent = 0;
  Work(0, size);
  FPutReported = 0;
  const TFtpTransferType type = FType;
  TFtpStatus s;
  {
    const QScopedValueRollback putting(FPutting, true);
    s = Call([&] { return FSession->Put(source, name, type, size); });
  }
  if (s.Ok() && size >= 0 && FPutReported != size) Work(size, size);
  return s;
}

void TCurlFtpClient::PumpNow() {
  // Stamped also when the pump throws, so a failing pump is not run again
  // at once.
  const auto stamp = qScopeGuard([this] { FLastPump = TClock::now(); });
  ReportProgress();
  Pump();
}

void TCurlFtpClient::PumpIfDue() {
  // Inside a call, the call's own wait pumps.
  if (!FBusy && TClock::now() >= NextPump()) PumpNow();
}

void TCurlFtpClient::Quit() {
  // From inside a waiting call's pump: that call ends, and with it the
  // connection.
  if (FBusy) {
    Abort();
    return;
  }
  Call([this] {
    FSession->Quit();
    return TFtpStatus();
  });
}

}  // namespace qv
