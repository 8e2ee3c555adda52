// The folder picker on real folder trees: what the tree lists, opening lines (and the current
// directory moving with them), the folder "&Ok" hands back, folders that cannot be entered, and
// the list of mounted file systems.
#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QImage>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "directory_entry.h"
#include "dirlookup.h"
#include "mounted_folders.h"
#include "platform.h"
#include "test_tree.h"
#include "window_driver.h"

using namespace veltrane;

// Drives a real TDirlookup with mouse and keyboard events and checks what it lists, where the
// process's current directory goes and what it writes back. Qt Test calls init before and cleanup
// after each test slot, once per row where a slot with the same name plus _data supplies rows. A
// test first calls Open, which makes the start folder current and then shows the dialog, so
// anything the dialog must find on disk has to exist before that. The results are read from
// picked_, CurrentDirectory and the list's items. The items carry their exact path under kPathRole
// beside the text they show.
class TestDirlookup : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<test::TTestTree> tree_;
  std::unique_ptr<test::TCurrentDirectoryGuard> directory_;
  std::string root_;  // the tree's root as the system names it (links resolved)
  // The dialog is constructed with this string and "&Ok" writes the folder into it. It is a member
  // so that it outlives the dialog, which cleanup deletes first.
  std::string picked_;
  // Turns null by itself when the dialog is destroyed, which is how the tests see that a closed
  // dialog has gone.
  QPointer<TDirlookup> dialog_;

  // The tree's lines from the first level below the test tree's root down, as "name" per line;
  // the levels above the tree (the temporary folder's path) are left out.
  QStringList LinesBelowRoot() const {
    QStringList lines;
    bool below = false;
    for (int i = 0; i < dialog_->DirectoryListBox1->count(); ++i) {
      const QListWidgetItem* line = dialog_->DirectoryListBox1->item(i);
      const QByteArray path = line->data(TDirlookup::kPathRole).toByteArray();
      if (below) {
        lines << line->text();
      }
      // Set after the check above, so the root's own line is left out. With the lines "/", "tmp",
      // "x", "alpha", "deep" and a root of /tmp/x, the result is "alpha", "deep". If no line has
      // the root's path the result is empty.
      below = below || path == QByteArray::fromStdString(root_);
    }
    return lines;
  }

  QStringList AllLines() const {
    QStringList lines;
    for (int i = 0; i < dialog_->DirectoryListBox1->count(); ++i) {
      lines << dialog_->DirectoryListBox1->item(i)->text();
    }
    return lines;
  }

  // Gives null both for a missing text and for one that several lines share, so a test cannot act
  // on the wrong one of two folders with the same name.
  QListWidgetItem* Line(const QString& text) const {
    const QList<QListWidgetItem*> found =
        dialog_->DirectoryListBox1->findItems(text, Qt::MatchExactly);
    return found.size() == 1 ? found.first() : nullptr;
  }

  // Opens a line as a mouse user does. A missing or ambiguous text fails the check here, before
  // the pointer is used.
  void DoubleClick(const QString& text) {
    QListWidgetItem* line = Line(text);
    QVERIFY2(line != nullptr, qPrintable(text));
    QListWidget* list = dialog_->DirectoryListBox1;
    // Item views lay their items out lazily; positions are only known after that.
    list->doItemsLayout();
    // The click goes to a point in the viewport, so the line has to be scrolled into it before its
    // rectangle is taken.
    list->scrollToItem(line);
    // A double-click is a click followed by the second press.
    const QPoint place = list->visualItemRect(line).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, place);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, place);
  }

  // The folder is made current first because the dialog takes its start folder from the current
  // directory; its argument is just the place for the answer. ChangeDirectory's result converts to
  // false on success.
  void Open(const std::string& folder) {
    QVERIFY(!ChangeDirectory(folder));
    // Created on the heap because a closed dialog deletes itself. One that is still open at the
    // end of a test is deleted by cleanup.
    dialog_ = new TDirlookup(picked_);
    dialog_->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog_));
  }

 private slots:
  // Builds the tree the tests share: "Beta" tells case-insensitive order from byte order,
  // ".config" has a leading dot, "Hidden" and "System" are excluded by attribute rather than by
  // name, and file.txt is no folder.
  void init() {
    tree_ = std::make_unique<test::TTestTree>();
    directory_ = std::make_unique<test::TCurrentDirectoryGuard>();
    tree_->Folder("alpha/deep");
    tree_->Folder("Beta");
    tree_->Folder("gamma");
    tree_->Folder(".config");
    tree_->Folder("Hidden");
    tree_->SetAttributes("Hidden", faHidden);
    tree_->Folder("System");
    tree_->SetAttributes("System", faSysFile);
    tree_->File("file.txt", "not a folder");
    // The root is read back from the system after the change, so that plain string comparisons
    // with the dialog's paths hold even where the temporary folder is reached through a link.
    QVERIFY(!ChangeDirectory(tree_->Root()));
    root_ = CurrentDirectory();
    // A text that is no folder path, so a test can tell "nothing was handed back" from any real
    // answer.
    picked_ = "<untouched>";
  }

  // The dialog goes first because it refers to picked_ and works on the tree; the guard and the
  // tree then go in the reverse of the order init made them. Deleting the null pointer of a dialog
  // that has already gone does nothing.
  void cleanup() {
    delete dialog_.data();
    directory_.reset();
    tree_.reset();
  }

  void layout() {
    Open(root_);
    QCOMPARE(dialog_->windowTitle(), QStringLiteral("Select a Directory"));
    QCOMPARE(dialog_->size(), QSize(219, 285));
    QCOMPARE(dialog_->DirectoryListBox1->geometry(), QRect(8, 8, 195, 190));
    QCOMPARE(dialog_->DriveComboBox1->geometry(), QRect(7, 200, 198, 19));
    QCOMPARE(dialog_->Button1->geometry(), QRect(28, 228, 75, 25));
    QCOMPARE(dialog_->Button1->text(), QStringLiteral("&Ok"));
    QCOMPARE(dialog_->Button2->geometry(), QRect(108, 228, 75, 25));
    QCOMPARE(dialog_->Button2->text(), QStringLiteral("&Cancel"));
    // Both properties are checked because a push button in a dialog is auto-default unless told
    // otherwise, and Enter would then press it.
    for (QPushButton* button : {dialog_->Button1, dialog_->Button2}) {
      QVERIFY(!button->isDefault());
      QVERIFY(!button->autoDefault());
    }
    const QRect line =
        dialog_->DirectoryListBox1->visualItemRect(dialog_->DirectoryListBox1->item(0));
    QCOMPARE(line.height(), 16);
  }

  void focusOrderAndNoDefaultButton() {
    Open(root_);
    dialog_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog_));
    // Focus starts on the drive list, so four Tabs visit the three other controls and come back to
    // it.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dialog_->DriveComboBox1));
    QStringList order;
    for (int i = 0; i < 4; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      order << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(order, (QStringList{"DirectoryListBox1", "Button1", "Button2", "DriveComboBox1"}));
    // Enter on a focused button presses nothing: neither is a default button.
    dialog_->Button1->setFocus();
    QTest::keyClick(dialog_->Button1, Qt::Key_Return);
    // Nothing is expected to happen, so there is no condition to wait for; the short wait lets a
    // wrongly triggered close take effect before the check.
    QTest::qWait(20);
    QVERIFY(!dialog_.isNull() && dialog_->isVisible());
    QCOMPARE(picked_, std::string("<untouched>"));
  }

  void listsTheLevelsThenTheVisibleSubfoldersInNameOrder() {
    Open(root_);
    QStringList levels{"/"};
    // Skipping empty parts drops the one before the leading slash: /tmp/x gives "tmp" and "x", and
    // the "/" line is put in front by hand.
    for (const QString& part : test::Text(root_).split('/', Qt::SkipEmptyParts)) {
      levels << part;
    }
    // Case-insensitive order (byte order would put Beta first); hidden, system and plain files
    // left out; a leading dot is an ordinary name.
    QCOMPARE(AllLines(), levels + QStringList({".config", "alpha", "Beta", "gamma"}));
    QCOMPARE(dialog_->DirectoryListBox1->currentItem()->data(TDirlookup::kPathRole).toByteArray(),
             QByteArray::fromStdString(root_));
  }

  void okWithoutOpeningReturnsTheStartFolder() {
    Open(root_);
    // Highlighting a line opens nothing: "&Ok" returns the open folder, not the highlighted one.
    QListWidget* list = dialog_->DirectoryListBox1;
    list->doItemsLayout();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(Line("gamma")).center());
    QCOMPARE(list->currentItem(), Line("gamma"));
    QCOMPARE(CurrentDirectory(), root_);
    QTest::mouseClick(dialog_->Button1, Qt::LeftButton);
    QCOMPARE(picked_, root_);
    // The dialog is destroyed from the event loop some time after the click, so the check has to
    // keep trying.
    QTRY_VERIFY(dialog_.isNull());
  }

  void openingALineMovesTheCurrentDirectory_data() {
    QTest::addColumn<bool>("byKeyboard");
    QTest::newRow("double-click") << false;
    QTest::newRow("enter") << true;
  }

  void openingALineMovesTheCurrentDirectory() {
    QFETCH(bool, byKeyboard);
    Open(root_);
    if (byKeyboard) {
      dialog_->DirectoryListBox1->setCurrentItem(Line("alpha"));
      QTest::keyClick(dialog_->DirectoryListBox1, Qt::Key_Return);
    } else {
      DoubleClick("alpha");
    }
    const std::string alpha = root_ + "/alpha";
    QCOMPARE(CurrentDirectory(), alpha);
    QCOMPARE(dialog_->OpenFolder(), alpha);
    // "alpha" is now the last level and "deep" its subfolder. "Beta" and "gamma" have left the
    // list because siblings of a level are not shown.
    QCOMPARE(LinesBelowRoot(), (QStringList{"alpha", "deep"}));
    QVERIFY(!dialog_.isNull());
    QTest::mouseClick(dialog_->Button1, Qt::LeftButton);
    QCOMPARE(picked_, alpha);
  }

  // Starts two levels down, so that "alpha" is a level above the open folder rather than a
  // subfolder. Other folders are handed back without a trailing slash, while the root comes back
  // as "/" and not as an empty string.
  void openingALevelGoesUpAndTheRootEndsInTheSeparator() {
    Open(root_ + "/alpha/deep");
    DoubleClick(QStringLiteral("alpha"));
    QCOMPARE(CurrentDirectory(), root_ + "/alpha");
    QCOMPARE(LinesBelowRoot(), (QStringList{"alpha", "deep"}));
    DoubleClick(QStringLiteral("/"));
    QCOMPARE(CurrentDirectory(), std::string("/"));
    QCOMPARE(dialog_->DirectoryListBox1->item(0)->text(), QStringLiteral("/"));
    QTest::mouseClick(dialog_->Button1, Qt::LeftButton);
    QCOMPARE(picked_, std::string("/"));
  }

  void aFolderThatCannotBeEnteredChangesNothing_data() {
    QTest::addColumn<bool>("removed");
    QTest::newRow("no permission") << false;
    QTest::newRow("removed meanwhile") << true;
  }

  void aFolderThatCannotBeEnteredChangesNothing() {
    QFETCH(bool, removed);
    Open(root_);
    const QStringList before = AllLines();
    // Has to exist before the double-click, so that it is there to record the message the failure
    // raises.
    test::TErrorBoxRecorder box;
    {
      const std::string gamma = root_ + "/gamma";
      // Held by pointer because just one of the two rows needs it. It ends with this block, so the
      // checks below run with the capabilities back.
      std::unique_ptr<test::TWithoutCapabilities> unprivileged;
      if (removed) {
        QCOMPARE(rmdir(gamma.c_str()), 0);
      } else {
        QCOMPARE(chmod(gamma.c_str(), 0), 0);
        unprivileged = std::make_unique<test::TWithoutCapabilities>();
      }
      DoubleClick("gamma");
    }
    QCOMPARE(box.Messages.size(), 1);
    QVERIFY2(box.Messages.first().contains(QStringLiteral("gamma")),
             qPrintable(box.Messages.first()));
    QCOMPARE(CurrentDirectory(), root_);
    QCOMPARE(dialog_->OpenFolder(), root_);
    // A folder that is gone is taken out of the tree; one that is there stays.
    QStringList expected = before;
    if (removed) {
      expected.removeOne(QStringLiteral("gamma"));
    }
    QCOMPARE(AllLines(), expected);
    if (removed) {
      QCOMPARE(dialog_->DirectoryListBox1->currentItem()->data(TDirlookup::kPathRole).toByteArray(),
               QByteArray::fromStdString(root_));
    }
    QTest::mouseClick(dialog_->Button1, Qt::LeftButton);
    QCOMPARE(picked_, root_);
  }

  void theOpenFolderIsShownApartFromTheHighlightedOne() {
    Open(root_ + "/alpha");
    QListWidget* tree = dialog_->DirectoryListBox1;
    QListWidgetItem* open = Line(QStringLiteral("alpha"));
    QListWidgetItem* deep = Line(QStringLiteral("deep"));
    QVERIFY(open != nullptr && deep != nullptr);
    // Highlighting another line does not open it: "&Ok" would still return the bold one.
    tree->setCurrentItem(deep);
    QVERIFY(open->font().bold());
    // Exactly one line may be bold, so every line is compared, not just the two of interest.
    for (int i = 0; i < tree->count(); ++i) {
      QCOMPARE(tree->item(i)->font().bold(), tree->item(i) == open);
    }
    // The levels down to the open folder show an open folder, its subfolders a closed one.
    const QImage openPicture = open->icon().pixmap(16).toImage();
    QCOMPARE(Line(QStringLiteral("/"))->icon().pixmap(16).toImage(), openPicture);
    QVERIFY(deep->icon().pixmap(16).toImage() != openPicture);
    QTest::mouseClick(dialog_->Button1, Qt::LeftButton);
    QCOMPARE(picked_, root_ + "/alpha");
  }

  void cancelAndCloseBoxHandBackNothing_data() {
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("cancel") << false;
    QTest::newRow("close box") << true;
  }

  void cancelAndCloseBoxHandBackNothing() {
    QFETCH(bool, closeBox);
    Open(root_);
    // Moves away from the start folder first, which shows that opening a line writes nothing to
    // picked_ either.
    DoubleClick("Beta");
    if (closeBox) {
      dialog_->close();
    } else {
      QTest::mouseClick(dialog_->Button2, Qt::LeftButton);
    }
    QCOMPARE(picked_, std::string("<untouched>"));
    // The directory the dialog moved to stays: the next picker starts there.
    QCOMPARE(CurrentDirectory(), root_ + "/Beta");
    QTRY_VERIFY(dialog_.isNull());
  }

  void escapeDoesNotCloseIt() {
    Open(root_);
    QTest::keyClick(dialog_->DirectoryListBox1, Qt::Key_Escape);
    QTest::qWait(20);
    QVERIFY(!dialog_.isNull() && dialog_->isVisible());
  }

  void aDeepTreeKeepsTheOpenFolderAndItsFirstSubfoldersInView_data() {
    QTest::addColumn<bool>("reopened");
    QTest::newRow("as the picker opens") << false;
    QTest::newRow("after opening a line") << true;
  }

  void aDeepTreeKeepsTheOpenFolderAndItsFirstSubfoldersInView() {
    QFETCH(bool, reopened);
    // Builds l0/l1/.../l19, twenty nested levels below the test root, so that both the row and the
    // indent of the open folder exceed what the small list shows at once.
    std::string deep = "l0";
    for (int level = 1; level < 20; ++level) {
      deep += "/l" + std::to_string(level);
    }
    for (const char* name : {"s1", "s2", "s3"}) {
      tree_->Folder(deep + "/" + name);
    }
    const std::string open = root_ + "/" + deep;
    if (reopened) {
      // Starts one level further down and goes back up, so that the list is rebuilt by opening a
      // line instead of by the constructor.
      Open(open + "/s1");
      DoubleClick(QStringLiteral("l19"));
      QCOMPARE(dialog_->OpenFolder(), open);
    } else {
      Open(open);
    }
    QListWidget* list = dialog_->DirectoryListBox1;
    list->doItemsLayout();
    const QRect view = list->viewport()->rect();
    const int openRow = list->currentRow();
    QCOMPARE(list->item(openRow)->data(TDirlookup::kPathRole).toByteArray(),
             QByteArray::fromStdString(open));
    // The open folder's line is followed by s1, s2 and s3 and nothing else: openRow + 1 + 3 lines.
    QCOMPARE(list->count(), openRow + 4);
    for (int row = openRow; row < list->count(); ++row) {
      const QListWidgetItem* line = list->item(row);
      const QRect place = list->visualItemRect(line);
      QVERIFY2(place.top() >= view.top() && place.bottom() <= view.bottom(),
               qPrintable(line->text()));
      // The line's text starts in view too, however deep its indent.
      const int textStart = place.left() +
                            list->sizeHintForIndex(list->indexFromItem(line)).width() -
                            list->fontMetrics().horizontalAdvance(line->text());
      QVERIFY2(textStart < view.right(), qPrintable(line->text()));
    }
  }

  void aCutFolderNameShowsWholeInATooltip() {
    const QString longName(60, QLatin1Char('n'));
    tree_->Folder(longName.toStdString());
    Open(root_);
    QListWidget* list = dialog_->DirectoryListBox1;
    list->doItemsLayout();
    // Sends the help event that resting the mouse would cause, without the wait, and returns the
    // tooltip's text or an empty string when none shows.
    const auto tipAt = [&](const QString& text) {
      QListWidgetItem* line = Line(text);
      list->scrollToItem(line);
      const QPoint place = list->visualItemRect(line).center();
      QHelpEvent event(QEvent::ToolTip, place, list->viewport()->mapToGlobal(place));
      QApplication::sendEvent(list->viewport(), &event);
      return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    // The name that fits is asked first, while no earlier tooltip can still be showing and be
    // taken for its own.
    QCOMPARE(tipAt(QStringLiteral("gamma")), QString());
    QCOMPARE(tipAt(longName), longName);
    QToolTip::hideText();
  }

  void driveListShowsTheMountsAndOpensThePickedOne() {
    Open(root_);
    QComboBox* drives = dialog_->DriveComboBox1;
    QVERIFY(drives->count() >= 1);
    QCOMPARE(drives->itemText(0), QStringLiteral("/"));
    const std::string mount = MountPointOf(MountedFolders(), root_);
    QCOMPARE(drives->currentText(), test::Text(mount));
    for (int i = 0; i < drives->count(); ++i) {
      QVERIFY2(!drives->itemText(i).startsWith("/proc") && !drives->itemText(i).startsWith("/sys"),
               qPrintable(drives->itemText(i)));
    }
    drives->showPopup();
    QTRY_VERIFY(drives->view()->isVisible());
    // The entry is picked in the open list and confirmed with Enter because that counts as the
    // user's choice; setting the box's index from code does not send the activated signal.
    drives->view()->setCurrentIndex(drives->model()->index(0, 0));
    QTest::keyClick(drives->view(), Qt::Key_Return);
    QCOMPARE(CurrentDirectory(), std::string("/"));
    QCOMPARE(dialog_->OpenFolder(), std::string("/"));
    QCOMPARE(dialog_->DirectoryListBox1->item(0)->text(), QStringLiteral("/"));
    QCOMPARE(drives->currentIndex(), 0);
  }

  void mountPointOf_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("mount");
    QTest::newRow("inside") << "/home/ann/docs"
                            << "/home";
    QTest::newRow("itself") << "/home"
                            << "/home";
    QTest::newRow("similar prefix is not inside") << "/homework"
                                                  << "/";
    QTest::newRow("root") << "/"
                          << "/";
  }

  void mountPointOf() {
    QFETCH(QString, folder);
    QFETCH(QString, mount);
    // Both "/" and "/home" contain /home/ann/docs and the longer one wins. "/homework" begins with
    // "/home" but goes on with "w" instead of a slash, so "/" is left.
    QCOMPARE(MountPointOf({"/", "/home", "/mnt/usb"}, folder.toStdString()), mount.toStdString());
  }
};

// Supplies main with a QApplication and runs the slots. The moc output is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestDirlookup)
#include "dirlookup_test.moc"
