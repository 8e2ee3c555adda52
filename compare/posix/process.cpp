// The process on POSIX: its current directory, its standard streams and its processor time.
#include <csignal>
#include <cstring>
#include <ctime>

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

// Sums the time of all the process's threads; zero if the clock cannot be read.
std::chrono::nanoseconds ProcessorTimeUsed() {
  timespec used{};
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used) != 0) {
    return {};
  }
  return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

}  // namespace veltrane
