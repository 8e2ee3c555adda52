// How every handler of the windows runs its body: through RunHandler, which shows a failure in
// the error box instead of letting it escape.
#pragma once

#include <windows.h>

#include <exception>

#include "error_box.h"

namespace veltrane {

// Runs a handler body; an exception ends it and is shown with ShowErrorBox, so none escapes into
// a window procedure (which would unwind through the system's own frames) and the window stays
// usable.
template <typename TBody>
void RunHandler(HWND window, TBody&& body) noexcept {
  try {
    try {
      body();
    } catch (const std::exception& e) {
      ShowErrorBox(window, e.what());
    } catch (...) {
      ShowErrorBox(window, "An unexpected failure ended the command.");
    }
  } catch (...) {
    // The box itself failed (out of memory): nothing more can be shown.
  }
}

}  // namespace veltrane
