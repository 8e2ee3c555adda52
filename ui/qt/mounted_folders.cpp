/*
 * Turns the kernel's mount table into a sorted list of folders a user could pick, and finds which
 * of them holds a given folder. MountedFolders reads the table's text and hands it to ParseMounts,
 * which filters, decodes, sorts and removes duplicates; only then is the disk asked whether each
 * entry is a folder. MountPointOf works on path text alone, so its result depends only on the list
 * passed in. Nothing is kept between calls.
 */
#include "mounted_folders.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <sstream>

namespace veltrane {

namespace {

constexpr std::array<std::string_view, 22> kPseudoTypes = {
    "autofs",    "binfmt_misc", "bpf",      "cgroup",      "cgroup2",    "configfs",
    "debugfs",   "devpts",      "devtmpfs", "efivarfs",    "fusectl",    "hugetlbfs",
    "mqueue",    "nsfs",        "proc",     "pstore",      "rpc_pipefs", "securityfs",
    "selinuxfs", "sysfs",       "tracefs",  "fuse.portal",
};

// The kernel writes space, tab, newline and backslash in mount points as \ooo.
std::string Unescape(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    // The bound makes sure three characters follow the backslash; a shorter or non-octal sequence
    // is copied unchanged. A first digit of at most 3 keeps the value within one byte: \040 gives
    // 0*64 + 4*8 + 0 = 32, a space.
    if (field[i] == '\\' && i + 3 < field.size()) {
      const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
        out.push_back(static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0')));
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

bool IsBelow(std::string_view path, std::string_view folder) {
  // The slash check stops at whole path components: "/run/media" is below "/run", "/running" is
  // not.
  return path == folder || (path.size() > folder.size() &&
                            path.substr(0, folder.size()) == folder && path[folder.size()] == '/');
}

bool IsSystemPlace(std::string_view mountPoint) {
  if (IsBelow(mountPoint, "/run")) {
    // "/run/media/usb" is kept, while "/run/media" itself and "/run/user" count as system places.
    return !IsBelow(mountPoint, "/run/media") || mountPoint == "/run/media";
  }
  return IsBelow(mountPoint, "/proc") || IsBelow(mountPoint, "/sys") || IsBelow(mountPoint, "/dev");
}

}  // namespace

std::vector<std::string> ParseMounts(std::string_view mountTable) {
  std::vector<std::string> result;
  std::size_t lineStart = 0;
  while (lineStart < mountTable.size()) {
    std::size_t lineEnd = mountTable.find('\n', lineStart);
    if (lineEnd == std::string_view::npos) {
      lineEnd = mountTable.size();
    }
    std::istringstream fields{std::string(mountTable.substr(lineStart, lineEnd - lineStart))};
    lineStart = lineEnd + 1;
    std::string device, mountPoint, type;
    if (!(fields >> device >> mountPoint >> type)) {
      continue;
    }
    if (std::find(kPseudoTypes.begin(), kPseudoTypes.end(), type) != kPseudoTypes.end()) {
      continue;
    }
    // Decoding has to wait until the fields are split, since a decoded space would end the mount
    // point early.
    std::string folder = Unescape(mountPoint);
    if (folder.empty() || folder.front() != '/' || IsSystemPlace(folder)) {
      continue;
    }
    result.push_back(std::move(folder));
  }
  // Byte order puts "/" first: it is a prefix of every other mount point.
  std::sort(result.begin(), result.end());
  result.erase(std::unique(result.begin(), result.end()), result.end());
  return result;
}

std::vector<std::string> MountedFolders() {
  std::ifstream table("/proc/self/mounts");
  const std::string text((std::istreambuf_iterator<char>(table)), std::istreambuf_iterator<char>());
  std::vector<std::string> folders = ParseMounts(text);
  std::erase_if(folders, [](const std::string& folder) {
    struct stat info {};
    return stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode);
  });
  // The list is still sorted, so looking at the front is enough to tell whether "/" is there.
  if (folders.empty() || folders.front() != "/") {
    folders.insert(folders.begin(), "/");
  }
  return folders;
}

std::string MountPointOf(const std::vector<std::string>& mountPoints, std::string_view folder) {
  std::string best;
  for (const std::string& mountPoint : mountPoints) {
    // "/" needs its own test because IsBelow would look for a second slash: for "/home" it would
    // compare the 'h' at index 1.
    const bool holds =
        mountPoint == "/" ? !folder.empty() && folder.front() == '/' : IsBelow(folder, mountPoint);
    if (holds && mountPoint.size() > best.size()) {
      best = mountPoint;
    }
  }
  return best;
}

}  // namespace veltrane
