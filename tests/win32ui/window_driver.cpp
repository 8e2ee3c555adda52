/*
 * Drives windows from a test through Win32 input and messages, and reads their contents back. Keys
 * go through SendInput, while typed text and single clicks are posted, and Pump then dispatches
 * what is waiting. Modal windows are answered by a script held in one shared state: WhenModal
 * loads it and starts a thread timer, and ModalTick runs the next step. WhenModal must be called
 * before the action that opens the modal window, since that action may not return until the window
 * closes.
 */
#include "window_driver.h"

// commctrl.h needs the types of windows.h.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstring>

#include "form_controls.h"
#include "message_loop.h"
#include "platform.h"

namespace veltrane::test {

namespace {

// Ticks of the modal timer before a step counts as never come (about ten seconds).
constexpr int kPatienceTicks = 200;
constexpr UINT kTickMs = 50;

struct TModalState {
  std::vector<TModalStep> Steps;
  std::size_t Next = 0;
  int Waited = 0;
  UINT_PTR Timer = 0;
};

TModalState& Modal() {
  static TModalState state;
  return state;
}

struct TFind {
  const char* WindowClass;
  HWND Found;
};

BOOL CALLBACK FindModal(HWND window, LPARAM context) {
  auto& find = *reinterpret_cast<TFind*>(context);
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  // A dialog is normally disabled while it has its own modal window open, so the enabled test
  // picks the inner of two windows of the same class.
  if (std::strcmp(name, find.WindowClass) == 0 && IsWindowVisible(window) &&
      IsWindowEnabled(window)) {
    find.Found = window;
    return FALSE;
  }
  return TRUE;
}

// The timer belongs to no window, so whichever loop is dispatching this thread's messages calls
// this, a message box's own loop included.
void CALLBACK ModalTick(HWND, UINT, UINT_PTR, DWORD) {
  TModalState& state = Modal();
  if (state.Next >= state.Steps.size()) {
    KillTimer(nullptr, state.Timer);
    state.Timer = 0;
    return;
  }
  TFind find{state.Steps[state.Next].WindowClass.c_str(), nullptr};
  EnumThreadWindows(GetCurrentThreadId(), FindModal, reinterpret_cast<LPARAM>(&find));
  if (find.Found == nullptr) {
    // Misses are counted per step: the 201st in a row gives up, and 201 ticks of 50 ms are just
    // over ten seconds.
    if (++state.Waited > kPatienceTicks) {
      ADD_FAILURE() << "no modal window of class " << state.Steps[state.Next].WindowClass
                    << " came for step " << state.Next;
      state.Next = state.Steps.size();
      KillTimer(nullptr, state.Timer);
      state.Timer = 0;
    }
    return;
  }
  state.Waited = 0;
  // Advanced first: the action may open the next modal window and the next tick comes inside it.
  const std::function<void(HWND)> act = state.Steps[state.Next++].Act;
  // The function is a copy, so an action may call WhenModal, which replaces Steps, without
  // destroying the function being run.
  act(find.Found);
}

void SendKey(WORD key, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key;
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(key, MAPVK_VK_TO_VSC));
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  SendInput(1, &input, sizeof input);
}

}  // namespace

void Pump() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      continue;
    }
    DispatchWindowMessage(message);
  }
}

void WhenModal(std::vector<TModalStep> steps) {
  TModalState& state = Modal();
  if (state.Timer != 0) {
    KillTimer(nullptr, state.Timer);
  }
  state.Steps = std::move(steps);
  state.Next = 0;
  state.Waited = 0;
  // Without a window, SetTimer picks the id itself, and KillTimer needs that returned value.
  state.Timer = SetTimer(nullptr, 0, kTickMs, ModalTick);
}

bool ModalStepsDone() {
  return Modal().Next >= Modal().Steps.size();
}

void PressKey(WORD key, std::vector<WORD> modifiers) {
  QueueKey(key, std::move(modifiers));
  Pump();
}

// Modifiers are released in reverse: Ctrl and Shift with A gives Ctrl down, Shift down, A down, A
// up, Shift up, Ctrl up.
void QueueKey(WORD key, std::vector<WORD> modifiers) {
  for (const WORD modifier : modifiers) {
    SendKey(modifier, false);
  }
  SendKey(key, false);
  SendKey(key, true);
  for (auto modifier = modifiers.rbegin(); modifier != modifiers.rend(); ++modifier) {
    SendKey(*modifier, true);
  }
}

void TypeInto(HWND box, const std::string& text) {
  COMBOBOXINFO parts{};
  parts.cbSize = sizeof parts;
  GetComboBoxInfo(box, &parts);
  HWND edit = parts.hwndItem;
  SetFocus(edit);
  SendMessageA(edit, EM_SETSEL, 0, -1);
  if (text.empty()) {
    PostMessageA(edit, WM_CHAR, VK_BACK, 1);
  }
  for (const char c : text) {
    // Through unsigned char, byte 0xE9 arrives as 233 instead of being sign-extended.
    PostMessageA(edit, WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(c)), 1);
  }
  Pump();
}

std::vector<std::string> History(HWND box) {
  std::vector<std::string> entries;
  const LRESULT count = SendMessageA(box, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    const LRESULT length = SendMessageA(box, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
    // The reported length leaves out the terminating null, so a four-character entry needs five
    // bytes, cut back to four afterwards.
    std::string entry(static_cast<std::size_t>(length) + 1, '\0');
    SendMessageA(box, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(entry.data()));
    entry.resize(static_cast<std::size_t>(length));
    entries.push_back(entry);
  }
  return entries;
}

void Click(HWND window, POINT point, WPARAM keys) {
  const LPARAM where = MAKELPARAM(point.x, point.y);
  PostMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON | keys, where);
  PostMessageA(window, WM_LBUTTONUP, keys, where);
  Pump();
}

// Sent, not posted: each message is handled before the next, bypassing the program's loop. The
// double-click message takes the place of the second button-down.
void DoubleClick(HWND window, POINT point) {
  const LPARAM where = MAKELPARAM(point.x, point.y);
  SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, where);
  SendMessageA(window, WM_LBUTTONUP, 0, where);
  SendMessageA(window, WM_LBUTTONDBLCLK, MK_LBUTTON, where);
  SendMessageA(window, WM_LBUTTONUP, 0, where);
}

std::string Text(HWND window) {
  return WindowText(window);
}

std::string CellText(HWND list, int row, int column) {
  char buffer[1024] = {};
  LVITEMA item{};
  item.iSubItem = column;
  item.pszText = buffer;
  // Text beyond 1023 characters is cut off.
  item.cchTextMax = sizeof buffer;
  SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  return buffer;
}

// Looks at direct children only, in Z order, and joins their texts without a separator: "Copy" and
// "Skip" give "CopySkip".
std::string StaticTexts(HWND window) {
  std::string texts;
  for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    char name[32] = {};
    GetClassNameA(child, name, sizeof name);
    if (_stricmp(name, "Static") == 0) {
      texts += WindowText(child);
    }
  }
  return texts;
}

TCurrentDirectoryGuard::TCurrentDirectoryGuard() : saved_(CurrentDirectory()) {}

TCurrentDirectoryGuard::~TCurrentDirectoryGuard() {
  SetCurrentDirectoryA(saved_.c_str());
}

}  // namespace veltrane::test
