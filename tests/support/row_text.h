// Rows of a comparison list as text, for readable expectations in tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "comparison_list.h"
#include "test_tree.h"

namespace veltrane::test {

// The caption and every present sub-item joined by '|': "a.txt|/s|2|...".
std::string RowText(const TComparisonList& list, std::size_t row);
std::vector<std::string> AllRows(const TComparisonList& list);

// The rows that `rowFor` gives for each entry of `folder`, in the order the file system enumerates
// them (which is the order a folder listing keeps); an empty text stands for no row.
template <typename RowFor>
std::vector<std::string> InScanOrder(const std::string& folder, RowFor rowFor) {
  std::vector<std::string> rows;
  for (const std::string& name : EnumerationOrder(folder)) {
    std::string row = rowFor(name);
    if (!row.empty()) {
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

}  // namespace veltrane::test
