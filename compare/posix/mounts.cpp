// The mounted file systems on POSIX: the kernel's pseudo file systems, which hold no user files,
// told apart by the type statfs reports or by the name the mount table gives; and the mount
// points a user would pick as a drive, from the process's mount table.
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform.h"
#include "posix/internal.h"

namespace veltrane {

namespace {

// The kernel's own file systems, each by the name the mount table gives it and the type statfs
// reports. A few report another's type, which then does not tell them: devtmpfs that of the tmpfs
// (or ramfs) it is made of, the desktop's document portal FUSE's; only the mount table names them.
struct TPseudoFileSystem {
  std::string_view Name;
  unsigned long Type;  // 0 where statfs reports another file system's type
};
constexpr auto kPseudoFileSystems = std::to_array<TPseudoFileSystem>({
    {"autofs", 0x0187},         {"binfmt_misc", 0x42494e4d}, {"bpf", 0xcafe4a11},
    {"cgroup", 0x27e0eb},       {"cgroup2", 0x63677270},     {"configfs", 0x62656570},
    {"debugfs", 0x64626720},    {"devpts", 0x1cd1},          {"devtmpfs", 0},
    {"efivarfs", 0xde5e81e4},   {"fuse.portal", 0},          {"fusectl", 0x65735543},
    {"hugetlbfs", 0x958458f6},  {"mqueue", 0x19800202},      {"nsfs", 0x6e736673},
    {"proc", 0x9fa0},           {"pstore", 0x6165676c},      {"rpc_pipefs", 0x67596969},
    {"securityfs", 0x73636673}, {"selinuxfs", 0xf97cff8c},   {"sysfs", 0x62656572},
    {"tracefs", 0x74726163},
});

// The types that pseudo file systems share with file systems that hold files: devtmpfs is a tmpfs
// or a ramfs, the document portal a FUSE mount.
constexpr std::array<unsigned long, 3> kSharedTypes = {kTmpfsMagic, kRamfsMagic, kFuseMagic};

bool IsPseudoName(std::string_view name) {
  return std::any_of(kPseudoFileSystems.begin(), kPseudoFileSystems.end(),
                     [&](const TPseudoFileSystem& fs) { return fs.Name == name; });
}

bool IsPseudoType(unsigned long type) {
  return std::any_of(kPseudoFileSystems.begin(), kPseudoFileSystems.end(),
                     [&](const TPseudoFileSystem& fs) { return fs.Type != 0 && fs.Type == type; });
}

// Whether the mount table names the file system of `device` as a pseudo one. Each line of
// /proc/self/mountinfo holds the device as "major:minor" in its third field and the type after
// the " - " separator.
bool MountTableNamesPseudo(dev_t device) {
  std::FILE* table = std::fopen("/proc/self/mountinfo", "re");
  if (table == nullptr) {
    return false;
  }
  const std::string wanted =
      std::to_string(major(device)) + ":" + std::to_string(minor(device)) + " ";
  bool found = false;
  char* line = nullptr;
  std::size_t capacity = 0;
  while (!found && ::getline(&line, &capacity, table) > 0) {
    const std::string_view text(line);
    std::size_t field = 0;
    for (int skip = 0; skip < 2 && field != std::string_view::npos; ++skip) {
      field = text.find(' ', field);
      field = field == std::string_view::npos ? field : field + 1;
    }
    const std::size_t separator = text.find(" - ");
    if (field == std::string_view::npos || text.compare(field, wanted.size(), wanted) != 0 ||
        separator == std::string_view::npos) {
      continue;
    }
    const std::string_view rest = text.substr(separator + 3);
    found = IsPseudoName(rest.substr(0, rest.find(' ')));
  }
  std::free(line);
  std::fclose(table);
  return found;
}

// The kernel writes space, tab, newline and backslash in mount points as \ooo.
std::string Unescape(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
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
  return path == folder || (path.size() > folder.size() &&
                            path.substr(0, folder.size()) == folder && path[folder.size()] == '/');
}

bool IsSystemPlace(std::string_view mountPoint) {
  if (IsBelow(mountPoint, "/run")) {
    return !IsBelow(mountPoint, "/run/media") || mountPoint == "/run/media";
  }
  return IsBelow(mountPoint, "/proc") || IsBelow(mountPoint, "/sys") || IsBelow(mountPoint, "/dev");
}

}  // namespace

bool OnPseudoFileSystem(const std::string& folder) {
  struct statfs fs;
  if (folder.empty() || statfs(folder.c_str(), &fs) != 0) {
    return false;
  }
  const auto type = static_cast<unsigned long>(fs.f_type);
  if (IsPseudoType(type)) {
    return true;
  }
  struct stat st;
  return std::find(kSharedTypes.begin(), kSharedTypes.end(), type) != kSharedTypes.end() &&
         stat(folder.c_str(), &st) == 0 && MountTableNamesPseudo(st.st_dev);
}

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
    if (!(fields >> device >> mountPoint >> type) || IsPseudoName(type)) {
      continue;
    }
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
  if (folders.empty() || folders.front() != "/") {
    folders.insert(folders.begin(), "/");
  }
  return folders;
}

}  // namespace veltrane
