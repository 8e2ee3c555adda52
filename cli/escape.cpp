#include "escape.h"

#include <cstdint>
#include <cstring>

#include "platform_paths.h"

namespace veltrane {

namespace {

// Where a backslash can be part of a name, a name's own backslash is escaped too, so that it is
// never taken for the start of an escape.
constexpr bool kEscapeBackslash = kBackslashInNames;

bool NeedsEscape(unsigned char byte) {
  return byte < 0x20 || byte == 0x7F || (kEscapeBackslash && byte == '\\');
}

constexpr std::uint64_t kOnes = 0x0101010101010101;
constexpr std::uint64_t kHighs = 0x8080808080808080;

// True when one of the eight bytes of `word` needs an escape: a byte below 0x20 (the borrow test,
// with bytes of 0x80 and more masked out), or one equal to 0x7F or, on Linux, '\\' (a zero after
// the xor).
bool AnyNeedsEscape(std::uint64_t word) {
  const auto zeroIn = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  const std::uint64_t below = (word - 0x20 * kOnes) & ~word & kHighs;
  const std::uint64_t backslash = kEscapeBackslash ? zeroIn(word ^ ('\\' * kOnes)) : 0;
  return (below | zeroIn(word ^ (0x7F * kOnes)) | backslash) != 0;
}

// The first position from `at` on whose byte needs an escape, or field.size(). Eight bytes at a
// time, then byte by byte from the word that holds one.
std::size_t NextToEscape(std::string_view field, std::size_t at) {
  for (; at + 8 <= field.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, field.data() + at, 8);
    if (AnyNeedsEscape(word)) {
      break;
    }
  }
  while (at < field.size() && !NeedsEscape(static_cast<unsigned char>(field[at]))) {
    ++at;
  }
  return at;
}

}  // namespace

bool FieldIsPlain(std::string_view field) {
  return NextToEscape(field, 0) == field.size();
}

void AppendEscaped(std::string& out, std::string_view field) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Bytes that need no escape go out in runs, not one by one.
  std::size_t run = 0;
  for (std::size_t at = NextToEscape(field, 0); at < field.size();
       at = NextToEscape(field, at + 1)) {
    const auto byte = static_cast<unsigned char>(field[at]);
    out.append(field.data() + run, at - run);
    run = at + 1;
    if constexpr (!kEscapeBackslash) {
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
