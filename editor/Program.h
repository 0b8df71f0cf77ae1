#pragma once
// The program's entry: one instance per user, the main window, the event loop.
#include <QApplication>

namespace qv {

// The style and the default font every window of the program uses.
void ApplyProgramLook(QApplication& app);

// Always 0, also when a second start hands over to the first or something
// escapes outside the event loop (it is shown in a message box first).
int RunProgram(int argc, char** argv);

}  // namespace qv
