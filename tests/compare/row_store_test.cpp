#include "row_store.h"

#include <gtest/gtest.h>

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
