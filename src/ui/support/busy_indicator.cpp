/*
 * Draws a faint ring with a stronger arc over it, turned by a timer that runs from the show event
 * to the hide event.
 */
#include "ui/support/busy_indicator.h"

#include <QPainter>

#include "ui/support/mail_palette.h"

namespace tolvanic {

BusyIndicator::BusyIndicator(int size, QWidget* parent) : QWidget(parent) {
  setFixedSize(size, size);
  timer_.setInterval(80);
  connect(&timer_, &QTimer::timeout, this, [this] {
    // Steps of 30 degrees every 80 ms make a full turn in 12 ticks, just under a second.
    angle_ = (angle_ + 30) % 360;
    update();
  });
}

void BusyIndicator::showEvent(QShowEvent*) { timer_.start(); }
void BusyIndicator::hideEvent(QHideEvent*) { timer_.stop(); }

void BusyIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
  const QColor ink = MailPalette::secondary(palette());
  painter.setPen(QPen(withOpacity(ink, 0.25), 2));
  painter.drawEllipse(box);
  painter.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap));
  // QPainter takes sixteenths of a degree, counter-clockwise, so the minus turns the arc
  // clockwise.
  painter.drawArc(box, -angle_ * 16, 100 * 16);
}

}  // namespace tolvanic
