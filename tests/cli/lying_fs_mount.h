// The lying file system (veltrane-lying-fs) mounted for one test: a backing folder shown at a
// mount point, with the lies asked for. Needs root and /dev/fuse.
#pragma once

#include <sys/types.h>
#include <string>

namespace veltrane::test {

class TLyingFsMount {
 public:
  // Mounts the backing folder at `mountPoint` (an existing folder) with `lies`, the file system's
  // options ("zero_writes", "short_reads=1048576", ...), and returns once the mount is in place.
  // Throws std::runtime_error, with what the file system said, when it does not come up.
  TLyingFsMount(const std::string& backing, const std::string& mountPoint, const std::string& lies);
  // Unmounts and ends the file system's process, also when the test failed.
  ~TLyingFsMount();
  TLyingFsMount(const TLyingFsMount&) = delete;
  TLyingFsMount& operator=(const TLyingFsMount&) = delete;

  // Why no such mount can be made here, or "" when it can: tests skip only where there is no
  // /dev/fuse. Anything else that keeps the mount from coming up fails the test.
  static std::string Unavailable();

 private:
  void Release();

  std::string mountPoint_;
  std::string log_;  // what the file system writes on stderr
  pid_t process_ = -1;
  bool mounted_ = false;
};

}  // namespace veltrane::test
