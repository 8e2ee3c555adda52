/*
 * Takes the natural width from QStyledItemDelegate and replaces only the height, so long lines can
 * still widen the scroll range.
 */
#include "line_height_delegate.h"

namespace veltrane {

TLineHeightDelegate::TLineHeightDelegate(int height, QObject* parent)
    : TWholeTextDelegate(parent), height_(height) {}

QSize TLineHeightDelegate::sizeHint(const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
  return {QStyledItemDelegate::sizeHint(option, index).width(), height_};
}

}  // namespace veltrane
