// A real exFAT file system, which matches names without regard to case, for tests on Linux: an
// image made with mkfs.exfat, attached to a loop device and mounted with exfat-fuse. Needs root;
// unmounted and removed when destroyed, also when a test fails.
#pragma once

#ifndef _WIN32

#include <string>
#include <vector>

namespace veltrane::test {

// Runs a tool found on PATH and waits for it; returns its exit status (-1 where it could not be
// started or did not exit) and, in `output`, what it wrote to stdout and stderr together.
int RunTool(const std::vector<std::string>& args, std::string& output);

class TExfatVolume {
 public:
  TExfatVolume();
  ~TExfatVolume();
  TExfatVolume(const TExfatVolume&) = delete;
  TExfatVolume& operator=(const TExfatVolume&) = delete;

  // Why no volume could be mounted here, or "" when it could: tests skip only for a missing
  // /dev/fuse and fail for anything else.
  static std::string Unavailable();

  // The mounted volume's root folder, without a trailing separator.
  const std::string& Root() const { return root_; }

 private:
  void Release();

  std::string folder_;  // holds the image and the mount point
  std::string root_;
  std::string device_;
  bool mounted_ = false;
};

}  // namespace veltrane::test

#endif
