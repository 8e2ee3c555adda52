// Folders that a run could not read or could not put on disk, and why.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace veltrane {

struct TFolderFailure {
  std::string Folder;
  std::error_code Reason;
};

// While one is alive, the folder scans and lookups of the thread that made it, and of the helpers
// that thread starts, note here every folder they could not read: one that could not be opened
// for any reason but its absence (a folder that is not there looks empty, as it should), and one
// whose reading failed partway. Such a folder looks empty, or holds only what was read of it, so
// whoever shows the rows must also say that these folders could not be read. Made and destroyed
// on one thread; they nest, the inner one hearing everything while it lives.
class TReadFailures {
 public:
  TReadFailures() : previous_(current_) { current_ = this; }
  ~TReadFailures() { current_ = previous_; }
  TReadFailures(const TReadFailures&) = delete;
  TReadFailures& operator=(const TReadFailures&) = delete;

  // The notes in force on the calling thread, or nullptr; and the call by which a helper puts
  // those of the thread that started it in force on itself.
  static TReadFailures* Current() { return current_; }
  static void Use(TReadFailures* failures) { current_ = failures; }

  // Notes `folder` with the reason `error`; the first reason noted for a folder is kept. May be
  // called on several threads at once.
  void Note(std::string_view folder, std::error_code error) {
    const std::lock_guard lock(mutex_);
    folders_.try_emplace(std::string(folder), error);
  }

  // Every folder noted so far, ordered by its bytes.
  std::vector<TFolderFailure> Folders() const {
    const std::lock_guard lock(mutex_);
    std::vector<TFolderFailure> folders;
    folders.reserve(folders_.size());
    for (const auto& [folder, error] : folders_) {
      folders.push_back({folder, error});
    }
    return folders;
  }

 private:
  static inline thread_local TReadFailures* current_ = nullptr;
  mutable std::mutex mutex_;
  std::map<std::string, std::error_code> folders_;
  TReadFailures* previous_;
};

}  // namespace veltrane
