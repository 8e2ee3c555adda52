/*
 * Builds small folder trees on disk, compares a source root S with a target root T, and checks the
 * rows, the remaining folder lists and the progress calls that come out. A test creates its files
 * first, then runs the comparison, which fills the list and the two folder lists that a
 * TTestComparison holds together. AllRows turns the list into strings, and the expected strings
 * are put together from Left, Right and EmptyLeft for the same tree. Where a folder's order is up
 * to the file system, InScanOrder supplies it, so the expectations follow the real scan. Later
 * tests stop a run partway, follow the count of folders found, and place FIFOs, links and
 * unreadable folders in its way.
 */
#include "comparison_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "comparison_list.h"
#include "join_path.h"
#include "listing_helpers.h"
#include "name_list.h"
#include "named_cases.h"
#include "row_store.h"
#include "row_text.h"
#include "stop_request.h"
#include "synchronise.h"
#include "test_comparison.h"

namespace veltrane {
namespace {

using test::AllRows;
using test::EmptyLeft;
using test::InScanOrder;
using test::Left;
using test::PrintTo;
using test::Right;
using test::TTestComparison;
using test::TTestTree;

// Just over an hour later than kNine, so a source file at kTen against a counterpart at kNine is
// expected to be marked ">" when the source leads the row.
const std::int64_t kTen = test::LocalTime(2026, 12, 1, 10, 0, 2);
const std::int64_t kNine = test::LocalTime(2026, 12, 1, 9, 0, 0);

void Append(std::vector<std::string>& to, const std::vector<std::string>& rows) {
  to.insert(to.end(), rows.begin(), rows.end());
}

// Holds one file for each situation: a.txt is newer in the source, b.txt and Sub/g.txt exist there
// alone, c.txt is equal, and d.txt, Sub/e.txt and Old/f.txt exist in the target alone. The two
// versions of a.txt have the same length, so size can't tell them apart.
class WorkedExample : public testing::Test {
 protected:
  void SetUp() override {
    tree.File("S/a.txt", "new a", kTen);
    tree.File("S/b.txt", "b", kNine);
    tree.File("S/Sub/c.txt", "c", kNine);
    tree.File("S/Sub/g.txt", "g", kNine);
    tree.File("T/a.txt", "old a", kNine);
    tree.File("T/d.txt", "d", kNine);
    tree.File("T/Sub/c.txt", "c", kNine);
    tree.File("T/Sub/e.txt", "e", kNine);
    tree.File("T/Old/f.txt", "f", kNine);
  }
  TTestTree tree;
  TTestComparison run;
};

TEST_F(WorkedExample, GivesTheRowsInOrderThenCopiesTheNewerSourceFile) {
  run.Run(tree.Path("S"), tree.Path("T"));
  // Row numbers used further down come from this order: 0 to 2 are the top level (a, b, d), 3 and
  // 4 are Sub, and 5 is Old/f.txt. T/Sub/e.txt has no row, because the source leads a subfolder
  // that both sides have, while the top level does list files that only the target has.
  std::vector<std::string> expected = {
      Left(tree, "S", "a.txt") + "|" + Right(tree, ">", "T", "a.txt"),
      Left(tree, "S", "b.txt"),
      EmptyLeft() + Right(tree, "", "T", "d.txt"),
  };
  // The order within a subfolder is the file system's, so it is taken from a scan of S/Sub rather
  // than written down as c before g.
  Append(expected, InScanOrder(tree.Path("S/Sub"), [&](const std::string& name) {
           return name == "c.txt"
                      ? Left(tree, "S/Sub", name) + "|" + Right(tree, "=", "T/Sub", name)
                      : Left(tree, "S/Sub", name);
         }));
  expected.push_back(EmptyLeft() + Right(tree, "", "T/Old", "f.txt"));
  EXPECT_EQ(AllRows(run.List), expected);
  // Row 1 is b.txt, which has no counterpart: its cells end after the source's three instead of
  // being padded to the full width.
  EXPECT_EQ(run.List.SubItemCount(1), 3u);

  // Row 0 alone carries ">". Rows without a counterpart and the "=" row of c.txt must stay
  // unticked, which is why one copy is expected below.
  SelectNewerSource(run.List);
  for (std::size_t row = 0; row < run.List.RowCount(); ++row) {
    EXPECT_EQ(run.List.Ticked(row), row == 0) << row;
  }
  const TSyncReport report = Synchronise(run.List);
  EXPECT_EQ(report.Copied, 1u);
  EXPECT_EQ(report.Failed + report.Skipped, 0u);
  EXPECT_EQ(tree.Read("T/a.txt"), "new a");
  EXPECT_EQ(tree.Read("S/a.txt"), "new a");

  // A second comparison sees the copied file as equal, which needs the copy to have carried over
  // the source's time as well as its contents.
  run.Run(tree.Path("S"), tree.Path("T"));
  EXPECT_EQ(RowMark(run.List, 0), "=");
}

TEST_F(WorkedExample, RunningAgainGivesTheSameRowsWithTicksCleared) {
  run.Run(tree.Path("S"), tree.Path("T"));
  const std::vector<std::string> first = AllRows(run.List);
  // Every row is ticked between the runs so that a tick surviving the second run would show.
  SelectAll(run.List);
  run.Run(tree.Path("S"), tree.Path("T"));
  EXPECT_EQ(AllRows(run.List), first);
  for (std::size_t row = 0; row < run.List.RowCount(); ++row) {
    EXPECT_FALSE(run.List.Ticked(row));
  }
  // The second run must reuse the columns, not add another set to those of the first.
  EXPECT_EQ(run.List.ColumnCount(), kColumnCount);
}

TEST_F(WorkedExample, LeavesTheFoldersSortedAndOnlyUnmatchedTargetFolders) {
  // Lies below T/Sub, which is matched, but has no counterpart of its own. It must therefore stay
  // in the target's list while T/Sub itself leaves it. Being empty, it adds no row.
  tree.Folder("T/Sub/Extra");
  run.Run(tree.Path("S"), tree.Path("T"));
  EXPECT_EQ(std::vector<std::string>(run.SourceFolders.begin(), run.SourceFolders.end()),
            std::vector<std::string>{tree.Path("S/Sub")});
  EXPECT_EQ(std::vector<std::string>(run.TargetFolders.begin(), run.TargetFolders.end()),
            (std::vector<std::string>{tree.Path("T/Old"), tree.Path("T/Sub/Extra")}));
}

TEST_F(WorkedExample, RootsTypedWithASeparatorKeepItInTheTopLevelFolderCells) {
  // Joining an empty name leaves the root with a separator at its end, as a user might type it.
  const std::string source = JoinPath(tree.Path("S"), "");
  const std::string target = JoinPath(tree.Path("T"), "");
  run.Run(source, target);
  // Row 3 is read below, so a shorter list has to end the test here. In the cells that follow,
  // column 0 is the source folder and column 6 the target folder.
  ASSERT_GT(run.List.RowCount(), 3u);
  EXPECT_EQ(*run.List.SubItem(0, 0), source);
  EXPECT_EQ(*run.List.SubItem(0, 6), target);
  // Subfolder rows are built from the prefix without doubling it.
  EXPECT_EQ(*run.List.SubItem(3, 0), tree.Path("S/Sub"));
  EXPECT_EQ(*run.List.SubItem(run.List.RowCount() - 1, 6), tree.Path("T/Old"));
}

// Each file is its own counterpart, so nothing may appear a second time as present in the target
// alone, and both subfolders must leave the target's list.
TEST(ComparisonRun, TheSameRootOnBothSidesPairsEverythingAsEqual) {
  TTestTree tree;
  tree.File("a.txt", "", kNine);
  tree.File("Sub/b.txt", "", kTen);
  tree.File("Sub/Deeper/c.txt", "", kTen);
  TTestComparison run;
  run.Run(tree.Root(), tree.Root());
  ASSERT_EQ(run.List.RowCount(), 3u);
  for (std::size_t row = 0; row < run.List.RowCount(); ++row) {
    EXPECT_EQ(RowMark(run.List, row), "=") << row;
  }
  EXPECT_EQ(run.TargetFolders.Count(), 0u);
}

// S/H is hidden and so not collected from the source, which leaves T/H unmatched and listed from
// the target's side. Its files are still looked up by name in S/H, so both.txt gets both halves,
// but with an empty mark although the source is newer. The file hidden-only.txt appears in no row,
// since nothing scans S/H.
TEST(ComparisonRun, AHiddenSourceFolderIsReachedLedByTheTarget) {
  TTestTree tree;
  tree.File("S/H/both.txt", "s", kTen);
  tree.File("S/H/hidden-only.txt", "s", kTen);
  tree.SetAttributes("S/H", faHidden);
  tree.File("T/H/both.txt", "t", kNine);
  tree.File("T/H/target-only.txt", "t", kNine);
  TTestComparison run;
  run.Run(tree.Path("S"), tree.Path("T"));
  EXPECT_EQ(AllRows(run.List), InScanOrder(tree.Path("T/H"), [&](const std::string& name) {
              return (name == "both.txt" ? Left(tree, "S/H", name) + "|" : EmptyLeft()) +
                     Right(tree, "", "T/H", name);
            }));
}

// A subfolder of many files has their counterparts looked up in chunks at once: every file still
// pairs with its own counterpart, in the folder's scan order, whichever chunk either falls in.
TEST(ComparisonRun, ABigSubfolderPairsEveryFileAsASmallOneDoes) {
  TTestTree tree;
  const auto name = [](int i) { return "f" + std::to_string(i) + ".txt"; };
  for (int i = 0; i < 1200; ++i) {
    tree.File("S/Big/" + name(i), "s", kTen);
    // Two files in three get a counterpart: i % 3 == 0 an older one (">"), 1 one of the same time
    // ("="), and 2 none. The contents differ even for "=", so the mark doesn't come from reading
    // the files.
    if (i % 3 != 2) {
      tree.File("T/Big/" + name(i), "t", i % 3 == 0 ? kNine : kTen);
    }
  }
  TTestComparison run;
  run.Run(tree.Path("S"), tree.Path("T"));
  EXPECT_EQ(AllRows(run.List), InScanOrder(tree.Path("S/Big"), [&](const std::string& file) {
              // Recovers the number from the name: for "f37.txt", substr drops the "f" and stoi
              // stops at the dot, giving 37. As 37 % 3 is 1, that row is expected to be "=".
              const int i = std::stoi(file.substr(1));
              return i % 3 == 2 ? Left(tree, "S/Big", file)
                                : Left(tree, "S/Big", file) + "|" +
                                      Right(tree, i % 3 == 0 ? ">" : "=", "T/Big", file);
            }));
}

// The reverse of the hidden source folder: S/H leads, and its counterparts are found by name even
// though T/H is hidden. The file target-only.txt gets no row, as T/H is not listed for itself.
TEST(ComparisonRun, AHiddenTargetFolderIsSearchedForEverySourceFile) {
  TTestTree tree;
  tree.File("S/H/both.txt", "s", kTen);
  tree.File("T/H/both.txt", "t", kNine);
  tree.File("T/H/target-only.txt", "t", kNine);
  tree.SetAttributes("T/H", faHidden);
  TTestComparison run;
  run.Run(tree.Path("S"), tree.Path("T"));
  EXPECT_EQ(AllRows(run.List), std::vector<std::string>{Left(tree, "S/H", "both.txt") + "|" +
                                                        Right(tree, ">", "T/H", "both.txt")});
}

TEST(ComparisonRun, AFolderHiddenOnBothSidesIsNeverReached) {
  TTestTree tree;
  tree.File("S/H/a.txt");
  tree.File("T/H/a.txt");
  tree.SetAttributes("S/H", faHidden);
  tree.SetAttributes("T/H", faHidden);
  TTestComparison run;
  run.Run(tree.Path("S"), tree.Path("T"));
  EXPECT_EQ(run.List.RowCount(), 0u);
}

// Within T/b, y.txt comes before inner/x.txt because a folder's own files are listed before those
// of the folders below it.
TEST(ComparisonRun, TargetOnlyFoldersAreListedParentFirstInNameOrder) {
  TTestTree tree;
  tree.Folder("S");
  tree.File("T/b/inner/x.txt");
  tree.File("T/b/y.txt");
  tree.File("T/a/z.txt");
  TTestComparison run;
  run.Run(tree.Path("S"), tree.Path("T"));
  EXPECT_EQ(AllRows(run.List), (std::vector<std::string>{
                                   EmptyLeft() + Right(tree, "", "T/a", "z.txt"),
                                   EmptyLeft() + Right(tree, "", "T/b", "y.txt"),
                                   EmptyLeft() + Right(tree, "", "T/b/inner", "x.txt"),
                               }));
}

// A missing target folder doesn't end the descent: Deeper is still visited, and both files appear
// as rows without a target half.
TEST(ComparisonRun, ASourceFolderWithoutCounterpartListsItsFilesAndItsSubfolders) {
  TTestTree tree;
  tree.File("S/New/a.txt");
  tree.File("S/New/Deeper/b.txt");
  tree.Folder("T");
  TTestComparison run;
  run.Run(tree.Path("S"), tree.Path("T"));
  EXPECT_EQ(AllRows(run.List), (std::vector<std::string>{Left(tree, "S/New", "a.txt"),
                                                         Left(tree, "S/New/Deeper", "b.txt")}));
}

TEST(ComparisonRun, ReportsProgressAfterEveryFolder) {
  TTestTree tree;
  tree.File("S/a/1");
  tree.File("S/b/2");
  tree.File("T/c/3");
  TTestComparison run;
  std::vector<std::pair<std::size_t, std::size_t>> calls;
  RunComparison(run.List, run.SourceFolders, run.TargetFolders, tree.Path("S"), tree.Path("T"),
                [&](std::size_t folders, std::size_t rows) { calls.emplace_back(folders, rows); });
  ASSERT_EQ(calls.size(), 4u);
  // The two roots count as one folder, then come S/a, S/b and T/c, which makes four folders and
  // three rows.
  EXPECT_EQ(calls.back(), std::make_pair(std::size_t{4}, std::size_t{3}));
}

// Zero switches a trigger off: the counters are raised before they are compared, so the first call
// already counts as 1.
struct TStopCase {
  const char* Name;
  // Which progress call asks for the stop: the nth of the listing's, or of the collection's.
  std::size_t AtListed;
  std::size_t AtFound;
};

class StopTest : public testing::TestWithParam<TStopCase> {};

// A stop asked for partway ends the run there: false comes back, the rows written so far are the
// whole run's first rows, and no helper reads on (ThreadSanitizer runs this too).
TEST_P(StopTest, EndsTheRunWithTheFirstRowsOfTheWholeRun) {
  TTestTree tree;
  // Numbers from 100 to 139 keep all names the same length, so name order is also number order.
  // The whole run has 80 rows: 40 pairs and 40 files in the target alone.
  for (int i = 0; i < 40; ++i) {
    tree.File("S/d" + std::to_string(100 + i) + "/f.txt", "s", kTen);
    tree.File("T/d" + std::to_string(100 + i) + "/f.txt", "t", kNine);
    tree.File("T/only" + std::to_string(100 + i) + "/g.txt", "t", kNine);
  }
  TTestComparison whole;
  TStopRequest never;
  EXPECT_TRUE(RunComparison(whole.List, whole.SourceFolders, whole.TargetFolders, tree.Path("S"),
                            tree.Path("T"), {}, {}, &never));
  const std::vector<std::string> all = AllRows(whole.List);

  TTestComparison run;
  TStopRequest stop;
  std::size_t listed = 0;
  std::size_t found = 0;
  std::size_t callsAfterStop = 0;
  const bool complete = RunComparison(
      run.List, run.SourceFolders, run.TargetFolders, tree.Path("S"), tree.Path("T"),
      [&](std::size_t, std::size_t) {
        // Checked before this call may ask for the stop itself, so the asking call isn't counted
        // but a later one would be.
        callsAfterStop += stop.Requested() ? 1 : 0;
        if (++listed == GetParam().AtListed) {
          stop.Request();
        }
      },
      [&](std::size_t) {
        callsAfterStop += stop.Requested() ? 1 : 0;
        if (++found == GetParam().AtFound) {
          stop.Request();
        }
      },
      &stop);
  EXPECT_FALSE(complete);
  EXPECT_EQ(callsAfterStop, 0u);
  const std::vector<std::string> rows = AllRows(run.List);
  // Shows that the stop cut the run short, and keeps the range taken from `all` below within
  // bounds. The rows may be empty, as when the stop comes while folders are still being collected.
  ASSERT_LT(rows.size(), all.size());
  EXPECT_EQ(rows, std::vector<std::string>(all.begin(),
                                           all.begin() + static_cast<std::ptrdiff_t>(rows.size())));

  // The same list compared again after a stop is whole.
  stop.Reset();
  // Uses the list and folder lists that the stopped run left half filled, so their contents must
  // be replaced, not added to.
  EXPECT_TRUE(RunComparison(run.List, run.SourceFolders, run.TargetFolders, tree.Path("S"),
                            tree.Path("T"), {}, {}, &stop));
  EXPECT_EQ(AllRows(run.List), all);
}

INSTANTIATE_TEST_SUITE_P(Places, StopTest,
                         testing::Values(TStopCase{"AtTheFirstListing", 1, 0},
                                         TStopCase{"Partway", 10, 0},
                                         TStopCase{"WhileFoldersAreFound", 0, 5}),
                         [](const testing::TestParamInfo<TStopCase>& test) {
                           // GoogleTest accepts only letters, digits and underscores here, so the
                           // case names are written without spaces.
                           return std::string(test.param.Name);
                         });

struct TCollectCase {
  const char* Name;
  std::vector<const char*> Folders;  // relative to the tree's root, under S/ or T/
  // The counts expected at the start of the calls. An empty list leaves the beginning unchecked,
  // as for the cases with target folders, where just the final count is fixed.
  std::vector<std::size_t> FirstCalls;
  std::size_t Found;
};

class CollectProgressTest : public testing::TestWithParam<TCollectCase> {};

// The count moves from the first folder on, on the calling thread, and its last call holds every
// folder of both sides; the target's collection, which goes on beside the source's listing, is
// heard too.
TEST_P(CollectProgressTest, ReportsTheFoldersFoundOnTheCallingThread) {
  TTestTree tree;
  tree.Folder("S");
  tree.Folder("T");
  for (const char* folder : GetParam().Folders) {
    tree.Folder(folder);
  }
  TTestComparison run;
  std::vector<std::size_t> calls;
  bool elsewhere = false;
  const std::thread::id caller = std::this_thread::get_id();
  RunComparison(
      run.List, run.SourceFolders, run.TargetFolders, tree.Path("S"), tree.Path("T"),
      [&](std::size_t, std::size_t) {},
      [&](std::size_t found) {
        // Appended without a lock, which relies on the very thing under test: that these calls
        // come on the calling thread.
        calls.push_back(found);
        elsewhere = elsewhere || std::this_thread::get_id() != caller;
      });
  ASSERT_FALSE(calls.empty());
  EXPECT_FALSE(elsewhere);
  EXPECT_EQ(calls.back(), GetParam().Found);
  EXPECT_TRUE(std::is_sorted(calls.begin(), calls.end()));
  // Cut to the shorter of the two lengths, so that too few calls fail the comparison below instead
  // of reading past the end.
  const std::vector<std::size_t> first(
      calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(
                                         std::min(calls.size(), GetParam().FirstCalls.size())));
  EXPECT_EQ(first, GetParam().FirstCalls);
}

// Parents count too, but the roots don't: "S/a/b" and "S/c" make three folders (a, a/b, c),
// "T/x/y/z" and "T/w" make four, and Both adds S/a and S/a/b to those four for six.
INSTANTIATE_TEST_SUITE_P(Sides, CollectProgressTest,
                         testing::Values(TCollectCase{"SourceOnly", {"S/a/b", "S/c"}, {1, 2, 3}, 3},
                                         TCollectCase{"TargetOnly", {"T/x/y/z", "T/w"}, {}, 4},
                                         TCollectCase{"Both", {"S/a/b", "T/x/y/z", "T/w"}, {}, 6}),
                         [](const testing::TestParamInfo<TCollectCase>& test) {
                           return std::string(test.param.Name);
                         });

#ifndef _WIN32
// Opening a FIFO to read normally blocks until a writer appears, so a run that opened one would
// hang here rather than fail. The FIFO named b.txt in the target must not count as a counterpart,
// which leaves the source's b.txt a row of its own.
TEST(ComparisonRun, FifosAnywhereAreListedNowhereAndHangNothing) {
  TTestTree tree;
  tree.File("S/a.txt", "", kTen);
  tree.Fifo("S/pipe");
  tree.File("S/Sub/b.txt", "", kTen);
  tree.Fifo("S/Sub/pipe");
  tree.File("T/a.txt", "", kNine);
  tree.Fifo("T/pipe");
  tree.Folder("T/Sub");
  tree.Fifo("T/Sub/pipe");
  tree.Fifo("T/Sub/b.txt");  // a FIFO where the counterpart file would be
  TTestComparison run;
  run.Run(tree.Path("S"), tree.Path("T"));
  EXPECT_EQ(AllRows(run.List), (std::vector<std::string>{
                                   Left(tree, "S", "a.txt") + "|" + Right(tree, ">", "T", "a.txt"),
                                   Left(tree, "S/Sub", "b.txt")}));
  SelectAll(run.List);
  EXPECT_EQ(Synchronise(run.List).Copied, 1u);
}

// The target's folders below folders that a source folder led to are taken from the listing's
// own reading of them; what is collected must be what a walk of the target alone collects.
TEST(ComparisonRun, TargetFoldersBelowMatchedFoldersAreCollectedAsByAWalkOfTheTarget) {
  TTestTree tree;
  tree.File("S/a/b/f.txt", "", kTen);
  tree.File("T/a/b/f.txt", "", kNine);
  tree.File("T/a/b/only/deeper/x.txt");
  tree.File("T/a/hid/inner/y.txt");
  tree.SetAttributes("T/a/hid", faHidden);
  tree.Symlink("T/a/loop", tree.Path("T/a"));
  tree.File("Elsewhere/e.txt");
  tree.Symlink("T/a/ext", tree.Path("Elsewhere"));
  // Searchable but not readable: its files are found by name, its subfolders not at all.
  tree.File("S/a/locked/g.txt", "", kTen);
  tree.File("T/a/locked/g.txt", "", kNine);
  tree.File("T/a/locked/inner/z.txt");
  // The owner keeps write and search permission but loses read: a file can be reached by its name,
  // while the folder's entries can't be listed.
  tree.SetMode("T/a/locked", 0311);
  TTestComparison run;
  {
    // A process with root's capabilities passes over mode bits and could list the locked folder
    // anyway, so the run takes place within this scope.
    const test::TWithoutCapabilities unprivileged;
    run.Run(tree.Path("S"), tree.Path("T"));
  }
  tree.SetMode("T/a/locked", 0755);
  // Folders and rows are both sorted before they are compared, so this test is about which ones
  // are found and not about their order.
  std::vector<std::string> unmatched;
  for (std::size_t n = 0; n < run.TargetFolders.Count(); ++n) {
    unmatched.emplace_back(run.TargetFolders[n]);
  }
  std::sort(unmatched.begin(), unmatched.end());
  // Missing on purpose are hid and the folder below it (hidden), loop (leads back to T/a) and
  // locked/inner (its parent can't be listed). The link ext leads outside the target and is
  // collected like a folder.
  EXPECT_EQ(unmatched,
            (std::vector<std::string>{tree.Path("T/a/b/only"), tree.Path("T/a/b/only/deeper"),
                                      tree.Path("T/a/ext")}));
  std::vector<std::string> rows = AllRows(run.List);
  std::sort(rows.begin(), rows.end());
  // T/a/b/only holds no file itself, so just its subfolder gives a row. The file behind ext is
  // shown under the link's path, not under Elsewhere.
  std::vector<std::string> expected{
      Left(tree, "S/a/b", "f.txt") + "|" + Right(tree, ">", "T/a/b", "f.txt"),
      Left(tree, "S/a/locked", "g.txt") + "|" + Right(tree, ">", "T/a/locked", "g.txt"),
      EmptyLeft() + Right(tree, "", "T/a/b/only/deeper", "x.txt"),
      EmptyLeft() + Right(tree, "", "T/a/ext", "e.txt")};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(rows, expected);
}

TEST(ComparisonRun, ALinkLoopEndsTheWalk) {
  TTestTree tree;
  tree.File("S/Sub/a.txt");
  tree.Symlink("S/Sub/loop", tree.Path("S"));
  tree.Folder("T");
  TTestComparison run;
  run.Run(tree.Path("S"), tree.Path("T"));
  EXPECT_EQ(AllRows(run.List), std::vector<std::string>{Left(tree, "S/Sub", "a.txt")});
}

#endif

// Where names ignore case (Windows), Docs and DOCS are one folder: matched, and listed once led by
// the source, through the counterpart path built from the source's spelling. Elsewhere they are
// different folders, each listed on its own side.
TEST(ComparisonRun, FoldersDifferingOnlyInCaseFollowTheFileSystem) {
  TTestTree tree;
  tree.File("S/Docs/a.txt", "", kTen);
  tree.File("T/DOCS/A.TXT", "", kNine);
  TTestComparison run;
  run.Run(tree.Path("S"), tree.Path("T"));
  // Where case is ignored, the folder cell takes the source's spelling (T/Docs), but the file name
  // keeps the target's own, A.TXT.
  const std::vector<std::string> expected =
      test::kNamesIgnoreCase
          ? std::vector<std::string>{Left(tree, "S/Docs", "a.txt") + "|" +
                                     Right(tree, ">", "T/Docs", "A.TXT")}
          : std::vector<std::string>{Left(tree, "S/Docs", "a.txt"),
                                     EmptyLeft() + Right(tree, "", "T/DOCS", "A.TXT")};
  EXPECT_EQ(AllRows(run.List), expected);
  EXPECT_EQ(run.TargetFolders.Count(), test::kNamesIgnoreCase ? 0u : 1u);
}

}  // namespace
}  // namespace veltrane
