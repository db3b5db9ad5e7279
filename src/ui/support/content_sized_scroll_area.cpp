/*
 * Works out the size hint from the content, the margins and the permanent scroll bars, and has it
 * asked for again when the content's layout changes.
 */
#include "ui/support/content_sized_scroll_area.h"

#include <QEvent>
#include <QScrollBar>
#include <QStyle>

namespace tolvanic {

QSize ContentSizedScrollArea::sizeHint() const {
  const QWidget* content = widget();
  if (!content) return QScrollArea::sizeHint();
  // Resizable content is sized by the area, so its hint counts; otherwise its present size does.
  QSize size = widgetResizable() ? content->sizeHint().expandedTo(content->minimumSizeHint()) : content->size();
  const QMargins margins = contentsMargins() + viewportMargins();
  size += QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
  // A bar shown only as needed gets no room.
  if (verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn)
    size.rwidth() += style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  if (horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn)
    size.rheight() += style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  return size;
}

bool ContentSizedScrollArea::eventFilter(QObject* watched, QEvent* event) {
  if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
  return QScrollArea::eventFilter(watched, event);
}

}  // namespace tolvanic
