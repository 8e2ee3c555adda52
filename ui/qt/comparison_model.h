// The Qt table model over the comparison list: the nine columns, one row per list row, the tick
// of each row as the check box of its first cell, and the first cell editable in place.
#pragma once

#include <QAbstractTableModel>

#include <cstddef>

namespace veltrane {

class TComparisonList;

class TComparisonModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // Wraps `list`, which must outlive the model. The model holds no copy of any cell: every call to
  // data() reads the list and converts the one cell it is asked for.
  explicit TComparisonModel(TComparisonList& list, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  // Column 0 takes Qt::CheckStateRole (the tick) and Qt::EditRole (the caption). An edit whose
  // text is what the cell showed keeps the caption's exact bytes; any other text is stored as
  // UTF-8.
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

  // Bracket a change that rewrites the whole list (a comparison run): views see one model reset
  // for the whole batch of rows and must not read the model in between.
  void BeginRewrite();
  void EndRewrite();

  // Tells views that ticks of rows in the list changed behind the model (the selection commands).
  void TicksChanged();

 private:
  TComparisonList& list_;
};

}  // namespace veltrane
