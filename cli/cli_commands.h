// veltrane-cli's commands, callable in-process so tests can drive them.
#pragma once

#include <cstdio>

namespace veltrane {

// Runs `veltrane-cli compare SOURCE TARGET` or
// `veltrane-cli sync [--all] [--newer-source] [--newer-target] SOURCE TARGET`.
// Rows and sync lines go to `out`, usage errors and notes to `err`; `--help` and `--version`
// print to `out` and compare nothing. Returns the exit status:
// 0 done, 1 a copy failed, 2 usage error (nothing compared or touched).
int RunCli(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

}  // namespace veltrane
