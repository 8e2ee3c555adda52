// Building paths from a folder text and a name.
#pragma once

#include <string>
#include <string_view>

namespace veltrane {

// The path of `name` inside `folder`: folder + name when the folder already ends in a separator,
// else folder + separator + name. With an empty name it is the folder's prefix ("C:\Works\",
// "C:\", "/data/"). An empty folder has no trailing separator, so JoinPath("", "x") is "/x" on
// POSIX; callers that must not reach the root refuse an empty folder before they get here.
std::string JoinPath(std::string_view folder, std::string_view name);

// The same, written into `out` so a hot loop can reuse its buffer.
void JoinPath(std::string_view folder, std::string_view name, std::string& out);

}  // namespace veltrane
