#pragma once
// The accounts whose node the last word on their route called silent ("does not answer"), as every window heard it
// from any of the account's connections or checks. A send through such a node asks the node first rather than
// hanging on it; the word stands until something passes through the node again or the node answers.
// Beside them, the accounts that wait for their route to come back: a silent node, or a node that could not reach
// the mail server (the server is down, or an engine's node behind it is gone). Nothing tells when such a route
// works again, so it is asked again until a sync passes through it or the account's word changes.
// It also tells of each sync that passed through an account's route: the route answers, whatever was said before.

#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include "common/notification_center.h"
#include "common/uuid.h"

namespace tolvanic {

class SilentNodes {
 public:
  // Listens to the syncs' outcomes posted on `center` while it lives; `beganWaiting` hears, on the posting thread,
  // of each account that newly waits for its route, and `carried` of each account a sync passed through.
  explicit SilentNodes(NotificationCenter& center, std::function<void(const Uuid&)> beganWaiting = {},
                       std::function<void(const Uuid&)> carried = {});

  // Any thread.
  bool contains(const Uuid& accountID) const;
  bool awaitsRoute(const Uuid& accountID) const;

 private:
  struct Known {
    mutable std::mutex lock;
    std::set<Uuid> accounts;
    std::set<Uuid> waiting;
  };
  std::shared_ptr<Known> known_ = std::make_shared<Known>();
  NotificationObservation observation_;
};

}  // namespace tolvanic
