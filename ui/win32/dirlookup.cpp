#include "dirlookup.h"

#include <commctrl.h>

#include <stdexcept>
#include <system_error>

#include "directory_entry.h"
#include "error_box.h"
#include "form_controls.h"
#include "image_list.h"
#include "join_path.h"
#include "message_loop.h"
#include "name_list.h"
#include "platform.h"
#include "run_handler.h"

namespace veltrane {

namespace {

// Equal to kPictureSize, so a folder picture fills the height of its line exactly.
constexpr int kLineHeight = 16;
constexpr int kIndentStep = 10;

// The form font in bold, for the open folder's line; one for the process, never deleted.
HFONT BoldFont() {
  static const HFONT font = [] {
    LOGFONTA face{};
    GetObjectA(FormFont(), sizeof face, &face);
    face.lfWeight = FW_BOLD;
    HFONT bold = CreateFontIndirectA(&face);
    return bold != nullptr ? bold : FormFont();
  }();
  return font;
}

// The ends of the path's parts: the position after each separator that ends one, whole
// characters at a time, so the trailing byte 0x5C of a double-byte character splits nothing.
std::vector<std::size_t> SeparatorPositions(const std::string& path) {
  std::vector<std::size_t> positions;
  for (const char* at = path.c_str(); *at != '\0'; at = CharNextA(at)) {
    if (*at == '\\' || *at == '/') {
      // The index kept is the separator's own: "C:\Works\Data" gives 2 and 8, so substr(0, i)
      // leaves the separator out and substr(0, i + 1) keeps it.
      positions.push_back(static_cast<std::size_t>(at - path.c_str()));
    }
  }
  return positions;
}

// The folders from the drive's root down to `folder`, each a full path: "C:\", "C:\Works",
// "C:\Works\Data". A share's root is "\\server\share\".
std::vector<std::string> Levels(const std::string& folder) {
  const std::vector<std::size_t> separators = SeparatorPositions(folder);
  // The root ends at the first separator of a drive path, the fourth of a share path.
  const bool share =
      folder.size() >= 2 && separators.size() >= 2 && separators[0] == 0 && separators[1] == 1;
  // In "\\server\share\Data" the separators are at 0, 1, 8 and 14; index 3 picks 14, and the root
  // is the first 15 characters.
  const std::size_t rootIndex = share ? 3 : 0;
  std::vector<std::string> levels;
  // A path with no separator after its root, such as "\\server\share", is a root by itself. This
  // return also means the result holds at least one level, which FillTree relies on.
  if (separators.size() <= rootIndex) {
    levels.push_back(EndsWithSeparator(folder) ? folder : folder + '\\');
    return levels;
  }
  levels.push_back(folder.substr(0, separators[rootIndex] + 1));
  for (std::size_t i = rootIndex + 1; i < separators.size(); ++i) {
    levels.push_back(folder.substr(0, separators[i]));
  }
  // "C:\" is already in the list as the root, so only a path without a trailing separator still
  // has its last level to add.
  if (!EndsWithSeparator(folder)) {
    levels.push_back(folder);
  }
  return levels;
}

// A line's text: a root as it is, a deeper level by its last part.
std::string LastPart(const std::string& path, bool root) {
  // Cutting after the last separator would leave nothing of "C:\".
  if (root) {
    return path;
  }
  const std::vector<std::size_t> separators = SeparatorPositions(path);
  return separators.empty() ? path : path.substr(separators.back() + 1);
}

std::string DriveText(const std::string& drive) {
  // "c:", as drive lists have always shown them.
  std::string text = drive.substr(0, 2);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

// Compares the first letters only, ignoring case, so "C:\" matches "c:\works". A share path has no
// colon in second place and matches no drive.
bool SameDrive(const std::string& drive, const std::string& folder) {
  return folder.size() >= 2 && folder[1] == ':' &&
         CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, drive.c_str(), 1, folder.c_str(),
                        1) == CSTR_EQUAL;
}

}  // namespace

TDirlookup::TDirlookup(std::string& pickedFolder, HWND owner)
    : pickedFolder_(pickedFolder), owner_(owner) {
  RegisterFormClasses();
  // Runs once per process, as registering the same class name twice fails. A failure is remembered
  // too, so each later construction throws as well.
  static const bool registered = [] {
    WNDCLASSEXA form{};
    form.cbSize = sizeof(form);
    form.style = CS_HREDRAW | CS_VREDRAW;
    form.lpfnWndProc = FormWindowProc<TDirlookup>;
    form.hInstance = GetModuleHandleA(nullptr);
    form.hCursor = LoadCursor(nullptr, IDC_ARROW);
    form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    form.lpszClassName = kClassName;
    return RegisterClassExA(&form) != 0;
  }();
  if (!registered) {
    throw std::runtime_error("Cannot register the folder picker's class.");
  }
  // Handing over `this` lets FormWindowProc set window_ and route messages to Receive while
  // CreateWindowExA is still running.
  window_ = CreateWindowExA(WS_EX_CONTROLPARENT, kClassName, "Select a Directory",
                            WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 219, 285, owner, nullptr,
                            GetModuleHandleA(nullptr), this);
  if (window_ == nullptr) {
    throw std::runtime_error("Cannot create the folder picker.");
  }
  SendMessageA(window_, WM_SETFONT, reinterpret_cast<WPARAM>(FormFont()), FALSE);

  // Created in the focus order.
  DriveComboBox1 = CreateControl(WC_COMBOBOXA, "", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0,
                                 {7, 200, 198, 19 + 8 * 16}, window_, idDrives);
  DirectoryListBox1 = CreateControl(WC_LISTBOXA, "",
                                    WS_TABSTOP | WS_VSCROLL | WS_BORDER | LBS_NOTIFY |
                                        LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT,
                                    0, {8, 8, 195, 190}, window_, idTree);
  SendMessageA(DirectoryListBox1, LB_SETITEMHEIGHT, 0, kLineHeight);
  Button1 = CreateControl(WC_BUTTONA, "&Ok", WS_TABSTOP | BS_PUSHBUTTON, 0, {28, 228, 75, 25},
                          window_, idOk);
  Button2 = CreateControl(WC_BUTTONA, "&Cancel", WS_TABSTOP | BS_PUSHBUTTON, 0, {108, 228, 75, 25},
                          window_, idCancel);
  // The drive list's closed height is its edit field's: 19 in all with the frame.
  SendMessageA(DriveComboBox1, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), 13);

  std::string all(MAX_PATH, '\0');
  DWORD length = GetLogicalDriveStringsA(static_cast<DWORD>(all.size()), all.data());
  // A result above the buffer's size is the size needed, so the call is repeated with that much
  // room. A failure returns 0, and a list that has grown again between the calls is dropped; both
  // leave no drives.
  if (length > all.size()) {
    all.assign(length, '\0');
    length = GetLogicalDriveStringsA(static_cast<DWORD>(all.size()), all.data());
  }
  all.resize(length <= all.size() ? length : 0);
  // The names lie end to end, each closed by a null: for "A:\" and "C:\" the starts are 0 and 4,
  // and the walk stops at 8.
  for (std::size_t at = 0; at < all.size();) {
    const std::size_t end = all.find('\0', at);
    std::string drive = all.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (drive.empty()) {
      break;
    }
    const std::string text = DriveText(drive);
    // The combo box has no CBS_SORT, so an item's index in it is also the index in drives_.
    SendMessageA(DriveComboBox1, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    drives_.push_back(std::move(drive));
    at = end == std::string::npos ? all.size() : end + 1;
  }

  // The process is already in this folder, so Open is not needed. drives_ has to be filled by now
  // for ShowDriveOfOpenFolder to find the drive.
  openFolder_ = CurrentDirectory();
  FillTree();
  ShowDriveOfOpenFolder();
  SetFocus(DriveComboBox1);
}

TDirlookup::~TDirlookup() {
  // window_ is null once the window has been destroyed, as it is after ShowModal; this covers a
  // dialog that was never shown.
  if (window_ != nullptr) {
    DestroyWindow(window_);
  }
}

void TDirlookup::ShowModal(POINT place) {
  SetWindowPos(window_, nullptr, place.x, place.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  // Remembered so that an owner somebody else had disabled is not enabled on the way out.
  const bool ownerWasEnabled = owner_ != nullptr && IsWindowEnabled(owner_);
  if (ownerWasEnabled) {
    EnableWindow(owner_, FALSE);
  }
  ShowWindow(window_, SW_SHOWNORMAL);
  SetFocus(DriveComboBox1);
  MSG message;
  bool quit = false;
  // DestroyWindow, called from within a dispatched message, makes FormWindowProc clear window_;
  // testing it before each GetMessageA keeps the loop from waiting for a message after the dialog
  // is gone.
  while (window_ != nullptr) {
    const BOOL got = GetMessageA(&message, nullptr, 0, 0);
    if (got <= 0) {
      quit = got == 0;
      break;
    }
    DispatchWindowMessage(message);
  }
  if (ownerWasEnabled) {
    // Enabled before this window goes, so the system activates the owner rather than another.
    EnableWindow(owner_, TRUE);
  }
  // Still set only when the loop was left by WM_QUIT or by a GetMessageA error.
  if (window_ != nullptr) {
    DestroyWindow(window_);
  }
  // On an ordinary close the dialog was destroyed while its owner was still disabled, so the
  // activation may have gone to another window; this brings it back.
  if (owner_ != nullptr) {
    SetActiveWindow(owner_);
  }
  // The WM_QUIT taken here was meant for the whole thread, so it is posted again, with its exit
  // code, for the outer loop to end too.
  if (quit) {
    PostQuitMessage(static_cast<int>(message.wParam));
  }
}

LRESULT TDirlookup::Receive(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      Command(LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_MEASUREITEM:
      // Sent while the list box is still being created, before DirectoryListBox1 is assigned, so
      // the handle is not compared here. The tree is the only owner-drawn control.
      reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->itemHeight = kLineHeight;
      return TRUE;
    case WM_DRAWITEM: {
      const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (item.hwndItem == DirectoryListBox1) {
        RunHandler(window_, [&] { DrawLine(item); });
        return TRUE;
      }
      return FALSE;
    }
    case WM_CLOSE:
      RunHandler(window_, [&] { FormClose(); });
      return 0;
    default:
      return DefWindowProcA(window_, message, wParam, lParam);
  }
}

// The dialog keys' IDOK (1) and IDCANCEL (2) share this switch with the controls' own ids, which
// start at 100: idOk (102) is the button, IDOK is Enter.
void TDirlookup::Command(int id, int code) {
  switch (id) {
    case IDOK:
      // Enter, handed over by the dialog keys: on the tree it opens the highlighted line.
      if (GetFocus() == DirectoryListBox1) {
        DirectoryListBox1DblClick();
      }
      return;
    case idTree:
      if (code == LBN_DBLCLK)
        DirectoryListBox1DblClick();
      return;
    case idDrives:
      // CBN_SELENDOK means the choice was accepted. CBN_SELCHANGE also comes for lines passed with
      // the arrow keys in the dropped list, and would change folder at each.
      if (code == CBN_SELENDOK)
        DriveComboBox1Change();
      return;
    case idOk:
      if (code == BN_CLICKED)
        Button1Click();
      return;
    case idCancel:
      if (code == BN_CLICKED)
        Button2Click();
      return;
    default:
      // IDCANCEL (Esc) included: neither button is the cancel button.
      return;
  }
}

void TDirlookup::Button1Click() {
  RunHandler(window_, [&] {
    pickedFolder_ = openFolder_;
    // Posted rather than sent, so the button finishes handling its click before it is destroyed
    // along with the window.
    PostMessageA(window_, WM_CLOSE, 0, 0);
  });
}

void TDirlookup::Button2Click() {
  // pickedFolder_ keeps its value, while the process stays in the folder last opened.
  RunHandler(window_, [&] { PostMessageA(window_, WM_CLOSE, 0, 0); });
}

void TDirlookup::FormClose() {
  // The close action frees the dialog: its window goes now, the modal loop then ends.
  DestroyWindow(window_);
}

void TDirlookup::DirectoryListBox1DblClick() {
  RunHandler(window_, [&] {
    const LRESULT line = SendMessageA(DirectoryListBox1, LB_GETCURSEL, 0, 0);
    if (line < 0 || static_cast<std::size_t>(line) >= paths_.size()) {
      return;
    }
    const std::string folder = paths_[static_cast<std::size_t>(line)];
    if (!Open(folder) && static_cast<std::size_t>(line) > openLine_ &&
        ProbeFolder(folder) == TFolderState::Missing) {
      // A subfolder removed since the tree was filled: its line goes, after the error box.
      paths_.erase(paths_.begin() + line);
      levels_.erase(levels_.begin() + line);
      SendMessageA(DirectoryListBox1, LB_DELETESTRING, static_cast<WPARAM>(line), 0);
      SendMessageA(DirectoryListBox1, LB_SETCURSEL, openLine_, 0);
    }
  });
}

void TDirlookup::DriveComboBox1Change() {
  RunHandler(window_, [&] {
    const LRESULT index = SendMessageA(DriveComboBox1, CB_GETCURSEL, 0, 0);
    // Choosing the drive the tree is on already changes nothing.
    if (index < 0 || static_cast<std::size_t>(index) >= drives_.size() ||
        SameDrive(drives_[static_cast<std::size_t>(index)], openFolder_)) {
      return;
    }
    // The combo box already shows the drive just picked; if it cannot be entered, the selection
    // goes back to the drive of the folder still open.
    if (!Open(drives_[static_cast<std::size_t>(index)])) {
      ShowDriveOfOpenFolder();
    }
  });
}

bool TDirlookup::Open(const std::string& folder) {
  if (const std::error_code error = ChangeDirectory(folder)) {
    ShowErrorBox(window_, "Cannot open the folder " + folder + ":\n" + error.message());
    return false;
  }
  // The system's own spelling of the new current directory is what "&Ok" returns.
  const std::string now = CurrentDirectory();
  // When the current directory cannot be read back, the path just entered stands in for it.
  openFolder_ = now.empty() ? folder : now;
  FillTree();
  ShowDriveOfOpenFolder();
  return true;
}

// With "C:\Works\Data" open and one subfolder Old, paths_ holds "C:\", "C:\Works", "C:\Works\Data"
// and "C:\Works\Data\Old", levels_ holds 0, 1, 2, 3 and openLine_ is 2. Subfolders all share the
// level after the open folder's.
void TDirlookup::FillTree() {
  paths_.clear();
  levels_.clear();
  const std::vector<std::string> levels = Levels(openFolder_);
  int level = 0;
  for (const std::string& path : levels) {
    paths_.push_back(path);
    levels_.push_back(level++);
  }
  openLine_ = paths_.size() - 1;

  for (const std::string_view name : FolderNamesIn(openFolder_)) {
    paths_.push_back(JoinPath(openFolder_, name));
    levels_.push_back(level);
  }

  // Redrawing is off during the refill and one repaint follows. Without LBS_SORT the lines keep
  // the order of paths_, which is complete before the first line is added.
  SendMessageA(DirectoryListBox1, WM_SETREDRAW, FALSE, 0);
  SendMessageA(DirectoryListBox1, LB_RESETCONTENT, 0, 0);
  for (std::size_t line = 0; line < paths_.size(); ++line) {
    const std::string text = LastPart(paths_[line], line == 0);
    SendMessageA(DirectoryListBox1, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  SendMessageA(DirectoryListBox1, LB_SETCURSEL, openLine_, 0);
  SendMessageA(DirectoryListBox1, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(DirectoryListBox1, nullptr, TRUE);
}

void TDirlookup::ShowDriveOfOpenFolder() {
  // -1 clears the selection, as for a share, which lies on no listed drive. CB_SETCURSEL sends no
  // notification, so DriveComboBox1Change does not run again from here.
  LRESULT shown = -1;
  for (std::size_t i = 0; i < drives_.size(); ++i) {
    if (SameDrive(drives_[i], openFolder_)) {
      shown = static_cast<LRESULT>(i);
    }
  }
  SendMessageA(DriveComboBox1, CB_SETCURSEL, static_cast<WPARAM>(shown), 0);
}

void TDirlookup::DrawLine(const DRAWITEMSTRUCT& item) const {
  if (item.itemID == static_cast<UINT>(-1) || item.itemID >= paths_.size()) {
    return;
  }
  HDC dc = item.hDC;
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  FillRect(dc, &item.rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  const int indent = levels_[item.itemID] * kIndentStep;
  const int top = item.rcItem.top + (item.rcItem.bottom - item.rcItem.top - kPictureSize) / 2;
  // The levels down to the open folder show open folders; its subfolders closed ones.
  DrawFolderPicture(dc, item.rcItem.left + 2 + indent, top, item.itemID <= openLine_);
  RECT text = item.rcItem;
  text.left += 2 + indent + kPictureSize + 4;
  const std::string caption = LastPart(paths_[item.itemID], item.itemID == 0);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  // The open folder, the one "&Ok" returns, is in bold, whichever line is highlighted.
  HGDIOBJ previous = item.itemID == openLine_ ? SelectObject(dc, BoldFont()) : nullptr;
  DrawTextA(dc, caption.c_str(), static_cast<int>(caption.size()), &text,
            DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  if (previous != nullptr) {
    SelectObject(dc, previous);
  }
  if ((item.itemState & ODS_FOCUS) != 0) {
    DrawFocusRect(dc, &item.rcItem);
  }
}

}  // namespace veltrane
