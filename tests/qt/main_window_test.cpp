// The main window driven as a user drives it: typing paths, pressing the buttons, keys and the
// folder picker, on real folder trees.
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QHeaderView>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "comparison_model.h"
#include "dirlookup.h"
#include "main_window.h"
#include "platform.h"
#include "report_view.h"
#include "row_text.h"
#include "run_handler.h"
#include "status_line.h"
#include "test_tree.h"
#include "window_driver.h"

using namespace veltrane;
using veltrane::test::History;
using veltrane::test::TypeInto;

namespace {

// A time on one fixed day in local time, so that files differ in age by the given clock time alone
// and tests do not depend on when they run.
std::int64_t At(int hour, int minute, int second) {
  return test::LocalTime(2024, 3, 14, hour, minute, second);
}

// A tree with one row of every kind at the top level, sorted by name:
// 0 n.txt ">", 1 o.txt "<", 2 only.txt source-only, 3 s.txt "=", 4 t.txt target-only.
void BuildMarks(test::TTestTree& tree) {
  tree.File("S/n.txt", "new source", At(10, 0, 0));
  tree.File("T/n.txt", "old", At(9, 0, 0));
  tree.File("S/o.txt", "old", At(9, 0, 0));
  tree.File("T/o.txt", "new target", At(10, 0, 0));
  tree.File("S/only.txt", "only", At(9, 0, 0));
  // Same contents and same time on both sides, which is what gives the "=" mark.
  tree.File("S/s.txt", "same", At(9, 0, 0));
  tree.File("T/s.txt", "same", At(9, 0, 0));
  tree.File("T/t.txt", "target only", At(9, 0, 0));
}

// Runs `act` once, from the first live paint of the status line that starts with `prefix`,
// through the event queue: as input that comes while the command runs.
struct TDuringRun : QObject {
  // Chooses the moment: "Comparing: " matches the first live text, "Comparing: 3 folders" waits
  // until the run has got that far.
  QString prefix;
  std::function<void()> act;
  bool done = false;
  // The cast holds because the tests install this filter on the status line alone, and that is a
  // QLabel.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!done && event->type() == QEvent::Paint &&
        static_cast<QLabel*>(watched)->text().startsWith(prefix)) {
      // Set before the action is queued, so that further paints of a matching text do not queue it
      // again.
      done = true;
      // Queued rather than called, so that the action does not run in the middle of a paint; the
      // command under test has to process events for it to arrive.
      QTimer::singleShot(0, act);
    }
    // False lets the paint go on to the label.
    return false;
  }
};

}  // namespace

// Operates a real TVeltrane window over temporary source and target trees and checks rows, ticks,
// status texts, focus and the files on disk. init makes a home folder current before it creates
// the window, because both path boxes start with the current directory. Most tests then build
// files, call Compare, which types both paths and presses Start, and read the result through the
// list's model or window_->List(). Start is disabled after a complete run, so a second run needs a
// path typed again first. Tests that act in the middle of a run use TDuringRun, mostly through
// RunWith.
class TestMainWindow : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<test::TTestTree> tree_;
  std::unique_ptr<test::TCurrentDirectoryGuard> directory_;
  // Turns null when the window is destroyed, which the closing tests wait for and cleanup relies
  // on.
  QPointer<TVeltrane> window_;
  std::string home_;

  // Asked of the view on each call instead of being kept, so it is the model the view shows at
  // that moment.
  QAbstractItemModel* Model() const { return window_->lvFilelist->model(); }

  // The paths are typed as a user would, which also enables Start. The click returns after the run
  // has ended, so callers can read rows and status straight away.
  void Compare(const std::string& source, const std::string& target) {
    TypeInto(window_->cbSourcePath, test::Text(source));
    TypeInto(window_->cbTargetPath, test::Text(target));
    QTest::mouseClick(window_->btnStart, Qt::LeftButton);
  }

  // What a row shows: file name, folder, mark, target folder and target name, and how many
  // sub-items the row really holds (3 for a source-only row).
  QString RowSummary(int row) const {
    const auto cell = [&](int column) { return Model()->index(row, column).data().toString(); };
    // For a newer source file this gives "a.txt|<S>|>|<T>|a.txt (8)". The size and time columns
    // are left out, so expected rows need no machine-dependent text.
    return QStringLiteral("%1|%2|%3|%4|%5 (%6)")
        .arg(cell(0), cell(1), cell(4), cell(7), cell(8))
        .arg(window_->List().SubItemCount(static_cast<std::size_t>(row)));
  }

  // Row numbers come out in ascending order, so expected lists have to be written that way too.
  QList<int> TickedRows() const {
    QList<int> rows;
    for (int row = 0; row < Model()->rowCount(); ++row) {
      if (Model()->index(row, 0).data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked) {
        rows << row;
      }
    }
    return rows;
  }

  // Writes the check state through the model, which sets up a tick without depending on where the
  // check box is drawn.
  void Tick(int row) {
    QVERIFY(Model()->setData(Model()->index(row, 0), Qt::Checked, Qt::CheckStateRole));
  }

  // Finds a control by its object name, which data rows use to name controls; null if there is
  // none.
  QWidget* Control(const QString& name) const { return window_->findChild<QWidget*>(name); }

  // Focus and shortcuts work in an active window only, so tests that read the focus widget or send
  // accelerators call this first.
  void Activate() {
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_));
  }

  // The focus widget's control: a path box rather than its line edit.
  static QString FocusName() {
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr) {
      return QStringLiteral("<none>");
    }
    // An editable combo box gives the focus to its inner line edit, so the parent's name is the
    // one that identifies the control.
    if (qobject_cast<QLineEdit*>(focus) && qobject_cast<QComboBox*>(focus->parentWidget())) {
      focus = focus->parentWidget();
    }
    return focus->objectName();
  }

  // Source folders d0 .. d(count-1), each with one file newer than the target's.
  void BuildFolders(int count) {
    for (int i = 0; i < count; ++i) {
      // Counting from 100 keeps every number at three digits, so name order and number order
      // agree: d100, d101 and so on.
      const std::string name = "d" + std::to_string(100 + i) + "/f.txt";
      tree_->File("S/" + name, "new", At(10, 0, 0));
      tree_->File("T/" + name, "old", At(9, 0, 0));
    }
  }

  // Presses a button and runs `act` once while the command is working, at the first status text
  // that starts with `prefix`. The click returns when the command is done, so `act` may refer to
  // the caller's locals.
  void RunWith(QPushButton* button, const QString& prefix, std::function<void()> act) {
    TDuringRun during;
    during.prefix = prefix;
    during.act = std::move(act);
    // With no interval between live updates each step can be painted, so short texts such as
    // "Comparing: 3 folders" are not passed over.
    window_->LiveIntervalMs = 0;
    window_->lblStatus->installEventFilter(&during);
    QTest::mouseClick(button, Qt::LeftButton);
    // The action may have closed the window, and the status line with it.
    if (window_) {
      window_->lblStatus->removeEventFilter(&during);
    }
    // Without this a run too short to show the prefix would pass although the action never took
    // place.
    QVERIFY(during.done);
  }

 private slots:
  void init() {
    tree_ = std::make_unique<test::TTestTree>();
    directory_ = std::make_unique<test::TCurrentDirectoryGuard>();
    home_ = tree_->Folder("home");
    // Comes before the window is created, because the path boxes take their first text from the
    // current directory.
    QVERIFY(!ChangeDirectory(home_));
    // Read back so that it is spelled as the system names it, which is the text the boxes show.
    home_ = CurrentDirectory();
    window_ = new TVeltrane;
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_));
  }

  // The window goes first, while its folders still exist; the guard and the tree follow in the
  // reverse of their creation. A window that closed itself has left a null pointer, and deleting
  // that does nothing.
  void cleanup() {
    delete window_.data();
    directory_.reset();
    tree_.reset();
  }

  void startsInTheCurrentDirectoryWithEmptyHistoriesAndNoColumns() {
    QCOMPARE(window_->windowTitle(), QStringLiteral("Veltrane"));
    QCOMPARE(window_->cbSourcePath->currentText(), test::Text(home_));
    QCOMPARE(window_->cbTargetPath->currentText(), test::Text(home_));
    // The boxes show a path, yet their lists are empty: a text enters the history when Start is
    // pressed.
    QCOMPARE(window_->cbSourcePath->count(), 0);
    QCOMPARE(window_->cbTargetPath->count(), 0);
    QCOMPARE(Model()->columnCount(), 0);
    QCOMPARE(Model()->rowCount(), 0);
    QVERIFY(window_->btnStart->isEnabled());
    QVERIFY(window_->lblStatus->text().isEmpty());
    // This is the family asked for, not necessarily the face drawn; a machine without it
    // substitutes another.
    QCOMPARE(window_->font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(window_->font().pixelSize(), 11);
    QCOMPARE(window_->size(), QSize(787, 495));
  }

  // Places are relative to each control's own parent, so the buttons of the lower panel have small
  // y values.
  void layout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QString>("caption");
    QTest::newRow("lblSourcePath") << "lblSourcePath" << QRect(9, 6, 59, 13) << "Source Path";
    QTest::newRow("cbSourcePath") << "cbSourcePath" << QRect(8, 21, 217, 21) << "";
    QTest::newRow("SpeedButton1") << "SpeedButton1" << QRect(227, 18, 25, 25) << "...";
    QTest::newRow("btnStart") << "btnStart" << QRect(352, 19, 75, 25) << "&Start";
    QTest::newRow("lblTargetPath") << "lblTargetPath" << QRect(530, 6, 56, 13) << "Target Path";
    QTest::newRow("cbTargetPath") << "cbTargetPath" << QRect(526, 21, 217, 21) << "";
    QTest::newRow("SpeedButton2") << "SpeedButton2" << QRect(745, 16, 25, 25) << "...";
    QTest::newRow("Button1") << "Button1" << QRect(2, 3, 75, 25) << "Select &All";
    QTest::newRow("Button2") << "Button2" << QRect(79, 3, 75, 25) << "Select >";
    QTest::newRow("Button3") << "Button3" << QRect(156, 3, 75, 25) << "Select <";
    QTest::newRow("Button4") << "Button4" << QRect(233, 3, 75, 25) << "&Unselect All";
    QTest::newRow("Button5") << "Button5" << QRect(473, 3, 75, 25) << "Synchroni&ze";
    QTest::newRow("btnFont") << "btnFont" << QRect(549, 3, 75, 25) << "&Font";
    QTest::newRow("btnClose") << "btnClose" << QRect(701, 3, 75, 25) << "&Close";
  }

  void layout() {
    QFETCH(QString, name);
    QFETCH(QRect, place);
    QFETCH(QString, caption);
    QWidget* control = Control(name);
    QVERIFY(control != nullptr);
    QCOMPARE(control->pos(), place.topLeft());
    QCOMPARE(control->height(), place.height());
    // Labels may grow to fit the substituted font; everything else keeps its width.
    if (qobject_cast<QLabel*>(control)) {
      QVERIFY(control->width() >= place.width());
      QCOMPARE(qobject_cast<QLabel*>(control)->text(), caption);
    } else {
      QCOMPARE(control->width(), place.width());
    }
    // Covers tool buttons and push buttons alike, since both derive from QAbstractButton; the path
    // boxes have no caption to check.
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
      QCOMPARE(button->text(), caption);
    }
    if (auto* push = qobject_cast<QPushButton*>(control)) {
      QVERIFY(!push->isDefault());
      QVERIFY(!push->autoDefault());
    }
  }

  void panelsKeepTheirHeightsAndTheListTakesTheResize() {
    window_->resize(900, 700);
    // The panels are laid out after the resize is delivered, so the first check retries and the
    // ones after it can compare directly.
    QTRY_COMPARE(window_->Panel1->height(), 51);
    QCOMPARE(window_->Panel2->height(), 30);
    QCOMPARE(window_->Panel1->width(), 900);
    // The list gets what the two panels leave: 700 - 51 - 30 = 619 pixels.
    QCOMPARE(window_->lvFilelist->geometry(), QRect(0, 51, 900, 700 - 51 - 30));
    // The right-hand buttons keep their distance to the right edge; the left-hand ones stay.
    QCOMPARE(window_->btnClose->pos(), QPoint(701 + 900 - 787, 3));
    QCOMPARE(window_->Button4->pos(), QPoint(233, 3));
  }

  // Also run magnified twice on a 1280x1024 screen, which leaves less room than the window's own
  // size.
  void theWindowFitsTheScreen() {
    const QRect area = window_->screen()->availableGeometry();
    // The frame geometry is used because the title bar and borders must be on the screen as well.
    QVERIFY2(area.contains(window_->frameGeometry()),
             qPrintable(QStringLiteral("%1,%2 %3x%4 in %5x%6")
                            .arg(window_->frameGeometry().x())
                            .arg(window_->frameGeometry().y())
                            .arg(window_->frameGeometry().width())
                            .arg(window_->frameGeometry().height())
                            .arg(area.width())
                            .arg(area.height())));
    // One control from the upper panel and one from the lower, so neither panel may be pushed off
    // the screen.
    for (QWidget* control :
         {static_cast<QWidget*>(window_->btnStart), static_cast<QWidget*>(window_->Button1)}) {
      const QRect place(control->mapToGlobal(QPoint(0, 0)), control->size());
      QVERIFY2(area.contains(place), qPrintable(control->objectName()));
    }
  }

  void eachControlIsNamedForWhatItIs_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    QTest::newRow("SpeedButton1") << "SpeedButton1"
                                  << "Browse for the source folder";
    QTest::newRow("SpeedButton2") << "SpeedButton2"
                                  << "Browse for the target folder";
    QTest::newRow("cbSourcePath") << "cbSourcePath"
                                  << "Source Path";
    QTest::newRow("cbTargetPath") << "cbTargetPath"
                                  << "Target Path";
    QTest::newRow("lvFilelist") << "lvFilelist"
                                << "Comparison list";
    QTest::newRow("btnStart") << "btnStart"
                              << "Start";
    QTest::newRow("Button5") << "Button5"
                             << "Synchronize";
    QTest::newRow("lblStatus") << "lblStatus"
                               << "Status";
  }

  void eachControlIsNamedForWhatItIs() {
    QFETCH(QString, control);
    QFETCH(QString, name);
    auto* widget = window_->findChild<QWidget*>(control);
    QVERIFY(widget != nullptr);
    // A box's name stays what it is for whatever path it shows.
    TypeInto(window_->cbSourcePath, QStringLiteral("/somewhere/else"));
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(face != nullptr);
    // Everything but the path boxes carries its name directly, so the test ends here for those
    // rows.
    if (qobject_cast<QComboBox*>(widget) == nullptr) {
      QCOMPARE(face->text(QAccessible::Name), name);
      return;
    }
    // On Linux Qt names an editable box by its text and says what it is through the label that
    // labels it.
    QStringList labels;
    for (const auto& [other, relation] : face->relations(QAccessible::Label)) {
      labels << other->text(QAccessible::Name);
    }
    QCOMPARE(labels, QStringList{name});
  }

  void theStatusLineTakesTheRoomBetweenTheButtonGroups_data() {
    QTest::addColumn<int>("width");
    QTest::newRow("the form's width") << 787;
    QTest::newRow("wider") << 1200;
    QTest::newRow("narrower") << 600;
  }

  void theStatusLineTakesTheRoomBetweenTheButtonGroups() {
    QFETCH(int, width);
    window_->resize(width, 495);
    QTRY_COMPARE(window_->width(), width);
    // The right-hand buttons follow the edge when the window grows but do not move left when it
    // shrinks: 1200 gives 413 and puts Button5 at 886, while 600 gives 0.
    const int shift = std::max(0, width - 787);
    QCOMPARE(window_->Button5->pos(), QPoint(473 + shift, 3));
    QCOMPARE(window_->btnFont->pos(), QPoint(549 + shift, 3));
    QCOMPARE(window_->btnClose->pos(), QPoint(701 + shift, 3));
    const QRect line = window_->lblStatus->geometry();
    // Button4 covers 233 to 307, so four pixels stay free before 312. On the other side the last
    // pixel is five before Button5, which again leaves four free.
    QCOMPARE(line.left(), 312);
    QCOMPARE(line.right(), window_->Button5->x() - 5);
    // A live count of a big tree is read whole once the window is wide enough.
    window_->lblStatus->setText(QStringLiteral("Comparing: 11,997 folders, 168,345 rows"));
    // ShownText equals the whole text just when nothing was cut. At 787 the line is 157 pixels
    // wide, from 312 to 468, and at 1200 it is 570.
    QCOMPARE(window_->lblStatus->ShownText() == window_->lblStatus->text(), width >= 1200);
  }

  void startFillsTheListWithTheRowsOfBothTrees() {
    test::TTestTree& t = *tree_;
    // Newer than the target's copy by an hour and two seconds, so this row gets the ">" mark. The
    // contents are 15 characters long, which the size column must show.
    t.File("S/a.txt", "source a, newer", At(10, 0, 2));
    t.File("S/b.txt", "b", At(8, 0, 0));
    t.File("S/Sub/c.txt", "c", At(7, 0, 0));
    t.File("S/Sub/g.txt", "g", At(7, 0, 0));
    t.File("T/a.txt", "target a", At(9, 0, 0));
    t.File("T/d.txt", "d", At(8, 0, 0));
    t.File("T/Sub/c.txt", "c", At(7, 0, 0));
    t.File("T/Sub/e.txt", "e", At(7, 0, 0));
    t.File("T/Old/f.txt", "f", At(7, 0, 0));
    const QString s = test::Text(t.Path("S"));
    const QString tt = test::Text(t.Path("T"));

    Compare(t.Path("S"), t.Path("T"));

    QStringList expected{
        QStringLiteral("a.txt|%1|>|%2|a.txt (8)").arg(s, tt),
        QStringLiteral("b.txt|%1||| (3)").arg(s),
        QStringLiteral("|||%1|d.txt (8)").arg(tt),
    };
    // The subfolder is listed in the order its folder yields the names.
    for (const std::string& name : test::EnumerationOrder(t.Path("S/Sub"))) {
      expected << (name == "c.txt" ? QStringLiteral("c.txt|%1/Sub|=|%2/Sub|c.txt (8)").arg(s, tt)
                                   : QStringLiteral("g.txt|%1/Sub||| (3)").arg(s));
    }
    expected << QStringLiteral("|||%1/Old|f.txt (8)").arg(tt);
    QStringList shown;
    for (int row = 0; row < Model()->rowCount(); ++row) {
      shown << RowSummary(row);
    }
    QCOMPARE(shown, expected);
    QCOMPARE(Model()->index(0, 2).data().toString(), QStringLiteral("15"));
    QVERIFY(!Model()->index(0, 3).data().toString().isEmpty());
    QCOMPARE(window_->lblStatus->text(), QStringLiteral("6 rows"));
    QVERIFY(!window_->btnStart->isEnabled());
    // The nine columns come with the first run; before it the model has none.
    QCOMPARE(Model()->columnCount(), 9);

    // "Select >" ticks the newer source copy only; synchronising copies it over the target.
    QTest::mouseClick(window_->Button2, Qt::LeftButton);
    QCOMPARE(TickedRows(), (QList<int>{0}));
    QTest::mouseClick(window_->Button5, Qt::LeftButton);
    QCOMPARE(t.Read("T/a.txt"), std::string("source a, newer"));
    // A target-only row is not ticked by "Select >", so its file is left as it was.
    QCOMPARE(t.Read("T/d.txt"), std::string("d"));
    QCOMPARE(window_->lblStatus->text(), QStringLiteral("Copied 1, skipped 0, failed 0"));
  }

  void columnWidthsReturnAtEveryStart() {
    BuildMarks(*tree_);
    Compare(tree_->Path("S"), tree_->Path("T"));
    QHeaderView* header = window_->lvFilelist->horizontalHeader();
    const QList<int> fixed{100, 100, 50, 110, 20, 110, 50, 100, 100};
    QList<int> widths;
    for (int column = 0; column < header->count(); ++column) {
      widths << header->sectionSize(column);
    }
    QCOMPARE(widths, fixed);
    header->resizeSection(0, 300);
    header->resizeSection(4, 60);
    // Start is disabled after the first run; typing the same path again counts as a change and
    // enables it.
    TypeInto(window_->cbSourcePath, test::Text(tree_->Path("S")));
    QTest::mouseClick(window_->btnStart, Qt::LeftButton);
    QCOMPARE(header->sectionSize(0), 100);
    QCOMPARE(header->sectionSize(4), 20);
  }

  void headerClicksDoNothing() {
    BuildMarks(*tree_);
    Compare(tree_->Path("S"), tree_->Path("T"));
    const std::vector<std::string> before = test::AllRows(window_->List());
    QHeaderView* header = window_->lvFilelist->horizontalHeader();
    for (int column : {0, 3, 8}) {
      // The section's position plus half its width is the middle of the caption, clear of the
      // edges, where a press would resize the column instead.
      const QPoint middle(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                          header->height() / 2);
      QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, middle);
    }
    QCOMPARE(test::AllRows(window_->List()), before);
    // A header click in an ordinary table selects the whole column, so the selection is checked
    // besides the row order.
    QVERIFY(!window_->lvFilelist->selectionModel()->hasSelection());
  }

  // Row numbers refer to BuildMarks: 0 is the newer source, 1 the newer target, 2 source-only, 3
  // equal and 4 target-only.
  void selectionButtons_data() {
    QTest::addColumn<QList<int>>("tickedBefore");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QList<int>>("ticked");
    QTest::newRow("all") << QList<int>{} << QStringList{"Button1"} << QList<int>{0, 1, 2, 3, 4};
    QTest::newRow("newer source") << QList<int>{} << QStringList{"Button2"} << QList<int>{0};
    QTest::newRow("newer target") << QList<int>{} << QStringList{"Button3"} << QList<int>{1};
    QTest::newRow("both directions skip equal rows")
        << QList<int>{} << QStringList{"Button2", "Button3"} << QList<int>{0, 1};
    QTest::newRow("by mark keeps the user's ticks")
        << QList<int>{2, 4} << QStringList{"Button3"} << QList<int>{1, 2, 4};
    QTest::newRow("unselect all") << QList<int>{0, 2, 3} << QStringList{"Button4"} << QList<int>{};
    QTest::newRow("all then unselect")
        << QList<int>{} << QStringList{"Button1", "Button4"} << QList<int>{};
  }

  // Sets the ticks first, then presses the named buttons in order, so a row can check how one
  // button builds on what stood before.
  void selectionButtons() {
    QFETCH(QList<int>, tickedBefore);
    QFETCH(QStringList, buttons);
    QFETCH(QList<int>, ticked);
    BuildMarks(*tree_);
    Compare(tree_->Path("S"), tree_->Path("T"));
    QCOMPARE(Model()->rowCount(), 5);
    for (int row : tickedBefore) {
      Tick(row);
    }
    for (const QString& name : buttons) {
      QTest::mouseClick(qobject_cast<QPushButton*>(Control(name)), Qt::LeftButton);
    }
    QCOMPARE(TickedRows(), ticked);
  }

  void clickingACheckBoxTicksItsRow() {
    BuildMarks(*tree_);
    Compare(tree_->Path("S"), tree_->Path("T"));
    TReportView* view = window_->lvFilelist;
    const QRect cell = view->visualRect(Model()->index(2, 0));
    // The check box sits at the left end of the first cell.
    const QPoint box(cell.left() + 3 + 8, cell.center().y());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, box);
    QCOMPARE(TickedRows(), (QList<int>{2}));

    // Several rows can be highlighted at once; the highlight ticks nothing.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(Model()->index(2, 5)).center());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      view->visualRect(Model()->index(4, 5)).center());
    QCOMPARE(view->selectionModel()->selectedRows().size(), 2);
    QCOMPARE(TickedRows(), (QList<int>{2}));

    // On a highlighted row a click on the box unticks it and starts no edit of the caption.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, box);
    QCOMPARE(TickedRows(), (QList<int>{}));
    QTest::qWait(50);
    const auto* editor = view->findChild<QLineEdit*>();
    // The view may hold an editor that is not shown; just a visible one would mean that an edit
    // had started.
    QVERIFY(editor == nullptr || !editor->isVisible());
  }

  void synchroniseCountsCopiedSkippedAndFailed() {
    BuildMarks(*tree_);
    // The older source copy of o.txt cannot be replaced: the copy towards it fails.
    tree_->SetMode("S/o.txt", 0444);
    Compare(tree_->Path("S"), tree_->Path("T"));
    QTest::mouseClick(window_->Button1, Qt::LeftButton);
    QTest::mouseClick(window_->Button5, Qt::LeftButton);
    // All five rows are ticked but two are counted: n.txt is copied and o.txt fails. The row
    // marked "=" and the two one-sided rows enter none of the three counts.
    QCOMPARE(window_->lblStatus->text(), QStringLiteral("Copied 1, skipped 0, failed 1"));
    QCOMPARE(tree_->Read("T/n.txt"), std::string("new source"));
    QCOMPARE(tree_->Read("S/o.txt"), std::string("old"));
    const QString details = window_->lblStatus->toolTip();
    QVERIFY2(details.contains(QStringLiteral("failed: ")), qPrintable(details));
    // The tooltip is HTML, so every path and reason is searched for in its escaped form.
    QVERIFY2(details.contains(test::Text(tree_->Path("T/o.txt")).toHtmlEscaped()),
             qPrintable(details));
    QVERIFY2(details.contains(test::Text(tree_->Path("S/o.txt")).toHtmlEscaped()),
             qPrintable(details));
    // The wording is taken from the error code itself, so the check follows whatever the code's
    // message says.
    const QString reason =
        QString::fromStdString(std::error_code(TCopyError::DestinationReadOnly).message());
    QVERIFY2(details.contains(reason.toHtmlEscaped()), qPrintable(details));
    // This window shows Unicode: a copy that did not happen is named from its source to its
    // destination with an arrow, and its reason as the system words it.
    const QString line =
        QStringLiteral("failed: %1 \u2192 %2: %3")
            .arg(test::Text(tree_->Path("T/o.txt")), test::Text(tree_->Path("S/o.txt")), reason);
    QVERIFY2(details.contains(QStringLiteral("<br>") + line.toHtmlEscaped()), qPrintable(details));

    // The list still shows the old marks; the copied pair is now equal and so skipped.
    QTest::mouseClick(window_->Button5, Qt::LeftButton);
    // n.txt still carries its ">" mark and is looked at again, which is why it counts as skipped,
    // unlike a row marked "=".
    QCOMPARE(window_->lblStatus->text(), QStringLiteral("Copied 0, skipped 1, failed 1"));
  }

  // Counts are grouped as the user's locale groups them, with its separator.
  void countsAreWrittenInTheUsersLocale() {
    // A thousand rows is the smallest count that needs a group separator.
    for (int i = 0; i < 1000; ++i) {
      tree_->File("S/f" + std::to_string(i) + ".txt", "x", At(9, 0, 0));
    }
    tree_->Folder("T");
    // A default-constructed QLocale is a copy of the current default, kept so that it can be put
    // back.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Compare(tree_->Path("S"), tree_->Path("T"));
    // Put back before the check, since a failing QCOMPARE returns at once and would leave the
    // German locale to the tests that follow. The status text has been written by then.
    QLocale::setDefault(before);
    QCOMPARE(window_->lblStatus->text(), QStringLiteral("1.000 rows"));
  }

  void aCompareSaysWhichFoldersCouldNotBeRead() {
    tree_->File("S/a.txt", "a");
    tree_->File("T/a.txt", "a");
    tree_->File("S/locked/f.txt", "x");
    tree_->File("S/locked2/g.txt", "x");
    // Mode 0 is set after the files inside were created, as the folder cannot be entered
    // afterwards without privileges.
    tree_->SetMode("S/locked", 0);
    tree_->SetMode("S/locked2", 0);
    {
      // Root reads every folder: only without its capabilities does the mode stop it.
      const test::TWithoutCapabilities unprivileged;
      Compare(tree_->Path("S"), tree_->Path("T"));
    }
    // Opened again for the second compare below, which expects both folders to be readable.
    tree_->SetMode("S/locked", 0755);
    tree_->SetMode("S/locked2", 0755);
    const QString text = window_->lblStatus->text();
    QVERIFY2(text.endsWith(QStringLiteral("1 row; 2 folders could not be read")), qPrintable(text));
    const QString details = window_->lblStatus->toolTip();
    // Built from the standard error condition, so the test does not fix the system's wording.
    const QString reason =
        QString::fromStdString(std::make_error_code(std::errc::permission_denied).message());
    for (const char* folder : {"S/locked", "S/locked2"}) {
      QVERIFY2(details.contains(test::Text(tree_->Path(folder)).toHtmlEscaped() + ": " +
                                reason.toHtmlEscaped()),
               qPrintable(details));
    }

    // Read again with the folders open, the list is whole and nothing is said of them.
    TypeInto(window_->cbSourcePath, test::Text(tree_->Path("S")));
    QTest::mouseClick(window_->btnStart, Qt::LeftButton);
    QVERIFY2(!window_->lblStatus->text().contains(QStringLiteral("could not be read")),
             qPrintable(window_->lblStatus->text()));
  }

  void aSyncSaysWhichFoldersCouldNotBeFlushed() {
    BuildMarks(*tree_);
    Compare(tree_->Path("S"), tree_->Path("T"));
    QTest::mouseClick(window_->Button1, Qt::LeftButton);
    // The fault function is asked about a call and answers with an error number, or 0 to let the
    // call go ahead. Flushing folders fails here while the copies themselves succeed, so both
    // still count as copied.
    SetCallFault([](TCopyCall call) { return call == TCopyCall::FlushFolder ? EIO : 0; });
    QTest::mouseClick(window_->Button5, Qt::LeftButton);
    // Removed before the checks, because a failing one returns from the test and would leave the
    // fault in place for later tests.
    SetCallFault(nullptr);
    // n.txt went into T, o.txt into S: both folders' flushes failed.
    QCOMPARE(window_->lblStatus->text(),
             QStringLiteral("Copied 2, skipped 0, failed 0; 2 folders could not be flushed: their "
                            "copies may not be on disk yet"));
    const QString details = window_->lblStatus->toolTip();
    const QString reason =
        QString::fromStdString(std::make_error_code(std::errc::io_error).message());
    for (const char* folder : {"S", "T"}) {
      QVERIFY2(details.contains(test::Text(tree_->Path(folder)).toHtmlEscaped()),
               qPrintable(details));
    }
    QVERIFY2(details.contains(reason), qPrintable(details));
  }

  void captionEditedInPlaceIsWhatSynchroniseCopies() {
    BuildMarks(*tree_);
    // Sorts before n.txt and so takes row 0, which moves every row of BuildMarks down by one.
    tree_->File("S/m.txt", "renamed source", At(11, 0, 0));
    Compare(tree_->Path("S"), tree_->Path("T"));
    TReportView* view = window_->lvFilelist;
    // m.txt is row 0 now and n.txt (">") row 1. Edit n.txt's caption from another of its cells.
    QCOMPARE(Model()->index(1, 0).data().toString(), QStringLiteral("n.txt"));
    view->setFocus();
    // F2 is pressed on column 3, so the test also shows that the caption is edited whichever cell
    // of the row is current.
    view->setCurrentIndex(Model()->index(1, 3));
    QTest::keyClick(view, Qt::Key_F2);
    auto* editor = view->findChild<QLineEdit*>();
    QVERIFY(editor != nullptr && editor->isVisible());
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("m.txt"));
    QTest::keyClick(editor, Qt::Key_Return);
    // The editor hands its text over on the next turn of the event loop.
    QTRY_COMPARE(std::string(window_->List().Caption(1)), std::string("m.txt"));
    Tick(1);
    QTest::mouseClick(window_->Button5, Qt::LeftButton);
    // The source is found by the edited caption and the destination by the row's own target name,
    // so the contents of S/m.txt land in T/n.txt.
    QCOMPARE(tree_->Read("T/n.txt"), std::string("renamed source"));
  }

  void emptyPathBoxComparesNothing_data() {
    QTest::addColumn<bool>("emptySource");
    QTest::addColumn<bool>("emptyTarget");
    QTest::addColumn<QString>("status");
    QTest::newRow("source") << true << false << "Source Path is empty: nothing compared";
    QTest::newRow("target") << false << true << "Target Path is empty: nothing compared";
    QTest::newRow("both") << true << true
                          << "Source Path and Target Path are empty: nothing compared";
  }

  // Starts from a filled list, because the point is that the old rows stay when nothing is
  // compared.
  void emptyPathBoxComparesNothing() {
    QFETCH(bool, emptySource);
    QFETCH(bool, emptyTarget);
    QFETCH(QString, status);
    BuildMarks(*tree_);
    Compare(tree_->Path("S"), tree_->Path("T"));
    const std::vector<std::string> before = test::AllRows(window_->List());
    QCOMPARE(before.size(), std::size_t{5});
    // With both boxes empty the source box is the one examined, and the target box is cleared
    // separately below.
    QComboBox* box = emptySource ? window_->cbSourcePath : window_->cbTargetPath;
    TypeInto(box, QString());
    if (emptySource && emptyTarget) {
      TypeInto(window_->cbTargetPath, QString());
    }
    QTest::mouseClick(window_->btnStart, Qt::LeftButton);
    QCOMPARE(window_->lblStatus->text(), status);
    QCOMPARE(test::AllRows(window_->List()), before);
    // The empty text has gone into the history although no comparison took place.
    QCOMPARE(History(box).first(), QString());
    // The empty text is not searched for: every Start adds it again.
    QTest::keyClicks(box->lineEdit(), QStringLiteral("x"));
    QTest::keyClick(box->lineEdit(), Qt::Key_Backspace);
    QTest::mouseClick(window_->btnStart, Qt::LeftButton);
    QCOMPARE(History(box).mid(0, 2), (QStringList{QString(), QString()}));
  }

  // Follows the source box's history through four presses of Start: a new text, an unchanged one,
  // another new one and one picked from the list.
  void historyKeepsEachPathOnceInFirstSeenOrder() {
    const QString home = test::Text(home_);
    const QString other = test::Text(tree_->Folder("other"));
    QTest::mouseClick(window_->btnStart, Qt::LeftButton);
    QCOMPARE(History(window_->cbSourcePath), QStringList{home});
    QCOMPARE(History(window_->cbTargetPath), QStringList{home});

    // Unchanged text again: found, nothing added.
    QTest::keyClick(window_->cbSourcePath->lineEdit(), Qt::Key_End);
    QTest::keyClicks(window_->cbSourcePath->lineEdit(), QStringLiteral("x"));
    QTest::keyClick(window_->cbSourcePath->lineEdit(), Qt::Key_Backspace);
    QTest::mouseClick(window_->btnStart, Qt::LeftButton);
    QCOMPARE(History(window_->cbSourcePath), QStringList{home});

    // A typed path goes on top.
    TypeInto(window_->cbSourcePath, other);
    QTest::mouseClick(window_->btnStart, Qt::LeftButton);
    QCOMPARE(History(window_->cbSourcePath), (QStringList{other, home}));
    QCOMPARE(History(window_->cbTargetPath), QStringList{home});

    // Picking the older entry from the drop-down list leaves the order alone.
    QComboBox* box = window_->cbSourcePath;
    box->showPopup();
    QTRY_VERIFY(box->view()->isVisible());
    QCOMPARE(box->view()->sizeHintForRow(0), 13);
    // The row is chosen in the open list and confirmed with Enter, as a user does it; row 1 is the
    // older entry.
    box->view()->setCurrentIndex(box->model()->index(1, 0));
    QTest::keyClick(box->view(), Qt::Key_Return);
    QTRY_VERIFY(!box->view()->isVisible());
    QCOMPARE(box->currentText(), home);
    QVERIFY(window_->btnStart->isEnabled());
    QTest::mouseClick(window_->btnStart, Qt::LeftButton);
    // The order tells when a path was first seen, not when it was last used, so picking "home"
    // does not move it to the top.
    QCOMPARE(History(box), (QStringList{other, home}));
    QCOMPARE(box->currentText(), home);
  }

  void startStaysDisabledUntilTheUserChangesAPath() {
    QTest::mouseClick(window_->btnStart, Qt::LeftButton);
    QVERIFY(!window_->btnStart->isEnabled());
    // The program setting a box's text is no change event.
    window_->cbSourcePath->setEditText(QStringLiteral("/elsewhere"));
    TVeltrane::AddToHistory(window_->cbTargetPath, QStringLiteral("/set/by/program"));
    QVERIFY(!window_->btnStart->isEnabled());
    // Every other button leaves it alone.
    for (QPushButton* button : {window_->Button1, window_->Button2, window_->Button3,
                                window_->Button4, window_->Button5}) {
      QTest::mouseClick(button, Qt::LeftButton);
      QVERIFY(!window_->btnStart->isEnabled());
    }
    // Typing in the target box enables it.
    QTest::keyClicks(window_->cbTargetPath->lineEdit(), QStringLiteral("/"));
    QVERIFY(window_->btnStart->isEnabled());
    QTest::mouseClick(window_->btnStart, Qt::LeftButton);
    QVERIFY(!window_->btnStart->isEnabled());
    // A "..." button enables it even when the picker is cancelled.
    test::WhenModal([](QWidget* dialog) {
      QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("Button2")), Qt::LeftButton);
    });
    QTest::mouseClick(window_->SpeedButton2, Qt::LeftButton);
    QVERIFY(window_->btnStart->isEnabled());
  }

  // Each row ends the editing of the source box in a different way and names the control that
  // should have the focus afterwards.
  void startStaysDisabledWhenAPathBoxFinishesEditing_data() {
    QTest::addColumn<QString>("act");
    QTest::addColumn<QString>("focus");
    QTest::newRow("click on a row's check box") << "check box"
                                                << "lvFilelist";
    QTest::newRow("click on the list header") << "header"
                                              << "lvFilelist";
    QTest::newRow("enter in the box") << "enter"
                                      << "cbSourcePath";
  }

  void startStaysDisabledWhenAPathBoxFinishesEditing() {
    QFETCH(QString, act);
    QFETCH(QString, focus);
    BuildMarks(*tree_);
    // Records the home folder in both histories first, so that the paths typed next are new
    // entries above existing ones.
    QTest::mouseClick(window_->btnStart, Qt::LeftButton);
    // New paths typed over the first entries: Start puts them on top of the histories, above the
    // entries the boxes were showing before.
    TypeInto(window_->cbSourcePath, test::Text(tree_->Path("S")));
    TypeInto(window_->cbTargetPath, test::Text(tree_->Path("T")));
    Activate();
    window_->cbSourcePath->setFocus();
    QTRY_COMPARE(FocusName(), QStringLiteral("cbSourcePath"));
    // Alt+S starts the run without taking the focus from the box. Its editing is therefore still
    // unfinished when the action below ends it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
    QTRY_VERIFY(!window_->btnStart->isEnabled());
    QCOMPARE(Model()->rowCount(), 5);
    QCOMPARE(FocusName(), QStringLiteral("cbSourcePath"));

    TReportView* view = window_->lvFilelist;
    if (act == "header") {
      QHeaderView* header = view->horizontalHeader();
      QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                        QPoint(header->sectionViewportPosition(1) + 10, header->height() / 2));
    } else if (act == "check box") {
      const QRect cell = view->visualRect(Model()->index(1, 0));
      QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                        QPoint(cell.left() + 3 + 8, cell.center().y()));
      QCOMPARE(TickedRows(), (QList<int>{1}));
    } else {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    }
    // Checked before the button, since the case is only tested if the box really lost or kept the
    // focus as intended.
    QCOMPARE(FocusName(), focus);
    QVERIFY(!window_->btnStart->isEnabled());
    // The boxes must still show the paths that were compared, and not an entry they matched when
    // editing ended.
    QCOMPARE(window_->cbSourcePath->currentText(), test::Text(tree_->Path("S")));
    QCOMPARE(window_->cbTargetPath->currentText(), test::Text(tree_->Path("T")));
  }

  void startHandsTheFocusToTheList_data() {
    QTest::addColumn<bool>("byKeyboard");
    QTest::newRow("space on the focused button") << true;
    QTest::newRow("mouse click") << false;
  }

  void startHandsTheFocusToTheList() {
    QFETCH(bool, byKeyboard);
    BuildMarks(*tree_);
    TypeInto(window_->cbSourcePath, test::Text(tree_->Path("S")));
    TypeInto(window_->cbTargetPath, test::Text(tree_->Path("T")));
    Activate();
    window_->btnStart->setFocus();
    QTRY_COMPARE(FocusName(), QStringLiteral("btnStart"));
    if (byKeyboard) {
      QTest::keyClick(window_->btnStart, Qt::Key_Space);
    } else {
      QTest::mouseClick(window_->btnStart, Qt::LeftButton);
    }
    // Space clicks when the key is released, and the handler may run a little later, so the first
    // check retries.
    QTRY_VERIFY(!window_->btnStart->isEnabled());
    QCOMPARE(Model()->rowCount(), 5);
    QCOMPARE(FocusName(), QStringLiteral("lvFilelist"));
    // So the next Space ticks the current row rather than pressing another button.
    window_->lvFilelist->setCurrentIndex(Model()->index(0, 0));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(TickedRows(), (QList<int>{0}));
  }

  void liveCountDuringALongRun() {
    for (int i = 0; i < 20; ++i) {
      tree_->File("S/d" + std::to_string(i) + "/f.txt", "x");
      tree_->File("Many/f" + std::to_string(i) + ".txt", "x");
      tree_->File("Many/g" + std::to_string(i) + ".txt", "x");
    }
    // A list that shows more rows than the new run will have, and has the focus: pressing Start
    // leaves it to repaint while the run replaces its rows.
    Compare(tree_->Path("Many"), tree_->Path("Many"));
    QCOMPARE(Model()->rowCount(), 40);
    TypeInto(window_->cbSourcePath, test::Text(tree_->Path("S")));
    TypeInto(window_->cbTargetPath, test::Text(tree_->Path("T")));
    Activate();
    window_->lvFilelist->setFocus();
    QTRY_VERIFY(window_->lvFilelist->hasFocus());
    QStringList painted;
    bool running = false;
    // The flag is true between the two reset signals, so the spy collects just the texts painted
    // while the rows are being replaced.
    connect(Model(), &QAbstractItemModel::modelAboutToBeReset, this, [&] { running = true; });
    connect(Model(), &QAbstractItemModel::modelReset, this, [&] { running = false; });
    struct TPaintSpy : QObject {
      QStringList* painted;
      bool* running;
      bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && *running) {
          *painted << static_cast<QLabel*>(watched)->text();
        }
        // The spy watches and lets every paint through.
        return false;
      }
    } spy;
    spy.painted = &painted;
    spy.running = &running;
    window_->lblStatus->installEventFilter(&spy);
    QTest::mouseClick(window_->btnStart, Qt::LeftButton);
    window_->lblStatus->removeEventFilter(&spy);
    QVERIFY(!painted.isEmpty());
    // The first text painted during the run is already a count and not the "40 rows" of the run
    // before.
    QVERIFY2(painted.first().startsWith(QStringLiteral("Comparing: ")),
             qPrintable(painted.first()));
    QCOMPARE(window_->lblStatus->text(), QStringLiteral("20 rows"));
  }

  void inputDuringARunIsDroppedNotReplayed() {
    BuildFolders(30);
    Compare(tree_->Path("S"), tree_->Path("T"));
    TReportView* view = window_->lvFilelist;
    // The position is taken before the run, while the first row is still in place to be measured.
    const QRect cell = view->visualRect(Model()->index(0, 0));
    const QPoint box(cell.left() + 3 + 8, cell.center().y());
    TypeInto(window_->cbSourcePath, test::Text(tree_->Path("S")));
    view->setFocus();
    // Each input would leave a trace if it were carried out: the click and Space tick a row, Alt+A
    // ticks them all and Alt+Z copies files.
    RunWith(window_->btnStart, QStringLiteral("Comparing: "), [&] {
      QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, box);
      QTest::keyClick(view, Qt::Key_A, Qt::AltModifier);
      QTest::keyClick(view, Qt::Key_Z, Qt::AltModifier);
      QTest::keyClick(view, Qt::Key_Space);
    });
    // Gives input that was merely held back time to arrive, so the checks tell dropped from
    // delayed.
    QTest::qWait(50);
    QCOMPARE(TickedRows(), (QList<int>{}));
    QCOMPARE(window_->lblStatus->text(), QStringLiteral("30 rows"));
    // With Alt+A and Alt+Z replayed in order, this file would have become "new".
    QCOMPARE(tree_->Read("T/d100/f.txt"), std::string("old"));
  }

  void escapeStopsAComparisonAndKeepsTheRowsSoFar() {
    BuildFolders(40);
    Compare(tree_->Path("S"), tree_->Path("T"));
    // The rows of an undisturbed run, against which the stopped run is compared.
    QStringList whole;
    for (int row = 0; row < Model()->rowCount(); ++row) {
      whole << RowSummary(row);
    }
    QCOMPARE(whole.size(), 40);

    TypeInto(window_->cbSourcePath, test::Text(tree_->Path("S")));
    // Waits for the third folder, so that the run is under way but far from the fortieth when Esc
    // arrives.
    RunWith(window_->btnStart, QStringLiteral("Comparing: 3 folders"),
            [&] { QTest::keyClick(window_->lvFilelist, Qt::Key_Escape); });
    QVERIFY(window_);  // Esc during a run stops it and leaves the window open
    const int rows = Model()->rowCount();
    QVERIFY2(rows < 40, qPrintable(QString::number(rows)));
    for (int row = 0; row < rows; ++row) {
      // The kept rows are the first ones of the full list in the same order, so stopping leaves
      // out the end and nothing in between.
      QCOMPARE(RowSummary(row), whole[row]);
    }
    QCOMPARE(window_->lblStatus->text(),
             QStringLiteral("Stopped: %1 rows, the list is incomplete").arg(rows));
    // A complete run leaves Start disabled. A stopped one enables it, so the run can be repeated
    // without touching a path.
    QVERIFY(window_->btnStart->isEnabled());
  }

  void theLiveCountSaysHowToStop() {
    BuildFolders(5);
    TypeInto(window_->cbSourcePath, test::Text(tree_->Path("S")));
    TypeInto(window_->cbTargetPath, test::Text(tree_->Path("T")));
    QString tip;
    RunWith(window_->btnStart, QStringLiteral("Comparing: "),
            [&] { tip = window_->lblStatus->toolTip(); });
    QVERIFY2(tip.contains(QStringLiteral("Esc stops")), qPrintable(tip));
    QCOMPARE(window_->lblStatus->toolTip(), QStringLiteral("5 rows"));
  }

  // The three ways a user can ask for the window to close, numbered for the branches in the action
  // below.
  void closingDuringARunStopsItAndClosesTheWindow_data() {
    QTest::addColumn<int>("how");
    QTest::newRow("close box") << 0;
    QTest::newRow("Close button") << 1;
    QTest::newRow("Alt+C") << 2;
  }

  void closingDuringARunStopsItAndClosesTheWindow() {
    QFETCH(int, how);
    BuildFolders(40);
    TypeInto(window_->cbSourcePath, test::Text(tree_->Path("S")));
    TypeInto(window_->cbTargetPath, test::Text(tree_->Path("T")));
    QPointer<QPushButton> close = window_->btnClose;
    // A second guarded pointer for the action and the final wait; like window_ it turns null when
    // the window goes.
    QPointer<TVeltrane> window = window_;
    TDuringRun during;
    during.prefix = QStringLiteral("Comparing: 3 folders");
    std::size_t rowsAtClose = 0;
    during.act = [&] {
      // Noted just before the request, as the lower bound for what the finished run must hold.
      rowsAtClose = window->List().RowCount();
      if (how == 0) {
        window->close();
      } else if (how == 1) {
        QTest::mouseClick(close, Qt::LeftButton);
      } else {
        QTest::keyClick(window->lvFilelist, Qt::Key_C, Qt::AltModifier);
      }
      // Still open: it closes once the run has ended.
      QVERIFY(window->isVisible());
    };
    window_->LiveIntervalMs = 0;
    window_->lblStatus->installEventFilter(&during);
    std::size_t rowsAtEnd = 0;
    // Reads the row count when the window receives a close event, as the window no longer exists
    // once the wait below ends. Each such event overwrites the number, so the last one counts.
    struct TRowsAtClose : QObject {
      TVeltrane* window;
      std::size_t* rows;
      bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Close) {
          *rows = window->List().RowCount();
        }
        return false;
      }
    } atClose;
    atClose.window = window_;
    atClose.rows = &rowsAtEnd;
    window_->installEventFilter(&atClose);
    QTest::mouseClick(window_->btnStart, Qt::LeftButton);
    QVERIFY(during.done);
    // The window goes from the event loop after the run has ended, so this retries until it has
    // been destroyed.
    QTRY_VERIFY(window.isNull());
    // The run ended soon after the request rather than listing all 40 folders.
    QVERIFY(rowsAtEnd >= rowsAtClose);
    // Had the run gone on to its end there would be 40 rows, one for each folder.
    QVERIFY2(rowsAtEnd < 40, qPrintable(QString::number(rowsAtEnd)));
  }

  void escapeStopsASynchronisationStartingNewCopies() {
    // Enough pairs that some copies have not been started when the key press is handled.
    constexpr int kFiles = 400;
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "f" + std::to_string(1000 + i) + ".txt";
      tree_->File("S/" + name, "new", At(10, 0, 0));
      tree_->File("T/" + name, "old", At(9, 0, 0));
    }
    Compare(tree_->Path("S"), tree_->Path("T"));
    QTest::mouseClick(window_->Button1, Qt::LeftButton);
    RunWith(window_->Button5, QStringLiteral("Copying: "),
            [&] { QTest::keyClick(window_->lvFilelist, Qt::Key_Escape); });
    int copied = 0;
    // Counts on the disk what was really copied; the status text is then compared with that number
    // instead of a fixed one, since where the run stops varies.
    for (int i = 0; i < kFiles; ++i) {
      const std::string contents = tree_->Read("T/f" + std::to_string(1000 + i) + ".txt");
      QVERIFY(contents == "new" || contents == "old");  // never half a copy
      copied += contents == "new" ? 1 : 0;
    }
    QVERIFY2(copied < kFiles, "every copy started after Esc");
    // Every pair is either copied or not started, so the two numbers add up to 400.
    QCOMPARE(window_->lblStatus->text(),
             QStringLiteral("Stopped: copied %1, skipped 0, failed 0, %2 not started")
                 .arg(copied)
                 .arg(kFiles - copied));
  }

  void aRunMakesTheFirstRowCurrentAndShowsTheTop() {
    for (int i = 0; i < 200; ++i) {
      tree_->File("S/f" + std::to_string(1000 + i) + ".txt", "x");
    }
    Compare(tree_->Path("S"), tree_->Path("T"));
    TReportView* view = window_->lvFilelist;
    QCOMPARE(view->currentIndex().row(), 0);
    // The first row is current, which is where the keyboard acts, but it is not highlighted.
    QVERIFY(view->selectionModel()->selectedIndexes().isEmpty());
    QCOMPARE(TickedRows(), (QList<int>{}));
    QVERIFY(view->hasFocus());
    QTest::keyClick(view, Qt::Key_Space);
    QCOMPARE(TickedRows(), (QList<int>{0}));

    // Moves away from the top, so that the value of 0 after the second run shows that the run
    // itself went back.
    view->scrollToBottom();
    QVERIFY(view->verticalScrollBar()->value() > 0);
    TypeInto(window_->cbSourcePath, test::Text(tree_->Path("S")));
    QTest::mouseClick(window_->btnStart, Qt::LeftButton);
    QCOMPARE(view->verticalScrollBar()->value(), 0);
    QCOMPARE(view->currentIndex().row(), 0);
  }

  void liveCountMovesWhileTheFoldersAreCollected() {
    // The target's folders are collected beside the source's listing, which ends long before.
    tree_->Folder("S/a/b");
    for (int i = 0; i < 20; ++i) {
      tree_->Folder("T/d" + std::to_string(i) + "/inner");
    }
    TypeInto(window_->cbSourcePath, test::Text(tree_->Path("S")));
    TypeInto(window_->cbTargetPath, test::Text(tree_->Path("T")));
    QStringList painted;
    struct TPaintSpy : QObject {
      QStringList* painted;
      bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
          *painted << static_cast<QLabel*>(watched)->text();
        }
        return false;
      }
    } spy;
    spy.painted = &painted;
    // Every count may be shown at once, so the texts of single steps can be looked for below.
    window_->LiveIntervalMs = 0;
    window_->lblStatus->installEventFilter(&spy);
    QTest::mouseClick(window_->btnStart, Qt::LeftButton);
    window_->lblStatus->removeEventFilter(&spy);
    QVERIFY(!painted.isEmpty());
    QCOMPARE(painted.first(), QStringLiteral("Comparing: 1 folder, 0 rows"));
    // Every folder of both sides, the target's last.
    QVERIFY2(painted.contains(QStringLiteral("Comparing: 42 folders found")),
             qPrintable(painted.join('|')));
    // There are folders on both sides but no files, and just files make rows.
    QCOMPARE(window_->lblStatus->text(), QStringLiteral("0 rows"));
  }

  void theStatusLineStaysOnOneLineWithItsWholeTextInTheTooltip() {
    // Emptying both boxes produces a status text that is too long for the line at the window's
    // starting width.
    TypeInto(window_->cbSourcePath, {});
    TypeInto(window_->cbTargetPath, {});
    QTest::mouseClick(window_->btnStart, Qt::LeftButton);
    const QString whole = QStringLiteral("Source Path and Target Path are empty: nothing compared");
    TStatusLine* line = window_->lblStatus;
    QCOMPARE(line->text(), whole);
    QCOMPARE(line->toolTip(), whole);
    // Checks the premise: if the text fitted, nothing below would test the cutting.
    QVERIFY(line->fontMetrics().horizontalAdvance(whole) > line->width());

    // What is drawn: one line of text, no higher than the font's lines.
    const QImage drawn = line->grab().toImage();
    const QRgb background = line->palette().color(QPalette::Window).rgb();
    // The limits start turned inside out, so the first drawn pixel sets them all, and a blank line
    // leaves bottom above top, which the check after the loop catches.
    int top = drawn.height();
    int bottom = -1;
    int right = -1;
    for (int y = 0; y < drawn.height(); ++y) {
      for (int x = 0; x < drawn.width(); ++x) {
        // Any pixel that differs from the background counts as text, which includes the softened
        // edges of the letters.
        if (drawn.pixel(x, y) != background) {
          top = std::min(top, y);
          bottom = std::max(bottom, y);
          right = std::max(right, x);
        }
      }
    }
    QVERIFY(bottom >= top);
    QVERIFY2(bottom - top < line->fontMetrics().lineSpacing(),
             qPrintable(QStringLiteral("text drawn from y %1 to %2").arg(top).arg(bottom)));
    QVERIFY(right < line->width());
    // U+2026 is the ellipsis that marks the cut.
    QVERIFY(line->ShownText().endsWith(QChar(0x2026)));
  }

  void aCutCellShowsItsWholeTextAsATooltip() {
    BuildMarks(*tree_);
    Compare(tree_->Path("S"), tree_->Path("T"));
    TReportView* view = window_->lvFilelist;
    // Sends the help event for the middle of a cell directly and returns the tooltip shown, or an
    // empty string when there is none.
    const auto tipAt = [&](int row, int column) {
      const QModelIndex cell = Model()->index(row, column);
      const QPoint place = view->visualRect(cell).center();
      QHelpEvent event(QEvent::ToolTip, place, view->viewport()->mapToGlobal(place));
      QApplication::sendEvent(view->viewport(), &event);
      return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    // The file name fits its 100 pixels; the root's path does not fit in the Folder column.
    QCOMPARE(tipAt(0, 0), QString());
    const QString folder = test::Text(tree_->Path("S"));
    // Makes sure the path really is wider than its column on this machine, so that a tooltip is
    // due.
    QVERIFY(view->fontMetrics().horizontalAdvance(folder) > view->columnWidth(1));
    QCOMPARE(tipAt(0, 1), folder);
    QCOMPARE(tipAt(1, 7), test::Text(tree_->Path("T")));
    // Hidden so that it does not stay on the screen into the next test.
    QToolTip::hideText();
  }

  // Esc without modifiers closes the window wherever the focus is; with Shift, Ctrl or Alt it does
  // not.
  void escape_data() {
    QTest::addColumn<QString>("focus");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("closes");
    QTest::newRow("list") << "lvFilelist" << Qt::KeyboardModifiers() << true;
    QTest::newRow("path box") << "cbSourcePath" << Qt::KeyboardModifiers() << true;
    QTest::newRow("button") << "btnStart" << Qt::KeyboardModifiers() << true;
    QTest::newRow("shift") << "lvFilelist" << Qt::KeyboardModifiers(Qt::ShiftModifier) << false;
    QTest::newRow("ctrl") << "lvFilelist" << Qt::KeyboardModifiers(Qt::ControlModifier) << false;
    QTest::newRow("alt") << "cbTargetPath" << Qt::KeyboardModifiers(Qt::AltModifier) << false;
  }

  void escape() {
    QFETCH(QString, focus);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, closes);
    Activate();
    QWidget* control = Control(focus);
    control->setFocus();
    QTRY_COMPARE(FocusName(), focus);
    // Sent to the widget that has the focus, which for a path box is its inner line edit.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape, modifiers);
    if (closes) {
      QTRY_VERIFY(window_.isNull());
    } else {
      QTest::qWait(50);
      QVERIFY(!window_.isNull() && window_->isVisible());
    }
  }

  void escapeOnAnOpenDropDownOnlyClosesIt() {
    // Puts an entry into the history, as a combo box without entries opens no list.
    QTest::mouseClick(window_->btnStart, Qt::LeftButton);
    QComboBox* box = window_->cbSourcePath;
    box->showPopup();
    QTRY_VERIFY(box->view()->isVisible());
    QTest::keyClick(box->view(), Qt::Key_Escape);
    QTRY_VERIFY(!box->view()->isVisible());
    // Time for a close to go through if the key had reached the window as well.
    QTest::qWait(50);
    QVERIFY(!window_.isNull() && window_->isVisible());
  }

  void escapeDuringAnEditInPlaceOnlyCancelsTheEdit() {
    BuildMarks(*tree_);
    Compare(tree_->Path("S"), tree_->Path("T"));
    Activate();
    TReportView* view = window_->lvFilelist;
    view->setFocus();
    view->setCurrentIndex(Model()->index(0, 0));
    QTest::keyClick(view, Qt::Key_F2);
    auto* editor = view->findChild<QLineEdit*>();
    QVERIFY(editor != nullptr);
    QTRY_VERIFY(editor->hasFocus());
    // Leaves unsaved text in the editor, so that the caption check below tells a cancelled edit
    // from a confirmed one.
    QTest::keyClicks(editor, QStringLiteral("zzz"));
    QTest::keyClick(editor, Qt::Key_Escape);
    QTest::qWait(50);
    QVERIFY(!window_.isNull() && window_->isVisible());
    QCOMPARE(std::string(window_->List().Caption(0)), std::string("n.txt"));
  }

  void focusOrder() {
    Activate();
    QTRY_COMPARE(FocusName(), QStringLiteral("lvFilelist"));
    QStringList order;
    // Ten other controls take the focus, so the eleventh Tab is back at the list.
    for (int i = 0; i < 11; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      order << FocusName();
    }
    QCOMPARE(order,
             (QStringList{"cbSourcePath", "cbTargetPath", "btnStart", "btnFont", "btnClose",
                          "Button1", "Button2", "Button3", "Button5", "Button4", "lvFilelist"}));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(FocusName(), QStringLiteral("Button4"));
    // The "..." buttons are left out of the Tab order and do not take the focus when clicked.
    QCOMPARE(window_->SpeedButton1->focusPolicy(), Qt::NoFocus);
    QCOMPARE(window_->SpeedButton2->focusPolicy(), Qt::NoFocus);
  }

  void accelerators_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("button");
    QTest::newRow("start") << int(Qt::Key_S) << "btnStart";
    QTest::newRow("select all") << int(Qt::Key_A) << "Button1";
    QTest::newRow("unselect all") << int(Qt::Key_U) << "Button4";
    QTest::newRow("synchronise") << int(Qt::Key_Z) << "Button5";
    QTest::newRow("font") << int(Qt::Key_F) << "btnFont";
    QTest::newRow("close") << int(Qt::Key_C) << "btnClose";
  }

  void accelerators() {
    QFETCH(int, key);
    QFETCH(QString, button);
    Activate();
    // The signal is given by name because Control returns a plain QWidget, whose type has no
    // clicked signal to point to.
    QSignalSpy clicked(Control(button), SIGNAL(clicked()));
    if (button == "btnFont") {
      // The font button opens a modal dialog, which has to be dismissed from inside or the key
      // press would not return.
      test::WhenModal([](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); });
    }
    QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key), Qt::AltModifier);
    // A button pressed by its accelerator shows itself pressed for a moment before it clicks.
    QTRY_COMPARE(clicked.count(), 1);
  }

  void fontDialogConfirmedOrCancelled() {
    // The window keeps one font dialog and shows it again each time, so what an earlier opening
    // left in it matters.
    QFontDialog* dialog = window_->FontDialog1;
    const QFont initial = window_->lvFilelist->font();
    // Two installed faces other than the one the list starts with, whatever this machine has.
    QStringList faces = QFontDatabase::families();
    // The face actually drawn is removed, not the name asked for, because the window's font may be
    // substituted.
    faces.removeAll(QFontInfo(initial).family());
    // Scalable faces only, so that sizes 14 and 20 are available as asked for.
    faces.removeIf([](const QString& face) { return !QFontDatabase::isSmoothlyScalable(face); });
    QVERIFY(faces.size() >= 2);
    const QFont chosen(faces.at(0), 14);
    const QFont other(faces.at(1), 20);

    // Cancelled before any choice: the list keeps the window's font.
    test::WhenModal([&](QWidget* modal) {
      // Confirms that the modal window is the window's own dialog before it is operated.
      QCOMPARE(modal, static_cast<QWidget*>(dialog));
      dialog->setCurrentFont(chosen);
      dialog->reject();
    });
    QTest::mouseClick(window_->btnFont, Qt::LeftButton);
    QCOMPARE(window_->lvFilelist->font().family(), initial.family());

    test::WhenModal([&](QWidget*) {
      dialog->setCurrentFont(chosen);
      dialog->accept();
    });
    QTest::mouseClick(window_->btnFont, Qt::LeftButton);
    QCOMPARE(window_->lvFilelist->font().family(), chosen.family());
    QCOMPARE(window_->lvFilelist->font().pointSize(), 14);

    // Cancelled after a choice: the previous choice stays, and the dialog opens on it again.
    test::WhenModal([&](QWidget* modal) {
      QCOMPARE(modal, static_cast<QWidget*>(dialog));
      QCOMPARE(dialog->currentFont().family(), chosen.family());
      dialog->setCurrentFont(other);
      dialog->reject();
    });
    QTest::mouseClick(window_->btnFont, Qt::LeftButton);
    QCOMPARE(window_->lvFilelist->font().family(), chosen.family());
    QCOMPARE(window_->lvFilelist->font().pointSize(), 14);
    // After the cancel the dialog itself is back on the list's font as well, not on the rejected
    // one.
    QCOMPARE(dialog->currentFont().family(), chosen.family());
  }

  void fontDialogOpensOnTheListsFont() {
    QFontDialog* dialog = window_->FontDialog1;
    const QFont initial = window_->lvFilelist->font();
    const QFontInfo drawn(initial);
    QStringList faces = QFontDatabase::families();
    faces.removeAll(drawn.family());
    faces.removeIf([](const QString& face) { return !QFontDatabase::isSmoothlyScalable(face); });
    QVERIFY(!faces.isEmpty());

    // The dialog offers the face and size the list is drawn with; OK without a change keeps it.
    QString offered;
    int offeredSize = 0;
    test::WhenModal([&](QWidget*) {
      offered = QFontInfo(dialog->currentFont()).family();
      offeredSize = QFontInfo(dialog->currentFont()).pointSize();
      dialog->accept();
    });
    QTest::mouseClick(window_->btnFont, Qt::LeftButton);
    QCOMPARE(offered, drawn.family());
    QCOMPARE(offeredSize, drawn.pointSize());
    // The font has to be equal as a whole: accepting the offered face must not replace the name
    // asked for with the one substituted for it.
    QCOMPARE(window_->lvFilelist->font(), initial);
    QCOMPARE(QFontInfo(window_->lvFilelist->font()).family(), drawn.family());

    // After a choice it opens on that choice.
    const QFont chosen(faces.first(), 14);
    test::WhenModal([&](QWidget*) {
      dialog->setCurrentFont(chosen);
      dialog->accept();
    });
    QTest::mouseClick(window_->btnFont, Qt::LeftButton);
    // Accepts without touching anything, so the last two checks show that a second OK keeps the
    // choice too.
    test::WhenModal([&](QWidget*) {
      offered = QFontInfo(dialog->currentFont()).family();
      offeredSize = dialog->currentFont().pointSize();
      dialog->accept();
    });
    QTest::mouseClick(window_->btnFont, Qt::LeftButton);
    QCOMPARE(offered, QFontInfo(chosen).family());
    QCOMPARE(offeredSize, 14);
    QCOMPARE(QFontInfo(window_->lvFilelist->font()).family(), QFontInfo(chosen).family());
    QCOMPARE(window_->lvFilelist->font().pointSize(), 14);
  }

  void pickerCancelOrCloseBox_data() {
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("cancel") << false;
    QTest::newRow("close box") << true;
  }

  void pickerCancelOrCloseBox() {
    QFETCH(bool, closeBox);
    // Disables Start and puts one entry into the history, so the test can see that the picker
    // enables the one and leaves the other alone.
    QTest::mouseClick(window_->btnStart, Qt::LeftButton);
    const QStringList history = History(window_->cbSourcePath);
    const QString text = window_->cbSourcePath->currentText();
    QPointer<QWidget> picker;
    test::WhenModal([&](QWidget* dialog) {
      picker = dialog;
      if (closeBox) {
        dialog->close();
      } else {
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("Button2")),
                          Qt::LeftButton);
      }
    });
    QTest::mouseClick(window_->SpeedButton1, Qt::LeftButton);
    QCOMPARE(window_->cbSourcePath->currentText(), text);
    QCOMPARE(History(window_->cbSourcePath), history);
    // Start becomes available by opening the picker, whether or not a folder was chosen.
    QVERIFY(window_->btnStart->isEnabled());
    QVERIFY(window_->PickedFolder.empty());
    // Each picker is destroyed after it closes, including one dismissed by its close box.
    QTRY_VERIFY(picker.isNull());
  }

  void pickerOk_data() {
    QTest::addColumn<bool>("sourceBox");
    QTest::addColumn<QPoint>("place");
    QTest::addColumn<bool>("openSubfolder");
    QTest::newRow("source, as opened") << true << QPoint(12, 65) << false;
    QTest::newRow("target, as opened") << false << QPoint(540, 65) << false;
    QTest::newRow("source, after opening a subfolder") << true << QPoint(12, 65) << true;
    QTest::newRow("target, after opening a subfolder") << false << QPoint(540, 65) << true;
  }

  void pickerOk() {
    QFETCH(bool, sourceBox);
    QFETCH(QPoint, place);
    QFETCH(bool, openSubfolder);
    const std::string sub = tree_->Folder("home/sub");
    QComboBox* box = sourceBox ? window_->cbSourcePath : window_->cbTargetPath;
    // This text gets into the history through Start. The second one is typed over it and not
    // started, so it can reach the history only through the picker.
    TypeInto(box, QStringLiteral("/typed/before"));
    QTest::mouseClick(window_->btnStart, Qt::LeftButton);
    TypeInto(box, QStringLiteral("/typed/later"));
    // Attached after the typing, so it counts just what the picker causes. Setting the text from
    // code must not look like typing.
    QSignalSpy changes(box->lineEdit(), &QLineEdit::textEdited);
    QPoint shownAt;
    test::WhenModal([&](QWidget* dialog) {
      // The position is read while the dialog is open; it depends on which "..." button was
      // pressed.
      shownAt = dialog->pos();
      auto* tree = dialog->findChild<QListWidget*>(QStringLiteral("DirectoryListBox1"));
      if (openSubfolder) {
        const QList<QListWidgetItem*> lines = tree->findItems("sub", Qt::MatchExactly);
        QCOMPARE(lines.size(), 1);
        tree->doItemsLayout();
        const QRect line = tree->visualItemRect(lines.first());
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, line.center());
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, line.center());
      }
      QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);
    });
    QTest::mouseClick(sourceBox ? window_->SpeedButton1 : window_->SpeedButton2, Qt::LeftButton);
    QCOMPARE(shownAt, place);
    // Without opening anything the picker hands back the folder it started in, which is the
    // current directory.
    const std::string expected = openSubfolder ? sub : home_;
    QCOMPARE(window_->PickedFolder, expected);
    QCOMPARE(CurrentDirectory(), expected);
    QCOMPARE(box->currentText(), test::Text(expected));
    // The box's previous text went into its history, which is otherwise left alone.
    QCOMPARE(History(box), (QStringList{"/typed/later", "/typed/before"}));
    QCOMPARE(changes.count(), 0);
    QVERIFY(window_->btnStart->isEnabled());
  }

  // The byte e9 followed by nothing is an incomplete UTF-8 sequence. Converting the shown text
  // back to bytes would give another name, so the compare has to use the bytes that came from the
  // picker.
  void pickedFolderIsComparedWithItsExactBytes() {
    // A folder name that is not UTF-8 shows with a replacement character but is compared as is.
    const std::string odd = tree_->Folder("home/caf\xe9");
    tree_->File("home/caf\xe9/x.txt", "x");
    QVERIFY(!ChangeDirectory(odd));
    test::WhenModal([](QWidget* dialog) {
      QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);
    });
    QTest::mouseClick(window_->SpeedButton1, Qt::LeftButton);
    QVERIFY(window_->cbSourcePath->currentText().contains(QChar::ReplacementCharacter));
    // Just the target is typed, as typing in the source box would replace the picked path by its
    // shown text.
    TypeInto(window_->cbTargetPath, test::Text(tree_->Folder("elsewhere")));
    QTest::mouseClick(window_->btnStart, Qt::LeftButton);
    QCOMPARE(Model()->rowCount(), 1);
    // The first sub-item is the source folder, here in its original bytes.
    QCOMPARE(std::string(*window_->List().SubItem(0, 0)), odd);
  }

  void historyEntriesKeepTheirBytes() {
    // Two folders whose names show alike: they differ only in a byte that is not UTF-8.
    const std::string e9 = tree_->Folder("home/caf\xe9");
    tree_->File("home/caf\xe9/nine.txt", "9");
    const std::string e8 = tree_->Folder("home/caf\xe8");
    tree_->File("home/caf\xe8/eight.txt", "8");
    TypeInto(window_->cbTargetPath, test::Text(tree_->Folder("elsewhere")));
    for (const std::string& folder : {e9, e8}) {
      QVERIFY(!ChangeDirectory(folder));
      test::WhenModal([](QWidget* dialog) {
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("Button1")),
                          Qt::LeftButton);
      });
      QTest::mouseClick(window_->SpeedButton1, Qt::LeftButton);
      QTest::mouseClick(window_->btnStart, Qt::LeftButton);
      QCOMPARE(std::string(*window_->List().SubItem(0, 0)), folder);
    }
    QComboBox* box = window_->cbSourcePath;
    // The first two texts look the same but stand for different folders. Both stay because entries
    // are told apart by their bytes.
    QCOMPARE(History(box), (QStringList{test::Text(e8), test::Text(e9), test::Text(home_)}));

    // Each entry, picked from the list, compares its own folder.
    const std::vector<std::pair<int, std::string>> picks{{1, e9}, {0, e8}, {1, e9}};
    for (const auto& [entry, folder] : picks) {
      box->showPopup();
      QTRY_VERIFY(box->view()->isVisible());
      box->view()->setCurrentIndex(box->model()->index(entry, 0));
      QTest::keyClick(box->view(), Qt::Key_Return);
      QTRY_VERIFY(!box->view()->isVisible());
      QVERIFY(window_->btnStart->isEnabled());
      QTest::mouseClick(window_->btnStart, Qt::LeftButton);
      QCOMPARE(Model()->rowCount(), 1);
      QCOMPARE(std::string(*window_->List().SubItem(0, 0)), folder);
    }
    // Starting from an entry that is already there adds nothing, even for look-alike names.
    QCOMPARE(box->count(), 3);
  }

  void aLongHistoryOpensOnItsNewestEntries() {
    QComboBox* box = window_->cbSourcePath;
    // Each new path goes on top, so p11 ends up at row 0 and p0 at row 11.
    for (int i = 0; i < 12; ++i) {
      TypeInto(box, test::Text(tree_->Folder("p" + std::to_string(i))));
      QTest::mouseClick(window_->btnStart, Qt::LeftButton);
    }
    QCOMPARE(box->count(), 12);
    box->showPopup();
    QTRY_VERIFY(box->view()->isVisible());
    QAbstractItemView* list = box->view();
    const QRect newest = list->visualRect(box->model()->index(0, 0));
    QVERIFY2(list->viewport()->rect().contains(newest), "the newest entry is out of view");
    // Not just in view but at the very top, so the list has not been scrolled away from its newest
    // entries.
    QCOMPARE(list->indexAt(QPoint(1, 1)).row(), 0);
    box->hidePopup();
  }

  void theHistoryOpensOnTheEntryOfTheBoxsText_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("listed");
    // "p/q" is above "p": a list opened on the first entry that begins with "p" would take it.
    QTest::newRow("an entry below one it begins") << "p" << true;
    QTest::newRow("the oldest entry") << "r" << true;
    QTest::newRow("no entry") << "s" << false;
  }

  void theHistoryOpensOnTheEntryOfTheBoxsText() {
    QFETCH(QString, folder);
    QFETCH(bool, listed);
    TPathBox* box = window_->cbSourcePath;
    // Started in this order, the history reads "p/q", "p", "r" from the top, so "p" is expected at
    // row 1 and "r" at row 2. The text "s" has no entry and gives -1, an invalid index.
    for (const char* each : {"r", "p", "p/q"}) {
      TypeInto(box, test::Text(tree_->Folder(each)));
      QTest::mouseClick(window_->btnStart, Qt::LeftButton);
    }
    const QString text = test::Text(tree_->Path(folder.toStdString()));
    TypeInto(box, text);
    box->showPopup();
    QTRY_VERIFY(box->view()->isVisible());
    QCOMPARE(box->view()->currentIndex().row(), listed ? History(box).indexOf(text) : -1);
    // Enter confirms whatever entry the list opened on, so a wrong one would replace the box's
    // text.
    QTest::keyClick(box->view(), Qt::Key_Return);
    if (listed) {
      QTRY_VERIFY(!box->view()->isVisible());
    } else {
      // On no entry Enter picks nothing; the list stays open until Esc or a click outside.
      QCOMPARE(box->currentText(), text);
      box->hidePopup();
    }
    QCOMPARE(box->currentText(), text);
  }

  void failureInAHandlerShowsTheErrorBoxAndTheWindowGoesOn() {
    test::TErrorBoxRecorder box;
    // RunHandler turns the exception into an error box instead of letting it out. The comparison
    // afterwards shows that the window still works.
    RunHandler(window_, [] { throw std::runtime_error("the disk went away"); });
    QCOMPARE(box.Messages, QStringList{"the disk went away"});
    BuildMarks(*tree_);
    Compare(tree_->Path("S"), tree_->Path("T"));
    QCOMPARE(Model()->rowCount(), 5);
  }
};

// Supplies main with a QApplication and runs the slots; the moc output follows because the class
// with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestMainWindow)
#include "main_window_test.moc"
