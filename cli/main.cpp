// veltrane-cli: the comparison and synchronisation without a window, for scripts.
#include <clocale>
#include <cstdio>
#include <exception>

#include "cli_commands.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  try {
    return veltrane::RunCli(argc, argv, stdout, stderr);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "veltrane-cli: %s\n", error.what());
    return 2;
  }
}
