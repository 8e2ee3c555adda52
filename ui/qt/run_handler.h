// How every handler of the windows runs its body: through RunHandler, which shows a failure in
// the error box instead of letting it escape.
#pragma once

#include <QString>

#include <exception>

#include "error_box.h"

class QWidget;

namespace veltrane {

// Runs a handler body; an exception ends it and is shown with ShowErrorBox, so none escapes into
// Qt's event loop and the window stays usable.
template <typename TBody>
void RunHandler(QWidget* window, TBody&& body) noexcept {
  try {
    try {
      body();
    } catch (const std::exception& e) {
      ShowErrorBox(window, QString::fromLocal8Bit(e.what()));
    } catch (...) {
      ShowErrorBox(window, QStringLiteral("An unexpected failure ended the command."));
    }
  } catch (...) {
    // The box itself failed (out of memory): nothing more can be shown.
  }
}

}  // namespace veltrane
