// A sequence of values appended in fixed blocks that never move. Growing copies nothing and the
// spare room is at most one block, where a std::vector holds up to as much again as it uses and,
// while it grows, the old and the new array at once. Reading costs one indirection more.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace veltrane {

template <typename T, std::size_t kBlockShift = 12>
class TBlockVector {
 public:
  void PushBack(const T& value) {
    if ((size_ & kMask) == 0) {
      blocks_.push_back(std::make_unique_for_overwrite<T[]>(kBlock));
    }
    blocks_.back()[size_ & kMask] = value;
    ++size_;
  }
  T& operator[](std::size_t index) { return blocks_[index >> kBlockShift][index & kMask]; }
  const T& operator[](std::size_t index) const {
    return blocks_[index >> kBlockShift][index & kMask];
  }
  T& Back() { return (*this)[size_ - 1]; }
  const T& Back() const { return (*this)[size_ - 1]; }
  std::size_t Size() const { return size_; }
  bool Empty() const { return size_ == 0; }
  // Drops every value and gives back all blocks.
  void Clear() {
    blocks_.clear();
    size_ = 0;
  }

 private:
  static constexpr std::size_t kBlock = std::size_t{1} << kBlockShift;
  static constexpr std::size_t kMask = kBlock - 1;
  std::vector<std::unique_ptr<T[]>> blocks_;
  std::size_t size_ = 0;
};

}  // namespace veltrane
