/*
 * Keeps a copy of each observed notification under a mutex and hands out copies, so reading never
 * exposes the list being written.
 */
#include "coordinator/support/notification_spy.h"

namespace tolvanic {

NotificationSpy::NotificationSpy(NotificationCenter& center)
    : observation_(center.addObserver(std::nullopt, [this](const Notification& notification) {
        std::lock_guard lock(mutex_);
        seen_.push_back(notification);
      })) {}

std::vector<Notification> NotificationSpy::notifications() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

// In the order of notifications(), repeats kept.
std::vector<std::string> NotificationSpy::names() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const auto& notification : seen_) names.push_back(notification.name);
  return names;
}

}  // namespace tolvanic
