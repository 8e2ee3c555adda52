// An item delegate that gives every line of a list the same fixed height, and shows a cut line's
// whole text as its tooltip.
#pragma once

#include "whole_text_delegate.h"

namespace veltrane {

class TLineHeightDelegate : public TWholeTextDelegate {
  Q_OBJECT

 public:
  TLineHeightDelegate(int height, QObject* parent);

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  int height_;
};

}  // namespace veltrane
