// The comparison list: the one store of a comparison's result and of the user's ticks. The core
// writes and reads it only through this interface; TRowStore implements it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "directory_entry.h"

namespace veltrane {

class TComparisonList {
 public:
  virtual ~TComparisonList() = default;

  virtual void ClearRows() = 0;
  virtual void ClearColumns() = 0;
  // Appends a column at the right.
  virtual void AddColumn(std::string_view caption, int width) = 0;
  virtual std::size_t ColumnCount() const = 0;
  virtual std::string_view ColumnCaption(std::size_t column) const = 0;
  virtual int ColumnWidth(std::size_t column) const = 0;

  // Appends an unticked row with an empty caption and no sub-items; returns its index.
  virtual std::size_t AddRow() = 0;
  // Sets a row's caption (also after the run, for an edit made in place), bytes as given.
  virtual void SetCaption(std::size_t row, std::string_view caption) = 0;
  // Appends a sub-item to a row. Only the last row added is ever extended.
  virtual void AppendSubItem(std::size_t row, std::string_view text) = 0;
  // Appends an unticked row with its caption and sub-items in one call: what AddRow, SetCaption
  // and an AppendSubItem for each sub-item do. Returns its index.
  virtual std::size_t AddFilledRow(std::string_view caption,
                                   std::span<const std::string_view> subItems);

  virtual std::size_t RowCount() const = 0;
  virtual std::string_view Caption(std::size_t row) const = 0;
  virtual std::size_t SubItemCount(std::size_t row) const = 0;
  // Sub-item k of a row, or nullopt when k is not less than the row's sub-item count. The view
  // stays valid until the list is next changed.
  virtual std::optional<std::string_view> SubItem(std::size_t row, std::size_t k) const = 0;

  virtual bool Ticked(std::size_t row) const = 0;
  virtual void SetTicked(std::size_t row, bool ticked) = 0;

  // The identity of a folder that the rows name, as the comparison saw it, so that a copy can
  // tell whether the folder now at that path is still that one. A list may keep none: then
  // FolderIdentityOf answers an unknown identity and the folder goes unchecked.
  virtual void NoteFolderIdentity(std::string_view folder, TFileId id) {
    (void)folder;
    (void)id;
  }
  virtual TFileId FolderIdentityOf(std::string_view folder) const {
    (void)folder;
    return {};
  }
};

// The nine columns, in order, with their captions and widths.
enum class TColumn : int {
  FileName,
  Folder,
  Size,
  Modified,
  Mark,
  TargetModified,
  TargetSize,
  TargetFolder,
  TargetFileName,
};
inline constexpr std::size_t kColumnCount = 9;
struct TColumnSpec {
  std::string_view Caption;
  int Width;
};
inline constexpr TColumnSpec kColumns[kColumnCount] = {
    {"File Name", 100}, {"Folder", 100}, {"Size", 50},    {"Modified", 110},  {"=", 20},
    {"Modified", 110},  {"Size", 50},    {"Folder", 100}, {"File Name", 100},
};

// Sub-item positions of the cells that the commands read back.
inline constexpr std::size_t kSourceFolderItem = 0;
inline constexpr std::size_t kMarkItem = 3;
inline constexpr std::size_t kTargetFolderItem = 6;
inline constexpr std::size_t kTargetNameItem = 7;

// Clears rows and columns and adds the nine columns.
void ResetColumns(TComparisonList& list);

// The mark of a source time against a target time: "=", "<" (target newer) or ">" (source
// newer); "" when either has no time.
std::string_view MarkFor(std::uint32_t sourceTime, std::uint32_t targetTime);

// A row's mark as read back: sub-item 3, or "" when the row has none.
std::string_view RowMark(const TComparisonList& list, std::size_t row);

}  // namespace veltrane
