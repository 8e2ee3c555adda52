#include "comparison_run.h"

#include <string>
#include <vector>

#include "comparison_list.h"
#include "folder_listing.h"
#include "join_path.h"
#include "name_list.h"
#include "subfolders.h"

namespace veltrane {

void RunComparison(TComparisonList& list, TNameList& sourceFolders, TNameList& targetFolders,
                   std::string_view sourceRoot, std::string_view targetRoot,
                   const TRunProgress& progress) {
  sourceFolders.Clear();
  CollectSubfolders(sourceRoot, sourceFolders);
  targetFolders.Clear();
  CollectSubfolders(targetRoot, targetFolders);

  ResetColumns(list);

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

  CompareTopFolders(list, sourceRoot, targetRoot);
  reportProgress();

  std::string counterpart;
  for (const std::string& folder : sourceFolders) {
    counterpart.assign(targetPrefix).append(folder, sourcePrefix.size());
    ListFolderPair(list, folder, counterpart, TListingMode::SourceLed);
    reportProgress();
  }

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

  for (const std::string& folder : targetFolders) {
    counterpart.assign(sourcePrefix).append(folder, targetPrefix.size());
    ListFolderPair(list, folder, counterpart, TListingMode::TargetLed);
    reportProgress();
  }
}

}  // namespace veltrane
