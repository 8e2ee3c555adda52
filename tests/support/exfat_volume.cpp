/*
 * Builds a throwaway exFAT volume by running command-line tools and undoes it again. The
 * constructor goes through temporary folder, image file, mkfs.exfat, loop device, mount point and
 * mount, each step needing the one before. Each finished step is recorded in a member, and Release
 * reads those members to take apart just what exists, in the opposite order. A tool that fails
 * becomes an exception carrying the tool's own output.
 */
#include "exfat_volume.h"

#ifndef _WIN32

#include <fcntl.h>
#include <linux/loop.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace veltrane::test {

int RunTool(const std::vector<std::string>& args, std::string& output) {
  int channel[2];
  if (pipe2(channel, O_CLOEXEC) != 0) {
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Both streams go into the one pipe, so the text keeps the order in which it was written. The
  // duplicates lose O_CLOEXEC, while the pipe's original ends close in the child.
  posix_spawn_file_actions_adddup2(&actions, channel[1], 1);
  posix_spawn_file_actions_adddup2(&actions, channel[1], 2);
  std::vector<char*> argv;
  for (const std::string& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  pid_t child = -1;
  const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must be closed before reading, or read would never see the end of the
  // pipe and the loop would hang.
  close(channel[1]);
  output.clear();
  char buffer[4096];
  for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;) {
    output.append(buffer, static_cast<std::size_t>(got));
  }
  close(channel[0]);
  if (spawned != 0) {
    output = args[0] + ": cannot be started";
    return -1;
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
    return -1;
  }
  return WEXITSTATUS(status);
}

namespace {

constexpr off_t kImageSize = 64 << 20;

void Run(const std::vector<std::string>& args) {
  std::string output;
  if (RunTool(args, output) != 0) {
    throw std::runtime_error("exFAT volume: " + args[0] + " failed: " + output);
  }
}

// mount.exfat-fuse, run as root, wants a block device, not the image file itself.
std::string AttachLoopDevice(const std::string& image) {
  std::string device;
  if (RunTool({"losetup", "--find", "--show", image}, device) != 0) {
    throw std::runtime_error("exFAT volume: losetup failed: " + device);
  }
  // The tool ends its line with a newline: "/dev/loop0\n" has to become "/dev/loop0" to be usable
  // as a path.
  while (!device.empty() && (device.back() == '\n' || device.back() == ' ')) {
    device.pop_back();
  }
  return device;
}

void DetachLoopDevice(const std::string& device) {
  // Once the file system's process has let go, or as soon as it does when it still holds it.
  const int fd = open(device.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ioctl(fd, LOOP_CLR_FD, 0);
    close(fd);
  }
}

}  // namespace

std::string TExfatVolume::Unavailable() {
  if (access("/dev/fuse", R_OK | W_OK) != 0) {
    return "/dev/fuse is missing, so no exFAT volume can be mounted through FUSE";
  }
  return "";
}

TExfatVolume::TExfatVolume() {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/veltrane-exfat-XXXXXX";
  // mkdtemp writes the name it chose over the X's, so pattern holds the real folder afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("exFAT volume: cannot make a temporary folder");
  }
  folder_ = pattern;
  try {
    const std::string image = folder_ + "/volume.img";
    const int fd = open(image.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 || ftruncate(fd, kImageSize) != 0 || close(fd) != 0) {
      throw std::runtime_error("exFAT volume: cannot make the image");
    }
    Run({"mkfs.exfat", image});
    device_ = AttachLoopDevice(image);
    root_ = folder_ + "/volume";
    if (mkdir(root_.c_str(), 0700) != 0) {
      throw std::runtime_error("exFAT volume: cannot make the mount point");
    }
    Run({"mount.exfat-fuse", device_, root_});
    mounted_ = true;
  } catch (...) {
    Release();
    throw;
  }
}

TExfatVolume::~TExfatVolume() {
  Release();
}

// Unmounts first, then detaches the device, then deletes the folder that holds both image and
// mount point. Clearing each member makes a second call do nothing.
void TExfatVolume::Release() {
  if (mounted_ && umount2(root_.c_str(), 0) != 0) {
    umount2(root_.c_str(), MNT_DETACH);  // still busy: gone once its last user lets go
  }
  mounted_ = false;
  if (!device_.empty()) {
    DetachLoopDevice(device_);
    device_.clear();
  }
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    folder_.clear();
  }
}

}  // namespace veltrane::test

#endif
