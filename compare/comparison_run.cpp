#include "comparison_run.h"

#include <string>
#include <vector>

#include "comparison_list.h"
#include "folder_listing.h"
#include "join_path.h"
#include "name_list.h"
#include "read_ahead.h"
#include "subfolders.h"

namespace veltrane {

void RunComparison(TComparisonList& list, TNameList& sourceFolders, TNameList& targetFolders,
                   std::string_view sourceRoot, std::string_view targetRoot,
                   const TRunProgress& progress) {
  // Every collected path starts with its root's prefix, so what follows it is the relative part.
  const std::string targetPrefix = JoinPath(targetRoot, "");
  const std::string sourcePrefix = JoinPath(sourceRoot, "");
  std::size_t foldersListed = 0;
  const auto reportProgress = [&] {
    ++foldersListed;
    if (progress) {
      progress(foldersListed, list.RowCount());
    }
  };

  // The source-led listing needs only the source's folders, so the target's are collected beside
  // it; the rows and both folder lists come out as if each step ran after the other.
  RunBeside(
      [&] {
        sourceFolders.Clear();
        CollectSubfolders(sourceRoot, sourceFolders);
        ResetColumns(list);
        CompareTopFolders(list, sourceRoot, targetRoot);
        reportProgress();
        ListFolderPairs(list, sourceFolders, sourcePrefix.size(), targetPrefix,
                        TListingMode::SourceLed, reportProgress);
      },
      [&] {
        targetFolders.Clear();
        CollectSubfolders(targetRoot, targetFolders);
      });

  targetFolders.Sort();
  sourceFolders.Sort();
  std::vector<std::size_t> matched;
  std::string candidate;
  for (std::size_t n = 0; n < targetFolders.Count(); ++n) {
    candidate.assign(sourcePrefix).append(targetFolders[n], targetPrefix.size());
    if (sourceFolders.Find(candidate)) {
      matched.push_back(n);
    }
  }
  targetFolders.DeletePositions(matched);

  ListFolderPairs(list, targetFolders, targetPrefix.size(), sourcePrefix, TListingMode::TargetLed,
                  reportProgress);
}

}  // namespace veltrane
