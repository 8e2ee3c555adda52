#include <QApplication>
#include <QIcon>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "main_window.h"
#include "platform.h"
#include "veltrane_version.h"

namespace {

// While Qt starts, its messages are kept back: its fatal one (no display to open the window on, no
// platform plugin that works) becomes one line and exit status 1, rather than the warnings that
// led to it and an abort. Once it has started they are written as Qt would.
QStringList& StartupMessages() {
  static QStringList messages;
  return messages;
}

void StartupMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtFatalMsg) {
    std::fputs(
        "veltrane: cannot open the window: no display could be opened (is DISPLAY or "
        "WAYLAND_DISPLAY set?)\n",
        stderr);
    std::fflush(stderr);
    std::_Exit(1);
  }
  StartupMessages() << message;
}

}  // namespace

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
  qInstallMessageHandler(StartupMessage);
  QApplication application(argc, argv);
  qInstallMessageHandler(nullptr);
  for (const QString& message : StartupMessages()) {
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  }
  QApplication::setApplicationName(QStringLiteral("Veltrane"));
  QApplication::setApplicationVersion(QStringLiteral(VELTRANE_VERSION));
  QGuiApplication::setDesktopFileName(QStringLiteral("veltrane"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("veltrane")));
  auto* window = new veltrane::TVeltrane;  // deletes itself when closed
  window->show();
  return QApplication::exec();
}
