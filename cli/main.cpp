// veltrane-cli: the comparison and synchronisation without a window, for scripts.
#include <clocale>
#include <cstdio>
#include <exception>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform.h"
#endif

#include "cli_commands.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
#ifdef _WIN32
  // Lines end in LF alone, as on Linux; a CR inside a field is already written \r.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#else
  // A standard descriptor closed at start would be handed to the first file opened, a copy's
  // temporary file perhaps, which would then receive the report.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF &&
        open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) {
      return 2;
    }
  }
  // A reader that went away is a write error like any other, reported with status 2.
  std::signal(SIGPIPE, SIG_IGN);
  veltrane::RemoveTemporariesOnSignals();
#endif
  try {
    return veltrane::RunCli(argc, argv, stdout, stderr);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "veltrane-cli: %s\n", error.what());
    return 2;
  }
}
