// Drives the program's real windows from a test as a user does: messages through the program's
// own message loop, keyboard input through SendInput, and modal windows answered from a thread
// timer while they run their own loops.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace veltrane::test {

// Handles every message waiting in the thread's queue the way the program's loop does, and the
// ones those lead to. WM_QUIT (from a closed main window) is taken and dropped.
void Pump();

// One action on a modal window: run when a visible, enabled top-level window of this thread with
// `windowClass` ("#32770" for the system's dialogs and message boxes) is open.
struct TModalStep {
  std::string WindowClass;
  std::function<void(HWND modal)> Act;
};

// Runs `steps` one after the other, each on the first timer tick that finds its window. A step
// may open another modal window (which the next step then answers). Fails the running test when
// a step's window does not come within a generous wait, and then closes what it can.
void WhenModal(std::vector<TModalStep> steps);
// True when every step given to WhenModal has run.
bool ModalStepsDone();

// Presses and releases `key` with the modifier keys held, as real input to the focus window.
void PressKey(WORD key, std::vector<WORD> modifiers = {});
// The same input, left waiting in the queue for whoever looks at the messages next.
void QueueKey(WORD key, std::vector<WORD> modifiers = {});

// Replaces a path box's text by typing, as the user does: select all, then the characters (an
// empty text by Backspace).
void TypeInto(HWND box, const std::string& text);

// The entries of a box's drop-down history, top first.
std::vector<std::string> History(HWND box);

// A left click (down and up) at `point` in a window's client area, as mouse messages, with the
// MK_ flags given (MK_CONTROL for Ctrl).
void Click(HWND window, POINT point, WPARAM keys = 0);
void DoubleClick(HWND window, POINT point);

// The window's text; a list view cell's text; the texts of a window's STATIC children.
std::string Text(HWND window);
std::string CellText(HWND list, int row, int column);
std::string StaticTexts(HWND window);

// Puts the process's current directory back when it goes out of scope.
class TCurrentDirectoryGuard {
 public:
  TCurrentDirectoryGuard();
  ~TCurrentDirectoryGuard();
  TCurrentDirectoryGuard(const TCurrentDirectoryGuard&) = delete;
  TCurrentDirectoryGuard& operator=(const TCurrentDirectoryGuard&) = delete;

 private:
  std::string saved_;
};

}  // namespace veltrane::test
