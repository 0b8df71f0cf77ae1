#include "SaveOnDisplayLoss.h"

#include <QString>
#include <QThread>
#include <QtGlobal>
#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "MainForm.h"

namespace qv {

namespace {

// Qt's xcb platform: "The X11 connection broke (error N). Did the X11 server
// die?", then exit(1).
constexpr QStringView kDisplayLoss = u"X11 connection broke";

// Any thread may log at any moment, so the handler reads only these.  The
// form is called on its own thread alone, where it is also uninstalled, so it
// cannot go away during the call.
std::atomic<TMainForm*> SavingForm = nullptr;
std::atomic<QThread*> SavingThread = nullptr;
std::atomic<QtMessageHandler> PreviousHandler = nullptr;
// False from the installation of the handler until the previous one is known.
std::atomic<bool> PreviousKnown = true;
std::atomic<bool> Installed = false;

void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.contains(kDisplayLoss) && QThread::currentThread() == SavingThread.load()) {
    // Once.
    if (TMainForm* form = SavingForm.exchange(nullptr)) form->WriteClosingSaves();
  }
  while (!PreviousKnown.load()) std::this_thread::yield();
  if (const QtMessageHandler previous = PreviousHandler.load()) {
    previous(type, context, message);
  } else {
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
  }
}

}  // namespace

TSaveOnDisplayLoss::TSaveOnDisplayLoss(TMainForm& form) {
  if (Installed.exchange(true)) throw std::logic_error("TSaveOnDisplayLoss - already installed");
  SavingThread = form.thread();
  SavingForm = &form;
  PreviousKnown = false;
  PreviousHandler = qInstallMessageHandler(OnQtMessage);
  PreviousKnown = true;
}

TSaveOnDisplayLoss::~TSaveOnDisplayLoss() {
  SavingForm = nullptr;
  // Kept: a thread that has just entered the handler still forwards to it.
  qInstallMessageHandler(PreviousHandler.load());
  Installed = false;
}

}  // namespace qv
