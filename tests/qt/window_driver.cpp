#include "window_driver.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <stdexcept>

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

TWithoutCapabilities::TWithoutCapabilities() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &header, data) != 0) {
    throw std::runtime_error("capget failed");
  }
  saved_[0] = data[0].effective;
  saved_[1] = data[1].effective;
  if (saved_[0] == 0 && saved_[1] == 0) {
    return;
  }
  data[0].effective = 0;
  data[1].effective = 0;
  if (syscall(SYS_capset, &header, data) != 0) {
    throw std::runtime_error("capset failed");
  }
  dropped_ = true;
}

TWithoutCapabilities::~TWithoutCapabilities() {
  if (!dropped_) {
    return;
  }
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  syscall(SYS_capget, &header, data);
  data[0].effective = saved_[0];
  data[1].effective = saved_[1];
  syscall(SYS_capset, &header, data);
}

QString Text(const std::string& bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace veltrane::test
