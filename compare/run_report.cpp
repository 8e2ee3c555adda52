/*
 * Builds status and detail texts from plain counts, folder failures and sync events, with numbers
 * and reasons passed through the callbacks of one TReportStyle. During a sync, TSyncDetails::Note
 * turns events into lines through the report it refers to, so that report must outlive it. The
 * result of Lines is then meant for Synchronised, which puts the folder lines after it. The
 * report's methods are const and keep no running state, so live counts come from the caller each
 * time.
 */
#include "run_report.h"

#include <utility>

namespace veltrane {

std::string GroupDigits(std::size_t n, std::string_view separator) {
  const std::string digits = std::to_string(n);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // The test counts the digits still to come, so groups align from the right: for 1234567 a
    // separator goes in before i = 1 (6 left) and i = 4 (3 left), giving 1,234,567 with a comma.
    // The i > 0 check keeps a six-digit number from starting with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) {
      grouped += separator;
    }
    grouped += digits[i];
  }
  return grouped;
}

std::string EmptyPathText(bool sourceEmpty, bool targetEmpty) {
  // An empty folder text would mean a root to the core: the comparison is refused.
  if (sourceEmpty && targetEmpty) {
    return "Source Path and Target Path are empty: nothing compared";
  }
  return sourceEmpty ? "Source Path is empty: nothing compared"
                     : "Target Path is empty: nothing compared";
}

TRunReport::TRunReport(TReportStyle style) : style_(std::move(style)) {
  // Filled in once here so that FolderLines can call it without a check; calling an empty
  // std::function throws. Count and Reason get no such fallback, so the caller must set them.
  if (!style_.UnlistedFolders) {
    style_.UnlistedFolders = style_.Count;
  }
}

std::string TRunReport::Rows(std::size_t n) const {
  return n == 1 ? std::string("1 row") : Count(n) + " rows";
}

std::string TRunReport::Folders(std::size_t n) const {
  return n == 1 ? std::string("1 folder") : Count(n) + " folders";
}

std::string TRunReport::Collecting(std::size_t found) const {
  return "Comparing: " + Folders(found) + " found";
}

std::string TRunReport::Comparing(std::size_t folders, std::size_t rows) const {
  return "Comparing: " + Folders(folders) + ", " + Rows(rows);
}

TStatus TRunReport::Compared(std::size_t rows, bool complete,
                             const std::vector<TFolderFailure>& unreadable) const {
  TStatus status;
  status.Text = complete ? Rows(rows) : "Stopped: " + Rows(rows) + ", the list is incomplete";
  if (!unreadable.empty()) {
    // Such a folder looks empty, or holds only what was read of it.
    status.Text += "; " + Folders(unreadable.size()) + " could not be read";
  }
  status.Details = FolderLines(unreadable);
  return status;
}

std::string TRunReport::Copying(const TSyncReport& soFar) const {
  return "Copying: " + Count(soFar.Copied) + " copied, " + Count(soFar.Skipped) + " skipped, " +
         Count(soFar.Failed) + " failed";
}

std::string TRunReport::NotCopiedLine(const TSyncEvent& event) const {
  // A failure that left a file beside the destination says what is where, so that the user
  // knows where the file the destination held is kept.
  return std::string(OutcomeWord(event.Outcome)) + ": " + event.From +
         (style_.Unicode ? " \xE2\x86\x92 " : " -> ") + event.To + ": " +
         style_.Reason(event.Reason) + (event.Detail.empty() ? "" : "; " + event.Detail);
}

TStatus TRunReport::Synchronised(const TSyncReport& report,
                                 std::vector<std::string> copyLines) const {
  TStatus status;
  // Starts with the bare copied count because the word before it differs: "Copied " after a full
  // run, "Stopped: copied " when rows were not started.
  const std::string counts = Count(report.Copied) + ", skipped " + Count(report.Skipped) +
                             ", failed " + Count(report.Failed);
  status.Text = report.NotStarted == 0 ? "Copied " + counts
                                       : "Stopped: copied " + counts + ", " +
                                             Count(report.NotStarted) + " not started";
  status.Details = std::move(copyLines);
  if (!report.FoldersNotFlushed.empty()) {
    // A copy is safe from a power cut only once its folder is on disk too.
    status.Text += "; " + Folders(report.FoldersNotFlushed.size()) +
                   " could not be flushed: their copies may not be on disk yet";
    for (std::string& line : FolderLines(report.FoldersNotFlushed)) {
      status.Details.push_back(std::move(line));
    }
  }
  return status;
}

std::vector<std::string> TRunReport::FolderLines(
    const std::vector<TFolderFailure>& failures) const {
  std::vector<std::string> lines;
  for (const TFolderFailure& failure : failures) {
    // Tested before a line is added, so exactly 40 failures give 40 lines and no count, while 43
    // give 40 lines and then one that counts 3.
    if (lines.size() == kMaxDetailLines) {
      lines.push_back("and " + style_.UnlistedFolders(failures.size() - kMaxDetailLines) + " more");
      break;
    }
    lines.push_back(failure.Folder + ": " + style_.Reason(failure.Reason));
  }
  return lines;
}

void TSyncDetails::Note(const TSyncEvent& event) {
  if (event.Outcome == TSyncOutcome::Copied) {
    return;
  }
  // Once the list is full, later events only raise the count, so memory stays bounded however many
  // rows fail.
  if (lines_.size() < kMaxDetailLines) {
    lines_.push_back(report_.NotCopiedLine(event));
  } else {
    ++unlisted_;
  }
}

std::vector<std::string> TSyncDetails::Lines() const {
  // Works on a copy, so the closing count never enters lines_ and Lines can be called again after
  // more events.
  std::vector<std::string> lines = lines_;
  if (unlisted_ > 0) {
    lines.push_back("and " + report_.Count(unlisted_) + " more");
  }
  return lines;
}

}  // namespace veltrane
