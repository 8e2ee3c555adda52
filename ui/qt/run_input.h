// The main window's input while a long command (a comparison or a synchronisation) runs on the
// user-interface thread: dropped, never queued for after the command, except for the requests to
// stop it.
#pragma once

#include <QElapsedTimer>
#include <QObject>

class QAbstractButton;
class QWidget;

namespace veltrane {

class TStopRequest;

class TRunInput : public QObject {
  Q_OBJECT

 public:
  // From now until destroyed, every key, click and wheel turn of the application is dropped.
  // Esc asks `stop`; the window's close box, `closeButton` and its Alt+C ask `stop` too and the
  // window is to be closed once the command has ended (CloseAsked). Mouse moves still pass, so a
  // tooltip can open. `stop` is reset for the command. Nothing is handled until Poll.
  TRunInput(QWidget& window, QAbstractButton& closeButton, TStopRequest& stop, qint64 intervalMs);
  // Drops what came since the last Poll unless Drain did, then lets input through again.
  ~TRunInput() override;
  TRunInput(const TRunInput&) = delete;
  TRunInput& operator=(const TRunInput&) = delete;

  // True at most once every `intervalMs` (and the first time): then the caller shows its count
  // and calls Poll.
  bool Due();
  // Handles what came meanwhile (paints and timers too). Call it from the command's progress
  // calls.
  void Poll();
  // Handles what came since the last Poll, at once: call it when the command is over, before
  // CloseAsked.
  void Drain();
  bool CloseAsked() const { return closeAsked_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void AskClose();
  bool OnCloseButton(const QEvent* event) const;

  QWidget& window_;
  QAbstractButton& closeButton_;
  TStopRequest& stop_;
  qint64 intervalMs_;
  QElapsedTimer clock_;
  bool closeAsked_ = false;
  bool drained_ = false;
};

}  // namespace veltrane
