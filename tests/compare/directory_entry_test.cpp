#include "directory_entry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <vector>

#include "join_path.h"
#include "named_cases.h"
#include "platform.h"
#include "test_tree.h"

namespace veltrane {
namespace {

using test::PrintTo;

// The fields must form a real calendar date even where the packed form cannot hold it, because the
// test also converts them with std::chrono.
struct TPackCase {
  const char* Name;
  int Year, Month, Day, Hour, Minute, Second;
  const char* Text;  // with '/' and ':' separators; "" for no time
};

class PackTimeTest : public testing::TestWithParam<TPackCase> {};

TEST_P(PackTimeTest, PacksAndShows) {
  const TPackCase& c = GetParam();
  const std::uint32_t packed = PackDosTime(c.Year, c.Month, c.Day, c.Hour, c.Minute, c.Second);
  std::string text;
  TimeText(packed, '/', ':', text);
  EXPECT_EQ(text, c.Text);
  // The civil-date path used for scanned files must agree with the direct packing.
  // (std::chrono's civil calendar rather than timegm or _mkgmtime: msvcrt's stops before 2050.)
  const std::chrono::sys_days date{std::chrono::year_month_day{
      std::chrono::year{c.Year}, std::chrono::month{static_cast<unsigned>(c.Month)},
      std::chrono::day{static_cast<unsigned>(c.Day)}}};
  // The days count from 1970-01-01, and the 64-bit first operand keeps the product in 64 bits: the
  // 2050 and 2108 cases pass 2^31 seconds.
  const std::int64_t seconds = std::int64_t{date.time_since_epoch().count()} * 86400 +
                               c.Hour * 3600 + c.Minute * 60 + c.Second;
  EXPECT_EQ(PackLocalSeconds(seconds), packed);
}

// The range is probed at its borders: 1979-12-31 23:59:59 and 2108-01-01 00:00:00 lie one second
// outside and give an empty text. Seconds are held in steps of two, so 3 shows as 2 and 59 as 58.
// 2050 is 70 years after 1980, enough to set the top bit of the packed value.
INSTANTIATE_TEST_SUITE_P(
    Times, PackTimeTest,
    testing::Values(TPackCase{"FirstPackableSecond", 1980, 1, 1, 0, 0, 0, "01/01/80 00:00:00"},
                    TPackCase{"OddSecondRoundsDown", 2026, 12, 22, 10, 0, 3, "22/12/26 10:00:02"},
                    TPackCase{"LeapDay", 2024, 2, 29, 23, 59, 59, "29/02/24 23:59:58"},
                    TPackCase{"Year2050HasBit31", 2050, 6, 15, 12, 30, 0, "15/06/50 12:30:00"},
                    TPackCase{"LastPackableSecond", 2107, 12, 31, 23, 59, 59, "31/12/07 23:59:58"},
                    TPackCase{"BeforeDosEpoch", 1979, 12, 31, 23, 59, 59, ""},
                    TPackCase{"AfterDosEnd", 2108, 1, 1, 0, 0, 0, ""},
                    TPackCase{"UnixEpoch", 1970, 1, 1, 0, 0, 0, ""}),
    [](const auto& named) { return std::string(named.param.Name); });

// The packing keeps the date of the day it packed last: a time of another day, one the packed
// form cannot hold among them, must never come out with the date of the one before.
TEST(PackedTime, TimesOfDaysInAnyOrderPackAsEachOnItsOwn) {
  const auto expected = [](std::int64_t seconds) {
    // Rounds down for times before 1970 too, where plain division would round towards zero: second
    // -1 gives (-1 - 86399) / 86400 = -1, leaving 86399 seconds into 1969-12-31.
    const std::int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    const std::int64_t of = seconds - days * 86400;
    const std::chrono::year_month_day date{
        std::chrono::sys_days{std::chrono::days{static_cast<int>(days)}}};
    return PackDosTime(static_cast<int>(date.year()), static_cast<int>(unsigned(date.month())),
                       static_cast<int>(unsigned(date.day())), static_cast<int>(of / 3600),
                       static_cast<int>(of / 60 % 60), static_cast<int>(of % 60));
  };
  const std::int64_t newYear1980 = 315532800;  // 1980-01-01 00:00:00
  std::vector<std::int64_t> times;
  for (std::int64_t at = newYear1980 - 3 * 86400; at < newYear1980 + 3 * 86400; at += 3607) {
    times.push_back(at);
  }
  for (std::int64_t at = newYear1980 + 43200; at < 4354819200 + 86400; at += 86400) {
    times.push_back(at);  // every day the packed form holds, at noon, and the first after it
  }
  for (int k = 0; k < 40; ++k) {  // back and forth between two days, and out of range between
    // With k = 1 this asks for 2 January 2027 at 00:01:01, the next line for a time in 2108, and k
    // = 2 returns to 1 January at 00:02:02. A date left over from either call would give a wrong
    // value.
    times.push_back(1798761600 + (k % 2) * 86400 + k * 61);     // 2027-01-01 and the day after
    times.push_back(k % 5 == 0 ? -86400 * k : 4354819200 + k);  // before 1970, or in 2108
  }
  for (const std::int64_t seconds : times) {
    ASSERT_EQ(PackLocalSeconds(seconds), expected(seconds)) << seconds;
  }
}

// A time far outside the years the packed form holds has no packed time, however many days away
// it is: a calendar that counts its days in 32 bits takes some of them for days inside.
TEST(PackedTime, TimesFarOutsideThePackableYearsHaveNoTime) {
  constexpr std::int64_t kDay = 86400;
  constexpr std::int64_t kWrap = std::int64_t{1} << 32;  // days
  constexpr std::int64_t kNewYear1980 = 315532800;
  const std::int64_t times[] = {
      kNewYear1980 + kWrap * kDay,
      kNewYear1980 - kWrap * kDay,
      kNewYear1980 + 2 * kWrap * kDay + 43200,
      std::numeric_limits<std::int64_t>::max(),
      std::numeric_limits<std::int64_t>::min(),
  };
  for (const std::int64_t seconds : times) {
    EXPECT_EQ(PackLocalSeconds(seconds), kNoTime) << seconds;
  }
}

TEST(PackedTime, TwoSecondsOfOneSlotAreEqualAndSlotsCompareInOrder) {
  EXPECT_EQ(PackDosTime(2026, 1, 1, 10, 0, 0), PackDosTime(2026, 1, 1, 10, 0, 1));
  EXPECT_LT(CompareTimes(PackDosTime(2026, 1, 1, 10, 0, 1), PackDosTime(2026, 1, 1, 10, 0, 2)), 0);
}

TEST(PackedTime, TimesFrom2044OnCompareLaterThanEarlierOnes) {
  const std::uint32_t y2020 = PackDosTime(2020, 1, 1, 0, 0, 0);
  const std::uint32_t y2050 = PackDosTime(2050, 1, 1, 0, 0, 0);
  // Read as signed, the 2050 value is negative and would sort before 2020, so a signed comparison
  // would fail here.
  ASSERT_LT(static_cast<std::int32_t>(y2050), 0) << "the case only probes something with bit 31";
  EXPECT_GT(CompareTimes(y2050, y2020), 0);
  EXPECT_LT(CompareTimes(y2020, y2050), 0);
}

TEST(TimeText, UsesTheGivenSeparators) {
  std::string text;
  TimeText(PackDosTime(2003, 4, 5, 6, 7, 8), '.', '-', text);
  EXPECT_EQ(text, "05.04.03 06-07-08");
}

TEST(SizeText, ShowsTheFullUnsignedSize) {
  EXPECT_EQ(SizeText(0), "0");
  EXPECT_EQ(SizeText(2147483648ULL), "2147483648");
  EXPECT_EQ(SizeText(5ULL << 32), "21474836480");
  EXPECT_EQ(SizeText(~0ULL), "18446744073709551615");
}

struct TJoinCase {
  const char* Name;
  const char* Folder;
  const char* Leaf;
  const char* Posix;
  const char* Windows;
};

class JoinPathTest : public testing::TestWithParam<TJoinCase> {};

TEST_P(JoinPathTest, JoinsWithOneSeparator) {
  const TJoinCase& c = GetParam();
#ifdef _WIN32
  EXPECT_EQ(JoinPath(c.Folder, c.Leaf), c.Windows);
#else
  EXPECT_EQ(JoinPath(c.Folder, c.Leaf), c.Posix);
#endif
}

// A trailing separator suppresses a second one only if it is the platform's own: "/w/" still gains
// a backslash on Windows, and "C:\" gains a slash elsewhere. An empty name leaves the folder
// ending in the separator.
INSTANTIATE_TEST_SUITE_P(
    Paths, JoinPathTest,
    testing::Values(TJoinCase{"PlainFolder", "/w", "sub", "/w/sub", "/w\\sub"},
                    TJoinCase{"TrailingSeparator", "/w/", "sub", "/w/sub", "/w/\\sub"},
                    TJoinCase{"EmptyNameGivesPrefix", "/w", "", "/w/", "/w\\"},
                    TJoinCase{"RootAndEmptyName", "/", "", "/", "/\\"},
                    TJoinCase{"WindowsRoot", "C:\\", "", "C:\\/", "C:\\"},
                    TJoinCase{"WindowsFolder", "C:\\Works", "", "C:\\Works/", "C:\\Works\\"},
                    TJoinCase{"BareDrive", "C:", "*.*", "C:/*.*", "C:\\*.*"},
                    TJoinCase{"RelativeFolder", "Works", "a.txt", "Works/a.txt", "Works\\a.txt"}),
    [](const auto& named) { return std::string(named.param.Name); });

}  // namespace
}  // namespace veltrane
