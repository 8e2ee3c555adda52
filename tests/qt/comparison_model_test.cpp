// The table model over the comparison list: what each cell shows, ticks, in-place edits that
// keep a name's bytes, and one reset per comparison run.
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <string>
#include <vector>

#include "comparison_list.h"
#include "comparison_model.h"
#include "comparison_run.h"
#include "name_list.h"
#include "row_store.h"
#include "test_comparison.h"
#include "test_tree.h"

using namespace veltrane;

namespace {

// One row from its caption and sub-items, as the listings write them.
void AddRow(TRowStore& list, const std::string& caption, const std::vector<std::string>& items) {
  // AddRow() returns the index of the new row, and the later calls use that index. The caption
  // becomes column 0 and items[0] becomes sub-item 0, so sub-item n shows in column n + 1 of the
  // model.
  const std::size_t row = list.AddRow();
  list.SetCaption(row, caption);
  for (const std::string& item : items) {
    list.AppendSubItem(row, item);
  }
}

// The four row shapes of a run.
void FillShapes(TRowStore& list) {
  // The columns come from ResetColumns(), not from the rows. A store without this call has none,
  // as emptyListHasNoColumnsAndNoRows() checks.
  ResetColumns(list);
  AddRow(list, "a.txt",
         {"/s", "3", "01/02/24 10:00:02", ">", "01/02/24 09:00:00", "4", "/t", "a.txt"});
  // Three sub-items fill columns 1 to 3. Nothing is stored for columns 4 to 8, so the model must
  // cope with a row shorter than its header.
  AddRow(list, "b.txt", {"/s", "1", "01/02/24 10:00:00"});
  // Four empty strings stand in for the source's folder, size and date and for the mark. They push
  // the target's date to sub-item 4, which is column 5.
  AddRow(list, "", {"", "", "", "", "01/02/24 10:00:00", "2", "/t", "d.txt"});
  AddRow(list, "h.txt",
         {"/s/H", "1", "01/02/24 10:00:00", "", "01/02/24 10:00:00", "1", "/t/H", "h.txt"});
}

QString Shown(const QAbstractItemModel& model, int row, int column) {
  return model.data(model.index(row, column)).toString();
}

}  // namespace

// Each test declares its row store before the model, so the store outlives the model that reads
// and writes it. Tests that change the store behind a live model wrap the change in BeginRewrite()
// and EndRewrite(); the others fill the store first and build the model afterwards.
class TestComparisonModel : public QObject {
  Q_OBJECT

 private slots:
  void emptyListHasNoColumnsAndNoRows() {
    TRowStore list;
    TComparisonModel model(list);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 0);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Without rows there is no valid first or last cell to name in a dataChanged signal, so the
    // call has to stay silent.
    model.TicksChanged();
    QCOMPARE(changed.count(), 0);
  }

  void testerPassesThroughRewriteTickAndEdit() {
    TRowStore list;
    TComparisonModel model(list);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // FillShapes() writes to the store directly and the model cannot see it happen. The pair of
    // calls turns the whole change into one reset; without it the tester would find row and column
    // counts that changed unannounced.
    model.BeginRewrite();
    FillShapes(list);
    model.EndRewrite();
    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(model.columnCount(), 9);
    QVERIFY(model.setData(model.index(1, 0), Qt::Checked, Qt::CheckStateRole));
    // Row 2 is the target-only row. Its caption is empty, yet the cell still accepts an edit.
    QVERIFY(model.setData(model.index(2, 0), QStringLiteral("renamed.txt"), Qt::EditRole));
    model.BeginRewrite();
    // Clearing the rows leaves the columns alone, hence 0 rows but still 9 columns below.
    list.ClearRows();
    model.EndRewrite();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 9);
  }

  void cells_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("cells");
    // An absent sub-item (a source-only row's right side) shows as an empty cell.
    QTest::newRow("paired") << 0 << QStringList{"a.txt", "/s",
                                                "3",     "01/02/24 10:00:02",
                                                ">",     "01/02/24 09:00:00",
                                                "4",     "/t",
                                                "a.txt"};
    QTest::newRow("source-only") << 1
                                 << QStringList{"b.txt", "/s", "1", "01/02/24 10:00:00", "", "",
                                                "",      "",   ""};
    QTest::newRow("target-only") << 2 << QStringList{"",  "",   "",     "", "", "01/02/24 10:00:00",
                                                     "2", "/t", "d.txt"};
    QTest::newRow("both unmarked")
        << 3 << QStringList{"h.txt", "/s/H", "1",    "01/02/24 10:00:00", "", "01/02/24 10:00:00",
                            "1",     "/t/H", "h.txt"};
  }

  void cells() {
    QFETCH(int, row);
    QFETCH(QStringList, cells);
    TRowStore list;
    FillShapes(list);
    TComparisonModel model(list);
    QStringList shown;
    // The loop runs to the model's own column count, so a missing or extra column makes the lists
    // differ in length and fails the comparison too.
    for (int column = 0; column < model.columnCount(); ++column) {
      shown << Shown(model, row, column);
    }
    QCOMPARE(shown, cells);
    QCOMPARE(model.data(model.index(row, 0), Qt::CheckStateRole).value<Qt::CheckState>(),
             Qt::Unchecked);
    // Only the first cell carries the check box.
    QVERIFY(!model.data(model.index(row, 4), Qt::CheckStateRole).isValid());
  }

  void headerShowsTheNineCaptions() {
    TRowStore list;
    FillShapes(list);
    TComparisonModel model(list);
    QStringList captions;
    for (int column = 0; column < model.columnCount(); ++column) {
      captions << model.headerData(column, Qt::Horizontal).toString();
    }
    QCOMPARE(captions, (QStringList{"File Name", "Folder", "Size", "Modified", "=", "Modified",
                                    "Size", "Folder", "File Name"}));
  }

  void onlyTheFirstColumnIsCheckableAndEditable() {
    TRowStore list;
    FillShapes(list);
    TComparisonModel model(list);
    for (int column = 0; column < model.columnCount(); ++column) {
      const Qt::ItemFlags flags = model.flags(model.index(2, column));
      QCOMPARE(flags.testFlag(Qt::ItemIsUserCheckable), column == 0);
      QCOMPARE(flags.testFlag(Qt::ItemIsEditable), column == 0);
      QVERIFY(flags.testFlag(Qt::ItemIsSelectable));
    }
    // Column 8 is sub-item 7. The refused edit must also leave the store as it was, which the next
    // line checks.
    QVERIFY(!model.setData(model.index(0, 8), QStringLiteral("x"), Qt::EditRole));
    QCOMPARE(list.SubItem(0, 7).value(), "a.txt");
  }

  void tickReachesTheListAndTellsTheViewOnce() {
    TRowStore list;
    FillShapes(list);
    TComparisonModel model(list);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QVERIFY(model.setData(model.index(3, 0), Qt::Checked, Qt::CheckStateRole));
    QVERIFY(list.Ticked(3));
    QCOMPARE(changed.count(), 1);
    // Setting a state the row already has succeeds but sends no second signal, so the count stays
    // at 1.
    QVERIFY(model.setData(model.index(3, 0), Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(changed.count(), 1);
    QVERIFY(model.setData(model.index(3, 0), Qt::Unchecked, Qt::CheckStateRole));
    QVERIFY(!list.Ticked(3));
  }

  void ticksChangedCoversEveryRowInOneSignal() {
    TRowStore list;
    FillShapes(list);
    TComparisonModel model(list);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.TicksChanged();
    QCOMPARE(changed.count(), 1);
    // Arguments 0 and 1 of dataChanged are the top left and bottom right cells. The range spans
    // rows 0 to 3 of column 0, where the ticks are.
    QCOMPARE(changed[0][0].toModelIndex(), model.index(0, 0));
    QCOMPARE(changed[0][1].toModelIndex(), model.index(3, 0));
  }

  void editKeepsBytes_data() {
    QTest::addColumn<QByteArray>("caption");
    QTest::addColumn<QString>("typed");  // empty: hand back the text the editor started with
    QTest::addColumn<QByteArray>("stored");
    // The byte E9 followed by a dot is not valid UTF-8, so the cell shows a replacement character.
    // Storing that shown text would write the three bytes EF BF BD in place of E9; the model has
    // to recognise unchanged text and keep the old bytes.
    QTest::newRow("untouched name that is not UTF-8 keeps its bytes")
        << QByteArray("caf\xe9.txt") << QString() << QByteArray("caf\xe9.txt");
    QTest::newRow("untouched UTF-8 name")
        << QByteArray("caf\xc3\xa9.txt") << QString() << QByteArray("caf\xc3\xa9.txt");
    QTest::newRow("typed name is stored as UTF-8")
        << QByteArray("caf\xe9.txt") << QStringLiteral("na\u00efve.txt")
        << QByteArray("na\xc3\xafve.txt");
    QTest::newRow("typed text stays unchecked")
        << QByteArray("a.txt") << QStringLiteral("../x") << QByteArray("../x");
  }

  void editKeepsBytes() {
    QFETCH(QByteArray, caption);
    QFETCH(QString, typed);
    QFETCH(QByteArray, stored);
    TRowStore list;
    ResetColumns(list);
    AddRow(list, caption.toStdString(), {"/s", "1", "t"});
    TComparisonModel model(list);
    const QModelIndex cell = model.index(0, 0);
    // For the untouched cases this goes the way a real editor does: read the edit text, then hand
    // the same text back through setData().
    const QString edited = typed.isEmpty() ? cell.data(Qt::EditRole).toString() : typed;
    QVERIFY(model.setData(cell, edited, Qt::EditRole));
    QCOMPARE(QByteArray(list.Caption(0).data(), static_cast<qsizetype>(list.Caption(0).size())),
             stored);
  }

  void aRunIsOneResetWithoutRowInserts() {
    test::TTestTree tree;
    // No name occurs on both sides, so each of the 50 source files and 50 target files gives a row
    // of its own: 100 rows.
    for (int i = 0; i < 50; ++i) {
      tree.File("s/f" + std::to_string(i) + ".txt", "x");
      tree.File("t/sub/g" + std::to_string(i) + ".txt", "y");
    }
    test::TTestComparison comparison;
    TComparisonModel model(comparison.List);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy columns(&model, &QAbstractItemModel::columnsInserted);
    model.BeginRewrite();
    comparison.Run(tree.Path("s"), tree.Path("t"));
    model.EndRewrite();
    QCOMPARE(model.rowCount(), 100);
    // The 100 rows must reach a view as a single reset. Row or column inserts inside the rewrite
    // would make the view update again and again during the run.
    QCOMPARE(resets.count(), 1);
    QCOMPARE(inserts.count(), 0);
    QCOMPARE(columns.count(), 0);
  }
};

QTEST_MAIN(TestComparisonModel)
#include "comparison_model_test.moc"
