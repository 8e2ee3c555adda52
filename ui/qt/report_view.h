// The comparison list's control: a report-style table with grid lines, a check box per row drawn
// from the list's two pictures, several rows selectable, and the first column editable in place.
// Header clicks do nothing; the rows keep the list's order.
#pragma once

#include <QTableView>

#include <span>

namespace veltrane {

class TImageList;
class TCheckPictureStyle;

class TReportView : public QTableView {
  Q_OBJECT

 public:
  explicit TReportView(const TImageList& checkPictures, QWidget* parent = nullptr);

  // Puts the columns back to the given widths, from the first column on.
  void ApplyColumnWidths(std::span<const int> widths);

 protected:
  // F2 edits the caption of the current row whichever cell of it is current.
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
  // Space toggles the tick of the current row whichever cell of it is current.
  void keyPressEvent(QKeyEvent* event) override;
  // Rows follow the height of the list's font.
  void changeEvent(QEvent* event) override;

 private:
  void FitRowHeight();

  TCheckPictureStyle* style_;
};

}  // namespace veltrane
