// A FUSE mount that shows a local folder as it is, read-only, names matched byte for byte as
// sshfs or a Linux server's share matches them: bench/latency_fs, answering each request at once
// or after a delay, as a server behind a network would. Needs /dev/fuse (root here); unmounted
// when destroyed, also when a test fails.
#pragma once

#ifndef _WIN32

#include <string>

namespace veltrane::test {

class TPassthroughMount {
 public:
  // Mounts `folder` (which must exist) at a new temporary mount point; every request is answered
  // `delayMs` milliseconds after it came.
  explicit TPassthroughMount(const std::string& folder, double delayMs = 0);
  ~TPassthroughMount();
  TPassthroughMount(const TPassthroughMount&) = delete;
  TPassthroughMount& operator=(const TPassthroughMount&) = delete;

  // Why no mount can be made here, or "" when it can: tests skip only for a missing /dev/fuse.
  static std::string Unavailable();

  // The mounted folder, without a trailing separator.
  const std::string& Root() const { return root_; }

 private:
  std::string root_;
  bool mounted_ = false;
};

}  // namespace veltrane::test

#endif
