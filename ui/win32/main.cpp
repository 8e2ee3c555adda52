#include <windows.h>

#include <cstring>

#include "main_window.h"
#include "message_loop.h"
#include "run_handler.h"
#include "veltrane_version.h"

namespace {

// A window program has no console of its own: the text goes to the standard output it was given
// (a pipe or a file), else to the console of the shell that started it, else into a message box.
bool WriteAll(HANDLE out, const char* text) {
  if (out == nullptr || out == INVALID_HANDLE_VALUE) {
    return false;
  }
  const DWORD length = static_cast<DWORD>(std::strlen(text));
  DWORD written = 0;
  return WriteFile(out, text, length, &written, nullptr) && written == length;
}

void Answer(const char* text) {
  if (WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), text)) {
    return;
  }
  if (AttachConsole(ATTACH_PARENT_PROCESS)) {
    HANDLE console = CreateFileA("CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    const bool written = WriteAll(console, text);
    if (console != INVALID_HANDLE_VALUE) {
      CloseHandle(console);
    }
    if (written) {
      return;
    }
  }
  MessageBoxA(nullptr, text, "Veltrane", MB_OK | MB_ICONINFORMATION);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR arguments, int show) {
  // The window reads no command line; only these two are answered, without opening it.
  if (std::strcmp(arguments, "--version") == 0) {
    Answer("veltrane " VELTRANE_VERSION "\n");
    return 0;
  }
  if (std::strcmp(arguments, "--help") == 0) {
    Answer(
        "usage: veltrane [--help | --version]\n"
        "Opens the window that compares two folder trees. See veltrane(1).\n");
    return 0;
  }
  int status = 1;
  veltrane::RunHandler(nullptr, [&] {
    veltrane::TVeltrane window;
    window.Show(show);
    status = veltrane::RunMessageLoop();
  });
  return status;
}
