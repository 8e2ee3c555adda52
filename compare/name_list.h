// An ordered list of texts: filled by appending, read and removed by position, sorted in place on
// request and searched by binary search after such a sort. It never re-sorts by itself.
// The texts' bytes are packed in blocks, one pointer an entry beside them: a list of a tree's
// folders costs the paths' bytes and little more. A removed entry's bytes stay until Clear, or
// until DeletePositions removes most of the list.
#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

class TNameList {
 public:
  void Add(std::string_view text);
  void Clear();
  // Removes the entry at `index`; later entries move down by one.
  void Delete(std::size_t index);
  // Removes the entries at the given ascending positions in one pass: the same result as
  // deleting positions[k] - k for k = 0, 1, ... but linear in the list's length.
  void DeletePositions(const std::vector<std::size_t>& positions);
  std::size_t Count() const { return items_.size(); }
  // Valid until the list is cleared or destroyed.
  std::string_view operator[](std::size_t index) const { return Text(items_[index]); }

  // Sorts in place by CompareNames, names it calls equal by their bytes (two spellings that one
  // file system takes for one name, both held by another seen through it), so that the order
  // never depends on the sort's algorithm. Duplicates stay.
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

  class TIterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;

    TIterator() = default;
    explicit TIterator(const char* const* at) : at_(at) {}
    std::string_view operator*() const { return Text(*at_); }
    std::string_view operator[](difference_type n) const { return Text(at_[n]); }
    TIterator& operator++() {
      ++at_;
      return *this;
    }
    TIterator operator++(int) { return TIterator(at_++); }
    TIterator& operator--() {
      --at_;
      return *this;
    }
    TIterator operator--(int) { return TIterator(at_--); }
    TIterator& operator+=(difference_type n) {
      at_ += n;
      return *this;
    }
    TIterator& operator-=(difference_type n) {
      at_ -= n;
      return *this;
    }
    friend TIterator operator+(TIterator it, difference_type n) { return it += n; }
    friend TIterator operator+(difference_type n, TIterator it) { return it += n; }
    friend TIterator operator-(TIterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(TIterator a, TIterator b) { return a.at_ - b.at_; }
    friend auto operator<=>(const TIterator&, const TIterator&) = default;

   private:
    const char* const* at_ = nullptr;
  };
  TIterator begin() const { return TIterator(items_.data()); }
  TIterator end() const { return TIterator(items_.data() + items_.size()); }

 private:
  // An entry's bytes: their count as a LEB128 number, then the text.
  static std::string_view Text(const char* entry);
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t blockSize_ = 0;  // of the last block
  std::size_t blockUsed_ = 0;
  std::size_t bytes_ = 0;  // in all blocks
  std::vector<const char*> items_;
  // NameSortKey of each entry after SortWithKeys, else empty; the bytes are in keyBytes_, whose
  // strings move with the list without moving their bytes.
  std::vector<std::string_view> keys_;
  std::vector<std::string> keyBytes_;
  // The keys and their bytes go together: a key left without its bytes would point at freed ones.
  void ForgetKeys() {
    keys_.clear();
    keyBytes_.clear();
  }
};

// The names of the folders directly inside `folder`, hidden and system ones included, sorted:
// what a folder picker offers below the open folder. An unreadable folder has none.
TNameList FolderNamesIn(const std::string& folder);

}  // namespace veltrane
