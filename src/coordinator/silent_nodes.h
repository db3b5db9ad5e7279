#pragma once
// The accounts whose node the last word on their route called silent ("does not answer"), as every window heard it
// from any of the account's connections or checks. A send through such a node asks the node first rather than
// hanging on it; the word stands until something passes through the node again or the node answers.

#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include "common/notification_center.h"
#include "common/uuid.h"

namespace tolvanic {

class SilentNodes {
 public:
  // Listens to the syncs' outcomes posted on `center` while it lives; `becameSilent` hears, on the posting thread,
  // of each account whose node is newly called silent.
  explicit SilentNodes(NotificationCenter& center, std::function<void(const Uuid&)> becameSilent = {});

  // Any thread.
  bool contains(const Uuid& accountID) const;

 private:
  struct Known {
    mutable std::mutex lock;
    std::set<Uuid> accounts;
  };
  std::shared_ptr<Known> known_ = std::make_shared<Known>();
  NotificationObservation observation_;
};

}  // namespace tolvanic
