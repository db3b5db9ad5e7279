#include "ui/support/accessible_windows.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace tolvanic {
namespace {

// Asked for each class of an object from the most derived one up: a class with an interface of its own (a main
// window, a dialog, a menu) has been answered before "QWidget" is reached, so only plain widgets come here.
QAccessibleInterface* windowFactory(const QString& className, QObject* object) {
  if (className != QLatin1String("QWidget") || !object || !object->isWidgetType()) return nullptr;
  auto* widget = static_cast<QWidget*>(object);
  if (!widget->isWindow() || widget->windowType() != Qt::Window) return nullptr;
  return new QAccessibleWidget(widget, QAccessible::Window);
}

}  // namespace

void exposeWindowsAsFrames() {
  static const bool installed = [] {
    QAccessible::installFactory(windowFactory);
    return true;
  }();
  (void)installed;
}

}  // namespace tolvanic
