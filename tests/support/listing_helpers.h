// Expected cell texts for rows built from a test tree, worked out from the sizes and times the
// tree's files have on disk rather than by the scans and time texts under test.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "test_tree.h"

namespace veltrane::test {

// The time text a scan shows for a file last written at `seconds` (since 1970, UTC): the calendar
// time at the UTC offset in force now, its seconds rounded down to even, as "dd/mm/yy hh:mm:ss"
// with the locale's separators; "" for a time before 1980 or after 2107.
std::string ShownTime(std::int64_t seconds);

// The time text of the tree's file at `relative`.
std::string Shown(const TTestTree& tree, std::string_view relative);

// "name|folder|size|time": the left side of a row.
std::string Left(const TTestTree& tree, const std::string& folder, std::string_view name);

// "mark|time|size|folder|name": the mark and the right side of a row.
std::string Right(const TTestTree& tree, std::string_view mark, const std::string& folder,
                  std::string_view name);

inline std::string EmptyLeft() {
  return "||||";
}

// The names a scan of `folder` with `mask` yields, in scan order.
std::vector<std::string> ScanNames(const std::string& folder, std::uint32_t mask);

}  // namespace veltrane::test
