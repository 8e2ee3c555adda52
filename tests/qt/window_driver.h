// Small helpers for driving the real windows from Qt tests as a user would.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <string>

class QComboBox;
class QWidget;

namespace veltrane::test {

// Runs `act` on the next modal window as soon as it is open (from inside its exec()). Fails the
// running test if none opens within a few seconds.
void WhenModal(std::function<void(QWidget* modal)> act);

// The entries of a box's drop-down history, top first.
QStringList History(const QComboBox* box);

// Replaces a path box's text by typing, as the user does (select all, then the keys).
void TypeInto(QComboBox* box, const QString& text);

// Replaces the error box while alive and records what it was asked to show.
class TErrorBoxRecorder {
 public:
  TErrorBoxRecorder();
  ~TErrorBoxRecorder();
  TErrorBoxRecorder(const TErrorBoxRecorder&) = delete;
  TErrorBoxRecorder& operator=(const TErrorBoxRecorder&) = delete;

  QStringList Messages;
};

// Puts the process's current directory back when it goes out of scope.
class TCurrentDirectoryGuard {
 public:
  TCurrentDirectoryGuard();
  ~TCurrentDirectoryGuard();
  TCurrentDirectoryGuard(const TCurrentDirectoryGuard&) = delete;
  TCurrentDirectoryGuard& operator=(const TCurrentDirectoryGuard&) = delete;

 private:
  std::string saved_;
};

QString Text(const std::string& bytes);

}  // namespace veltrane::test
