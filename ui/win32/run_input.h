// The main window's input while a long command (a comparison or a synchronisation) runs on the
// window's thread: dropped, never left queued for after the command, except for the requests to
// stop it. Everything else (paints, timers, the tooltip's mouse moves) is handled as it comes.
#pragma once

#include <windows.h>

namespace veltrane {

class TStopRequest;

class TRunInput {
 public:
  // From now until destroyed, every key, click and wheel turn that reaches the thread is dropped.
  // Esc asks `stop`; the close box, Alt+F4, `closeButton` and its Alt+C ask `stop` too and the
  // window is to be closed once the command has ended (CloseAsked). `stop` is reset for the
  // command. Nothing is handled until Poll.
  TRunInput(HWND window, HWND closeButton, TStopRequest& stop, DWORD intervalMs);
  // Hands a WM_QUIT that came meanwhile on to the message loop. What came since the last Poll is
  // the caller's to drop, with a last Poll.
  ~TRunInput();
  TRunInput(const TRunInput&) = delete;
  TRunInput& operator=(const TRunInput&) = delete;

  // True at most once every `intervalMs` (and the first time): then the caller shows its count
  // and calls Poll.
  bool Due();
  // Handles what came meanwhile. Call it from the command's progress calls.
  void Poll();
  // A close request that came as a message to the window (WM_CLOSE) during the command.
  void AskClose();
  bool CloseAsked() const { return closeAsked_; }

 private:
  // Acts on one message; false when it is input, which is then dropped.
  bool Take(const MSG& message);

  HWND window_;
  HWND closeButton_;
  TStopRequest& stop_;
  DWORD intervalMs_;
  bool polled_ = false;
  DWORD last_ = 0;
  bool closeAsked_ = false;
  bool quit_ = false;
  int quitCode_ = 0;
};

}  // namespace veltrane
