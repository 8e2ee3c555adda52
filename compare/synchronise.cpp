#include "synchronise.h"

#include <string_view>

#include "comparison_list.h"
#include "directory_entry.h"
#include "platform.h"

namespace veltrane {

namespace {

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
  if (name.empty() || name == "." || name == "..") {
    return false;
  }
  for (const char c : name) {
    if (c == '\0' || IsNameSeparator(c)) {
      return false;
    }
  }
  return true;
}

std::string JoinUnconditionally(std::string_view folder, std::string_view name) {
  std::string path;
  path.reserve(folder.size() + 1 + name.size());
  path.append(folder).push_back(kSeparator);
  path.append(name);
  return path;
}

// The comparison may be old: copy only while the file being copied is still strictly newer than
// the one it replaces, or that one is gone.
std::error_code CheckStillNewer(const std::string& from, const std::string& to) {
  TSearchRec source;
  TSearchRec destination;
  if (!LookupFile(from, source)) {
    return TCopyError::SourceMissing;
  }
  if (source.Time == kNoTime) {
    return TCopyError::NoTime;
  }
  if (!LookupFile(to, destination)) {
    return {};
  }
  if (destination.Time == kNoTime) {
    return TCopyError::NoTime;
  }
  if (CompareTimes(source.Time, destination.Time) <= 0) {
    return TCopyError::ChangedSinceComparison;
  }
  return {};
}

}  // namespace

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

TSyncReport Synchronise(const TComparisonList& list, const TSyncObserver& observer) {
  TSyncReport report;
  for (std::size_t row = 0; row < list.RowCount(); ++row) {
    if (!list.Ticked(row)) {
      continue;
    }
    const std::string_view mark = RowMark(list, row);
    if (mark != ">" && mark != "<") {
      continue;
    }
    const std::string_view caption = list.Caption(row);
    const std::string sourcePath =
        JoinUnconditionally(list.SubItem(row, kSourceFolderItem).value_or(""), caption);
    const std::string targetPath =
        JoinUnconditionally(list.SubItem(row, kTargetFolderItem).value_or(""),
                            list.SubItem(row, kTargetNameItem).value_or(""));
    TSyncEvent event{row,
                     TSyncOutcome::Copied,
                     mark == ">" ? sourcePath : targetPath,
                     mark == ">" ? targetPath : sourcePath,
                     {}};
    if (!IsPlainName(caption)) {
      event.Outcome = TSyncOutcome::Failed;
      event.Reason = TCopyError::BadName;
    } else if (std::error_code stale = CheckStillNewer(event.From, event.To)) {
      const bool gone = stale == TCopyError::SourceMissing;
      event.Outcome = gone ? TSyncOutcome::Failed : TSyncOutcome::Skipped;
      event.Reason = stale;
    } else if (std::error_code failed = CopyFileSafely(event.From, event.To)) {
      event.Outcome = TSyncOutcome::Failed;
      event.Reason = failed;
    }
    switch (event.Outcome) {
      case TSyncOutcome::Copied:
        ++report.Copied;
        break;
      case TSyncOutcome::Skipped:
        ++report.Skipped;
        break;
      case TSyncOutcome::Failed:
        ++report.Failed;
        break;
    }
    if (observer) {
      observer(event);
    }
  }
  return report;
}

}  // namespace veltrane
