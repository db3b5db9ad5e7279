#include "ui/support/elided_label.h"

#include <QEvent>
#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

#include "ui/support/plain_text.h"

namespace tolvanic {

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent, bool describesWhole)
    : QLabel(parent), mode_(mode), describesWhole_(describesWhole) {
  setTextFormat(Qt::PlainText);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString& text) {
  full_ = text;
  if (describesWhole_) {
    setToolTip(plainToolTip(text));
    setAccessibleName(text);
  }
  updateGeometry();  // a layout that gives it its hint learns the new one
  elide();
}

// Rounded up: a hint a fraction narrower than the text would have the text cut although it was given its hint.
QSize ElidedLabel::sizeHint() const {
  return {static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(full_))), fontMetrics().height()};
}

QSize ElidedLabel::minimumSizeHint() const { return {0, fontMetrics().height()}; }

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  elide();
}

void ElidedLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) elide();
}

void ElidedLabel::elide() {
  setText(QFontMetricsF(font()).elidedText(full_, mode_, std::max(contentsRect().width(), 0)));
}

}  // namespace tolvanic
