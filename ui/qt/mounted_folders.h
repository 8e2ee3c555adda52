// The mounted file systems that a user would pick as a "drive" in the folder picker: the core
// lists them (MountedFolders, platform.h); the picker places the open folder among them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

// The entry of `mountPoints` that holds `folder`: the longest one that is `folder` itself or one
// of its ancestors. Empty when none does.
std::string MountPointOf(const std::vector<std::string>& mountPoints, std::string_view folder);

}  // namespace veltrane
