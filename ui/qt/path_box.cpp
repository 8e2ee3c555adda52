#include "path_box.h"

#include <QAbstractItemView>
#include <QLineEdit>

#include <limits>

#include "line_height_delegate.h"

namespace veltrane {

TPathBox::TPathBox(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  // The history is kept by InsertAtTop alone; Enter must not add entries of its own.
  setInsertPolicy(QComboBox::NoInsert);
  setMaxVisibleItems(8);
  setItemDelegate(new TLineHeightDelegate(13, this));
  setMaxCount(std::numeric_limits<int>::max());
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  lineEdit()->setMaxLength(std::numeric_limits<int>::max());
  // No inline completion from the history: it would silently extend a typed path to a longer one.
  setCompleter(nullptr);
  // When its line edit finishes editing (on losing the focus, or on Enter) the box makes the first
  // entry with the same text current and reports it as picked; neither is a change of the path,
  // and that entry need not hold the bytes shown.
  QObject::disconnect(lineEdit(), &QLineEdit::editingFinished, this, nullptr);
  // Connected first, so the bytes are in place before anyone else hears of the pick.
  connect(this, &QComboBox::activated, this, &TPathBox::Picked);
}

QByteArray TPathBox::Path() const {
  const QString text = currentText();
  return text == shown_ ? bytes_ : text.toUtf8();
}

void TPathBox::SetPath(const QByteArray& path) {
  bytes_ = path;
  shown_ = QString::fromUtf8(path);
  setEditText(shown_);
}

bool TPathBox::HoldsPath(const QByteArray& path) const {
  for (int i = 0; i < count(); ++i) {
    if (itemData(i, kPathRole).toByteArray() == path) {
      return true;
    }
  }
  return false;
}

void TPathBox::InsertAtTop(const QString& text) {
  const QString shownBefore = currentText();
  const QByteArray pathBefore = Path();
  const QByteArray path = text == shownBefore ? pathBefore : text.toUtf8();
  insertItem(0, text, path);
  // Inserting into an empty list makes the new entry current, which sets the edit text.
  if (currentText() != shownBefore) {
    setEditText(shownBefore);
  }
  // The entry the box shows is its current one, where the list opens and the arrow keys start.
  if (path == pathBefore && text == shownBefore) {
    setCurrentIndex(0);
  }
}

void TPathBox::showPopup() {
  QComboBox::showPopup();
  // The list opens on the entry of the path shown, where Enter keeps the box as it is; on none
  // when no entry holds it, so that Enter cannot put another path in its place.
  const QByteArray path = Path();
  for (int i = 0; i < count(); ++i) {
    if (itemData(i, kPathRole).toByteArray() == path && itemText(i) == currentText()) {
      const QModelIndex entry = model()->index(i, modelColumn(), rootModelIndex());
      view()->setCurrentIndex(entry);
      view()->scrollTo(
          entry, i == 0 ? QAbstractItemView::PositionAtTop : QAbstractItemView::EnsureVisible);
      return;
    }
  }
  view()->setCurrentIndex({});
  view()->scrollToTop();
}

void TPathBox::Picked(int index) {
  if (index < 0 || index >= count()) {
    return;
  }
  bytes_ = itemData(index, kPathRole).toByteArray();
  shown_ = itemText(index);
}

}  // namespace veltrane
