#pragma once
// SIGTERM and SIGHUP close the main window through the event loop, so that
// its closing saves run as when the user closes it.
#include <QSocketNotifier>
#include <QWidget>
#include <memory>

namespace qv {

class TCloseOnSignals {
 public:
  explicit TCloseOnSignals(QWidget& window);
  // Puts the previous handlers back.
  ~TCloseOnSignals();
  TCloseOnSignals(const TCloseOnSignals&) = delete;
  TCloseOnSignals& operator=(const TCloseOnSignals&) = delete;

 private:
  QWidget& Window;
  std::unique_ptr<QSocketNotifier> Notifier;
};

}  // namespace qv
