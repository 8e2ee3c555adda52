/*
 * Checks the commands that tick rows and what Synchronise then does with the ticked ones.
 * SelectionTest uses rows made by hand, while SyncTest compares two real folders, S and T. A
 * SyncTest case runs Compare, ticks rows, calls SyncAll and then looks at the report, the events
 * and the files' contents. Changing files or captions between Compare and SyncAll is how the cases
 * get rows that no longer match the disk. The stop and disk space tests build their own trees and
 * comparisons.
 */
#include "synchronise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#ifndef _WIN32
#include <sys/mount.h>
#endif

#include "comparison_list.h"
#include "comparison_run.h"
#include "name_list.h"
#include "named_cases.h"
#include "platform.h"
#include "row_store.h"
#include "stop_request.h"
#include "test_comparison.h"
#include "test_tree.h"

namespace veltrane {
namespace {

using test::PrintTo;
using test::TTestTree;

// Files in a pair get these times to decide the row's mark; a test adds to kNew where a file must
// be newer than both.
const std::int64_t kOld = test::LocalTime(2026, 11, 1, 8, 0, 0);
const std::int64_t kNew = test::LocalTime(2026, 11, 2, 8, 0, 0);

// A list with one row of each mark (and both shapes without one), made by hand.
class SelectionTest : public testing::Test {
 protected:
  // The order matters, as the tests use row numbers: 0 is newer-source, 1 newer-target, 2 equal, 3
  // target-led and 4 source-only. The last gets a single sub-item and so has no place for a mark
  // at all.
  void SetUp() override {
    ResetColumns(list);
    AddRow("newer-source", ">");
    AddRow("newer-target", "<");
    AddRow("equal", "=");
    AddRow("target-led", "");
    const std::size_t sourceOnly = list.AddRow();
    list.SetCaption(sourceOnly, "source-only");
    list.AppendSubItem(sourceOnly, "/s");
  }
  // Builds a row of eight sub-items with the mark as the fourth. The caption is stored twice, as
  // the row's caption and as the last sub-item.
  void AddRow(std::string_view caption, std::string_view mark) {
    const std::size_t row = list.AddRow();
    list.SetCaption(row, caption);
    for (std::string_view item :
         {std::string_view("/s"), std::string_view("1"), std::string_view("t"), mark,
          std::string_view("t"), std::string_view("1"), std::string_view("/t")}) {
      list.AppendSubItem(row, item);
    }
    list.AppendSubItem(row, caption);
  }
  // Gives one character per row in row order, so "x...x" means that rows 0 and 4 are ticked.
  std::string Ticks() const {
    std::string ticks;
    for (std::size_t row = 0; row < list.RowCount(); ++row) {
      ticks += list.Ticked(row) ? 'x' : '.';
    }
    return ticks;
  }
  TRowStore list;
};

TEST_F(SelectionTest, CommandsTickAndUntickByMark) {
  list.SetTicked(4, true);  // a tick the user set by hand
  // Adds ticks to the rows marked ">" and clears none, so the tick on row 4 stays.
  SelectNewerSource(list);
  EXPECT_EQ(Ticks(), "x...x");
  SelectNewerTarget(list);
  EXPECT_EQ(Ticks(), "xx..x");
  UnselectAll(list);
  EXPECT_EQ(Ticks(), ".....");
  SelectAll(list);
  EXPECT_EQ(Ticks(), "xxxxx");
  // With all rows ticked, a selection by mark must not narrow them down to its own rows.
  SelectNewerTarget(list);
  EXPECT_EQ(Ticks(), "xxxxx");
}

// The list has no rows and not even ResetColumns has been called on it.
TEST(Selection, AnEmptyListIsLeftAlone) {
  TRowStore list;
  SelectAll(list);
  SelectNewerSource(list);
  UnselectAll(list);
  EXPECT_EQ(Synchronise(list).Copied, 0u);
}

class SyncTest : public testing::Test {
 protected:
  void SetUp() override {
    // The two files of a pair differ in contents, so reading one afterwards tells which side it
    // came from.
    tree.File("S/newer-source.txt", "source wins", kNew);
    tree.File("T/newer-source.txt", "old target", kOld);
    tree.File("S/newer-target.txt", "old source", kOld);
    tree.File("T/newer-target.txt", "target wins", kNew);
    tree.File("S/equal.txt", "same time, source", kOld);
    tree.File("T/equal.txt", "same time, target", kOld);
    tree.File("S/source-only.txt", "alone", kNew);
  }
  void Compare() { comparison.Run(tree.Path("S"), tree.Path("T")); }
  std::size_t RowOf(std::string_view caption) const {
    for (std::size_t row = 0; row < list.RowCount(); ++row) {
      if (list.Caption(row) == caption) {
        return row;
      }
    }
    // A fatal assertion cannot be used in a function that returns a value, so the failure is
    // recorded and the caller goes on with row 0.
    ADD_FAILURE() << "no row " << caption;
    return 0;
  }
  // Returns the events in the order the observer got them. `report` is overwritten by each call
  // and holds the counts of the latest one.
  std::vector<TSyncEvent> SyncAll() {
    std::vector<TSyncEvent> events;
    report = Synchronise(list, [&](const TSyncEvent& event) { events.push_back(event); });
    return events;
  }
  TTestTree tree;
  test::TTestComparison comparison;
  // Bound to a member of `comparison`, so it must stay declared after it.
  TRowStore& list = comparison.List;
  TSyncReport report;
};

TEST_F(SyncTest, CopiesTheNewerFileInTheDirectionOfEachMarkAndNothingElse) {
  Compare();
  SelectAll(list);
  const std::vector<TSyncEvent> events = SyncAll();
  EXPECT_EQ(report.Copied, 2u);
  // The ticked rows without a direction, equal and source-only, are not even counted as skipped.
  EXPECT_EQ(report.Skipped + report.Failed, 0u);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(tree.Read("T/newer-source.txt"), "source wins");
  EXPECT_EQ(tree.Read("S/newer-target.txt"), "target wins");
  EXPECT_EQ(tree.Read("S/equal.txt"), "same time, source");
  EXPECT_EQ(tree.Read("T/equal.txt"), "same time, target");
  EXPECT_FALSE(tree.Exists("T/source-only.txt"));
  for (const TSyncEvent& event : events) {
    EXPECT_EQ(event.Outcome, TSyncOutcome::Copied);
    EXPECT_EQ(list.Caption(event.Row) == "newer-source.txt" ? tree.Path("S/newer-source.txt")
                                                            : tree.Path("T/newer-target.txt"),
              event.From);
  }

  // A second comparison finds the copied pairs equal only if a copy takes over its source's time;
  // one stamped with the present time would be marked again.
  Compare();
  for (std::size_t row = 0; row < list.RowCount(); ++row) {
    // Rows with a file on both sides have eight sub-items; this leaves out source-only.txt, which
    // has no mark to read.
    if (list.SubItemCount(row) == 8) {
      EXPECT_EQ(RowMark(list, row), "=") << list.Caption(row);
    }
  }
}

TEST_F(SyncTest, ASecondSynchroniseOfTheSameRowsCopiesNothing) {
  Compare();
  SelectAll(list);
  SyncAll();
  // The rows still carry their old marks and ticks, as nothing was compared again. Both files of a
  // pair now have the time kNew, so the destination is no longer older and the row is skipped.
  const std::vector<TSyncEvent> again = SyncAll();
  EXPECT_EQ(report.Copied, 0u);
  EXPECT_EQ(report.Skipped, 2u);
  for (const TSyncEvent& event : again) {
    EXPECT_EQ(event.Reason, TCopyError::ChangedSinceComparison);
  }
}

TEST_F(SyncTest, ADestinationMadeNewerAfterTheComparisonIsNotOverwritten) {
  Compare();
  tree.File("T/newer-source.txt", "edited meanwhile", kNew + 3600);
  list.SetTicked(RowOf("newer-source.txt"), true);
  SyncAll();
  EXPECT_EQ(report.Skipped, 1u);
  EXPECT_EQ(tree.Read("T/newer-source.txt"), "edited meanwhile");
}

TEST_F(SyncTest, ADeletedDestinationIsRecreated) {
  Compare();
  // A missing destination, unlike a newer one, does not count as a reason to skip.
  std::filesystem::remove(tree.Path("T/newer-source.txt"));
  list.SetTicked(RowOf("newer-source.txt"), true);
  SyncAll();
  EXPECT_EQ(report.Copied, 1u);
  EXPECT_EQ(tree.Read("T/newer-source.txt"), "source wins");
}

TEST_F(SyncTest, AnEditedCaptionNamesTheSourceFileInBothDirections) {
  tree.File("S/other.txt", "other source", kNew + 7200);
  Compare();
  const std::size_t toTarget = RowOf("newer-source.txt");
  const std::size_t toSource = RowOf("newer-target.txt");
  // The caption stands for the file in S whichever way the copy goes. Here it is the file read:
  // S/other.txt is copied over T/newer-source.txt, whose name the row keeps apart from its
  // caption.
  list.SetCaption(toTarget, "other.txt");
  // Here the caption is the file written: T/newer-target.txt goes to a new S/renamed.txt, and
  // S/newer-target.txt keeps its contents.
  list.SetCaption(toSource, "renamed.txt");
  list.SetTicked(toTarget, true);
  list.SetTicked(toSource, true);
  SyncAll();
  EXPECT_EQ(report.Copied, 2u);
  EXPECT_EQ(tree.Read("T/newer-source.txt"), "other source");
  EXPECT_EQ(tree.Read("S/renamed.txt"), "target wins");
  EXPECT_EQ(tree.Read("S/newer-target.txt"), "old source");
}

TEST_F(SyncTest, AnEditedCaptionOfAMissingFileFailsAndTheWalkGoesOn) {
  Compare();
  list.SetCaption(RowOf("newer-source.txt"), "no-such-file.txt");
  SelectAll(list);
  const std::vector<TSyncEvent> events = SyncAll();
  EXPECT_EQ(report.Failed, 1u);
  EXPECT_EQ(report.Copied, 1u);
  EXPECT_EQ(tree.Read("T/newer-source.txt"), "old target");
  EXPECT_EQ(tree.Read("S/newer-target.txt"), "target wins");
}

// A front end shows a live count from the events alone: each carries the counts up to its row.
TEST_F(SyncTest, EachEventCarriesTheCountsUpToItsRow) {
  tree.File("S/more.txt", "more", kNew);
  tree.File("T/more.txt", "more", kOld);
  Compare();
  list.SetCaption(RowOf("newer-source.txt"), "no-such-file.txt");
  SelectAll(list);
  const std::vector<TSyncEvent> events = SyncAll();
  // Two rows are copied and the one with the wrong caption fails; equal and source-only give no
  // event.
  ASSERT_EQ(events.size(), 3u);
  TSyncReport tally;
  for (const TSyncEvent& event : events) {
    // The conditional picks the counter to raise. It is raised before the comparison because SoFar
    // includes the event's own row: a failure after one copy carries 1 copied, 0 skipped and 1
    // failed.
    ++(event.Outcome == TSyncOutcome::Copied    ? tally.Copied
       : event.Outcome == TSyncOutcome::Skipped ? tally.Skipped
                                                : tally.Failed);
    EXPECT_EQ(event.SoFar.Copied, tally.Copied) << event.Row;
    EXPECT_EQ(event.SoFar.Skipped, tally.Skipped) << event.Row;
    EXPECT_EQ(event.SoFar.Failed, tally.Failed) << event.Row;
  }
  EXPECT_EQ(tally.Copied, 2u);
  EXPECT_EQ(tally.Failed, 1u);
  EXPECT_EQ(report.Copied, tally.Copied);
  EXPECT_EQ(report.Failed, tally.Failed);
}

// A stop starts no further copy: each row is then copied whole or left as it was, the rows
// reported and those never started add up to the ticked, marked rows, and what was not started
// is not reported.
TEST(SyncStop, StartsNoCopyAfterTheStopAndCountsTheRowsNotStarted) {
  TTestTree tree;
  constexpr int kFiles = 300;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "f" + std::to_string(1000 + i) + ".txt";
    tree.File("S/" + name, "new", kNew);
    tree.File("T/" + name, "old", kOld);
  }
  for (const std::size_t stopAfter : {std::size_t{0}, std::size_t{1}, std::size_t{20}}) {
    SCOPED_TRACE(stopAfter);
    for (int i = 0; i < kFiles; ++i) {
      // Puts the targets back, as the round before has replaced some of them and these pairs would
      // now compare equal.
      tree.File("T/f" + std::to_string(1000 + i) + ".txt", "old", kOld);
    }
    test::TTestComparison comparison;
    comparison.Run(tree.Path("S"), tree.Path("T"));
    SelectAll(comparison.List);
    TStopRequest stop;
    // For 0 the stop comes before the start, since the observer raises `events` first and never
    // sees it equal to 0.
    if (stopAfter == 0) {
      stop.Request();
    }
    std::size_t events = 0;
    const TSyncReport report = Synchronise(
        comparison.List,
        [&](const TSyncEvent&) {
          if (++events == stopAfter) {
            stop.Request();
          }
        },
        &stop);
    EXPECT_EQ(report.Copied + report.Skipped + report.Failed, events);
    // Copies under way when the stop comes still finish and are reported, so `events` may pass
    // stopAfter. With 24 events after a stop at 20, NotStarted must be 276.
    EXPECT_EQ(events + report.NotStarted, std::size_t{kFiles});
    EXPECT_GE(events, stopAfter);
    EXPECT_LT(events, std::size_t{kFiles});
    std::size_t copied = 0;
    for (int i = 0; i < kFiles; ++i) {
      const std::string contents = tree.Read("T/f" + std::to_string(1000 + i) + ".txt");
      EXPECT_TRUE(contents == "new" || contents == "old") << contents;
      copied += contents == "new" ? 1 : 0;
    }
    // Ties the report to the disk: a file replaced without being counted would show here.
    EXPECT_EQ(copied, report.Copied);
  }
}

struct TBadCaption {
  const char* Name;
  // A std::string, since one case holds a NUL character that would end a C string.
  std::string Caption;
};

// Takes the parameter through WithParamInterface because SyncTest already brings testing::Test;
// TestWithParam would add it a second time.
class BadCaptionTest : public SyncTest, public testing::WithParamInterface<TBadCaption> {};

// A caption must name a file in the row's folder; an edit that makes it a path or nothing is
// refused before anything is written.
TEST_P(BadCaptionTest, FailsAndWritesNothing) {
  tree.File("S/Sub/inner.txt", "inner", kNew + 3600);
  // The caption with a NUL would name this file if it were cut at that character. It is newer than
  // the target, so a copy would then go ahead instead of failing.
  tree.File("S/x", "x", kNew + 3600);
  Compare();
  const std::size_t toTarget = RowOf("newer-source.txt");
  const std::size_t toSource = RowOf("newer-target.txt");
  list.SetCaption(toTarget, GetParam().Caption);
  list.SetCaption(toSource, GetParam().Caption);
  list.SetTicked(toTarget, true);
  list.SetTicked(toSource, true);
  const std::vector<TSyncEvent> events = SyncAll();
  EXPECT_EQ(report.Failed, 2u);
  EXPECT_EQ(report.Copied, 0u);
  for (const TSyncEvent& event : events) {
    EXPECT_EQ(event.Reason, TCopyError::BadName);
  }
  EXPECT_EQ(tree.Read("T/newer-source.txt"), "old target");
  EXPECT_EQ(tree.Read("S/newer-target.txt"), "old source");
  EXPECT_EQ(tree.Read("S/Sub/inner.txt"), "inner");
}

// Subpath and Slash are the same caption where kSeparator is a slash, and differ elsewhere. The
// length 3 is needed for Nul, as the literal alone would end after the x.
INSTANTIATE_TEST_SUITE_P(
    Captions, BadCaptionTest,
    testing::Values(TBadCaption{"Empty", ""}, TBadCaption{"Dot", "."}, TBadCaption{"DotDot", ".."},
                    TBadCaption{"Subpath", std::string("Sub") + kSeparator + "inner.txt"},
                    TBadCaption{"ParentPath", std::string("..") + kSeparator + "x"},
                    TBadCaption{"Slash", "Sub/inner.txt"},
                    TBadCaption{"Nul", std::string("x\0y", 3)}),
    [](const auto& named) { return std::string(named.param.Name); });

TEST_F(SyncTest, ATickedSourceOnlyRowIsPassedOver) {
  Compare();
  list.SetTicked(RowOf("source-only.txt"), true);
  list.SetTicked(RowOf("newer-target.txt"), true);
  const std::vector<TSyncEvent> events = SyncAll();
  // Of the two ticked rows only the marked one gives an event.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(tree.Read("S/newer-target.txt"), "target wins");
}

#ifndef _WIN32
// Run as root over folders that others may write, a target subfolder replaced by a link after the
// comparison must not lead the copy into the folder the link names.
TEST_F(SyncTest, ATargetFolderSwappedForALinkAfterTheComparisonFailsItsRow) {
  tree.File("S/Sub/f.txt", "source wins", kNew);
  tree.File("T/Sub/f.txt", "old target", kOld);
  tree.File("Elsewhere/f.txt", "not to be touched", kOld);
  Compare();
  std::filesystem::rename(tree.Path("T/Sub"), tree.Path("T/Sub-moved"));
  // Elsewhere/f.txt is older than the source, so a check of times alone would let the copy through
  // the link; the row has to fail because the folder is not the one compared.
  tree.Symlink("T/Sub", tree.Path("Elsewhere"));
  SelectAll(list);
  const std::vector<TSyncEvent> events = SyncAll();
  // The failed row does not hold up the other two, newer-source.txt and newer-target.txt.
  EXPECT_EQ(report.Copied, 2u);
  EXPECT_EQ(report.Failed, 1u);
  for (const TSyncEvent& event : events) {
    if (list.Caption(event.Row) == "f.txt") {
      EXPECT_EQ(event.Reason, TCopyError::DestinationFolderChanged);
    }
  }
  EXPECT_EQ(tree.Read("Elsewhere/f.txt"), "not to be touched");
  EXPECT_EQ(tree.Read("T/Sub-moved/f.txt"), "old target");
  EXPECT_EQ(tree.Read("T/newer-source.txt"), "source wins");
}

// On a nearly full disk every copy that fits is made, however the copies ran side by side; the
// one that cannot fit fails, and no temporary file is left.
TEST(SyncSpace, ACopyThatFitsIsNotFailedByADoomedOneBesideIt) {
  TTestTree tree;
  const std::string target = tree.Folder("T");
  // Must come before the files in T are made, or the mount would cover them.
  if (mount("veltrane-test", target.c_str(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): " << std::strerror(errno);
  }
  std::vector<std::string> small;
  for (int n = 0; n < 24; ++n) {
    small.push_back("small-" + std::to_string(n) + ".bin");
    // The small files need 24 times 24 KiB, 576 KiB in all, which leaves room on the 1 MiB disk
    // for the short old files.
    tree.File("S/" + small.back(), std::string(24 * 1024, 'n'), kNew);
    tree.File("T/" + small.back(), "old", kOld);
  }
  for (int n = 0; n < 4; ++n) {
    // At 3 MiB each is larger than the whole disk and fails even alone, but until then it can take
    // space that a small copy beside it needs.
    tree.File("S/doomed-" + std::to_string(n) + ".bin", std::string(3 << 20, 'd'), kNew);
    tree.File("T/doomed-" + std::to_string(n) + ".bin", "old", kOld);
  }
  test::TTestComparison comparison;
  comparison.Run(tree.Path("S"), target);
  TRowStore& list = comparison.List;
  SelectAll(list);
  const TSyncReport report = Synchronise(list);
  // The folder and its files are read before the unmount, as they vanish with it.
  const std::vector<std::string> entries = test::EnumerationOrder(target);
  std::vector<std::string> contents;
  for (const std::string& name : small) {
    // The first letter is enough: "n" for a copied file, "o" for one left as it was.
    contents.push_back(tree.Read("T/" + name).substr(0, 1));
  }
  for (int n = 0; n < 4; ++n) {
    contents.push_back(tree.Read("T/doomed-" + std::to_string(n) + ".bin"));
  }
  umount2(target.c_str(), MNT_DETACH);
  EXPECT_EQ(report.Copied, 24u);
  EXPECT_EQ(report.Failed, 4u);
  // The 24 small and 4 doomed names and nothing else; a temporary file left behind would raise the
  // count.
  EXPECT_EQ(entries.size(), 28u);
  EXPECT_EQ(std::count(contents.begin(), contents.end(), "n"), 24);
  EXPECT_EQ(std::count(contents.begin(), contents.end(), "old"), 4);
}
#endif

}  // namespace
}  // namespace veltrane
