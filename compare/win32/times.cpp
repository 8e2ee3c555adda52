// File times on Windows: the packed local time of a FILETIME at the offset in force now.
#include "platform.h"
#include "win32/internal.h"

namespace veltrane {

std::uint32_t PackedTime(const FILETIME& utc) {
  FILETIME local;
  SYSTEMTIME calendar;
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &calendar)) {
    return kNoTime;
  }
  return PackDosTime(calendar.wYear, calendar.wMonth, calendar.wDay, calendar.wHour,
                     calendar.wMinute, calendar.wSecond);  // kNoTime outside 1980..2107
}

}  // namespace veltrane
