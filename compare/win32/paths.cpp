// Path separators on Windows: '\\', '/' and ':' read whole characters at a time, since a
// trailing byte of a double-byte character may have the separator's code.
#include "platform_paths.h"
#include "win32/internal.h"

namespace veltrane {

namespace {

// The byte offset at which the last whole character of `text` begins, walking from the front:
// in a double-byte code page a trailing byte may have any value, '\\' included, so the text
// cannot be read backwards. Returns text.size() for "".
std::size_t LastCharacterStart(std::string_view text) {
  std::size_t last = text.size();
  for (std::size_t at = 0; at < text.size();) {
    last = at;
    const bool lead = IsDBCSLeadByte(static_cast<BYTE>(text[at])) != 0;
    at += lead && at + 1 < text.size() ? 2 : 1;
  }
  return last;
}

}  // namespace

bool EndsWithSeparator(std::string_view folder) {
  const std::size_t last = LastCharacterStart(folder);
  return last + 1 == folder.size() && folder[last] == '\\';
}

bool HoldsNameSeparator(std::string_view name) {
  for (std::size_t at = 0; at < name.size(); ++at) {
    const char c = name[at];
    if (IsDBCSLeadByte(static_cast<BYTE>(c)) != 0 && at + 1 < name.size()) {
      ++at;  // the trailing byte is part of this character
    } else if (c == '\\' || c == '/' || c == ':') {
      return true;
    }
  }
  return false;
}

}  // namespace veltrane
