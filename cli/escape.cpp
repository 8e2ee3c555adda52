#include "escape.h"

#include <cstdint>
#include <cstring>

namespace veltrane {

namespace {

using escape_detail::AnyNeedsEscape;
using escape_detail::ByteNeedsEscape;

// The first position from `at` on whose byte needs an escape, or field.size(). Eight bytes at a
// time: a million rows make hundreds of megabytes of output, nearly all of it plain.
std::size_t NextToEscape(std::string_view field, std::size_t at) {
  for (; at + 8 <= field.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, field.data() + at, 8);
    if (AnyNeedsEscape(word)) {
      break;
    }
  }
  while (at < field.size() && !ByteNeedsEscape(static_cast<unsigned char>(field[at]))) {
    ++at;
  }
  return at;
}

}  // namespace

void AppendEscaped(std::string& out, std::string_view field) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Most fields need no escape at all: bytes go out in runs, not one by one.
  std::size_t run = 0;
  for (std::size_t at = NextToEscape(field, 0); at < field.size();
       at = NextToEscape(field, at + 1)) {
    const auto byte = static_cast<unsigned char>(field[at]);
    out.append(field.data() + run, at - run);
    run = at + 1;
    if constexpr (!escape_detail::kEscapeBackslash) {
      out += '<';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
      out += '>';
      continue;
    }
    switch (byte) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += "\\x";
        out += kHex[byte >> 4];
        out += kHex[byte & 0x0F];
    }
  }
  out.append(field.data() + run, field.size() - run);
}

}  // namespace veltrane
