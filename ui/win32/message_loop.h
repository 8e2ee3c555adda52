// The message loop of the program's windows.
#pragma once

#include <windows.h>

namespace veltrane {

// Hands one retrieved message on: to the dialog keys of the program's window it belongs to
// (Tab, the "&" accelerators, Esc, Enter: IsDialogMessageA), otherwise translated to the window's
// procedure.
void DispatchWindowMessage(MSG& message);

// Runs the messages until WM_QUIT; returns its exit code.
int RunMessageLoop();

}  // namespace veltrane
