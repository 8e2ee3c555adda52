#include "comparison_run.h"

#include <atomic>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "comparison_list.h"
#include "folder_listing.h"
#include "folder_reading.h"
#include "helper_threads.h"
#include "join_path.h"
#include "name_list.h"
#include "platform.h"
#include "stop_request.h"
#include "subfolders.h"

namespace veltrane {

namespace {

// Ends a stopped run from wherever the request is seen: the walks and pipelines it unwinds stop
// their helpers on the way, and RunComparison catches it.
struct TStopped {};

// RunComparison's work, in its three steps; `stopWhenAsked` throws TStopped once a stop is
// requested. Every collected path starts with its root's prefix, so what follows it is the
// relative part.
class TTreeComparison {
 public:
  TTreeComparison(TComparisonList& list, TNameList& sourceFolders, TNameList& targetFolders,
                  std::string_view sourceRoot, std::string_view targetRoot,
                  const TRunProgress& progress, const TCollectProgress& collecting,
                  const std::function<void()>& stopWhenAsked)
      : list_(list),
        sourceFolders_(sourceFolders),
        targetFolders_(targetFolders),
        sourceRoot_(sourceRoot),
        targetRoot_(targetRoot),
        sourcePrefix_(JoinPath(sourceRoot, "")),
        targetPrefix_(JoinPath(targetRoot, "")),
        progress_(progress),
        collecting_(collecting),
        stopWhenAsked_(stopWhenAsked) {}

  void Run() {
    // The folders below the roots are opened from handles on them.
    const TRootHandles roots({sourceRoot_, targetRoot_});
    ListRootsAndSourceFolders();
    CollectTargetFolders();
    ListTargetOnlyFolders();
  }

 private:
  // Step one: the roots' files against each other, then every source folder, collected and
  // listed from one reading of it. The source-led listing reads each target folder it looks up in
  // for its subfolders too (POSIX through the handle the lookups opened, Windows from the one
  // reading its lookups made), so that the target's collection reads only the folders no source
  // folder led to. The target root, which no source folder leads to, is read meanwhile (in a flat
  // tree, most of the names).
  void ListRootsAndSourceFolders() {
    RunBeside(
        [&] {
          sourceFolders_.Clear();
          ResetColumns(list_);
          CompareTopFolders(list_, sourceRoot_, targetRoot_);
          FolderListed();
          // A source folder counts as found once it is listed, after the listing's own report.
          CollectAndListSourceFolders(
              list_, sourceRoot_, targetPrefix_, sourceFolders_,
              [&] {
                FolderListed();
                sourceFound_.store(sourceFolders_.Count(), std::memory_order_relaxed);
                FoldersFound();
              },
              &sourceLed_, &targetSubfolders_);
        },
        [&] { ReadRootSubfolders(targetRoot_, targetRootSubfolders_); });
  }

  // Step two: the target's folders, each read where the listing did not read it already. The
  // rows and both folder lists are those of collecting the target by itself.
  void CollectTargetFolders() {
    // Each source folder by its position in collection order. Most target folders have a source
    // folder of the very same bytes, which this finds without a collation.
    sourcePositions_.reserve(sourceFolders_.Count());
    for (std::size_t n = 0; n < sourceFolders_.Count(); ++n) {
      sourcePositions_.emplace(sourceFolders_[n], n);
    }
    const TKnownSubfolders readByListing = [&](const std::string& path,
                                               std::vector<TWalkFolder>& subfolders) {
      if (path == targetRoot_) {  // the walk's root, the only path this short
        subfolders = std::move(targetRootSubfolders_);
        return true;
      }
      if (path.size() <= targetPrefix_.size()) {
        return false;
      }
      std::string sourcePath(sourcePrefix_);
      sourcePath.append(path, targetPrefix_.size());
      const auto at = sourcePositions_.find(sourcePath);
      return at != sourcePositions_.end() && targetSubfolders_.Get(at->second, path, subfolders);
    };
    targetFolders_.Clear();
    // Helpers join this walk only where its reads wait for the disk: beside the source-led
    // listing, that keeps the cores busy meanwhile; after it, most folders are read already.
    CollectSubfolders(
        targetRoot_, targetFolders_,
        [&](std::size_t collected) {
          // Also on the thread beside the listing, which must not read on after a stop.
          stopWhenAsked_();
          targetFound_.store(collected, std::memory_order_relaxed);
          FoldersFound();
        },
        TWalkHelpers::WhenSlow, readByListing);
    targetSubfolders_ = {};
  }

  // Step three: every target folder that no source folder is the counterpart of, in name order,
  // led by the target side.
  void ListTargetOnlyFolders() {
    sourceFolders_.Sort();
    const std::unordered_set<std::string_view> listedAsSpelled(sourceLed_.Spelled.begin(),
                                                               sourceLed_.Spelled.end());
    // Mostly every target folder: the positions at once rather than by doubling, at the run's
    // peak.
    std::vector<std::size_t> matched;
    matched.reserve(targetFolders_.Count());
    std::string candidate;
    for (std::size_t n = 0; n < targetFolders_.Count(); ++n) {
      candidate.assign(sourcePrefix_).append(targetFolders_[n], targetPrefix_.size());
      // The binary search is left for what else the platform's order calls equal.
      if (sourcePositions_.contains(candidate) || sourceFolders_.Find(candidate) ||
          listedAsSpelled.contains(targetFolders_[n])) {
        matched.push_back(n);
      }
    }
    sourcePositions_ = {};
    targetFolders_.DeletePositions(matched);
    // Sorting what is left gives the order that sorting first would have left it in.
    targetFolders_.Sort();

    TCounterpartSpellings targetLed;
    targetLed.CounterpartFolders = &sourceFolders_;
    ListFolderPairs(
        list_, targetFolders_, targetPrefix_.size(), sourcePrefix_, TListingMode::TargetLed,
        [&] { FolderListed(); }, &targetLed);
  }

  void FolderListed() {
    ++foldersListed_;
    if (progress_) {
      progress_(foldersListed_, list_.RowCount());
    }
    stopWhenAsked_();
  }

  void FoldersFound() {
    if (collecting_) {
      collecting_(sourceFound_.load(std::memory_order_relaxed) +
                  targetFound_.load(std::memory_order_relaxed));
    }
    stopWhenAsked_();
  }

  TComparisonList& list_;
  TNameList& sourceFolders_;
  TNameList& targetFolders_;
  const std::string_view sourceRoot_;
  const std::string_view targetRoot_;
  const std::string sourcePrefix_;
  const std::string targetPrefix_;
  const TRunProgress& progress_;
  const TCollectProgress& collecting_;
  const std::function<void()>& stopWhenAsked_;

  std::size_t foldersListed_ = 0;
  std::atomic<std::size_t> sourceFound_ = 0;
  std::atomic<std::size_t> targetFound_ = 0;
  // Target folders that a source folder of another spelling was listed against.
  TCounterpartSpellings sourceLed_;
  // The target folders that the source-led listing read, under their source folder's position,
  // and the target root's subfolders, read beside it.
  TSubfolderReadings targetSubfolders_;
  std::vector<TWalkFolder> targetRootSubfolders_;
  std::unordered_map<std::string_view, std::size_t> sourcePositions_;
};

}  // namespace

bool RunComparison(TComparisonList& list, TNameList& sourceFolders, TNameList& targetFolders,
                   std::string_view sourceRoot, std::string_view targetRoot,
                   const TRunProgress& progress, const TCollectProgress& collecting,
                   const TStopRequest* stop) {
  try {
    const std::function<void()> stopWhenAsked = [stop] {
      if (stop != nullptr && stop->Requested()) {
        throw TStopped{};
      }
    };
    TTreeComparison(list, sourceFolders, targetFolders, sourceRoot, targetRoot, progress,
                    collecting, stopWhenAsked)
        .Run();
  } catch (const TStopped&) {
    return false;
  }
  return true;
}

}  // namespace veltrane
