#include "row_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "comparison_list.h"
#include "row_text.h"

namespace veltrane {
namespace {

using test::RowText;

std::size_t AddRowOf(TRowStore& store, std::string_view caption,
                     std::initializer_list<std::string_view> items) {
  const std::size_t row = store.AddRow();
  store.SetCaption(row, caption);
  for (std::string_view item : items) {
    store.AppendSubItem(row, item);
  }
  return row;
}

TEST(RowStore, StartsWithNoColumnsAndNoRowsAndResetsToTheNineColumns) {
  TRowStore store;
  EXPECT_EQ(store.ColumnCount(), 0u);
  EXPECT_EQ(store.RowCount(), 0u);
  store.AddColumn("stale", 5);
  AddRowOf(store, "old", {"x"});
  ResetColumns(store);
  EXPECT_EQ(store.RowCount(), 0u);
  ASSERT_EQ(store.ColumnCount(), kColumnCount);
  const char* captions[] = {"File Name", "Folder", "Size",   "Modified", "=",
                            "Modified",  "Size",   "Folder", "File Name"};
  const int widths[] = {100, 100, 50, 110, 20, 110, 50, 100, 100};
  for (std::size_t c = 0; c < kColumnCount; ++c) {
    EXPECT_EQ(store.ColumnCaption(c), captions[c]);
    EXPECT_EQ(store.ColumnWidth(c), widths[c]);
  }
}

TEST(RowStore, KeepsEachRowShapeAndReadsMissingCellsAsAbsent) {
  TRowStore store;
  AddRowOf(store, "p.txt", {"/s", "1", "t1", ">", "t2", "2", "/t", "P.txt"});
  AddRowOf(store, "s.txt", {"/s", "1", "t1"});
  AddRowOf(store, "", {"", "", "", "", "t2", "2", "/t", "t.txt"});
  store.AddRow();
  EXPECT_EQ(RowText(store, 0), "p.txt|/s|1|t1|>|t2|2|/t|P.txt");
  EXPECT_EQ(RowText(store, 1), "s.txt|/s|1|t1");
  EXPECT_EQ(RowText(store, 2), "|||||t2|2|/t|t.txt");
  EXPECT_EQ(RowText(store, 3), "");
  EXPECT_EQ(store.SubItem(1, 3), std::nullopt);
  EXPECT_EQ(RowMark(store, 1), "");
  EXPECT_EQ(RowMark(store, 0), ">");
  EXPECT_EQ(store.SubItem(2, 3), std::optional<std::string_view>(""));
  EXPECT_EQ(store.SubItemCount(3), 0u);
}

TEST(RowStore, KeepsExactBytesAndTicks) {
  TRowStore store;
  const std::string odd("a\0b\xFF\t\n", 6);
  AddRowOf(store, odd, {odd});
  AddRowOf(store, "x", {});
  store.SetTicked(1, true);
  EXPECT_EQ(store.Caption(0), odd);
  EXPECT_EQ(*store.SubItem(0, 0), odd);
  EXPECT_FALSE(store.Ticked(0));
  EXPECT_TRUE(store.Ticked(1));
}

TEST(RowStore, AnEditedCaptionReplacesOnlyThatRowsCaption) {
  TRowStore store;
  AddRowOf(store, "one", {"/f", "1"});
  AddRowOf(store, "two", {"/f", "2"});
  store.SetCaption(0, "renamed");
  AddRowOf(store, "three", {"/f", "3"});
  EXPECT_EQ(RowText(store, 0), "renamed|/f|1");
  EXPECT_EQ(RowText(store, 1), "two|/f|2");
  EXPECT_EQ(RowText(store, 2), "three|/f|3");
  store.ClearRows();
  AddRowOf(store, "fresh", {});
  EXPECT_EQ(RowText(store, 0), "fresh");
}

TEST(RowStore, SharesAFolderTextAcrossTheRowsThatShowIt) {
  TRowStore store;
  const std::string folder(200, 'f');
  for (int i = 0; i < 1000; ++i) {
    AddRowOf(store, "n" + std::to_string(i), {folder, "1"});
  }
  EXPECT_LT(store.ArenaBytes(), 1000u * 20 + folder.size());
  for (std::size_t row : {0u, 1u, 999u}) {
    EXPECT_EQ(*store.SubItem(row, 0), folder);
  }
}

// Each folder's identity is found by its exact text among many (the table grows as they come),
// a second note of a folder replaces its first, and rows written after a note read as written.
TEST(RowStore, FindsEachNotedFolderIdentityByItsExactText) {
  TRowStore store;
  constexpr std::size_t kFolders = 5000;
  for (std::size_t k = 0; k < kFolders; ++k) {
    const std::string source = "/src/folder" + std::to_string(k);
    const std::string target = "/dst/folder" + std::to_string(k);
    store.NoteFolderIdentity(source, {1, k + 1});
    store.NoteFolderIdentity(target, {2, k + 1});
    AddRowOf(store, "a", {source, "1", "t", ">", "t", "1", target, "a"});
    AddRowOf(store, "b", {source, "2", "t", ">", "t", "2", target, "b"});
  }
  store.NoteFolderIdentity("/src/folder7", {9, 9});
  // Long after its text was first kept.
  AddRowOf(store, "c", {"/src/folder7", "3", "t", ">", "t", "3", "/dst/folder7", "c"});
  EXPECT_EQ(RowText(store, 2 * kFolders), "c|/src/folder7|3|t|>|t|3|/dst/folder7|c");
  for (std::size_t k = 0; k < kFolders; ++k) {
    const std::string number = std::to_string(k);
    const TFileId source = k == 7 ? TFileId{9, 9} : TFileId{1, k + 1};
    EXPECT_EQ(store.FolderIdentityOf("/src/folder" + number), source) << k;
    EXPECT_EQ(store.FolderIdentityOf("/dst/folder" + number), (TFileId{2, k + 1})) << k;
    for (std::size_t row : {2 * k, 2 * k + 1}) {
      EXPECT_EQ(*store.SubItem(row, 0), "/src/folder" + number);
      EXPECT_EQ(*store.SubItem(row, 6), "/dst/folder" + number);
    }
  }
  for (const char* unknown : {"/src/folder", "/src/folder50000", "/src/Folder1", ""}) {
    EXPECT_FALSE(store.FolderIdentityOf(unknown).Known()) << unknown;
  }
  store.ClearRows();
  EXPECT_FALSE(store.FolderIdentityOf("/src/folder1").Known());
}

// A store that keeps no identities answers none, and its rows read and cost the same.
TEST(RowStore, AStoreThatKeepsNoIdentitiesStillSharesTheNotedFoldersTexts) {
  TRowStore kept;
  TRowStore notKept(TFolderIdentities::NotKept);
  for (TRowStore* store : {&kept, &notKept}) {
    for (std::size_t k = 0; k < 100; ++k) {
      const std::string source = "/src/folder" + std::to_string(k);
      const std::string target = "/dst/folder" + std::to_string(k);
      store->NoteFolderIdentity(source, {1, k + 1});
      store->NoteFolderIdentity(target, {2, k + 1});
      AddRowOf(*store, "a", {source, "1", "t", ">", "t", "1", target, "a"});
      AddRowOf(*store, "b", {source, "2", "t", ">", "t", "2", target, "b"});
    }
  }
  EXPECT_TRUE(kept.FolderIdentityOf("/src/folder5").Known());
  EXPECT_FALSE(notKept.FolderIdentityOf("/src/folder5").Known());
  EXPECT_EQ(notKept.ArenaBytes(), kept.ArenaBytes());
  for (std::size_t row = 0; row < kept.RowCount(); ++row) {
    EXPECT_EQ(RowText(notKept, row), RowText(kept, row)) << row;
  }
}

// A paired row's target cells mostly repeat the source's; each must still read as written, also
// where only some repeat, where the repeated cell was shared, across chunk boundaries, and after
// the caption is edited (the target's name stays the file's).
TEST(RowStore, TargetCellsEqualToTheSourcesReadAsWrittenAndCostLittle) {
  TRowStore store;
  std::vector<std::string> expected;
  const std::string longName(300, 'x');
  for (int i = 0; i < 30000; ++i) {
    const std::string name = (i % 5 == 0 ? longName : "name") + std::to_string(i);
    const std::string time = "01/02/26 10:00:" + std::to_string(10 + i % 50);
    const std::string size = i % 7 == 0 ? "same" : std::to_string(i);
    const std::string otherTime = i % 3 == 0 ? time : "02/02/26 11:00:00";
    const std::string otherSize = i % 4 == 0 ? "other" : size;
    const std::string otherName = i % 6 == 0 ? "NAME" + std::to_string(i) : name;
    AddRowOf(store, name,
             {"/s", size, time, i % 3 == 0 ? "=" : "<", otherTime, otherSize, "/t", otherName});
    expected.push_back(name + "|/s|" + size + "|" + time + "|" + (i % 3 == 0 ? "=" : "<") + "|" +
                       otherTime + "|" + otherSize + "|/t|" + otherName);
  }
  store.SetCaption(5, "edited");
  expected[5] = "edited" + expected[5].substr(expected[5].find('|'));
  for (std::size_t row = 0; row < expected.size(); ++row) {
    ASSERT_EQ(RowText(store, row), expected[row]) << row;
  }
  EXPECT_EQ(*store.SubItem(5, 7), longName + "5");

  TRowStore same;
  for (int i = 0; i < 1000; ++i) {
    const std::string name = "a-rather-long-file-name-" + std::to_string(i) + ".jpg";
    AddRowOf(same, name,
             {"/s", "12345", "01/02/26 10:00:00", "=", "01/02/26 10:00:00", "12345", "/t", name});
  }
  // The name and the time once each, the rest a few bytes.
  EXPECT_LT(same.ArenaBytes(), 1000u * (30 + 18 + 12));
}

TEST(RowStore, RowsCrossingChunkBoundariesStayWhole) {
  TRowStore store;
  std::vector<std::string> expected;
  for (int i = 0; i < 40000; ++i) {
    const std::string name = std::to_string(i) + std::string(static_cast<std::size_t>(i % 97), 'n');
    const std::string folder = "/folder/" + std::to_string(i / 3);
    AddRowOf(store, name, {folder, std::to_string(i), "t", "="});
    expected.push_back(name + "|" + folder + "|" + std::to_string(i) + "|t|=");
  }
  const std::string huge(3 << 20, 'h');
  AddRowOf(store, "huge", {huge});
  ASSERT_EQ(store.RowCount(), expected.size() + 1);
  for (std::size_t row = 0; row < expected.size(); ++row) {
    ASSERT_EQ(RowText(store, row), expected[row]) << row;
  }
  EXPECT_EQ(*store.SubItem(expected.size(), 0), huge);
}

// Texts of every length around the store's block sizes, as captions and as shared folder texts
// (noted and repeated), in any order: a long one first in an empty store, a short one after a long
// one, a row outgrowing a chunk it had to itself.
TEST(RowStore, TextsOfAnyLengthReadAsWrittenInAnyOrder) {
  const std::size_t lengths[] = {(2 << 20) + 3, 5, 70000, 65535, 65536, 10, 200000, 4, 1 << 20};
  TRowStore store;
  std::vector<std::string> expected;
  std::vector<std::string> folders;
  for (std::size_t k = 0; k < std::size(lengths); ++k) {
    const std::string folder = "/" + std::string(lengths[k], static_cast<char>('a' + k));
    folders.push_back(folder);
    store.NoteFolderIdentity(folder, {k + 1, 100 + k});
    const std::string caption(lengths[(k + 3) % std::size(lengths)], static_cast<char>('A' + k));
    for (int copy = 0; copy < 3; ++copy) {
      AddRowOf(store, caption, {folder, "1", "t", "=", "t", "1", folder, caption});
      expected.push_back(caption + "|" + folder + "|1|t|=|t|1|" + folder + "|" + caption);
    }
  }
  ASSERT_EQ(store.RowCount(), expected.size());
  for (std::size_t row = 0; row < expected.size(); ++row) {
    ASSERT_EQ(RowText(store, row), expected[row]) << row;
  }
  for (std::size_t k = 0; k < folders.size(); ++k) {
    EXPECT_EQ(store.FolderIdentityOf(folders[k]), (TFileId{k + 1, 100 + k})) << k;
  }
}

// Every byte value as a one-byte cell in every kind of place (the store keeps only the first few
// such texts compactly), a target cell repeating a one-byte source cell among them; then the same
// once the rows are cleared, when the texts come in another order.
TEST(RowStore, OneByteCellsReadAsWritten) {
  TRowStore store;
  for (int round = 0; round < 2; ++round) {
    std::vector<std::string> expected;
    std::vector<std::string> marks;
    for (int value = 0; value < 256; ++value) {
      const std::string b(1, static_cast<char>(round == 0 ? value : 255 - value));
      const std::string mark(1, static_cast<char>(value % 7));
      AddRowOf(store, b, {"/f", b, "t", mark, "t", b, "/g", b});
      expected.push_back(b + "|/f|" + b + "|t|" + mark + "|t|" + b + "|/g|" + b);
      marks.push_back(mark);
    }
    for (std::size_t row = 0; row < expected.size(); ++row) {
      ASSERT_EQ(RowText(store, row), expected[row]) << round << " " << row;
      EXPECT_EQ(RowMark(store, row), marks[row]) << round << " " << row;
    }
    store.ClearRows();
  }
}

// Rows of every shape mixed as no listing writes them: any number of cells, texts that repeat the
// row before, the folders just noted, a source cell, a single byte, or nothing, and now and then
// a text longer than a block or an edited caption. Every cell must read back as a plain list of
// texts holds it.
// Rows written step by step or in one call, and read cell by cell or whole.
TEST(RowStore, AnyMixOfCellsReadsAsAPlainListOfTexts) {
  std::mt19937 random(11);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const std::string longText(70000, 'L');
  TRowStore store;
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> noted;
  for (int i = 0; i < 20000; ++i) {
    if (pick(40) == 0) {
      noted = {"/src/" + std::to_string(i), "/dst/" + std::to_string(i)};
      store.NoteFolderIdentity(noted[0], {1, static_cast<std::uint64_t>(i) + 1});
      store.NoteFolderIdentity(noted[1], {2, static_cast<std::uint64_t>(i) + 1});
    }
    std::vector<std::string> cells;
    const std::size_t count = 1 + pick(12);
    for (std::size_t c = 0; c < count; ++c) {
      switch (pick(8)) {
        case 0:
          cells.push_back(!rows.empty() && c < rows.back().size() ? rows.back()[c] : "");
          break;
        case 1:
          cells.push_back(noted.empty() ? "/none" : noted[pick(2)]);
          break;
        case 2:
          cells.push_back(c > 0 ? cells[pick(c)] : "first");
          break;
        case 3:
          cells.push_back(std::string(1, static_cast<char>(pick(256))));
          break;
        case 4:
          cells.push_back("");
          break;
        case 5:
          cells.push_back(
              pick(50) == 0 ? longText : std::string(pick(300), static_cast<char>('a' + pick(26))));
          break;
        default:
          cells.push_back("text" + std::to_string(pick(30)));
      }
    }
    // Step by step, in one call, or in one call that later cells extend.
    const std::vector<std::string_view> views(cells.begin(), cells.end());
    const std::size_t filled = pick(3) == 0 ? 0 : 1 + pick(cells.size());
    const std::size_t row =
        filled == 0 ? store.AddRow()
                    : store.AddFilledRow(views[0], std::span(views).subspan(1, filled - 1));
    if (filled == 0) {
      store.SetCaption(row, cells[0]);
    }
    for (std::size_t c = std::max<std::size_t>(filled, 1); c < cells.size(); ++c) {
      store.AppendSubItem(row, cells[c]);
    }
    rows.push_back(cells);
    if (pick(100) == 0) {
      const std::size_t edited = pick(rows.size());
      rows[edited][0] = "edited" + std::to_string(i);
      store.SetCaption(edited, rows[edited][0]);
    }
  }
  ASSERT_EQ(store.RowCount(), rows.size());
  std::vector<std::string_view> read;
  for (std::size_t row = 0; row < rows.size(); ++row) {
    ASSERT_EQ(store.Caption(row), rows[row][0]) << row;
    ASSERT_EQ(store.SubItemCount(row), rows[row].size() - 1) << row;
    for (std::size_t k = 0; k + 1 < rows[row].size(); ++k) {
      ASSERT_EQ(store.SubItem(row, k), std::optional<std::string_view>(rows[row][k + 1]))
          << row << " " << k;
    }
    EXPECT_EQ(store.SubItem(row, rows[row].size() - 1), std::nullopt) << row;
    store.Cells(row, read);
    ASSERT_EQ(std::vector<std::string>(read.begin(), read.end()), rows[row]) << row;
  }
}

TEST(MarkRule, ComparesPackedTimesOnlyAndGivesNoMarkWithoutATime) {
  EXPECT_EQ(MarkFor(5, 5), "=");
  EXPECT_EQ(MarkFor(4, 5), "<");
  EXPECT_EQ(MarkFor(6, 5), ">");
  EXPECT_EQ(MarkFor(0x80000000u, 0x7FFFFFFFu), ">");
  EXPECT_EQ(MarkFor(0, 5), "");
  EXPECT_EQ(MarkFor(5, 0), "");
  EXPECT_EQ(MarkFor(0, 0), "");
}

}  // namespace
}  // namespace veltrane
