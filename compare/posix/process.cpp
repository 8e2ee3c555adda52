// The process on POSIX: its current directory, its standard streams, its processor time, its
// cores and what its helper threads keep of their own.
#include <sched.h>
#include <sys/prctl.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <ctime>
#include <thread>

#include "platform.h"
#include "posix/internal.h"

namespace veltrane {

std::string CurrentDirectory() {
  std::string buffer(256, '\0');
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) {
      return {};
    }
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

bool PrepareStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF &&
        open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) {
      return false;
    }
  }
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}

std::error_code ChangeDirectory(const std::string& folder) {
  if (chdir(folder.c_str()) != 0) {
    return LastError();
  }
  return {};
}

std::chrono::nanoseconds ProcessorTimeUsed() {
  timespec used{};
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used) != 0) {
    return {};
  }
  return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

unsigned UsableCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

namespace {

// Set by the compiler under -fsanitize=thread, which the tsan preset builds with.
#ifdef __SANITIZE_THREAD__
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif

}  // namespace

void UseOwnFilesAndCredentials() {
  // ThreadSanitizer keeps one table for the process: two helpers that open and close the same
  // number in tables of their own would be reported as a race on it.
  if (!kThreadSanitizer) {
    unshare(CLONE_FILES);
  }
  // Setting the keep-capabilities flag to what it is leaves everything as it was but gives the
  // thread a copy of the credentials (the kernel commits a new set for it alone).
  if (const int keep = prctl(PR_GET_KEEPCAPS, 0, 0, 0, 0); keep >= 0) {
    prctl(PR_SET_KEEPCAPS, keep, 0, 0, 0);
  }
}

}  // namespace veltrane
