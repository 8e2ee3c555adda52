// lvFilelist: a report-view list control in owner-data mode (LVS_OWNERDATA) over the comparison
// list. The control holds no rows of its own: it asks for each visible cell as it draws it, and
// the ticks live in the comparison list. So a million rows cost the control nothing beyond their
// count and its selection.
#pragma once

#include <windows.h>
// commctrl.h needs the types of windows.h.
#include <commctrl.h>

#include <string>

#include "form_controls.h"

namespace veltrane {

class TComparisonList;

class TReportView {
 public:
  // Creates the control as a child of `parent`, empty: no columns, no rows. The check box
  // pictures are the state image list (`checkPictures`, owned by the caller and alive as long).
  TReportView(HWND parent, int id, TPlace place, TComparisonList& list, HIMAGELIST checkPictures);

  HWND Handle() const { return window_; }

  // Shows what the list holds after a run: the columns are re-created from its column
  // definitions (so widths the user dragged return to theirs), the highlight is dropped and the
  // control is told the row count, once; the first row is made current, not highlighted, and
  // scrolled to. Until then the control must not be painted from rows
  // the run has replaced; cells of rows the list no longer has read empty.
  void ShowRun();
  // Repaints the ticks after a command changed them in the list.
  void ShowTicks();
  // Turns one row's tick over, as a click on its box or Space does.
  void ToggleTick(int row);
  void SetFont(HFONT font);

  // Handles the control's WM_NOTIFY codes; returns true and sets `result` for the ones it takes.
  bool Notify(const NMHDR& header, LRESULT& result);

 private:
  // The first row from `start` on (wrapping round) whose caption begins with `prefix`, compared as
  // the user's locale does without case; -1 when none.
  int FindCaption(const std::string& prefix, int start, bool wrap) const;
  std::string CellText(int row, int column) const;
  // Answers the control's question for one cell (LVITEMA or LVITEMW): its text and its tick.
  template <typename TItem>
  void FillItem(TItem& item) const;
  void DropHighlight();

  HWND window_ = nullptr;
  TComparisonList& list_;
};

}  // namespace veltrane
