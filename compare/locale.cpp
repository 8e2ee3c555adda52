// What the locale of both platforms shares: the separators, read once at their first use from
// whichever thread it comes, and the part of two paths that their comparison may leave out.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform.h"
#include "platform_paths.h"
#include "platform_shared.h"

namespace veltrane {

namespace {

struct TSeparators {
  std::once_flag Read;
  char Date = '/';
  char Time = ':';
};

std::unique_ptr<TSeparators>& Cache() {
  static std::unique_ptr<TSeparators> cache = std::make_unique<TSeparators>();
  return cache;
}

const TSeparators& Separators() {
  TSeparators& separators = *Cache();
  std::call_once(separators.Read, [&] { ReadSeparators(separators.Date, separators.Time); });
  return separators;
}

}  // namespace

char DateSeparator() {
  return Separators().Date;
}

char TimeSeparator() {
  return Separators().Time;
}

void ForgetSeparators() {
  Cache() = std::make_unique<TSeparators>();
}

std::size_t SharedFolders(std::string_view a, std::string_view b) {
  // The first byte in which they differ, eight bytes at a time where the order of a word's bytes
  // allows it.
  const std::size_t common = std::min(a.size(), b.size());
  std::size_t same = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; same + 8 <= common; same += 8) {
      std::uint64_t wordA;
      std::uint64_t wordB;
      std::memcpy(&wordA, a.data() + same, 8);
      std::memcpy(&wordB, b.data() + same, 8);
      if (wordA != wordB) {
        same += static_cast<std::size_t>(std::countr_zero(wordA ^ wordB)) / 8;
        break;
      }
    }
  }
  while (same < common && a[same] == b[same]) {
    ++same;
  }
  std::size_t shared = same;
  while (shared > 0 && a[shared - 1] != kSeparator) {
    --shared;
  }
  if (shared == 0 || shared == a.size() || shared == b.size() ||
      static_cast<unsigned char>(a[shared]) >= 0x80 ||
      static_cast<unsigned char>(b[shared]) >= 0x80) {
    return 0;
  }
  return shared;
}

}  // namespace veltrane
