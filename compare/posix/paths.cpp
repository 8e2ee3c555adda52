// Path separators on POSIX: '/' alone.
#include "platform_paths.h"

namespace veltrane {

bool EndsWithSeparator(std::string_view folder) {
  return !folder.empty() && folder.back() == '/';
}

bool HoldsNameSeparator(std::string_view name) {
  return name.find('/') != std::string_view::npos;
}

}  // namespace veltrane
