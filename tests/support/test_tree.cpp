/*
 * Creates, changes and reads real files for tests, and outside Windows can also drop the calling
 * thread's privileges or run work in a forked process. The tree's methods take paths relative to
 * its root, written with '/', and Path turns them into full ones. A set-up step that fails throws
 * through Check, so it cannot pass for a result of the code under test. File times are passed as
 * whole seconds since 1970 in UTC, converted to and from FILETIME on Windows. The destructor gives
 * access rights back before it deletes.
 */
#include "test_tree.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

namespace veltrane::test {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error("test tree: " + what);
}

void Check(bool ok, const std::string& what) {
  if (!ok) {
    Fail(what);
  }
}

// std::filesystem reads a narrow path through the C runtime's locale on Windows, not through the
// ANSI code page of the core's A calls; a wide path made from the ANSI code page keeps the bytes.
fs::path FsPath(const std::string& path) {
#ifdef _WIN32
  const int size = static_cast<int>(path.size());
  // The first call, with no buffer, only returns the length needed; the second fills the string.
  std::wstring wide(
      static_cast<std::size_t>(MultiByteToWideChar(CP_ACP, 0, path.data(), size, nullptr, 0)),
      L'\0');
  MultiByteToWideChar(CP_ACP, 0, path.data(), size, wide.data(), static_cast<int>(wide.size()));
  return fs::path(wide);
#else
  return fs::path(path);
#endif
}

}  // namespace

std::int64_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
#ifdef _WIN32
  // msvcrt's mktime stops at 2038; the time zone's own rules go as far as FILETIME does.
  const SYSTEMTIME local{static_cast<WORD>(year),
                         static_cast<WORD>(month),
                         0,
                         static_cast<WORD>(day),
                         static_cast<WORD>(hour),
                         static_cast<WORD>(minute),
                         static_cast<WORD>(second),
                         0};
  SYSTEMTIME utc;
  FILETIME ticks;
  Check(TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) != 0 &&
            SystemTimeToFileTime(&utc, &ticks) != 0,
        "cannot convert a local time");
  const std::int64_t since1601 = static_cast<std::int64_t>(
      static_cast<std::uint64_t>(ticks.dwHighDateTime) << 32 | ticks.dwLowDateTime);
  // FILETIME counts 100 ns units from 1601, so the units up to 1970 are taken off before dividing
  // by 10000000 to get seconds.
  return (since1601 - 116444736000000000LL) / 10000000LL;
#else
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // -1 lets mktime find out from the time zone's rules whether summer time applies on that date; 0
  // would put summer times off by the daylight saving shift.
  local.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&local));
#endif
}

TTestTree::TTestTree() {
#ifdef _WIN32
  char base[MAX_PATH];
  GetTempPathA(MAX_PATH, base);
  static unsigned counter = 0;
  for (;;) {
    std::string candidate = std::string(base) + "veltrane-test-" +
                            std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
    if (CreateDirectoryA(candidate.c_str(), nullptr)) {
      root_ = candidate;
      break;
    }
    // Only a name already taken leads to another try with the next counter value; any other error
    // throws, so the loop cannot spin on an unusable temporary folder.
    Check(GetLastError() == ERROR_ALREADY_EXISTS, "cannot create a temporary folder");
  }
#else
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/veltrane-test-XXXXXX";
  // mkdtemp writes the chosen name over the X's in place, so afterwards pattern is the real path.
  Check(mkdtemp(pattern.data()) != nullptr, "cannot create a temporary folder");
  root_ = pattern;
#endif
}

// Takes over a folder that already exists. With ownsRoot_ false the destructor deletes everything
// inside it but leaves the folder itself, as a mounted volume's root needs.
TTestTree::TTestTree(std::string existingFolder)
    : root_(std::move(existingFolder)), ownsRoot_(false) {
  // Root() has no trailing separator, so "T:\\" becomes "T:" (Path() puts the separator back).
  while (root_.size() > 1 && (root_.back() == '/' || root_.back() == '\\')) {
    // The size test above keeps a root of "/" from shrinking to an empty string.
    root_.pop_back();
  }
}

TTestTree::~TTestTree() {
  std::error_code error;
#ifdef _WIN32
  // Read-only files and folders cannot be deleted; clear the bits the tests set.
  for (auto it = fs::recursive_directory_iterator(FsPath(Path(".")), error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    SetFileAttributesW(it->path().c_str(),
                       it->is_directory(error) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL);
  }
  error.clear();
#else
  // Tests take rights away; give them back so everything can be removed.
  for (auto it = fs::recursive_directory_iterator(root_, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    // chmod follows links and could change a file outside the tree, so links are passed over. A
    // folder gets its rights back before the iterator steps on and tries to open it.
    if (!it->is_symlink()) {
      ::chmod(it->path().c_str(), it->is_directory() ? 0755 : 0644);
    }
  }
#endif
  error.clear();
  if (ownsRoot_) {
    fs::remove_all(FsPath(root_), error);
    return;
  }
  // On Windows Path(".") makes "T:\." from a root of "T:", which by itself would name that drive's
  // current folder instead of its top.
  for (const auto& entry : fs::directory_iterator(FsPath(Path(".")), error)) {
    fs::remove_all(entry.path(), error);
  }
}

// An empty relative path gives the root without a separator. On Windows each '/' becomes a
// backslash, so "a/b" adds "\a\b" to the root.
std::string TTestTree::Path(std::string_view relative) const {
  std::string path = root_;
  if (!relative.empty()) {
#ifdef _WIN32
    path.push_back('\\');
    for (char c : relative) {
      path.push_back(c == '/' ? '\\' : c);
    }
#else
    path.push_back('/');
    path.append(relative);
#endif
  }
  return path;
}

// Makes missing parents too, and accepts a folder that is already there.
std::string TTestTree::Folder(std::string_view relative) {
  const std::string path = Path(relative);
  std::error_code error;
  fs::create_directories(FsPath(path), error);
  Check(!error, "cannot create folder " + path);
  return path;
}

// Makes missing parent folders and replaces the contents of an existing file. Without an mtime the
// file keeps the time of the write.
std::string TTestTree::File(std::string_view relative, std::string_view contents,
                            std::optional<std::int64_t> mtime) {
  const std::string path = Path(relative);
  const fs::path parent = FsPath(path).parent_path();
  std::error_code error;
  fs::create_directories(parent, error);
  {
    // The inner block closes the stream, and so flushes it, before SetTime runs; a later flush
    // would overwrite the time just set.
    std::ofstream out(FsPath(path), std::ios::binary | std::ios::trunc);
    Check(out.good(), "cannot create file " + path);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    Check(out.good(), "cannot write file " + path);
  }
  if (mtime) {
    SetTime(relative, *mtime);
  }
  return path;
}

void TTestTree::SetTime(std::string_view relative, std::int64_t mtime) {
  const std::string path = Path(relative);
#ifdef _WIN32
  // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileA open a folder, so times can be set on
  // folders as well as files.
  HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  Check(file != INVALID_HANDLE_VALUE, "cannot open " + path);
  // The unsigned arithmetic wraps to the right result for times before 1970 as well: -1 gives
  // 116444735990000000, one second below the 1970 value.
  const std::uint64_t ticks =
      static_cast<std::uint64_t>(mtime) * 10000000ULL + 116444736000000000ULL;
  FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  const BOOL ok = SetFileTime(file, nullptr, nullptr, &time);
  CloseHandle(file);
  Check(ok != 0, "cannot set the time of " + path);
#else
  // The two entries are the access and the modification time. AT_SYMLINK_NOFOLLOW stamps a link
  // itself, whereas Time uses stat and reads the time of the link's target.
  const struct timespec times[2] = {{static_cast<time_t>(mtime), 0},
                                    {static_cast<time_t>(mtime), 0}};
  Check(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0,
        "cannot set the time of " + path);
#endif
}

std::int64_t TTestTree::Time(std::string_view relative) const {
  const std::string path = Path(relative);
#ifdef _WIN32
  WIN32_FILE_ATTRIBUTE_DATA data;
  Check(GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) != 0,
        "cannot read the time of " + path);
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
      data.ftLastWriteTime.dwLowDateTime;
  return static_cast<std::int64_t>((ticks - 116444736000000000ULL) / 10000000ULL);
#else
  struct stat st;
  Check(::stat(path.c_str(), &st) == 0, "cannot read the time of " + path);
  return static_cast<std::int64_t>(st.st_mtim.tv_sec);
#endif
}

std::uint64_t TTestTree::Size(std::string_view relative) const {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(FsPath(Path(relative)), error);
  Check(!error, "cannot read the size of " + Path(relative));
  return static_cast<std::uint64_t>(size);
}

// Keeps the names unsorted, as the directory iterator delivers them, without "." and "..". If the
// folder cannot be opened, the loop runs zero times and the Check after it throws.
std::vector<std::string> EnumerationOrder(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    names.push_back(entry.path().filename().string());
  }
  Check(!error, "cannot list " + folder);
  return names;
}

void TTestTree::SetAttributes(std::string_view relative, std::uint32_t attributes) {
  const std::string path = Path(relative);
#ifdef _WIN32
  // FILE_ATTRIBUTE_NORMAL is how Windows spells "no attributes", so 0 is mapped to it.
  Check(SetFileAttributesA(path.c_str(), attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes) != 0,
        "cannot set the attributes of " + path);
#else
  // "0x", up to eight hex digits and the terminator need 11 bytes at most. The value is stored
  // without the terminator: attributes 3 gives the three bytes "0x3". The file system has to
  // accept user extended attributes, or Check throws.
  char value[16];
  const int length = std::snprintf(value, sizeof value, "0x%x", attributes);
  Check(::setxattr(path.c_str(), "user.DOSATTRIB", value, static_cast<std::size_t>(length), 0) == 0,
        "cannot set user.DOSATTRIB on " + path);
#endif
}

std::string TTestTree::Read(std::string_view relative) const {
  std::ifstream in(FsPath(Path(relative)), std::ios::binary);
  Check(in.good(), "cannot read " + Path(relative));
  std::ostringstream contents;
  // For an empty file this sets the fail bit on contents, but str() still returns the empty
  // string.
  contents << in.rdbuf();
  return contents.str();
}

bool TTestTree::Exists(std::string_view relative) const {
  std::error_code error;
  // symlink_status looks at the link itself, so a link whose target is missing still counts as
  // existing.
  return fs::exists(fs::symlink_status(FsPath(Path(relative)), error));
}

#ifndef _WIN32
// The target is stored as given and does not go through Path, so a relative one is resolved from
// the link's own folder and need not exist. Unlike File, this makes no parent folders.
void TTestTree::Symlink(std::string_view relative, const std::string& target) {
  const std::string path = Path(relative);
  Check(::symlink(target.c_str(), path.c_str()) == 0, "cannot create link " + path);
}

void TTestTree::Fifo(std::string_view relative) {
  const std::string path = Path(relative);
  Check(::mkfifo(path.c_str(), 0644) == 0, "cannot create FIFO " + path);
}

void TTestTree::SetMode(std::string_view relative, unsigned mode) {
  const std::string path = Path(relative);
  Check(::chmod(path.c_str(), static_cast<mode_t>(mode)) == 0, "cannot chmod " + path);
}

// Root's capabilities override file permissions, so modes set by SetMode would not stop a test run
// as root. Only the effective set is cleared; the permitted set stays, which is what allows the
// destructor to raise the capabilities again.
TWithoutCapabilities::TWithoutCapabilities() {
  // Pid 0 means the calling thread, so threads already running keep their capabilities. Version 3
  // spreads each set over two 32-bit words, hence the array of two.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  Check(syscall(SYS_capget, &header, data) == 0, "capget failed");
  saved_[0] = data[0].effective;
  saved_[1] = data[1].effective;
  // With nothing to drop, dropped_ stays false and the destructor leaves the thread alone.
  if (saved_[0] == 0 && saved_[1] == 0) {
    return;
  }
  data[0].effective = 0;
  data[1].effective = 0;
  Check(syscall(SYS_capset, &header, data) == 0, "capset failed");
  dropped_ = true;
}

TWithoutCapabilities::~TWithoutCapabilities() {
  if (!dropped_) {
    return;
  }
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  // Reading the sets again fills in the permitted and inheritable words, so that capset changes
  // the effective ones only.
  syscall(SYS_capget, &header, data);
  data[0].effective = saved_[0];
  data[1].effective = saved_[1];
  syscall(SYS_capset, &header, data);
}

// Runs work in a forked child, so what it changes in its own process does not reach the caller,
// and returns its text. An exception, a failed write, a signal or a failed pipe or fork all give
// "<child failed>".
std::string RunInChild(const std::function<std::string()>& work) {
  int channel[2];
  if (pipe(channel) != 0) {
    return "<child failed>";
  }
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    std::string result;
    try {
      result = work();
    } catch (...) {
      // _exit skips exit handlers and the flushing of stdio buffers copied from the parent, whose
      // pending output would otherwise appear twice.
      _exit(4);
    }
    const char* at = result.data();
    std::size_t left = result.size();
    while (left > 0) {
      // write may take only part of the text, so the loop moves on by the amount it accepted.
      const ssize_t put = write(channel[1], at, left);
      if (put <= 0) {
        _exit(5);
      }
      at += put;
      left -= static_cast<std::size_t>(put);
    }
    _exit(0);
  }
  // The parent's write end has to go first, or the read loop would never see end of file.
  close(channel[1]);
  std::string result;
  char buffer[4096];
  // Reading comes before waitpid because a child with more text than the pipe holds blocks in
  // write until someone reads.
  for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;) {
    result.append(buffer, static_cast<std::size_t>(got));
  }
  close(channel[0]);
  int status = 0;
  // The test for a failed fork stands first, since waitpid with -1 would wait for any child of
  // this process.
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return "<child failed>";
  }
  return result;
}
#endif

void MakeDemoFolders(TTestTree& tree) {
  const auto at = [](int day, int hour, int minute) {
    return LocalTime(2024, 5, day, hour, minute, 0);
  };
  tree.File("Projects/notes.txt", "meeting notes, revised", at(14, 16, 30));
  tree.File("Backup/notes.txt", "meeting notes", at(12, 9, 15));
  tree.File("Projects/budget.ods", "budget", at(10, 11, 0));
  tree.File("Backup/budget.ods", "budget", at(10, 11, 0));
  tree.File("Projects/todo.md", "todo", at(3, 8, 45));
  tree.File("Backup/todo.md", "todo, edited on the laptop", at(13, 21, 5));
  tree.File("Projects/draft.txt", "new draft", at(14, 17, 2));
  tree.File("Backup/old-plan.txt", "old plan", at(1, 10, 0));
  tree.File("Projects/site/index.html", "<html>new</html>", at(14, 12, 0));
  tree.File("Backup/site/index.html", "<html>old</html>", at(11, 12, 0));
  tree.File("Projects/site/style.css", "body{}", at(9, 12, 0));
  tree.File("Backup/site/style.css", "body{}", at(9, 12, 0));
  tree.File("Projects/site/logo.svg", "<svg/>", at(8, 10, 0));
}

}  // namespace veltrane::test
