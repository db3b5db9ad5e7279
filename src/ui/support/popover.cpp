#include "ui/support/popover.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMetaObject>

namespace tolvanic {

Popover::Popover(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint) {}

bool Popover::contains(QObject* object) const {
  // Through windows too: a menu opened from one of its fields belongs to it.
  for (auto* widget = qobject_cast<QWidget*>(object); widget; widget = widget->parentWidget())
    if (widget == this) return true;
  return false;
}

bool Popover::event(QEvent* event) {
  // Another window took the keyboard: another application, or one of ours in front of its parent.
  if (event->type() == QEvent::WindowDeactivate && isVisible()) close();
  return QWidget::event(event);
}

bool Popover::eventFilter(QObject* watched, QEvent* event) {
  // A click elsewhere closes it and goes on to where it was aimed, as it would with the popover gone.
  if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() && !contains(watched)) close();
  return QWidget::eventFilter(watched, event);
}

void Popover::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Cancel)) {
    event->accept();
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

void Popover::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  qApp->installEventFilter(this);
  // The keyboard goes to its controls at once, as to a menu's: once the window is on the screen.
  QMetaObject::invokeMethod(this, &QWidget::activateWindow, Qt::QueuedConnection);
}

void Popover::closeEvent(QCloseEvent* event) {
  // Closed while it has the keyboard, the keyboard goes back to the window it was opened over.
  if (QWidget* over = parentWidget(); over && QApplication::activeWindow() == this) over->window()->activateWindow();
  QWidget::closeEvent(event);
}

void Popover::hideEvent(QHideEvent* event) {
  qApp->removeEventFilter(this);
  QWidget::hideEvent(event);
}

}  // namespace tolvanic
