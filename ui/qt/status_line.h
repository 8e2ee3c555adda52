// The main window's status line: one line of text, cut with an ellipsis where it does not fit,
// the whole text being the label's text (and, as the window sets it, its tooltip).
#pragma once

#include <QLabel>

namespace veltrane {

class TStatusLine : public QLabel {
  Q_OBJECT

 public:
  explicit TStatusLine(QWidget* parent = nullptr);

  // What the line shows of text(): all of it, or its start and an ellipsis.
  QString ShownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace veltrane
