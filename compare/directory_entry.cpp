/*
 * Turns times into the packed 32-bit form and turns packed times and sizes into text. The date
 * sits in the high half and the clock in the low half, so comparing two packed values as unsigned
 * numbers orders them by time. Whatever falls outside the years 1980 to 2107 becomes kNoTime,
 * which in turn gives an empty text.
 */
#include "directory_entry.h"

#include <charconv>
#include <chrono>
#include <cstdint>

namespace veltrane {

namespace {

// The low half of a packed time: the time of day in two-second steps.
std::uint32_t PackedClock(std::uint32_t hour, std::uint32_t minute, std::uint32_t second) {
  // Hour from bit 11, minute from bit 5, halved second below: 13:45:30 gives 26624 + 1440 + 15 =
  // 28079, and so does 13:45:31.
  return hour << 11 | minute << 5 | second / 2;
}

// The first and last day the packed form holds.
constexpr std::chrono::sys_days kFirstPackableDay =
    std::chrono::year{1980} / std::chrono::January / 1;
constexpr std::chrono::sys_days kLastPackableDay =
    std::chrono::year{2107} / std::chrono::December / 31;

}  // namespace

std::uint32_t PackDosTime(int year, int month, int day, int hour, int minute, int second) {
  if (year < 1980 || year > 2107) {
    return kNoTime;
  }
  // Only the year is checked; a month, day or clock value out of range would spill into the
  // neighbouring bits. 15 March 2024 gives 22528 + 96 + 15 = 22639.
  const auto date = static_cast<std::uint32_t>(((year - 1980) << 9) | (month << 5) | day);
  return date << 16 |
         PackedClock(static_cast<std::uint32_t>(hour), static_cast<std::uint32_t>(minute),
                     static_cast<std::uint32_t>(second));
}

std::uint32_t PackLocalSeconds(std::int64_t localSeconds) {
  const std::chrono::sys_seconds time{std::chrono::seconds{localSeconds}};
  const auto day = std::chrono::floor<std::chrono::days>(time);
  // A day the packed form cannot hold has no packed time, whatever its calendar date.
  if (day < kFirstPackableDay || day > kLastPackableDay) {
    return kNoTime;
  }
  // Converted only after the range check, since std::chrono::year cannot hold the year of a very
  // distant day.
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss clock{time - day};
  return PackDosTime(
      static_cast<int>(date.year()), static_cast<int>(unsigned{date.month()}),
      static_cast<int>(unsigned{date.day()}), static_cast<int>(clock.hours().count()),
      static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count()));
}

namespace {

// Two decimal digits of `value`, which is below 100.
void PutTwoDigits(char* at, unsigned value) {
  at[0] = static_cast<char>('0' + value / 10);
  at[1] = static_cast<char>('0' + value % 10);
}

}  // namespace

void TimeText(std::uint32_t packed, char dateSeparator, char timeSeparator, std::string& out) {
  out.clear();
  if (packed == kNoTime) {
    return;
  }
  // Exactly the 17 characters of the text, with no terminator, hence the explicit length in
  // assign.
  char text[17];
  PutTwoDigits(text, (packed >> 16) & 0x1F);
  text[2] = dateSeparator;
  PutTwoDigits(text + 3, (packed >> 21) & 0x0F);
  text[5] = dateSeparator;
  // Only two year digits are kept, so 1980 and 2080 both show as 80.
  PutTwoDigits(text + 6, ((packed >> 25) + 1980) % 100);
  text[8] = ' ';
  PutTwoDigits(text + 9, (packed >> 11) & 0x1F);
  text[11] = timeSeparator;
  PutTwoDigits(text + 12, (packed >> 5) & 0x3F);
  text[14] = timeSeparator;
  PutTwoDigits(text + 15, (packed & 0x1F) * 2);
  out.assign(text, sizeof text);
}

void SizeText(std::uint64_t size, std::string& out) {
  // The largest 64-bit value has 20 digits, so to_chars cannot run out of room and its error code
  // needs no check.
  char text[24];
  const auto result = std::to_chars(text, text + sizeof text, size);
  out.assign(text, result.ptr);
}

std::string SizeText(std::uint64_t size) {
  std::string out;
  SizeText(size, out);
  return out;
}

}  // namespace veltrane
