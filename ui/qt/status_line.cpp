/*
 * Paints the label's text itself, elided afresh to the current width at each paint, so text()
 * keeps the full string and a resize needs no extra work to shorten or restore it.
 */
#include "status_line.h"

#include <QPainter>
#include <QStyle>

namespace veltrane {

TStatusLine::TStatusLine(QWidget* parent) : QLabel(parent) {
  setWordWrap(false);
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

QString TStatusLine::ShownText() const {
  return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void TStatusLine::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), palette(),
                        isEnabled(), ShownText(), foregroundRole());
}

}  // namespace veltrane
