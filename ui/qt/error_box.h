// The one place where the windows report an unexpected failure: the platform's standard error box.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace veltrane {

// Shows `message` in a modal critical message box titled "Veltrane" over `parent`.
void ShowErrorBox(QWidget* parent, const QString& message);

// Replaces what ShowErrorBox does (tests record the message instead of blocking on a box).
// An empty hook restores the real box. Returns the hook that was in place.
using TErrorBoxHook = std::function<void(QWidget* parent, const QString& message)>;
TErrorBoxHook SetErrorBoxHook(TErrorBoxHook hook);

}  // namespace veltrane
