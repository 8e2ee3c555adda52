// How the window's list copes with many rows: filling it must cost one model reset (no per-row
// inserts), and scrolling to the end or ticking a row must not grow with the number of rows.
// Runs on Qt's offscreen platform; prints medians. Not a test: nothing here asserts a time.
#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QSignalSpy>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "comparison_list.h"
#include "comparison_model.h"
#include "image_list.h"
#include "report_view.h"
#include "row_store.h"

using namespace veltrane;

namespace {

// Odd, so the median is one real sample: index 31 / 2 = 15 of the sorted values, with 15 on either
// side.
constexpr int kRepeats = 31;

// Rows as a run writes them: 200 files a folder, most of them paired, some one-sided.
void Fill(TRowStore& list, std::size_t rows) {
  // Columns are set up before the first row goes in; the subitems below are then appended strictly
  // in column order.
  ResetColumns(list);
  std::string name;
  for (std::size_t i = 0; i < rows; ++i) {
    const std::string folder = "/home/ann/Projects/part" + std::to_string(i / 200);
    name = "file-" + std::to_string(i) + ".txt";
    const std::size_t row = list.AddRow();
    list.SetCaption(row, name);
    list.AppendSubItem(row, folder);
    list.AppendSubItem(row, std::to_string(1000 + i % 977));
    list.AppendSubItem(row, "14/05/24 16:30:00");
    // One row in ten ends here with its caption and three subitems, so row 9 has no mark and no
    // target columns.
    if (i % 10 == 9) {
      continue;  // source-only
    }
    // Of the paired rows, row 3 gets ">" and row 4 gets "=".
    list.AppendSubItem(row, i % 3 == 0 ? ">" : "=");
    list.AppendSubItem(row, "12/05/24 09:15:00");
    list.AppendSubItem(row, std::to_string(1000 + i % 977));
    list.AppendSubItem(row, "/backup/Projects/part" + std::to_string(i / 200));
    list.AppendSubItem(row, name);
  }
}

// Sorts its own copy. `samples` must not be empty; an even count would give the upper of the two
// middle values.
double Median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// Microseconds of one call of `work`, median of kRepeats.
double Time(const std::function<void(int)>& work) {
  std::vector<double> samples;
  for (int i = 0; i < kRepeats; ++i) {
    QElapsedTimer clock;
    clock.start();
    // The index lets `work` alternate between two states, so that successive calls have something
    // to change.
    work(i);
    samples.push_back(static_cast<double>(clock.nsecsElapsed()) / 1000.0);
  }
  return Median(samples);
}

// The store and pictures are declared before the model and view that are built on them, so they
// are destroyed after them.
void Measure(std::size_t rows) {
  TRowStore list;
  TImageList pictures;
  TComparisonModel model(list);
  TReportView view(pictures);
  view.setModel(&model);
  view.resize(787, 414);
  view.show();
  QApplication::processEvents();

  // The spies are read only in the final printf, so they also count resets and inserts caused by
  // the scrolling and ticking.
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
  QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
  QElapsedTimer clock;
  clock.start();
  model.BeginRewrite();
  Fill(list, rows);
  model.EndRewrite();
  const double fillStore = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  // The clock keeps running, so the shown time includes the store time. repaint() paints at once,
  // where update() would only queue it.
  view.viewport()->repaint();
  QApplication::processEvents();
  const double fillShown = static_cast<double>(clock.nsecsElapsed()) / 1e6;

  const double scroll = Time([&](int i) {
    if (i % 2 == 0) {
      view.scrollToBottom();
    } else {
      view.scrollToTop();
    }
    view.viewport()->repaint();
  });
  // Even calls tick the row and odd ones untick it; with 31 calls the row ends ticked.
  const auto tick = [&](int row) {
    return Time([&, row](int i) {
      model.setData(model.index(row, 0), i % 2 == 0 ? Qt::Checked : Qt::Unchecked,
                    Qt::CheckStateRole);
      view.viewport()->repaint();
    });
  };
  // The row to be ticked is scrolled into view first, outside the timing, so the repaint has to
  // draw it.
  view.scrollToTop();
  const double tickTop = tick(0);
  view.scrollToBottom();
  // Needs at least one row, or the index would be -1.
  const double tickBottom = tick(static_cast<int>(rows) - 1);
  const double selectAll = Time([&](int) {
    for (std::size_t row = 0; row < list.RowCount(); ++row) {
      list.SetTicked(row, true);
    }
    // The loop writes to the store directly, past the model, which is told once after all rows
    // instead of once a row.
    model.TicksChanged();
    view.viewport()->repaint();
  });

  std::printf(
      "%8zu rows: fill %.1f ms (shown %.1f ms), %lld reset(s), %lld row insert(s); "
      "scroll end<->top %.0f us; tick top %.0f us, bottom %.0f us; "
      "tick all + repaint %.0f us; store %.1f MiB\n",
      rows, fillStore, fillShown, static_cast<long long>(resets.count()),
      static_cast<long long>(inserts.count()), scroll, tickTop, tickBottom, selectAll,
      static_cast<double>(list.ArenaBytes()) / (1024.0 * 1024.0));
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before QApplication, which picks its platform plugin when constructed. A value
  // already set by the caller wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication application(argc, argv);
  std::printf("gui_list_bench: medians of %d runs\n", kRepeats);
  // Ten times the rows: a cost independent of the row count stays about level between the two
  // printed lines.
  for (const std::size_t rows : {std::size_t{20'000}, std::size_t{200'000}}) {
    Measure(rows);
  }
  return 0;
}
