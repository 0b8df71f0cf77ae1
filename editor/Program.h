#pragma once
// The program's entry: one instance per user, the main window, the event loop.
#include <QApplication>
#include <QString>
#include <QWidget>

#include "SingleInstance.h"

namespace qv {

// The style and the default font every window of the program uses.
void ApplyProgramLook(QApplication& app);

enum class TStartRole { First, HandedOver, Refused };

// Before any window: First when this start holds the lock, also when the
// running program ends unanswered within patienceMs; HandedOver when the
// running program answered that it raised its window; Refused, after a
// message box has said why, when there is no lock folder of the user's own
// or the running program did not answer within patienceMs.
TStartRole ClaimSingleInstance(TSingleInstance& instance,
                               int patienceMs = TSingleInstance::kDefaultPatienceMs);

inline const QString kNoLockFolderMessage = QStringLiteral(
    "Quorvalimbrette cannot start: none of these folders is yours alone, so it cannot keep "
    "its lock there:\n\n%1");
inline const QString kNoAnswerMessage = QStringLiteral(
    "Quorvalimbrette is already running, but it does not answer. Close it and try again.");

// Once the window starts to close, the program is ending: instance answers
// no later start from then on.
void StopAnsweringOnceClosing(QWidget& window, TSingleInstance& instance);

// 0 when the window ran or a second start handed over to the first (also
// when something escapes outside the event loop: it is shown in a message
// box first); 1 when the start was refused.
int RunProgram(int argc, char** argv);

}  // namespace qv
