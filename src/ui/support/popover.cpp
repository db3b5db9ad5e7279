#include "ui/support/popover.h"

#include <QAccessibleWidget>
#include <algorithm>
#include <QApplication>
#include <QKeyEvent>
#include <QMetaObject>
#include <QScreen>

#include "ui/support/bidi_text.h"

namespace tolvanic {
namespace {

// To the accessibility bridge a plain widget is a client area, read as a nameless "filler": a popover is a dialog,
// read by its name, as a screen reader expects of a small window opened from a button.
class PopoverAccessible : public QAccessibleWidget {
 public:
  explicit PopoverAccessible(QWidget* popover) : QAccessibleWidget(popover, QAccessible::Dialog) {}
  QString text(QAccessible::Text kind) const override { return withoutBidiMarks(QAccessibleWidget::text(kind)); }
};

QAccessibleInterface* popoverFactory(const QString& className, QObject* object) {
  if (className != QLatin1String(Popover::staticMetaObject.className()) || !object) return nullptr;
  return new PopoverAccessible(static_cast<Popover*>(object));
}

}  // namespace

Popover::Popover(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint) {
  static const bool installed = [] {
    QAccessible::installFactory(popoverFactory);
    return true;
  }();
  (void)installed;
}

void Popover::placeBeside(QWidget* anchor) {
  resize(sizeHint());
  if (!anchor) return;
  // At the anchor's trailing side, its top at the anchor's: to the right of it left to right, to its left right to
  // left; on the anchor's screen, whole where the screen has room.
  const QRect button(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
  const bool rightToLeft = anchor->layoutDirection() == Qt::RightToLeft;
  QPoint at(rightToLeft ? button.left() - width() : button.right() + 1, button.top());
  if (const QScreen* screen = anchor->screen()) {
    const QRect room = screen->availableGeometry();
    at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() + 1 - width())));
    at.setY(std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() + 1 - height())));
  }
  move(at);
}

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
