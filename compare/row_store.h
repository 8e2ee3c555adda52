// A compact in-memory comparison list. Each row is one variable-length record in a chunked arena
// (no per-row heap allocation); a cell equal to the same cell of the row before it (the folder
// texts that all rows of one listing share) is stored once and referenced, and so is a target cell
// equal to the source's in the same row (name, time, size). Reading a cell walks at most the
// row's nine cells. Beside its record a row takes 4 bytes for its place and a bit for its tick;
// the memory section of bench/run measures what a row costs in all.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "comparison_list.h"

namespace veltrane {

// Whether a store keeps the folder identities noted to it. A list that is only shown or printed,
// never synchronised, needs none; the noted folders' texts are still shared by their rows.
enum class TFolderIdentities { Kept, NotKept };

class TRowStore final : public TComparisonList {
 public:
  explicit TRowStore(TFolderIdentities identities = TFolderIdentities::Kept);
  ~TRowStore() override;

  void ClearRows() override;
  void ClearColumns() override;
  void AddColumn(std::string_view caption, int width) override;
  std::size_t ColumnCount() const override { return columns_.size(); }
  std::string_view ColumnCaption(std::size_t column) const override;
  int ColumnWidth(std::size_t column) const override;

  std::size_t AddRow() override;
  void SetCaption(std::size_t row, std::string_view caption) override;
  void AppendSubItem(std::size_t row, std::string_view text) override;
  std::size_t AddFilledRow(std::string_view caption,
                           std::span<const std::string_view> subItems) override;

  std::size_t RowCount() const override { return offsets_.size(); }
  std::string_view Caption(std::size_t row) const override;
  std::size_t SubItemCount(std::size_t row) const override;
  std::optional<std::string_view> SubItem(std::size_t row, std::size_t k) const override;
  // Every cell of a row, the caption first and then each sub-item, read in one pass over its
  // record; what Caption and SubItem give one by one. Valid until the list is next changed.
  void Cells(std::size_t row, std::vector<std::string_view>& cells) const;

  bool Ticked(std::size_t row) const override { return ticks_[row]; }
  void SetTicked(std::size_t row, bool ticked) override { ticks_[row] = ticked; }

  // Kept until the rows are cleared, where the store keeps identities.
  void NoteFolderIdentity(std::string_view folder, TFileId id) override;
  TFileId FolderIdentityOf(std::string_view folder) const override;

  // Bytes held for rows, for benchmarks and tests of the compact layout.
  std::size_t ArenaBytes() const;

 private:
  struct TColumnDef {
    std::string Caption;
    int Width;
  };
  struct TChunk;

  // Interned texts, each a length and its bytes packed in blocks that never move, and found by a
  // 32-bit start: 4 bytes a text beside its bytes instead of a view's 16.
  class TSharedTexts {
   public:
    std::uint32_t Add(std::string_view text);
    std::string_view operator[](std::uint32_t id) const;
    std::size_t Size() const { return starts_.size(); }
    void Clear();

   private:
    static constexpr std::size_t kBlockShift = 16;
    static constexpr std::size_t kBlockSize = std::size_t{1} << kBlockShift;
    std::vector<std::unique_ptr<char[]>> blocks_;
    // The block that short texts go to, and how much of it they fill; a text too long for any
    // block has one of its own.
    std::size_t current_ = 0;
    std::size_t used_ = kBlockSize;
    std::vector<std::uint32_t> starts_;  // block << kBlockShift | offset of each text's length
  };

  // The chunk that holds a row's record, and the record (its count byte first).
  std::size_t ChunkOf(std::size_t row) const;
  const char* Record(std::size_t row) const;
  char* OpenRecord();
  // The text of cell `cell` (0 = caption) of a row.
  std::string_view Cell(std::size_t row, std::size_t cell) const;
  // The cell at `at` of a record, read; `at` is set past it.
  struct TCellCode;
  static TCellCode ReadCell(const char*& at);
  // The text of a cell that repeats no earlier cell of its row, in a row of group `group`.
  std::string_view CodeText(const TCellCode& code, std::size_t group) const;
  // The caption a row was given after it was written, or null.
  const std::string* EditedCaption(std::size_t row) const;
  // Room for `bytes` more at the end of the arena; `rowOpen` when they extend the last row.
  char* Reserve(std::size_t bytes, bool rowOpen);
  void AppendCell(std::string_view text);
  // Writes the next cell of the row being written at `at`, which has room for kMaxHeader bytes
  // and the text; returns the byte after it.
  static constexpr std::size_t kMaxHeader = 10;
  char* PutCell(char* at, std::string_view text);
  // Starts the record of a new row at `at`, the start of room just reserved; returns its index.
  std::size_t StartRow(char* at);
  // The text of cell `cell` of the row being written.
  std::string_view OpenCellText(std::size_t cell) const;
  std::string_view SharedText(std::uint32_t id) const { return shared_[id]; }

  bool keepsIdentities_;
  std::vector<TColumnDef> columns_;
  std::vector<std::unique_ptr<TChunk>> chunks_;
  // Each row's record by its offset in its chunk. The chunk is found from that of the row's group
  // of rows, where the group's first row was started (its own chunk or an earlier one), and the
  // first rows of the chunks after it. Four bytes a row: what a vector holds spare or copies while
  // it grows is small beside the records, and its peak at a million rows is the same as that of
  // blocks that never move (the memory section of bench/run).
  std::vector<std::uint32_t> offsets_;
  struct TGroup {
    std::uint32_t Chunk;
    std::uint32_t SharedBase;  // the number of shared texts when the group's first row was added
  };
  std::vector<TGroup> groups_;
  std::vector<bool> ticks_;
  std::unordered_map<std::size_t, std::string> editedCaptions_;

  // Noted folder identities, each with the interned text of its folder and its device as an index
  // into devices_ (a tree spans few); the table holds an index into noted_ plus one (0 for a free
  // slot) at the slot of the text's hash, probed linearly.
  struct TNotedFolder {
    std::uint32_t Shared;
    std::uint32_t Device;
    std::uint64_t Inode;
  };
  std::vector<TNotedFolder> noted_;
  std::vector<std::uint64_t> devices_;
  std::vector<std::uint32_t> notedTable_;
  std::uint32_t DeviceIndex(std::uint64_t device);
  // The texts of the folders noted last, interned before their rows are written, so that the
  // rows' folder cells refer to them from the first row on.
  std::int64_t recentNoted_[2] = {-1, -1};
  // The slot of notedTable_ that holds `folder`, or else the free slot where it would go.
  std::size_t NotedSlot(std::string_view folder) const;
  std::int64_t RecentlyNoted(std::string_view text) const;
  void NoteRecent(std::uint32_t shared);

  // Interned texts referenced by cells, and, per cell position, the text last written there and
  // its interned id (or -1), so a run of equal cells is stored once.
  TSharedTexts shared_;
  std::string lastText_[kColumnCount];
  std::int64_t lastShared_[kColumnCount];
  std::size_t openCell_ = 0;  // cells written to the last row so far
  // Where each cell of the row being written keeps its text: an interned id, a one-byte text, or
  // an offset from the start of the row's record and a length.
  struct TOpenCell {
    std::int64_t Shared = -1;
    int Single = -1;
    std::uint32_t Offset = 0;
    std::uint32_t Length = 0;
  };
  TOpenCell openCells_[kColumnCount];

  // The one-byte texts cells hold, in the order they first came, as many as a one-byte cell
  // header can name; the position of `byte` among them, added if there is room, or -1.
  static constexpr int kSingleBytes = 32;
  char singleBytes_[kSingleBytes] = {};
  int singleCount_ = 0;
  int SingleByteIndex(char byte);
};

}  // namespace veltrane
