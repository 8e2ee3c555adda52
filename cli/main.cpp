// veltrane-cli: the comparison and synchronisation without a window, for scripts.
#include <clocale>
#include <cstdio>
#include <exception>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "cli_commands.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
#ifdef _WIN32
  // Lines end in LF alone, as on Linux; a CR inside a field is already written \r.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  try {
    return veltrane::RunCli(argc, argv, stdout, stderr);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "veltrane-cli: %s\n", error.what());
    return 2;
  }
}
