/*
 * Lets the user browse by really changing the process's current directory. A tree line or a
 * mounted file system picked by the user goes through Open(), which moves there, rereads the
 * resulting path into openFolder_ and rebuilds the tree and the combo box from it. Each tree line
 * carries its path bytes and its level as item data, which the delegate uses to indent and the
 * double-click handler to navigate. The caller's string is written only by Button1Click.
 */
#include "dirlookup.h"

#include <QComboBox>
#include <QFont>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>

#include <algorithm>
#include <string_view>
#include <system_error>

#include "directory_entry.h"
#include "error_box.h"
#include "form_font.h"
#include "join_path.h"
#include "line_height_delegate.h"
#include "mounted_folders.h"
#include "name_list.h"
#include "platform.h"
#include "run_handler.h"

namespace veltrane {

namespace {

constexpr int kLineHeight = 16;
// The widest indent per level, in pixels; FillTree narrows it for deep trees.
constexpr int kIndentStep = 10;

// For display only: bytes that are not valid UTF-8 become replacement characters, so a path cannot
// be recovered from the text. Paths travel as Bytes() in the item data instead.
QString Text(std::string_view bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QByteArray Bytes(const std::string& text) {
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// The folders from the root down to `folder`, each a full path: "/", "/home", "/home/ann".
std::vector<std::string> Levels(const std::string& folder) {
  std::vector<std::string> levels{std::string(1, kSeparator)};
  // For "/home/ann" the first separator after the root is at 5, giving "/home"; the next search
  // finds none, so substr takes the whole path, and the loop ends after adding it.
  for (std::size_t next = folder.find(kSeparator, 1);; next = folder.find(kSeparator, next + 1)) {
    std::string level = folder.substr(0, next);
    // For the root itself the only level found is "/", which is already in the list.
    if (level.size() > 1) {
      levels.push_back(std::move(level));
    }
    if (next == std::string::npos) {
      return levels;
    }
  }
}

// "/home/ann" gives "ann"; the root stays "/", since cutting after its separator would leave an
// empty caption.
std::string LastPart(const std::string& path) {
  const std::size_t cut = path.find_last_of(kSeparator);
  return path.size() <= 1 || cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

// Draws each line of the tree indented by its level, at the tree's fixed line height.
class TTreeLineDelegate : public TLineHeightDelegate {
 public:
  explicit TTreeLineDelegate(QObject* parent) : TLineHeightDelegate(kLineHeight, parent) {}

  void SetIndentStep(int step) { step_ = step; }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    // Only the left edge moves, so the base class draws the line in what remains to the right of
    // the indent.
    QStyleOptionViewItem indented(option);
    indented.rect.adjust(Indent(index), 0, 0, 0);
    TLineHeightDelegate::paint(painter, indented, index);
  }

  // The width includes the indent that paint() takes from the left; without it a line would be
  // reported narrower than it is drawn.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QSize natural = TLineHeightDelegate::sizeHint(option, index);
    return {natural.width() + Indent(index), natural.height()};
  }

 private:
  int Indent(const QModelIndex& index) const {
    return index.data(TDirlookup::kLevelRole).toInt() * step_;
  }

  int step_ = kIndentStep;
};

TDirlookup::TDirlookup(std::string& pickedFolder, QWidget* parent)
    : QDialog(parent),
      DirectoryListBox1(new QListWidget(this)),
      DriveComboBox1(new QComboBox(this)),
      Button1(new QPushButton(QStringLiteral("&Ok"), this)),
      Button2(new QPushButton(QStringLiteral("&Cancel"), this)),
      pickedFolder_(pickedFolder) {
  setObjectName(QStringLiteral("Dirlookup"));
  // The dialog must therefore be created with new, and after it closes the result is read from the
  // caller's string, not from the dialog.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Select a Directory"));
  setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  setSizeGripEnabled(false);
  setFont(FormFont());
  resize(219, 285);

  DirectoryListBox1->setObjectName(QStringLiteral("DirectoryListBox1"));
  DirectoryListBox1->setGeometry(8, 8, 195, 190);
  DirectoryListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
  DirectoryListBox1->setUniformItemSizes(true);
  // The view does not take ownership of a delegate; the parent given here deletes it.
  treeLines_ = new TTreeLineDelegate(DirectoryListBox1);
  DirectoryListBox1->setItemDelegate(treeLines_);
  DirectoryListBox1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DirectoryListBox1->installEventFilter(this);

  DriveComboBox1->setObjectName(QStringLiteral("DriveComboBox1"));
  DriveComboBox1->setGeometry(7, 200, 198, 19);

  // In a QDialog push buttons are auto-default, so Enter could press one of them; here Enter is
  // left to open the highlighted folder.
  for (QPushButton* button : {Button1, Button2}) {
    button->setAutoDefault(false);
    button->setDefault(false);
  }
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(28, 228, 75, 25);
  Button2->setObjectName(QStringLiteral("Button2"));
  Button2->setGeometry(108, 228, 75, 25);

  setTabOrder(DriveComboBox1, DirectoryListBox1);
  setTabOrder(DirectoryListBox1, Button1);
  setTabOrder(Button1, Button2);

  connect(Button1, &QPushButton::clicked, this, &TDirlookup::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TDirlookup::Button2Click);
  connect(DirectoryListBox1, &QListWidget::itemDoubleClicked, this,
          &TDirlookup::DirectoryListBox1DblClick);
  // activated comes only from the user's choice, even of the entry already shown, so picking the
  // current file system again goes to its root.
  connect(DriveComboBox1, &QComboBox::activated, this, &TDirlookup::DriveComboBox1Change);

  drives_ = MountedFolders();
  for (const std::string& drive : drives_) {
    // Entries are added in the order of drives_, so a combo box index is also an index into
    // drives_.
    DriveComboBox1->addItem(Text(drive), Bytes(drive));
  }

  openFolder_ = CurrentDirectory();
  if (openFolder_.empty()) {
    // The current directory was removed under us: show the root without moving there.
    openFolder_ = std::string(1, kSeparator);
  }
  FillTree();
  ShowDriveOfOpenFolder();
}

void TDirlookup::Button1Click() {
  RunHandler(this, [&] {
    pickedFolder_ = openFolder_;
    accept();
  });
}

void TDirlookup::Button2Click() {
  RunHandler(this, [&] { reject(); });
}

void TDirlookup::DirectoryListBox1DblClick(QListWidgetItem* item) {
  RunHandler(this, [&] {
    if (item == nullptr) {
      return;
    }
    // Copied out before Open(), which on success clears the tree and deletes the item. After a
    // failed Open() the tree is untouched and the item can still be used.
    const std::string path = item->data(kPathRole).toByteArray().toStdString();
    // The open folder's own line is at the level of its last part.
    const int openLevel = static_cast<int>(Levels(openFolder_).size()) - 1;
    // With "/home/ann" open, openLevel is 2: its subfolders are at level 3 and count as below,
    // while "/home" at level 1 does not. A line goes only if its folder is missing, not if it
    // merely cannot be entered.
    const bool below = item->data(kLevelRole).toInt() > openLevel;
    if (!Open(path) && below && ProbeFolder(path) == TFolderState::Missing) {
      // A subfolder removed since the tree was filled: its line goes, after the error box.
      delete DirectoryListBox1->takeItem(DirectoryListBox1->row(item));
      // The tree starts with one line per level, so the open folder's level is also its row.
      DirectoryListBox1->setCurrentRow(openLevel);
    }
  });
}

void TDirlookup::DriveComboBox1Change(int index) {
  RunHandler(this, [&] {
    if (index < 0 || static_cast<std::size_t>(index) >= drives_.size()) {
      return;
    }
    if (!Open(drives_[static_cast<std::size_t>(index)])) {
      // The combo box already shows the refused choice; this puts back the one that matches the
      // open folder.
      ShowDriveOfOpenFolder();
    }
  });
}

void TDirlookup::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // Returning before the base class matters: QDialog would turn Esc into reject().
    event->ignore();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool TDirlookup::eventFilter(QObject* watched, QEvent* event) {
  if (watched == DirectoryListBox1 && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Enter on the numeric keypad carries KeypadModifier, which is masked out so that both keys
    // work; with Ctrl, Shift or Alt the key passes on.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      DirectoryListBox1DblClick(DirectoryListBox1->currentItem());
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

bool TDirlookup::Open(const std::string& folder) {
  if (const std::error_code error = ChangeDirectory(folder)) {
    ShowErrorBox(this, QStringLiteral("Cannot open the folder %1:\n%2")
                           .arg(Text(folder), QString::fromLocal8Bit(error.message().c_str())));
    return false;
  }
  // The system's own name of the new current directory (links resolved) is what "&Ok" returns.
  const std::string now = CurrentDirectory();
  // If the new directory's name cannot be read, the path asked for stands in.
  openFolder_ = now.empty() ? folder : now;
  FillTree();
  ShowDriveOfOpenFolder();
  return true;
}

void TDirlookup::FillTree() {
  DirectoryListBox1->clear();
  const QIcon openIcon = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closedIcon = style()->standardIcon(QStyle::SP_DirClosedIcon);

  const std::vector<std::string> levels = Levels(openFolder_);
  // Deep trees indent less, so that the open folder's subfolders still start in the left half of
  // the tree rather than out of view.
  const int width = DirectoryListBox1->width() - 2 * DirectoryListBox1->frameWidth();
  const int deepest = static_cast<int>(levels.size());
  // In a tree 190 pixels wide, 3 levels give 31, cut to 10; 19 levels give 5, so subfolders start
  // at 95. From 96 levels on the division gives 0, raised to 1.
  treeLines_->SetIndentStep(std::clamp(width / 2 / deepest, 1, kIndentStep));
  // The open folder, the one "&Ok" returns, is in bold, whichever line is highlighted.
  QFont bold = DirectoryListBox1->font();
  bold.setBold(true);
  int level = 0;
  for (const std::string& path : levels) {
    auto* line = new QListWidgetItem(openIcon, Text(LastPart(path)), DirectoryListBox1);
    line->setData(kPathRole, Bytes(path));
    // The increment comes before the test below, so the last of three levels is stored as 2 while
    // level is already 3. After the loop level is the subfolders' own level.
    line->setData(kLevelRole, level++);
    if (level == deepest) {
      line->setFont(bold);
    }
  }
  // KeepOpenFolderInView() takes the current row for the open folder, so this must be set before
  // it is called.
  DirectoryListBox1->setCurrentRow(static_cast<int>(levels.size()) - 1);

  for (const std::string_view name : FolderNamesIn(openFolder_)) {
    auto* line = new QListWidgetItem(closedIcon, Text(name), DirectoryListBox1);
    line->setData(kPathRole, Bytes(JoinPath(openFolder_, name)));
    line->setData(kLevelRole, level);
  }
  KeepOpenFolderInView();
}

void TDirlookup::KeepOpenFolderInView() {
  QListWidget* tree = DirectoryListBox1;
  const int open = tree->currentRow();
  if (!tree->isVisible() || open < 0) {
    return;  // done once the tree is shown, when its size is known
  }
  // Scrolled just far enough to show the open folder's line would put it at the bottom, with its
  // subfolders out of view: bring up to half a view of them in, and the line itself.
  const int lines = std::max(1, tree->viewport()->height() / kLineHeight);
  // A viewport 190 pixels high holds 11 lines, so with the open folder in row 2 the first scroll
  // aims at row 7, or at the last row of a shorter tree.
  const int shown = std::min(tree->count() - 1, open + std::max(1, lines / 2));
  tree->scrollToItem(tree->item(shown), QAbstractItemView::EnsureVisible);
  tree->scrollToItem(tree->item(open), QAbstractItemView::EnsureVisible);
  tree->horizontalScrollBar()->setValue(0);
}

void TDirlookup::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The constructor filled the tree while it was hidden, so its first scroll happens here.
  KeepOpenFolderInView();
}

void TDirlookup::ShowDriveOfOpenFolder() {
  const std::string drive = MountPointOf(drives_, openFolder_);
  // Keeps this change from being signalled as if it were a choice. A mount point that is not in
  // the list gives index -1, which leaves the combo box with no entry selected.
  const QSignalBlocker quiet(DriveComboBox1);
  DriveComboBox1->setCurrentIndex(DriveComboBox1->findData(Bytes(drive)));
}

}  // namespace veltrane
