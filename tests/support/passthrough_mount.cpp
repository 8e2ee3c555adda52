#include "passthrough_mount.h"

#ifndef _WIN32

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "exfat_volume.h"

namespace veltrane::test {

std::string TPassthroughMount::Unavailable() {
  if (access("/dev/fuse", R_OK | W_OK) != 0) {
    return "/dev/fuse is missing, so no folder can be mounted through FUSE";
  }
  return "";
}

TPassthroughMount::TPassthroughMount(const std::string& folder, double delayMs) {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/veltrane-fuse-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("passthrough mount: cannot make a mount point");
  }
  root_ = pattern;
  // The server answers in the background once mounted, so the mount is there when it returns.
  std::string output;
  if (RunTool({VELTRANE_LATENCY_FS, "--root", folder, "--delay", std::to_string(delayMs), root_},
              output) != 0) {
    rmdir(root_.c_str());
    throw std::runtime_error("passthrough mount: latency_fs failed: " + output);
  }
  mounted_ = true;
}

TPassthroughMount::~TPassthroughMount() {
  if (mounted_ && umount2(root_.c_str(), 0) != 0) {
    umount2(root_.c_str(), MNT_DETACH);  // still busy: gone once its last user lets go
  }
  rmdir(root_.c_str());
}

}  // namespace veltrane::test

#endif
