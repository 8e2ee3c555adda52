#include "name_list.h"

#include <algorithm>
#include <cstdint>

#include "helper_threads.h"
#include "platform.h"
#include "varint.h"

namespace veltrane {

namespace {

// The smallest and the largest block a list takes at a time: a folder's few names cost a small
// one, a tree's folders many large ones.
constexpr std::size_t kFirstBlock = 256;
constexpr std::size_t kLargestBlock = 64 * 1024;

}  // namespace

std::string_view TNameList::Text(const char* entry) {
  std::uint64_t length = 0;
  entry = GetVarint(entry, length);
  return {entry, static_cast<std::size_t>(length)};
}

void TNameList::Add(std::string_view text) {
  ForgetKeys();
  const std::size_t bytes = VarintSize(text.size()) + text.size();
  if (blocks_.empty() || blockSize_ - blockUsed_ < bytes) {
    // Each block as large as all before it, within bounds, so a list's room is mostly in use.
    blockSize_ = std::max(bytes, std::clamp(bytes_, kFirstBlock, kLargestBlock));
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(blockSize_));
    blockUsed_ = 0;
    bytes_ += blockSize_;
  }
  char* const entry = blocks_.back().get() + blockUsed_;
  std::copy(text.begin(), text.end(), PutVarint(entry, text.size()));
  blockUsed_ += bytes;
  items_.push_back(entry);
}

void TNameList::Clear() {
  ForgetKeys();
  items_.clear();
  blocks_.clear();
  blockSize_ = 0;
  blockUsed_ = 0;
  bytes_ = 0;
}

void TNameList::Delete(std::size_t index) {
  ForgetKeys();
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
}

void TNameList::DeletePositions(const std::vector<std::size_t>& positions) {
  ForgetKeys();
  const std::size_t count = items_.size();
  std::size_t kept = 0;
  std::size_t next = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (next < positions.size() && positions[next] == i) {
      ++next;
      continue;
    }
    items_[kept++] = items_[i];
  }
  items_.resize(kept);
  if (kept < count - kept) {
    // Most entries went (a tree's folders that the other tree has too): their bytes go back.
    TNameList rest;
    rest.items_.reserve(kept);
    for (const char* entry : items_) {
      rest.Add(Text(entry));
    }
    *this = std::move(rest);
  }
}

void TNameList::Sort() {
  ForgetKeys();
  std::sort(items_.begin(), items_.end(), [](const char* a, const char* b) {
    const int order = CompareNames(Text(a), Text(b));
    return order != 0 ? order < 0 : Text(a) < Text(b);
  });
}

namespace {

// Names keyed and sorted per run on one helper; a single folder of many thousands of names then
// costs a fraction of its collation on the calling thread. Lists up to this size stay on it.
constexpr std::size_t kNamesPerRun = 8192;

// An entry of the sort: the first bytes of its key, most significant first, decide most
// comparisons without touching the key itself.
struct TKeyed {
  std::uint64_t Prefix;
  std::size_t Index;
};

std::uint64_t KeyPrefix(std::string_view key) {
  std::uint64_t prefix = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    prefix = prefix << 8 | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0);
  }
  return prefix;
}

}  // namespace

void TNameList::SortWithKeys() {
  ForgetKeys();
  const std::size_t count = items_.size();
  // Each run's keys go one after another into a buffer of the run's own: one allocation per run,
  // not one per name, where the helpers' allocations would wait for each other (Wine's heap takes
  // a lock for each).
  const std::size_t runs = std::max<std::size_t>(1, (count + kNamesPerRun - 1) / kNamesPerRun);
  std::vector<std::string> pools(runs);
  std::vector<std::string_view> keys(count);
  std::vector<TKeyed> order(count);
  // Equal keys are names CompareNames calls equal: their bytes order them, as in Sort.
  const auto less = [&](const TKeyed& a, const TKeyed& b) {
    if (a.Prefix != b.Prefix) {
      return a.Prefix < b.Prefix;
    }
    const int byKey = keys[a.Index].compare(keys[b.Index]);
    return byKey != 0 ? byKey < 0 : Text(items_[a.Index]) < Text(items_[b.Index]);
  };
  // Each run's keys and order are its own slot; the runs are merged on this thread afterwards.
  std::vector<char> keyed(runs, 1);
  RunPipeline(
      runs, runs,
      [&](std::size_t run) {
        const std::size_t begin = run * kNamesPerRun;
        const std::size_t end = std::min(count, begin + kNamesPerRun);
        std::string& pool = pools[run];
        std::string key;
        std::vector<std::size_t> ends(end - begin);
        for (std::size_t i = begin; i < end; ++i) {
          if (!NameSortKey(Text(items_[i]), key)) {
            keyed[run] = 0;
            return;
          }
          pool.append(key);
          ends[i - begin] = pool.size();
        }
        // The pool is whole: its keys can be pointed at.
        std::size_t start = 0;
        for (std::size_t i = begin; i < end; ++i) {
          keys[i] = std::string_view(pool).substr(start, ends[i - begin] - start);
          start = ends[i - begin];
          order[i] = {KeyPrefix(keys[i]), i};
        }
        std::sort(order.begin() + static_cast<std::ptrdiff_t>(begin),
                  order.begin() + static_cast<std::ptrdiff_t>(end), less);
      },
      [](std::size_t) {});
  if (std::find(keyed.begin(), keyed.end(), 0) != keyed.end()) {
    Sort();
    return;
  }
  std::vector<TKeyed> merged(count);
  for (std::size_t width = kNamesPerRun; width < count; width *= 2) {
    for (std::size_t begin = 0; begin < count; begin += 2 * width) {
      const auto first = order.begin() + static_cast<std::ptrdiff_t>(begin);
      const auto middle =
          order.begin() + static_cast<std::ptrdiff_t>(std::min(count, begin + width));
      const auto last =
          order.begin() + static_cast<std::ptrdiff_t>(std::min(count, begin + 2 * width));
      std::merge(first, middle, middle, last, merged.begin() + static_cast<std::ptrdiff_t>(begin),
                 less);
    }
    order.swap(merged);
  }
  std::vector<const char*> items(count);
  keys_.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    items[i] = items_[order[i].Index];
    keys_[i] = keys[order[i].Index];
  }
  items_ = std::move(items);
  // The pools move with their buffers, which the keys point into.
  keyBytes_ = std::move(pools);
}

std::vector<std::size_t> TNameList::PositionsFoundIn(const TNameList& other) const {
  std::vector<std::size_t> positions;
  const bool keyed = !items_.empty() && keys_.size() == items_.size() &&
                     other.keys_.size() == other.items_.size() && !other.keys_.empty();
  if (!keyed) {
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (other.Find(Text(items_[i]))) {
        positions.push_back(i);
      }
    }
    return positions;
  }
  // Both in key order: one pass over the two, equal keys being equal names.
  std::size_t j = 0;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    while (j < other.keys_.size() && other.keys_[j] < keys_[i]) {
      ++j;
    }
    if (j == other.keys_.size()) {
      break;
    }
    if (other.keys_[j] == keys_[i]) {
      positions.push_back(i);
    }
  }
  return positions;
}

bool TNameList::Find(std::string_view text) const {
  std::string key;
  const bool keyed = keys_.size() == items_.size() && !keys_.empty() && NameSortKey(text, key);
  std::size_t low = 0;
  std::size_t high = items_.size();
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    const int order = keyed ? keys_[middle].compare(key) : CompareNames(Text(items_[middle]), text);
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

TNameList FolderNamesIn(const std::string& folder) {
  TNameList names;
  TFolderScan scan(folder, kFolderMask);
  TSearchRec entry;
  while (scan.Next(entry)) {
    if ((entry.Attr & faDirectory) != 0 && entry.Name != "." && entry.Name != "..") {
      names.Add(entry.Name);
    }
  }
  names.Sort();
  return names;
}

}  // namespace veltrane
