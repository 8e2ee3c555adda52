#include "comparison_run.h"

#include <atomic>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "comparison_list.h"
#include "folder_listing.h"
#include "helper_threads.h"
#include "join_path.h"
#include "name_list.h"
#include "platform.h"
#include "stop_request.h"
#include "subfolders.h"

namespace veltrane {

namespace {

constexpr std::size_t kFoundPerTell = 32;

// POSIX lookups open their folder, which may be read for its subfolders then. Windows lookups keep
// no handle, and its walks read each folder on the calling thread: there the target's collection
// beside the source-led listing is the work done in parallel.
#ifdef _WIN32
constexpr bool kCounterpartsScannedWithLookups = false;
#else
constexpr bool kCounterpartsScannedWithLookups = true;
#endif

// Ends a stopped run from wherever the request is seen: the walks and pipelines it unwinds stop
// their helpers on the way, and RunComparison catches it.
struct TStopped {};

// RunComparison's work; `stopWhenAsked` throws TStopped once a stop is requested.
void CompareTrees(TComparisonList& list, TNameList& sourceFolders, TNameList& targetFolders,
                  std::string_view sourceRoot, std::string_view targetRoot,
                  const TRunProgress& progress, const TCollectProgress& collecting,
                  const std::function<void()>& stopWhenAsked) {
  // Every collected path starts with its root's prefix, so what follows it is the relative part.
  // The folders below the roots are opened from handles on them.
  const TRootHandles roots({sourceRoot, targetRoot});
  const std::string targetPrefix = JoinPath(targetRoot, "");
  const std::string sourcePrefix = JoinPath(sourceRoot, "");
  std::size_t foldersListed = 0;
  const auto reportProgress = [&] {
    ++foldersListed;
    if (progress) {
      progress(foldersListed, list.RowCount());
    }
    stopWhenAsked();
  };

  std::atomic<std::size_t> sourceFound = 0;
  std::atomic<std::size_t> targetFound = 0;
  const auto reportFound = [&] {
    if (collecting) {
      collecting(sourceFound.load(std::memory_order_relaxed) +
                 targetFound.load(std::memory_order_relaxed));
    }
    stopWhenAsked();
  };

  // Target folders that a source folder of another spelling was listed against.
  TCounterpartSpellings sourceLed;
  // One reading of each source folder collects its subfolders and lists its files.
  const auto listSource = [&](TSubfolderReadings* targetSubfolders) {
    sourceFolders.Clear();
    ResetColumns(list);
    CompareTopFolders(list, sourceRoot, targetRoot);
    reportProgress();
    // A source folder counts as found once it is listed, after the listing's own report.
    CollectAndListSourceFolders(
        list, sourceRoot, targetPrefix, sourceFolders,
        [&] {
          reportProgress();
          sourceFound.store(sourceFolders.Count(), std::memory_order_relaxed);
          reportFound();
        },
        &sourceLed, targetSubfolders);
  };
  const auto collectTarget = [&](const std::function<void(std::size_t found)>& found,
                                 const TKnownSubfolders& known) {
    targetFolders.Clear();
    // Helpers join this walk only where its reads wait for the disk: beside the source-led
    // listing, that keeps the cores busy meanwhile; after it, most folders are read already.
    CollectSubfolders(
        targetRoot, targetFolders,
        [&](std::size_t collected) {
          // Also on the thread beside the listing, which must not read on after a stop.
          stopWhenAsked();
          targetFound.store(collected, std::memory_order_relaxed);
          found(collected);
        },
        TWalkHelpers::WhenSlow, known);
  };
  // The target folders that the source-led listing read, under their source folder's position.
  TSubfolderReadings targetSubfolders;
  std::vector<TWalkFolder> targetRootSubfolders;
  if (kCounterpartsScannedWithLookups) {
    // The source-led listing reads each target folder it looks up in for its subfolders, through
    // the handle the lookups opened; the target's collection afterwards reads only the folders
    // that no source folder led to. The rows and both folder lists are those of collecting the
    // target by itself. The target root, which no source folder leads to, is read meanwhile (in
    // a flat tree, most of the names).
    RunBeside([&] { listSource(&targetSubfolders); },
              [&] { ReadRootSubfolders(targetRoot, targetRootSubfolders); });
  } else {
    // The source-led listing needs only the source's folders, so the target's are collected
    // beside it; the rows and both folder lists come out as if each step ran after the other.
    RunBeside([&] { listSource(nullptr); },
              [&](const std::function<void()>& tell) {
                collectTarget(
                    [&](std::size_t found) {
                      // Waking the calling thread for every folder would cost more than a
                      // folder's scan.
                      if (found == 1 || found % kFoundPerTell == 0) {
                        tell();
                      }
                    },
                    {});
              },
              reportFound);
  }

  // Each source folder by its position in collection order. Most target folders have a source
  // folder of the very same bytes, which this finds without a collation.
  std::unordered_map<std::string_view, std::size_t> sourcePositions;
  sourcePositions.reserve(sourceFolders.Count());
  for (std::size_t n = 0; n < sourceFolders.Count(); ++n) {
    sourcePositions.emplace(sourceFolders[n], n);
  }
  if (kCounterpartsScannedWithLookups) {
    // The target root was read beside the listing; a folder below it, where the listing read it.
    const TKnownSubfolders readByListing = [&](const std::string& path,
                                               std::vector<TWalkFolder>& subfolders) {
      if (path == targetRoot) {  // the walk's root, the only path this short
        subfolders = std::move(targetRootSubfolders);
        return true;
      }
      if (path.size() <= targetPrefix.size()) {
        return false;
      }
      std::string sourcePath(sourcePrefix);
      sourcePath.append(path, targetPrefix.size());
      const auto at = sourcePositions.find(sourcePath);
      return at != sourcePositions.end() && targetSubfolders.Get(at->second, path, subfolders);
    };
    collectTarget([&](std::size_t) { reportFound(); }, readByListing);
    targetSubfolders = {};
  }

  sourceFolders.Sort();
  const std::unordered_set<std::string_view> listedAsSpelled(sourceLed.Spelled.begin(),
                                                             sourceLed.Spelled.end());
  // Mostly every target folder: the positions at once rather than by doubling, at the run's peak.
  std::vector<std::size_t> matched;
  matched.reserve(targetFolders.Count());
  std::string candidate;
  for (std::size_t n = 0; n < targetFolders.Count(); ++n) {
    candidate.assign(sourcePrefix).append(targetFolders[n], targetPrefix.size());
    // The binary search is left for what else the platform's order calls equal.
    if (sourcePositions.contains(candidate) || sourceFolders.Find(candidate) ||
        listedAsSpelled.contains(targetFolders[n])) {
      matched.push_back(n);
    }
  }
  sourcePositions = {};
  targetFolders.DeletePositions(matched);
  // Sorting what is left gives the order that sorting first would have left it in.
  targetFolders.Sort();

  TCounterpartSpellings targetLed;
  targetLed.CounterpartFolders = &sourceFolders;
  ListFolderPairs(list, targetFolders, targetPrefix.size(), sourcePrefix, TListingMode::TargetLed,
                  reportProgress, &targetLed);
}

}  // namespace

bool RunComparison(TComparisonList& list, TNameList& sourceFolders, TNameList& targetFolders,
                   std::string_view sourceRoot, std::string_view targetRoot,
                   const TRunProgress& progress, const TCollectProgress& collecting,
                   const TStopRequest* stop) {
  try {
    CompareTrees(list, sourceFolders, targetFolders, sourceRoot, targetRoot, progress, collecting,
                 [stop] {
                   if (stop != nullptr && stop->Requested()) {
                     throw TStopped{};
                   }
                 });
  } catch (const TStopped&) {
    return false;
  }
  return true;
}

}  // namespace veltrane
