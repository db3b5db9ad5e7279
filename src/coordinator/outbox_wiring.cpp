/*
 * Keeps the store and drain pair behind one mutex and hands out shared_ptr copies.
 */
#include "coordinator/outbox_wiring.h"

#include <utility>

namespace tolvanic {

bool OutboxWiring::install(std::shared_ptr<OutboxCaching> outbox, std::shared_ptr<OutboxDraining> drain) {
  std::lock_guard lock(mutex_);
  // A null store is refused and leaves the slot open; a null drain is accepted.
  if (outbox_ || !outbox) return false;
  outbox_ = std::move(outbox);
  drain_ = std::move(drain);
  return true;
}

std::shared_ptr<OutboxCaching> OutboxWiring::outbox() const {
  std::lock_guard lock(mutex_);
  return outbox_;
}

std::shared_ptr<OutboxDraining> OutboxWiring::drain() const {
  std::lock_guard lock(mutex_);
  return drain_;
}

}  // namespace tolvanic
