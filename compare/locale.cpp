// What the locale of both platforms shares: the separators, read once at their first use from
// whichever thread it comes.
#include <memory>
#include <mutex>

#include "platform.h"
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

}  // namespace veltrane
