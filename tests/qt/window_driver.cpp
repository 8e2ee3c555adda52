/*
 * Drives windows from Qt tests through timers and synthetic key presses. WhenModal only queues a
 * poll and returns, so a test calls it before the step that blocks in the modal window's own event
 * loop, which then runs the poll. The two scope classes change process-wide state and act on it
 * again in their destructors.
 */
#include "window_driver.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include "error_box.h"
#include "platform.h"

namespace veltrane::test {

namespace {
void PollForModal(const std::function<void(QWidget*)>& act, const QElapsedTimer& clock) {
  if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal->isVisible()) {
    act(modal);
    return;
  }
  if (clock.elapsed() > 5000) {
    QFAIL("no modal window opened");
  }
  // The copied clock keeps its original start, so the 5000 ms limit covers the whole wait and not
  // one 10 ms round.
  QTimer::singleShot(10, [act, clock] { PollForModal(act, clock); });
}
}  // namespace

void WhenModal(std::function<void(QWidget* modal)> act) {
  QElapsedTimer clock;
  clock.start();
  QTimer::singleShot(0, [act = std::move(act), clock] { PollForModal(act, clock); });
}

QStringList History(const QComboBox* box) {
  QStringList entries;
  for (int i = 0; i < box->count(); ++i) {
    entries << box->itemText(i);
  }
  return entries;
}

void TypeInto(QComboBox* box, const QString& text) {
  QLineEdit* edit = box->lineEdit();
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  if (text.isEmpty()) {
    // keyClicks sends nothing for an empty text, which would leave the selected old text standing.
    QTest::keyClick(edit, Qt::Key_Delete);
  } else {
    QTest::keyClicks(edit, text);
  }
}

TErrorBoxRecorder::TErrorBoxRecorder() {
  SetErrorBoxHook([this](QWidget*, const QString& message) { Messages << message; });
}

TErrorBoxRecorder::~TErrorBoxRecorder() {
  SetErrorBoxHook({});
}

TCurrentDirectoryGuard::TCurrentDirectoryGuard() : saved_(CurrentDirectory()) {}

TCurrentDirectoryGuard::~TCurrentDirectoryGuard() {
  if (!saved_.empty()) {
    static_cast<void>(ChangeDirectory(saved_));
  }
}

QString Text(const std::string& bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace veltrane::test
