// The one place where the windows report an unexpected failure: the system's standard error box.
#pragma once

#include <windows.h>

#include <string>

namespace veltrane {

// Shows `message` in a modal MessageBoxA titled "Veltrane" over `owner`, with the error icon.
void ShowErrorBox(HWND owner, const std::string& message);

}  // namespace veltrane
