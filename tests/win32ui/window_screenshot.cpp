// Takes a picture of the real Windows window after comparing a small demo tree, with the rows
// whose source copy is newer ticked: the README's screenshot of the Windows program. The picture
// is copied from the window's own device context (PrintWindow draws nothing under Wine).
// Usage: window_screenshot FILE.bmp
#include <windows.h>
// commctrl.h needs the types of windows.h.
#include <commctrl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "main_window.h"
#include "platform.h"
#include "test_tree.h"
#include "window_driver.h"

using namespace veltrane;

namespace {

bool SaveBitmap(HWND window, const char* file) {
  RECT outer;
  GetWindowRect(window, &outer);
  const int width = outer.right - outer.left;
  const int height = outer.bottom - outer.top;
  HDC source = GetWindowDC(window);
  HDC copy = CreateCompatibleDC(source);
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = width;
  format.bmiHeader.biHeight = height;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 24;
  format.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP picture = CreateDIBSection(copy, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(copy, picture);
  BitBlt(copy, 0, 0, width, height, source, 0, 0, SRCCOPY);
  GdiFlush();
  const DWORD rowBytes = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
  const DWORD imageBytes = rowBytes * static_cast<DWORD>(height);
  BITMAPFILEHEADER header{};
  header.bfType = 0x4D42;
  header.bfOffBits = sizeof header + sizeof format.bmiHeader;
  header.bfSize = header.bfOffBits + imageBytes;
  bool saved = false;
  if (FILE* out = std::fopen(file, "wb")) {
    saved = std::fwrite(&header, sizeof header, 1, out) == 1 &&
            std::fwrite(&format.bmiHeader, sizeof format.bmiHeader, 1, out) == 1 &&
            std::fwrite(bits, imageBytes, 1, out) == 1;
    saved = std::fclose(out) == 0 && saved;
  }
  SelectObject(copy, old);
  DeleteObject(picture);
  DeleteDC(copy);
  ReleaseDC(window, source);
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: window_screenshot FILE.bmp\n");
    return 2;
  }
  std::string file = argv[1];
  test::TTestTree tree;
  test::MakeDemoFolders(tree);

  // Relative roots keep the folder cells short enough to read in the picture.
  if (ChangeDirectory(tree.Root())) {
    return 1;
  }
  TVeltrane window;
  window.Show();
  SetForegroundWindow(window.Handle());
  test::TypeInto(window.cbSourcePath, "Projects");
  test::TypeInto(window.cbTargetPath, "Backup");
  SendMessageA(window.btnStart, BM_CLICK, 0, 0);
  SendMessageA(window.Button2, BM_CLICK, 0, 0);
  HWND list = window.lvFilelist->Handle();
  SetFocus(list);
  LVITEMA first{};
  first.state = first.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageA(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&first));
  // Let the window paint everything before the picture is taken.
  for (int i = 0; i < 10; ++i) {
    test::Pump();
    RedrawWindow(window.Handle(), nullptr, nullptr,
                 RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
    Sleep(50);
  }
  return SaveBitmap(window.Handle(), file.c_str()) ? 0 : 1;
}
