/*
 * Starts the program. It sets the shared style and font and claims the per-user single-instance
 * lock. Then it either hands over to the copy already running, refuses with a message, or opens
 * the main window and runs the event loop. While running, the instance raises the window for each
 * later start, and it stops answering once the window starts to close.
 */
#include "Program.h"

#include <QEvent>
#include <QStyleFactory>

#include "CloseOnSignals.h"
#include "Dialog.h"
#include "Fonts.h"
#include "Guard.h"
#include "MainForm.h"
#include "Product.h"
#include "SaveOnDisplayLoss.h"
#include "SingleInstance.h"

namespace qv {

void ApplyProgramLook(QApplication& app) {
  app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  app.setFont(DefaultFont(11));
}

TStartRole ClaimSingleInstance(TSingleInstance& instance, int patienceMs) {
  if (!instance.HasFolder()) {
    ShowRefusal(nullptr,
                kNoLockFolderMessage.arg(TSingleInstance::DefaultLockFolders().join(u'\n')));
    return TStartRole::Refused;
  }
  switch (instance.Claim(patienceMs)) {
    case TSingleInstance::TClaim::Locked:
      return TStartRole::First;
    case TSingleInstance::TClaim::Raised:
      return TStartRole::HandedOver;
    case TSingleInstance::TClaim::NoAnswer:
      break;
  }
  // Only NoAnswer reaches this point; the other outcomes have already returned.
  ShowRefusal(nullptr, kNoAnswerMessage);
  return TStartRole::Refused;
}

namespace {

class TStopAnsweringOnClose : public QObject {
 public:
  TStopAnsweringOnClose(QWidget& window, TSingleInstance& instance)
      : QObject(&window), Instance(instance) {
    // The filter is parented to the window, so it is deleted together with the window.
    window.installEventFilter(this);
  }

  bool eventFilter(QObject*, QEvent* event) override {
    // Also a close that a command holds back: it comes once the command
    // returns, and the program ends then.
    if (event->type() == QEvent::Close) Instance.StopAnswering();
    // Returning false lets the close reach the window as usual.
    return false;
  }

 private:
  TSingleInstance& Instance;
};

}  // namespace

void StopAnsweringOnceClosing(QWidget& window, TSingleInstance& instance) {
  new TStopAnsweringOnClose(window, instance);
}

int RunProgram(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromUtf8(ApplicationTitle));
  ApplyProgramLook(app);
  int exitCode = 0;
  // exitCode stays 0 for a handover; only a refusal sets it to 1.
  Guard(nullptr, [&exitCode] {
    TSingleInstance instance;
    switch (ClaimSingleInstance(instance)) {
      case TStartRole::HandedOver:
        return;
      case TStartRole::Refused:
        exitCode = 1;
        return;
      case TStartRole::First:
        break;
    }
    // The first argument, the program's own path, is left out.
    TMainForm form(QApplication::arguments().mid(1));
    // A request to end closes the window too.
    StopAnsweringOnceClosing(form, instance);
    TCloseOnSignals closeOnSignals(form);
    TSaveOnDisplayLoss saveOnDisplayLoss(form);
    form.show();
    // Listening starts only after the window is shown, and each raise request runs under Guard
    // with the window passed to it.
    instance.Listen([&form] { Guard(&form, [&form] { form.RestoreAndRaise(); }); });
    QApplication::exec();
  });
  return exitCode;
}

}  // namespace qv
