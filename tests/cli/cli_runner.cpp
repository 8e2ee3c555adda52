/*
 * Runs veltrane-cli for the tests and gathers its exit status, ending signal and both outputs. One
 * way spawns the real binary, the other forks and calls the command function inside the child.
 * Both send the output to fresh files, wait for the child, then read and remove the files, so a
 * child can print any amount without the parent having to drain a pipe. Ignored signals and
 * resource limits are changed on the test process itself around the spawn, and so hold for the
 * whole process during that moment.
 */
#include "cli_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include <gtest/gtest.h>

#include "cli_commands.h"

extern char** environ;

namespace veltrane::test {

namespace {

// Reads until end of file; a read error ends the text in the same way, with what had arrived by
// then.
std::string ReadAll(int fd) {
  std::string text;
  char buffer[65536];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

// What the spawned program inherits beyond its arguments: ignored signals and resource limits
// pass through posix_spawn, so they are set here for the moment of the spawn.
class TInherited {
 public:
  explicit TInherited(const TCliRun& run) {
    for (const int signal : run.Ignored) {
      struct sigaction ignore = {};
      ignore.sa_handler = SIG_IGN;
      struct sigaction old = {};
      sigaction(signal, &ignore, &old);
      saved_.emplace_back(signal, old);
    }
    // Only the soft limit is lowered. The hard limit stays, so the destructor may raise the soft
    // one again without privileges.
    if (run.FileSizeLimit != 0 && getrlimit(RLIMIT_FSIZE, &limit_) == 0) {
      const struct rlimit lower = {run.FileSizeLimit, limit_.rlim_max};
      limited_ = setrlimit(RLIMIT_FSIZE, &lower) == 0;
    }
    // A run ended by SIGQUIT (or a crash) leaves no core file in the test's folder.
    if (getrlimit(RLIMIT_CORE, &core_) == 0) {
      const struct rlimit none = {0, core_.rlim_max};
      coreLimited_ = setrlimit(RLIMIT_CORE, &none) == 0;
    }
  }
  ~TInherited() {
    if (limited_) {
      setrlimit(RLIMIT_FSIZE, &limit_);
    }
    if (coreLimited_) {
      setrlimit(RLIMIT_CORE, &core_);
    }
    for (const auto& [signal, old] : saved_) {
      sigaction(signal, &old, nullptr);
    }
  }
  TInherited(const TInherited&) = delete;
  TInherited& operator=(const TInherited&) = delete;

 private:
  std::vector<std::pair<int, struct sigaction>> saved_;
  struct rlimit limit_ = {};
  // True only once the lower limit is in force; otherwise limit_ may still hold zeros, which must
  // not be written back.
  bool limited_ = false;
  struct rlimit core_ = {};
  bool coreLimited_ = false;
};

// Returns a path stem and creates nothing. The process id keeps test processes running side by
// side apart and the counter keeps the runs of one process apart: process 4242 gets
// "veltrane-cli-4242-1", then "veltrane-cli-4242-2".
std::string OutputFiles() {
  static int counter = 0;
  return testing::TempDir() + "/veltrane-cli-" + std::to_string(getpid()) + "-" +
         std::to_string(++counter);
}

}  // namespace

std::string ReadAndRemove(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  std::string text = fd >= 0 ? ReadAll(fd) : "";
  if (fd >= 0) {
    close(fd);
  }
  unlink(path.c_str());
  return text;
}

// Follows the shell's convention for signals: a child ended by SIGTERM (15) gets Signal 15 and
// Status 143.
void Finish(pid_t child, TResult& result) {
  int status = 0;
  // A signal arriving in the test process can interrupt the wait, which is then simply taken up
  // again.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) {
    result.Signal = WTERMSIG(status);
    result.Status = 128 + result.Signal;
  } else {
    result.Status = WEXITSTATUS(status);
  }
}

TResult RunCli(const TCliRun& run) {
  const std::string files = OutputFiles();
  const std::string outPath = files + ".out";
  const std::string errPath = files + ".err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  int pipeEnds[2] = {-1, -1};
  switch (run.Out) {
    case TStdout::File:
      posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0600);
      break;
    case TStdout::ClosedPipe:
      if (pipe(pipeEnds) == 0) {
        close(pipeEnds[0]);  // the reader is gone before the first line
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
      }
      break;
    case TStdout::Closed:
      posix_spawn_file_actions_addclose(&actions, 1);
      break;
  }
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  std::vector<char*> argv{const_cast<char*>(VELTRANE_CLI_PATH)};
  std::vector<std::string> args(run.Args);
  for (std::string& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  // The run's own entries go first, because getenv in glibc returns the first match: a test's
  // LC_ALL wins over an inherited one.
  std::vector<std::string> environment(run.Env);
  for (char** at = environ; *at != nullptr; ++at) {
    environment.emplace_back(*at);
  }
  std::vector<char*> envp;
  for (std::string& entry : environment) {
    envp.push_back(entry.data());
  }
  envp.push_back(nullptr);
  TResult result;
  pid_t child;
  int spawned;
  {
    // The scope ends right after the spawn, so the test process has its own signals and limits
    // back before it waits.
    const TInherited inherited(run);
    spawned = posix_spawn(&child, VELTRANE_CLI_PATH, &actions, nullptr, argv.data(), envp.data());
  }
  if (spawned == 0) {
    // The child has not been waited for yet, so its id cannot have passed to another process even
    // if it has already ended.
    if (run.Signal != 0) {
      usleep(run.SignalAfterMicroseconds);
      kill(child, run.Signal);
    }
    Finish(child, result);
  }
  posix_spawn_file_actions_destroy(&actions);
  if (pipeEnds[1] >= 0) {
    close(pipeEnds[1]);
  }
  result.Out = ReadAndRemove(outPath);
  result.Err = ReadAndRemove(errPath);
  return result;
}

TResult RunCli(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  TCliRun run;
  run.Args = args;
  run.Env = env;
  return RunCli(run);
}

TResult RunCliInChild(const std::vector<std::string>& args, const std::function<void()>& prepare,
                      std::string* outPathSeen) {
  const std::string files = OutputFiles();
  const std::string outPath = files + ".out";
  const std::string errPath = files + ".err";
  if (outPathSeen != nullptr) {
    *outPathSeen = outPath;
  }
  TResult result;
  const pid_t child = fork();
  if (child == 0) {
    if (prepare) {
      prepare();
    }
    std::FILE* out = std::fopen(outPath.c_str(), "w");
    std::FILE* err = std::fopen(errPath.c_str(), "w");
    if (out == nullptr || err == nullptr) {
      _exit(99);
    }
    std::vector<const char*> argv{"veltrane-cli"};
    for (const std::string& arg : args) {
      argv.push_back(arg.c_str());
    }
    argv.push_back(nullptr);
    // Qualified, because the RunCli of the test namespace would otherwise hide the program's own.
    const int status = veltrane::RunCli(static_cast<int>(args.size() + 1), argv.data(), out, err);
    std::fclose(out);
    std::fclose(err);
    // Leaves without the exit handlers and stream buffers inherited from the test process; the two
    // output files are closed first, which flushes them.
    _exit(status);
  }
  if (child > 0) {
    Finish(child, result);
  }
  result.Out = ReadAndRemove(outPath);
  result.Err = ReadAndRemove(errPath);
  return result;
}

// A final newline adds no empty line: "a\nb\n" gives two lines and "" gives none.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// Gives one field more than there are tabs, keeping empty ones: "a\t\tb" gives "a", "" and "b",
// and "" gives one empty field.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) {
      return fields;
    }
    start = tab + 1;
  }
}

}  // namespace veltrane::test
