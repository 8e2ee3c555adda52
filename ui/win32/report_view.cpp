#include "report_view.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "comparison_list.h"

namespace veltrane {

namespace {

// Copies `text` into a buffer of `capacity` bytes, cut short if need be, always terminated.
void CopyOut(std::string_view text, char* buffer, int capacity) {
  if (buffer == nullptr || capacity <= 0) {
    return;
  }
  const std::size_t count = std::min(text.size(), static_cast<std::size_t>(capacity - 1));
  std::memcpy(buffer, text.data(), count);
  buffer[count] = '\0';
}

void CopyOut(std::string_view text, wchar_t* buffer, int capacity) {
  if (buffer == nullptr || capacity <= 0) {
    return;
  }
  const int count = text.empty()
                        ? 0
                        : MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                              buffer, capacity - 1);
  buffer[std::max(count, 0)] = L'\0';
}

std::string Narrow(const wchar_t* text) {
  if (text == nullptr) {
    return {};
  }
  const int size = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(std::max(size, 1)), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, -1, narrow.data(), size, nullptr, nullptr);
  narrow.resize(std::strlen(narrow.c_str()));
  return narrow;
}

UINT StateImage(bool ticked) {
  return INDEXTOSTATEIMAGEMASK(ticked ? 2 : 1);
}

bool ModifierHeld() {
  return (GetKeyState(VK_SHIFT) & 0x8000) != 0 || (GetKeyState(VK_CONTROL) & 0x8000) != 0 ||
         (GetKeyState(VK_MENU) & 0x8000) != 0;
}

// Wine's owner-data list view drops the old highlight before it sets a new one by walking every
// row when any row is highlighted (a second at a million rows), but returns at once when none is.
// So before a key or click that moves the highlight, the few highlighted rows are dropped one by
// one here; the focused row stays, so the move starts from it. Many highlighted rows (Shift+End)
// are left to the control: one by one would cost more.
constexpr int kDropOneByOne = 256;

bool MovesHighlight(UINT message, WPARAM wParam) {
  switch (message) {
    case WM_KEYDOWN:
      switch (wParam) {
        case VK_UP:
        case VK_DOWN:
        case VK_PRIOR:
        case VK_NEXT:
        case VK_HOME:
        case VK_END:
        case VK_SPACE:
          return !ModifierHeld();
        default:
          return false;
      }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      return (wParam & (MK_SHIFT | MK_CONTROL)) == 0;
    default:
      return false;
  }
}

bool Highlighted(HWND list, int row) {
  return row >= 0 && ListView_GetItemState(list, row, LVIS_SELECTED) != 0;
}

void DropRow(HWND list, int row) {
  LVITEMA none{};
  none.stateMask = LVIS_SELECTED;
  SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&none));
}

// A click without Shift or Ctrl on the caption of the one highlighted, focused row: the slow second
// click that starts an edit of the caption, once the double-click time has passed without another.
// The control starts it only when the row is still highlighted as the button goes down.
bool StartsAnEdit(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_LBUTTONDOWN || (wParam & (MK_SHIFT | MK_CONTROL)) != 0 ||
      SendMessageA(list, LVM_GETSELECTEDCOUNT, 0, 0) != 1) {
    return false;
  }
  LVHITTESTINFO hit{};
  hit.pt = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  const int row = ListView_HitTest(list, &hit);
  return row >= 0 && (hit.flags & LVHT_ONITEMLABEL) != 0 &&
         (hit.flags & LVHT_ONITEM) != LVHT_ONITEMSTATEICON && Highlighted(list, row) &&
         ListView_GetNextItem(list, -1, LVNI_FOCUSED) == row;
}

LRESULT CALLBACK ListProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                          DWORD_PTR) {
  if (MovesHighlight(message, wParam) && !StartsAnEdit(window, message, wParam, lParam)) {
    const auto count = static_cast<int>(SendMessageA(window, LVM_GETSELECTEDCOUNT, 0, 0));
    // The one highlighted row is almost always the focused one or the selection mark, which the
    // control knows at once; looking for highlighted rows walks the rows before them.
    const int focused = ListView_GetNextItem(window, -1, LVNI_FOCUSED);
    const int mark = static_cast<int>(SendMessageA(window, LVM_GETSELECTIONMARK, 0, 0));
    if (count == 1 && Highlighted(window, focused)) {
      DropRow(window, focused);
    } else if (count == 1 && Highlighted(window, mark)) {
      DropRow(window, mark);
    } else if (count > 0 && count <= kDropOneByOne) {
      for (int row = ListView_GetNextItem(window, -1, LVNI_SELECTED), left = count;
           row >= 0 && left > 0; row = ListView_GetNextItem(window, row, LVNI_SELECTED), --left) {
        DropRow(window, row);
      }
    }
  }
  return DefSubclassProc(window, message, wParam, lParam);
}

}  // namespace

TReportView::TReportView(HWND parent, int id, TPlace place, TComparisonList& list,
                         HIMAGELIST checkPictures)
    : list_(list) {
  // LVS_SHAREIMAGELISTS: the pictures are the form's (ImageList1), not the control's to destroy.
  window_ =
      CreateControl(WC_LISTVIEWA, "",
                    WS_TABSTOP | WS_CLIPSIBLINGS | LVS_REPORT | LVS_OWNERDATA | LVS_EDITLABELS |
                        LVS_SHOWSELALWAYS | LVS_NOSORTHEADER | LVS_SHAREIMAGELISTS,
                    WS_EX_CLIENTEDGE, place, parent, id);
  ListView_SetExtendedListViewStyle(window_, LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
  ListView_SetImageList(window_, checkPictures, LVSIL_STATE);
  // The ticks are the list's: the control asks for every row's state picture as it draws it.
  ListView_SetCallbackMask(window_, LVIS_STATEIMAGEMASK);
  SetWindowSubclass(window_, ListProc, 0, 0);
}

void TReportView::DropHighlight() {
  // Row by row: Wine's owner-data control walks every row when asked to drop all at once
  // (item -1), a second at a million rows.
  LVITEMA none{};
  none.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  for (int row = ListView_GetNextItem(window_, -1, LVNI_SELECTED); row >= 0;
       row = ListView_GetNextItem(window_, -1, LVNI_SELECTED)) {
    SendMessageA(window_, LVM_SETITEMSTATE, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(&none));
    if (ListView_GetItemState(window_, row, LVIS_SELECTED) != 0) {
      break;  // the control refused: do not spin
    }
  }
  const int focused = ListView_GetNextItem(window_, -1, LVNI_FOCUSED);
  if (focused >= 0) {
    SendMessageA(window_, LVM_SETITEMSTATE, static_cast<WPARAM>(focused),
                 reinterpret_cast<LPARAM>(&none));
  }
}

void TReportView::ShowRun() {
  SendMessageA(window_, WM_SETREDRAW, FALSE, 0);
  DropHighlight();
  while (ListView_DeleteColumn(window_, 0)) {
  }
  for (std::size_t column = 0; column < list_.ColumnCount(); ++column) {
    std::string caption(list_.ColumnCaption(column));
    LVCOLUMNA definition{};
    definition.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM | LVCF_FMT;
    definition.fmt = LVCFMT_LEFT;
    definition.cx = list_.ColumnWidth(column);
    definition.pszText = caption.data();
    definition.iSubItem = static_cast<int>(column);
    SendMessageA(window_, LVM_INSERTCOLUMNA, column, reinterpret_cast<LPARAM>(&definition));
  }
  ListView_SetItemCountEx(window_, static_cast<int>(list_.RowCount()), 0);
  if (list_.RowCount() > 0) {
    // The first row is current (not ticked, not highlighted), so the first Space ticks it, and
    // the list shows it rather than the place the previous run was scrolled to.
    ListView_SetItemState(window_, 0, LVIS_FOCUSED, LVIS_FOCUSED);
    ListView_EnsureVisible(window_, 0, FALSE);
  }
  SendMessageA(window_, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(window_, nullptr, TRUE);
}

void TReportView::ShowTicks() {
  InvalidateRect(window_, nullptr, FALSE);
}

void TReportView::ToggleTick(int row) {
  if (row < 0 || static_cast<std::size_t>(row) >= list_.RowCount()) {
    return;
  }
  const auto index = static_cast<std::size_t>(row);
  list_.SetTicked(index, !list_.Ticked(index));
  ListView_RedrawItems(window_, row, row);
}

void TReportView::SetFont(HFONT font) {
  SendMessageA(window_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

std::string TReportView::CellText(int row, int column) const {
  if (row < 0 || static_cast<std::size_t>(row) >= list_.RowCount()) {
    return {};
  }
  const auto index = static_cast<std::size_t>(row);
  if (column == 0) {
    return std::string(list_.Caption(index));
  }
  const std::optional<std::string_view> text =
      list_.SubItem(index, static_cast<std::size_t>(column - 1));
  return text ? std::string(*text) : std::string();
}

int TReportView::FindCaption(const std::string& prefix, int start, bool wrap) const {
  const int count = static_cast<int>(list_.RowCount());
  if (count == 0) {
    return -1;
  }
  start = std::clamp(start, 0, count);
  const int steps = wrap ? count : count - start;
  for (int step = 0; step < steps; ++step) {
    const int row = (start + step) % count;
    const std::string_view caption = list_.Caption(static_cast<std::size_t>(row));
    if (caption.size() >= prefix.size() &&
        CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, caption.data(),
                       static_cast<int>(prefix.size()), prefix.data(),
                       static_cast<int>(prefix.size())) == CSTR_EQUAL) {
      return row;
    }
  }
  return -1;
}

template <typename TItem>
void TReportView::FillItem(TItem& item) const {
  if ((item.mask & LVIF_TEXT) != 0) {
    CopyOut(CellText(item.iItem, item.iSubItem), item.pszText, item.cchTextMax);
  }
  if ((item.mask & LVIF_STATE) != 0 && item.iItem >= 0 &&
      static_cast<std::size_t>(item.iItem) < list_.RowCount()) {
    item.state |= StateImage(list_.Ticked(static_cast<std::size_t>(item.iItem)));
    item.stateMask |= LVIS_STATEIMAGEMASK;
  }
}

bool TReportView::Notify(const NMHDR& header, LRESULT& result) {
  if (header.hwndFrom != window_) {
    return false;
  }
  switch (header.code) {
    case LVN_GETDISPINFOA:
      FillItem(reinterpret_cast<NMLVDISPINFOA*>(const_cast<NMHDR*>(&header))->item);
      result = 0;
      return true;
    case LVN_GETDISPINFOW:
      FillItem(reinterpret_cast<NMLVDISPINFOW*>(const_cast<NMHDR*>(&header))->item);
      result = 0;
      return true;
    // Typing a row's first letters: Wine asks in wide characters even of an ANSI window, and an
    // unanswered question moves the highlight to row 0.
    case LVN_ODFINDITEMA: {
      const auto& find = *reinterpret_cast<const NMLVFINDITEMA*>(&header);
      result = (find.lvfi.flags & (LVFI_STRING | LVFI_PARTIAL)) != 0 && find.lvfi.psz != nullptr
                   ? FindCaption(find.lvfi.psz, find.iStart, (find.lvfi.flags & LVFI_WRAP) != 0)
                   : -1;
      return true;
    }
    case LVN_ODFINDITEMW: {
      const auto& find = *reinterpret_cast<const NMLVFINDITEMW*>(&header);
      result =
          (find.lvfi.flags & (LVFI_STRING | LVFI_PARTIAL)) != 0 && find.lvfi.psz != nullptr
              ? FindCaption(Narrow(find.lvfi.psz), find.iStart, (find.lvfi.flags & LVFI_WRAP) != 0)
              : -1;
      return true;
    }
    // An owner-data control toggles no tick by itself: a click on the box and Space do it here.
    case NM_CLICK: {
      const auto& click = *reinterpret_cast<const NMITEMACTIVATE*>(&header);
      LVHITTESTINFO hit{};
      hit.pt = click.ptAction;
      const int row = ListView_HitTest(window_, &hit);
      // With full-row highlight a hit anywhere on the row also reports LVHT_ONITEM's other bits.
      if (row >= 0 && (hit.flags & LVHT_ONITEM) == LVHT_ONITEMSTATEICON) {
        ToggleTick(row);
      }
      result = 0;
      return true;
    }
    case LVN_KEYDOWN: {
      const auto& key = *reinterpret_cast<const NMLVKEYDOWN*>(&header);
      const int focused = ListView_GetNextItem(window_, -1, LVNI_FOCUSED);
      if (key.wVKey == VK_SPACE && !ModifierHeld()) {
        ToggleTick(focused);
      } else if (key.wVKey == VK_F2 && !ModifierHeld() && focused >= 0) {
        SendMessageA(window_, LVM_EDITLABELA, static_cast<WPARAM>(focused), 0);
      }
      result = 0;
      return true;
    }
    case LVN_BEGINLABELEDITA:
    case LVN_BEGINLABELEDITW:
      result = FALSE;  // every caption can be edited
      return true;
    // The typed text becomes the caption unchanged; the synchronisation judges it.
    case LVN_ENDLABELEDITA: {
      const LVITEMA& item = reinterpret_cast<const NMLVDISPINFOA*>(&header)->item;
      if (item.pszText != nullptr && item.iItem >= 0 &&
          static_cast<std::size_t>(item.iItem) < list_.RowCount()) {
        list_.SetCaption(static_cast<std::size_t>(item.iItem), item.pszText);
        ListView_RedrawItems(window_, item.iItem, item.iItem);
      }
      result = TRUE;
      return true;
    }
    case LVN_ENDLABELEDITW: {
      const LVITEMW& item = reinterpret_cast<const NMLVDISPINFOW*>(&header)->item;
      if (item.pszText != nullptr && item.iItem >= 0 &&
          static_cast<std::size_t>(item.iItem) < list_.RowCount()) {
        list_.SetCaption(static_cast<std::size_t>(item.iItem), Narrow(item.pszText));
        ListView_RedrawItems(window_, item.iItem, item.iItem);
      }
      result = TRUE;
      return true;
    }
    default:
      return false;
  }
}

}  // namespace veltrane
