// Times the main window on real trees, offscreen: from a click on "&Start" to a painted, filled
// list; ticking one row with Space; jumping to another page of the list; and "Select &All". Each
// figure is the median of several tries, printed as "name<TAB>seconds<TAB>rows" lines for
// bench/report.py. A walk over every row of the list (reading each row's mark, as the selection
// commands do) is printed too, as the scale against which "Select &All" is read.
//
//   gui_run_bench [--runs N] SOURCE TARGET [SOURCE TARGET...]

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "comparison_list.h"
#include "comparison_model.h"
#include "main_window.h"
#include "report_view.h"

namespace {

using veltrane::TVeltrane;

// Lets the window handle what the last step queued and paints it now, as a user would see it.
void Settle(TVeltrane& window) {
  QCoreApplication::processEvents();
  window.repaint();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs `prepare` untimed and then `step` timed (step and the paint it causes), `tries` times.
double Time(TVeltrane& window, int tries, const std::function<void(int)>& prepare,
            const std::function<void(int)>& step) {
  std::vector<double> seconds;
  for (int i = 0; i < tries; ++i) {
    prepare(i);
    Settle(window);
    QElapsedTimer timer;
    timer.start();
    step(i);
    Settle(window);
    seconds.push_back(static_cast<double>(timer.nsecsElapsed()) * 1e-9);
  }
  return Median(seconds);
}

void Print(const char* name, double seconds, std::size_t rows) {
  std::printf("%s\t%.9f\t%zu\n", name, seconds, rows);
  std::fflush(stdout);
}

void Measure(const std::string& source, const std::string& target, int runs) {
  auto* window = new TVeltrane;
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->show();
  Settle(*window);
  window->cbSourcePath->setEditText(QString::fromStdString(source));
  window->cbTargetPath->setEditText(QString::fromStdString(target));

  // "&Start" is enabled again by a path change, as a user would by editing a path.
  const double start = Time(
      *window, runs, [&](int) { window->cbSourcePathChange(); },
      [&](int) { window->btnStart->click(); });
  const veltrane::TComparisonList& list = window->List();
  const std::size_t rows = list.RowCount();
  Print("start-to-filled-list", start, rows);
  if (rows == 0) {
    window->close();
    return;
  }

  auto* view = window->lvFilelist;
  QAbstractItemModel* model = view->model();
  constexpr int kSamples = 31;
  // Rows spread over the whole list, the last one included.
  auto sampleRow = [&](int i) {
    return static_cast<int>((rows - 1) * static_cast<std::size_t>(i) / (kSamples - 1));
  };
  const double tick = Time(
      *window, kSamples,
      [&](int i) {
        const QModelIndex cell = model->index(sampleRow(i), 0);
        view->setCurrentIndex(cell);
        view->scrollTo(cell);
      },
      [&](int) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QCoreApplication::sendEvent(view, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QCoreApplication::sendEvent(view, &release);
      });
  Print("tick-row", tick, rows);

  QScrollBar* bar = view->verticalScrollBar();
  const double scroll = Time(
      *window, kSamples,
      [&](int i) { bar->setValue(i % 2 == 0 ? bar->minimum() : bar->maximum()); },
      [&](int i) {
        // A page away from a place the previous try did not paint.
        const int span = bar->maximum() - bar->minimum();
        bar->setValue(bar->minimum() + static_cast<int>(static_cast<long long>(span) *
                                                        ((i * 7919) % kSamples) / kSamples));
      });
  Print("scroll-page", scroll, rows);

  const double selectAll = Time(
      *window, runs, [&](int) { window->Button4->click(); },
      [&](int) { window->Button1->click(); });
  Print("select-all", selectAll, rows);

  std::size_t marked = 0;
  const double walk = Time(
      *window, runs, [](int) {},
      [&](int) {
        for (std::size_t row = 0; row < list.RowCount(); ++row) {
          marked += veltrane::RowMark(list, row) == ">" && !list.Ticked(row);
        }
      });
  Print("row-walk", walk, rows);
  if (marked == static_cast<std::size_t>(-1))
    std::puts("");  // keeps the walk from being dropped

  window->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  int runs = 3;
  std::vector<std::string> roots;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      roots.push_back(arg);
    }
  }
  if (roots.empty() || roots.size() % 2 != 0) {
    std::fputs("usage: gui_run_bench [--runs N] SOURCE TARGET [SOURCE TARGET...]\n", stderr);
    return 2;
  }
  for (std::size_t i = 0; i < roots.size(); i += 2) {
    Measure(roots[i], roots[i + 1], runs);
  }
  return 0;
}
