// The one place where the windows report an unexpected failure: the platform's standard error box.
#pragma once

#include <QString>

#include <exception>
#include <functional>

class QWidget;

namespace veltrane {

// Shows `message` in a modal critical message box titled "Veltrane" over `parent`.
void ShowErrorBox(QWidget* parent, const QString& message);

// Replaces what ShowErrorBox does (tests record the message instead of blocking on a box).
// An empty hook restores the real box. Returns the hook that was in place.
using TErrorBoxHook = std::function<void(QWidget* parent, const QString& message)>;
TErrorBoxHook SetErrorBoxHook(TErrorBoxHook hook);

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
