/*
 * Checks the rows that a comparison of two folders puts into a TRowStore. The tests build small
 * source and target folders in a test tree, list them and look at the rows as text.
 * CompareTopFolders takes both folders at once and gives a sorted list with marks; ListFolderPair
 * lets one folder lead and follows its scan order, with the mode saying which side that is. A mark
 * depends on the two modification times alone: > for a newer source, < for a newer target, = for
 * equal ones.
 */
#include "folder_listing.h"

#include <gtest/gtest.h>

#include "comparison_list.h"
#include "listing_helpers.h"
#include "named_cases.h"
#include "row_store.h"
#include "row_text.h"

namespace veltrane {
namespace {

using test::AllRows;
using test::EmptyLeft;
using test::InScanOrder;
using test::Left;
using test::PrintTo;
using test::Right;
using test::TTestTree;

// kMorning is the older of the two, so a noon source facing a morning target is marked > and the
// reverse <.
const std::int64_t kMorning = test::LocalTime(2026, 12, 1, 9, 0, 0);
const std::int64_t kNoon = test::LocalTime(2026, 12, 1, 12, 0, 0);

TEST(CompareTopFolders, ListsSourceNamesSortedThenTargetOnlyNamesSorted) {
  TTestTree tree;
  // The files are created out of order so that creation order cannot pass for sorting. B.txt
  // belongs between a.txt and c.txt, so the sort ignores case; by bytes, B (66) would come before
  // a (97).
  tree.File("S/c.txt", "c", kNoon);
  tree.File("S/a.txt", "a", kNoon);
  tree.File("S/B.txt", "b", kMorning);
  tree.File("T/B.txt", "bb", kNoon);
  tree.File("T/z.txt", "z", kNoon);
  tree.File("T/d.txt", "d", kNoon);
  // Neither the subfolder nor the file in it may add a row.
  tree.File("S/sub/ignored.txt");
  TRowStore list;
  CompareTopFolders(list, tree.Path("S"), tree.Path("T"));
  EXPECT_EQ(AllRows(list), (std::vector<std::string>{
                               Left(tree, "S", "a.txt"),
                               Left(tree, "S", "B.txt") + "|" + Right(tree, "<", "T", "B.txt"),
                               Left(tree, "S", "c.txt"),
                               EmptyLeft() + Right(tree, "", "T", "d.txt"),
                               EmptyLeft() + Right(tree, "", "T", "z.txt"),
                           }));
}

TEST(CompareTopFolders, TheSameFolderOnBothSidesPairsEveryFileAsEqual) {
  TTestTree tree;
  tree.File("x.txt", "1", kNoon);
  tree.File("y.txt", "22", kMorning);
  TRowStore list;
  CompareTopFolders(list, tree.Root(), tree.Root());
  EXPECT_EQ(AllRows(list), (std::vector<std::string>{
                               Left(tree, "", "x.txt") + "|" + Right(tree, "=", "", "x.txt"),
                               Left(tree, "", "y.txt") + "|" + Right(tree, "=", "", "y.txt")}));
}

TEST(CompareTopFolders, AMissingSourceRootGivesOnlyTargetOnlyRows) {
  TTestTree tree;
  tree.File("T/one.txt");
  TRowStore list;
  // A root that cannot be found counts as an empty side rather than an error, so the target's file
  // is still listed.
  CompareTopFolders(list, tree.Path("missing"), tree.Path("T"));
  EXPECT_EQ(AllRows(list), std::vector<std::string>{EmptyLeft() + Right(tree, "", "T", "one.txt")});
}

TEST(CompareTopFolders, AFileFacingAFolderOfTheSameNameStaysSourceOnly) {
  TTestTree tree;
  tree.File("S/name");
  tree.Folder("T/name");
  TRowStore list;
  CompareTopFolders(list, tree.Path("S"), tree.Path("T"));
  // One row in all: the folder is neither taken as the counterpart nor listed as a target-only
  // name.
  EXPECT_EQ(AllRows(list), std::vector<std::string>{Left(tree, "S", "name")});
}

TEST(CompareTopFolders, SizesPlayNoPartInTheMark) {
  TTestTree tree;
  tree.File("S/f", "short", kNoon);
  tree.File("T/f", "a good deal longer", kNoon);
  TRowStore list;
  CompareTopFolders(list, tree.Path("S"), tree.Path("T"));
  ASSERT_EQ(list.RowCount(), 1u);
  EXPECT_EQ(RowMark(list, 0), "=");
}

// Where names ignore case (Windows), a name and its case variant are one file: one paired row that
// shows each side's own spelling. On a file system that tells them apart they are two files, each
// listed on its own row.
TEST(CompareTopFolders, NamesDifferingOnlyInCaseFollowTheFileSystem) {
  TTestTree tree;
  tree.File("S/A.TXT", "upper", kNoon);
  tree.File("T/a.txt", "lower", kMorning);
  TRowStore list;
  CompareTopFolders(list, tree.Path("S"), tree.Path("T"));
  const std::vector<std::string> expected =
      test::kNamesIgnoreCase
          ? std::vector<std::string>{Left(tree, "S", "A.TXT") + "|" +
                                     Right(tree, ">", "T", "a.txt")}
          : std::vector<std::string>{Left(tree, "S", "A.TXT"),
                                     EmptyLeft() + Right(tree, "", "T", "a.txt")};
  EXPECT_EQ(AllRows(list), expected);
}

struct TOutOfRangeCase {
  const char* Name;
  int Year;
};

class OutOfRangeTimeTest : public testing::TestWithParam<TOutOfRangeCase> {};

// A time the packed form cannot hold shows no text and gives no mark, even against itself, and
// never borrows the time of the entry read before it.
TEST_P(OutOfRangeTimeTest, ShowsNoTimeAndNoMark) {
  TTestTree tree;
  tree.File("S/a.txt", "", kNoon);
  tree.File("S/b.txt", "", test::LocalTime(GetParam().Year, 6, 1, 12, 0, 0));
  tree.File("T/a.txt", "", kMorning);
  tree.File("T/b.txt", "", kNoon);
  // The second pass compares S with itself, so the unpackable time of b.txt meets an identical one
  // and must still not count as equal. The row of a.txt, whose times do pack, keeps its mark
  // beside it: > against the morning file, = against itself.
  for (const bool sameFolder : {false, true}) {
    TRowStore list;
    CompareTopFolders(list, tree.Path("S"), tree.Path(sameFolder ? "S" : "T"));
    ASSERT_EQ(list.RowCount(), 2u);
    EXPECT_EQ(RowMark(list, 0), sameFolder ? "=" : ">");
    EXPECT_EQ(*list.SubItem(1, 2), "");
    EXPECT_EQ(RowMark(list, 1), "");
    // The target's time is judged on its own: T/b.txt is from noon and shows its text, though the
    // source's time cannot be shown.
    EXPECT_EQ(*list.SubItem(1, 4), sameFolder ? "" : test::Shown(tree, "T/b.txt"));
  }
}

INSTANTIATE_TEST_SUITE_P(Years, OutOfRangeTimeTest,
                         testing::Values(TOutOfRangeCase{"Before1980", 1975},
                                         TOutOfRangeCase{"After2107", 2110}),
                         [](const auto& named) { return std::string(named.param.Name); });

TEST(ListFolderPair, SourceLedPairsWhatTheCounterpartHoldsInScanOrder) {
  TTestTree tree;
  tree.File("S/Sub/one", "1", kNoon);
  tree.File("S/Sub/two", "2", kMorning);
  tree.File("S/Sub/three", "3", kNoon);
  tree.File("T/Sub/one", "1", kMorning);
  tree.File("T/Sub/two", "2", kNoon);
  tree.File("T/Sub/only-target", "x", kNoon);
  TRowStore list;
  ListFolderPair(list, tree.Path("S/Sub"), tree.Path("T/Sub"), TListingMode::SourceLed);
  // The leading folder decides which rows exist and in what order: only-target gets none, and
  // three stands alone. The file one has a noon source against a morning target, hence >; two is
  // the reverse, hence <.
  EXPECT_EQ(AllRows(list), InScanOrder(tree.Path("S/Sub"), [&](const std::string& name) {
              return name == "three" ? Left(tree, "S/Sub", name)
                                     : Left(tree, "S/Sub", name) + "|" +
                                           Right(tree, name == "one" ? ">" : "<", "T/Sub", name);
            }));
}

TEST(ListFolderPair, SourceLedWithoutCounterpartGivesSourceOnlyRows) {
  TTestTree tree;
  tree.File("S/Sub/one");
  TRowStore list;
  ListFolderPair(list, tree.Path("S/Sub"), tree.Path("T/Sub"), TListingMode::SourceLed);
  EXPECT_EQ(AllRows(list), std::vector<std::string>{Left(tree, "S/Sub", "one")});
}

TEST(ListFolderPair, TargetLedFillsTheLeftFromTheCounterpartWithoutAMark) {
  TTestTree tree;
  tree.File("T/Sub/both", "t", kNoon);
  tree.File("T/Sub/target-only", "t", kNoon);
  tree.File("S/Sub/both", "s", kMorning);
  tree.File("S/Sub/source-only", "s", kNoon);
  TRowStore list;
  // In this mode the target folder is passed first, as the one that leads. The file both keeps an
  // empty mark although its times differ, and source-only adds no row.
  ListFolderPair(list, tree.Path("T/Sub"), tree.Path("S/Sub"), TListingMode::TargetLed);
  EXPECT_EQ(AllRows(list), InScanOrder(tree.Path("T/Sub"), [&](const std::string& name) {
              return (name == "both" ? Left(tree, "S/Sub", name) + "|" : EmptyLeft()) +
                     Right(tree, "", "T/Sub", name);
            }));
}

TEST(ListFolderPair, AnEmptyOrMissingFolderAddsNoRows) {
  TTestTree tree;
  tree.Folder("S/empty");
  TRowStore list;
  // Both calls add to the same list, so the single count at the end covers an existing empty
  // folder and a missing one.
  ListFolderPair(list, tree.Path("S/empty"), tree.Path("T"), TListingMode::SourceLed);
  ListFolderPair(list, tree.Path("S/missing"), tree.Path("T"), TListingMode::TargetLed);
  EXPECT_EQ(list.RowCount(), 0u);
}

}  // namespace
}  // namespace veltrane
