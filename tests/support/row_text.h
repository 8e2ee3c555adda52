// Rows of a comparison list as text, for readable expectations in tests.
#pragma once

#include <string>
#include <vector>

#include "comparison_list.h"

namespace veltrane::test {

// The caption and every present sub-item joined by '|': "a.txt|/s|2|...".
std::string RowText(const TComparisonList& list, std::size_t row);
std::vector<std::string> AllRows(const TComparisonList& list);

// The names of a folder's entries (files and folders) in the order the file system enumerates
// them, "." and ".." left out.
std::vector<std::string> EnumerationOrder(const std::string& folder);

}  // namespace veltrane::test
