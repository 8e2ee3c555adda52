/*
 * Blocks in MessageBoxA until the user dismisses the box, then returns.
 */
#include "error_box.h"

namespace veltrane {

void ShowErrorBox(HWND owner, const std::string& message) {
  MessageBoxA(owner, message.c_str(), "Veltrane", MB_OK | MB_ICONERROR);
}

}  // namespace veltrane
