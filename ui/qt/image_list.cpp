/*
 * Draws both check box pictures once, at construction, in the order that kEmptyBox and kTickedBox
 * index them.
 */
#include "image_list.h"

#include <QPainter>
#include <QPainterPath>

namespace veltrane {

namespace {
QPixmap DrawBox(bool ticked) {
  QPixmap picture(TImageList::kSize, TImageList::kSize);
  picture.fill(Qt::white);
  QPainter painter(&picture);
  painter.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
  painter.drawRect(1, 1, 13, 13);
  if (ticked) {
    // Switched on only after the outline is drawn, so the box keeps sharp edges and just the
    // slanted tick is smoothed.
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath tick;
    tick.moveTo(4.0, 8.0);
    tick.lineTo(6.5, 10.5);
    tick.lineTo(11.5, 4.5);
    painter.setPen(QPen(Qt::black, 2.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.drawPath(tick);
  }
  return picture;
}
}  // namespace

TImageList::TImageList(QObject* parent)
    : QObject(parent), pictures_{DrawBox(false), DrawBox(true)} {}

}  // namespace veltrane
