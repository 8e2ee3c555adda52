// The main window TVeltrane: the two path boxes with their histories, "&Start", the comparison
// list, the selection, synchronisation, font and close buttons, and a status line. Its handlers
// read the controls, call the comparison core and update the view.
#pragma once

#include <windows.h>
// commctrl.h needs the types of windows.h.
#include <commctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "form_controls.h"
#include "name_list.h"
#include "report_view.h"
#include "row_store.h"
#include "run_report.h"
#include "stop_request.h"

namespace veltrane {

class TRunInput;

class TVeltrane {
 public:
  // The window class's name; the window's title is "Veltrane".
  static constexpr char kClassName[] = "TVeltrane";

  // Creates the window and its controls (hidden, centred on the screen) and runs FormCreate.
  // Throws when the system refuses a window.
  TVeltrane();
  // Destroys the window if it is still open.
  ~TVeltrane();
  TVeltrane(const TVeltrane&) = delete;
  TVeltrane& operator=(const TVeltrane&) = delete;

  void Show(int how = SW_SHOWNORMAL);
  // The window, or nullptr once it has been closed (and so destroyed).
  HWND Handle() const { return window_; }

  // Puts `text` at the top of `box`'s drop-down history unless an entry equals the box's current
  // text exactly. An empty `text` is always inserted. The history never re-orders and has no
  // length limit. The box's edit text is left as it was.
  static void AddToHistory(HWND box, const std::string& text);
  // The entries of a box's history, top first.
  static std::vector<std::string> HistoryOf(HWND box);

  // The comparison list behind lvFilelist.
  const TComparisonList& List() const { return list_; }
  // The font lvFilelist shows; the font dialog opens on it.
  const LOGFONTA& ListFont() const { return listFont_; }

  // The controls.
  std::unique_ptr<TReportView> lvFilelist;
  HIMAGELIST ImageList1 = nullptr;
  CHOOSEFONTA FontDialog1{};
  HWND Panel1 = nullptr;
  HWND SpeedButton1 = nullptr;
  HWND SpeedButton2 = nullptr;
  HWND lblSourcePath = nullptr;
  HWND lblTargetPath = nullptr;
  HWND cbSourcePath = nullptr;
  HWND cbTargetPath = nullptr;
  HWND btnStart = nullptr;
  HWND Panel2 = nullptr;
  HWND btnFont = nullptr;
  HWND btnClose = nullptr;
  HWND Button1 = nullptr;
  HWND Button2 = nullptr;
  HWND Button3 = nullptr;
  HWND Button5 = nullptr;
  HWND Button4 = nullptr;
  // What the last command did; its tooltip (in StatusTip) holds the details.
  HWND lblStatus = nullptr;
  HWND StatusTip = nullptr;

  // The folder the last folder picker handed back; empty when it was cancelled.
  std::string PickedFolder;
  // The least time between two live updates of the status line during a long command, and
  // between two looks at the input that came meanwhile (Esc, the close box), in milliseconds; 0
  // shows every update and looks every time.
  DWORD LiveIntervalMs = 100;
  // The subfolders of the last comparison run; they live from FormCreate to FormClose.
  std::unique_ptr<TNameList> SourceFolders;
  std::unique_ptr<TNameList> TargetFolders;

  void FormCreate();
  void FormClose();
  void btnStartClick();
  void cbSourcePathChange();
  void cbTargetPathChange();
  void SpeedButton1Click();
  void SpeedButton2Click();
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void Button4Click();
  void Button5Click();
  void btnFontClick();
  void btnCloseClick();

  // The control ids, in the window's WM_COMMAND and WM_NOTIFY. 1 and 2 are left out: those are
  // IDOK and IDCANCEL, which the dialog keys send.
  enum TControlId : int {
    idList = 100,
    idPanel1,
    idPanel2,
    idSpeedButton1,
    idSpeedButton2,
    idSourceLabel,
    idTargetLabel,
    idSourcePath,
    idTargetPath,
    idStart,
    idFont,
    idClose,
    idButton1,
    idButton2,
    idButton3,
    idButton4,
    idButton5,
    idStatus,
  };

 private:
  friend LRESULT CALLBACK FormWindowProc<TVeltrane>(HWND, UINT, WPARAM, LPARAM);
  LRESULT Receive(UINT message, WPARAM wParam, LPARAM lParam);
  void BuildControls();
  void Command(int id, int code);
  void Arrange();
  // Posted when a path box's list opens: it is then moved to the entry that holds the box's text.
  static constexpr UINT kOpenOnEntry = WM_APP + 1;
  void DroppingDown(HWND box);
  // Puts an open history list on the entry that holds the box's text exactly, or on none.
  void OpenOnEntry(HWND box);
  void DisableStart();
  // Runs the comparison; false when the user stopped it (or asked to close the window).
  bool Compare(const std::string& sourceRoot, const std::string& targetRoot);
  // Shows a run's live count in the status line, painted at once, then lets `input` look at the
  // messages that came meanwhile.
  void ShowLive(TRunInput& input, const std::string& text);
  // The tooltip of the status line, which holds `text` whole.
  void SetStatusTip(const std::string& text);
  void PickFolder(HWND box, POINT place);
  // Shows `status` in the status line, its details under its text in the tooltip.
  void ShowStatus(const TStatus& status);
  void ApplyListFont();

  HWND window_ = nullptr;
  HWND lastFocus_ = nullptr;
  TRowStore list_;
  // The texts of the status line, in this window's style.
  TRunReport report_;
  LOGFONTA listFont_{};
  HFONT listFontHandle_ = nullptr;
  std::string statusDetails_;
  // A path box's text when its list was asked to open.
  std::string droppedText_;
  // The width the bottom panel's places are given for; a wider window widens the status line.
  int formWidth_ = 0;
  // Set by Esc or a close request during a long command.
  TStopRequest stop_;
  // The input of the long command under way, if any.
  TRunInput* run_ = nullptr;
};

}  // namespace veltrane
