// The folder picker: a small modal dialog with a folder tree, a list of the mounted file systems
// and two buttons. The tree's open folder is always the process's current directory.
#pragma once

#include <QDialog>

#include <string>
#include <vector>

class QComboBox;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace veltrane {

class TTreeLineDelegate;

class TDirlookup : public QDialog {
  Q_OBJECT

 public:
  // Item data roles of the tree's lines: the folder's path (exact bytes) and its indent level.
  static constexpr int kPathRole = Qt::UserRole;
  static constexpr int kLevelRole = Qt::UserRole + 1;

  // Opens on the process's current directory. "&Ok" writes the open folder into `pickedFolder`
  // (which must outlive the dialog); every other way of closing leaves it alone. The dialog
  // deletes itself when it closes.
  explicit TDirlookup(std::string& pickedFolder, QWidget* parent = nullptr);

  // The folder open in the tree: "/" or a path without a trailing separator.
  const std::string& OpenFolder() const { return openFolder_; }

  QListWidget* const DirectoryListBox1;
  QComboBox* const DriveComboBox1;
  QPushButton* const Button1;
  QPushButton* const Button2;

 public slots:
  void Button1Click();
  void Button2Click();
  // Double-click or Enter on a line: opens that line's folder.
  void DirectoryListBox1DblClick(QListWidgetItem* item);
  // A mounted file system picked by the user: opens its root folder.
  void DriveComboBox1Change(int index);

 protected:
  // Neither button is the cancel button: Esc does not close the dialog.
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // Makes `folder` the process's current directory and rebuilds the tree around it. When the
  // folder cannot be entered it shows the error box and changes nothing.
  bool Open(const std::string& folder);
  void FillTree();
  void ShowDriveOfOpenFolder();
  // Scrolls the tree to show the open folder's line and its first subfolders.
  void KeepOpenFolderInView();

  std::string& pickedFolder_;
  std::string openFolder_;
  std::vector<std::string> drives_;
  TTreeLineDelegate* treeLines_ = nullptr;
};

}  // namespace veltrane
