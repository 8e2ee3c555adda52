/*
 * Answers each view request straight from the comparison list, converting one cell at a time, and
 * passes ticks and caption edits back to it. The caption column maps to the list's caption and
 * tick, and the other columns map to sub-items numbered one lower. Nothing is cached here, so a
 * change made to the list from outside must be announced: the rewrite pair encloses a change of
 * rows, and TicksChanged follows a change of ticks alone.
 */
#include "comparison_model.h"

#include <optional>
#include <string_view>

#include "comparison_list.h"

namespace veltrane {

namespace {
QString Text(std::string_view bytes) {
  // Names that are not valid UTF-8 show replacement characters; the list keeps their bytes.
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

constexpr int kCaptionColumn = static_cast<int>(TColumn::FileName);
}  // namespace

TComparisonModel::TComparisonModel(TComparisonList& list, QObject* parent)
    : QAbstractTableModel(parent), list_(list) {}

// Cells of a table have no children, so a valid parent gets zero; otherwise a view could take the
// whole list to repeat under each cell.
int TComparisonModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(list_.RowCount());
}

int TComparisonModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(list_.ColumnCount());
}

QVariant TComparisonModel::data(const QModelIndex& index, int role) const {
  // Rejects a foreign, child or out-of-range index before its row reaches the list, which is
  // called below without further tests.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
    return {};
  }
  const auto row = static_cast<std::size_t>(index.row());
  const int column = index.column();
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      if (column == kCaptionColumn) {
        return Text(list_.Caption(row));
      }
      // Sub-items start after the caption: column 3 reads sub-item 2. The caption has returned
      // above, so the subtraction cannot go below zero.
      if (const std::optional<std::string_view> item =
              list_.SubItem(row, static_cast<std::size_t>(column - 1))) {
        return Text(*item);
      }
      // An absent sub-item shows as an empty cell.
      return role == Qt::EditRole ? QVariant(QString()) : QVariant();
    case Qt::CheckStateRole:
      // An invalid value for the other columns means "no check box", whereas Unchecked would draw
      // an empty one.
      if (column == kCaptionColumn) {
        return list_.Ticked(row) ? Qt::Checked : Qt::Unchecked;
      }
      return {};
    default:
      return {};
  }
}

bool TComparisonModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) ||
      index.column() != kCaptionColumn) {
    return false;
  }
  const auto row = static_cast<std::size_t>(index.row());
  if (role == Qt::CheckStateRole) {
    const bool ticked = value.value<Qt::CheckState>() == Qt::Checked;
    // Views are notified only of a real change, yet an unchanged tick still returns true because
    // the requested state is in place.
    if (ticked != list_.Ticked(row)) {
      list_.SetTicked(row, ticked);
      emit dataChanged(index, index, {Qt::CheckStateRole});
    }
    return true;
  }
  if (role == Qt::EditRole) {
    const QString typed = value.toString();
    // The editor started with the shown text; handing it back unchanged must not turn a name
    // that is not valid UTF-8 into its replacement characters.
    if (typed == Text(list_.Caption(row))) {
      return true;
    }
    // The view passed to SetCaption points into this array, so the array has to stay alive until
    // that call returns.
    const QByteArray bytes = typed.toUtf8();
    list_.SetCaption(row,
                     std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
  }
  return false;
}

Qt::ItemFlags TComparisonModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) {
    return Qt::NoItemFlags;
  }
  Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
  if (index.column() == kCaptionColumn) {
    result |= Qt::ItemIsUserCheckable | Qt::ItemIsEditable;
  }
  return result;
}

QVariant TComparisonModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // The sign is tested before the cast, since -1 as an unsigned number would be huge. Row headers
  // get no text.
  if (orientation != Qt::Horizontal || section < 0 ||
      static_cast<std::size_t>(section) >= list_.ColumnCount()) {
    return {};
  }
  if (role == Qt::DisplayRole) {
    return Text(list_.ColumnCaption(static_cast<std::size_t>(section)));
  }
  return {};
}

// Must be paired with EndRewrite, or attached views stay stuck in a reset that never ends.
void TComparisonModel::BeginRewrite() {
  beginResetModel();
}

void TComparisonModel::EndRewrite() {
  endResetModel();
}

// One signal spans the caption cells from first to last row: with 5 rows, rows 0 to 4. An empty
// list has no last row to name, so it sends nothing.
void TComparisonModel::TicksChanged() {
  const int rows = rowCount();
  if (rows > 0) {
    emit dataChanged(index(0, kCaptionColumn), index(rows - 1, kCaptionColumn),
                     {Qt::CheckStateRole});
  }
}

}  // namespace veltrane
