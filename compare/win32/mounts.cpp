// The mounted file systems on Windows: none of the kernel's pseudo file systems, and no mount
// table; the drives a user picks from are the window's own to list. A network drive or share is
// told by its drive's type or its UNC name.
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform.h"

namespace veltrane {

bool OnPseudoFileSystem(const std::string&) {
  return false;  // Windows has no such file systems
}

std::vector<std::string> ParseMounts(std::string_view) {
  return {};
}

std::vector<std::string> MountedFolders() {
  return {};
}

bool OnServedFileSystem(const std::string& folder) {
  std::string_view path(folder);
  // "\\?\" and "\\.\" name a path without the system's rewriting; what follows says the rest.
  if (path.starts_with("\\\\?\\") || path.starts_with("\\\\.\\")) {
    path.remove_prefix(4);
    if (path.starts_with("UNC\\")) {
      return true;
    }
  } else if (path.starts_with("\\\\")) {
    return true;  // a share named by its UNC path, \\server\share\...
  }
  if (path.size() >= 2 && path[1] == ':') {
    const char root[] = {path[0], ':', '\\', '\0'};
    return GetDriveTypeA(root) == DRIVE_REMOTE;
  }
  return false;
}

}  // namespace veltrane
