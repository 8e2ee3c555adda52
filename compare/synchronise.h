// The selection commands and the synchronisation over the rows of the comparison list.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "folder_failures.h"

namespace veltrane {

class TComparisonList;
class TStopRequest;

// Each walks the rows once, from the first.
void SelectAll(TComparisonList& list);
// Ticks every row marked ">"; other rows keep their tick.
void SelectNewerSource(TComparisonList& list);
// Ticks every row marked "<"; other rows keep their tick.
void SelectNewerTarget(TComparisonList& list);
void UnselectAll(TComparisonList& list);

enum class TSyncOutcome { Copied, Skipped, Failed };

// The word a report shows for an outcome: "copied", "skipped" or "failed".
const char* OutcomeWord(TSyncOutcome outcome);

struct TSyncReport {
  std::size_t Copied = 0;
  std::size_t Skipped = 0;
  std::size_t Failed = 0;
  // Ticked, marked rows whose copy never started because a stop was requested; never reported.
  std::size_t NotStarted = 0;
  // Destination folders whose flush failed after copies into them: those copies are complete
  // but not yet safe from a power cut. Filled at the end, after the last row's report.
  std::vector<TFolderFailure> FoldersNotFlushed;
};

// What happened to one ticked, marked row.
struct TSyncEvent {
  std::size_t Row;
  TSyncOutcome Outcome;
  std::string From;
  std::string To;
  std::error_code Reason;  // why it was skipped or failed
  std::string Detail;      // for a failure that left a file beside the destination: what is where
  TSyncReport SoFar;       // the counts of the rows reported so far, this one included
};

using TSyncObserver = std::function<void(const TSyncEvent&)>;

// Plans a batch of rows so that their copies may overlap yet every check and copy sees the files
// as the row-by-row walk would: a row that may touch a file an earlier row of the batch writes or
// reads must wait for that row to end first. Returns, for each row j, the number of leading rows
// that must have ended before row j starts (always at most j). Rows already failed touch nothing.
std::vector<std::size_t> PlanBatch(const std::vector<TSyncEvent>& batch);

// For every ticked row marked ">" copies the source file (source folder + separator + caption)
// over the target file (target folder + separator + target name); for "<" the other way. Just
// before each copy both files are looked up again: the copy happens only when the destination is
// absent or the file being copied is still strictly newer; otherwise the row is skipped. A caption
// that is empty, "." or "..", or holds a separator or NUL, fails without writing anything. Each
// ticked marked row is reported to `observer` once, in row order; the counts are returned, with
// the destination folders that could not be flushed after their copies. Before the first copy into
// a folder, the temporary files that runs ended outright left there are removed.
// With `stop`, once a stop is requested no further copy starts: copies under way end as they
// would (in place, or undone whole), rows not started are counted as NotStarted only.
TSyncReport Synchronise(const TComparisonList& list, const TSyncObserver& observer = {},
                        const TStopRequest* stop = nullptr);

}  // namespace veltrane
