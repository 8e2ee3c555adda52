/*
 * Builds paths by appending into a buffer; the returning overload passes a fresh one.
 */
#include "join_path.h"

#include "platform_paths.h"

namespace veltrane {

void JoinPath(std::string_view folder, std::string_view name, std::string& out) {
  // Neither `folder` nor `name` may view `out`, which is emptied before they are read.
  out.clear();
  out.reserve(folder.size() + 1 + name.size());
  out.append(folder);
  if (!EndsWithSeparator(folder)) {
    out.push_back(kSeparator);
  }
  out.append(name);
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string out;
  JoinPath(folder, name, out);
  return out;
}

}  // namespace veltrane
