#include "mounted_folders.h"

namespace veltrane {

namespace {

bool IsBelow(std::string_view path, std::string_view folder) {
  // The slash check stops at whole path components: "/run/media" is below "/run", "/running" is
  // not.
  return path == folder || (path.size() > folder.size() &&
                            path.substr(0, folder.size()) == folder && path[folder.size()] == '/');
}

}  // namespace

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
