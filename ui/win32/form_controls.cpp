#include "form_controls.h"

// commctrl.h needs the types of windows.h.
#include <commctrl.h>

#include <stdexcept>

namespace veltrane {

namespace {

constexpr char kPanelClass[] = "TPanel";
constexpr char kSpeedButtonClass[] = "TSpeedButton";

// Extra window bytes of a speed button: its font, its mouse state and the caption it shows.
constexpr int kFontSlot = 0;
constexpr int kStateSlot = sizeof(LONG_PTR);
constexpr int kCaptionSlot = 2 * sizeof(LONG_PTR);
constexpr LONG_PTR kTracking = 1;  // the left button went down on it and is still held
constexpr LONG_PTR kPressed = 2;   // ... and the mouse is over it, so it shows pressed

LRESULT CALLBACK PanelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
      // The parent's answer is returned as it is, since a child uses it, for instance the brush
      // given for a WM_CTLCOLOR message. Nested panels pass the message on level by level.
      return SendMessageA(GetParent(window), message, wParam, lParam);
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      RECT area;
      GetClientRect(window, &area);
      DrawEdge(dc, &area, BDR_SUNKENOUTER, BF_RECT);
      EndPaint(window, &paint);
      return 0;
    }
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

void NotifyClicked(HWND button) {
  // Takes the same form as a BUTTON's own notification, so a form handles both alike.
  SendMessageA(GetParent(button), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
               reinterpret_cast<LPARAM>(button));
}

void SetState(HWND button, LONG_PTR state) {
  // Mouse moves call this constantly; repainting only on a change avoids flicker.
  if (GetWindowLongPtrA(button, kStateSlot) != state) {
    SetWindowLongPtrA(button, kStateSlot, state);
    InvalidateRect(button, nullptr, TRUE);
  }
}

bool Inside(HWND button, LPARAM lParam) {
  RECT area;
  GetClientRect(button, &area);
  // The casts keep the sign: under capture the mouse can be left of the button, where x = -3
  // arrives as 65533.
  const POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  return PtInRect(&area, point) != FALSE;
}

LRESULT CALLBACK SpeedButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      // Unlike a BUTTON, no SetFocus here: the focus stays where the user had it.
      SetCapture(window);
      SetState(window, kTracking | kPressed);
      return 0;
    case WM_MOUSEMOVE:
      if (GetWindowLongPtrA(window, kStateSlot) & kTracking) {
        SetState(window, kTracking | (Inside(window, lParam) ? kPressed : 0));
      }
      return 0;
    case WM_LBUTTONUP: {
      const bool clicked =
          (GetWindowLongPtrA(window, kStateSlot) & kTracking) != 0 && Inside(window, lParam);
      SetState(window, 0);
      ReleaseCapture();
      if (clicked) {
        NotifyClicked(window);
      }
      return 0;
    }
    case WM_CAPTURECHANGED:
      SetState(window, 0);
      return 0;
    case BM_CLICK:
      NotifyClicked(window);
      return 0;
    case WM_SETFONT:
      SetWindowLongPtrA(window, kFontSlot, static_cast<LONG_PTR>(wParam));
      if (LOWORD(lParam) != 0) {
        InvalidateRect(window, nullptr, TRUE);
      }
      return 0;
    case WM_GETFONT:
      return GetWindowLongPtrA(window, kFontSlot);
    case WM_SETTEXT: {
      const LRESULT result = DefWindowProcA(window, message, wParam, lParam);
      InvalidateRect(window, nullptr, TRUE);
      return result;
    }
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      RECT area;
      GetClientRect(window, &area);
      const bool pressed = (GetWindowLongPtrA(window, kStateSlot) & kPressed) != 0;
      DrawFrameControl(dc, &area, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0));
      if (pressed) {
        OffsetRect(&area, 1, 1);
      }
      const std::string caption = SpeedButtonCaption(window);
      const auto font = reinterpret_cast<HFONT>(GetWindowLongPtrA(window, kFontSlot));
      HGDIOBJ previous = SelectObject(dc, font != nullptr ? font : FormFont());
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
      DrawTextA(dc, caption.c_str(), static_cast<int>(caption.size()), &area,
                DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
      SelectObject(dc, previous);
      EndPaint(window, &paint);
      return 0;
    }
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

}  // namespace

BYTE CodePageCharset() {
  CHARSETINFO info{};
  // TCI_SRCCODEPAGE takes the code page itself in place of a pointer.
  if (TranslateCharsetInfo(reinterpret_cast<DWORD*>(static_cast<UINT_PTR>(GetACP())), &info,
                           TCI_SRCCODEPAGE)) {
    return static_cast<BYTE>(info.ciCharset);
  }
  return DEFAULT_CHARSET;
}

HFONT FormFont() {
  // In the character set of the ANSI code page: every name in it, double-byte ones too, is drawn
  // by a font that has it, which the system picks when the face has not.
  static const HFONT font = CreateFontA(
      -11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, CodePageCharset(), OUT_DEFAULT_PRECIS,
      CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "MS Sans Serif");
  return font;
}

void RegisterFormClasses() {
  static const bool registered = [] {
    INITCOMMONCONTROLSEX controls{sizeof(controls),
                                  ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSEXA panel{};
    panel.cbSize = sizeof(panel);
    panel.lpfnWndProc = PanelProc;
    panel.hInstance = instance;
    panel.hCursor = LoadCursor(nullptr, IDC_ARROW);
    panel.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    panel.lpszClassName = kPanelClass;
    WNDCLASSEXA speed = panel;
    speed.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    speed.lpfnWndProc = SpeedButtonProc;
    speed.cbWndExtra = 3 * sizeof(LONG_PTR);
    speed.lpszClassName = kSpeedButtonClass;
    panel.style = CS_HREDRAW | CS_VREDRAW;
    return RegisterClassExA(&panel) != 0 && RegisterClassExA(&speed) != 0;
  }();
  if (!registered) {
    throw std::runtime_error("Cannot register the window classes.");
  }
}

HWND CreateControl(const char* windowClass, const char* caption, DWORD style, DWORD exStyle,
                   TPlace place, HWND parent, int id) {
  // For a child window the menu argument carries the control's id, which comes back in WM_COMMAND.
  HWND control = CreateWindowExA(exStyle, windowClass, caption, WS_CHILD | WS_VISIBLE | style,
                                 place.Left, place.Top, place.Width, place.Height, parent,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 GetModuleHandleA(nullptr), nullptr);
  if (control == nullptr) {
    throw std::runtime_error(std::string("Cannot create a control of class ") + windowClass + ".");
  }
  SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(FormFont()), FALSE);
  return control;
}

void SetSpeedButtonCaption(HWND button, const char* caption) {
  SetWindowLongPtrA(button, kCaptionSlot, reinterpret_cast<LONG_PTR>(caption));
  InvalidateRect(button, nullptr, TRUE);
}

std::string SpeedButtonCaption(HWND button) {
  const auto* caption = reinterpret_cast<const char*>(GetWindowLongPtrA(button, kCaptionSlot));
  return caption != nullptr ? caption : WindowText(button);
}

RECT PlaceInParent(HWND window) {
  RECT place;
  GetWindowRect(window, &place);
  // GA_PARENT gives the true parent, where GetParent would give the owner of an owned top-level
  // window. A top-level window's parent is the desktop, and its screen rectangle is returned
  // unchanged.
  if (HWND parent = GetAncestor(window, GA_PARENT); parent != GetDesktopWindow()) {
    MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&place), 2);
  }
  return place;
}

std::string WindowText(HWND window) {
  // One more for the null GetWindowTextA writes; resizing to the count it returns drops it again.
  // "Ok" takes a buffer of 3 and ends up with length 2.
  std::string text(static_cast<std::size_t>(GetWindowTextLengthA(window)) + 1, '\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextA(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

}  // namespace veltrane
