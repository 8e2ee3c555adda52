#include "directory_entry.h"

#include <charconv>
#include <cstdint>

namespace veltrane {

namespace {

// The low half of a packed time: the time of day in two-second steps.
std::uint32_t PackedClock(std::uint32_t hour, std::uint32_t minute, std::uint32_t second) {
  return hour << 11 | minute << 5 | second / 2;
}

// The first and last day the packed form holds, counted from 1970-01-01: 1980-01-01 and
// 2107-12-31.
constexpr std::int64_t kFirstPackableDay = 3652;
constexpr std::int64_t kLastPackableDay = 50402;

// The packed date of a day counted from 1970-01-01, or kNoTime outside what the packed form
// holds. Neri and Schneider's calendar arithmetic ("Euclidean affine functions and their
// application to calendar algorithms", 2022): on unsigned 32-bit numbers, with every division by
// a constant, so a few multiplications where the signed 64-bit form takes many more. The days
// are counted from 0000-03-01 within, so a leap day ends its year.
std::uint32_t PackedDate(std::int64_t days) {
  if (days < kFirstPackableDay || days > kLastPackableDay) {
    return kNoTime;
  }
  const std::uint32_t fromMarch = 4 * (static_cast<std::uint32_t>(days) + 719468) + 3;
  const std::uint32_t century = fromMarch / 146097;
  const std::uint64_t inCentury = std::uint64_t{2939745} * (fromMarch % 146097 / 4 * 4 + 3);
  const auto yearOfCentury = static_cast<std::uint32_t>(inCentury >> 32);
  const std::uint32_t dayOfYear = static_cast<std::uint32_t>(inCentury) / 2939745 / 4;
  const std::uint32_t monthAndDay = 2141 * dayOfYear + 197913;
  const bool january = dayOfYear >= 306;  // January and February end the year from March
  const std::uint32_t year = 100 * century + yearOfCentury + (january ? 1 : 0);
  const std::uint32_t month = (monthAndDay >> 16) - (january ? 12 : 0);
  const std::uint32_t day = (monthAndDay & 0xFFFF) / 2141 + 1;
  return PackDosTime(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day), 0, 0,
                     0);
}

}  // namespace

std::uint32_t PackDosTime(int year, int month, int day, int hour, int minute, int second) {
  if (year < 1980 || year > 2107) {
    return kNoTime;
  }
  const auto date = static_cast<std::uint32_t>(((year - 1980) << 9) | (month << 5) | day);
  return date << 16 |
         PackedClock(static_cast<std::uint32_t>(hour), static_cast<std::uint32_t>(minute),
                     static_cast<std::uint32_t>(second));
}

std::uint32_t PackLocalSeconds(std::int64_t localSeconds) {
  std::int64_t days = localSeconds / 86400;
  std::int64_t secondsOfDay = localSeconds % 86400;
  if (secondsOfDay < 0) {
    secondsOfDay += 86400;
    --days;
  }
  // The files of one folder mostly share a few days: each thread keeps the date it made last.
  thread_local std::int64_t lastDay = INT64_MIN;
  thread_local std::uint32_t lastDate = kNoTime;
  if (days != lastDay) {
    lastDate = PackedDate(days);
    lastDay = days;
  }
  if (lastDate == kNoTime) {
    return kNoTime;
  }
  const auto seconds = static_cast<std::uint32_t>(secondsOfDay);
  return lastDate | PackedClock(seconds / 3600, seconds / 60 % 60, seconds % 60);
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
  char text[17];
  PutTwoDigits(text, (packed >> 16) & 0x1F);
  text[2] = dateSeparator;
  PutTwoDigits(text + 3, (packed >> 21) & 0x0F);
  text[5] = dateSeparator;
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
