// Lengths and small numbers in the fewest bytes: seven bits a byte, low bits first, the top bit
// set on every byte but the last.
#pragma once

#include <cstddef>
#include <cstdint>

namespace veltrane {

inline std::size_t VarintSize(std::uint64_t value) {
  std::size_t size = 1;
  while (value >= 0x80) {
    value >>= 7;
    ++size;
  }
  return size;
}

// Writes `value` at `at`; returns the byte after it.
inline char* PutVarint(char* at, std::uint64_t value) {
  while (value >= 0x80) {
    *at++ = static_cast<char>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  *at++ = static_cast<char>(value);
  return at;
}

// Reads the number at `at` into `value`; returns the byte after it.
inline const char* GetVarint(const char* at, std::uint64_t& value) {
  value = 0;
  int shift = 0;
  while (true) {
    const auto byte = static_cast<unsigned char>(*at++);
    value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) {
      return at;
    }
    shift += 7;
  }
}

}  // namespace veltrane
