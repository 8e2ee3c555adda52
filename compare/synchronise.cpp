#include "synchronise.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "comparison_list.h"
#include "directory_entry.h"
#include "helper_threads.h"
#include "platform.h"
#include "stop_request.h"

namespace veltrane {

namespace {

// A row that a sync copies: ticked, with a mark that says which way.
bool IsRowToCopy(const TComparisonList& list, std::size_t row) {
  if (!list.Ticked(row)) {
    return false;
  }
  const std::string_view mark = RowMark(list, row);
  return mark == ">" || mark == "<";
}

void TickWhere(TComparisonList& list, std::string_view mark) {
  for (std::size_t row = 0; row < list.RowCount(); ++row) {
    if (RowMark(list, row) == mark) {
      list.SetTicked(row, true);
    }
  }
}

void SetAll(TComparisonList& list, bool ticked) {
  for (std::size_t row = 0; row < list.RowCount(); ++row) {
    list.SetTicked(row, ticked);
  }
}

// A caption names a file in the row's folder; anything that would reach elsewhere is refused.
bool IsPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find('\0') == std::string_view::npos && !HoldsNameSeparator(name);
}

std::string JoinUnconditionally(std::string_view folder, std::string_view name) {
  std::string path;
  path.reserve(folder.size() + 1 + name.size());
  path.append(folder).push_back(kSeparator);
  path.append(name);
  return path;
}

// How a copy that did not happen counts: a row whose files changed since the comparison, or
// while the copy was written, is skipped; anything else failed.
TSyncOutcome OutcomeOf(std::error_code error) {
  if (!error) {
    return TSyncOutcome::Copied;
  }
  if (error == TCopyError::ChangedSinceComparison || error == TCopyError::NoTime ||
      error == TCopyError::DestinationChangedDuringCopy ||
      error == TCopyError::SourceChangedDuringCopy) {
    return TSyncOutcome::Skipped;
  }
  return TSyncOutcome::Failed;
}

// The folders of a row's two files as the comparison saw them, the one copied from and the one
// copied into; and whether the row is the sync's first into its folder, which clears that folder
// of what runs ended outright left there.
struct TCopyFolders {
  TFileId From;
  TFileId To;
  bool FirstInto = false;
};

// What a failed copy's leftover means for the user, as the row's report says it.
std::string LeftoverText(const TLeftover& leftover) {
  switch (leftover.Kind) {
    case TLeftover::Copy:
      return "the unfinished copy stays beside the destination as " + leftover.Name;
    case TLeftover::Replaced:
      return "the destination holds the new copy; the file it held is kept beside it as " +
             leftover.Name;
    case TLeftover::Unknown:
      break;
  }
  return "a file that cannot be told stays beside the destination as " + leftover.Name;
}

// The comparison may be old: copy only while the file being copied is still strictly newer than
// the one it replaces, or that one is gone, judged on the very files the copy has opened.
std::error_code CopyIfStillNewer(TSyncEvent& event, const TCopyFolders& folders) {
  TSafeCopy copy;
  if (std::error_code error = copy.Open(event.From, event.To, folders.To, folders.From)) {
    TSearchRec source;
    return error == std::errc::no_such_file_or_directory && !LookupFile(event.From, source)
               ? TCopyError::SourceMissing
               : error;
  }
  if (copy.Source().Time == kNoTime) {
    return TCopyError::NoTime;
  }
  TSearchRec destination;
  if (copy.Destination(destination)) {
    if (destination.Time == kNoTime) {
      return TCopyError::NoTime;
    }
    if (CompareTimes(copy.Source().Time, destination.Time) <= 0) {
      return TCopyError::ChangedSinceComparison;
    }
  }
  const std::error_code error = copy.Commit(TFolderFlush::Later);
  if (!copy.Leftover().Name.empty()) {
    event.Detail = LeftoverText(copy.Leftover());
  }
  return error;
}

// Whether a copy may have failed only for what the copies beside it held: space on the disk, or
// open files.
bool WorthTryingAlone(std::error_code error) {
#ifdef EDQUOT
  if (error == std::error_code(EDQUOT, std::generic_category())) {
    return true;
  }
#endif
  return error == std::errc::no_space_on_device || error == std::errc::too_many_files_open ||
         error == std::errc::too_many_files_open_in_system;
}

// Copies run side by side, except that one which ran out of space or of open files is tried once
// more alone: a file that fits must not fail only because a larger one, doomed anyway, held the
// space beside it, nor for the handles that the copies beside it held.
class TCopyGate {
 public:
  void EnterBeside() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !alone_ && waitingAlone_ == 0; });
    ++running_;
  }
  void LeaveBeside() {
    {
      const std::lock_guard lock(mutex_);
      --running_;
    }
    changed_.notify_all();
  }
  void EnterAlone() {
    std::unique_lock lock(mutex_);
    ++waitingAlone_;
    changed_.wait(lock, [&] { return !alone_ && running_ == 0; });
    --waitingAlone_;
    alone_ = true;
  }
  void LeaveAlone() {
    {
      const std::lock_guard lock(mutex_);
      alone_ = false;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t running_ = 0;
  std::size_t waitingAlone_ = 0;
  bool alone_ = false;
};

std::error_code CopyRow(TSyncEvent& event, const TCopyFolders& folders, TCopyGate& gate) {
  if (folders.FirstInto) {
    RemoveLeftoverTemporaries(DestinationFolder(event.To), folders.To);
  }
  gate.EnterBeside();
  std::error_code error;
  try {
    error = CopyIfStillNewer(event, folders);
  } catch (...) {
    gate.LeaveBeside();
    throw;
  }
  gate.LeaveBeside();
  if (!WorthTryingAlone(error)) {
    return error;
  }
  event.Detail.clear();
  gate.EnterAlone();
  try {
    error = CopyIfStillNewer(event, folders);
  } catch (...) {
    gate.LeaveAlone();
    throw;
  }
  gate.LeaveAlone();
  return error;
}

// Rows whose copies are prepared at a time, and copies that may be under way at once: no more
// than the files the process may still open allow, at the most a copy holds open (its two
// folders, its source, its copy and a folder read beside them) and a few to spare.
constexpr std::size_t kBatchRows = 4096;
constexpr std::size_t kCopiesAhead = 64;
constexpr std::size_t kFilesPerCopy = 5;
constexpr std::size_t kFilesSpared = 4;

std::size_t CopiesAhead() {
  const std::size_t spare = OpenFilesToSpare();
  return std::clamp<std::size_t>(spare > kFilesSpared ? (spare - kFilesSpared) / kFilesPerCopy : 1,
                                 1, kCopiesAhead);
}

// The last part of a path, folded as the most folding file system would fold it: two copies whose
// files may be one and the same (the same name reached through different folder texts or a linked
// folder, or a name differing only in case or composition on a file system that ignores them)
// share it. Every name is folded by the platform, ASCII ones too: the Kelvin sign is a 'k' to some.
std::string NameKey(std::string_view path) {
  const std::size_t slash = path.find_last_of(kSeparator == '/' ? "/" : "\\/:");
  std::string key;
  FoldedNameKey(slash == std::string_view::npos ? path : path.substr(slash + 1), key);
  return key;
}

}  // namespace

std::vector<std::size_t> PlanBatch(const std::vector<TSyncEvent>& batch) {
  std::vector<std::size_t> after(batch.size(), 0);
  std::unordered_map<std::string, std::size_t> lastUse;  // name key -> last row using it, plus one
  std::size_t lastLink = 0;
  for (std::size_t j = 0; j < batch.size(); ++j) {
    const TSyncEvent& event = batch[j];
    if (event.Outcome == TSyncOutcome::Failed) {
      continue;  // refused before touching any file
    }
    std::size_t wait = lastLink;
    std::string keys[2] = {NameKey(event.From), NameKey(event.To)};
    const std::size_t distinct = keys[0] == keys[1] ? 1 : 2;
    for (std::size_t k = 0; k < distinct; ++k) {
      auto [use, fresh] = lastUse.try_emplace(std::move(keys[k]), j + 1);
      if (!fresh) {
        wait = std::max(wait, use->second);
        use->second = j + 1;
      }
    }
    // A file reached through a symbolic link of another name could be any other row's file.
    if (IsSymbolicLink(event.From) || IsSymbolicLink(event.To)) {
      wait = j;  // after every earlier row, and every later row after this one
      lastLink = j + 1;
    }
    after[j] = wait;
  }
  return after;
}

namespace {

// Copies a batch of rows as Synchronise does one by one, with the copies (and their waits for the
// disk) overlapping on helper threads, each row starting once the leading rows `after` names for
// it have ended, and reports each row's position to `done` in row order. A row waits only for rows
// before it, which RunPipeline allows.
void RunBatch(std::vector<TSyncEvent>& batch, const std::vector<TCopyFolders>& folderIds,
              const std::vector<std::size_t>& after, std::size_t ahead, const TStopRequest* stop,
              std::size_t& notStarted, const std::function<void(std::size_t)>& done) {
  // Rows a stop kept from starting; each is written by its own produce, read after it.
  std::vector<char> stopped(batch.size(), 0);
  TCopyGate gate;
  std::mutex mutex;
  std::condition_variable ended;
  std::size_t reported = 0;  // leading rows of the batch that have ended and been reported
  bool abandoned = false;    // an exception ends the batch: rows still waiting give up
  const auto abandon = [&] {
    {
      const std::lock_guard lock(mutex);
      abandoned = true;
    }
    ended.notify_all();
  };
  RunPipeline(
      batch.size(), ahead,
      [&](std::size_t j) {
        TSyncEvent& event = batch[j];
        if (stop != nullptr && stop->Requested()) {
          stopped[j] = 1;
          return;
        }
        if (event.Outcome == TSyncOutcome::Failed) {
          return;
        }
        {
          std::unique_lock lock(mutex);
          ended.wait(lock, [&] { return abandoned || reported >= after[j]; });
          if (abandoned) {
            return;
          }
        }
        try {
          event.Reason = CopyRow(event, folderIds[j], gate);
          event.Outcome = OutcomeOf(event.Reason);
        } catch (...) {
          abandon();
          throw;
        }
      },
      [&](std::size_t j) {
        try {
          if (stopped[j] != 0) {
            ++notStarted;
          } else {
            done(j);
          }
        } catch (...) {
          abandon();
          throw;
        }
        {
          const std::lock_guard lock(mutex);
          reported = j + 1;
        }
        ended.notify_all();
      },
      THelperWork::Flushes);
}

}  // namespace

const char* OutcomeWord(TSyncOutcome outcome) {
  switch (outcome) {
    case TSyncOutcome::Copied:
      return "copied";
    case TSyncOutcome::Skipped:
      return "skipped";
    case TSyncOutcome::Failed:
      break;
  }
  return "failed";
}

void SelectAll(TComparisonList& list) {
  SetAll(list, true);
}

void SelectNewerSource(TComparisonList& list) {
  TickWhere(list, ">");
}

void SelectNewerTarget(TComparisonList& list) {
  TickWhere(list, "<");
}

void UnselectAll(TComparisonList& list) {
  SetAll(list, false);
}

TSyncReport Synchronise(const TComparisonList& list, const TSyncObserver& observer,
                        const TStopRequest* stop) {
  TSyncReport report;
  const std::size_t ahead = CopiesAhead();
  // Destination folders to flush, each once, with the identity the copies into it checked.
  std::vector<std::pair<std::string, TFileId>> folders;
  std::unordered_set<std::string> foldersSeen;
  // Destination folders that a row of this sync copies into, whose leftovers are cleared.
  std::unordered_set<std::string> foldersCleared;
  const auto flushFolders = [&] {
    // Every copied file's data went to disk before it replaced its destination; the folders'
    // entries follow here, once per folder.
    std::vector<std::error_code> errors(folders.size());
    RunPipeline(
        folders.size(), ahead,
        [&](std::size_t n) { errors[n] = FlushFolder(folders[n].first, folders[n].second); },
        [](std::size_t) {}, THelperWork::Flushes);
    for (std::size_t n = 0; n < folders.size(); ++n) {
      if (errors[n]) {
        report.FoldersNotFlushed.push_back({folders[n].first, errors[n]});
      }
    }
  };
  std::vector<TSyncEvent> batch;
  std::vector<TCopyFolders> folderIds;
  std::size_t row = 0;
  try {
    while (row < list.RowCount() && (stop == nullptr || !stop->Requested())) {
      // The rows are read on this thread only, a batch at a time, so the pending paths stay few.
      batch.clear();
      folderIds.clear();
      for (; row < list.RowCount() && batch.size() < kBatchRows; ++row) {
        if (!IsRowToCopy(list, row)) {
          continue;
        }
        const std::string_view mark = RowMark(list, row);
        const std::string_view caption = list.Caption(row);
        const std::string_view sourceFolder = list.SubItem(row, kSourceFolderItem).value_or("");
        const std::string_view targetFolder = list.SubItem(row, kTargetFolderItem).value_or("");
        std::string sourcePath = JoinUnconditionally(sourceFolder, caption);
        std::string targetPath =
            JoinUnconditionally(targetFolder, list.SubItem(row, kTargetNameItem).value_or(""));
        TSyncEvent& event = batch.emplace_back();
        event.Row = row;
        event.Outcome = TSyncOutcome::Copied;
        event.From = mark == ">" ? std::move(sourcePath) : std::move(targetPath);
        event.To = mark == ">" ? std::move(targetPath) : std::move(sourcePath);
        TCopyFolders& ids = folderIds.emplace_back();
        ids.From = list.FolderIdentityOf(mark == ">" ? sourceFolder : targetFolder);
        ids.To = list.FolderIdentityOf(mark == ">" ? targetFolder : sourceFolder);
        if (!IsPlainName(caption)) {
          event.Outcome = TSyncOutcome::Failed;
          event.Reason = TCopyError::BadName;
        } else {
          ids.FirstInto = foldersCleared.insert(DestinationFolder(event.To)).second;
        }
      }
      RunBatch(batch, folderIds, PlanBatch(batch), ahead, stop, report.NotStarted,
               [&](std::size_t j) {
                 TSyncEvent& event = batch[j];
                 switch (event.Outcome) {
                   case TSyncOutcome::Copied:
                     ++report.Copied;
                     if (std::string folder = DestinationFolder(event.To);
                         foldersSeen.insert(folder).second) {
                       folders.emplace_back(std::move(folder), folderIds[j].To);
                     }
                     break;
                   case TSyncOutcome::Skipped:
                     ++report.Skipped;
                     break;
                   case TSyncOutcome::Failed:
                     ++report.Failed;
                     break;
                 }
                 event.SoFar = report;
                 if (observer) {
                   observer(event);
                 }
               });
    }
    // The rows a stop left before their batch was read.
    for (; row < list.RowCount(); ++row) {
      report.NotStarted += IsRowToCopy(list, row) ? 1 : 0;
    }
  } catch (...) {
    // The copies that ended before the walk was given up are in place; their folders still go
    // to disk.
    flushFolders();
    throw;
  }
  flushFolders();
  return report;
}

}  // namespace veltrane
