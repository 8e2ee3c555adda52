#include "name_list.h"

#include <algorithm>

#include "platform.h"

namespace veltrane {

void TNameList::Delete(std::size_t index) {
  keys_.clear();
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
}

void TNameList::DeletePositions(const std::vector<std::size_t>& positions) {
  keys_.clear();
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
  keys_.clear();
  std::sort(items_.begin(), items_.end(),
            [](const std::string& a, const std::string& b) { return CompareNames(a, b) < 0; });
}

void TNameList::SortWithKeys() {
  keys_.clear();
  std::vector<std::string> keys(items_.size());
  bool keyed = true;
  for (std::size_t i = 0; i < items_.size() && keyed; ++i) {
    keyed = NameSortKey(items_[i], keys[i]);
  }
  if (!keyed) {
    Sort();
    return;
  }
  // Each name is collated once; the sort then compares bytes.
  std::vector<std::size_t> order(items_.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    order[i] = i;
  }
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::vector<std::string> items(items_.size());
  keys_.resize(items_.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    items[i] = std::move(items_[order[i]]);
    keys_[i] = std::move(keys[order[i]]);
  }
  items_ = std::move(items);
}

bool TNameList::Find(std::string_view text) const {
  std::string key;
  const bool keyed = keys_.size() == items_.size() && !keys_.empty() && NameSortKey(text, key);
  std::size_t low = 0;
  std::size_t high = items_.size();
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    const int order = keyed ? keys_[middle].compare(key) : CompareNames(items_[middle], text);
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
