// Times the Windows main window on real trees, with veltrane-cli.exe compare on the same pairs in
// the same process's run as the peer: from a click on "&Start" to a painted, filled list; ticking
// one row with Space; scrolling a page; moving the highlight one row down by key and by a click;
// and "Select &All". Each figure is the median of several tries, printed as
// "name<TAB>seconds<TAB>rows" lines.
//
//   window_bench [--runs N] [--cli VELTRANE-CLI.EXE] SOURCE TARGET [SOURCE TARGET...]

#include <windows.h>
// commctrl.h needs the types of windows.h.
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "comparison_list.h"
#include "main_window.h"
#include "message_loop.h"

namespace {

using veltrane::TVeltrane;

double Now() {
  static const double tick = [] {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return 1.0 / static_cast<double>(frequency.QuadPart);
  }();
  LARGE_INTEGER count;
  QueryPerformanceCounter(&count);
  return static_cast<double>(count.QuadPart) * tick;
}

// Lets the window handle what the last step queued and paints it now, as a user would see it.
void Settle(HWND window) {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message != WM_QUIT) {
      veltrane::DispatchWindowMessage(message);
    }
  }
  RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs `prepare` untimed and then `step` timed (step and the paint it causes), `tries` times.
double Time(HWND window, int tries, const std::function<void(int)>& prepare,
            const std::function<void(int)>& step) {
  std::vector<double> seconds;
  for (int i = 0; i < tries; ++i) {
    prepare(i);
    Settle(window);
    const double start = Now();
    step(i);
    Settle(window);
    seconds.push_back(Now() - start);
  }
  return Median(seconds);
}

void Print(const char* name, double seconds, std::size_t rows) {
  std::printf("%s\t%.9f\t%zu\n", name, seconds, rows);
  std::fflush(stdout);
}

// One run of `veltrane-cli.exe compare SOURCE TARGET` with its output thrown away; seconds.
double RunCli(const std::string& cli, const std::string& source, const std::string& target) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE nowhere = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = nowhere;
  startup.hStdError = nowhere;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  std::string command = "\"" + cli + "\" compare \"" + source + "\" \"" + target + "\"";
  PROCESS_INFORMATION process{};
  const double start = Now();
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    std::fprintf(stderr, "window_bench: cannot start %s\n", cli.c_str());
    std::exit(1);
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  const double seconds = Now() - start;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  CloseHandle(nowhere);
  return seconds;
}

void Key(HWND list, WPARAM key) {
  PostMessageA(list, WM_KEYDOWN, key, 1);
  PostMessageA(list, WM_KEYUP, key, 0xC0000001);
}

// Makes `row` the only highlighted, focused row and brings it into view.
void Highlight(HWND list, int row) {
  LVITEMA none{};
  none.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  for (int selected = ListView_GetNextItem(list, -1, LVNI_SELECTED); selected >= 0;
       selected = ListView_GetNextItem(list, -1, LVNI_SELECTED)) {
    SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(selected),
                 reinterpret_cast<LPARAM>(&none));
  }
  LVITEMA one{};
  one.state = one.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&one));
  ListView_EnsureVisible(list, row, FALSE);
}

void Measure(const std::string& cli, const std::string& source, const std::string& target,
             int runs) {
  TVeltrane window;
  window.Show();
  HWND form = window.Handle();
  SetWindowTextA(window.cbSourcePath, source.c_str());
  SetWindowTextA(window.cbTargetPath, target.c_str());
  Settle(form);

  // The peer and the window take turns, so both see the same state of the machine.
  std::vector<double> cliSeconds;
  std::vector<double> windowSeconds;
  for (int i = 0; i < runs; ++i) {
    if (!cli.empty()) {
      cliSeconds.push_back(RunCli(cli, source, target));
    }
    // "&Start" is enabled again by a path change, as a user would by editing a path.
    windowSeconds.push_back(Time(
        form, 1, [&](int) { window.cbSourcePathChange(); },
        [&](int) { SendMessageA(window.btnStart, BM_CLICK, 0, 0); }));
  }
  const std::size_t rows = window.List().RowCount();
  if (!cli.empty()) {
    Print("cli-compare", Median(cliSeconds), rows);
  }
  Print("start-to-filled-list", Median(windowSeconds), rows);
  if (rows == 0) {
    return;
  }

  HWND list = window.lvFilelist->Handle();
  SetFocus(list);
  constexpr int kSamples = 31;
  // Rows spread over the whole list, the last but one included.
  auto sampleRow = [&](int i) {
    return static_cast<int>((rows - 2) * static_cast<std::size_t>(i) / (kSamples - 1));
  };
  Print("tick-row",
        Time(
            form, kSamples, [&](int i) { Highlight(list, sampleRow(i)); },
            [&](int) { Key(list, VK_SPACE); }),
        rows);
  Print("scroll-page",
        Time(
            form, kSamples, [&](int i) { Highlight(list, sampleRow(i)); },
            [&](int) { SendMessageA(list, WM_VSCROLL, SB_PAGEDOWN, 0); }),
        rows);
  Print("move-highlight-key",
        Time(
            form, kSamples, [&](int i) { Highlight(list, sampleRow(i)); },
            [&](int) { Key(list, VK_DOWN); }),
        rows);
  Print("move-highlight-click",
        Time(
            form, kSamples, [&](int i) { Highlight(list, sampleRow(i)); },
            [&](int i) {
              RECT place{};
              place.left = LVIR_LABEL;
              SendMessageA(list, LVM_GETITEMRECT, static_cast<WPARAM>(sampleRow(i) + 1),
                           reinterpret_cast<LPARAM>(&place));
              const LPARAM where = MAKELPARAM(place.left + 60, (place.top + place.bottom) / 2);
              PostMessageA(list, WM_LBUTTONDOWN, MK_LBUTTON, where);
              PostMessageA(list, WM_LBUTTONUP, 0, where);
            }),
        rows);
  Print("select-all",
        Time(
            form, runs, [&](int) { SendMessageA(window.Button4, BM_CLICK, 0, 0); },
            [&](int) { SendMessageA(window.Button1, BM_CLICK, 0, 0); }),
        rows);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  std::string cli;
  std::vector<std::string> roots;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--cli" && i + 1 < argc) {
      cli = argv[++i];
    } else {
      roots.push_back(arg);
    }
  }
  if (roots.empty() || roots.size() % 2 != 0) {
    std::fputs("usage: window_bench [--runs N] [--cli VELTRANE-CLI.EXE] SOURCE TARGET...\n",
               stderr);
    return 2;
  }
  for (std::size_t i = 0; i < roots.size(); i += 2) {
    Measure(cli, roots[i], roots[i + 1], runs);
  }
  return 0;
}
