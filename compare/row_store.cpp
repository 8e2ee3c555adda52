#include "row_store.h"
#include "varint.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace veltrane {

// Record layout, one per row, never split across chunks:
//   [sub-item count: 1 byte] [caption cell] [sub-item cells...]
// A cell starts with a LEB128 number h whose two low bits say what it is: 0, a literal of h/4
// bytes that follow; 1, a reference to a shared text, h/4 being its id's difference from the
// number of shared texts when the row's group began, zigzag-coded (rows refer mostly to the
// folder texts noted just before them, so the difference takes a byte where the id would take
// three); 2, the same text as cell h/4 of this row (a paired row's target name, time and size
// mostly equal the source's); 3, the one-byte text singleBytes_[h/4] (the marks, the smallest
// sizes: one byte where a literal takes two).
struct TRowStore::TChunk {
  TChunk(std::size_t size, std::size_t firstRow)
      : Bytes(new char[size]), Capacity(size), FirstRow(firstRow) {}
  std::unique_ptr<char[]> Bytes;
  std::size_t Capacity;
  std::size_t Used = 0;
  std::size_t FirstRow;  // the first row whose record is here, or would be
};

namespace {

constexpr std::size_t kChunkSize = std::size_t{1} << 20;
// Rows that share a start for the lookup of their chunk (which steps over at most the chunks that
// begin inside the group) and a base for their shared texts' ids.
constexpr std::size_t kRowsPerGroup = 64;
// Shorter texts cost less as literals than as references.
constexpr std::size_t kMinSharedLength = 4;
constexpr std::size_t kMaxSubItems = 255;

constexpr std::uint64_t kLiteral = 0;
constexpr std::uint64_t kShared = 1;
constexpr std::uint64_t kSameAsCell = 2;
constexpr std::uint64_t kSingleByte = 3;

// The earlier cell of the same row that a cell most often repeats: the target's name, time and
// size against the source's (cells 8, 5 and 6 against 0, 3 and 2); -1 for none.
constexpr int kMirrorCell[kColumnCount] = {-1, -1, -1, -1, -1, 3, 2, -1, 0};

// Whether cell `cell` (0 the caption) is in a folder column, where the noted folders' texts go.
bool IsFolderCell(std::size_t cell) {
  return cell == static_cast<std::size_t>(TColumn::Folder) ||
         cell == static_cast<std::size_t>(TColumn::TargetFolder);
}

std::uint64_t Zigzag(std::int64_t value) {
  return value < 0 ? (static_cast<std::uint64_t>(-(value + 1)) << 1 | 1)
                   : static_cast<std::uint64_t>(value) << 1;
}

std::int64_t Unzigzag(std::uint64_t code) {
  return (code & 1) != 0 ? -static_cast<std::int64_t>(code >> 1) - 1
                         : static_cast<std::int64_t>(code >> 1);
}

}  // namespace

TRowStore::TRowStore(TFolderIdentities identities)
    : keepsIdentities_(identities == TFolderIdentities::Kept) {
  std::fill(std::begin(lastShared_), std::end(lastShared_), -1);
}

TRowStore::~TRowStore() = default;

void TRowStore::ClearRows() {
  chunks_.clear();
  offsets_.clear();
  groups_.clear();
  ticks_.clear();
  editedCaptions_.clear();
  noted_.clear();
  devices_.clear();
  notedTable_.clear();
  std::fill(std::begin(recentNoted_), std::end(recentNoted_), -1);
  shared_.Clear();
  for (std::string& text : lastText_) {
    text.clear();
  }
  std::fill(std::begin(lastShared_), std::end(lastShared_), -1);
  openCell_ = 0;
  singleCount_ = 0;
}

void TRowStore::ClearColumns() {
  columns_.clear();
}

void TRowStore::AddColumn(std::string_view caption, int width) {
  columns_.push_back({std::string(caption), width});
}

std::string_view TRowStore::ColumnCaption(std::size_t column) const {
  return columns_[column].Caption;
}

int TRowStore::ColumnWidth(std::size_t column) const {
  return columns_[column].Width;
}

std::size_t TRowStore::ChunkOf(std::size_t row) const {
  std::size_t chunk = groups_[row / kRowsPerGroup].Chunk;
  while (chunk + 1 < chunks_.size() && chunks_[chunk + 1]->FirstRow <= row) {
    ++chunk;
  }
  return chunk;
}

const char* TRowStore::Record(std::size_t row) const {
  return chunks_[ChunkOf(row)]->Bytes.get() + offsets_[row];
}

char* TRowStore::OpenRecord() {
  return chunks_.back()->Bytes.get() + offsets_.back();
}

char* TRowStore::Reserve(std::size_t bytes, bool rowOpen) {
  // The open row is always the last record of the last chunk; when it outgrows the chunk it moves
  // whole into a new one, so a record can always be read from one contiguous place.
  std::size_t openBytes = 0;
  if (rowOpen) {
    openBytes = chunks_.back()->Used - offsets_.back();
  }
  if (chunks_.empty() || chunks_.back()->Used + bytes > chunks_.back()->Capacity) {
    const std::size_t size = std::max(kChunkSize, 2 * (openBytes + bytes));
    if (size > UINT32_MAX) {
      throw std::length_error("TRowStore: row too long");
    }
    const std::size_t firstRow = RowCount() - (rowOpen ? 1 : 0);
    auto chunk = std::make_unique<TChunk>(size, firstRow);
    if (rowOpen) {
      std::memcpy(chunk->Bytes.get(), OpenRecord(), openBytes);
      chunk->Used = openBytes;
      chunks_.back()->Used -= openBytes;
      offsets_.back() = 0;
    }
    if (!chunks_.empty() && chunks_.back()->Used == 0) {
      // A chunk that only held the open row, which has just outgrown it.
      chunks_.back() = std::move(chunk);
    } else {
      chunks_.push_back(std::move(chunk));
    }
  }
  TChunk& chunk = *chunks_.back();
  char* at = chunk.Bytes.get() + chunk.Used;
  chunk.Used += bytes;
  return at;
}

std::string_view TRowStore::OpenCellText(std::size_t cell) const {
  const char* record = chunks_.back()->Bytes.get() + offsets_.back();
  const TOpenCell& open = openCells_[cell];
  if (open.Shared >= 0) {
    return SharedText(static_cast<std::uint32_t>(open.Shared));
  }
  if (open.Single >= 0) {
    return {&singleBytes_[open.Single], 1};
  }
  return {record + open.Offset, open.Length};
}

void TRowStore::AppendCell(std::string_view text) {
  char* room = Reserve(kMaxHeader + text.size(), true);
  char* end = PutCell(room, text);
  chunks_.back()->Used -= static_cast<std::size_t>(room + kMaxHeader + text.size() - end);
}

char* TRowStore::PutCell(char* at, std::string_view text) {
  const std::size_t cell = openCell_++;
  if (cell < kColumnCount) {
    const int mirror = kMirrorCell[cell];
    if (mirror >= 0 && static_cast<std::size_t>(mirror) < cell && !text.empty() &&
        OpenCellText(static_cast<std::size_t>(mirror)) == text) {
      openCells_[cell] = openCells_[mirror];
      return PutVarint(at, static_cast<std::uint64_t>(mirror) << 2 | kSameAsCell);
    }
  }
  if (text.size() == 1) {
    if (const int single = SingleByteIndex(text[0]); single >= 0) {
      if (cell < kColumnCount) {
        openCells_[cell] = {-1, single, 0, 0};
      }
      return PutVarint(at, static_cast<std::uint64_t>(single) << 2 | kSingleByte);
    }
  }
  // A caption is a file's name, which the rows of one folder never repeat: it is not compared
  // with the last one.
  std::int64_t sharedId = -1;
  if (cell > 0 && cell < kColumnCount && text.size() >= kMinSharedLength) {
    if (text == lastText_[cell]) {
      if (lastShared_[cell] < 0) {
        lastShared_[cell] = shared_.Add(text);
      }
      sharedId = lastShared_[cell];
    } else {
      lastText_[cell].assign(text);
      lastShared_[cell] = IsFolderCell(cell) ? RecentlyNoted(text) : -1;
      sharedId = lastShared_[cell];
    }
  }
  if (sharedId >= 0) {
    if (cell < kColumnCount) {
      openCells_[cell] = {sharedId, -1, 0, 0};
    }
    return PutVarint(
        at, Zigzag(sharedId - static_cast<std::int64_t>(groups_.back().SharedBase)) << 2 | kShared);
  }
  at = PutVarint(at, static_cast<std::uint64_t>(text.size()) << 2 | kLiteral);
  if (!text.empty()) {
    std::memcpy(at, text.data(), text.size());
  }
  if (cell < kColumnCount) {
    // Kept relative to the record, which Reserve may move to a new chunk.
    const char* record = OpenRecord();
    openCells_[cell] = {-1, -1, static_cast<std::uint32_t>(at - record),
                        static_cast<std::uint32_t>(text.size())};
  }
  return at + text.size();
}

std::size_t TRowStore::StartRow(char* at) {
  *at = 0;
  const std::size_t row = RowCount();
  if (row % kRowsPerGroup == 0) {
    groups_.push_back({static_cast<std::uint32_t>(chunks_.size() - 1),
                       static_cast<std::uint32_t>(shared_.Size())});
  }
  offsets_.push_back(static_cast<std::uint32_t>(at - chunks_.back()->Bytes.get()));
  ticks_.push_back(false);
  openCell_ = 0;
  return row;
}

std::size_t TRowStore::AddRow() {
  const std::size_t row = StartRow(Reserve(1, false));
  AppendCell({});
  return row;
}

std::size_t TRowStore::AddFilledRow(std::string_view caption,
                                    std::span<const std::string_view> subItems) {
  if (subItems.size() > kMaxSubItems) {
    throw std::length_error("TRowStore: too many sub-items in a row");
  }
  // Room for the longest record these cells can make, reserved at once; what they leave unused
  // is given back.
  std::size_t room = 1 + kMaxHeader + caption.size();
  for (const std::string_view text : subItems) {
    room += kMaxHeader + text.size();
  }
  char* record = Reserve(room, false);
  const std::size_t row = StartRow(record);
  char* at = PutCell(record + 1, caption);
  for (const std::string_view text : subItems) {
    at = PutCell(at, text);
  }
  *record = static_cast<char>(subItems.size());
  chunks_.back()->Used -= static_cast<std::size_t>(record + room - at);
  return row;
}

void TRowStore::SetCaption(std::size_t row, std::string_view caption) {
  // While the newest row has only its caption, the caption is rewritten in place; an edit of a
  // finished row is kept beside the records.
  if (row + 1 == RowCount() && SubItemCount(row) == 0 && editedCaptions_.empty()) {
    chunks_.back()->Used = offsets_.back() + 1;
    openCell_ = 0;
    AppendCell(caption);
    return;
  }
  editedCaptions_[row].assign(caption);
}

void TRowStore::AppendSubItem(std::size_t row, std::string_view text) {
  if (row + 1 != RowCount()) {
    throw std::logic_error("TRowStore: only the last row can be extended");
  }
  if (static_cast<unsigned char>(*OpenRecord()) >= kMaxSubItems) {
    throw std::length_error("TRowStore: too many sub-items in a row");
  }
  // Reserve may move the record, so the count is bumped only after the cell is written.
  AppendCell(text);
  char& count = *OpenRecord();
  count = static_cast<char>(static_cast<unsigned char>(count) + 1);
}

// A cell as its record holds it: its header, and for a literal the bytes that follow it.
struct TRowStore::TCellCode {
  std::uint64_t Header = 0;
  std::string_view Literal;
};

TRowStore::TCellCode TRowStore::ReadCell(const char*& at) {
  TCellCode code;
  at = GetVarint(at, code.Header);
  if ((code.Header & 3) == kLiteral) {
    code.Literal = {at, static_cast<std::size_t>(code.Header >> 2)};
    at += code.Literal.size();
  }
  return code;
}

std::string_view TRowStore::CodeText(const TCellCode& code, std::size_t group) const {
  switch (code.Header & 3) {
    case kShared:
      return SharedText(
          static_cast<std::uint32_t>(groups_[group].SharedBase + Unzigzag(code.Header >> 2)));
    case kSingleByte:
      return {&singleBytes_[code.Header >> 2], 1};
    default:
      return code.Literal;
  }
}

std::string_view TRowStore::Cell(std::size_t row, std::size_t cell) const {
  const char* at = Record(row) + 1;
  for (std::size_t i = 0;; ++i) {
    const TCellCode code = ReadCell(at);
    if (i == cell) {
      return (code.Header & 3) == kSameAsCell
                 ? Cell(row, static_cast<std::size_t>(code.Header >> 2))
                 : CodeText(code, row / kRowsPerGroup);
    }
  }
}

void TRowStore::Cells(std::size_t row, std::vector<std::string_view>& cells) const {
  const char* at = Record(row);
  const std::size_t count = static_cast<unsigned char>(*at++) + std::size_t{1};
  const std::size_t group = row / kRowsPerGroup;
  cells.resize(count);  // within the capacity of the rows before, from the second row on
  for (std::size_t cell = 0; cell < count; ++cell) {
    const TCellCode code = ReadCell(at);
    cells[cell] = (code.Header & 3) == kSameAsCell
                      ? cells[static_cast<std::size_t>(code.Header >> 2)]
                      : CodeText(code, group);
  }
  if (const std::string* edited = EditedCaption(row)) {
    cells[0] = *edited;
  }
}

const std::string* TRowStore::EditedCaption(std::size_t row) const {
  if (editedCaptions_.empty()) {
    return nullptr;
  }
  const auto edited = editedCaptions_.find(row);
  return edited != editedCaptions_.end() ? &edited->second : nullptr;
}

std::string_view TRowStore::Caption(std::size_t row) const {
  if (const std::string* edited = EditedCaption(row)) {
    return *edited;
  }
  return Cell(row, 0);
}

std::size_t TRowStore::SubItemCount(std::size_t row) const {
  return static_cast<unsigned char>(*Record(row));
}

std::optional<std::string_view> TRowStore::SubItem(std::size_t row, std::size_t k) const {
  if (k >= SubItemCount(row)) {
    return std::nullopt;
  }
  return Cell(row, k + 1);
}

std::size_t TRowStore::ArenaBytes() const {
  std::size_t bytes = 0;
  for (const auto& chunk : chunks_) {
    bytes += chunk->Used;
  }
  return bytes;
}

int TRowStore::SingleByteIndex(char byte) {
  for (int k = 0; k < singleCount_; ++k) {
    if (singleBytes_[k] == byte) {
      return k;
    }
  }
  if (singleCount_ == kSingleBytes) {
    return -1;
  }
  singleBytes_[singleCount_] = byte;
  return singleCount_++;
}

std::int64_t TRowStore::RecentlyNoted(std::string_view text) const {
  for (const std::int64_t shared : recentNoted_) {
    if (shared >= 0 && SharedText(static_cast<std::uint32_t>(shared)) == text) {
      return shared;
    }
  }
  return -1;
}

std::size_t TRowStore::NotedSlot(std::string_view folder) const {
  const std::size_t mask = notedTable_.size() - 1;
  for (std::size_t slot = std::hash<std::string_view>{}(folder)&mask;; slot = (slot + 1) & mask) {
    const std::uint32_t entry = notedTable_[slot];
    if (entry == 0 || SharedText(noted_[entry - 1].Shared) == folder) {
      return slot;
    }
  }
}

void TRowStore::NoteFolderIdentity(std::string_view folder, TFileId id) {
  if (!keepsIdentities_) {
    NoteRecent(shared_.Add(folder));  // for the rows that follow, which show the folder
    return;
  }
  if (!notedTable_.empty()) {
    if (const std::uint32_t entry = notedTable_[NotedSlot(folder)]; entry != 0) {
      TNotedFolder& noted = noted_[entry - 1];
      noted.Device = DeviceIndex(id.Device);
      noted.Inode = id.Inode;
      NoteRecent(noted.Shared);
      return;
    }
  }
  if (4 * (noted_.size() + 1) > 3 * notedTable_.size()) {
    // Kept at most three quarters full, so a probe soon meets a free slot.
    notedTable_.assign(std::max<std::size_t>(64, 2 * notedTable_.size()), 0);
    for (std::size_t k = 0; k < noted_.size(); ++k) {
      notedTable_[NotedSlot(SharedText(noted_[k].Shared))] = static_cast<std::uint32_t>(k + 1);
    }
  }
  const std::uint32_t shared = shared_.Add(folder);
  noted_.push_back({shared, DeviceIndex(id.Device), id.Inode});
  notedTable_[NotedSlot(folder)] = static_cast<std::uint32_t>(noted_.size());
  NoteRecent(shared);
}

std::uint32_t TRowStore::DeviceIndex(std::uint64_t device) {
  // The newest first: the folders of a tree come in runs on one device.
  for (std::size_t k = devices_.size(); k-- > 0;) {
    if (devices_[k] == device) {
      return static_cast<std::uint32_t>(k);
    }
  }
  devices_.push_back(device);
  return static_cast<std::uint32_t>(devices_.size() - 1);
}

void TRowStore::NoteRecent(std::uint32_t shared) {
  recentNoted_[1] = recentNoted_[0];
  recentNoted_[0] = shared;
}

TFileId TRowStore::FolderIdentityOf(std::string_view folder) const {
  if (notedTable_.empty()) {
    return {};
  }
  const std::uint32_t entry = notedTable_[NotedSlot(folder)];
  if (entry == 0) {
    return {};
  }
  const TNotedFolder& noted = noted_[entry - 1];
  return {devices_[noted.Device], noted.Inode};
}

std::uint32_t TRowStore::TSharedTexts::Add(std::string_view text) {
  const std::size_t bytes = VarintSize(text.size()) + text.size();
  std::size_t block = current_;
  std::size_t offset = used_;
  if (bytes <= kBlockSize - used_) {
    used_ += bytes;
  } else {
    if (blocks_.size() >= (std::size_t{1} << (32 - kBlockShift))) {
      throw std::length_error("TRowStore: too many shared texts");
    }
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(std::max(kBlockSize, bytes)));
    block = blocks_.size() - 1;
    offset = 0;
    if (bytes < kBlockSize) {
      current_ = block;
      used_ = bytes;
    }  // else the long text has its block to itself, and the current block keeps its room
  }
  char* at = PutVarint(blocks_[block].get() + offset, text.size());
  std::copy(text.begin(), text.end(), at);
  starts_.push_back(static_cast<std::uint32_t>(block << kBlockShift | offset));
  return static_cast<std::uint32_t>(starts_.size() - 1);
}

std::string_view TRowStore::TSharedTexts::operator[](std::uint32_t id) const {
  const std::uint32_t start = starts_[id];
  const char* at = blocks_[start >> kBlockShift].get() + (start & (kBlockSize - 1));
  std::uint64_t length;
  at = GetVarint(at, length);
  return {at, static_cast<std::size_t>(length)};
}

void TRowStore::TSharedTexts::Clear() {
  blocks_.clear();
  starts_.clear();
  current_ = 0;
  used_ = kBlockSize;
}

}  // namespace veltrane
