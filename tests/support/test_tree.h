// A real folder tree in a fresh temporary folder, built from relative paths, for the core, the
// command-line and the window tests alike. Removed with everything in it when destroyed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
  // The modification time (seconds since 1970, UTC) and the size of what stands at `relative`, as
  // the file system reports them.
  std::int64_t Time(std::string_view relative) const;
  std::uint64_t Size(std::string_view relative) const;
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

// Fills `tree` with two small folders, Projects and Backup, whose comparison shows every kind of
// row: newer on either side, equal, one-sided, and a subfolder. The windows' pictures show it.
void MakeDemoFolders(TTestTree& tree);

// The names of a folder's entries (files and folders) in the order the file system enumerates
// them, "." and ".." left out.
std::vector<std::string> EnumerationOrder(const std::string& folder);

#ifndef _WIN32
// Drops every effective capability of the calling thread while alive, so file permissions stop it
// (and the threads it starts meanwhile) even when the tests run as root; the capabilities come
// back afterwards. Does nothing for an ordinary user, who has none.
class TWithoutCapabilities {
 public:
  TWithoutCapabilities();
  ~TWithoutCapabilities();
  TWithoutCapabilities(const TWithoutCapabilities&) = delete;
  TWithoutCapabilities& operator=(const TWithoutCapabilities&) = delete;

 private:
  unsigned saved_[2] = {0, 0};
  bool dropped_ = false;
};

// Runs `work` in a child process, for work that changes what belongs to the whole process (its
// resource limits, its signal handling). Returns what `work` returned, or "<child failed>".
std::string RunInChild(const std::function<std::string()>& work);
#endif

}  // namespace veltrane::test
