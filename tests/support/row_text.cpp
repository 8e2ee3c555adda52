/*
 * Flattens comparison rows to text; AllRows calls RowText for each index from 0 up, so it keeps
 * the list's order and gives an empty vector for an empty list.
 */
#include "row_text.h"

namespace veltrane::test {

std::string RowText(const TComparisonList& list, std::size_t row) {
  std::string text(list.Caption(row));
  for (std::size_t k = 0; k < list.SubItemCount(row); ++k) {
    text.push_back('|');
    text.append(*list.SubItem(row, k));
  }
  return text;
}

std::vector<std::string> AllRows(const TComparisonList& list) {
  std::vector<std::string> rows;
  for (std::size_t row = 0; row < list.RowCount(); ++row) {
    rows.push_back(RowText(list, row));
  }
  return rows;
}

}  // namespace veltrane::test
