// File times on POSIX: st_mtim shifted by the UTC offset in force now, packed.
#include "platform.h"
#include "posix/internal.h"

namespace veltrane {

namespace {

// The UTC offset in force now, daylight saving included. Scans and lookups convert every time
// with the offset of the moment they run, not the one at the file's own date; it is read at most
// once a second, per thread, since a comparison run scans on helper threads too.
thread_local time_t cachedAt = -1;
thread_local std::int64_t cachedOffset = 0;

}  // namespace

std::int64_t CurrentUtcOffset() {
  const time_t now = time(nullptr);
  if (now != cachedAt) {
    struct tm local;
    cachedOffset = localtime_r(&now, &local) != nullptr ? local.tm_gmtoff : 0;
    cachedAt = now;
  }
  return cachedOffset;
}

void ForgetUtcOffset() {
  cachedAt = -1;
}

std::uint32_t PackedTime(const struct stat& st, std::int64_t utcOffset) {
  // Far outside what the packed form holds, and adding the offset could overflow.
  constexpr std::int64_t kFarOut = std::int64_t{1} << 40;
  if (st.st_mtim.tv_sec > kFarOut || st.st_mtim.tv_sec < -kFarOut) {
    return kNoTime;
  }
  return PackLocalSeconds(static_cast<std::int64_t>(st.st_mtim.tv_sec) + utcOffset);
}

}  // namespace veltrane
