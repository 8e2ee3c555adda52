// The escaping of fields in veltrane-cli's output, so that every line is one row and every TAB a
// field boundary whatever bytes a name holds.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace veltrane {

// Appends `field` to `out` with '\' as "\\", TAB "\t", LF "\n", CR "\r", any other byte below
// 0x20 and 0x7F as "\xHH" (lower-case hex), every other byte as it is.
void AppendEscaped(std::string& out, std::string_view field);

namespace escape_detail {

inline bool ByteNeedsEscape(unsigned char byte) {
  return byte < 0x20 || byte == 0x7F || byte == '\\';
}

inline constexpr std::uint64_t kOnes = 0x0101010101010101;
inline constexpr std::uint64_t kHighs = 0x8080808080808080;

// True when one of the eight bytes of `word` needs an escape: a byte below 0x20 (the borrow test,
// with bytes of 0x80 and more masked out), or one equal to 0x7F or '\\' (a zero after the xor).
inline bool AnyNeedsEscape(std::uint64_t word) {
  const auto zeroIn = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  const std::uint64_t below = (word - 0x20 * kOnes) & ~word & kHighs;
  return (below | zeroIn(word ^ (0x7F * kOnes)) | zeroIn(word ^ ('\\' * kOnes))) != 0;
}

}  // namespace escape_detail

// Whether AppendEscaped would append `field` as it is. Inline: it runs for nearly every cell
// veltrane-cli prints.
inline bool FieldIsPlain(std::string_view field) {
  const char* bytes = field.data();
  const std::size_t size = field.size();
  if (size >= 8) {
    // Whole words, then the last eight bytes, which may overlap the words before.
    std::uint64_t word;
    for (std::size_t at = 0; at + 8 <= size; at += 8) {
      std::memcpy(&word, bytes + at, 8);
      if (escape_detail::AnyNeedsEscape(word)) {
        return false;
      }
    }
    std::memcpy(&word, bytes + size - 8, 8);
    return !escape_detail::AnyNeedsEscape(word);
  }
  if (size >= 4) {
    // The first four bytes and the last four, which may overlap, as one word.
    std::uint32_t first;
    std::uint32_t last;
    std::memcpy(&first, bytes, 4);
    std::memcpy(&last, bytes + size - 4, 4);
    return !escape_detail::AnyNeedsEscape(std::uint64_t{first} | std::uint64_t{last} << 32);
  }
  for (std::size_t at = 0; at < size; ++at) {
    if (escape_detail::ByteNeedsEscape(static_cast<unsigned char>(bytes[at]))) {
      return false;
    }
  }
  return true;
}

}  // namespace veltrane
