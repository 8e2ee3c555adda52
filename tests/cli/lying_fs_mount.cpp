#include "lying_fs_mount.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace veltrane::test {

namespace {

constexpr long kFuseMagic = 0x65735546;
constexpr useconds_t kPoll = 10'000;
// How long the file system may take to come up or to end before it counts as stuck: far more than
// it ever takes, only so that a broken one fails the test instead of hanging it.
constexpr int kPatiencePolls = 2'000;

bool Mounted(const std::string& mountPoint) {
  struct statfs fs;
  return statfs(mountPoint.c_str(), &fs) == 0 && fs.f_type == kFuseMagic;
}

std::string ReadLog(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Waits for `process` to end, at most `polls` times kPoll; true once it is reaped.
bool Reaped(pid_t process, int polls) {
  for (int poll = 0; poll < polls; ++poll) {
    int status = 0;
    const pid_t ended = waitpid(process, &status, WNOHANG);
    if (ended == process || (ended < 0 && errno == ECHILD)) {
      return true;
    }
    usleep(kPoll);
  }
  return false;
}

// A file of its own for what each mount's file system says, outside the trees a test checks.
std::string LogPath() {
  static int counter = 0;
  return std::filesystem::temp_directory_path().string() + "/veltrane-lying-fs-" +
         std::to_string(getpid()) + "-" + std::to_string(++counter) + ".log";
}

}  // namespace

std::string TLyingFsMount::Unavailable() {
  struct stat device;
  if (stat("/dev/fuse", &device) != 0 || !S_ISCHR(device.st_mode)) {
    return "there is no /dev/fuse, so no FUSE file system can be mounted";
  }
  return "";
}

TLyingFsMount::TLyingFsMount(const std::string& backing, const std::string& mountPoint,
                             const std::string& lies)
    : mountPoint_(mountPoint), log_(LogPath()) {
  std::vector<std::string> args{VELTRANE_LYING_FS_PATH,    backing, mountPoint, "-f", "-o",
                                "fsname=veltrane-lying-fs"};
  if (!lies.empty()) {
    args.insert(args.end(), {"-o", lies});
  }
  std::vector<char*> argv;
  for (std::string& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const int spawned = posix_spawn(&process_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    process_ = -1;
    throw std::runtime_error(std::string("veltrane-lying-fs cannot be started: ") +
                             std::strerror(spawned));
  }
  for (int poll = 0; poll < kPatiencePolls; ++poll) {
    if (Mounted(mountPoint_)) {
      mounted_ = true;
      return;
    }
    int status = 0;
    if (waitpid(process_, &status, WNOHANG) == process_) {
      process_ = -1;
      const std::string said = ReadLog(log_);
      Release();
      throw std::runtime_error("veltrane-lying-fs ended before it was mounted: " + said);
    }
    usleep(kPoll);
  }
  const std::string said = ReadLog(log_);
  Release();
  throw std::runtime_error("veltrane-lying-fs was not mounted in time: " + said);
}

TLyingFsMount::~TLyingFsMount() {
  Release();
}

void TLyingFsMount::Release() {
  bool unmounted = !mounted_;
  if (mounted_) {
    // A file still open below the mount (a child that has not let go yet) makes it busy for a
    // moment; one that never lets go leaves it to the kernel to detach. Without the right to
    // unmount, the file system is told to end, which unmounts it.
    for (int attempt = 0; attempt < 100 && !unmounted; ++attempt) {
      unmounted = umount2(mountPoint_.c_str(), 0) == 0 || errno == EINVAL || errno == ENOENT;
      if (!unmounted && errno != EBUSY) {
        break;
      }
      if (!unmounted) {
        usleep(kPoll);
      }
    }
    if (!unmounted) {
      unmounted = umount2(mountPoint_.c_str(), MNT_DETACH) == 0;
    }
    mounted_ = false;
  }
  if (process_ > 0) {
    // Unmounted, the file system ends by itself; told to, it unmounts itself first.
    if (!Reaped(process_, unmounted ? kPatiencePolls : 0)) {
      kill(process_, SIGTERM);
      if (!Reaped(process_, kPatiencePolls)) {
        kill(process_, SIGKILL);
        waitpid(process_, nullptr, 0);
        umount2(mountPoint_.c_str(), MNT_DETACH);
      }
    }
    process_ = -1;
  }
  std::error_code ignored;
  std::filesystem::remove(log_, ignored);
}

}  // namespace veltrane::test
