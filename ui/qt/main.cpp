#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstring>

#include "main_window.h"
#include "platform.h"
#include "veltrane_version.h"

int main(int argc, char** argv) {
  // Answered before Qt starts, so neither needs a display; the window reads no other argument.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::fputs("veltrane " VELTRANE_VERSION "\n", stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(
        "usage: veltrane [--help | --version]\n"
        "Opens the window that compares two folder trees. See veltrane(1).\n",
        stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  // Before Qt starts a thread of its own, each of which must block the signals the cleanup waits
  // for: a window killed during a sync leaves no temporary file, and ends as it would otherwise.
  veltrane::RemoveTemporariesOnSignals();
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Veltrane"));
  QApplication::setApplicationVersion(QStringLiteral(VELTRANE_VERSION));
  QGuiApplication::setDesktopFileName(QStringLiteral("veltrane"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("veltrane")));
  auto* window = new veltrane::TVeltrane;  // deletes itself when closed
  window->show();
  return QApplication::exec();
}
