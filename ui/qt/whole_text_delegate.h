// An item delegate that shows an item's whole text as its tooltip where not all of it is in view
// (the item is too narrow for it, or it runs past the edge of the view), and no tooltip where
// the text is seen whole.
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
