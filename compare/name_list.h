// An ordered list of texts: filled by appending, read and removed by position, sorted in place on
// request and searched by binary search after such a sort. It never re-sorts by itself.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

class TNameList {
 public:
  void Add(std::string text) {
    keys_.clear();
    items_.push_back(std::move(text));
  }
  void Clear() {
    keys_.clear();
    items_.clear();
  }
  // Removes the entry at `index`; later entries move down by one.
  void Delete(std::size_t index);
  // Removes the entries at the given ascending positions in one pass: the same result as
  // deleting positions[k] - k for k = 0, 1, ... but linear in the list's length.
  void DeletePositions(const std::vector<std::size_t>& positions);
  std::size_t Count() const { return items_.size(); }
  const std::string& operator[](std::size_t index) const { return items_[index]; }

  // Sorts in place by CompareNames. Not stable; duplicates stay.
  void Sort();
  // The same order, but where the platform has sort keys (NameSortKey) each entry is collated
  // once and its key kept for Find until the list next changes: for the many short names of one
  // folder, where a collation per comparison would dominate. The keys cost memory meanwhile.
  // A long list is keyed and sorted in runs on helper threads, then merged on this one.
  void SortWithKeys();
  // Binary search for an entry equal to `text` under CompareNames; the list must be sorted.
  // Costs one collation of `text` while the keys of SortWithKeys are kept, else one per step.
  bool Find(std::string_view text) const;
  // The ascending positions of the entries that `other` holds: those for which other.Find would
  // return true. Both lists must be sorted; where both kept the keys of SortWithKeys this is one
  // pass over the two lists, else one Find per entry.
  std::vector<std::size_t> PositionsFoundIn(const TNameList& other) const;

  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::vector<std::string> items_;
  std::vector<std::string> keys_;  // NameSortKey of each entry after Sort, else empty
};

// The names of the folders directly inside `folder`, hidden and system ones included, sorted:
// what a folder picker offers below the open folder. An unreadable folder has none.
TNameList FolderNamesIn(const std::string& folder);

}  // namespace veltrane
