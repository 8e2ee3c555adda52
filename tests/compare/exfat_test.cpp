// Comparing and synchronising against a real exFAT volume, whose names match without regard to
// case: every file is listed once, spelled as its own side holds it, and pairs with at most one
// name of the other side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "comparison_list.h"
#include "comparison_run.h"
#include "exfat_volume.h"
#include "name_list.h"
#include "named_cases.h"
#include "platform.h"
#include "row_store.h"
#include "row_text.h"
#include "synchronise.h"
#include "test_comparison.h"
#include "test_tree.h"

namespace veltrane {
namespace {

using test::PrintTo;
using test::TExfatVolume;
using test::TTestTree;

const std::int64_t kOld = test::LocalTime(2026, 3, 1, 9, 0, 0);
const std::int64_t kNew = test::LocalTime(2026, 3, 2, 9, 0, 0);

struct TFile {
  const char* Path;
  const char* Contents;
  std::int64_t Time;
};

enum class TExfatSide { Source, Target, Both };

// One side on the local file system (names match by bytes), the other on the exFAT volume, or
// both on the volume.
class ExfatTest : public testing::Test {
 protected:
  void SetUp() override {
    if (const std::string reason = TExfatVolume::Unavailable(); !reason.empty()) {
      GTEST_SKIP() << reason;
    }
    volume = std::make_unique<TExfatVolume>();
    onVolume = std::make_unique<TTestTree>(volume->Root());
  }

  void Place(TExfatSide exfat) {
    source = exfat == TExfatSide::Target ? &local : onVolume.get();
    target = exfat == TExfatSide::Source ? &local : onVolume.get();
  }

  void Build(const std::vector<TFile>& sourceFiles, const std::vector<TFile>& targetFiles) {
    for (const TFile& file : sourceFiles) {
      source->File(std::string("S/") + file.Path, file.Contents, file.Time);
    }
    for (const TFile& file : targetFiles) {
      target->File(std::string("T/") + file.Path, file.Contents, file.Time);
    }
  }

  void Compare() { comparison.Run(source->Path("S"), target->Path("T")); }

  // A row as "S/folder/name [mark] T/folder/name", each root written as S or T; a source-only
  // row has no mark and no right side, a target-only row "-" on the left.
  std::string Shape(std::size_t row) const {
    const auto relative = [](std::string_view folder, const TTestTree& tree) {
      std::string text(folder);
      if (text.starts_with(tree.Root() + "/")) {
        text.erase(0, tree.Root().size() + 1);
      }
      return text;
    };
    const std::string_view sourceFolder = list.SubItem(row, kSourceFolderItem).value_or("");
    std::string shape = sourceFolder.empty() ? "-"
                                             : relative(sourceFolder, *source) + "/" +
                                                   std::string(list.Caption(row));
    if (list.SubItemCount(row) > kTargetNameItem) {
      shape += " [" + std::string(*list.SubItem(row, kMarkItem)) + "] " +
               relative(*list.SubItem(row, kTargetFolderItem), *target) + "/" +
               std::string(*list.SubItem(row, kTargetNameItem));
    }
    return shape;
  }

  // Rows as shapes, sorted: subfolders list in their scan order, which these cases leave open.
  std::vector<std::string> Shapes() const {
    std::vector<std::string> shapes;
    for (std::size_t row = 0; row < list.RowCount(); ++row) {
      shapes.push_back(Shape(row));
    }
    std::sort(shapes.begin(), shapes.end());
    return shapes;
  }

  std::unique_ptr<TExfatVolume> volume;
  TTestTree local;
  std::unique_ptr<TTestTree> onVolume;
  TTestTree* source = nullptr;
  TTestTree* target = nullptr;
  test::TTestComparison comparison;
  TRowStore& list = comparison.List;
};

struct TListingCase {
  const char* Name;
  TExfatSide Exfat;
  std::vector<TFile> Source;
  std::vector<TFile> Target;
  std::vector<std::string> Rows;  // shapes, sorted
};

class ExfatListing : public ExfatTest, public testing::WithParamInterface<TListingCase> {};

TEST_P(ExfatListing, ListsEachFileOnceAsItsSideSpellsIt) {
  const TListingCase& c = GetParam();
  Place(c.Exfat);
  Build(c.Source, c.Target);
  Compare();
  std::vector<std::string> expected = c.Rows;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Shapes(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExfatListing,
    testing::Values(
        // The exFAT a.txt would be found by both source names: only a.txt pairs, and the older
        // A.txt, the only copy of its text, gets no mark, so no sync copies over it.
        TListingCase{"TwoSourceNamesFindOneTargetFile",
                     TExfatSide::Target,
                     {{"A.txt", "only copy", kOld}, {"a.txt", "new", kNew}},
                     {{"a.txt", "new", kNew}},
                     {"S/A.txt", "S/a.txt [=] T/a.txt"}},
        TListingCase{"NoSourceNameSpelledAsTheSharedTargetFile",
                     TExfatSide::Target,
                     {{"A.txt", "one", kOld}, {"a.txt", "two", kNew}},
                     {{"A.TXT", "three", kNew}},
                     {"S/A.txt", "S/a.txt", "- [] T/A.TXT"}},
        TListingCase{"TheTargetSideShowsItsOwnSpelling",
                     TExfatSide::Target,
                     {{"notes.txt", "new", kNew}},
                     {{"NOTES.TXT", "old", kOld}},
                     {"S/notes.txt [>] T/NOTES.TXT"}},
        TListingCase{
            "ASubfolderPairsTheSameWay",
            TExfatSide::Target,
            {{"Sub/A.txt", "only copy", kOld},
             {"Sub/a.txt", "new", kNew},
             {"Sub/readme", "old", kOld}},
            {{"Sub/a.txt", "new", kNew}, {"Sub/README", "new", kNew}},
            {"S/Sub/A.txt", "S/Sub/a.txt [=] T/Sub/a.txt", "S/Sub/readme [<] T/Sub/README"}},
        // Looked up on the local side, the exFAT spelling finds nothing: two files, each once.
        TListingCase{"AnExfatSourceNameStaysApartFromALocalTargetSpelledOtherwise",
                     TExfatSide::Source,
                     {{"NOTES.TXT", "new", kNew}, {"Sub/Readme", "new", kNew}},
                     {{"notes.txt", "old", kOld}, {"Sub/readme", "old", kOld}},
                     {"S/NOTES.TXT", "- [] T/notes.txt", "S/Sub/Readme"}},
        TListingCase{"AnExfatSourcePairsByItsOwnSpelling",
                     TExfatSide::Source,
                     {{"a.txt", "new", kNew}},
                     {{"A.txt", "only copy", kOld}, {"a.txt", "old", kOld}},
                     {"S/a.txt [>] T/a.txt", "- [] T/A.txt"}},
        // Folders pair as files do, and their cells show the exFAT spelling.
        TListingCase{"ASourceFolderPairsWithTheTargetFolderSpelledOtherwise",
                     TExfatSide::Target,
                     {{"Docs/x.txt", "new", kNew}, {"Docs/Sub/y.txt", "old", kOld}},
                     {{"DOCS/x.txt", "old", kOld}, {"DOCS/SUB/y.txt", "new", kNew}},
                     {"S/Docs/x.txt [>] T/DOCS/x.txt", "S/Docs/Sub/y.txt [<] T/DOCS/SUB/y.txt"}},
        TListingCase{"TwoSourceFoldersFindOneTargetFolder",
                     TExfatSide::Target,
                     {{"Docs/x.txt", "only copy", kOld}, {"DOCS/x.txt", "new", kNew}},
                     {{"DOCS/x.txt", "new", kNew}},
                     {"S/Docs/x.txt", "S/DOCS/x.txt [=] T/DOCS/x.txt"}},
        TListingCase{"NoSourceFolderSpelledAsTheSharedTargetFolder",
                     TExfatSide::Target,
                     {{"Docs/x.txt", "one", kOld}, {"docs/x.txt", "two", kNew}},
                     {{"DOCS/x.txt", "three", kNew}},
                     {"S/Docs/x.txt", "S/docs/x.txt", "- [] T/DOCS/x.txt"}},
        TListingCase{"ALocalTargetFolderSpelledOtherwiseLeavesTheExfatFolderItsOwn",
                     TExfatSide::Source,
                     {{"DOCS/a.txt", "new", kNew}},
                     {{"Docs/A.txt", "old", kOld}, {"Docs/a.txt", "old", kOld}},
                     {"S/DOCS/a.txt", "- [] T/Docs/A.txt", "- [] T/Docs/a.txt"}},
        TListingCase{"BothSidesOnExfat",
                     TExfatSide::Both,
                     {{"Photo.JPG", "new", kNew}, {"Sub/x.TXT", "old", kOld}},
                     {{"photo.jpg", "old", kOld}, {"Sub/X.txt", "new", kNew}},
                     {"S/Photo.JPG [>] T/photo.jpg", "S/Sub/x.TXT [<] T/Sub/X.txt"}}),
    [](const testing::TestParamInfo<TListingCase>& param) { return param.param.Name; });

// Moves `from` to `to` in one folder of the volume, where the two may differ only in case.
void Respell(const TTestTree& tree, const std::string& from, const std::string& to) {
  const std::string between = tree.Path("respelling");
  ASSERT_EQ(std::rename(tree.Path(from).c_str(), between.c_str()), 0);
  ASSERT_EQ(std::rename(between.c_str(), tree.Path(to).c_str()), 0);
}

// A subfolder of many files has their counterparts looked up in chunks at once: the exFAT file
// that two source names find still pairs with the one spelled as it is, whichever chunks the
// names fall in, and every other file with its own.
TEST_F(ExfatTest, ABigSubfolderPairsEachExfatFileWithOneNameAsASmallOneDoes) {
  Place(TExfatSide::Target);
  std::vector<std::string> expected = {"S/Big/A.txt", "S/Big/a.txt [=] T/Big/a.txt"};
  local.File("S/Big/A.txt", "only copy", kOld);
  local.File("S/Big/a.txt", "new", kNew);
  onVolume->File("T/Big/a.txt", "new", kNew);
  for (int i = 0; i < 1200; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    std::string held = name;
    held[0] = 'F';
    local.File("S/Big/" + name, "s", kNew);
    onVolume->File("T/Big/" + held, "t", kOld);
    expected.push_back("S/Big/" + name + " [>] T/Big/" + held);
  }
  Compare();
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Shapes(), expected);
}

TEST_F(ExfatTest, ACopyNeverReplacesAFileHeldUnderAnotherSpellingThanTheRowsName) {
  // Target side: the exFAT file is spelled otherwise by the time of the sync.
  Place(TExfatSide::Target);
  Build({{"notes.txt", "new", kNew}}, {{"NOTES.TXT", "old", kOld}});
  Compare();
  ASSERT_EQ(Shapes(), std::vector<std::string>{"S/notes.txt [>] T/NOTES.TXT"});
  Respell(*target, "T/NOTES.TXT", "T/Notes.txt");
  SelectAll(list);
  std::vector<TSyncEvent> events;
  const TSyncReport report =
      Synchronise(list, [&](const TSyncEvent& event) { events.push_back(event); });
  EXPECT_EQ(report.Copied, 0u);
  EXPECT_EQ(report.Failed, 1u);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Reason, TCopyError::DestinationSpelledOtherwise);
  EXPECT_EQ(target->Read("T/Notes.txt"), "old");
}

TEST_F(ExfatTest, ACaptionEditedToAnotherSpellingDoesNotReplaceTheExfatSourceFile) {
  // Source side: the caption typed in another case finds the exFAT file, which it does not name.
  Place(TExfatSide::Source);
  Build({{"README.md", "old", kOld}}, {{"README.md", "new", kNew}});
  Compare();
  ASSERT_EQ(Shapes(), std::vector<std::string>{"S/README.md [<] T/README.md"});
  list.SetCaption(0, "readme.md");
  SelectAll(list);
  const TSyncReport report = Synchronise(list);
  EXPECT_EQ(report.Copied, 0u);
  EXPECT_EQ(report.Failed, 1u);
  EXPECT_EQ(source->Read("S/README.md"), "old");
}

// What a folder holds after a sync: each name and its contents.
std::vector<std::string> Held(const TTestTree& tree, const std::string& folder) {
  std::vector<std::string> held;
  for (const std::string& name : test::EnumerationOrder(tree.Path(folder))) {
    held.push_back(name + "=" + tree.Read(folder + "/" + name));
  }
  return held;
}

TEST_F(ExfatTest, ACopyOntoAnExfatTargetReplacesTheFileItPairsUnderItsSpelling) {
  Place(TExfatSide::Target);
  Build({{"Report.doc", "new", kNew}}, {{"REPORT.DOC", "old", kOld}});
  Compare();
  SelectAll(list);
  const TSyncReport report = Synchronise(list);
  EXPECT_EQ(report.Copied, 1u);
  EXPECT_EQ(Held(*target, "T"), std::vector<std::string>{"REPORT.DOC=new"});
}

TEST_F(ExfatTest, ACopyOntoAnExfatSourceReplacesTheFileItPairsUnderItsSpelling) {
  Place(TExfatSide::Both);
  Build({{"Report.doc", "old", kOld}}, {{"REPORT.DOC", "new", kNew}});
  Compare();
  ASSERT_EQ(Shapes(), std::vector<std::string>{"S/Report.doc [<] T/REPORT.DOC"});
  SelectAll(list);
  const TSyncReport report = Synchronise(list);
  EXPECT_EQ(report.Copied, 1u);
  EXPECT_EQ(Held(*source, "S"), std::vector<std::string>{"Report.doc=new"});
}

}  // namespace
}  // namespace veltrane
