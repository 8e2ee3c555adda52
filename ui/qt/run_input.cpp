#include "run_input.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include "stop_request.h"

namespace veltrane {

namespace {

bool IsInput(QEvent::Type type) {
  switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      return true;
    default:
      return false;
  }
}

bool NoModifiers(const QKeyEvent& key) {
  return (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

}  // namespace

TRunInput::TRunInput(QWidget& window, QAbstractButton& closeButton, TStopRequest& stop,
                     qint64 intervalMs)
    : window_(window), closeButton_(closeButton), stop_(stop), intervalMs_(intervalMs) {
  stop_.Reset();
  QCoreApplication::instance()->installEventFilter(this);
}

TRunInput::~TRunInput() {
  if (!drained_) {
    Drain();
  }
  QCoreApplication::instance()->removeEventFilter(this);
}

void TRunInput::Drain() {
  // What came after the last poll is dropped too, rather than acted on once the command is over.
  Poll();
  drained_ = true;
}

bool TRunInput::Due() {
  if (clock_.isValid() && clock_.elapsed() < intervalMs_) {
    return false;
  }
  clock_.start();
  return true;
}

void TRunInput::Poll() {
  QCoreApplication::processEvents();
}

void TRunInput::AskClose() {
  stop_.Request();
  closeAsked_ = true;
}

bool TRunInput::OnCloseButton(const QEvent* event) const {
  const auto* mouse = static_cast<const QMouseEvent*>(event);
  if (mouse->button() != Qt::LeftButton || !closeButton_.isVisible()) {
    return false;
  }
  return closeButton_.rect().contains(
      closeButton_.mapFromGlobal(mouse->globalPosition()).toPoint());
}

bool TRunInput::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::Close && watched == &window_) {
    AskClose();
    event->ignore();
    return true;
  }
  if (!IsInput(type)) {
    return false;
  }
  if (type == QEvent::KeyPress) {
    const auto* key = static_cast<const QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape && NoModifiers(*key)) {
      stop_.Request();
    } else if (key->key() == Qt::Key_C && key->modifiers() == Qt::AltModifier) {
      AskClose();
    }
  } else if (type == QEvent::MouseButtonPress && OnCloseButton(event)) {
    AskClose();
  }
  // An accepted override keeps the key from any shortcut (Alt+A, Alt+Z) on its way to the widget.
  event->accept();
  return true;
}

}  // namespace veltrane
