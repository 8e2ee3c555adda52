// An item delegate that shows an item's whole text as its tooltip where the item is too narrow to
// show all of it, and no tooltip where the text fits.
#pragma once

#include <QStyledItemDelegate>

namespace veltrane {

class TWholeTextDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit TWholeTextDelegate(QObject* parent);

  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;
};

}  // namespace veltrane
