#pragma once
// A request to end (SIGTERM, SIGHUP, SIGINT) closes the main window through
// the event loop, so that its closing saves run as when the user closes it,
// and it never waits on the user: every modal dialog, question and message
// box that is open, or that opens while the program ends, is answered as its
// close box answers it (Cancel; Stop for the publish dialog).  A command on
// the stack returns once its questions are answered, and the close waits for
// it as for any close; work that asks nothing (a picture being stored) ends
// as it would.  A session's end follows the request with SIGKILL after a few
// seconds: should the program still run kWatchdogMs after the signal, it
// ends without its closing saves, though never inside the write of a stored
// file.  A signal ignored when the program starts stays ignored.
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>
#include <memory>
#include <thread>

namespace qv {

class TCloseOnSignals {
 public:
  static constexpr int kWatchdogMs = 4500;

  explicit TCloseOnSignals(QWidget& window);
  // Puts the previous handlers back; the watchdog ends with it.
  ~TCloseOnSignals();
  TCloseOnSignals(const TCloseOnSignals&) = delete;
  TCloseOnSignals& operator=(const TCloseOnSignals&) = delete;

 private:
  void End();

  QPointer<QWidget> Window;
  std::unique_ptr<QSocketNotifier> Notifier;
  std::unique_ptr<QObject> LaterModals;
  std::thread Watchdog;
  bool FEnding = false;
};

}  // namespace qv
