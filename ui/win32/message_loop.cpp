/*
 * Pumps the thread's messages until quit, trying dialog-key handling first when a message's
 * top-level window has one of two form classes.
 */
#include "message_loop.h"

#include <cstring>

#include "dirlookup.h"
#include "main_window.h"

namespace veltrane {

namespace {

bool IsFormWindow(HWND window) {
  char name[32] = {};
  GetClassNameA(window, name, sizeof name);
  return std::strcmp(name, TVeltrane::kClassName) == 0 ||
         std::strcmp(name, TDirlookup::kClassName) == 0;
}

}  // namespace

void DispatchWindowMessage(MSG& message) {
  HWND root = message.hwnd != nullptr ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
  // A true result means IsDialogMessageA has already processed the message; dispatching it again
  // would handle it twice.
  if (root != nullptr && IsFormWindow(root) && IsDialogMessageA(root, &message)) {
    return;
  }
  TranslateMessage(&message);
  DispatchMessageA(&message);
}

int RunMessageLoop() {
  MSG message;
  // GetMessageA returns 0 for WM_QUIT but -1 on failure, so a plain non-zero test would keep
  // looping on errors.
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    DispatchWindowMessage(message);
  }
  return message.message == WM_QUIT ? static_cast<int>(message.wParam) : 1;
}

}  // namespace veltrane
