#include "SaveOnDisplayLoss.h"

#include <QString>
#include <QThread>
#include <QtGlobal>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "MainForm.h"

namespace qv {

namespace {

// Qt's xcb platform: "The X11 connection broke (error N). Did the X11 server
// die?", then exit(1).
const QString kDisplayLoss = QStringLiteral("X11 connection broke");

TMainForm* SavingForm = nullptr;
QtMessageHandler PreviousHandler = nullptr;

void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  // Once, and only on the window's own thread.
  if (SavingForm != nullptr && message.contains(kDisplayLoss) &&
      QThread::currentThread() == SavingForm->thread())
    std::exchange(SavingForm, nullptr)->WriteClosingSaves();
  if (PreviousHandler != nullptr) {
    PreviousHandler(type, context, message);
  } else {
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
  }
}

}  // namespace

TSaveOnDisplayLoss::TSaveOnDisplayLoss(TMainForm& form) {
  if (SavingForm != nullptr) throw std::logic_error("TSaveOnDisplayLoss - already installed");
  SavingForm = &form;
  PreviousHandler = qInstallMessageHandler(OnQtMessage);
}

TSaveOnDisplayLoss::~TSaveOnDisplayLoss() {
  qInstallMessageHandler(PreviousHandler);
  PreviousHandler = nullptr;
  SavingForm = nullptr;
}

}  // namespace qv
