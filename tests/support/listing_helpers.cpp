/*
 * Works out the cell texts a test expects, using its own calendar arithmetic. A file's time is
 * shifted by the current UTC offset, split into a day number and a second of the day, and printed
 * with the platform's separators. Left and Right join that text with size, folder and name in
 * mirrored order. ScanNames differs in that it runs a real folder scan and collects the names.
 */
#include "listing_helpers.h"

#include <cstdio>
#include <ctime>

#include "platform.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace veltrane::test {

namespace {

// The UTC offset in force now, in seconds, as the system's own clock conversion gives it.
std::int64_t UtcOffsetNow() {
#ifdef _WIN32
  FILETIME utc;
  FILETIME local;
  GetSystemTimeAsFileTime(&utc);
  FileTimeToLocalFileTime(&utc, &local);
  const auto ticks = [](const FILETIME& t) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(t.dwHighDateTime) << 32 |
                                     t.dwLowDateTime);
  };
  // FILETIME counts units of 100 ns, ten million to the second: two hours ahead of UTC gives
  // 72000000000 / 10000000 = 7200.
  return (ticks(local) - ticks(utc)) / 10000000LL;
#else
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_gmtoff;
#endif
}

struct TCivil {
  std::int64_t Year;
  int Month;
  int Day;
};

// The calendar date of a day count since 1970-01-01 (proleptic Gregorian).
TCivil CivilFromDays(std::int64_t days) {
  // Counts from 1 March of year 0, so a leap day falls at the end of its year. Day 0 becomes
  // 719468: era 4, day 135080 of it, year 369, day 306, shifted month 10, which comes out as 1
  // January 1970.
  days += 719468;
  // Division truncates toward zero, so negative counts are lowered first to round down: -1 gives
  // era -1, not 0.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t dayOfEra = days - era * 146097;
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
  const int day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  const int month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

}  // namespace

std::string ShownTime(std::int64_t seconds) {
  const std::int64_t local = seconds + UtcOffsetNow();
  // Rounds down for times before 1970 as well: -1 gives day -1 and second 86399, keeping ofDay
  // within 0 to 86399.
  const std::int64_t days = (local >= 0 ? local : local - 86399) / 86400;
  const std::int64_t ofDay = local - days * 86400;
  const TCivil date = CivilFromDays(days);
  // The year tested is the local one, so the offset can decide at either limit.
  if (date.Year < 1980 || date.Year > 2107) {
    return "";
  }
  char text[64];
  // For ofDay 3725 the time part is 1, 2 and 4: the odd second 5 is halved to 2 and doubled.
  std::snprintf(text, sizeof text, "%02d%c%02d%c%02d %02d%c%02d%c%02d", date.Day, DateSeparator(),
                date.Month, DateSeparator(), static_cast<int>(date.Year % 100),
                static_cast<int>(ofDay / 3600), TimeSeparator(), static_cast<int>(ofDay / 60 % 60),
                TimeSeparator(), static_cast<int>(ofDay % 60 / 2 * 2));
  return text;
}

std::string Shown(const TTestTree& tree, std::string_view relative) {
  return ShownTime(tree.Time(relative));
}

namespace {

// An empty folder stands for the tree's root, where a leading slash must not appear.
std::string Relative(const std::string& folder, std::string_view name) {
  return folder.empty() ? std::string(name) : folder + "/" + std::string(name);
}

}  // namespace

std::string Left(const TTestTree& tree, const std::string& folder, std::string_view name) {
  const std::string relative = Relative(folder, name);
  return std::string(name) + "|" + tree.Path(folder) + "|" + std::to_string(tree.Size(relative)) +
         "|" + Shown(tree, relative);
}

std::string Right(const TTestTree& tree, std::string_view mark, const std::string& folder,
                  std::string_view name) {
  const std::string relative = Relative(folder, name);
  return std::string(mark) + "|" + Shown(tree, relative) + "|" +
         std::to_string(tree.Size(relative)) + "|" + tree.Path(folder) + "|" + std::string(name);
}

std::vector<std::string> ScanNames(const std::string& folder, std::uint32_t mask) {
  std::vector<std::string> names;
  TFolderScan scan(folder, mask);
  TSearchRec rec;
  while (scan.Next(rec)) {
    names.push_back(rec.Name);
  }
  return names;
}

}  // namespace veltrane::test
