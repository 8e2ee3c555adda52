// The registry of a platform's named temporary files, which the process's end on an interrupt
// (a signal on POSIX, a console control event on Windows) clears: what both sides share of it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

namespace veltrane {

// Every temporary file that has a name, as an entry of the side's own kind. Names appear and go
// only inside naming sections; the interrupt closes the registry, so that no section starts any
// more, waits for those under way to end, and removes every name left (RemoveAll).
template <typename TEntry>
class TTemporaryRegistry {
 public:
  // The registry of the process. Never destroyed: the interrupt may use it while the process ends.
  static TTemporaryRegistry& Get() {
    static auto* registry = new TTemporaryRegistry;
    return *registry;
  }

  // A stretch of a copy in which one of its temporary names may appear or go. Once the registry
  // is closed a section never starts: the process is about to end.
  class TSection {
   public:
    TSection() : registry_(Get()) {
      std::unique_lock lock(registry_.mutex_);
      registry_.sectionEnded_.wait(lock, [&] { return !registry_.closed_; });
      ++registry_.sections_;
    }
    ~TSection() {
      {
        const std::lock_guard lock(registry_.mutex_);
        --registry_.sections_;
      }
      registry_.sectionEnded_.notify_all();
    }
    TSection(const TSection&) = delete;
    TSection& operator=(const TSection&) = delete;

    void Register(TEntry entry) const {
      const std::lock_guard lock(registry_.mutex_);
      registry_.entries_.push_back(std::move(entry));
    }
    void Forget(const TEntry& entry) const {
      const std::lock_guard lock(registry_.mutex_);
      std::vector<TEntry>& entries = registry_.entries_;
      for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i] == entry) {
          entries[i] = std::move(entries.back());
          entries.pop_back();
          return;
        }
      }
    }

   private:
    TTemporaryRegistry& registry_;
  };

  // Closes the registry, waits for the sections under way to end and calls remove(entry) for
  // every name left. The lock is never given back: no copy names a file after this, until the
  // process ends.
  template <typename TRemove>
  void RemoveAll(const TRemove& remove) {
    std::unique_lock lock(mutex_);
    closed_ = true;
    sectionEnded_.wait(lock, [&] { return sections_ == 0; });
    for (const TEntry& entry : entries_) {
      remove(entry);
    }
    lock.release();
  }

 private:
  TTemporaryRegistry() = default;
  std::mutex mutex_;
  std::condition_variable sectionEnded_;
  std::vector<TEntry> entries_;
  std::size_t sections_ = 0;
  bool closed_ = false;
};

}  // namespace veltrane
