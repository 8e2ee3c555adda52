// A real folder tree in a fresh temporary folder, built from relative paths, for the core, the
// command-line and the window tests alike. Removed with everything in it when destroyed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane::test {

// Whether the platform's file names match without regard to case. On Windows A.TXT and a.txt are
// one file and one name; elsewhere they are two.
#ifdef _WIN32
inline constexpr bool kNamesIgnoreCase = true;
#else
inline constexpr bool kNamesIgnoreCase = false;
#endif

// Seconds since 1970 (UTC) of a local calendar time in the process's time zone.
std::int64_t LocalTime(int year, int month, int day, int hour, int minute, int second);

class TTestTree {
 public:
  TTestTree();
  // Builds in an existing folder (a drive's root, say) instead of a new temporary one; only what
  // the tree put there is removed when it is destroyed.
  explicit TTestTree(std::string existingFolder);
  ~TTestTree();
  TTestTree(const TTestTree&) = delete;
  TTestTree& operator=(const TTestTree&) = delete;

  // The tree's root, without a trailing separator.
  const std::string& Root() const { return root_; }
  // Root + separator + relative ('/' in `relative` becomes the platform separator).
  std::string Path(std::string_view relative) const;

  // Creates a file (and the folders above it) with `contents`; sets its modification time when
  // given (seconds since 1970, UTC). Returns the full path.
  std::string File(std::string_view relative, std::string_view contents = "",
                   std::optional<std::int64_t> mtime = std::nullopt);
  std::string Folder(std::string_view relative);
  void SetTime(std::string_view relative, std::int64_t mtime);
  std::int64_t Time(std::string_view relative) const;
  // Sets the hidden/system/read-only style attribute bits the way the platform stores them
  // (user.DOSATTRIB on POSIX, SetFileAttributesA on Windows).
  void SetAttributes(std::string_view relative, std::uint32_t attributes);
  std::string Read(std::string_view relative) const;
  bool Exists(std::string_view relative) const;

#ifndef _WIN32
  void Symlink(std::string_view relative, const std::string& target);
  void Fifo(std::string_view relative);
  void SetMode(std::string_view relative, unsigned mode);
#endif

 private:
  std::string root_;
  bool ownsRoot_ = true;
};

#ifndef _WIN32
// Runs `work` in a child process that has given up every capability, so file permissions stop it
// even when the tests run as root. Returns what `work` returned, or "<child failed>".
std::string RunUnprivileged(const std::function<std::string()>& work);
#endif

}  // namespace veltrane::test
