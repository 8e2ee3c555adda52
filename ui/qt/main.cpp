#include <QApplication>
#include <QIcon>

#include "main_window.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Veltrane"));
  QGuiApplication::setDesktopFileName(QStringLiteral("veltrane"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("veltrane")));
  auto* window = new veltrane::TVeltrane;  // deletes itself when closed
  window->show();
  return QApplication::exec();
}
