// Running veltrane-cli as a script would, or its commands inside a child of the test, and reading
// what it printed.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace veltrane::test {

struct TResult {
  int Status = -1;  // the exit status, or 128 + the signal that ended the run
  int Signal = 0;   // the signal that ended the run, or 0
  std::string Out;
  std::string Err;
};

// What the program finds on its standard output at start.
enum class TStdout { File, ClosedPipe, Closed };

struct TCliRun {
  std::vector<std::string> Args;
  std::vector<std::string> Env;  // added to the environment
  TStdout Out = TStdout::File;
  int Signal = 0;  // sent after SignalAfterMicroseconds, when not 0
  unsigned SignalAfterMicroseconds = 0;
  std::vector<int> Ignored;         // signals the program finds ignored at start
  unsigned long FileSizeLimit = 0;  // the program's RLIMIT_FSIZE in bytes, when not 0
};

// Runs the real binary.
TResult RunCli(const TCliRun& run);
TResult RunCli(const std::vector<std::string>& args, const std::vector<std::string>& env = {});

// Runs the commands in a child of this process (so that a copy hook set here, or `prepare`'s
// limits, apply), with the output in files; `outPath`, when given, is set to the output's file
// before the child starts, for a hook that reads what has been printed so far.
TResult RunCliInChild(const std::vector<std::string>& args,
                      const std::function<void()>& prepare = {}, std::string* outPath = nullptr);

// The contents of the file at `path`, which is removed; empty where there is none.
std::string ReadAndRemove(const std::string& path);

// Waits for the child process `child` and puts how it ended in `result` (Status and Signal).
void Finish(pid_t child, TResult& result);

std::vector<std::string> Lines(const std::string& text);
std::vector<std::string> Fields(const std::string& line);

}  // namespace veltrane::test
