// The folder picker TDirlookup: a small modal window with a folder tree, the list of drives and
// two buttons. The tree's open folder is always the process's current directory.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "form_controls.h"

namespace veltrane {

class TDirlookup {
 public:
  static constexpr char kClassName[] = "TDirlookup";

  // Creates the dialog (hidden) over `owner`, open on the process's current directory. "&Ok"
  // writes the open folder into `pickedFolder` (which must outlive the dialog); every other way
  // of closing leaves it alone.
  TDirlookup(std::string& pickedFolder, HWND owner);
  ~TDirlookup();
  TDirlookup(const TDirlookup&) = delete;
  TDirlookup& operator=(const TDirlookup&) = delete;

  // Shows the dialog at `place` (screen pixels) with its owner disabled and runs its messages
  // until it closes; its window is destroyed then.
  void ShowModal(POINT place);

  HWND Handle() const { return window_; }
  // The folder open in the tree: a path without a trailing separator, or a drive's root ("C:\").
  const std::string& OpenFolder() const { return openFolder_; }
  // The full path of each line of the tree, in order.
  const std::vector<std::string>& LinePaths() const { return paths_; }

  HWND DirectoryListBox1 = nullptr;
  HWND DriveComboBox1 = nullptr;
  HWND Button1 = nullptr;
  HWND Button2 = nullptr;

  void Button1Click();
  void Button2Click();
  void FormClose();
  // Double-click or Enter on a line: opens that line's folder.
  void DirectoryListBox1DblClick();
  // A drive picked by the user: opens its root folder.
  void DriveComboBox1Change();

  enum TControlId : int { idTree = 100, idDrives, idOk, idCancel };

 private:
  friend LRESULT CALLBACK FormWindowProc<TDirlookup>(HWND, UINT, WPARAM, LPARAM);
  LRESULT Receive(UINT message, WPARAM wParam, LPARAM lParam);
  void Command(int id, int code);
  // Makes `folder` the process's current directory and rebuilds the tree around it. When the
  // folder cannot be entered it shows the error box and changes nothing.
  bool Open(const std::string& folder);
  void FillTree();
  void ShowDriveOfOpenFolder();
  void DrawLine(const DRAWITEMSTRUCT& item) const;

  std::string& pickedFolder_;
  HWND window_ = nullptr;
  HWND owner_ = nullptr;
  std::string openFolder_;
  std::vector<std::string> drives_;
  std::vector<std::string> paths_;
  std::vector<int> levels_;
  std::size_t openLine_ = 0;
};

}  // namespace veltrane
