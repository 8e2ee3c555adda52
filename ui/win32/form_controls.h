// The pieces the two windows are built from: the form font, the panel and speed-button window
// classes, and the creation of child controls from their layout.
#pragma once

#include <windows.h>

#include <string>

namespace veltrane {

// "MS Sans Serif", height -11 (11-pixel characters), in CodePageCharset(). One font for the
// whole process, never deleted.
HFONT FormFont();
// The character set of the ANSI code page (ANSI_CHARSET for 1252, SHIFTJIS_CHARSET for 932...).
BYTE CodePageCharset();

// Registers the TPanel and TSpeedButton window classes once.
//  TPanel: a plain panel with a lowered outer bevel that hands its children's notifications
//  (WM_COMMAND, WM_NOTIFY, WM_DRAWITEM...) on to its own parent, so the form handles them all.
//  TSpeedButton: a push button that never takes the keyboard focus; a click (or BM_CLICK) sends
//  BN_CLICKED to its parent. The caption is its window text unless SetSpeedButtonCaption gave it
//  another, so the window text (what a screen reader reads) can say what the button is for.
void RegisterFormClasses();

// Where a control sits in its parent, in pixels.
struct TPlace {
  int Left;
  int Top;
  int Width;
  int Height;
};

// Creates a visible child control with the form font. Returns the window; throws on failure.
HWND CreateControl(const char* windowClass, const char* caption, DWORD style, DWORD exStyle,
                   TPlace place, HWND parent, int id);

// Shows `caption` (a text that outlives the button) on a speed button in place of its window text.
void SetSpeedButtonCaption(HWND button, const char* caption);
// The caption a speed button shows.
std::string SpeedButtonCaption(HWND button);

// The window's position within its parent (or on the screen for a top-level window).
RECT PlaceInParent(HWND window);

// The text of a window, as the system's code page bytes.
std::string WindowText(HWND window);

// The window procedure of a form: ties the window to the object handed to CreateWindowExA and
// passes every message to that object's Receive until the window is destroyed. The form keeps its
// handle in `window_` and names this procedure its friend.
template <typename TForm>
LRESULT CALLBACK FormWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<TForm*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
    self->window_ = window;
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<TForm*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (self == nullptr) {
    return DefWindowProcA(window, message, wParam, lParam);
  }
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    self->window_ = nullptr;
    return DefWindowProcA(window, message, wParam, lParam);
  }
  return self->Receive(message, wParam, lParam);
}

}  // namespace veltrane
