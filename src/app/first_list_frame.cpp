/*
 * Finds the first paint of a message list with rows through an application-wide event filter, then
 * reports the time from a zero-delay timer. The filter returns false throughout, so events still
 * reach their receivers.
 */
#include "app/first_list_frame.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <iostream>

#include "ui/messages/message_list_pane_view.h"

namespace tolvanic {

FirstListFrameWatch::FirstListFrameWatch(Reached reached, QObject* parent)
    : QObject(parent), reached_(std::move(reached)) {
  QCoreApplication::instance()->installEventFilter(this);
}

bool FirstListFrameWatch::eventFilter(QObject* watched, QEvent* event) {
  if (painted_ || event->type() != QEvent::Paint) return false;
  // An item view paints on its viewport, so the paint event's receiver is the viewport and the
  // list is its parent.
  auto* list = qobject_cast<MessageListView*>(watched->parent());
  if (list == nullptr || watched != list->viewport() || list->model() == nullptr || list->model()->rowCount() == 0) {
    return false;
  }
  // Set before the timer fires, so further paints in between cannot queue a second report.
  painted_ = true;
  // The frame reaches the window system when this round of painting ends; the loop's next turn comes after it.
  QTimer::singleShot(0, this, [this] {
    QCoreApplication::instance()->removeEventFilter(this);
    reached_(std::chrono::steady_clock::now());
  });
  return false;
}

void reportFirstListFrameWhenAsked() {
  if (!qEnvironmentVariableIsSet("TOLVANIC_REPORT_FIRST_LIST_FRAME")) return;
  new FirstListFrameWatch(
      [](std::chrono::steady_clock::time_point at) {
        std::cerr << "first message list frame: "
                  << std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count()
                  << " ns monotonic" << std::endl;
      },
      QCoreApplication::instance());
}

}  // namespace tolvanic
