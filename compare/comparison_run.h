// The whole-tree comparison that fills the list from scratch.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace veltrane {

class TComparisonList;
class TNameList;
class TStopRequest;

// Called after each folder pair is listed, with the folders listed and the rows so far, so a front
// end can show that a long run is alive; always on the thread that called RunComparison, so a
// window may repaint from it. Must not touch the list.
using TRunProgress = std::function<void(std::size_t folders, std::size_t rows)>;

// Called while the subfolders of both roots are collected, with the folders found so far on both
// sides, so that a long collection does not look hung either: after each source folder (which is
// collected as it is listed, after the listing's own call), and as the target's are collected
// (after the source's; on Windows beside them, each burst heard on the calling thread). Always
// on the calling thread. Must not touch the list.
using TCollectProgress = std::function<void(std::size_t foldersFound)>;

// Collects the subfolders of both roots into `sourceFolders` and `targetFolders` (emptied first),
// resets the list to the nine columns and no rows, lists the top level in both directions, every
// source subfolder (in collection order) against the same relative place under the target root,
// then every target subfolder without a source counterpart (in name order) led by the target side.
// Afterwards `sourceFolders` holds every source subfolder sorted, `targetFolders` the unmatched
// target subfolders sorted. The roots are used exactly as given.
//
// With `stop`, a request seen at a progress call, or while the target's folders are collected,
// ends the run there: the helper threads stop after the folder each is reading, the list keeps the
// rows written so far (whole rows only) and the folder lists are left part-filled. Returns false
// when the run was stopped so, true when it listed everything.
bool RunComparison(TComparisonList& list, TNameList& sourceFolders, TNameList& targetFolders,
                   std::string_view sourceRoot, std::string_view targetRoot,
                   const TRunProgress& progress = {}, const TCollectProgress& collecting = {},
                   const TStopRequest* stop = nullptr);

}  // namespace veltrane
