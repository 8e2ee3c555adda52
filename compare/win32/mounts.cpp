// The mounted file systems on Windows: none of the kernel's pseudo file systems, and no mount
// table; the drives a user picks from are the window's own to list.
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

}  // namespace veltrane
