#include "CloseOnSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QPointer>
#include <cerrno>
#include <stdexcept>

namespace qv {

namespace {

// The handler may only write a byte: everything else happens in the loop.
int SignalPipe[2] = {-1, -1};
struct sigaction PreviousTerm;
struct sigaction PreviousHup;

extern "C" void OnCloseSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(SignalPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

TCloseOnSignals::TCloseOnSignals(QWidget& window) : Window(window) {
  if (SignalPipe[0] >= 0) throw std::logic_error("TCloseOnSignals - already installed");
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, SignalPipe) != 0)
    throw std::runtime_error("TCloseOnSignals - cannot create the signal channel");
  Notifier = std::make_unique<QSocketNotifier>(SignalPipe[0], QSocketNotifier::Read);
  QPointer<QWidget> target(&Window);
  QObject::connect(Notifier.get(), &QSocketNotifier::activated, Notifier.get(), [target] {
    char bytes[16];
    while (::read(SignalPipe[0], bytes, sizeof bytes) > 0) {
    }
    if (target) target->close();
  });
  struct sigaction action {};
  action.sa_handler = OnCloseSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, &PreviousTerm);
  ::sigaction(SIGHUP, &action, &PreviousHup);
}

TCloseOnSignals::~TCloseOnSignals() {
  ::sigaction(SIGTERM, &PreviousTerm, nullptr);
  ::sigaction(SIGHUP, &PreviousHup, nullptr);
  Notifier.reset();
  ::close(SignalPipe[0]);
  ::close(SignalPipe[1]);
  SignalPipe[0] = SignalPipe[1] = -1;
}

}  // namespace qv
