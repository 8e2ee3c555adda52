#include "name_list.h"

#include <algorithm>

#include "platform.h"

namespace veltrane {

void TNameList::Delete(std::size_t index) {
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
}

void TNameList::DeletePositions(const std::vector<std::size_t>& positions) {
  std::size_t kept = 0;
  std::size_t next = 0;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (next < positions.size() && positions[next] == i) {
      ++next;
      continue;
    }
    if (kept != i) {
      items_[kept] = std::move(items_[i]);
    }
    ++kept;
  }
  items_.resize(kept);
}

void TNameList::Sort() {
  std::sort(items_.begin(), items_.end(),
            [](const std::string& a, const std::string& b) { return CompareNames(a, b) < 0; });
}

bool TNameList::Find(std::string_view text) const {
  std::size_t low = 0;
  std::size_t high = items_.size();
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    const int order = CompareNames(items_[middle], text);
    if (order == 0) {
      return true;
    }
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return false;
}

}  // namespace veltrane
