// What the windows say about a run: the live count while it goes on, the status line when it
// ends, the detail lines under the status line (the copies that did not happen, the folders that
// could not be read or flushed) and how many of them are listed, and the refusal of an empty path.
// A window only places these texts; their wording and their limits are all here.
//
// Texts are bytes in the window's own encoding: UTF-8 for the Linux window, the ANSI code page for
// the Windows one. Paths go in as the core holds them; counts and reasons are written by the
// window's TReportStyle.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "folder_failures.h"
#include "synchronise.h"

namespace veltrane {

// How many detail lines of one kind (copies that did not happen, folders) a status lists; one
// more line counts the rest.
inline constexpr std::size_t kMaxDetailLines = 40;

// The status line's tooltip while a run goes on: how to stop it.
inline constexpr std::string_view kComparisonStopTip = "Esc stops the comparison";
inline constexpr std::string_view kSyncStopTip =
    "Esc stops the synchronisation after the copies under way";

// What a window shows when a command ends: one line, and the lines under it in the tooltip.
struct TStatus {
  std::string Text;
  std::vector<std::string> Details;
};

// How one window writes what depends on the user's settings and on what it can show.
struct TReportStyle {
  // A count as the user's locale writes it: its digits and its group separator.
  std::function<std::string(std::size_t)> Count;
  // A system's reason for a failure, in the window's encoding.
  std::function<std::string(const std::error_code&)> Reason;
  // The count of the folders left out of a folder list; Count when empty. The Linux window writes
  // it in plain digits and every other count grouped.
  std::function<std::string(std::size_t)> UnlistedFolders;
  // Whether the window shows text beyond ASCII: the arrow from a copy's source to its destination
  // is "\u2192" there and "->" elsewhere.
  bool Unicode = true;
};

// `n` in decimal digits, grouped by three from the right with `separator` between the groups.
std::string GroupDigits(std::size_t n, std::string_view separator);

// The refusal of a comparison for an empty path box; at least one of the two is empty.
std::string EmptyPathText(bool sourceEmpty, bool targetEmpty);

// The texts of a run, each written in one window's style.
class TRunReport {
 public:
  explicit TRunReport(TReportStyle style);

  std::string Count(std::size_t n) const { return style_.Count(n); }
  // "1 row", "2 rows"; "1 folder", "2 folders".
  std::string Rows(std::size_t n) const;
  std::string Folders(std::size_t n) const;

  // The live count while the subfolders are collected, and while the folders are listed.
  std::string Collecting(std::size_t found) const;
  std::string Comparing(std::size_t folders, std::size_t rows) const;
  // The end of a comparison that listed `rows`, whole or stopped, with the folders it could not
  // read listed under it.
  TStatus Compared(std::size_t rows, bool complete,
                   const std::vector<TFolderFailure>& unreadable) const;

  // The live count while a sync copies, from the counts of the rows reported so far.
  std::string Copying(const TSyncReport& soFar) const;
  // The detail line of a row's report that is not a copy.
  std::string NotCopiedLine(const TSyncEvent& event) const;
  // The end of a sync: its counts, with `copyLines` (from TSyncDetails) and the folders that could
  // not be flushed listed under it.
  TStatus Synchronised(const TSyncReport& report, std::vector<std::string> copyLines) const;

  // One line for each of the first kMaxDetailLines folders with its reason, then one that counts
  // the rest.
  std::vector<std::string> FolderLines(const std::vector<TFolderFailure>& failures) const;

 private:
  TReportStyle style_;
};

// Gathers a sync's detail lines while its rows are reported: the first kMaxDetailLines rows that
// were not copied each get a line, and the rest are counted.
class TSyncDetails {
 public:
  explicit TSyncDetails(const TRunReport& report) : report_(report) {}

  void Note(const TSyncEvent& event);
  // The lines so far, and one that counts the rows left out, if any.
  std::vector<std::string> Lines() const;

 private:
  const TRunReport& report_;
  std::vector<std::string> lines_;
  std::size_t unlisted_ = 0;
};

}  // namespace veltrane
