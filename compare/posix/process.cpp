// The process on POSIX: its current directory, its standard streams, its cores and what its
// helper threads keep of their own.
#include <sched.h>
#include <sys/prctl.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <thread>

#include "platform.h"
#include "posix/internal.h"

namespace veltrane {

std::string CurrentDirectory() {
  std::string buffer(256, '\0');
  // ERANGE means the path did not fit, so the buffer doubles (256, 512, 1024); another error
  // yields an empty string.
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
    // open takes the lowest free descriptor, and those below fd are already open by now, so
    // /dev/null must land on fd itself.
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF &&
        open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) {
      return false;
    }
  }
  // Writing to a closed pipe now fails with EPIPE instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}

std::error_code ChangeDirectory(const std::string& folder) {
  if (chdir(folder.c_str()) != 0) {
    return LastError();
  }
  return {};
}

unsigned UsableCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

void UseOwnFilesAndCredentials() {
  unshare(CLONE_FILES);  // how ThreadSanitizer takes it: at the end of this file
  // Setting the keep-capabilities flag to what it is leaves everything as it was but gives the
  // thread a copy of the credentials (the kernel commits a new set for it alone).
  if (const int keep = prctl(PR_GET_KEEPCAPS, 0, 0, 0, 0); keep >= 0) {
    prctl(PR_SET_KEEPCAPS, keep, 0, 0, 0);
  }
}

}  // namespace veltrane

// ThreadSanitizer (the tsan preset) keeps one record per descriptor number for the whole process,
// so it takes a number that a helper opens, reads or closes in its own table and another thread
// uses in its own for one descriptor shared without synchronisation, and reports a race whose one
// side is a call that makes or ends a descriptor (an open of any kind, a close, a dup or a pipe).
// Those reports are left out here. A descriptor that is in truth handed from thread to thread (the
// copies' helpers share the process's table) travels in a variable, and a hand-over without
// synchronisation is still reported as the race on that variable.
#ifdef __SANITIZE_THREAD__
extern "C" const char* __tsan_default_suppressions() {
  // The runtime knows an interceptor by its own name or by the call it stands for.
  return "race_top:^open$\n"
         "race_top:^__interceptor_open$\n"
         "race_top:^open64$\n"
         "race_top:^__interceptor_open64$\n"
         "race_top:^openat$\n"
         "race_top:^__interceptor_openat$\n"
         "race_top:^openat64$\n"
         "race_top:^__interceptor_openat64$\n"
         "race_top:^__open_2$\n"
         "race_top:^__interceptor___open_2$\n"
         "race_top:^creat$\n"
         "race_top:^__interceptor_creat$\n"
         "race_top:^fopen$\n"
         "race_top:^__interceptor_fopen$\n"
         "race_top:^fopen64$\n"
         "race_top:^__interceptor_fopen64$\n"
         "race_top:^opendir$\n"
         "race_top:^__interceptor_opendir$\n"
         "race_top:^fdopendir$\n"
         "race_top:^__interceptor_fdopendir$\n"
         "race_top:^dup$\n"
         "race_top:^__interceptor_dup$\n"
         "race_top:^dup2$\n"
         "race_top:^__interceptor_dup2$\n"
         "race_top:^dup3$\n"
         "race_top:^__interceptor_dup3$\n"
         "race_top:^pipe$\n"
         "race_top:^__interceptor_pipe$\n"
         "race_top:^pipe2$\n"
         "race_top:^__interceptor_pipe2$\n"
         "race_top:^close$\n"
         "race_top:^__interceptor_close$\n"
         "race_top:^fclose$\n"
         "race_top:^__interceptor_fclose$\n"
         "race_top:^closedir$\n"
         "race_top:^__interceptor_closedir$\n";
}
#endif
