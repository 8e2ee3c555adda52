#include "comparison_list.h"

#include "directory_entry.h"

namespace veltrane {

std::size_t TComparisonList::AddFilledRow(std::string_view caption,
                                          std::span<const std::string_view> subItems) {
  const std::size_t row = AddRow();
  SetCaption(row, caption);
  for (const std::string_view text : subItems) {
    AppendSubItem(row, text);
  }
  return row;
}

void ResetColumns(TComparisonList& list) {
  list.ClearRows();
  list.ClearColumns();
  for (const TColumnSpec& column : kColumns) {
    list.AddColumn(column.Caption, column.Width);
  }
}

std::string_view MarkFor(std::uint32_t sourceTime, std::uint32_t targetTime) {
  // A time that could not be packed has no order: no mark, so the row is never copied.
  if (sourceTime == kNoTime || targetTime == kNoTime) {
    return "";
  }
  const int order = CompareTimes(sourceTime, targetTime);
  return order == 0 ? "=" : (order < 0 ? "<" : ">");
}

std::string_view RowMark(const TComparisonList& list, std::size_t row) {
  return list.SubItem(row, kMarkItem).value_or(std::string_view{});
}

}  // namespace veltrane
