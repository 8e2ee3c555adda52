// The mounted file systems that a user would pick as a "drive" in the folder picker.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

// The mount points named in a mount table in the format of /proc/self/mounts, octal escapes
// decoded, without the kernel's pseudo file systems (proc, sysfs, cgroup, devpts, ...) and without
// anything mounted below /proc, /sys, /dev or /run (except /run/media, where removable media go).
// "/" comes first, the rest in byte order, each once.
std::vector<std::string> ParseMounts(std::string_view mountTable);

// ParseMounts of the process's own mount table, keeping only mount points that are folders
// (containers bind-mount single files too). Just "/" when the table cannot be read.
std::vector<std::string> MountedFolders();

// The entry of `mountPoints` that holds `folder`: the longest one that is `folder` itself or one
// of its ancestors. Empty when none does.
std::string MountPointOf(const std::vector<std::string>& mountPoints, std::string_view folder);

}  // namespace veltrane
