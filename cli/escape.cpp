#include "escape.h"

namespace veltrane {

namespace {

bool NeedsEscape(unsigned char byte) {
  return byte < 0x20 || byte == 0x7F || byte == '\\';
}

}  // namespace

void AppendEscaped(std::string& out, std::string_view field) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Most fields need no escape at all: bytes go out in runs, not one by one.
  std::size_t run = 0;
  for (std::size_t at = 0; at < field.size(); ++at) {
    const auto byte = static_cast<unsigned char>(field[at]);
    if (!NeedsEscape(byte)) {
      continue;
    }
    out.append(field.data() + run, at - run);
    run = at + 1;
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
