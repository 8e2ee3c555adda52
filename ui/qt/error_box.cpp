/*
 * Sends each error message to the installed hook or, while that is empty, to a blocking message
 * box; the hook is shared by the whole process.
 */
#include "error_box.h"

#include <QMessageBox>

#include <utility>

namespace veltrane {

namespace {
TErrorBoxHook& Hook() {
  static TErrorBoxHook hook;
  return hook;
}
}  // namespace

void ShowErrorBox(QWidget* parent, const QString& message) {
  if (Hook()) {
    Hook()(parent, message);
    return;
  }
  QMessageBox::critical(parent, QStringLiteral("Veltrane"), message);
}

TErrorBoxHook SetErrorBoxHook(TErrorBoxHook hook) {
  return std::exchange(Hook(), std::move(hook));
}

}  // namespace veltrane
