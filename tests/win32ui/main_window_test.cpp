// The Windows main window driven as a user drives it: typing paths, pressing the buttons, keys,
// the font dialog and the folder picker, on real folder trees, with the controls read back
// through their own messages.
#include <windows.h>
// commctrl.h needs the types of windows.h.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "copy_hook.h"
#include "dirlookup.h"
#include "form_controls.h"
#include "main_window.h"
#include "named_cases.h"
#include "platform.h"
#include "row_text.h"
#include "run_handler.h"
#include "test_tree.h"
#include "window_driver.h"

namespace veltrane {
namespace {

using test::CellText;
using test::History;
using test::PrintTo;
using test::Pump;
using test::TModalStep;
using test::TypeInto;
using test::WhenModal;

// The times come from one fixed day, so the hours alone decide which of two copies is newer and no
// result depends on when the test runs.
std::int64_t At(int hour, int minute, int second) {
  return test::LocalTime(2024, 3, 14, hour, minute, second);
}

// A tree with one row of every kind at the top level, sorted by name:
// 0 n.txt ">", 1 o.txt "<", 2 only.txt source-only, 3 s.txt "=", 4 t.txt target-only.
void BuildMarks(test::TTestTree& tree) {
  // The marks come from the times, an hour apart: n.txt is 10:00 against 9:00 and so ">", o.txt is
  // the reverse. The contents of those pairs differ, so Read tells afterwards which copy won.
  // Tests name these rows by number, and another file at the top level shifts them: adding m.txt
  // moves n.txt to row 1.
  tree.File("S/n.txt", "new source", At(10, 0, 0));
  tree.File("T/n.txt", "old", At(9, 0, 0));
  tree.File("S/o.txt", "old", At(9, 0, 0));
  tree.File("T/o.txt", "new target", At(10, 0, 0));
  tree.File("S/only.txt", "only", At(9, 0, 0));
  tree.File("S/s.txt", "same", At(9, 0, 0));
  tree.File("T/s.txt", "same", At(9, 0, 0));
  tree.File("T/t.txt", "target only", At(9, 0, 0));
}

// The rectangle counts from the control's parent, not from the window. A button on the bottom
// panel therefore keeps its top of 3 however tall the window becomes.
RECT Place(HWND control) {
  return PlaceInParent(control);
}

// True only when every bit of `style` is set, so several flags can be required in one call. For
// the opposite check pass a single flag: with several, one missing bit is enough to make the
// result false.
bool HasStyle(HWND window, LONG_PTR style) {
  return (GetWindowLongPtrA(window, GWL_STYLE) & style) == style;
}

// Gives each test its own folder tree and its own window, and reads the controls through their
// messages, so that a test sees what the list shows and not just what the window has stored. The
// TVeltrane object outlives its window: after a close `window_` still answers Handle() and List()
// until TearDown.
class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = tree_.Folder("home");
    // The current directory has to be set before the window is built, because both path boxes
    // start with it. home_ is then read back, so that comparisons use the spelling the system
    // reports rather than the one the tree helper returned.
    ASSERT_TRUE(SetCurrentDirectoryA(home_.c_str()));
    home_ = CurrentDirectory();
    window_ = std::make_unique<TVeltrane>();
    window_->Show();
    // The tests work with keys and focus, so the window is brought to the front, and the messages
    // this causes are handled before the test body starts.
    SetForegroundWindow(window_->Handle());
    Pump();
  }

  void TearDown() override {
    // The window goes while its folder tree still exists, and the pump handles what its
    // destruction leaves in the queue, so that no message is left over for the next test.
    window_.reset();
    Pump();
  }

  // The handle of the list control. window_->List() is something else: the rows the window keeps,
  // from which the control, a list with owner data, is filled.
  HWND List() const { return window_->lvFilelist->Handle(); }
  // Asks the control how many rows it was told to show, so a wrong count given to the list is
  // noticed even when the stored rows are right.
  int RowCount() const { return static_cast<int>(SendMessageA(List(), LVM_GETITEMCOUNT, 0, 0)); }
  int ColumnCount() const {
    // The list view has no message for its number of columns; its header control has one.
    HWND header = reinterpret_cast<HWND>(SendMessageA(List(), LVM_GETHEADER, 0, 0));
    return static_cast<int>(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0));
  }

  void Press(HWND button) {
    // BM_CLICK is sent, not posted, so this returns when the button's command has finished,
    // including a dialog it opens. Steps for such a dialog must be handed to WhenModal before the
    // call, since nothing after it runs while the dialog is open.
    SendMessageA(button, BM_CLICK, 0, 0);
    Pump();
  }

  void Compare(const std::string& source, const std::string& target) {
    // The paths are typed rather than set by the program, because only a change by the user
    // enables btnStart again after an earlier run.
    TypeInto(window_->cbSourcePath, source);
    TypeInto(window_->cbTargetPath, target);
    Press(window_->btnStart);
  }

  // What a row shows: file name, folder, mark, target folder and target name, and how many
  // sub-items the row really holds (3 for a source-only row).
  std::string RowSummary(int row) const {
    // Columns 2, 3, 5 and 6, the sizes and times, are left out. A source-only row reads
    // "b.txt|<source>||| (3)", with sub-items up to its time; a row with a target has 8, which is
    // the nine columns without the first.
    return CellText(List(), row, 0) + "|" + CellText(List(), row, 1) + "|" +
           CellText(List(), row, 4) + "|" + CellText(List(), row, 7) + "|" +
           CellText(List(), row, 8) + " (" +
           std::to_string(window_->List().SubItemCount(static_cast<std::size_t>(row))) + ")";
  }

  bool Ticked(int row) const {
    // State pictures are numbered from 1, so picture 2 of the two in the image list is the ticked
    // box and 1 the empty one. The mask cuts off the other state bits, and highlight or focus do
    // not change the answer.
    const auto state =
        static_cast<UINT>(SendMessageA(List(), LVM_GETITEMSTATE, row, LVIS_STATEIMAGEMASK));
    return (state & LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2);
  }

  std::vector<int> TickedRows() const {
    std::vector<int> rows;
    for (int row = 0; row < RowCount(); ++row) {
      if (Ticked(row)) {
        rows.push_back(row);
      }
    }
    return rows;
  }

  // The point on a row's check box, found as the list itself tells it.
  POINT CheckBoxOf(int row) const {
    // The message reads from `left` which rectangle is wanted and then overwrites it with the
    // result; LVIR_BOUNDS asks for the whole row.
    RECT bounds{};
    bounds.left = LVIR_BOUNDS;
    SendMessageA(List(), LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&bounds));
    const int middle = (bounds.top + bounds.bottom) / 2;
    // Tries the row's middle line pixel by pixel, up to 60 from its left edge, until the list
    // reports its state picture and nothing else of the item. The result lies 3 pixels further in,
    // away from the edge of the box.
    for (int x = bounds.left; x < bounds.left + 60; ++x) {
      LVHITTESTINFO hit{};
      hit.pt = {x, middle};
      if (SendMessageA(List(), LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)) == row &&
          (hit.flags & LVHT_ONITEM) == LVHT_ONITEMSTATEICON) {
        return {x + 3, middle};
      }
    }
    ADD_FAILURE() << "no check box on row " << row;
    return {0, 0};
  }

  POINT CellPoint(int row, int column) const {
    // The message takes its input in the rectangle itself: the column in `top`, the wanted part in
    // `left`. LVIR_LABEL matters for column 0, where the bounds would be those of the whole row
    // and their middle would fall into another column.
    RECT cell{};
    cell.top = column;
    cell.left = LVIR_LABEL;
    SendMessageA(List(), LVM_GETSUBITEMRECT, row, reinterpret_cast<LPARAM>(&cell));
    return {(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2};
  }

  void Tick(int row) {
    // A click turns the tick over, so the row must be unticked before; on a ticked row the
    // assertion fails. That assertion leaves only this helper, and the test that called it goes
    // on.
    test::Click(List(), CheckBoxOf(row));
    ASSERT_TRUE(Ticked(row)) << row;
  }

  // The control that has the focus: a path box rather than its edit field.
  std::string FocusName() const {
    // The focus inside a path box is on the box's edit field, a child window with a handle of its
    // own, so it is traced back to the box before the names are searched.
    HWND focus = GetFocus();
    if (focus != nullptr &&
        (GetParent(focus) == window_->cbSourcePath || GetParent(focus) == window_->cbTargetPath)) {
      focus = GetParent(focus);
    }
    // A control missing from this table is reported as "<other>", so a new control that can take
    // the focus needs an entry here.
    const std::pair<HWND, const char*> names[] = {{List(), "lvFilelist"},
                                                  {window_->cbSourcePath, "cbSourcePath"},
                                                  {window_->cbTargetPath, "cbTargetPath"},
                                                  {window_->btnStart, "btnStart"},
                                                  {window_->btnFont, "btnFont"},
                                                  {window_->btnClose, "btnClose"},
                                                  {window_->Button1, "Button1"},
                                                  {window_->Button2, "Button2"},
                                                  {window_->Button3, "Button3"},
                                                  {window_->Button4, "Button4"},
                                                  {window_->Button5, "Button5"},
                                                  {window_->SpeedButton1, "SpeedButton1"},
                                                  {window_->SpeedButton2, "SpeedButton2"}};
    for (const auto& [control, name] : names) {
      if (control == focus) {
        return name;
      }
    }
    return focus == nullptr ? "<none>" : "<other>";
  }

  // Covers both states after a close: the window object has cleared its handle, or it still holds
  // the handle of a window that no longer exists.
  bool Open() const { return window_->Handle() != nullptr && IsWindow(window_->Handle()); }

  std::string StatusTip() const {
    // The tooltip finds its text by the pair of hwnd and uId, here Panel2 and the label's handle.
    // The size passed along limits how much is written into the buffer.
    std::wstring text(4096, L'\0');
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = window_->Panel2;
    tool.uId = reinterpret_cast<UINT_PTR>(window_->lblStatus);
    tool.lpszText = text.data();
    SendMessageW(window_->StatusTip, TTM_GETTEXTW, text.size(), reinterpret_cast<LPARAM>(&tool));
    // The expected texts are in the ANSI code page, so the wide text is converted. 8192 bytes
    // leave two for each of the 4096 wide characters, as a double-byte code page may need. The
    // string is then cut at its terminator, since comparisons would otherwise include the zero
    // bytes behind it.
    std::string narrow(8192, '\0');
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, narrow.data(), static_cast<int>(narrow.size()),
                        nullptr, nullptr);
    narrow.resize(std::char_traits<char>::length(narrow.c_str()));
    return narrow;
  }

  test::TCurrentDirectoryGuard directory_;
  test::TTestTree tree_;
  std::string home_;
  std::unique_ptr<TVeltrane> window_;
};

TEST_F(MainWindow, StartsInTheCurrentDirectoryWithEmptyHistoriesAndNoColumns) {
  HWND window = window_->Handle();
  EXPECT_EQ(test::Text(window), "Veltrane");
  EXPECT_EQ(test::Text(window_->cbSourcePath), home_);
  EXPECT_EQ(test::Text(window_->cbTargetPath), home_);
  EXPECT_TRUE(History(window_->cbSourcePath).empty());
  EXPECT_TRUE(History(window_->cbTargetPath).empty());
  EXPECT_EQ(ColumnCount(), 0);
  EXPECT_EQ(RowCount(), 0);
  EXPECT_TRUE(IsWindowEnabled(window_->btnStart));
  EXPECT_EQ(test::Text(window_->lblStatus), "");

  RECT outer;
  GetWindowRect(window, &outer);
  EXPECT_EQ(outer.right - outer.left, 787);
  EXPECT_EQ(outer.bottom - outer.top, 495);
  RECT work;
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  // The window is centred in the work area, give or take one pixel for an odd remainder: 1024 -
  // 787 leaves 237 pixels, 118 on one side and 119 on the other.
  EXPECT_LE(std::abs((outer.left - work.left) - (work.right - outer.right)), 1);
  EXPECT_LE(std::abs((outer.top - work.top) - (work.bottom - outer.bottom)), 1);
  EXPECT_TRUE(HasStyle(window, WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_SYSMENU));

  LOGFONTA font{};
  GetObjectA(reinterpret_cast<HFONT>(SendMessageA(window_->btnStart, WM_GETFONT, 0, 0)),
             sizeof font, &font);
  EXPECT_STREQ(font.lfFaceName, "MS Sans Serif");
  // A negative height asks for the height of the characters, here 11 pixels; a positive one would
  // mean the whole line cell.
  EXPECT_EQ(font.lfHeight, -11);
  // The character set of the code page, so double-byte names get a font that has them.
  if (GetACP() == 1252) {
    EXPECT_EQ(font.lfCharSet, ANSI_CHARSET);
  }
  // The face is really there (fonts-wine), not silently replaced by another.
  HDC dc = GetDC(window_->btnStart);
  HGDIOBJ old =
      SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(window_->btnStart, WM_GETFONT, 0, 0)));
  char face[LF_FACESIZE] = {};
  // lfFaceName above is only the face that was asked for. GetTextFace names the one the system
  // really selected into the device context, which shows a replacement.
  GetTextFaceA(dc, sizeof face, face);
  SelectObject(dc, old);
  ReleaseDC(window_->btnStart, dc);
  EXPECT_STREQ(face, "MS Sans Serif");
}

// One control with its expected rectangle and caption. Control is a pointer to a member, not a
// handle, because the case table is built before any window exists; the test applies it to the
// window of its own fixture.
struct TLayoutCase {
  const char* Name;
  HWND TVeltrane::*Control;
  RECT Place;  // left, top, right, bottom
  const char* Caption;
};

// Test names show the case by its name.
void PrintTo(const TLayoutCase& c, std::ostream* out) {
  *out << c.Name;
}

class MainWindowLayout : public MainWindow, public ::testing::WithParamInterface<TLayoutCase> {};

TEST_P(MainWindowLayout, ControlSitsAtItsPlaceWithItsCaption) {
  const TLayoutCase& c = GetParam();
  // unique_ptr has no ->* operator, so the member pointer is applied to the plain pointer.
  HWND control = window_.get()->*c.Control;
  ASSERT_NE(control, nullptr);
  const RECT place = Place(control);
  EXPECT_EQ(place.left, c.Place.left);
  EXPECT_EQ(place.top, c.Place.top);
  EXPECT_EQ(place.bottom - place.top, c.Place.bottom - c.Place.top);
  EXPECT_EQ(place.right - place.left, c.Place.right - c.Place.left);
  char name[32] = {};
  GetClassNameA(control, name, sizeof name);
  // The text of a speed button's window is its name for a screen reader, so the drawn caption is
  // read by its own function. A combo box is left out of the caption check because its text is the
  // current path.
  if (std::string(name) == "TSpeedButton") {
    EXPECT_EQ(SpeedButtonCaption(control), c.Caption);
  } else if (std::string(name) != "ComboBox") {
    EXPECT_EQ(test::Text(control), c.Caption);
  }
  if (std::string(name) == "Button") {
    // A button of the default style would be pressed by Enter from other controls, and
    // EnterPressesNoButton relies on there being none.
    EXPECT_EQ(GetWindowLongPtrA(control, GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON)
        << "a default button";
    EXPECT_TRUE(HasStyle(control, WS_TABSTOP));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Controls, MainWindowLayout,
    ::testing::Values(
        TLayoutCase{"lblSourcePath", &TVeltrane::lblSourcePath, {9, 6, 68, 19}, "Source Path"},
        TLayoutCase{"cbSourcePath", &TVeltrane::cbSourcePath, {8, 21, 225, 42}, ""},
        TLayoutCase{"SpeedButton1", &TVeltrane::SpeedButton1, {227, 18, 252, 43}, "..."},
        TLayoutCase{"btnStart", &TVeltrane::btnStart, {352, 19, 427, 44}, "&Start"},
        TLayoutCase{"lblTargetPath", &TVeltrane::lblTargetPath, {530, 6, 586, 19}, "Target Path"},
        TLayoutCase{"cbTargetPath", &TVeltrane::cbTargetPath, {526, 21, 743, 42}, ""},
        TLayoutCase{"SpeedButton2", &TVeltrane::SpeedButton2, {745, 16, 770, 41}, "..."},
        TLayoutCase{"Button1", &TVeltrane::Button1, {2, 3, 77, 28}, "Select &All"},
        TLayoutCase{"Button2", &TVeltrane::Button2, {79, 3, 154, 28}, "Select >"},
        TLayoutCase{"Button3", &TVeltrane::Button3, {156, 3, 231, 28}, "Select <"},
        TLayoutCase{"Button4", &TVeltrane::Button4, {233, 3, 308, 28}, "&Unselect All"},
        TLayoutCase{"Button5", &TVeltrane::Button5, {473, 3, 548, 28}, "Synchroni&ze"},
        TLayoutCase{"btnFont", &TVeltrane::btnFont, {549, 3, 624, 28}, "&Font"},
        TLayoutCase{"btnClose", &TVeltrane::btnClose, {701, 3, 776, 28}, "&Close"}),
    [](const ::testing::TestParamInfo<TLayoutCase>& param) { return param.param.Name; });

// A screen reader names a control by its window text, a box by the label right before it.
TEST_F(MainWindow, EachControlIsNamedForWhatItIs) {
  TypeInto(window_->cbSourcePath, "C:\\somewhere\\else");
  const std::pair<HWND, const char*> named[] = {
      {window_->SpeedButton1, "Browse for the source folder"},
      {window_->SpeedButton2, "Browse for the target folder"},
      {List(), "Comparison list"},
      {window_->btnStart, "&Start"},
      {window_->Button5, "Synchroni&ze"}};
  for (const auto& [control, name] : named) {
    EXPECT_EQ(test::Text(control), name);
  }
  const std::pair<HWND, HWND> labelled[] = {{window_->cbSourcePath, window_->lblSourcePath},
                                            {window_->cbTargetPath, window_->lblTargetPath}};
  for (const auto& [box, label] : labelled) {
    // GW_HWNDPREV gives the window directly before the box in the sibling order. The order in
    // which the controls are created therefore matters: anything placed between label and box
    // would take the label's role as the box's name.
    EXPECT_EQ(GetWindow(box, GW_HWNDPREV), label) << test::Text(label);
  }
}

// On a screen whose free area is smaller than the window, the window shrinks into it rather than
// put its title bar and buttons out of reach.
TEST(MainWindowPlace, TheWindowFitsASmallWorkArea) {
  RECT saved{};
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &saved, 0));
  // Smaller than the window's normal 787 by 495 in both directions, so width and height both have
  // to shrink.
  RECT small{0, 0, 640, 480};
  if (!SystemParametersInfoA(SPI_SETWORKAREA, 0, &small, 0)) {
    GTEST_SKIP() << "the work area cannot be set here";
  }
  RECT outer{};
  {
    // The window is built here and not by the fixture, because it takes its place from the work
    // area in force at that moment. The block ends its life before the area is restored.
    test::TCurrentDirectoryGuard directory;
    TVeltrane window;
    GetWindowRect(window.Handle(), &outer);
  }
  // The work area belongs to the whole desktop, not to this process. It is put back before the
  // checks, so a failing one cannot leave it changed for the tests that follow.
  SystemParametersInfoA(SPI_SETWORKAREA, 0, &saved, 0);
  Pump();
  EXPECT_GE(outer.left, small.left);
  EXPECT_GE(outer.top, small.top);
  EXPECT_LE(outer.right, small.right);
  EXPECT_LE(outer.bottom, small.bottom);
}

TEST_F(MainWindow, ControlsHaveTheirSettings) {
  // The list: report view, owner data, grid lines, several rows, captions editable, the check
  // box pictures from ImageList1.
  EXPECT_TRUE(HasStyle(List(), LVS_REPORT | LVS_OWNERDATA | LVS_EDITLABELS | WS_TABSTOP));
  EXPECT_FALSE(HasStyle(List(), LVS_SINGLESEL));
  const auto extended = SendMessageA(List(), LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0);
  EXPECT_NE(extended & LVS_EX_GRIDLINES, 0);
  // LVSIL_STATE asks for the images drawn as check boxes. The list must use the window's own image
  // list, compared by handle, because Ticked relies on its second picture meaning ticked.
  const auto pictures =
      reinterpret_cast<HIMAGELIST>(SendMessageA(List(), LVM_GETIMAGELIST, LVSIL_STATE, 0));
  EXPECT_EQ(pictures, window_->ImageList1);
  // The window destroys ImageList1 itself; the list must not destroy it too.
  EXPECT_TRUE(HasStyle(List(), LVS_SHAREIMAGELISTS));
  EXPECT_EQ(ImageList_GetImageCount(pictures), 2);
  int width = 0;
  int height = 0;
  ImageList_GetIconSize(pictures, &width, &height);
  EXPECT_EQ(width, 16);
  EXPECT_EQ(height, 16);

  // The path boxes: editable with a drop-down history of 8 visible entries, 13 high, no limit.
  for (HWND box : {window_->cbSourcePath, window_->cbTargetPath}) {
    // The two lowest style bits hold the kind of combo box as a number, 1 to 3, and not as
    // separate flags, so they are cut out and compared as a whole.
    EXPECT_EQ(GetWindowLongPtrA(box, GWL_STYLE) & 3, CBS_DROPDOWN);
    EXPECT_EQ(SendMessageA(box, CB_GETMINVISIBLE, 0, 0), 8);
    EXPECT_EQ(SendMessageA(box, CB_GETITEMHEIGHT, 0, 0), 13);
    COMBOBOXINFO parts{};
    parts.cbSize = sizeof parts;
    GetComboBoxInfo(box, &parts);
    // The text limit belongs to the edit field inside the box, hence the detour through
    // GetComboBoxInfo.
    EXPECT_GE(SendMessageA(parts.hwndItem, EM_GETLIMITTEXT, 0, 0), 0x7FFFFFFE);
  }
  // The "..." buttons take no focus.
  for (HWND button : {window_->SpeedButton1, window_->SpeedButton2}) {
    EXPECT_FALSE(HasStyle(button, WS_TABSTOP));
  }
  EXPECT_TRUE(HasStyle(window_->Panel1, WS_CHILD));
  // Without WS_EX_CONTROLPARENT the dialog keys would not look inside the panel, and Tab would
  // pass over the controls on it.
  EXPECT_NE(GetWindowLongPtrA(window_->Panel1, GWL_EXSTYLE) & WS_EX_CONTROLPARENT, 0);
}

TEST_F(MainWindow, PanelsKeepTheirHeightsAndTheListTakesTheResize) {
  // 900 by 700 is larger than the starting size of 787 by 495, so each distance below shows which
  // edge its control follows: btnClose moves by 900 - 787 = 113, from 701 to 814, and Button4
  // stays at 233.
  SetWindowPos(window_->Handle(), nullptr, 0, 0, 900, 700, SWP_NOMOVE | SWP_NOZORDER);
  Pump();
  RECT client;
  GetClientRect(window_->Handle(), &client);
  const RECT panel1 = Place(window_->Panel1);
  const RECT panel2 = Place(window_->Panel2);
  const RECT list = Place(List());
  EXPECT_EQ(panel1.bottom - panel1.top, 51);
  EXPECT_EQ(panel2.bottom - panel2.top, 30);
  EXPECT_EQ(panel1.right - panel1.left, client.right);
  EXPECT_EQ(list.top, 51);
  EXPECT_EQ(list.bottom, client.bottom - 30);
  EXPECT_EQ(list.right - list.left, client.right);
  EXPECT_EQ(panel2.bottom, client.bottom);
  // The right-hand buttons keep their distance to the right edge; the left-hand ones stay.
  EXPECT_EQ(Place(window_->btnClose).left, 701 + 900 - 787);
  EXPECT_EQ(Place(window_->btnClose).top, 3);
  EXPECT_EQ(Place(window_->Button4).left, 233);
}

TEST_F(MainWindow, StatusLineTakesTheRoomBetweenTheButtonGroups) {
  // The headless screen is 1024 pixels wide.
  const int widths[] = {787, 1000, 600};
  for (const int width : widths) {
    SCOPED_TRACE(width);
    SetWindowPos(window_->Handle(), nullptr, 0, 0, width, 495, SWP_NOMOVE | SWP_NOZORDER);
    Pump();
    // Below the starting width the right-hand buttons stop moving left: at 600 the shift is 0, not
    // -187, so they keep their starting places and do not run over the status line and the left
    // group.
    const int shift = std::max(0, width - 787);
    EXPECT_EQ(Place(window_->Button5).left, 473 + shift);
    EXPECT_EQ(Place(window_->btnFont).left, 549 + shift);
    EXPECT_EQ(Place(window_->btnClose).left, 701 + shift);
    const RECT line = Place(window_->lblStatus);
    EXPECT_EQ(line.left, 312);
    // The line starts at 312 and ends 4 pixels before Button5. At a width of 787 that is 473 - 4 -
    // 312 = 157 pixels, and at 1000 it is 213 more, 370.
    EXPECT_EQ(line.right, Place(window_->Button5).left - 4);
    // A live count of a big tree is read whole once the window is wide enough.
    const std::string count = "Comparing: 11,997 folders, 168,345 rows";
    HDC dc = GetDC(window_->lblStatus);
    // GetTextExtentPoint32 measures with the font selected into the context, which is the system
    // font at first. The form's font has to be selected for the width to be that of the status
    // line, and the old one goes back before the release.
    HGDIOBJ old = SelectObject(dc, FormFont());
    SIZE extent{};
    GetTextExtentPoint32A(dc, count.c_str(), static_cast<int>(count.size()), &extent);
    SelectObject(dc, old);
    ReleaseDC(window_->lblStatus, dc);
    EXPECT_EQ(extent.cx <= line.right - line.left, width >= 1000) << extent.cx;
  }
}

TEST_F(MainWindow, StartFillsTheListWithTheRowsOfBothTrees) {
  test::TTestTree& t = tree_;
  t.File("S/a.txt", "source a, newer", At(10, 0, 2));
  t.File("S/b.txt", "b", At(8, 0, 0));
  t.File("S/Sub/c.txt", "c", At(7, 0, 0));
  t.File("S/Sub/g.txt", "g", At(7, 0, 0));
  t.File("T/a.txt", "target a", At(9, 0, 0));
  t.File("T/d.txt", "d", At(8, 0, 0));
  t.File("T/Sub/c.txt", "c", At(7, 0, 0));
  t.File("T/Sub/e.txt", "e", At(7, 0, 0));
  t.File("T/Old/f.txt", "f", At(7, 0, 0));
  const std::string s = t.Path("S");
  const std::string tt = t.Path("T");

  Compare(s, tt);

  // The top level comes first, with the names of both sides merged into one order (a, b, d), then
  // the rows of Sub, and last the folder that only the target has.
  const std::vector<std::string> expected = {
      "a.txt|" + s + "|>|" + tt + "|a.txt (8)",
      "b.txt|" + s + "||| (3)",
      "|||" + tt + "|d.txt (8)",
      "c.txt|" + s + "\\Sub|=|" + tt + "\\Sub|c.txt (8)",
      "g.txt|" + s + "\\Sub||| (3)",
      "|||" + tt + "\\Old|f.txt (8)",
  };
  std::vector<std::string> shown;
  for (int row = 0; row < RowCount(); ++row) {
    shown.push_back(RowSummary(row));
  }
  EXPECT_EQ(shown, expected);
  // The size column counts bytes: "source a, newer" is 15 characters long.
  EXPECT_EQ(CellText(List(), 0, 2), "15");
  EXPECT_FALSE(CellText(List(), 0, 3).empty());
  EXPECT_EQ(test::Text(window_->lblStatus), "6 rows");
  // A finished comparison leaves btnStart disabled until a path is changed.
  EXPECT_FALSE(IsWindowEnabled(window_->btnStart));
  EXPECT_EQ(ColumnCount(), 9);

  // "Select >" ticks the newer source copy only; synchronising copies it over the target.
  Press(window_->Button2);
  EXPECT_EQ(TickedRows(), std::vector<int>{0});
  Press(window_->Button5);
  EXPECT_EQ(t.Read("T/a.txt"), "source a, newer");
  // The target-only row was not ticked, so its file must be as it was; the status line counts the
  // one ticked copy.
  EXPECT_EQ(t.Read("T/d.txt"), "d");
  EXPECT_EQ(test::Text(window_->lblStatus), "Copied 1, skipped 0, failed 0");
}

TEST_F(MainWindow, ColumnsHaveTheirCaptionsAndWidthsAgainAtEveryStart) {
  BuildMarks(tree_);
  Compare(tree_.Path("S"), tree_.Path("T"));
  const std::vector<int> fixed{100, 100, 50, 110, 20, 110, 50, 100, 100};
  const std::vector<std::string> captions{"File Name", "Folder", "Size",   "Modified", "=",
                                          "Modified",  "Size",   "Folder", "File Name"};
  std::vector<int> widths;
  std::vector<std::string> shown;
  for (int column = 0; column < ColumnCount(); ++column) {
    widths.push_back(static_cast<int>(SendMessageA(List(), LVM_GETCOLUMNWIDTH, column, 0)));
    char caption[64] = {};
    LVCOLUMNA definition{};
    // The mask tells the list which fields to fill; the caption goes into the buffer behind
    // pszText, limited by cchTextMax.
    definition.mask = LVCF_TEXT;
    definition.pszText = caption;
    definition.cchTextMax = sizeof caption;
    SendMessageA(List(), LVM_GETCOLUMNA, column, reinterpret_cast<LPARAM>(&definition));
    shown.emplace_back(caption);
  }
  EXPECT_EQ(widths, fixed);
  EXPECT_EQ(shown, captions);
  // Widths changed as a user would drag them do not survive the next Start: 300 and 60 go back to
  // 100 and 20. The same path is typed again first, because btnStart is disabled after the
  // comparison.
  SendMessageA(List(), LVM_SETCOLUMNWIDTH, 0, 300);
  SendMessageA(List(), LVM_SETCOLUMNWIDTH, 4, 60);
  TypeInto(window_->cbSourcePath, tree_.Path("S"));
  Press(window_->btnStart);
  EXPECT_EQ(SendMessageA(List(), LVM_GETCOLUMNWIDTH, 0, 0), 100);
  EXPECT_EQ(SendMessageA(List(), LVM_GETCOLUMNWIDTH, 4, 0), 20);
}

TEST_F(MainWindow, HeaderClicksDoNothing) {
  BuildMarks(tree_);
  Compare(tree_.Path("S"), tree_.Path("T"));
  const std::vector<std::string> before = test::AllRows(window_->List());
  std::vector<std::string> shown;
  HWND header = reinterpret_cast<HWND>(SendMessageA(List(), LVM_GETHEADER, 0, 0));
  // The leftmost column, one in the middle and the rightmost, so the captions of both sides are
  // covered.
  for (const int column : {0, 3, 8}) {
    RECT place{};
    SendMessageA(header, HDM_GETITEMRECT, column, reinterpret_cast<LPARAM>(&place));
    test::Click(header, {(place.left + place.right) / 2, (place.top + place.bottom) / 2});
  }
  EXPECT_EQ(test::AllRows(window_->List()), before);
  for (int row = 0; row < RowCount(); ++row) {
    shown.push_back(CellText(List(), row, 0));
  }
  // The last entry is empty because row 4, t.txt, exists only in the target and has nothing in the
  // source's name column.
  EXPECT_EQ(shown, (std::vector<std::string>{"n.txt", "o.txt", "only.txt", "s.txt", ""}));
  EXPECT_EQ(SendMessageA(List(), LVM_GETSELECTEDCOUNT, 0, 0), 0);
}

// Rows ticked by hand first, the buttons pressed in the order given, and the rows that must be
// ticked at the end. The numbers are those of BuildMarks.
struct TSelectionCase {
  const char* Name;
  std::vector<int> TickedBefore;
  std::vector<HWND TVeltrane::*> Buttons;
  std::vector<int> Ticked;
};

// Test names show the case by its name.
void PrintTo(const TSelectionCase& c, std::ostream* out) {
  *out << c.Name;
}

class MainWindowSelection : public MainWindow,
                            public ::testing::WithParamInterface<TSelectionCase> {};

TEST_P(MainWindowSelection, ButtonsTickTheirRows) {
  const TSelectionCase& c = GetParam();
  BuildMarks(tree_);
  Compare(tree_.Path("S"), tree_.Path("T"));
  ASSERT_EQ(RowCount(), 5);
  // The starting ticks are made by clicks on the check boxes, so the buttons have to respect ticks
  // that reached the window the way a user's do.
  for (const int row : c.TickedBefore) {
    Tick(row);
  }
  for (HWND TVeltrane::*button : c.Buttons) {
    Press(window_.get()->*button);
  }
  EXPECT_EQ(TickedRows(), c.Ticked);
}

// Button2 and Button3 add to the ticks and clear none: rows 2 and 4 ticked by hand plus the "<"
// row 1 give 1, 2, 4. Row 3 is "=", so neither of the two ticks it.
INSTANTIATE_TEST_SUITE_P(
    Commands, MainWindowSelection,
    ::testing::Values(
        TSelectionCase{"All", {}, {&TVeltrane::Button1}, {0, 1, 2, 3, 4}},
        TSelectionCase{"NewerSource", {}, {&TVeltrane::Button2}, {0}},
        TSelectionCase{"NewerTarget", {}, {&TVeltrane::Button3}, {1}},
        TSelectionCase{
            "BothDirectionsSkipEqualRows", {}, {&TVeltrane::Button2, &TVeltrane::Button3}, {0, 1}},
        TSelectionCase{"ByMarkKeepsTheUsersTicks", {2, 4}, {&TVeltrane::Button3}, {1, 2, 4}},
        TSelectionCase{"UnselectAll", {0, 2, 3}, {&TVeltrane::Button4}, {}},
        TSelectionCase{"AllThenUnselect", {}, {&TVeltrane::Button1, &TVeltrane::Button4}, {}}),
    [](const ::testing::TestParamInfo<TSelectionCase>& param) { return param.param.Name; });

TEST_F(MainWindow, ClickOnACheckBoxOrSpaceTicksItsRowAndTheHighlightTicksNothing) {
  BuildMarks(tree_);
  Compare(tree_.Path("S"), tree_.Path("T"));
  test::Click(List(), CheckBoxOf(2));
  EXPECT_EQ(TickedRows(), std::vector<int>{2});
  EXPECT_TRUE(window_->List().Ticked(2));

  // Several rows can be highlighted at once; the highlight ticks nothing.
  test::Click(List(), CellPoint(2, 5));
  test::Click(List(), CellPoint(4, 5), MK_CONTROL);
  EXPECT_EQ(SendMessageA(List(), LVM_GETSELECTEDCOUNT, 0, 0), 2);
  EXPECT_EQ(TickedRows(), std::vector<int>{2});

  // Space turns the focused row's tick over.
  SetFocus(List());
  // Rows 2 and 4 are both highlighted, but only the focused row 4 changes. If Space turned over
  // the whole highlight, row 2 would lose its tick here.
  PostMessageA(List(), WM_KEYDOWN, VK_SPACE, 0);
  Pump();
  EXPECT_EQ(TickedRows(), (std::vector<int>{2, 4}));

  // A click on the box of a highlighted row unticks it and starts no edit of its caption.
  test::Click(List(), CheckBoxOf(2));
  Pump();
  EXPECT_EQ(TickedRows(), std::vector<int>{4});
  EXPECT_EQ(SendMessageA(List(), LVM_GETEDITCONTROL, 0, 0), 0);
}

// A second click on the caption of the highlighted row, slower than a double click, edits it as
// F2 does; a first click on a row only highlights it.
TEST_F(MainWindow, ASlowSecondClickOnACaptionEditsIt) {
  BuildMarks(tree_);
  Compare(tree_.Path("S"), tree_.Path("T"));
  SetFocus(List());
  // The first click highlights row 1, the second finds it highlighted and edits it, and the third
  // is again a first click, on row 3. The order of the entries is what the test is about.
  const std::pair<int, bool> clicks[] = {{1, false}, {1, true}, {3, false}};
  for (const auto& [row, edits] : clicks) {
    SCOPED_TRACE(row);
    test::Click(List(), CellPoint(row, 0));
    // The edit starts once the double-click time has passed without another click.
    const DWORD until = GetTickCount() + 3 * GetDoubleClickTime();
    while (SendMessageA(List(), LVM_GETEDITCONTROL, 0, 0) == 0 && GetTickCount() < until) {
      Sleep(20);
      Pump();
    }
    HWND editor = reinterpret_cast<HWND>(SendMessageA(List(), LVM_GETEDITCONTROL, 0, 0));
    EXPECT_EQ(editor != nullptr, edits);
    EXPECT_EQ(SendMessageA(List(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), row);
    if (editor != nullptr) {
      EXPECT_EQ(test::Text(editor), CellText(List(), row, 0));
      // The editor is closed before the next click, which would otherwise end an edit as well as
      // highlight its row.
      SendMessageA(List(), LVM_CANCELEDITLABEL, 0, 0);
      Pump();
    }
  }
  EXPECT_EQ(TickedRows(), std::vector<int>{});
}

TEST_F(MainWindow, TypingARowsFirstLettersMovesTheHighlightToIt) {
  BuildMarks(tree_);
  Compare(tree_.Path("S"), tree_.Path("T"));
  SetFocus(List());
  // A list with owner data holds no texts to search, so it asks the window for the matching row.
  // Typing "s" has to pass over n.txt, o.txt and only.txt and stop at row 3, s.txt.
  PostMessageA(List(), WM_CHAR, 's', 1);
  Pump();
  EXPECT_EQ(SendMessageA(List(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), 3);
}

TEST_F(MainWindow, SynchroniseCountsCopiedSkippedAndFailed) {
  BuildMarks(tree_);
  // The older source copy of o.txt cannot be replaced: the copy towards it fails.
  tree_.SetAttributes("S/o.txt", faReadOnly);
  Compare(tree_.Path("S"), tree_.Path("T"));
  // All five rows are ticked, yet the counts add up to 2. Row 0 is copied and row 1 fails; the "="
  // row and the two one-sided rows have no direction to copy in and appear in no count.
  Press(window_->Button1);
  Press(window_->Button5);
  EXPECT_EQ(test::Text(window_->lblStatus), "Copied 1, skipped 0, failed 1");
  EXPECT_EQ(tree_.Read("T/n.txt"), "new source");
  EXPECT_EQ(tree_.Read("S/o.txt"), "old");
  const std::string details = StatusTip();
  // The status line has room for the counts only; which copy failed and why is in its tooltip,
  // with both paths and the error's message.
  EXPECT_NE(details.find("failed: "), std::string::npos) << details;
  EXPECT_NE(details.find(tree_.Path("T/o.txt")), std::string::npos) << details;
  EXPECT_NE(details.find(tree_.Path("S/o.txt")), std::string::npos) << details;
  EXPECT_NE(details.find(std::error_code(TCopyError::DestinationReadOnly).message()),
            std::string::npos)
      << details;
  // This window is ANSI: a copy that did not happen is named from its source to its destination
  // with "->", on a line of its own under the status.
  const std::string line = "\r\nfailed: " + tree_.Path("T/o.txt") + " -> " + tree_.Path("S/o.txt") +
                           ": " + std::error_code(TCopyError::DestinationReadOnly).message();
  EXPECT_NE(details.find(line), std::string::npos) << details;

  // The list still shows the old marks; the copied pair is now equal and so skipped.
  Press(window_->Button5);
  // The row keeps its ">" until the next comparison, but its files are now the same, so it counts
  // as skipped. The read-only file fails again.
  EXPECT_EQ(test::Text(window_->lblStatus), "Copied 0, skipped 1, failed 1");
}

// A folder that cannot be read is said so in the status line, with the folder and the system's
// reason in its tooltip. Wine reads with the caller's rights, which root's capabilities override,
// so tests/win32/unreadable_folder_test.sh makes the folder (mode 000) and runs this test without
// them, naming the roots and the folder in VELTRANE_UNREADABLE.
TEST_F(MainWindow, ACompareSaysWhichFoldersCouldNotBeRead) {
  const char* given = std::getenv("VELTRANE_UNREADABLE");
  if (given == nullptr) {
    GTEST_SKIP() << "run by tests/win32/unreadable_folder_test.sh";
  }
  // SOURCE|TARGET|UNREADABLE
  const std::string roots = given;
  const std::size_t first = roots.find('|');
  const std::size_t second = roots.find('|', first + 1);
  // This one check covers both separators. If there is none, `first` is npos, first + 1 wraps to
  // 0, and the second search runs over the whole text and fails too.
  ASSERT_NE(second, std::string::npos) << roots;
  const std::string unreadable = roots.substr(second + 1);
  // For "A|B|C" the separators are at 1 and 3: the source is "A", the target is the one character
  // from 2, "B", and the unreadable folder is "C".
  Compare(roots.substr(0, first), roots.substr(first + 1, second - first - 1));
  const std::string status = test::Text(window_->lblStatus);
  EXPECT_NE(status.find("; 1 folder could not be read"), std::string::npos) << status;
  const std::string details = StatusTip();
  EXPECT_NE(details.find(unreadable), std::string::npos) << details;
}

// A close asked for during a sync (here posted by another program, as the close button's is)
// ends it once the copies under way are done: no copy starts after it, every file is its old self
// or a whole copy, no temporary file is left, and the window goes.
TEST_F(MainWindow, ACloseDuringASyncStopsItAfterTheCopiesUnderWayAndThenCloses) {
  // Far more files than are copied before the close is asked for, so a sync that ignores the
  // request shows up as 300 copies.
  constexpr int kFiles = 300;
  for (int n = 0; n < kFiles; ++n) {
    const std::string name = "f" + std::to_string(n) + ".txt";
    tree_.File("S/" + name, "new text of " + name, At(12, 0, 0));
    tree_.File("T/" + name, "old", At(9, 0, 0));
  }
  Compare(tree_.Path("S"), tree_.Path("T"));
  Press(window_->Button1);
  // Atomic so that the count stays right if the hook is called from several threads. ++written ==
  // 3 holds for a single call, so the close is posted once.
  std::atomic<int> written = 0;
  {
    // The handle is read before the sync, and the hook uses this copy and does not reach into the
    // window object while the command runs.
    const HWND window = window_->Handle();
    test::TCopyHookScope hook([&](TCopyStage stage, const std::string&) {
      if (stage == TCopyStage::Written && ++written == 3) {
        // Posted, not sent: the hook returns at once and the copy goes on, while the request waits
        // until the window looks at its messages.
        PostMessageA(window, WM_CLOSE, 0, 0);
      }
    });
    Press(window_->Button5);
  }
  Pump();
  EXPECT_FALSE(Open());
  int copied = 0;
  for (int n = 0; n < kFiles; ++n) {
    const std::string name = "f" + std::to_string(n) + ".txt";
    const std::string text = tree_.Read("T/" + name);
    EXPECT_TRUE(text == "old" || text == "new text of " + name) << name << ": " << text;
    copied += text == "old" ? 0 : 1;
  }
  // The three files that had reached the Written stage when the close was posted must be finished.
  // More are allowed, since other copies may have been under way.
  EXPECT_GE(copied, 3);
  EXPECT_LT(copied, kFiles) << "the sync went on after the close";
  WIN32_FIND_DATAA data;
  // No file whose name starts with "~" may remain in the target. The found name is put into the
  // message only when the check fails, and then FindFirstFile has filled `data`.
  const HANDLE find = FindFirstFileA(tree_.Path("T/~*").c_str(), &data);
  EXPECT_EQ(find, INVALID_HANDLE_VALUE) << data.cFileName;
  if (find != INVALID_HANDLE_VALUE) {
    FindClose(find);
  }
}

TEST_F(MainWindow, CaptionEditedInPlaceIsWhatSynchroniseCopies) {
  BuildMarks(tree_);
  tree_.File("S/m.txt", "renamed source", At(11, 0, 0));
  Compare(tree_.Path("S"), tree_.Path("T"));
  // m.txt is row 0 now and n.txt (">") row 1.
  ASSERT_EQ(CellText(List(), 1, 0), "n.txt");
  SetFocus(List());
  // Column 3 gives the row the focus without touching its caption, so no edit by a slow second
  // click can get in the way of F2.
  test::Click(List(), CellPoint(1, 3));
  PostMessageA(List(), WM_KEYDOWN, VK_F2, 0);
  Pump();
  HWND editor = reinterpret_cast<HWND>(SendMessageA(List(), LVM_GETEDITCONTROL, 0, 0));
  ASSERT_NE(editor, nullptr);
  SendMessageA(editor, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("m.txt"));
  // Enter goes through the message loop like a typed key and ends the edit, which hands the new
  // caption to the window.
  PostMessageA(editor, WM_KEYDOWN, VK_RETURN, 0);
  Pump();
  EXPECT_EQ(std::string(window_->List().Caption(1)), "m.txt");
  EXPECT_EQ(CellText(List(), 1, 0), "m.txt");
  Tick(1);
  Press(window_->Button5);
  // Row 1 now names m.txt as its source but still n.txt as its target, so S/m.txt is written over
  // T/n.txt. The text "new source" here would mean that the copy used the old caption.
  EXPECT_EQ(tree_.Read("T/n.txt"), "renamed source");
}

struct TEmptyCase {
  const char* Name;
  bool EmptySource;
  bool EmptyTarget;
  const char* Status;
};

// Test names show the case by its name.
void PrintTo(const TEmptyCase& c, std::ostream* out) {
  *out << c.Name;
}

class MainWindowEmptyPath : public MainWindow, public ::testing::WithParamInterface<TEmptyCase> {};

TEST_P(MainWindowEmptyPath, StartComparesNothingAndTheHistoryGainsTheEmptyText) {
  const TEmptyCase& c = GetParam();
  BuildMarks(tree_);
  Compare(tree_.Path("S"), tree_.Path("T"));
  const std::vector<std::string> before = test::AllRows(window_->List());
  ASSERT_EQ(before.size(), 5u);
  // The box whose history is checked. When both are empty it is the source box, and the target box
  // is emptied separately below.
  HWND box = c.EmptySource ? window_->cbSourcePath : window_->cbTargetPath;
  TypeInto(box, "");
  if (c.EmptySource && c.EmptyTarget) {
    TypeInto(window_->cbTargetPath, "");
  }
  Press(window_->btnStart);
  EXPECT_EQ(test::Text(window_->lblStatus), c.Status);
  // A Start that compares nothing leaves the earlier rows in the list.
  EXPECT_EQ(test::AllRows(window_->List()), before);
  EXPECT_EQ(RowCount(), 5);
  ASSERT_FALSE(History(box).empty());
  EXPECT_EQ(History(box)[0], "");
  // The empty text is not searched for: every Start adds it again.
  TypeInto(box, "x");
  TypeInto(box, "");
  Press(window_->btnStart);
  ASSERT_GE(History(box).size(), 2u);
  EXPECT_EQ(History(box)[0], "");
  EXPECT_EQ(History(box)[1], "");
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, MainWindowEmptyPath,
    ::testing::Values(TEmptyCase{"Source", true, false, "Source Path is empty: nothing compared"},
                      TEmptyCase{"Target", false, true, "Target Path is empty: nothing compared"},
                      TEmptyCase{"Both", true, true,
                                 "Source Path and Target Path are empty: nothing compared"}),
    [](const ::testing::TestParamInfo<TEmptyCase>& param) { return param.param.Name; });

TEST_F(MainWindow, HistoryKeepsEachPathOnceInFirstSeenOrder) {
  const std::string other = tree_.Folder("other");
  Press(window_->btnStart);
  EXPECT_EQ(History(window_->cbSourcePath), std::vector<std::string>{home_});
  EXPECT_EQ(History(window_->cbTargetPath), std::vector<std::string>{home_});

  // Unchanged text again: found, nothing added.
  TypeInto(window_->cbSourcePath, home_ + "x");
  TypeInto(window_->cbSourcePath, home_);
  Press(window_->btnStart);
  EXPECT_EQ(History(window_->cbSourcePath), std::vector<std::string>{home_});

  // A typed path goes on top.
  TypeInto(window_->cbSourcePath, other);
  Press(window_->btnStart);
  EXPECT_EQ(History(window_->cbSourcePath), (std::vector<std::string>{other, home_}));
  EXPECT_EQ(History(window_->cbTargetPath), std::vector<std::string>{home_});

  // Picking the older entry from the drop-down list leaves the order alone.
  HWND box = window_->cbSourcePath;
  SetFocus(box);
  SendMessageA(box, CB_SHOWDROPDOWN, TRUE, 0);
  Pump();
  ASSERT_TRUE(SendMessageA(box, CB_GETDROPPEDSTATE, 0, 0));
  COMBOBOXINFO parts{};
  parts.cbSize = sizeof parts;
  GetComboBoxInfo(box, &parts);
  // Two presses end on home_ whether or not the list opened with an entry highlighted: there are
  // two entries, and Down stays on the last one.
  PostMessageA(parts.hwndItem, WM_KEYDOWN, VK_DOWN, 0);
  PostMessageA(parts.hwndItem, WM_KEYDOWN, VK_DOWN, 0);
  PostMessageA(parts.hwndItem, WM_KEYDOWN, VK_RETURN, 0);
  Pump();
  EXPECT_FALSE(SendMessageA(box, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_EQ(test::Text(box), home_);
  // Picking an entry counts as a change by the user, as typing does, even though the history keeps
  // its order.
  EXPECT_TRUE(IsWindowEnabled(window_->btnStart));
  Press(window_->btnStart);
  EXPECT_EQ(History(box), (std::vector<std::string>{other, home_}));
  EXPECT_EQ(test::Text(box), home_);
}

TEST_F(MainWindow, StartStaysDisabledUntilTheUserChangesAPath) {
  Press(window_->btnStart);
  EXPECT_FALSE(IsWindowEnabled(window_->btnStart));
  // The disabled button gave the focus to the list, so Tab and Esc still work.
  EXPECT_EQ(FocusName(), "lvFilelist");
  // The program setting a box's text is no change event.
  SetWindowTextA(window_->cbSourcePath, "C:\\elsewhere");
  TVeltrane::AddToHistory(window_->cbTargetPath, "C:\\set\\by\\program");
  Pump();
  EXPECT_FALSE(IsWindowEnabled(window_->btnStart));
  // Every other button leaves it alone, and so does opening and closing a drop-down list.
  for (HWND button :
       {window_->Button1, window_->Button2, window_->Button3, window_->Button4, window_->Button5}) {
    // Pressing the buttons is harmless here: both boxes held the empty home folder, so there is no
    // row to tick or copy.
    Press(button);
    EXPECT_FALSE(IsWindowEnabled(window_->btnStart));
  }
  SetFocus(window_->cbTargetPath);
  SendMessageA(window_->cbTargetPath, CB_SHOWDROPDOWN, TRUE, 0);
  SendMessageA(window_->cbTargetPath, CB_SHOWDROPDOWN, FALSE, 0);
  Pump();
  EXPECT_FALSE(IsWindowEnabled(window_->btnStart));
  // Typing in the target box enables it.
  TypeInto(window_->cbTargetPath, tree_.Folder("T"));
  EXPECT_TRUE(IsWindowEnabled(window_->btnStart));
  Press(window_->btnStart);
  EXPECT_FALSE(IsWindowEnabled(window_->btnStart));
  // A "..." button enables it even when the picker is cancelled.
  WhenModal({{TDirlookup::kClassName, [](HWND dialog) {
                SendMessageA(GetDlgItem(dialog, TDirlookup::idCancel), BM_CLICK, 0, 0);
              }}});
  Press(window_->SpeedButton2);
  EXPECT_TRUE(test::ModalStepsDone());
  EXPECT_TRUE(IsWindowEnabled(window_->btnStart));
}

// Records the texts the status line is given while a command runs. (Wine's static control paints
// a new text at once, Windows' on the next WM_PAINT, which the window asks for straight away.)
LRESULT CALLBACK RecordTexts(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                             DWORD_PTR data) {
  // The subclass procedure is a wide one: the text comes as UTF-16.
  if (message == WM_SETTEXT && lParam != 0) {
    // One byte less than the buffer is offered to the conversion. The array starts as zeros, so a
    // text that does not fit still ends in a terminator.
    char text[256] = {};
    WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const wchar_t*>(lParam), -1, text,
                        sizeof text - 1, nullptr, nullptr);
    // `data` is the vector given to SetWindowSubclass, so it has to live until the subclass is
    // removed.
    reinterpret_cast<std::vector<std::string>*>(data)->push_back(text);
  }
  // Passing the message on is what gives the label its text; without it the status line would stay
  // as it was.
  return DefSubclassProc(window, message, wParam, lParam);
}

TEST_F(MainWindow, StatusLineCountsDuringALongRun) {
  for (int i = 0; i < 20; ++i) {
    tree_.File("S/d" + std::to_string(i) + "/f.txt", "x");
  }
  std::vector<std::string> shown;
  // The recorder is attached only around the comparison: its first entry is then a live count and
  // its last the result. It is removed before `shown` is read or goes out of scope.
  SetWindowSubclass(window_->lblStatus, RecordTexts, 1, reinterpret_cast<DWORD_PTR>(&shown));
  Compare(tree_.Path("S"), tree_.Path("T"));
  RemoveWindowSubclass(window_->lblStatus, RecordTexts, 1);
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown.front().rfind("Comparing: ", 0), 0u) << shown.front();
  EXPECT_EQ(shown.back(), "20 rows");
  EXPECT_EQ(test::Text(window_->lblStatus), "20 rows");
}

// Runs `Act` once, when the status line is first given a text that starts with `Prefix`: as input
// that comes while the command runs, left queued for the command's next look at the messages.
struct TDuringRun {
  std::string Prefix;
  std::function<void()> Act;
  bool Done = false;
};

LRESULT CALLBACK ActDuringRun(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                              DWORD_PTR data) {
  auto& during = *reinterpret_cast<TDuringRun*>(data);
  if (message == WM_SETTEXT && !during.Done) {
    // A wide subclass procedure, as RecordTexts says.
    char text[512] = {};
    WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const wchar_t*>(lParam), -1, text,
                        sizeof text - 1, nullptr, nullptr);
    if (std::string_view(text).rfind(during.Prefix, 0) == 0) {
      // Set before Act runs, so a status text that arrives while it is running cannot start it a
      // second time.
      during.Done = true;
      during.Act();
    }
  }
  return DefSubclassProc(window, message, wParam, lParam);
}

class MainWindowRun : public MainWindow {
 protected:
  // Source folders d100 .. d(100+count-1), each with one file newer than the target's.
  void BuildFolders(int count) {
    // Counting from 100 keeps the numbers at three digits, so the order by name is also the order
    // by number.
    for (int i = 0; i < count; ++i) {
      const std::string name = "d" + std::to_string(100 + i) + "/f.txt";
      tree_.File("S/" + name, "new", At(10, 0, 0));
      tree_.File("T/" + name, "old", At(9, 0, 0));
    }
  }

  // Presses `button` and runs `act` during the command it starts, from the first live count that
  // starts with `prefix`.
  void RunWith(HWND button, const std::string& prefix, std::function<void()> act) {
    // `during` lives on this stack frame. That is enough because the click below is sent and
    // returns after the command has ended, by which time the subclass is removed or its window
    // gone.
    TDuringRun during{prefix, std::move(act)};
    // With no waiting time between live counts a short run shows them too, so a prefix such as
    // "Comparing: 3 folders" is met and not passed over.
    window_->LiveIntervalMs = 0;
    SetWindowSubclass(window_->lblStatus, ActDuringRun, 2, reinterpret_cast<DWORD_PTR>(&during));
    SendMessageA(button, BM_CLICK, 0, 0);
    // If the command ended by closing the window, the label was destroyed along with its subclass,
    // and there is nothing to remove.
    if (Open()) {
      RemoveWindowSubclass(window_->lblStatus, ActDuringRun, 2);
    }
    Pump();
    // Without this check a test would pass although its input was never given.
    EXPECT_TRUE(during.Done) << "no live count began with " << prefix;
  }

  void PostClick(HWND window, POINT point) {
    // The click is posted, so it waits in the queue until the running command looks at its
    // messages, as real input would. The point is in the window's own coordinates.
    const LPARAM where = MAKELPARAM(point.x, point.y);
    PostMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, where);
    PostMessageA(window, WM_LBUTTONUP, 0, where);
  }
};

TEST_F(MainWindowRun, InputDuringARunIsDroppedNotReplayed) {
  BuildFolders(30);
  Compare(tree_.Path("S"), tree_.Path("T"));
  // The check box is located now, while the list holds the rows of the first comparison.
  const POINT box = CheckBoxOf(0);
  TypeInto(window_->cbSourcePath, tree_.Path("S"));
  SetFocus(List());
  RunWith(window_->btnStart, "Comparing: ", [&] {
    // Each input would leave a trace if it were carried out after the run: the click and Space a
    // tick, Alt+A a tick on each row, and Alt+Z a new status text. Select All followed by
    // Synchronize would also turn T/d100/f.txt into "new".
    PostClick(List(), box);
    test::QueueKey('A', {VK_MENU});
    test::QueueKey('Z', {VK_MENU});
    test::QueueKey(VK_SPACE);
  });
  EXPECT_EQ(TickedRows(), std::vector<int>{});
  EXPECT_EQ(test::Text(window_->lblStatus), "30 rows");
  EXPECT_EQ(tree_.Read("T/d100/f.txt"), "old");
  EXPECT_TRUE(Open());
}

TEST_F(MainWindowRun, EscapeStopsAComparisonAndKeepsTheRowsSoFar) {
  BuildFolders(40);
  Compare(tree_.Path("S"), tree_.Path("T"));
  // The rows of a complete run serve as the measure: a stopped run must show the beginning of this
  // list, with whole rows in the same order.
  std::vector<std::string> whole;
  for (int row = 0; row < RowCount(); ++row) {
    whole.push_back(RowSummary(row));
  }
  ASSERT_EQ(whole.size(), 40u);

  TypeInto(window_->cbSourcePath, tree_.Path("S"));
  SetFocus(List());
  RunWith(window_->btnStart, "Comparing: 3 folders", [] { test::QueueKey(VK_ESCAPE); });
  ASSERT_TRUE(Open()) << "Esc during a run stops it and leaves the window open";
  const int rows = RowCount();
  EXPECT_LT(rows, 40);
  for (int row = 0; row < rows; ++row) {
    EXPECT_EQ(RowSummary(row), whole[static_cast<std::size_t>(row)]) << row;
  }
  EXPECT_EQ(test::Text(window_->lblStatus),
            "Stopped: " + std::to_string(rows) + " rows, the list is incomplete");
  // Unlike a finished comparison, a stopped one leaves btnStart enabled, so it can be started
  // again without touching a path.
  EXPECT_TRUE(IsWindowEnabled(window_->btnStart));
}

TEST_F(MainWindowRun, TheLiveCountSaysHowToStop) {
  BuildFolders(5);
  TypeInto(window_->cbSourcePath, tree_.Path("S"));
  TypeInto(window_->cbTargetPath, tree_.Path("T"));
  std::string tip;
  // The tooltip is read inside the run, since its hint about Esc is replaced by the result when
  // the run ends.
  RunWith(window_->btnStart, "Comparing: ", [&] { tip = StatusTip(); });
  EXPECT_NE(tip.find("Esc stops"), std::string::npos) << tip;
  EXPECT_EQ(StatusTip(), "5 rows");
}

// One way of asking for the close. Ask is a plain function pointer, so its lambdas capture nothing
// and get the window as a parameter.
struct TCloseCase {
  const char* Name;
  // Asks the window to close while the comparison runs.
  void (*Ask)(const TVeltrane& window);
};

void PrintTo(const TCloseCase& c, std::ostream* out) {
  *out << c.Name;
}

class MainWindowCloseDuringRun : public MainWindowRun,
                                 public ::testing::WithParamInterface<TCloseCase> {};

TEST_P(MainWindowCloseDuringRun, StopsTheRunAndThenClosesTheWindow) {
  BuildFolders(40);
  TypeInto(window_->cbSourcePath, tree_.Path("S"));
  TypeInto(window_->cbTargetPath, tree_.Path("T"));
  SetFocus(List());
  std::size_t rowsAtRequest = 0;
  bool openAfterRequest = false;
  RunWith(window_->btnStart, "Comparing: 3 folders", [&] {
    // Taken at the moment of the request, so the rows found up to then can be compared with those
    // left at the end.
    rowsAtRequest = window_->List().RowCount();
    GetParam().Ask(*window_);
    // The request must only be noted at this point. Destroying the window here would pull it away
    // from under the comparison that is still running.
    openAfterRequest = Open();
  });
  EXPECT_TRUE(openAfterRequest);
  EXPECT_FALSE(Open());
  // The run ended soon after the request rather than listing all 40 folders.
  EXPECT_GE(window_->List().RowCount(), rowsAtRequest);
  // The window is closed but its object is not yet destroyed, so the rows it collected can still
  // be counted. 40 would mean that the run went through every folder.
  EXPECT_LT(window_->List().RowCount(), 40u);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, MainWindowCloseDuringRun,
    ::testing::Values(
        TCloseCase{"CloseBox",
                   [](const TVeltrane& window) {
                     // A press and release on the close box of the title bar; HTCLOSE names the
                     // part of the frame that was hit.
                     PostMessageA(window.Handle(), WM_NCLBUTTONDOWN, HTCLOSE, 0);
                     PostMessageA(window.Handle(), WM_NCLBUTTONUP, HTCLOSE, 0);
                   }},
        TCloseCase{"CloseButton",
                   [](const TVeltrane& window) {
                     // The point (5, 5) counts from the button's own corner and lies well inside
                     // its 75 by 25 pixels.
                     PostMessageA(window.btnClose, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
                     PostMessageA(window.btnClose, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
                   }},
        TCloseCase{"AltC", [](const TVeltrane&) { test::QueueKey('C', {VK_MENU}); }},
        TCloseCase{"AltF4", [](const TVeltrane&) { test::QueueKey(VK_F4, {VK_MENU}); }},
        TCloseCase{"WmClose",
                   [](const TVeltrane& window) { PostMessageA(window.Handle(), WM_CLOSE, 0, 0); }}),
    [](const ::testing::TestParamInfo<TCloseCase>& param) { return param.param.Name; });

TEST_F(MainWindowRun, EscapeStopsASynchronisationStartingNewCopies) {
  constexpr int kFiles = 400;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "f" + std::to_string(1000 + i) + ".txt";
    tree_.File("S/" + name, "new", At(10, 0, 0));
    tree_.File("T/" + name, "old", At(9, 0, 0));
  }
  Compare(tree_.Path("S"), tree_.Path("T"));
  Press(window_->Button1);
  SetFocus(List());
  RunWith(window_->Button5, "Copying: ", [] { test::QueueKey(VK_ESCAPE); });
  int copied = 0;
  for (int i = 0; i < kFiles; ++i) {
    const std::string contents = tree_.Read("T/f" + std::to_string(1000 + i) + ".txt");
    EXPECT_TRUE(contents == "new" || contents == "old") << contents;  // never half a copy
    copied += contents == "new" ? 1 : 0;
  }
  EXPECT_LT(copied, kFiles) << "every copy started after Esc";
  // Files copied and files not started must add up to 400: if 37 were copied before Esc took
  // effect, the line ends in "363 not started". Nothing is skipped or failed, because each pair
  // has a newer source that can be copied.
  EXPECT_EQ(test::Text(window_->lblStatus), "Stopped: copied " + std::to_string(copied) +
                                                ", skipped 0, failed 0, " +
                                                std::to_string(kFiles - copied) + " not started");
  EXPECT_TRUE(Open());
}

TEST_F(MainWindow, ARunMakesTheFirstRowCurrentAndShowsTheTop) {
  for (int i = 0; i < 200; ++i) {
    tree_.File("S/f" + std::to_string(1000 + i) + ".txt", "x");
  }
  Compare(tree_.Path("S"), tree_.Path("T"));
  // Row 0 has the focus but no highlight and no tick, which is why the single Space below ticks
  // row 0 and nothing else.
  EXPECT_EQ(SendMessageA(List(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), 0);
  EXPECT_EQ(SendMessageA(List(), LVM_GETSELECTEDCOUNT, 0, 0), 0);
  EXPECT_EQ(TickedRows(), std::vector<int>{});
  SetFocus(List());
  PostMessageA(List(), WM_KEYDOWN, VK_SPACE, 0);
  Pump();
  EXPECT_EQ(TickedRows(), std::vector<int>{0});

  // The list is scrolled to its last row first, and the assertion makes sure it really moved;
  // otherwise a top row of 0 after the second run would prove nothing.
  SendMessageA(List(), LVM_ENSUREVISIBLE, 199, FALSE);
  Pump();
  ASSERT_GT(SendMessageA(List(), LVM_GETTOPINDEX, 0, 0), 0);
  TypeInto(window_->cbSourcePath, tree_.Path("S"));
  Press(window_->btnStart);
  EXPECT_EQ(SendMessageA(List(), LVM_GETTOPINDEX, 0, 0), 0);
  EXPECT_EQ(SendMessageA(List(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), 0);
}

struct TEscapeCase {
  const char* Name;
  // The list is an object with a Handle() and not a plain HWND member, so no member pointer of
  // this type can name it.
  HWND TVeltrane::*Focus;  // nullptr: the list
  std::vector<WORD> Modifiers;
  bool Closes;
};

// Test names show the case by its name.
void PrintTo(const TEscapeCase& c, std::ostream* out) {
  *out << c.Name;
}

class MainWindowEscape : public MainWindow, public ::testing::WithParamInterface<TEscapeCase> {};

TEST_P(MainWindowEscape, EscapePressesCloseOnlyWithoutModifiers) {
  const TEscapeCase& c = GetParam();
  HWND focus = c.Focus == nullptr ? List() : window_.get()->*c.Focus;
  SetFocus(focus);
  Pump();
  test::PressKey(VK_ESCAPE, c.Modifiers);
  Pump();
  EXPECT_EQ(Open(), !c.Closes);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, MainWindowEscape,
    ::testing::Values(TEscapeCase{"List", nullptr, {}, true},
                      TEscapeCase{"PathBox", &TVeltrane::cbSourcePath, {}, true},
                      TEscapeCase{"Button", &TVeltrane::btnStart, {}, true},
                      TEscapeCase{"Shift", nullptr, {VK_SHIFT}, false},
                      TEscapeCase{"Ctrl", nullptr, {VK_CONTROL}, false},
                      TEscapeCase{"Alt", &TVeltrane::cbTargetPath, {VK_MENU}, false}),
    [](const ::testing::TestParamInfo<TEscapeCase>& param) { return param.param.Name; });

TEST_F(MainWindow, EscapeOnAnOpenDropDownOnlyClosesIt) {
  // Puts one entry into the history, so that the drop-down list has something to show.
  Press(window_->btnStart);
  HWND box = window_->cbSourcePath;
  SetFocus(box);
  SendMessageA(box, CB_SHOWDROPDOWN, TRUE, 0);
  Pump();
  ASSERT_TRUE(SendMessageA(box, CB_GETDROPPEDSTATE, 0, 0));
  test::PressKey(VK_ESCAPE);
  EXPECT_FALSE(SendMessageA(box, CB_GETDROPPEDSTATE, 0, 0));
  // The first Esc is used up by the open list. Only an Esc with the list closed reaches the
  // window's own close.
  EXPECT_TRUE(Open());
}

// The list opens on the entry that holds the box's text exactly, not on the first one that begins
// with it, so Enter leaves the text as it is.
TEST_F(MainWindow, HistoryOpensOnTheEntryOfTheBoxsText) {
  HWND box = window_->cbSourcePath;
  // New paths go on top, so the history becomes p/q, p, r. The text "p" is also the beginning of
  // the entry at the top: a search by beginning would select entry 0, but the exact one is entry
  // 1.
  for (const char* folder : {"r", "p", "p/q"}) {
    TypeInto(box, tree_.Folder(folder));
    Press(window_->btnStart);
  }
  const std::vector<std::string> entries = History(box);
  const std::pair<std::string, bool> cases[] = {
      {tree_.Path("p"), true}, {tree_.Path("r"), true}, {tree_.Path("s"), false}};
  for (const auto& [text, listed] : cases) {
    SCOPED_TRACE(text);
    TypeInto(box, text);
    SetFocus(box);
    SendMessageA(box, CB_SHOWDROPDOWN, TRUE, 0);
    Pump();
    COMBOBOXINFO parts{};
    parts.cbSize = sizeof parts;
    GetComboBoxInfo(box, &parts);
    const auto entry = std::find(entries.begin(), entries.end(), text);
    // For a text that is not in the history nothing may be selected, which the list reports as
    // LB_ERR; Enter would otherwise replace the typed text by an entry.
    EXPECT_EQ(SendMessageA(parts.hwndList, LB_GETCURSEL, 0, 0),
              listed ? entry - entries.begin() : LB_ERR);
    test::PressKey(VK_RETURN);
    EXPECT_FALSE(SendMessageA(box, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_EQ(test::Text(box), text);
  }
}

TEST_F(MainWindow, EscapeDuringAnEditInPlaceOnlyCancelsTheEdit) {
  BuildMarks(tree_);
  Compare(tree_.Path("S"), tree_.Path("T"));
  SetFocus(List());
  test::Click(List(), CellPoint(0, 3));
  PostMessageA(List(), WM_KEYDOWN, VK_F2, 0);
  Pump();
  HWND editor = reinterpret_cast<HWND>(SendMessageA(List(), LVM_GETEDITCONTROL, 0, 0));
  ASSERT_NE(editor, nullptr);
  // Esc goes to the window with the focus, so this makes sure that the editor gets it and not the
  // list, where it would close the window.
  ASSERT_EQ(GetFocus(), editor);
  SendMessageA(editor, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("zzz"));
  test::PressKey(VK_ESCAPE);
  EXPECT_TRUE(Open());
  EXPECT_EQ(std::string(window_->List().Caption(0)), "n.txt");
}

TEST_F(MainWindow, EnterPressesNoButton) {
  for (HWND focus : {List(), window_->cbSourcePath}) {
    SetFocus(focus);
    test::PressKey(VK_RETURN);
    // A Start would have left the button disabled, so its being enabled shows that Enter did not
    // press it.
    EXPECT_TRUE(IsWindowEnabled(window_->btnStart));
    EXPECT_TRUE(Open());
  }
}

TEST_F(MainWindow, FocusOrder) {
  EXPECT_EQ(FocusName(), "lvFilelist");
  std::vector<std::string> order;
  // Eleven presses go once round and end on the list, where they began. The order is not the one
  // on the screen: Button5 comes before Button4, although it stands to the right of it. The two
  // "..." buttons do not appear.
  for (int i = 0; i < 11; ++i) {
    test::PressKey(VK_TAB);
    order.push_back(FocusName());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"cbSourcePath", "cbTargetPath", "btnStart", "btnFont",
                                             "btnClose", "Button1", "Button2", "Button3", "Button5",
                                             "Button4", "lvFilelist"}));
  test::PressKey(VK_TAB, {VK_SHIFT});
  EXPECT_EQ(FocusName(), "Button4");

  // The "..." buttons leave the focus where it was.
  SetFocus(window_->cbTargetPath);
  WhenModal({{TDirlookup::kClassName, [](HWND dialog) {
                SendMessageA(GetDlgItem(dialog, TDirlookup::idCancel), BM_CLICK, 0, 0);
              }}});
  RECT area;
  GetClientRect(window_->SpeedButton1, &area);
  // A mouse click and not BM_CLICK, because pressing the mouse on a button is what would normally
  // move the focus to it.
  test::Click(window_->SpeedButton1, {area.right / 2, area.bottom / 2});
  EXPECT_TRUE(test::ModalStepsDone());
  EXPECT_EQ(FocusName(), "cbTargetPath");
}

// Effect is a word that the test translates into a check. A new word needs its own branch there,
// or its case checks nothing.
struct TAcceleratorCase {
  const char* Name;
  WORD Key;
  const char* Effect;
};

// Test names show the case by its name.
void PrintTo(const TAcceleratorCase& c, std::ostream* out) {
  *out << c.Name;
}

class MainWindowAccelerator : public MainWindow,
                              public ::testing::WithParamInterface<TAcceleratorCase> {};

TEST_P(MainWindowAccelerator, AltAndTheMarkedLetterPressTheButton) {
  const TAcceleratorCase& c = GetParam();
  BuildMarks(tree_);
  Compare(tree_.Path("S"), tree_.Path("T"));
  // Typing the path again enables btnStart, so Alt+S has a button to press and its being disabled
  // afterwards shows that the run took place.
  TypeInto(window_->cbTargetPath, tree_.Path("T"));
  // Row 2 is the source-only row. It gives Alt+U a tick to remove, and gives Alt+Z a ticked row
  // with nothing to copy, which explains the three zeros expected for it.
  Tick(2);
  SetFocus(List());
  bool fontDialogOpened = false;
  if (std::string(c.Effect) == "font dialog") {
    // Set up for this one case only, since with the other keys no dialog opens and the step would
    // be left waiting.
    WhenModal({{"#32770", [&](HWND dialog) {
                  fontDialogOpened = true;
                  SendMessageA(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
                }}});
  }
  test::PressKey(c.Key, {VK_MENU});
  Pump();
  const std::string effect = c.Effect;
  if (effect == "start") {
    EXPECT_FALSE(IsWindowEnabled(window_->btnStart));
  } else if (effect == "all ticked") {
    EXPECT_EQ(TickedRows(), (std::vector<int>{0, 1, 2, 3, 4}));
  } else if (effect == "none ticked") {
    EXPECT_EQ(TickedRows(), std::vector<int>{});
  } else if (effect == "synchronised") {
    EXPECT_EQ(test::Text(window_->lblStatus), "Copied 0, skipped 0, failed 0");
  } else if (effect == "font dialog") {
    EXPECT_TRUE(fontDialogOpened);
  } else if (effect == "closed") {
    EXPECT_FALSE(Open());
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, MainWindowAccelerator,
                         ::testing::Values(TAcceleratorCase{"Start", 'S', "start"},
                                           TAcceleratorCase{"SelectAll", 'A', "all ticked"},
                                           TAcceleratorCase{"UnselectAll", 'U', "none ticked"},
                                           TAcceleratorCase{"Synchronise", 'Z', "synchronised"},
                                           TAcceleratorCase{"Font", 'F', "font dialog"},
                                           TAcceleratorCase{"Close", 'C', "closed"}),
                         [](const ::testing::TestParamInfo<TAcceleratorCase>& param) {
                           return param.param.Name;
                         });

// The faces the font dialog offers, read from its face list.
std::vector<std::string> Faces(HWND dialog) {
  HWND faces = GetDlgItem(dialog, 0x470);  // cmb1
  std::vector<std::string> names;
  const LRESULT count = SendMessageA(faces, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    // Twice LF_FACESIZE leaves room for face names in a double-byte code page.
    char name[LF_FACESIZE * 2] = {};
    SendMessageA(faces, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(name));
    names.emplace_back(name);
  }
  return names;
}

// Picks a face and a size in the font dialog as a click in its lists does.
void PickFont(HWND dialog, const std::string& face, const char* size) {
  // The face comes first, because the list of sizes is filled for the chosen face.
  for (const auto& [id, text] : {std::pair<int, const char*>{0x470, face.c_str()}, {0x472, size}}) {
    HWND box = GetDlgItem(dialog, id);  // cmb1: the faces, cmb3: the sizes
    SendMessageA(box, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text));
    // CB_SELECTSTRING changes the selection without notifying the parent, so the dialog would not
    // know of the choice. The notification a click causes is therefore sent by hand.
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(box));
  }
}

// Reads the font the control really uses, while window_->ListFont() is what the window has noted
// down; the tests compare both with the chosen face.
std::string ListFace(HWND list) {
  LOGFONTA font{};
  GetObjectA(reinterpret_cast<HFONT>(SendMessageA(list, WM_GETFONT, 0, 0)), sizeof font, &font);
  return font.lfFaceName;
}

TEST_F(MainWindow, FontDialogConfirmedOrCancelled) {
  const std::string initial = ListFace(List());
  EXPECT_EQ(initial, "MS Sans Serif");
  std::string chosen;
  std::string other;

  // Cancelled before any choice: the list keeps the window's font.
  WhenModal({{"#32770", [&](HWND dialog) {
                // Two faces other than the list's that come in 14 and 20 points (scalable
                // ones), whatever this machine has.
                std::vector<std::string> candidates;
                for (const std::string& face : Faces(dialog)) {
                  // Faces whose names start with "@" are the variants for vertical writing and are
                  // passed over. The search stops trying faces once it has two.
                  if (face != initial && face.rfind('@', 0) != 0 && candidates.size() < 2) {
                    // Called for the face alone, so that the dialog offers that face's sizes
                    // before they are searched.
                    PickFont(dialog, face, "");
                    HWND sizes = GetDlgItem(dialog, 0x472);
                    if (SendMessageA(sizes, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                     reinterpret_cast<LPARAM>("14")) >= 0 &&
                        SendMessageA(sizes, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                     reinterpret_cast<LPARAM>("20")) >= 0) {
                      candidates.push_back(face);
                    }
                  }
                }
                ASSERT_EQ(candidates.size(), 2u);
                chosen = candidates[0];
                other = candidates[1];
                PickFont(dialog, chosen, "14");
                SendMessageA(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
              }}});
  Press(window_->btnFont);
  // The rest of the test needs the two faces found inside the dialog, so it stops here if the step
  // did not finish or found too few.
  ASSERT_TRUE(test::ModalStepsDone());
  ASSERT_FALSE(chosen.empty());
  ASSERT_FALSE(other.empty());
  EXPECT_EQ(ListFace(List()), initial);

  WhenModal({{"#32770", [&](HWND dialog) {
                PickFont(dialog, chosen, "14");
                SendMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
              }}});
  Press(window_->btnFont);
  EXPECT_EQ(ListFace(List()), chosen);
  EXPECT_EQ(window_->ListFont().lfFaceName, chosen);
  // 14 points at 96 dots per inch.
  EXPECT_EQ(window_->ListFont().lfHeight, -19);

  // Cancelled after a choice: the previous choice stays, and the dialog opens on it again.
  std::string openedOn;
  WhenModal({{"#32770", [&](HWND dialog) {
                // The text of the face box as the dialog opens, read before PickFont changes it.
                openedOn = test::Text(GetDlgItem(dialog, 0x470));
                PickFont(dialog, other, "20");
                SendMessageA(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
              }}});
  Press(window_->btnFont);
  EXPECT_EQ(openedOn, chosen);
  EXPECT_EQ(ListFace(List()), chosen);
  EXPECT_EQ(window_->ListFont().lfFaceName, chosen);
  EXPECT_EQ(window_->ListFont().lfHeight, -19);
}

// Which box's picker is opened, where on the screen it must appear, and whether a subfolder is
// opened in it before "&Ok".
struct TPickerCase {
  const char* Name;
  bool SourceBox;
  POINT Place;
  bool OpenSubfolder;
};

// Test names show the case by its name.
void PrintTo(const TPickerCase& c, std::ostream* out) {
  *out << c.Name;
}

class MainWindowPicker : public MainWindow, public ::testing::WithParamInterface<TPickerCase> {};

TEST_P(MainWindowPicker, OkPutsTheOpenFolderIntoTheBoxAndItsTextIntoTheHistory) {
  const TPickerCase& c = GetParam();
  const std::string sub = tree_.Folder("home/sub");
  HWND box = c.SourceBox ? window_->cbSourcePath : window_->cbTargetPath;
  // The first path enters the history through Start. The second is only typed, so it can get there
  // only when the picker replaces it, and it then stands on top.
  TypeInto(box, "C:\\typed\\before");
  Press(window_->btnStart);
  TypeInto(box, "C:\\typed\\later");
  RECT shownAt{};
  WhenModal({{TDirlookup::kClassName, [&](HWND dialog) {
                GetWindowRect(dialog, &shownAt);
                HWND tree = GetDlgItem(dialog, TDirlookup::idTree);
                if (c.OpenSubfolder) {
                  // An exact search, so that a folder whose name merely begins with "sub" is not
                  // taken.
                  const LRESULT line =
                      SendMessageA(tree, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                   reinterpret_cast<LPARAM>("sub"));
                  ASSERT_GE(line, 0);
                  RECT place;
                  SendMessageA(tree, LB_GETITEMRECT, line, reinterpret_cast<LPARAM>(&place));
                  test::DoubleClick(tree, {place.left + 40, (place.top + place.bottom) / 2});
                }
                SendMessageA(GetDlgItem(dialog, TDirlookup::idOk), BM_CLICK, 0, 0);
              }}});
  Press(c.SourceBox ? window_->SpeedButton1 : window_->SpeedButton2);
  ASSERT_TRUE(test::ModalStepsDone());
  EXPECT_EQ(shownAt.left, c.Place.x);
  EXPECT_EQ(shownAt.top, c.Place.y);
  // Without opening anything the picker returns the folder it started in, which is the current
  // directory, home_.
  const std::string expected = c.OpenSubfolder ? sub : home_;
  EXPECT_EQ(window_->PickedFolder, expected);
  EXPECT_EQ(CurrentDirectory(), expected);
  EXPECT_EQ(test::Text(box), expected);
  // The box's previous text went into its history, which is otherwise left alone.
  EXPECT_EQ(History(box), (std::vector<std::string>{"C:\\typed\\later", "C:\\typed\\before"}));
  EXPECT_TRUE(IsWindowEnabled(window_->btnStart));
  // The dialog is gone.
  EXPECT_EQ(FindWindowA(TDirlookup::kClassName, nullptr), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, MainWindowPicker,
    ::testing::Values(TPickerCase{"SourceAsOpened", true, {12, 65}, false},
                      TPickerCase{"TargetAsOpened", false, {540, 65}, false},
                      TPickerCase{"SourceAfterOpeningASubfolder", true, {12, 65}, true},
                      TPickerCase{"TargetAfterOpeningASubfolder", false, {540, 65}, true}),
    [](const ::testing::TestParamInfo<TPickerCase>& param) { return param.param.Name; });

TEST_F(MainWindow, PickerCancelOrCloseBoxLeavesTheBox) {
  for (const bool closeBox : {false, true}) {
    // On the second pass btnStart is enabled because the cancelled picker of the first pass
    // enabled it, so both passes begin with a real Start and the closing check means something
    // each time.
    Press(window_->btnStart);
    const std::vector<std::string> history = History(window_->cbSourcePath);
    const std::string text = test::Text(window_->cbSourcePath);
    WhenModal({{TDirlookup::kClassName, [&](HWND dialog) {
                  if (closeBox) {
                    // Posted, so the step returns before the dialog closes; the Cancel button is
                    // clicked directly.
                    PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
                  } else {
                    SendMessageA(GetDlgItem(dialog, TDirlookup::idCancel), BM_CLICK, 0, 0);
                  }
                }}});
    Press(window_->SpeedButton1);
    EXPECT_TRUE(test::ModalStepsDone()) << closeBox;
    EXPECT_EQ(test::Text(window_->cbSourcePath), text) << closeBox;
    EXPECT_EQ(History(window_->cbSourcePath), history) << closeBox;
    EXPECT_TRUE(IsWindowEnabled(window_->btnStart)) << closeBox;
    EXPECT_TRUE(window_->PickedFolder.empty()) << closeBox;
    EXPECT_EQ(FindWindowA(TDirlookup::kClassName, nullptr), nullptr) << closeBox;
  }
}

TEST_F(MainWindow, FailureInAHandlerShowsTheErrorBoxAndTheWindowGoesOn) {
  std::string shown;
  WhenModal({{"#32770", [&](HWND box) {
                shown = test::Text(box) + ": " + test::StaticTexts(box);
                SendMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
              }}});
  // The handler runs outside any button, and its exception must not come out of RunHandler. The
  // error box is modal, so the step above has closed it by the time the call returns.
  RunHandler(window_->Handle(), [] { throw std::runtime_error("the disk went away"); });
  EXPECT_TRUE(test::ModalStepsDone());
  EXPECT_NE(shown.find("Veltrane: "), std::string::npos) << shown;
  EXPECT_NE(shown.find("the disk went away"), std::string::npos) << shown;
  // A full comparison afterwards shows that the window still works after the failure.
  BuildMarks(tree_);
  Compare(tree_.Path("S"), tree_.Path("T"));
  EXPECT_EQ(RowCount(), 5);
}

}  // namespace
}  // namespace veltrane
