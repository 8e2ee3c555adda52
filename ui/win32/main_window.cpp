#include "main_window.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <system_error>

#include "comparison_run.h"
#include "dirlookup.h"
#include "folder_failures.h"
#include "form_controls.h"
#include "image_list.h"
#include "platform.h"
#include "run_handler.h"
#include "run_input.h"
#include "run_report.h"
#include "synchronise.h"

namespace veltrane {

namespace {

// The status line's left edge, after "&Unselect All", and its gap to "Synchroni&ze".
constexpr int kStatusLeft = 312;
constexpr int kStatusGap = 4;
constexpr int kPanel1Height = 51;
constexpr int kPanel2Height = 30;

// The run's texts in the ANSI code page, as this window shows them.
TReportStyle ReportStyle() {
  TReportStyle style;
  style.Count = [](std::size_t n) {
    char separator[8] = ",";
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, separator, sizeof separator) <= 0) {
      separator[0] = ',';
      separator[1] = '\0';
    }
    return GroupDigits(n, separator);
  };
  style.Reason = [](const std::error_code& error) { return error.message(); };
  style.Unicode = false;
  return style;
}

HWND MakeButton(HWND parent, int id, const char* caption, TPlace place) {
  // BS_PUSHBUTTON, never BS_DEFPUSHBUTTON: no button is the default button.
  return CreateControl(WC_BUTTONA, caption, WS_TABSTOP | BS_PUSHBUTTON, 0, place, parent, id);
}

HWND MakeLabel(HWND parent, int id, const char* caption, TPlace place) {
  HWND label = CreateControl(WC_STATICA, caption, SS_LEFT | SS_NOPREFIX, 0, place, parent, id);
  // A substituted font may be wider than the one the layout was made for: a caption grows to the
  // right rather than lose its last letters.
  HDC dc = GetDC(label);
  HGDIOBJ old = SelectObject(dc, FormFont());
  SIZE extent{};
  GetTextExtentPoint32A(dc, caption, static_cast<int>(std::char_traits<char>::length(caption)),
                        &extent);
  SelectObject(dc, old);
  ReleaseDC(label, dc);
  if (extent.cx > place.Width) {
    SetWindowPos(label, nullptr, 0, 0, extent.cx, place.Height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return label;
}

HWND MakePathBox(HWND parent, int id, TPlace place) {
  constexpr int kVisibleEntries = 8;
  constexpr int kEntryHeight = 13;
  // A drop-down box's window height is the height of its open list, with the edit field.
  place.Height += kVisibleEntries * kEntryHeight + 2;
  HWND box =
      CreateControl(WC_COMBOBOXA, "", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL, 0,
                    place, parent, id);
  SendMessageA(box, CB_SETMINVISIBLE, kVisibleEntries, 0);
  SendMessageA(box, CB_SETITEMHEIGHT, 0, kEntryHeight);
  // No length limit on the typed path (0: as long as the edit field can hold).
  SendMessageA(box, CB_LIMITTEXT, 0, 0);
  return box;
}

HWND MakeSpeedButton(HWND parent, int id, const char* name, TPlace place) {
  // No WS_TABSTOP, and the class never takes the focus: used with the mouse only.
  HWND button = CreateControl("TSpeedButton", name, 0, 0, place, parent, id);
  SetSpeedButtonCaption(button, "...");
  return button;
}

HWND MakePanel(HWND parent, int id, TPlace place) {
  // WS_EX_CONTROLPARENT: Tab and the accelerators reach the controls on the panel.
  return CreateControl("TPanel", "", WS_CLIPCHILDREN | WS_CLIPSIBLINGS, WS_EX_CONTROLPARENT, place,
                       parent, id);
}

bool ModifierHeld() {
  return (GetKeyState(VK_SHIFT) & 0x8000) != 0 || (GetKeyState(VK_CONTROL) & 0x8000) != 0 ||
         (GetKeyState(VK_MENU) & 0x8000) != 0;
}

// The wait cursor for a command that holds the window until it ends.
class TWaitCursor {
 public:
  TWaitCursor() : previous_(SetCursor(LoadCursor(nullptr, IDC_WAIT))) {}
  ~TWaitCursor() { SetCursor(previous_); }
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;

 private:
  HCURSOR previous_;
};

// While a long command runs: its input is looked at, the window's handlers are held off, and its
// end (even by an exception) drops what came after the last look, notes whether the window is to
// close in `closeAsked`, and lets the handlers work again.
class TRunScope {
 public:
  TRunScope(TRunInput& input, TRunInput*& running, bool& closeAsked)
      : input_(input), running_(running), closeAsked_(closeAsked) {
    running_ = &input;
  }
  ~TRunScope() {
    input_.Poll();
    closeAsked_ = input_.CloseAsked();
    running_ = nullptr;
  }
  TRunScope(const TRunScope&) = delete;
  TRunScope& operator=(const TRunScope&) = delete;

 private:
  TRunInput& input_;
  TRunInput*& running_;
  bool& closeAsked_;
};

}  // namespace

TVeltrane::TVeltrane() : report_(ReportStyle()) {
  RegisterFormClasses();
  static const bool registered = [] {
    WNDCLASSEXA form{};
    form.cbSize = sizeof(form);
    form.style = CS_HREDRAW | CS_VREDRAW;
    form.lpfnWndProc = FormWindowProc<TVeltrane>;
    form.hInstance = GetModuleHandleA(nullptr);
    form.hIcon = LoadIconA(form.hInstance, "MAINICON");
    form.hIconSm = form.hIcon;
    form.hCursor = LoadCursor(nullptr, IDC_ARROW);
    form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    form.lpszClassName = kClassName;
    return RegisterClassExA(&form) != 0;
  }();
  if (!registered) {
    throw std::runtime_error("Cannot register the main window's class.");
  }

  constexpr int kWidth = 787;
  constexpr int kHeight = 495;
  RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  // Centred, but never out of the screen's free area: on a small or magnified screen the window
  // shrinks to it rather than put its buttons out of reach.
  const int roomWidth = static_cast<int>(work.right - work.left);
  const int roomHeight = static_cast<int>(work.bottom - work.top);
  const int width = std::max(1, std::min(kWidth, roomWidth));
  const int height = std::max(1, std::min(kHeight, roomHeight));
  const int left = static_cast<int>(work.left) + std::max(0, (roomWidth - width) / 2);
  const int top = static_cast<int>(work.top) + std::max(0, (roomHeight - height) / 2);
  window_ = CreateWindowExA(WS_EX_CONTROLPARENT, kClassName, "Veltrane",
                            WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, left, top, width, height,
                            nullptr, nullptr, GetModuleHandleA(nullptr), this);
  if (window_ == nullptr) {
    throw std::runtime_error("Cannot create the main window.");
  }
  SendMessageA(window_, WM_SETFONT, reinterpret_cast<WPARAM>(FormFont()), FALSE);
  // The client width the form's own size gives, whatever the screen left of it.
  RECT frame{0, 0, kWidth, kHeight};
  AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, FALSE, WS_EX_CONTROLPARENT);
  formWidth_ = kWidth - (frame.right - frame.left - kWidth);
  BuildControls();
  FormCreate();
}

TVeltrane::~TVeltrane() {
  if (window_ != nullptr) {
    DestroyWindow(window_);
  }
  if (listFontHandle_ != nullptr) {
    DeleteObject(listFontHandle_);
  }
  if (ImageList1 != nullptr) {
    ImageList_Destroy(ImageList1);
  }
}

void TVeltrane::Show(int how) {
  ShowWindow(window_, how);
  UpdateWindow(window_);
}

void TVeltrane::BuildControls() {
  ImageList1 = CreateCheckPictures();

  // Created in the focus order: Tab follows the order of the windows, into each panel in turn.
  lvFilelist =
      std::make_unique<TReportView>(window_, idList, TPlace{0, 0, 0, 0}, list_, ImageList1);
  // Not shown; what a screen reader calls the list.
  SetWindowTextA(lvFilelist->Handle(), "Comparison list");

  Panel1 = MakePanel(window_, idPanel1, {0, 0, 0, kPanel1Height});
  // Each label comes right before its box: a screen reader names a box by the label before it.
  // Labels take no focus, so the focus order stays that of the boxes and buttons.
  lblSourcePath = MakeLabel(Panel1, idSourceLabel, "Source Path", {9, 6, 59, 13});
  cbSourcePath = MakePathBox(Panel1, idSourcePath, {8, 21, 217, 21});
  lblTargetPath = MakeLabel(Panel1, idTargetLabel, "Target Path", {530, 6, 56, 13});
  cbTargetPath = MakePathBox(Panel1, idTargetPath, {526, 21, 217, 21});
  btnStart = MakeButton(Panel1, idStart, "&Start", {352, 19, 75, 25});
  // Named for what they do; they show "...".
  SpeedButton1 =
      MakeSpeedButton(Panel1, idSpeedButton1, "Browse for the source folder", {227, 18, 25, 25});
  SpeedButton2 =
      MakeSpeedButton(Panel1, idSpeedButton2, "Browse for the target folder", {745, 16, 25, 25});

  Panel2 = MakePanel(window_, idPanel2, {0, 0, 0, kPanel2Height});
  btnFont = MakeButton(Panel2, idFont, "&Font", {549, 3, 75, 25});
  btnClose = MakeButton(Panel2, idClose, "&Close", {701, 3, 75, 25});
  Button1 = MakeButton(Panel2, idButton1, "Select &All", {2, 3, 75, 25});
  Button2 = MakeButton(Panel2, idButton2, "Select >", {79, 3, 75, 25});
  Button3 = MakeButton(Panel2, idButton3, "Select <", {156, 3, 75, 25});
  Button5 = MakeButton(Panel2, idButton5, "Synchroni&ze", {473, 3, 75, 25});
  Button4 = MakeButton(Panel2, idButton4, "&Unselect All", {233, 3, 75, 25});
  // One line, cut with an ellipsis when it is too long; the tooltip holds it whole.
  lblStatus = CreateControl(WC_STATICA, "",
                            SS_LEFT | SS_NOPREFIX | SS_NOTIFY | SS_CENTERIMAGE | SS_ENDELLIPSIS, 0,
                            {kStatusLeft, 3, 157, 25}, Panel2, idStatus);

  StatusTip = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr,
                              WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
  if (StatusTip != nullptr) {
    TOOLINFOA tool{};
    tool.cbSize = sizeof(tool);
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = Panel2;
    tool.uId = reinterpret_cast<UINT_PTR>(lblStatus);
    tool.lpszText = const_cast<char*>("");
    SendMessageA(StatusTip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
    SendMessageA(StatusTip, TTM_SETMAXTIPWIDTH, 0, 600);
  }

  GetObjectA(FormFont(), sizeof(listFont_), &listFont_);
  FontDialog1.lStructSize = sizeof(FontDialog1);
  FontDialog1.Flags = CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT;

  Arrange();
  SetFocus(lvFilelist->Handle());
  lastFocus_ = lvFilelist->Handle();
}

void TVeltrane::Arrange() {
  RECT area;
  GetClientRect(window_, &area);
  const int width = area.right;
  const int height = area.bottom;
  // The panels keep their heights; the list takes whatever the window's size leaves between.
  MoveWindow(Panel1, 0, 0, width, kPanel1Height, TRUE);
  MoveWindow(lvFilelist->Handle(), 0, kPanel1Height, width,
             std::max(0, height - kPanel1Height - kPanel2Height), TRUE);
  MoveWindow(Panel2, 0, std::max(0, height - kPanel2Height), width, kPanel2Height, TRUE);
  // The right-hand buttons keep their distance to the window's right edge (below the form's width
  // they keep their places) and the status line takes the room between them and the left-hand
  // ones.
  const int shift = std::max(0, width - formWidth_);
  MoveWindow(Button5, 473 + shift, 3, 75, 25, TRUE);
  MoveWindow(btnFont, 549 + shift, 3, 75, 25, TRUE);
  MoveWindow(btnClose, 701 + shift, 3, 75, 25, TRUE);
  MoveWindow(lblStatus, kStatusLeft, 3, 473 + shift - kStatusGap - kStatusLeft, 25, TRUE);
}

LRESULT TVeltrane::Receive(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE:
      if (lvFilelist != nullptr) {
        Arrange();
      }
      return 0;
    case WM_COMMAND:
      // During a long command no input gets here; a command sent some other way waits for none.
      if (run_ == nullptr) {
        Command(LOWORD(wParam), HIWORD(wParam));
      }
      return 0;
    case kOpenOnEntry:
      OpenOnEntry(reinterpret_cast<HWND>(lParam));
      return 0;
    case WM_SETCURSOR:
      if (run_ != nullptr) {
        SetCursor(LoadCursor(nullptr, IDC_WAIT));
        return TRUE;
      }
      return DefWindowProcA(window_, message, wParam, lParam);
    case WM_NOTIFY: {
      LRESULT result = 0;
      bool handled = false;
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      RunHandler(window_,
                 [&] { handled = lvFilelist != nullptr && lvFilelist->Notify(*header, result); });
      return handled ? result : DefWindowProcA(window_, message, wParam, lParam);
    }
    case WM_ACTIVATE:
      // The focus comes back to the control that had it when the window was left.
      if (LOWORD(wParam) == WA_INACTIVE) {
        if (HWND focus = GetFocus(); focus != nullptr && IsChild(window_, focus)) {
          lastFocus_ = focus;
        }
      } else if (HIWORD(wParam) == 0) {
        SetFocus(lastFocus_ != nullptr && IsWindow(lastFocus_) && IsWindowEnabled(lastFocus_)
                     ? lastFocus_
                     : lvFilelist->Handle());
      }
      return 0;
    case WM_CLOSE:
      // During a long command it stops the command, and the window closes after it.
      if (run_ != nullptr) {
        run_->AskClose();
        return 0;
      }
      RunHandler(window_, [&] { FormClose(); });
      DestroyWindow(window_);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(window_, message, wParam, lParam);
  }
}

void TVeltrane::Command(int id, int code) {
  switch (id) {
    case IDCANCEL:
      // Esc, handed over by the dialog keys of the message loop. They do not look at Shift, Ctrl
      // or Alt, which must be free for Esc to close; an open drop-down list or an edit in place
      // takes its Esc itself before this.
      if (!ModifierHeld()) {
        btnCloseClick();
      }
      return;
    case idStart:
      if (code == BN_CLICKED)
        btnStartClick();
      return;
    case idSourcePath:
      if (code == CBN_EDITCHANGE || code == CBN_SELCHANGE)
        cbSourcePathChange();
      if (code == CBN_DROPDOWN)
        DroppingDown(cbSourcePath);
      return;
    case idTargetPath:
      if (code == CBN_EDITCHANGE || code == CBN_SELCHANGE)
        cbTargetPathChange();
      if (code == CBN_DROPDOWN)
        DroppingDown(cbTargetPath);
      return;
    case idSpeedButton1:
      if (code == BN_CLICKED)
        SpeedButton1Click();
      return;
    case idSpeedButton2:
      if (code == BN_CLICKED)
        SpeedButton2Click();
      return;
    case idButton1:
      if (code == BN_CLICKED)
        Button1Click();
      return;
    case idButton2:
      if (code == BN_CLICKED)
        Button2Click();
      return;
    case idButton3:
      if (code == BN_CLICKED)
        Button3Click();
      return;
    case idButton4:
      if (code == BN_CLICKED)
        Button4Click();
      return;
    case idButton5:
      if (code == BN_CLICKED)
        Button5Click();
      return;
    case idFont:
      if (code == BN_CLICKED)
        btnFontClick();
      return;
    case idClose:
      if (code == BN_CLICKED)
        btnCloseClick();
      return;
    default:
      // IDOK (Enter) included: no button is the default button.
      return;
  }
}

void TVeltrane::FormCreate() {
  RunHandler(window_, [&] {
    const std::string here = CurrentDirectory();
    // WM_SETTEXT: the program's own change raises no CBN_EDITCHANGE.
    SetWindowTextA(cbSourcePath, here.c_str());
    SetWindowTextA(cbTargetPath, here.c_str());
    SourceFolders = std::make_unique<TNameList>();
    TargetFolders = std::make_unique<TNameList>();
  });
}

void TVeltrane::FormClose() {
  SourceFolders.reset();
  TargetFolders.reset();
}

std::vector<std::string> TVeltrane::HistoryOf(HWND box) {
  std::vector<std::string> entries;
  const LRESULT count = SendMessageA(box, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    const LRESULT length = SendMessageA(box, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
    std::string entry(static_cast<std::size_t>(std::max<LRESULT>(length, 0)) + 1, '\0');
    if (length >= 0) {
      SendMessageA(box, CB_GETLBTEXT, static_cast<WPARAM>(i),
                   reinterpret_cast<LPARAM>(entry.data()));
    }
    entry.resize(static_cast<std::size_t>(std::max<LRESULT>(length, 0)));
    entries.push_back(std::move(entry));
  }
  return entries;
}

void TVeltrane::AddToHistory(HWND box, const std::string& text) {
  bool found = false;
  if (!text.empty()) {
    const std::vector<std::string> entries = HistoryOf(box);
    found = std::find(entries.begin(), entries.end(), WindowText(box)) != entries.end();
  }
  if (!found) {
    if (SendMessageA(box, CB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())) < 0) {
      throw std::runtime_error("The path history is full.");
    }
  }
}

void TVeltrane::DroppingDown(HWND box) {
  // Told before the box opens its list and puts the first entry that begins with its text, in any
  // case, into the box (where Enter would keep it). Put right once the list is open.
  droppedText_ = WindowText(box);
  PostMessageA(window_, kOpenOnEntry, 0, reinterpret_cast<LPARAM>(box));
}

void TVeltrane::OpenOnEntry(HWND box) {
  COMBOBOXINFO parts{};
  parts.cbSize = sizeof(parts);
  if (!SendMessageA(box, CB_GETDROPPEDSTATE, 0, 0) || !GetComboBoxInfo(box, &parts) ||
      parts.hwndList == nullptr) {
    return;
  }
  // The box's text comes back as it was, and the list's own selection moves to the entry that
  // holds it, which leaves the text alone.
  if (WindowText(box) != droppedText_) {
    SetWindowTextA(box, droppedText_.c_str());
  }
  const std::vector<std::string> entries = HistoryOf(box);
  const auto found = std::find(entries.begin(), entries.end(), droppedText_);
  const LRESULT entry = found == entries.end() ? -1 : found - entries.begin();
  SendMessageA(parts.hwndList, LB_SETCURSEL, static_cast<WPARAM>(entry), 0);
  if (entry >= 0) {
    SendMessageA(parts.hwndList, LB_SETTOPINDEX, static_cast<WPARAM>(entry), 0);
  } else {
    SendMessageA(parts.hwndList, LB_SETTOPINDEX, 0, 0);
  }
}

void TVeltrane::DisableStart() {
  // A disabled window cannot keep the focus, and with none Tab and Esc would stop working.
  if (GetFocus() == btnStart) {
    SetFocus(lvFilelist->Handle());
  }
  EnableWindow(btnStart, FALSE);
}

void TVeltrane::btnStartClick() {
  RunHandler(window_, [&] {
    AddToHistory(cbTargetPath, WindowText(cbTargetPath));
    AddToHistory(cbSourcePath, WindowText(cbSourcePath));
    DisableStart();
    const std::string source = WindowText(cbSourcePath);
    const std::string target = WindowText(cbTargetPath);
    if (source.empty() || target.empty()) {
      // An empty folder text would mean the current drive's root to the core: refuse it.
      ShowStatus({EmptyPathText(source.empty(), target.empty()), {}});
      return;
    }
    if (!Compare(source, target)) {
      // A stopped list is worth comparing again as it stands.
      EnableWindow(btnStart, TRUE);
    }
  });
}

void TVeltrane::ShowLive(TRunInput& input, const std::string& text) {
  SetWindowTextA(lblStatus, text.c_str());
  // Painted whole before the messages are looked at, which also puts it on the screen.
  RedrawWindow(lblStatus, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  input.Poll();
}

bool TVeltrane::Compare(const std::string& sourceRoot, const std::string& targetRoot) {
  bool complete = false;
  bool closeAsked = false;
  std::vector<TFolderFailure> unreadable;
  {
    TRunInput input(window_, btnClose, stop_, LiveIntervalMs);
    const TRunScope running(input, run_, closeAsked);
    SetCursor(LoadCursor(nullptr, IDC_WAIT));
    SetStatusTip(std::string(kComparisonStopTip));
    const TRunProgress progress = [&](std::size_t folders, std::size_t rows) {
      if (input.Due()) {
        ShowLive(input, report_.Comparing(folders, rows));
      }
    };
    const TCollectProgress collecting = [&](std::size_t found) {
      if (input.Due()) {
        ShowLive(input, report_.Collecting(found));
      }
    };
    // The list shows what the store holds also when the run ends in an exception; until then it
    // paints nothing of a list being rewritten while the messages are looked at.
    SendMessageA(lvFilelist->Handle(), WM_SETREDRAW, FALSE, 0);
    struct TShowWhatever {
      TReportView& view;
      ~TShowWhatever() {
        try {
          view.ShowRun();
        } catch (...) {
          // Out of memory for a column's caption: the list keeps what it showed before.
          SendMessageA(view.Handle(), WM_SETREDRAW, TRUE, 0);
        }
      }
    } showRun{*lvFilelist};
    const TReadFailures failures;
    complete = RunComparison(list_, *SourceFolders, *TargetFolders, sourceRoot, targetRoot,
                             progress, collecting, &stop_);
    unreadable = failures.Folders();
  }
  SetCursor(LoadCursor(nullptr, IDC_ARROW));
  ShowStatus(report_.Compared(list_.RowCount(), complete, unreadable));
  if (closeAsked) {
    PostMessageA(window_, WM_CLOSE, 0, 0);
  }
  return complete;
}

void TVeltrane::cbSourcePathChange() {
  RunHandler(window_, [&] { EnableWindow(btnStart, TRUE); });
}

void TVeltrane::cbTargetPathChange() {
  RunHandler(window_, [&] { EnableWindow(btnStart, TRUE); });
}

void TVeltrane::SpeedButton1Click() {
  RunHandler(window_, [&] { PickFolder(cbSourcePath, {12, 65}); });
}

void TVeltrane::SpeedButton2Click() {
  RunHandler(window_, [&] { PickFolder(cbTargetPath, {540, 65}); });
}

void TVeltrane::PickFolder(HWND box, POINT place) {
  PickedFolder.clear();
  {
    TDirlookup dialog(PickedFolder, window_);
    dialog.ShowModal(place);  // the dialog's window is destroyed when it closes
  }
  EnableWindow(btnStart, TRUE);
  if (!PickedFolder.empty()) {
    AddToHistory(box, WindowText(box));
    SetWindowTextA(box, PickedFolder.c_str());
  }
}

void TVeltrane::Button1Click() {
  RunHandler(window_, [&] {
    SelectAll(list_);
    lvFilelist->ShowTicks();
  });
}

void TVeltrane::Button2Click() {
  RunHandler(window_, [&] {
    SelectNewerSource(list_);
    lvFilelist->ShowTicks();
  });
}

void TVeltrane::Button3Click() {
  RunHandler(window_, [&] {
    SelectNewerTarget(list_);
    lvFilelist->ShowTicks();
  });
}

void TVeltrane::Button4Click() {
  RunHandler(window_, [&] {
    UnselectAll(list_);
    lvFilelist->ShowTicks();
  });
}

void TVeltrane::Button5Click() {
  bool closeAsked = false;
  RunHandler(window_, [&] {
    TRunInput input(window_, btnClose, stop_, LiveIntervalMs);
    const TRunScope running(input, run_, closeAsked);
    const TWaitCursor wait;
    SetStatusTip(std::string(kSyncStopTip));
    TSyncDetails details(report_);
    const TSyncReport report = Synchronise(
        list_,
        [&](const TSyncEvent& event) {
          details.Note(event);
          if (input.Due()) {
            ShowLive(input, report_.Copying(event.SoFar));
          }
        },
        &stop_);
    ShowStatus(report_.Synchronised(report, details.Lines()));
  });
  if (closeAsked) {
    PostMessageA(window_, WM_CLOSE, 0, 0);
  }
}

void TVeltrane::btnFontClick() {
  RunHandler(window_, [&] {
    // The dialog gets a copy: Wine's ChooseFontA writes its own pick into the structure even on
    // Cancel when the face is missing, and a cancelled dialog must keep the previous choice.
    LOGFONTA chosen = listFont_;
    FontDialog1.hwndOwner = window_;
    FontDialog1.lpLogFont = &chosen;
    if (ChooseFontA(&FontDialog1)) {
      listFont_ = chosen;
    }
    FontDialog1.lpLogFont = nullptr;
    ApplyListFont();
  });
}

void TVeltrane::ApplyListFont() {
  HFONT font = CreateFontIndirectA(&listFont_);
  if (font == nullptr) {
    throw std::runtime_error("Cannot create the chosen font.");
  }
  lvFilelist->SetFont(font);
  if (listFontHandle_ != nullptr) {
    DeleteObject(listFontHandle_);
  }
  listFontHandle_ = font;
}

void TVeltrane::btnCloseClick() {
  RunHandler(window_, [&] { PostMessageA(window_, WM_CLOSE, 0, 0); });
}

void TVeltrane::ShowStatus(const TStatus& status) {
  SetWindowTextA(lblStatus, status.Text.c_str());
  std::string tip = status.Text;
  for (const std::string& line : status.Details) {
    tip += "\r\n" + line;
  }
  SetStatusTip(tip);
}

void TVeltrane::SetStatusTip(const std::string& text) {
  statusDetails_ = text;
  if (StatusTip != nullptr) {
    TOOLINFOA tool{};
    tool.cbSize = sizeof(tool);
    tool.hwnd = Panel2;
    tool.uId = reinterpret_cast<UINT_PTR>(lblStatus);
    tool.lpszText = statusDetails_.data();
    SendMessageA(StatusTip, TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&tool));
  }
}

}  // namespace veltrane
