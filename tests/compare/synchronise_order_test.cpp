// Rows whose copies touch each other's files: the copies may overlap on helper threads, yet every
// row must see the files as a walk that copies one row after the other would leave them.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "comparison_list.h"
#include "directory_entry.h"
#include "named_cases.h"
#include "platform.h"
#include "row_store.h"
#include "synchronise.h"
#include "test_tree.h"

namespace veltrane {
namespace {

using test::PrintTo;
using test::TTestTree;

const std::int64_t kOldest = test::LocalTime(2026, 10, 1, 8, 0, 0);
const std::int64_t kMiddle = test::LocalTime(2026, 10, 2, 8, 0, 0);
const std::int64_t kNewest = test::LocalTime(2026, 10, 3, 8, 0, 0);

// Adds a ticked paired row that copies `fromFolder`/`name` over `toFolder`/`name` (mark ">").
void AddCopyRow(TRowStore& list, const std::string& fromFolder, const std::string& toFolder,
                const std::string& name) {
  const std::size_t row = list.AddRow();
  list.SetCaption(row, name);
  for (const std::string& item : {fromFolder, std::string("1"), std::string("t"), std::string(">"),
                                  std::string("t"), std::string("1"), toFolder, name}) {
    list.AppendSubItem(row, item);
  }
  list.SetTicked(row, true);
}

struct TChain {
  const char* Name;
  int Pairs;      // independent chains in one synchronisation
  bool Reversed;  // rows of each chain listed last step first
};

class SyncOrderTest : public testing::TestWithParam<TChain> {};

// Each chain copies A/x over B/x and B/x over C/x. Row by row, C/x ends with A's contents when
// the copy into B comes first, and with B's old contents when it comes second.
TEST_P(SyncOrderTest, ACopyOfAFileThatAnEarlierRowReplacesSeesTheReplacement) {
  const TChain chain = GetParam();
  TTestTree tree;
  TRowStore list;
  ResetColumns(list);
  for (int i = 0; i < chain.Pairs; ++i) {
    const std::string name = "file" + std::to_string(i) + ".txt";
    tree.File("A/" + name, "from A " + std::to_string(i), kNewest);
    tree.File("B/" + name, "from B " + std::to_string(i), kMiddle);
    tree.File("C/" + name, "from C " + std::to_string(i), kOldest);
  }
  for (int i = 0; i < chain.Pairs; ++i) {
    const std::string name = "file" + std::to_string(i) + ".txt";
    if (chain.Reversed) {
      AddCopyRow(list, tree.Path("B"), tree.Path("C"), name);
      AddCopyRow(list, tree.Path("A"), tree.Path("B"), name);
    } else {
      AddCopyRow(list, tree.Path("A"), tree.Path("B"), name);
      AddCopyRow(list, tree.Path("B"), tree.Path("C"), name);
    }
  }
  const TSyncReport report = Synchronise(list);
  EXPECT_EQ(report.Copied, static_cast<std::size_t>(2 * chain.Pairs));
  EXPECT_EQ(report.Failed, 0u);
  for (int i = 0; i < chain.Pairs; ++i) {
    const std::string name = "file" + std::to_string(i) + ".txt";
    EXPECT_EQ(tree.Read("B/" + name), "from A " + std::to_string(i));
    // B then C: C gets A's contents through B; C then B: C gets B's old contents.
    EXPECT_EQ(tree.Read("C/" + name), (chain.Reversed ? "from B " : "from A ") + std::to_string(i))
        << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Chains, SyncOrderTest,
                         testing::Values(TChain{"OneChain", 1, false},
                                         TChain{"ManyChainsAtOnce", 300, false},
                                         TChain{"ManyChainsLastStepFirst", 300, true}),
                         [](const testing::TestParamInfo<TChain>& test) {
                           return std::string(test.param.Name);
                         });

// A row that copies back over the file an earlier row has just written skips, as it would row by
// row: the file it would replace is no longer older.
TEST(SyncOrder, ARowUndoingAnEarlierCopyIsSkipped) {
  TTestTree tree;
  TRowStore list;
  ResetColumns(list);
  for (int i = 0; i < 200; ++i) {
    const std::string name = "f" + std::to_string(i);
    tree.File("A/" + name, "new", kNewest);
    tree.File("B/" + name, "old", kOldest);
    AddCopyRow(list, tree.Path("A"), tree.Path("B"), name);
    AddCopyRow(list, tree.Path("B"), tree.Path("A"), name);  // stale: B is the older one
  }
  const TSyncReport report = Synchronise(list);
  EXPECT_EQ(report.Copied, 200u);
  EXPECT_EQ(report.Skipped, 200u);
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(tree.Read("A/f" + std::to_string(i)), "new");
    EXPECT_EQ(tree.Read("B/f" + std::to_string(i)), "new");
  }
}

// An observer that throws ends the synchronisation with its exception, also while later rows
// are waiting for earlier ones; rows already copied stay copied.
TEST(SyncOrder, AnObserverThatThrowsEndsTheWalk) {
  TTestTree tree;
  TRowStore list;
  ResetColumns(list);
  for (int i = 0; i < 100; ++i) {
    const std::string name = "f" + std::to_string(i);
    tree.File("A/" + name, "from A", kNewest);
    tree.File("B/" + name, "from B", kMiddle);
    tree.File("C/" + name, "from C", kOldest);
    AddCopyRow(list, tree.Path("A"), tree.Path("B"), name);
    AddCopyRow(list, tree.Path("B"), tree.Path("C"), name);
  }
  std::size_t seen = 0;
  EXPECT_THROW(Synchronise(list,
                           [&](const TSyncEvent&) {
                             if (++seen == 5) {
                               throw std::runtime_error("observer");
                             }
                           }),
               std::runtime_error);
  EXPECT_EQ(seen, 5u);
  EXPECT_EQ(tree.Read("B/f0"), "from A");
}

#ifndef _WIN32
// A file reached through a link of another name is the same file: the link's row still waits for
// the row that replaces it.
TEST(SyncOrder, ACopyThroughALinkWaitsForTheRowThatReplacesTheLinkedFile) {
  TTestTree tree;
  TRowStore list;
  ResetColumns(list);
  tree.File("A/real.txt", "from A", kNewest);
  tree.File("B/real.txt", "from B", kMiddle);
  tree.Symlink("B/alias.txt", tree.Path("B/real.txt"));
  tree.File("C/alias.txt", "from C", kOldest);
  AddCopyRow(list, tree.Path("A"), tree.Path("B"), "real.txt");
  AddCopyRow(list, tree.Path("B"), tree.Path("C"), "alias.txt");
  const TSyncReport report = Synchronise(list);
  EXPECT_EQ(report.Copied, 2u);
  EXPECT_EQ(tree.Read("C/alias.txt"), "from A");
}
#endif

// Two rows whose files a file system that ignores case or composition (exFAT, a case-
// folding ext4 folder) may take for one must not be copied at the same time; rows of plainly
// different names may.
struct TPlanCase {
  const char* Name;
  const char* First;   // the file the first row copies into
  const char* Second;  // the file the second row copies into
  bool Waits;          // whether the second row must wait for the first
};

const TPlanCase kPlanCases[] = {
    {"SameName", "b/x.txt", "c/x.txt", true},
    {"AsciiCase", "b/Report.txt", "c/REPORT.TXT", true},
#ifndef _WIN32  // names in UTF-8
    {"AccentedCase", "b/\xC3\x89t\xC3\xA9.txt", "c/\xC3\xA9T\xC3\x89.txt", true},
    {"GreekCase", "b/\xCE\xA3\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1",
     "c/\xCF\x83\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1", true},
    {"KelvinSign", "b/\xE2\x84\xAA.txt", "c/k.txt", true},
    {"Composition", "b/e\xCC\x81.txt", "c/\xC3\xA9.txt", true},
    {"OtherAccents", "b/\xC3\xA9.txt", "c/\xC3\xA8.txt", false},
#endif
    {"OtherNames", "b/one.txt", "c/two.txt", false},
};

class SyncPlanTest : public testing::TestWithParam<TPlanCase> {};

TEST_P(SyncPlanTest, RowsThatMayShareAFileWaitForEachOther) {
  const TPlanCase& c = GetParam();
  const auto row = [](std::size_t n, std::string to) {
    return TSyncEvent{
        n, TSyncOutcome::Copied, "a/source" + std::to_string(n), std::move(to), {}, {}, {}};
  };
  const std::vector<std::size_t> after = PlanBatch({row(0, c.First), row(1, c.Second)});
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0], 0u);
  EXPECT_EQ(after[1], c.Waits ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Names, SyncPlanTest, testing::ValuesIn(kPlanCases),
                         [](const auto& named) { return std::string(named.param.Name); });

}  // namespace
}  // namespace veltrane
