#include "ui/support/elided_label.h"

#include <QEvent>
#include <algorithm>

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
  elide();
  updateGeometry();
}

QSize ElidedLabel::sizeHint() const { return {fontMetrics().horizontalAdvance(full_), fontMetrics().height()}; }

QSize ElidedLabel::minimumSizeHint() const { return {0, fontMetrics().height()}; }

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  elide();
}

void ElidedLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) elide();
}

void ElidedLabel::elide() { setText(fontMetrics().elidedText(full_, mode_, std::max(width(), 0))); }

}  // namespace tolvanic
