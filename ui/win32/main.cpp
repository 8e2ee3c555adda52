#include <windows.h>
// commctrl.h needs the types of windows.h.
#include <commctrl.h>

#include "error_box.h"
#include "main_window.h"
#include "message_loop.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int show) {
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES |
                                                      ICC_BAR_CLASSES | ICC_TAB_CLASSES};
  InitCommonControlsEx(&controls);
  int status = 1;
  veltrane::RunHandler(nullptr, [&] {
    veltrane::TVeltrane window;
    window.Show(show);
    status = veltrane::RunMessageLoop();
  });
  return status;
}
