// The folder picker on its own, driven from inside its modal loop: the tree's lines, opening
// folders by double-click and Enter, a folder that cannot be entered, the drive list, and the
// three ways of closing it.
#include <windows.h>
// commctrl.h needs the types of windows.h.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "directory_entry.h"
#include "dirlookup.h"
#include "form_controls.h"
#include "main_window.h"
#include "named_cases.h"
#include "platform.h"
#include "test_tree.h"
#include "window_driver.h"

namespace veltrane {
namespace {

using test::PrintTo;
using test::TModalStep;
using test::WhenModal;

// Screen position handed to ShowModal in Run; LayoutAndSettings checks that the window's outer top
// left corner lands exactly there.
constexpr POINT kPlace{40, 30};

// Reads the tree as the list box it is, through its own messages, so the tests see the texts the
// control holds rather than the dialog's data.
std::vector<std::string> Lines(HWND tree) {
  std::vector<std::string> lines;
  const LRESULT count = SendMessageA(tree, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    const LRESULT length = SendMessageA(tree, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
    // LB_GETTEXT writes a terminating zero that LB_GETTEXTLEN does not count, hence one extra
    // byte: "alpha" has length 5 and gets a buffer of 6, cut back to 5 below.
    std::string line(static_cast<std::size_t>(length) + 1, '\0');
    SendMessageA(tree, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(line.data()));
    line.resize(static_cast<std::size_t>(length));
    lines.push_back(line);
  }
  return lines;
}

// Index of the first line equal to the text, so a level above wins over a subfolder of the same
// name. A missing line records a failure without stopping the test and gives -1, which callers
// must check before clicking.
LRESULT LineOf(HWND tree, const std::string& text) {
  const std::vector<std::string> lines = Lines(tree);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == text) {
      return static_cast<LRESULT>(i);
    }
  }
  ADD_FAILURE() << "no line " << text;
  return -1;
}

POINT MiddleOfLine(HWND tree, LRESULT line) {
  // Scrolls first: a line outside the visible part would have a rectangle outside the client area,
  // and a click there would miss it.
  SendMessageA(tree, LB_SETTOPINDEX, static_cast<WPARAM>(line), 0);
  RECT place{};
  SendMessageA(tree, LB_GETITEMRECT, static_cast<WPARAM>(line), reinterpret_cast<LPARAM>(&place));
  // The rectangle is in the tree's client coordinates. A line spanning 0 to 16 from the top with
  // left 0 gives the point {40, 8}.
  return {place.left + 40, (place.top + place.bottom) / 2};
}

void DoubleClickLine(HWND tree, const std::string& text) {
  const LRESULT line = LineOf(tree, text);
  // LineOf has already reported a missing line, so there is nothing left to click.
  if (line >= 0) {
    test::DoubleClick(tree, MiddleOfLine(tree, line));
  }
}

// Where a line's caption ends, as the tree draws it: the rightmost column that differs from the
// line's background. The same caption at the same level ends further right in bold. The focus
// frame is left out.
int CaptionEnd(HWND tree, const std::string& text) {
  const LRESULT line = LineOf(tree, text);
  SendMessageA(tree, LB_SETTOPINDEX, static_cast<WPARAM>(line), 0);
  RECT client{};
  GetClientRect(tree, &client);
  RECT place{};
  SendMessageA(tree, LB_GETITEMRECT, static_cast<WPARAM>(line), reinterpret_cast<LPARAM>(&place));
  HDC screen = GetDC(tree);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP picture = CreateCompatibleBitmap(screen, client.right, client.bottom);
  HGDIOBJ old = SelectObject(dc, picture);
  SendMessageA(tree, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
  const COLORREF background = GetPixel(dc, place.right - 3, (place.top + place.bottom) / 2);
  int end = 0;
  for (int y = place.top + 2; y < place.bottom - 2; ++y) {
    for (int x = place.left + 2; x < place.right - 3; ++x) {
      if (GetPixel(dc, x, y) != background) {
        end = std::max(end, x);
      }
    }
  }
  SelectObject(dc, old);
  DeleteObject(picture);
  DeleteDC(dc);
  ReleaseDC(tree, screen);
  return end;
}

// The drive of a path, "C:".
std::string DriveOf(const std::string& path) {
  // Holds for paths that begin with a drive letter; LevelsOf below relies on the same form when it
  // takes "C:\" as the first three characters.
  return path.substr(0, 2);
}

// Makes a small folder tree the current directory, from which the picker starts. A test passes Run
// a list of steps; each step is called with the window it waits for, while ShowModal is still
// running, and what OK handed back is read from picked_ afterwards.
class Dirlookup : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.Folder("alpha/deep");
    tree_.Folder("Beta");
    tree_.Folder("gamma");
    tree_.Folder(".config");
    tree_.Folder("Hidden");
    // Hidden and System are there to be left out of the tree, as is file.txt; deep lies one level
    // too low to be listed from the root.
    tree_.SetAttributes("Hidden", faHidden);
    tree_.Folder("System");
    tree_.SetAttributes("System", faSysFile);
    tree_.File("file.txt", "not a folder");
    ASSERT_TRUE(SetCurrentDirectoryA(tree_.Root().c_str()));
    // Read back from the system instead of taken from tree_, so that later comparisons with
    // CurrentDirectory() use the same spelling.
    root_ = CurrentDirectory();
    // No folder can have this name, as '<' is not allowed in one, so a picker that wrote nothing
    // can be told from one that handed back a path.
    picked_ = "<untouched>";
  }

  // Opens a picker on `folder` and runs `steps` on it (and on what they open) until it closes.
  void Run(const std::string& folder, std::vector<TModalStep> steps) {
    ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str())) << folder;
    // Must come before ShowModal, which does not return until the dialog has closed; the steps are
    // what closes it.
    WhenModal(std::move(steps));
    {
      // The inner block destroys the dialog before the checks that follow. It gets picked_ at
      // construction and reports its choice through it.
      TDirlookup dialog(picked_, nullptr);
      dialog.ShowModal(kPlace);
      EXPECT_EQ(dialog.Handle(), nullptr) << "the dialog's window outlived its close";
    }
    // Checked once the loop has ended, so that steps left waiting because the dialog closed too
    // soon do not go unnoticed.
    EXPECT_TRUE(test::ModalStepsDone());
    test::Pump();
  }

  static HWND Tree(HWND dialog) { return GetDlgItem(dialog, TDirlookup::idTree); }
  static HWND Drives(HWND dialog) { return GetDlgItem(dialog, TDirlookup::idDrives); }
  // Sent, not posted: the button has handled the click by the time this returns. A step list has
  // to end by closing the dialog, with this or another way, or Run would not come back.
  static void Ok(HWND dialog) {
    SendMessageA(GetDlgItem(dialog, TDirlookup::idOk), BM_CLICK, 0, 0);
  }
  // Ties an action to the picker's window class. Steps for other windows, such as an error box,
  // are written out with their own class name.
  static TModalStep Step(std::function<void(HWND)> act) {
    return {TDirlookup::kClassName, std::move(act)};
  }

  // The lines from the drive's root down to `folder`: "C:\", then one per level.
  static std::vector<std::string> LevelsOf(const std::string& folder) {
    // For "C:\work\alpha" this starts with "C:\" and looks on from index 3: the separator at 7
    // gives "work", and no further one gives "alpha". A bare "C:\" skips the loop and stays a
    // single level. The search goes by bytes, so the tests use it on root_ and spell out
    // double-byte names themselves.
    std::vector<std::string> levels{folder.substr(0, 3)};
    std::size_t start = 3;
    while (start < folder.size()) {
      const std::size_t end = folder.find('\\', start);
      // Without a further separator the count is npos, which makes substr take the rest of the
      // string.
      levels.push_back(folder.substr(start, end == std::string::npos ? end : end - start));
      if (end == std::string::npos) {
        break;
      }
      start = end + 1;
    }
    return levels;
  }

  // Drops the levels above the test root, which depend on the machine, and keeps the root's own
  // line first. With the root at "C:\tmp\t1" there are three levels, two are skipped and the
  // result begins with "t1".
  std::vector<std::string> LinesBelowRoot(HWND dialog) const {
    const std::vector<std::string> lines = Lines(Tree(dialog));
    const std::size_t skip = LevelsOf(root_).size() - 1;
    // The smaller of the two numbers keeps the start inside the vector when the tree shows fewer
    // lines than expected.
    return {lines.begin() + static_cast<std::ptrdiff_t>(std::min(skip, lines.size())), lines.end()};
  }

  test::TCurrentDirectoryGuard directory_;
  test::TTestTree tree_;
  std::string root_;
  std::string picked_;
};

// The outer size includes the frame, while the controls' places are left, top, right and bottom
// within the dialog.
TEST_F(Dirlookup, LayoutAndSettings) {
  Run(root_, {Step([&](HWND dialog) {
        EXPECT_EQ(test::Text(dialog), "Select a Directory");
        RECT outer;
        GetWindowRect(dialog, &outer);
        EXPECT_EQ(outer.left, kPlace.x);
        EXPECT_EQ(outer.top, kPlace.y);
        EXPECT_EQ(outer.right - outer.left, 219);
        EXPECT_EQ(outer.bottom - outer.top, 285);
        EXPECT_EQ(GetWindowLongPtrA(dialog, GWL_STYLE) &
                      (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX),
                  WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
        // A null caption means the text is not compared: the drive list shows the current drive,
        // which is no fixed caption.
        const struct {
          int Id;
          RECT Place;
          const char* Caption;
        } controls[] = {{TDirlookup::idTree, {8, 8, 203, 198}, ""},
                        {TDirlookup::idDrives, {7, 200, 205, 219}, nullptr},
                        {TDirlookup::idOk, {28, 228, 103, 253}, "&Ok"},
                        {TDirlookup::idCancel, {108, 228, 183, 253}, "&Cancel"}};
        for (const auto& control : controls) {
          HWND window = GetDlgItem(dialog, control.Id);
          const RECT place = PlaceInParent(window);
          EXPECT_EQ(place.left, control.Place.left) << control.Id;
          EXPECT_EQ(place.top, control.Place.top) << control.Id;
          EXPECT_EQ(place.right, control.Place.right) << control.Id;
          EXPECT_EQ(place.bottom, control.Place.bottom) << control.Id;
          if (control.Caption != nullptr) {
            EXPECT_EQ(test::Text(window), control.Caption);
          }
        }
        for (const int button : {TDirlookup::idOk, TDirlookup::idCancel}) {
          // BS_PUSHBUTTON is 0, so the type bits have to be cut out and compared; a plain bit test
          // could not tell a default button apart.
          EXPECT_EQ(GetWindowLongPtrA(GetDlgItem(dialog, button), GWL_STYLE) & BS_TYPEMASK,
                    BS_PUSHBUTTON);
        }
        EXPECT_EQ(SendMessageA(Tree(dialog), LB_GETITEMHEIGHT, 0, 0), 16);
        Ok(dialog);
      })});
}

// Focus starts on the drive list, and four Tabs lead round through the tree, "&Ok" and "&Cancel"
// back to it. Esc is the last thing the first step does; the second step can run only if the
// picker is still there.
TEST_F(Dirlookup, FocusOrderAndEscapeDoesNotCloseIt) {
  std::vector<int> order;
  Run(root_, {Step([&](HWND dialog) {
                EXPECT_EQ(GetFocus(), Drives(dialog));
                for (int i = 0; i < 4; ++i) {
                  test::PressKey(VK_TAB);
                  order.push_back(GetDlgCtrlID(GetFocus()));
                }
                SetFocus(Tree(dialog));
                test::PressKey(VK_ESCAPE);
              }),
              Step([&](HWND dialog) {
                // Still open after Esc: only "&Ok", "&Cancel" and the close box close it.
                EXPECT_EQ(picked_, "<untouched>");
                Ok(dialog);
              })});
  EXPECT_EQ(order, (std::vector<int>{TDirlookup::idTree, TDirlookup::idOk, TDirlookup::idCancel,
                                     TDirlookup::idDrives}));
}

TEST_F(Dirlookup, ListsTheLevelsThenTheVisibleSubfoldersInNameOrder) {
  Run(root_, {Step([&](HWND dialog) {
        // For a root of "C:\tmp\t1" the list is "C:\", "tmp", "t1" and then the four names, with
        // the highlight on index 2.
        std::vector<std::string> expected = LevelsOf(root_);
        // The locale's order without case (byte order would put Beta first); hidden, system and
        // plain files left out; a leading dot is an ordinary name.
        for (const char* name : {".config", "alpha", "Beta", "gamma"}) {
          expected.emplace_back(name);
        }
        EXPECT_EQ(Lines(Tree(dialog)), expected);
        // The open folder's line is the highlighted one.
        EXPECT_EQ(SendMessageA(Tree(dialog), LB_GETCURSEL, 0, 0),
                  static_cast<LRESULT>(LevelsOf(root_).size() - 1));
        Ok(dialog);
      })});
}

TEST_F(Dirlookup, OkWithoutOpeningReturnsTheStartFolderNotTheHighlightedOne) {
  Run(root_, {Step([&](HWND dialog) {
        HWND tree = Tree(dialog);
        // A single click moves the highlight and nothing else; the current directory, and with it
        // the result, stays where it was.
        test::Click(tree, MiddleOfLine(tree, LineOf(tree, "gamma")));
        EXPECT_EQ(SendMessageA(tree, LB_GETCURSEL, 0, 0), LineOf(tree, "gamma"));
        EXPECT_EQ(CurrentDirectory(), root_);
        Ok(dialog);
      })});
  EXPECT_EQ(picked_, root_);
}

// The parameter is true for Enter and false for a double-click.
class DirlookupOpening : public Dirlookup, public ::testing::WithParamInterface<bool> {};

TEST_P(DirlookupOpening, OpeningALineMovesTheCurrentDirectory) {
  const bool byKeyboard = GetParam();
  const std::string alpha = root_ + "\\alpha";
  Run(root_, {Step([&](HWND dialog) {
                HWND tree = Tree(dialog);
                if (byKeyboard) {
                  SetFocus(tree);
                  // Setting the selection by message only highlights the line; the Enter that
                  // follows is what opens it.
                  SendMessageA(tree, LB_SETCURSEL, LineOf(tree, "alpha"), 0);
                  test::PressKey(VK_RETURN);
                } else {
                  DoubleClickLine(tree, "alpha");
                }
              }),
              Step([&](HWND dialog) {
                EXPECT_EQ(CurrentDirectory(), alpha);
                // Opening alpha leaves its own levels and subfolders: the siblings Beta and gamma
                // are gone, and deep has appeared.
                EXPECT_EQ(LinesBelowRoot(dialog),
                          (std::vector<std::string>{LevelsOf(root_).back(), "alpha", "deep"}));
                Ok(dialog);
              })});
  EXPECT_EQ(picked_, alpha);
}

INSTANTIATE_TEST_SUITE_P(Ways, DirlookupOpening, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& way) {
                           return way.param ? "Enter" : "DoubleClick";
                         });

// Climbs in two moves from alpha\deep: first to the line of the level above, then straight to the
// drive's root. The root keeps its separator because "C:" alone means the current directory of
// that drive.
TEST_F(Dirlookup, OpeningALevelGoesUpAndTheRootEndsInTheSeparator) {
  const std::string drive = DriveOf(root_) + "\\";
  Run(root_ + "\\alpha\\deep",
      {Step([&](HWND dialog) { DoubleClickLine(Tree(dialog), "alpha"); }), Step([&](HWND dialog) {
         EXPECT_EQ(CurrentDirectory(), root_ + "\\alpha");
         DoubleClickLine(Tree(dialog), drive);
       }),
       Step([&](HWND dialog) {
         EXPECT_EQ(CurrentDirectory(), drive);
         EXPECT_EQ(Lines(Tree(dialog)).front(), drive);
         Ok(dialog);
       })});
  EXPECT_EQ(picked_, drive);
}

TEST_F(Dirlookup, AFolderThatCannotBeEnteredShowsTheErrorBoxAndChangesNothing) {
  std::vector<std::string> before;
  std::string shown;
  Run(root_, {Step([&](HWND dialog) {
                before = Lines(Tree(dialog));
                // Removed after the tree was filled: its line is still there.
                ASSERT_TRUE(RemoveDirectoryA((root_ + "\\gamma").c_str()));
                DoubleClickLine(Tree(dialog), "gamma");
              }),
              {"#32770",
               [&](HWND box) {
                 shown = test::StaticTexts(box);
                 SendMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
               }},
              Step([&](HWND dialog) {
                EXPECT_EQ(CurrentDirectory(), root_);
                // The folder that is gone is taken out of the tree.
                std::vector<std::string> expected = before;
                expected.erase(std::find(expected.begin(), expected.end(), "gamma"));
                EXPECT_EQ(Lines(Tree(dialog)), expected);
                EXPECT_EQ(SendMessageA(Tree(dialog), LB_GETCURSEL, 0, 0),
                          static_cast<LRESULT>(LevelsOf(root_).size()) - 1);
                Ok(dialog);
              })});
  EXPECT_NE(shown.find("gamma"), std::string::npos) << shown;
  EXPECT_EQ(picked_, root_);
}

// The open folder, the one "&Ok" returns, is drawn in bold, and only it: a line merely
// highlighted, or the same folder as a subfolder of the open one, is drawn plain.
TEST_F(Dirlookup, TheOpenFolderIsDrawnApartFromTheOthers) {
  int asOpen = 0;
  int asSubfolder = 0;
  Run(root_ + "\\alpha", {Step([&](HWND dialog) {
                            // Another line highlighted: the open folder's line is told apart by its
                            // caption alone.
                            SendMessageA(Tree(dialog), LB_SETCURSEL,
                                         static_cast<WPARAM>(LineOf(Tree(dialog), "deep")), 0);
                            asOpen = CaptionEnd(Tree(dialog), "alpha");
                            DoubleClickLine(Tree(dialog), LevelsOf(root_).back());
                          }),
                          Step([&](HWND dialog) {
                            EXPECT_EQ(CurrentDirectory(), root_);
                            // Now a subfolder of the open folder, and not highlighted either.
                            asSubfolder = CaptionEnd(Tree(dialog), "alpha");
                            Ok(dialog);
                          })});
  EXPECT_GT(asOpen, asSubfolder);
  EXPECT_GT(asSubfolder, 0);
}

class DirlookupClosing : public Dirlookup, public ::testing::WithParamInterface<bool> {};

// Beta is opened first, so that the current directory differs from the start folder and a result
// handed back by mistake would show.
TEST_P(DirlookupClosing, CancelAndTheCloseBoxHandBackNothing) {
  const bool closeBox = GetParam();
  Run(root_,
      {Step([&](HWND dialog) { DoubleClickLine(Tree(dialog), "Beta"); }), Step([&](HWND dialog) {
         if (closeBox) {
           // Posted, so the step returns before the dialog's own loop handles the close.
           PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
         } else {
           SendMessageA(GetDlgItem(dialog, TDirlookup::idCancel), BM_CLICK, 0, 0);
         }
       })});
  EXPECT_EQ(picked_, "<untouched>");
  // The directory the dialog moved to stays: the next picker starts there.
  EXPECT_EQ(CurrentDirectory(), root_ + "\\Beta");
}

INSTANTIATE_TEST_SUITE_P(Ways, DirlookupClosing, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& way) {
                           return way.param ? "CloseBox" : "Cancel";
                         });

TEST_F(Dirlookup, DriveListShowsTheDrivesAndOpensThePickedOne) {
  // tools/wine-run maps T: to an empty folder of the run's own.
  const char* testDrive = std::getenv("VELTRANE_TEST_DRIVE");
  if (testDrive == nullptr) {
    GTEST_SKIP() << "no test drive (VELTRANE_TEST_DRIVE)";
  }
  // The drive list shows lower-case letters, so "T:" is looked for as "t:". The cast to unsigned
  // char keeps tolower within the range it accepts.
  std::string letter(1, static_cast<char>(std::tolower(static_cast<unsigned char>(testDrive[0]))));
  Run(root_, {Step([&](HWND dialog) {
                HWND drives = Drives(dialog);
                std::vector<std::string> shown;
                for (LRESULT i = 0; i < SendMessageA(drives, CB_GETCOUNT, 0, 0); ++i) {
                  char text[16] = {};
                  SendMessageA(drives, CB_GETLBTEXT, static_cast<WPARAM>(i),
                               reinterpret_cast<LPARAM>(text));
                  shown.emplace_back(text);
                }
                EXPECT_NE(std::find(shown.begin(), shown.end(), letter + ":"), shown.end());
                // Holds when the test tree lies on drive C:, as the list starts on the current
                // directory's drive.
                EXPECT_EQ(test::Text(drives), "c:");
                SetFocus(drives);
                // Typing a drive's letter picks its entry. The message is posted, so the dialog's
                // loop opens the drive after this step has ended.
                PostMessageA(drives, WM_CHAR, static_cast<WPARAM>(letter[0]), 1);
              }),
              Step([&](HWND dialog) {
                // The variable has to be a letter and a colon without a separator, in the case the
                // system reports.
                EXPECT_EQ(CurrentDirectory(), std::string(testDrive) + "\\");
                EXPECT_EQ(Lines(Tree(dialog)).front(), std::string(testDrive) + "\\");
                EXPECT_EQ(test::Text(Drives(dialog)), letter + ":");
                Ok(dialog);
              })});
  EXPECT_EQ(picked_, std::string(testDrive) + "\\");
}

// Names in a double-byte code page: the trailing byte of "\x95\x5C" is the code of '\'. Runs with
// the Japanese locale (code page 932); skipped under any other.
class Win32WindowDoubleByte : public Dirlookup {
 protected:
  void SetUp() override {
    if (GetACP() != 932) {
      // With this variable set, a wrong code page is a failure instead of a skip, so a run meant
      // for these names cannot pass without testing them. Either way SetUp ends here, no folders
      // are made and the test body does not run.
      if (std::getenv("VELTRANE_EXPECT_DBCS") != nullptr) {
        FAIL() << "the code page is " << GetACP() << ", not 932";
      }
      GTEST_SKIP() << "needs code page 932";
    }
    Dirlookup::SetUp();
  }
};

TEST_F(Win32WindowDoubleByte, APickedFolderWhoseTrailingByteIsTheSeparatorIsOneLevel) {
  // Three bytes but two characters. Cutting the path at each 0x5C byte would break the name after
  // \x95, and the tree would not show it as one line.
  const std::string name = "a\x95\x5C";
  tree_.Folder(name + "/deep");
  const std::string folder = root_ + "\\" + name;
  Run(root_,
      {Step([&](HWND dialog) { DoubleClickLine(Tree(dialog), name); }), Step([&](HWND dialog) {
         EXPECT_EQ(CurrentDirectory(), folder);
         EXPECT_EQ(LinesBelowRoot(dialog),
                   (std::vector<std::string>{LevelsOf(root_).back(), name, "deep"}));
         Ok(dialog);
       })});
  EXPECT_EQ(picked_, folder);
}

TEST_F(Win32WindowDoubleByte, TheMainWindowComparesAndShowsSuchFoldersExactly) {
  const std::string name = "b\x95\x5C";
  // One time for both: two files written a moment apart may fall in two 2-second steps.
  const std::int64_t written = test::LocalTime(2026, 10, 1, 8, 0, 0);
  tree_.File("S/" + name + "/x.txt", "x", written);
  tree_.File("T/" + name + "/x.txt", "x", written);
  const std::string source = tree_.Path("S");
  TVeltrane window;
  window.Show();
  test::TypeInto(window.cbSourcePath, source);
  test::TypeInto(window.cbTargetPath, tree_.Path("T"));
  SendMessageA(window.btnStart, BM_CLICK, 0, 0);
  test::Pump();
  // One row marked "=" means that the two copies were found as a pair under the double-byte
  // folder; the folder cell has to keep the trailing byte as well.
  ASSERT_EQ(window.List().RowCount(), 1u);
  EXPECT_EQ(test::CellText(window.lvFilelist->Handle(), 0, 1), source + "\\" + name);
  EXPECT_EQ(test::CellText(window.lvFilelist->Handle(), 0, 4), "=");
}

// A name of two double-byte characters (Japanese) shows as itself: the window's fonts are of the
// code page's character set, so the system draws them with a font that has its characters.
TEST_F(Win32WindowDoubleByte, TheWindowsFontsAreOfTheCodePagesCharacterSet) {
  const std::string name = "\x93\xFA\x96\x7B.txt";  // 日本.txt
  tree_.File("S/" + name, "x");
  TVeltrane window;
  window.Show();
  test::TypeInto(window.cbSourcePath, tree_.Path("S"));
  test::TypeInto(window.cbTargetPath, tree_.Path("T"));
  SendMessageA(window.btnStart, BM_CLICK, 0, 0);
  test::Pump();
  ASSERT_EQ(window.List().RowCount(), 1u);
  EXPECT_EQ(test::CellText(window.lvFilelist->Handle(), 0, 0), name);
  for (HWND control :
       {window.lvFilelist->Handle(), window.cbSourcePath, window.btnStart, window.lblStatus}) {
    LOGFONTA font{};
    GetObjectA(reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0)), sizeof font,
               &font);
    EXPECT_EQ(font.lfCharSet, SHIFTJIS_CHARSET) << test::Text(control);
  }
}

}  // namespace
}  // namespace veltrane
