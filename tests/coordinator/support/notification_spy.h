#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "common/notification_center.h"

namespace tolvanic {

// Records every notification posted on a centre (the process's default one unless told otherwise) while it lives,
// in posting order.
class NotificationSpy {
 public:
  explicit NotificationSpy(NotificationCenter& center = NotificationCenter::defaultCenter());

  std::vector<Notification> notifications() const;
  std::vector<std::string> names() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Notification> seen_;
  NotificationObservation observation_;  // last, so it goes before what it writes into
};

}  // namespace tolvanic
