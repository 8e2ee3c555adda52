/*
 * Checks the wording a run shows while it works and when it ends: counted nouns, progress lines,
 * status lines and the detail lines listed under them. Two tables of cases drive parameterised
 * tests; each case holds a function that gets a report built from one of two styles, so wording
 * and style vary apart. A sync's events go through TSyncDetails::Note, and the resulting Lines()
 * meet separately built counts in Synchronised. The tests after the tables build their input by
 * hand, for the order of lines in the middle of a list and for texts that must pass through
 * unchanged.
 */
#include "run_report.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "named_cases.h"

namespace veltrane {
namespace {

using test::PrintTo;

// The two windows' ways of writing a run: the Linux one shows Unicode and writes the count of the
// folders left out of a list in plain digits; the Windows one is ANSI and groups every count.
// Both group with "," here, as an English locale does.
TReportStyle LinuxLike() {
  // Unicode is left at its default, which the cases expecting the arrow bytes E2 86 92 under this
  // style need to be true.
  TReportStyle style;
  // The separator is fixed rather than read from the locale, so the expected texts hold on any
  // machine.
  style.Count = [](std::size_t n) { return GroupDigits(n, ","); };
  style.Reason = [](const std::error_code& error) { return error.message(); };
  // With 1045 unreadable folders and 40 listed, this gives "and 1005 more", where Count would give
  // "1,005".
  style.UnlistedFolders = [](std::size_t n) { return std::to_string(n); };
  return style;
}

TReportStyle WindowsLike() {
  // Starting from the other style keeps Count and Reason identical, which LineTest relies on when
  // it expects one text from both.
  TReportStyle style = LinuxLike();
  // An empty function stands for "no special form": the report is then expected to group this
  // count as it does the others, giving "and 1,005 more". Calling an empty std::function would
  // throw.
  style.UnlistedFolders = {};
  // Paths in a detail line are then joined by "->" instead of the arrow character.
  style.Unicode = false;
  return style;
}

// The messages are taken from the library at run time because their wording differs between
// platforms. Both constants must stay above kStatusCases, which joins them into its texts during
// static initialisation, and that runs in order of definition within a file.
const std::string kDenied = std::make_error_code(std::errc::permission_denied).message();
const std::string kIoError = std::make_error_code(std::errc::io_error).message();

// `n` folders named /f0, /f1, ..., each denied.
std::vector<TFolderFailure> DeniedFolders(std::size_t n) {
  std::vector<TFolderFailure> folders;
  for (std::size_t i = 0; i < n; ++i) {
    // The index in the path shows which folders were kept: with 40 listed, the last detail must
    // name /f39.
    folders.push_back(
        {"/f" + std::to_string(i), std::make_error_code(std::errc::permission_denied)});
  }
  return folders;
}

// Nothing ties these counts to the events a case reports, so each case has to pass numbers that
// match its events. The two defaults describe a sync that ran to its end and flushed every folder.
TSyncReport Counts(std::size_t copied, std::size_t skipped, std::size_t failed,
                   std::size_t notStarted = 0, std::size_t notFlushed = 0) {
  TSyncReport report;
  report.Copied = copied;
  report.Skipped = skipped;
  report.Failed = failed;
  report.NotStarted = notStarted;
  for (std::size_t i = 0; i < notFlushed; ++i) {
    // An I/O error, unlike the denied rows and folders, so that a detail line shows by its reason
    // which list it came from.
    report.FoldersNotFlushed.push_back(
        {"/d" + std::to_string(i), std::make_error_code(std::errc::io_error)});
  }
  return report;
}

// `n` rows reported with `outcome`, the k-th from /s/k to /t/k.
std::vector<TSyncEvent> Reports(std::size_t n, TSyncOutcome outcome) {
  std::vector<TSyncEvent> events;
  for (std::size_t i = 0; i < n; ++i) {
    // Value initialisation leaves Reason without an error and Detail empty unless they are set
    // later.
    TSyncEvent event{};
    event.Row = i;
    event.Outcome = outcome;
    event.From = "/s/" + std::to_string(i);
    event.To = "/t/" + std::to_string(i);
    if (outcome != TSyncOutcome::Copied) {
      event.Reason = std::make_error_code(std::errc::permission_denied);
    }
    events.push_back(event);
  }
  return events;
}

// Joins two batches in order without renumbering them: 100 copies followed by 2 failures still
// name the failures /s/0 and /s/1, since each batch counts from zero.
std::vector<TSyncEvent> operator+(std::vector<TSyncEvent> first,
                                  const std::vector<TSyncEvent>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

TEST(GroupDigits, GroupsByThreesFromTheRight) {
  struct TCase {
    std::size_t N;
    const char* Separator;
    const char* Grouped;
  };
  // The pairs 999 and 1000, 999999 and 1000000 sit on either side of a new group. 4294967295 is
  // the largest value a 32-bit size_t can hold. The no-break space text is split into several
  // literals because a hex escape takes in every hex digit after it, so "\xA0234" would be read as
  // a single escape.
  for (const TCase& c :
       {TCase{0, ",", "0"}, TCase{7, ",", "7"}, TCase{999, ",", "999"}, TCase{1000, ",", "1,000"},
        TCase{12345, ",", "12,345"}, TCase{999999, ",", "999,999"},
        TCase{1000000, ",", "1,000,000"}, TCase{4294967295u, ".", "4.294.967.295"},
        // A separator of several bytes, as a no-break space in UTF-8 is.
        TCase{1234567, "\xC2\xA0",
              "1\xC2\xA0"
              "234\xC2\xA0"
              "567"},
        TCase{1234, "", "1234"}}) {
    EXPECT_EQ(GroupDigits(c.N, c.Separator), c.Grouped) << c.N;
  }
}

// One line of text, as both windows write it.
struct TLineCase {
  // Becomes part of the test's name, so it must be unique in its table and hold only letters,
  // digits and underscores.
  const char* Name;
  std::function<std::string(const TRunReport&)> Write;
  const char* Text;
};

class LineTest : public testing::TestWithParam<TLineCase> {};

TEST_P(LineTest, ReadsTheSameInBothWindows) {
  // EXPECT rather than ASSERT in the loop lets the second style be checked even when the first one
  // fails.
  for (const TRunReport& report : {TRunReport(LinuxLike()), TRunReport(WindowsLike())}) {
    EXPECT_EQ(GetParam().Write(report), GetParam().Text);
  }
}

// Singular is for exactly one: zero takes the plural, as in "0 rows". The copying line has no noun
// after its numbers, so its "1 skipped" needs no such choice. EmptyPathText is a free function, so
// its cases ignore the report they are given.
const TLineCase kLineCases[] = {
    {"NoRows", [](const TRunReport& r) { return r.Rows(0); }, "0 rows"},
    {"OneRow", [](const TRunReport& r) { return r.Rows(1); }, "1 row"},
    {"TwoRows", [](const TRunReport& r) { return r.Rows(2); }, "2 rows"},
    {"ThousandsOfRowsGrouped", [](const TRunReport& r) { return r.Rows(168345); }, "168,345 rows"},
    {"NoFolders", [](const TRunReport& r) { return r.Folders(0); }, "0 folders"},
    {"OneFolder", [](const TRunReport& r) { return r.Folders(1); }, "1 folder"},
    {"ThousandsOfFoldersGrouped", [](const TRunReport& r) { return r.Folders(11997); },
     "11,997 folders"},
    {"LiveWhileCollectingOne", [](const TRunReport& r) { return r.Collecting(1); },
     "Comparing: 1 folder found"},
    {"LiveWhileCollectingMany", [](const TRunReport& r) { return r.Collecting(2500); },
     "Comparing: 2,500 folders found"},
    {"LiveWhileListing", [](const TRunReport& r) { return r.Comparing(11997, 168345); },
     "Comparing: 11,997 folders, 168,345 rows"},
    {"LiveWhileListingSingulars", [](const TRunReport& r) { return r.Comparing(1, 1); },
     "Comparing: 1 folder, 1 row"},
    {"LiveWhileCopying", [](const TRunReport& r) { return r.Copying(Counts(1234, 1, 0)); },
     "Copying: 1,234 copied, 1 skipped, 0 failed"},
    {"EmptySource", [](const TRunReport&) { return EmptyPathText(true, false); },
     "Source Path is empty: nothing compared"},
    {"EmptyTarget", [](const TRunReport&) { return EmptyPathText(false, true); },
     "Target Path is empty: nothing compared"},
    {"BothEmpty", [](const TRunReport&) { return EmptyPathText(true, true); },
     "Source Path and Target Path are empty: nothing compared"},
};

INSTANTIATE_TEST_SUITE_P(Texts, LineTest, testing::ValuesIn(kLineCases),
                         [](const auto& named) { return std::string(named.param.Name); });

// A status line and its details: how many lines are listed, and the first and the last of them.
struct TStatusCase {
  const char* Name;
  std::function<TReportStyle()> Style;
  std::function<TStatus(const TRunReport&)> Write;
  std::string Text;
  // Includes the closing "and N more" line when there is one: 41 folders give 40 names and that
  // line, so 41.
  std::size_t DetailCount;
  std::string FirstDetail;
  std::string LastDetail;
};

class StatusTest : public testing::TestWithParam<TStatusCase> {};

TEST_P(StatusTest, SaysWhatTheRunDid) {
  const TStatusCase& c = GetParam();
  const TRunReport report(c.Style());
  const TStatus status = c.Write(report);
  EXPECT_EQ(status.Text, c.Text);
  // Must stop the test on a mismatch, since front() and back() on an empty vector are undefined.
  // For the same reason they are read only when details are expected, and the cases without any
  // leave both texts empty.
  ASSERT_EQ(status.Details.size(), c.DetailCount);
  if (c.DetailCount > 0) {
    EXPECT_EQ(status.Details.front(), c.FirstDetail);
    EXPECT_EQ(status.Details.back(), c.LastDetail);
  }
}

// The status after a sync whose rows were reported as `events`, ending with `counts`.
std::function<TStatus(const TRunReport&)> Synced(std::vector<TSyncEvent> events,
                                                 TSyncReport counts) {
  // The events and counts are moved into the closure, which outlives this call because the case
  // table stores it.
  return [events = std::move(events), counts = std::move(counts)](const TRunReport& report) {
    // Made anew on each call, so no lines or left-out count carry over from an earlier one.
    TSyncDetails details(report);
    for (const TSyncEvent& event : events) {
      details.Note(event);
    }
    // The status text comes from the counts and the rows' lines from the details; the folders'
    // lines come from the FoldersNotFlushed list inside the counts.
    return report.Synchronised(counts, details.Lines());
  };
}

std::function<TStatus(const TRunReport&)> Compared(std::size_t rows, bool complete,
                                                   std::size_t unreadable) {
  // Captured by value: the parameters are gone by the time the test calls this.
  return [=](const TRunReport& report) {
    return report.Compared(rows, complete, DeniedFolders(unreadable));
  };
}

// The texts spell out a limit of 40 while the counts use kMaxDetailLines, so changing the limit
// means editing texts such as "40 folders" and "and 1 more" too. In the case with both limits
// passed, 42 rows give 40 lines and a count, and 43 folders give 40 lines and "and 3 more": 82
// details in all.
const TStatusCase kStatusCases[] = {
    {"ComparisonWhole", LinuxLike, Compared(6, true, 0), "6 rows", 0, "", ""},
    {"ComparisonOfOneRow", WindowsLike, Compared(1, true, 0), "1 row", 0, "", ""},
    {"ComparisonStopped", LinuxLike, Compared(1500, false, 0),
     "Stopped: 1,500 rows, the list is incomplete", 0, "", ""},
    {"ComparisonWithOneUnreadableFolder", WindowsLike, Compared(1, true, 1),
     "1 row; 1 folder could not be read", 1, "/f0: " + kDenied, "/f0: " + kDenied},
    {"ComparisonWithUnreadableFolders", LinuxLike, Compared(0, true, 2),
     "0 rows; 2 folders could not be read", 2, "/f0: " + kDenied, "/f1: " + kDenied},
    {"ComparisonStoppedWithAnUnreadableFolder", LinuxLike, Compared(3, false, 1),
     "Stopped: 3 rows, the list is incomplete; 1 folder could not be read", 1, "/f0: " + kDenied,
     "/f0: " + kDenied},
    {"UnreadableFoldersUpToTheLimitAllListed", WindowsLike, Compared(0, true, kMaxDetailLines),
     "0 rows; 40 folders could not be read", kMaxDetailLines, "/f0: " + kDenied,
     "/f39: " + kDenied},
    {"UnreadableFoldersPastTheLimitCounted", WindowsLike, Compared(0, true, kMaxDetailLines + 1),
     "0 rows; 41 folders could not be read", kMaxDetailLines + 1, "/f0: " + kDenied, "and 1 more"},
    {"UnlistedFoldersInPlainDigitsInTheLinuxWindow", LinuxLike, Compared(0, true, 1045),
     "0 rows; 1,045 folders could not be read", kMaxDetailLines + 1, "/f0: " + kDenied,
     "and 1005 more"},
    {"UnlistedFoldersGroupedInTheWindowsWindow", WindowsLike, Compared(0, true, 1045),
     "0 rows; 1,045 folders could not be read", kMaxDetailLines + 1, "/f0: " + kDenied,
     "and 1,005 more"},

    {"SyncAllCopied", LinuxLike, Synced(Reports(3, TSyncOutcome::Copied), Counts(3, 0, 0)),
     "Copied 3, skipped 0, failed 0", 0, "", ""},
    {"SyncOfNothing", WindowsLike, Synced({}, Counts(0, 0, 0)), "Copied 0, skipped 0, failed 0", 0,
     "", ""},
    {"SyncFailureWithUnicodeArrow", LinuxLike,
     Synced(Reports(1, TSyncOutcome::Copied) + Reports(1, TSyncOutcome::Failed), Counts(1, 0, 1)),
     "Copied 1, skipped 0, failed 1", 1, "failed: /s/0 \xE2\x86\x92 /t/0: " + kDenied,
     "failed: /s/0 \xE2\x86\x92 /t/0: " + kDenied},
    {"SyncSkipWithAsciiArrow", WindowsLike,
     Synced(Reports(1, TSyncOutcome::Skipped), Counts(0, 1, 0)), "Copied 0, skipped 1, failed 0", 1,
     "skipped: /s/0 -> /t/0: " + kDenied, "skipped: /s/0 -> /t/0: " + kDenied},
    {"SyncStopped", LinuxLike, Synced(Reports(2, TSyncOutcome::Copied), Counts(2, 0, 0, 1500)),
     "Stopped: copied 2, skipped 0, failed 0, 1,500 not started", 0, "", ""},
    {"SyncNotCopiedUpToTheLimitAllListed", WindowsLike,
     Synced(Reports(kMaxDetailLines, TSyncOutcome::Failed), Counts(0, 0, kMaxDetailLines)),
     "Copied 0, skipped 0, failed 40", kMaxDetailLines, "failed: /s/0 -> /t/0: " + kDenied,
     "failed: /s/39 -> /t/39: " + kDenied},
    {"SyncNotCopiedPastTheLimitCounted", LinuxLike,
     Synced(Reports(kMaxDetailLines + 1, TSyncOutcome::Skipped), Counts(0, kMaxDetailLines + 1, 0)),
     "Copied 0, skipped 41, failed 0", kMaxDetailLines + 1,
     "skipped: /s/0 \xE2\x86\x92 /t/0: " + kDenied, "and 1 more"},
    // Unlike the folders left out, the rows left out are counted grouped in both windows.
    {"SyncRowsLeftOutGroupedInBothWindows", LinuxLike,
     Synced(Reports(1045, TSyncOutcome::Failed), Counts(0, 0, 1045)),
     "Copied 0, skipped 0, failed 1,045", kMaxDetailLines + 1,
     "failed: /s/0 \xE2\x86\x92 /t/0: " + kDenied, "and 1,005 more"},
    {"SyncCopiesDoNotTakeUpTheLimit", WindowsLike,
     Synced(Reports(100, TSyncOutcome::Copied) + Reports(2, TSyncOutcome::Failed),
            Counts(100, 0, 2)),
     "Copied 100, skipped 0, failed 2", 2, "failed: /s/0 -> /t/0: " + kDenied,
     "failed: /s/1 -> /t/1: " + kDenied},
    {"SyncWithFoldersNotFlushed", LinuxLike,
     Synced(Reports(2, TSyncOutcome::Copied), Counts(2, 0, 0, 0, 2)),
     "Copied 2, skipped 0, failed 0; 2 folders could not be flushed: their copies may not be on "
     "disk yet",
     2, "/d0: " + kIoError, "/d1: " + kIoError},
    {"StoppedSyncWithAFolderNotFlushed", WindowsLike,
     Synced(Reports(1, TSyncOutcome::Copied), Counts(1, 0, 0, 3, 1)),
     "Stopped: copied 1, skipped 0, failed 0, 3 not started; 1 folder could not be flushed: their "
     "copies may not be on disk yet",
     1, "/d0: " + kIoError, "/d0: " + kIoError},
    // Each kind of line has its own limit: the rows' lines, then the folders' lines.
    {"SyncLimitsRowsAndFoldersApart", WindowsLike,
     Synced(Reports(kMaxDetailLines + 2, TSyncOutcome::Failed),
            Counts(0, 0, kMaxDetailLines + 2, 0, kMaxDetailLines + 3)),
     "Copied 0, skipped 0, failed 42; 43 folders could not be flushed: their copies may not be on "
     "disk yet",
     2 * (kMaxDetailLines + 1), "failed: /s/0 -> /t/0: " + kDenied, "and 3 more"},
};

INSTANTIATE_TEST_SUITE_P(Ends, StatusTest, testing::ValuesIn(kStatusCases),
                         [](const auto& named) { return std::string(named.param.Name); });

// Past the rows' limit the folders' lines still follow the rows' count: the order under a sync's
// status is its rows, their count, then the folders.
TEST(SyncDetails, RowsTheirCountThenTheFolders) {
  // StatusTest looks only at the first and last detail, so the place where the two lists meet is
  // checked here.
  const TRunReport report(WindowsLike());
  TSyncDetails details(report);
  for (const TSyncEvent& event : Reports(kMaxDetailLines + 1, TSyncOutcome::Failed)) {
    details.Note(event);
  }
  const TStatus status =
      report.Synchronised(Counts(0, 0, kMaxDetailLines + 1, 0, 1), details.Lines());
  // 41 failed rows and one folder give 42 lines: rows at 0 to 39, their count at 40, the folder at
  // 41. The assertion also guards the indexing below it.
  ASSERT_EQ(status.Details.size(), kMaxDetailLines + 2);
  EXPECT_EQ(status.Details[kMaxDetailLines - 1], "failed: /s/39 -> /t/39: " + kDenied);
  EXPECT_EQ(status.Details[kMaxDetailLines], "and 1 more");
  EXPECT_EQ(status.Details[kMaxDetailLines + 1], "/d0: " + kIoError);
}

// A failure that left a file beside the destination says what is where, after its reason, as
// the command line says it; the user's old file must not be left for them to find.
TEST(RunReport, AFailureThatLeftAFileBesideTheDestinationSaysWhatIsWhere) {
  const TRunReport report(WindowsLike());
  TSyncEvent event{};
  event.Outcome = TSyncOutcome::Failed;
  event.From = "/s/a";
  event.To = "/t/a";
  event.Reason = std::make_error_code(std::errc::io_error);
  event.Detail =
      "the destination holds the new copy; the file it held is kept beside it as "
      ".veltrane-7-1.kept";
  // The detail follows the reason after "; ". The events in the status cases have an empty Detail,
  // and their lines end at the reason with no separator.
  EXPECT_EQ(report.NotCopiedLine(event), "failed: /s/a -> /t/a: " + kIoError + "; " + event.Detail);
}

// Names and reasons go in as they are: a window's encoding is the style's business, and a name
// that looks like a placeholder is not one.
TEST(RunReport, NamesAndReasonsAreTakenAsTheyAre) {
  TReportStyle style = WindowsLike();
  // The reason holds "%1" and the source name "%2", so filling a template in successive passes
  // would replace text that came from the arguments.
  style.Reason = [](const std::error_code&) { return std::string("reason %1"); };
  const TRunReport report(std::move(style));
  TSyncEvent event{};
  event.Outcome = TSyncOutcome::Failed;
  // \xE9 alone is not valid UTF-8, so the line must be built from bytes without checking or
  // converting them.
  event.From = "C:\\a %2 \xE9";
  event.To = "D:\\<b>";
  EXPECT_EQ(report.NotCopiedLine(event), "failed: C:\\a %2 \xE9 -> D:\\<b>: reason %1");
  // The folder's error is left at its default because this style ignores it. The newline in the
  // name must neither be escaped nor split the entry in two.
  EXPECT_EQ(report.FolderLines({{"/x\ny", {}}}), std::vector<std::string>{"/x\ny: reason %1"});
}

}  // namespace
}  // namespace veltrane
