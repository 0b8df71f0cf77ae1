#include "CloseOnSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <stdexcept>

#include "container/SFSOsPosix.h"

namespace qv {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

// The handler may only write a byte, the signal's number: everything else
// happens in the loop, and in the watchdog's thread.
int SignalPipe[2] = {-1, -1};
int WatchPipe[2] = {-1, -1};
struct sigaction Previous[std::size(kSignals)];
// Tells the watchdog to end; no signal has this number.
constexpr char kStopWatching = 0;

extern "C" void OnEndSignal(int signalNumber) {
  const int saved = errno;
  const char byte = static_cast<char>(signalNumber);
  [[maybe_unused]] ssize_t n = ::write(SignalPipe[1], &byte, 1);
  n = ::write(WatchPipe[1], &byte, 1);
  errno = saved;
}

void MakeChannel(int (&channel)[2]) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, channel) != 0)
    throw std::runtime_error("TCloseOnSignals - cannot create the signal channel");
}

void CloseChannel(int (&channel)[2]) {
  for (int& fd : channel) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

// Runs on a thread of its own, so that it counts even while the window's
// thread is stuck.
void Watch(int fd) {
  // Blocked here, the signals reach a thread whose handler can do its part.
  sigset_t blocked;
  sigemptyset(&blocked);
  for (const int s : kSignals) sigaddset(&blocked, s);
  pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
  using TClock = std::chrono::steady_clock;
  std::optional<TClock::time_point> deadline;
  int signalNumber = 0;
  for (;;) {
    int timeout = -1;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - TClock::now());
      timeout = static_cast<int>(std::max<int64_t>(0, left.count()));
    }
    pollfd ready{fd, POLLIN, 0};
    const int n = ::poll(&ready, 1, timeout);
    if (n < 0 && errno != EINTR) return;
    if (n == 0) {
      constexpr char kMessage[] = "Quorvalimbrette: still running after the request to end\n";
      [[maybe_unused]] const ssize_t w = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
      // Never inside a stored file's write: what the program leaves reads
      // whole.
      OsExitBetweenWrites(128 + signalNumber);
    }
    char bytes[16];
    const ssize_t got = n > 0 ? ::read(fd, bytes, sizeof bytes) : -1;
    for (ssize_t i = 0; i < got; ++i) {
      if (bytes[i] == kStopWatching) return;
      if (!deadline) {
        deadline = TClock::now() + std::chrono::milliseconds(TCloseOnSignals::kWatchdogMs);
        signalNumber = bytes[i];
      }
    }
  }
}

// As its close box answers it: Cancel for the program's dialogs, the escape
// button of a message box, Stop for the publish dialog.
void AnswerAsCancel(QWidget& modal) {
  if (auto* box = qobject_cast<QMessageBox*>(&modal)) {
    // A box without an escape button ignores its close box.
    box->close();
    if (!box->isVisible()) return;
  }
  if (auto* dialog = qobject_cast<QDialog*>(&modal))
    dialog->reject();
  else
    modal.close();
}

bool IsOpenModal(const QWidget& widget) {
  return widget.isWindow() && widget.isModal() && widget.isVisible();
}

// Answers each modal window that shows once the program ends.
class TLaterModals : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
      auto* widget = static_cast<QWidget*>(watched);
      // Queued: its exec() has not entered its loop yet, and an answer now
      // would leave that loop running on a hidden dialog.
      if (IsOpenModal(*widget))
        QMetaObject::invokeMethod(
            widget,
            [widget] {
              if (IsOpenModal(*widget)) AnswerAsCancel(*widget);
            },
            Qt::QueuedConnection);
    }
    return false;
  }
};

}  // namespace

TCloseOnSignals::TCloseOnSignals(QWidget& window) : Window(&window) {
  if (SignalPipe[0] >= 0) throw std::logic_error("TCloseOnSignals - already installed");
  try {
    MakeChannel(SignalPipe);
    MakeChannel(WatchPipe);
    Watchdog = std::thread(Watch, WatchPipe[0]);
  } catch (...) {
    CloseChannel(SignalPipe);
    CloseChannel(WatchPipe);
    throw;
  }
  Notifier = std::make_unique<QSocketNotifier>(SignalPipe[0], QSocketNotifier::Read);
  QObject::connect(Notifier.get(), &QSocketNotifier::activated, Notifier.get(), [this] {
    char bytes[16];
    while (::read(SignalPipe[0], bytes, sizeof bytes) > 0) {
    }
    End();
  });
  LaterModals = std::make_unique<TLaterModals>();
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    ::sigaction(kSignals[i], nullptr, &Previous[i]);
    // Ignored from the start (nohup, a background job): the user asked that
    // it never end the program.
    if (Previous[i].sa_handler != SIG_IGN || (Previous[i].sa_flags & SA_SIGINFO) != 0)
      ::sigaction(kSignals[i], &action, nullptr);
  }
}

TCloseOnSignals::~TCloseOnSignals() {
  for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &Previous[i], nullptr);
  const char stop = kStopWatching;
  [[maybe_unused]] const ssize_t n = ::write(WatchPipe[1], &stop, 1);
  Watchdog.join();
  if (FEnding) qApp->removeEventFilter(LaterModals.get());
  Notifier.reset();
  CloseChannel(SignalPipe);
  CloseChannel(WatchPipe);
}

void TCloseOnSignals::End() {
  if (!FEnding) qApp->installEventFilter(LaterModals.get());
  FEnding = true;
  QList<QPointer<QWidget>> open;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (IsOpenModal(*widget)) open << widget;
  // All of them: one below the publish dialog, which stays up until its run
  // has unwound, shows no more.
  for (const QPointer<QWidget>& widget : open)
    if (widget && IsOpenModal(*widget)) AnswerAsCancel(*widget);
  // Held by the command on the stack, if any, until it returns.
  if (Window) Window->close();
}

}  // namespace qv
