// An item delegate that gives every line of a list the same fixed height.
#pragma once

#include <QStyledItemDelegate>

namespace veltrane {

class TLineHeightDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  TLineHeightDelegate(int height, QObject* parent);

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  int height_;
};

}  // namespace veltrane
