/*
 * Makes the widgets placed in an item view's rows reachable through accessibility by listing the
 * view's viewport as an extra child of the view's parent widget. exposeItemWidgets tags the holder
 * and the viewport with dynamic properties that point at the view, and the installed factory reads
 * those tags to choose the interface for each widget. Qt caches an object's interface once made,
 * so the tags must be set before the holder or viewport is first queried.
 */
#include "ui/support/accessible_item_widgets.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QPointer>

namespace tolvanic {
namespace {

constexpr const char* kExposedView = "tolvanic.exposedItemView";  // on the view's holder: the view
constexpr const char* kItemWidgets = "tolvanic.itemWidgetsOf";    // on the viewport: the view

QAbstractItemView* viewNamedBy(QObject* object, const char* property) {
  return qobject_cast<QAbstractItemView*>(object->property(property).value<QObject*>());
}

// The holder: its children as Qt lists them, with the viewport right after the view.
class HolderAccessible : public QAccessibleWidget {
 public:
  HolderAccessible(QWidget* holder, QAbstractItemView* view) : QAccessibleWidget(holder), view_(view) {}

  int childCount() const override { return QAccessibleWidget::childCount() + (viewport() ? 1 : 0); }
  QAccessibleInterface* child(int index) const override {
    // With the view at Qt's index 2, the viewport takes 3 and Qt's own child 3 moves to 4.
    const int at = viewportIndex();
    if (at < 0 || index < at) return QAccessibleWidget::child(index);
    if (index == at) return viewport();
    return QAccessibleWidget::child(index - 1);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    const int at = viewportIndex();
    if (at >= 0 && child == viewport()) return at;
    const int index = QAccessibleWidget::indexOfChild(child);
    // Inverse of the shift in child(), so that an index found here leads back to the same child.
    return at >= 0 && index >= at ? index + 1 : index;
  }

 private:
  QAccessibleInterface* viewport() const {
    return view_ ? QAccessible::queryAccessibleInterface(view_->viewport()) : nullptr;
  }
  int viewportIndex() const {
    if (!view_) return -1;
    const int index = QAccessibleWidget::indexOfChild(QAccessible::queryAccessibleInterface(view_.data()));
    // -1 leaves Qt's numbering unshifted in child() and indexOfChild().
    return index < 0 ? -1 : index + 1;
  }

  QPointer<QAbstractItemView> view_;
};

// The viewport: a group of the rows' widgets, whose parent is the holder that lists it.
class ItemWidgetsAccessible : public QAccessibleWidget {
 public:
  ItemWidgetsAccessible(QWidget* viewport, QAbstractItemView* view)
      : QAccessibleWidget(viewport, QAccessible::Grouping), view_(view) {}

  QAccessibleInterface* parent() const override {
    // Must name the widget that lists the viewport as a child, or walking up and down the tree
    // would disagree.
    return view_ ? QAccessible::queryAccessibleInterface(view_->parentWidget()) : QAccessibleWidget::parent();
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name && view_) return QAccessible::queryAccessibleInterface(view_.data())->text(t);
    return QAccessibleWidget::text(t);
  }

 private:
  QPointer<QAbstractItemView> view_;
};

QAccessibleInterface* itemWidgetsFactory(const QString&, QObject* object) {
  // A null result lets Qt go on to its other factories.
  if (!object || !object->isWidgetType()) return nullptr;
  auto* widget = static_cast<QWidget*>(object);
  if (auto* view = viewNamedBy(object, kExposedView)) return new HolderAccessible(widget, view);
  if (auto* view = viewNamedBy(object, kItemWidgets)) return new ItemWidgetsAccessible(widget, view);
  return nullptr;
}

}  // namespace

void exposeItemWidgets(QAbstractItemView* view) {
  static const bool installed = [] {
    QAccessible::installFactory(itemWidgetsFactory);
    return true;
  }();
  (void)installed;
  // A holder has room for one view: a second one under the same parent replaces the first.
  if (QWidget* holder = view->parentWidget()) holder->setProperty(kExposedView, QVariant::fromValue<QObject*>(view));
  view->viewport()->setProperty(kItemWidgets, QVariant::fromValue<QObject*>(view));
}

}  // namespace tolvanic
