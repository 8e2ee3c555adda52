/*
 * Sets up a table whose check boxes are drawn from supplied pictures and whose keyboard commands
 * act on the first column of the current row. A proxy style swaps in the pictures and reports
 * their size, leaving other drawing to the application style. Space and the edit key are
 * redirected to column 0 before the base class sees them, and ticks are written through the model.
 * Row height is computed once at construction and again on each font change.
 */
#include "report_view.h"

#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>

#include <algorithm>

#include "image_list.h"
#include "whole_text_delegate.h"

namespace veltrane {

// Draws the item views' check indicators with the list's own pictures; everything else is the
// application style's.
class TCheckPictureStyle : public QProxyStyle {
 public:
  explicit TCheckPictureStyle(const TImageList& pictures) : pictures_(pictures) {}

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    if (element != PE_IndicatorItemViewItemCheck) {
      QProxyStyle::drawPrimitive(element, option, painter, widget);
      return;
    }
    // Only State_On counts as ticked, so a partially checked item gets the empty box.
    const bool ticked = (option->state & State_On) != 0;
    const QPixmap& picture =
        pictures_.Picture(ticked ? TImageList::kTickedBox : TImageList::kEmptyBox);
    const QRect target =
        QStyle::alignedRect(option->direction, Qt::AlignCenter, picture.size(), option->rect);
    painter->drawPixmap(target, picture);
  }

  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override {
    // Layout reserves the indicator's space from these metrics, so they have to match the size of
    // the pictures drawn above.
    if (metric == PM_IndicatorWidth || metric == PM_IndicatorHeight) {
      return TImageList::kSize;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
  }

 private:
  // Held by reference, not copied: the image list must outlive this style, and so the view that
  // owns it.
  const TImageList& pictures_;
};

TReportView::TReportView(const TImageList& checkPictures, QWidget* parent)
    : QTableView(parent), style_(new TCheckPictureStyle(checkPictures)) {
  // The proxy must be a child of the view so that it is deleted with it, not before.
  style_->setParent(this);
  setStyle(style_);

  setItemDelegate(new TWholeTextDelegate(this));
  setShowGrid(true);
  setWordWrap(false);
  setSortingEnabled(false);
  setCornerButtonEnabled(false);
  setTabKeyNavigation(false);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);

  QHeaderView* header = horizontalHeader();
  header->setSectionsClickable(false);
  header->setSectionsMovable(false);
  header->setHighlightSections(false);
  header->setStretchLastSection(false);
  // Lets a column be made almost invisibly narrow; the style's own minimum would otherwise widen
  // small widths.
  header->setMinimumSectionSize(1);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header->setSectionResizeMode(QHeaderView::Interactive);

  // Row positions come from the vertical header; fixed sections keep 200,000 rows cheap.
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  FitRowHeight();
}

void TReportView::ApplyColumnWidths(std::span<const int> widths) {
  QHeaderView* header = horizontalHeader();
  // Stops at the shorter of the two counts, so surplus widths are ignored and surplus columns keep
  // their size. Without a model the header has no sections and nothing happens, so call this once
  // the model is set.
  for (int column = 0; column < header->count() && column < static_cast<int>(widths.size());
       ++column) {
    header->resizeSection(column, widths[static_cast<std::size_t>(column)]);
  }
}

bool TReportView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
  // Only the edit key is redirected; a click on a selected cell still goes to the cell that was
  // clicked.
  if (trigger == EditKeyPressed && index.isValid() && index.column() != 0) {
    return QTableView::edit(index.siblingAtColumn(0), trigger, event);
  }
  return QTableView::edit(index, trigger, event);
}

void TReportView::keyPressEvent(QKeyEvent* event) {
  const QModelIndex current = currentIndex();
  // While an editor is open, or with a modifier held, Space goes on to the base class. A valid
  // current index also guarantees that model() is not null below.
  if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier && current.isValid() &&
      state() != EditingState) {
    const QModelIndex caption = current.siblingAtColumn(0);
    const bool ticked = caption.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
    model()->setData(caption, ticked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

void TReportView::changeEvent(QEvent* event) {
  // The base class handles the change first, then the rows are measured with the new font.
  QTableView::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    FitRowHeight();
  }
}

void TReportView::FitRowHeight() {
  // The taller of text and picture wins, with a little room to spare: a font height of 20 asks for
  // 23, which applies unless kSize + 2 is larger.
  const int height = std::max(fontMetrics().height() + 3, TImageList::kSize + 2);
  // Lowered before the default size is set, so that the style's minimum cannot force taller rows.
  verticalHeader()->setMinimumSectionSize(1);
  verticalHeader()->setDefaultSectionSize(height);
}

}  // namespace veltrane
