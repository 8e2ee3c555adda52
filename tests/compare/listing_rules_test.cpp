// The pairing and spelling rules on hand-built readings: what a folding file system would have
// answered, without one mounted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "folder_listing.h"
#include "name_list.h"
#include "named_cases.h"
#include "row_store.h"
#include "row_text.h"

namespace veltrane {
namespace {

using test::PrintTo;

// A listed file and the counterpart file its lookup found ("" for none).
struct TLookedUp {
  std::string Listed;
  std::string Found;
};

// Builds a folder pair as a scan and its lookups would have left it, so a test can hand it
// straight to SettlePairing or WriteFolderPair. Listed files get time 100 and counterparts 200, so
// a counterpart is always the newer copy. Both identities are filled in so that a test can see
// them dropped.
TFolderReading Reading(const std::vector<TLookedUp>& files, bool folds = true) {
  TFolderReading folder;
  folder.Listed = "/s/Docs";
  folder.Counterpart = "/t/Docs";
  folder.CounterpartFolds = folds;
  folder.ListedId = {1, 10};
  folder.CounterpartId = {2, 20};
  for (const TLookedUp& file : files) {
    TPairedFile& paired = folder.Files.emplace_back();
    paired.Listed.Name = file.Listed;
    paired.Listed.Time = 100;
    // An empty Found name stands for a failed lookup. Match still gets a name and a time then, so
    // Found alone tells whether the file pairs.
    paired.Found = !file.Found.empty();
    paired.Match.Name = file.Found;
    paired.Match.Time = 200;
  }
  // Count is kept apart from the size of Files and has to be set as well: Pairs walks up to Count
  // and would return nothing if it stayed zero.
  folder.Count = files.size();
  return folder;
}

// The listed names that still pair after the rules, each with the file it pairs with.
std::vector<std::string> Pairs(const TFolderReading& folder) {
  std::vector<std::string> pairs;
  for (std::size_t i = 0; i < folder.Count; ++i) {
    if (folder.Files[i].Found) {
      pairs.push_back(folder.Files[i].Listed.Name + "=" + folder.Files[i].Match.Name);
    }
  }
  return pairs;
}

// Pairs holds the expected survivors as "listed=found", in listing order.
struct TSharedCase {
  const char* Name;
  std::vector<TLookedUp> Files;
  std::vector<std::string> Pairs;
};

class SharedMatchTest : public testing::TestWithParam<TSharedCase> {};

TEST_P(SharedMatchTest, ACounterpartFilePairsWithOneListedNameAtMost) {
  TFolderReading folder = Reading(GetParam().Files);
  // The null rule leaves the folder's own spelling out of it, so only files that share a
  // counterpart can lose their pairing here.
  SettlePairing(folder, nullptr);
  EXPECT_EQ(Pairs(folder), GetParam().Pairs);
}

// In the first case A.txt and a.txt both found a.txt; only the second is spelled exactly so, and
// A.txt loses its match. In the second case neither equals a.TXT, so both lose it. The accented
// pair is one letter in two UTF-8 forms, which shows that spelling is compared by bytes.
INSTANTIATE_TEST_SUITE_P(
    Rules, SharedMatchTest,
    testing::Values(
        TSharedCase{"TheNameSpelledAsHeldWins",
                    {{"A.txt", "a.txt"}, {"a.txt", "a.txt"}, {"b", "b"}},
                    {"a.txt=a.txt", "b=b"}},
        TSharedCase{"NoneWhereNoNameIsSpelledAsHeld", {{"A.txt", "a.TXT"}, {"a.txt", "a.TXT"}}, {}},
        TSharedCase{"ALoneNameOfAnotherSpellingPairs", {{"README", "readme"}}, {"README=readme"}},
        TSharedCase{"ComposedAndDecomposedShareOneFile",
                    {{"\xC3\xA9", "e\xCC\x81"}, {"e\xCC\x81", "e\xCC\x81"}},
                    {"e\xCC\x81=e\xCC\x81"}},
        TSharedCase{"OnlyTheSharingNamesAreTouched",
                    {{"X", "x"}, {"x", "x"}, {"Y", "y"}, {"z", ""}},
                    {"x=x", "Y=y"}}));

TEST(SettlePairing, ACounterpartThatKeepsCaseIsLeftAsRead) {
  // Two names finding one file can only come from a folding side; elsewhere the reading stands.
  TFolderReading folder = Reading({{"A", "a"}, {"a", "a"}}, false);
  TSpellingRule rule(nullptr);
  EXPECT_FALSE(SettlePairing(folder, &rule));
  EXPECT_EQ(Pairs(folder), (std::vector<std::string>{"A=a", "a=a"}));
}

// FoldedAlike is accepted as {1} and refused as {2} or {1, 3}: one entry above 1 is enough to undo
// the pair.
struct TSpellingCase {
  const char* Name;
  TSpelling Spelling;
  std::vector<std::size_t> FoldedAlike;
  bool SpelledIsListedOnItsOwn;
  // Expected: the counterpart's path, and whether the files still pair.
  std::string Counterpart;
  bool Pairs;
};

class SpellingRuleTest : public testing::TestWithParam<TSpellingCase> {};

TEST_P(SpellingRuleTest, ACounterpartOfAnotherSpellingIsTheFoldersOnlyWhereItAnswersToItAlone) {
  const TSpellingCase& row = GetParam();
  // A single file that matches its own name shares with no other, so if its pairing goes, the
  // folder's spelling was the cause.
  TFolderReading folder = Reading({{"f", "f"}});
  folder.Spelling.Spelling = row.Spelling;
  folder.Spelling.Spelled = "/t/DOCS";
  folder.Spelling.FoldedAlike = row.FoldedAlike;
  TNameList listedOnTheirOwn;
  // The list holds one folder in either case, so the refusal depends on which path is listed and
  // not on the list being empty.
  listedOnTheirOwn.Add(row.SpelledIsListedOnItsOwn ? "/t/DOCS" : "/t/Other");
  listedOnTheirOwn.Sort();
  TSpellingRule rule(&listedOnTheirOwn);

  const bool respelled = SettlePairing(folder, &rule);

  EXPECT_EQ(folder.Counterpart, row.Counterpart);
  // The return value reports a changed counterpart path, not a lost pair: with an unknown spelling
  // the files stop pairing, yet the result is false.
  EXPECT_EQ(respelled, row.Counterpart != "/t/Docs");
  EXPECT_EQ(!Pairs(folder).empty(), row.Pairs);
  // Only a pair that may be copied keeps the folders' identities.
  EXPECT_EQ(folder.ListedId.Known(), row.Pairs);
  EXPECT_EQ(folder.CounterpartId.Known(), row.Pairs);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, SpellingRuleTest,
    testing::Values(
        TSpellingCase{"HeldAsBuilt", TSpelling::AsGiven, {}, false, "/t/Docs", true},
        TSpellingCase{"SpellingUnknown", TSpelling::Unknown, {}, false, "/t/Docs", false},
        TSpellingCase{
            "HeldOtherwiseForThisFolderAlone", TSpelling::Otherwise, {1}, false, "/t/DOCS", true},
        TSpellingCase{
            "AnotherListedFolderFoldsAlike", TSpelling::Otherwise, {2}, false, "/t/Docs", false},
        TSpellingCase{
            "OneNameOnTheWayAnswersToTwo", TSpelling::Otherwise, {1, 3}, false, "/t/Docs", false},
        TSpellingCase{"TheSpellingIsAFolderListedOnItsOwn",
                      TSpelling::Otherwise,
                      {1},
                      true,
                      "/t/Docs",
                      false}));

// The first file's times differ, 100 against 200, and would earn a mark in a source-led list, so
// the empty mark comes from the mode. The second file has no counterpart but still takes a row,
// with an empty left side.
TEST(WriteFolderPair, TargetLedRowsShowTheCounterpartOnTheLeftAndNeverAMark) {
  TFolderReading folder = Reading({{"new.txt", "new.txt"}, {"only.txt", ""}}, false);
  TRowStore list;
  WriteFolderPair(list, folder, TListingMode::TargetLed);
  ASSERT_EQ(list.RowCount(), 2u);
  EXPECT_EQ(RowMark(list, 0), "");
  EXPECT_EQ(RowMark(list, 1), "");
  EXPECT_EQ(list.Caption(0), "new.txt");  // the counterpart's file, on the left
  EXPECT_EQ(list.Caption(1), "");
}

TEST(WriteFolderPair, SourceLedRowsAreMarkedByTimeWherePaired) {
  TFolderReading folder = Reading({{"old.txt", "old.txt"}, {"alone.txt", ""}}, false);
  TRowStore list;
  WriteFolderPair(list, folder, TListingMode::SourceLed);
  ASSERT_EQ(list.RowCount(), 2u);
  // The listed copy has time 100 and the counterpart 200, so the mark points at the older, listed
  // side.
  EXPECT_EQ(RowMark(list, 0), "<");  // the counterpart's copy is the newer
  EXPECT_EQ(RowMark(list, 1), "");
}

}  // namespace
}  // namespace veltrane
