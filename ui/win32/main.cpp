#include <windows.h>

#include "main_window.h"
#include "message_loop.h"
#include "run_handler.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int show) {
  int status = 1;
  veltrane::RunHandler(nullptr, [&] {
    veltrane::TVeltrane window;
    window.Show(show);
    status = veltrane::RunMessageLoop();
  });
  return status;
}
