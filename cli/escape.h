// The escaping of fields in veltrane-cli's output, so that every line is one row and every TAB a
// field boundary whatever bytes a name holds.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veltrane {

// Appends `field` to `out` with every byte below 0x20 and 0x7F written visibly, and every other
// byte as it is:
//   on Linux, '\' as "\\", TAB "\t", LF "\n", CR "\r", any other such byte "\xHH";
//   on Windows, where '\' separates folders and names hold no byte below 0x20, a '\' as it is
//   and such a byte (one a network share hands over all the same) as "<HH>": '<' and '>' are
//   never in a Windows name, so the form is not mistaken for a name or a separator.
// HH is two lower-case hex digits.
void AppendEscaped(std::string& out, std::string_view field);

namespace escape_detail {

#if defined(_WIN32)
inline constexpr bool kEscapeBackslash = false;
#else
inline constexpr bool kEscapeBackslash = true;
#endif

inline bool ByteNeedsEscape(unsigned char byte) {
  return byte < 0x20 || byte == 0x7F || (kEscapeBackslash && byte == '\\');
}

inline constexpr std::uint64_t kOnes = 0x0101010101010101;
inline constexpr std::uint64_t kHighs = 0x8080808080808080;

// True when one of the eight bytes of `word` needs an escape: a byte below 0x20 (the borrow test,
// with bytes of 0x80 and more masked out), or one equal to 0x7F or, on Linux, '\\' (a zero after
// the xor).
inline bool AnyNeedsEscape(std::uint64_t word) {
  const auto zeroIn = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  const std::uint64_t below = (word - 0x20 * kOnes) & ~word & kHighs;
  const std::uint64_t backslash = kEscapeBackslash ? zeroIn(word ^ ('\\' * kOnes)) : 0;
  return (below | zeroIn(word ^ (0x7F * kOnes)) | backslash) != 0;
}

#if defined(__SSE2__)
// The same test on sixteen bytes at once: a byte is below 0x20 where the smaller of it and 0x1F
// is the byte itself.
inline bool AnyNeedsEscape(__m128i bytes) {
  const __m128i below = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1F)), bytes);
  __m128i other = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x7F));
  if constexpr (kEscapeBackslash) {
    other = _mm_or_si128(other, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\')));
  }
  return _mm_movemask_epi8(_mm_or_si128(below, other)) != 0;
}
#endif

}  // namespace escape_detail

// Whether AppendEscaped would append `field` as it is. Inline: it runs for nearly every cell
// veltrane-cli prints.
inline bool FieldIsPlain(std::string_view field) {
  const char* bytes = field.data();
  const std::size_t size = field.size();
#if defined(__SSE2__)
  if (size >= 16) {
    // Whole vectors, then the last sixteen bytes, which may overlap the vectors before.
    for (std::size_t at = 0; at + 16 <= size; at += 16) {
      if (escape_detail::AnyNeedsEscape(
              _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at)))) {
        return false;
      }
    }
    return !escape_detail::AnyNeedsEscape(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + size - 16)));
  }
  if (size >= 8) {
    // The first eight bytes and the last eight, which may overlap, as one vector.
    return !escape_detail::AnyNeedsEscape(
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes)),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + size - 8))));
  }
#else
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
#endif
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
