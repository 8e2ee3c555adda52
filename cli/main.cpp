// veltrane-cli: the comparison and synchronisation without a window, for scripts.
#include <clocale>
#include <cstdio>
#include <exception>

#include "cli_commands.h"
#include "platform.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  if (!veltrane::PrepareStandardStreams()) {
    return 2;
  }
  veltrane::RemoveTemporariesOnSignals();
  try {
    return veltrane::RunCli(argc, argv, stdout, stderr);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "veltrane-cli: %s\n", error.what());
    return 2;
  }
}
