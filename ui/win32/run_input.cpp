#include "run_input.h"

#include "stop_request.h"

namespace veltrane {

namespace {

bool IsInput(UINT message) {
  if (message >= WM_KEYFIRST && message <= WM_KEYLAST) {
    return true;
  }
  // Mouse moves pass: they show the tooltips and move no state of the window's own.
  if (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) {
    return message != WM_MOUSEMOVE;
  }
  switch (message) {
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONUP:
    case WM_NCLBUTTONDBLCLK:
    case WM_NCRBUTTONDOWN:
    case WM_NCRBUTTONUP:
    case WM_NCRBUTTONDBLCLK:
    case WM_NCMBUTTONDOWN:
    case WM_NCMBUTTONUP:
    case WM_NCMBUTTONDBLCLK:
    case WM_NCXBUTTONDOWN:
    case WM_NCXBUTTONUP:
    case WM_NCXBUTTONDBLCLK:
    case WM_IME_CHAR:
    case WM_IME_KEYDOWN:
    case WM_IME_KEYUP:
    case WM_IME_COMPOSITION:
      return true;
    default:
      return false;
  }
}

bool Held(int key) {
  return (GetKeyState(key) & 0x8000) != 0;
}

}  // namespace

TRunInput::TRunInput(HWND window, HWND closeButton, TStopRequest& stop, DWORD intervalMs)
    : window_(window), closeButton_(closeButton), stop_(stop), intervalMs_(intervalMs) {
  stop_.Reset();
}

TRunInput::~TRunInput() {
  if (quit_) {
    PostQuitMessage(quitCode_);
  }
}

bool TRunInput::Due() {
  const DWORD now = GetTickCount();
  if (polled_ && now - last_ < intervalMs_) {
    return false;
  }
  polled_ = true;
  last_ = now;
  return true;
}

void TRunInput::AskClose() {
  stop_.Request();
  closeAsked_ = true;
}

bool TRunInput::Take(const MSG& message) {
  if (!IsInput(message.message)) {
    return true;
  }
  switch (message.message) {
    case WM_KEYDOWN:
      if (message.wParam == VK_ESCAPE && !Held(VK_SHIFT) && !Held(VK_CONTROL) && !Held(VK_MENU)) {
        stop_.Request();
      }
      break;
    case WM_SYSKEYDOWN:
      // Alt+C is "&Close"'s accelerator; Alt+F4 closes the window as the system menu does.
      if (message.wParam == 'C' || message.wParam == VK_F4) {
        AskClose();
      }
      break;
    case WM_LBUTTONDOWN:
      if (message.hwnd == closeButton_ && IsWindowVisible(closeButton_)) {
        AskClose();
      }
      break;
    case WM_NCLBUTTONDOWN:
      if (message.hwnd == window_ && message.wParam == HTCLOSE) {
        AskClose();
      }
      break;
    default:
      break;
  }
  return false;
}

void TRunInput::Poll() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // Handed on to the message loop once the command is over.
      quit_ = true;
      quitCode_ = static_cast<int>(message.wParam);
      continue;
    }
    if (Take(message)) {
      DispatchMessageA(&message);
    }
  }
}

}  // namespace veltrane
