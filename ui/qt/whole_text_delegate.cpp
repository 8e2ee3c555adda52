#include "whole_text_delegate.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QToolTip>

namespace veltrane {

TWholeTextDelegate::TWholeTextDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

bool TWholeTextDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                   const QStyleOptionViewItem& option, const QModelIndex& index) {
  if (event == nullptr || view == nullptr || event->type() != QEvent::ToolTip) {
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  }
  const QString text = index.data(Qt::DisplayRole).toString();
  // What the item needs to show all of its text, next to what of it is in view: the text is cut
  // (elided in its cell, or running past the edge of the view) exactly when the first is wider.
  const QRect visible = option.rect.intersected(view->viewport()->rect());
  if (!text.isEmpty() && sizeHint(option, index).width() > visible.width()) {
    QToolTip::showText(event->globalPos(), text, view->viewport(), option.rect);
  } else {
    QToolTip::hideText();
  }
  return true;
}

}  // namespace veltrane
