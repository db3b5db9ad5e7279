#pragma once
// The late link from the coordinator to the outbox store and the drain service, which are built after it. Empty at
// first; the first install fills both and later installs change nothing. Callers copy the references out and never
// call them while the lock is held.

#include <memory>
#include <mutex>

#include "mailengine/outbox_draining.h"
#include "store/outbox_repository.h"

namespace tolvanic {

class OutboxWiring {
 public:
  /// Installs both when nothing is installed yet; returns whether this call did.
  bool install(std::shared_ptr<OutboxCaching> outbox, std::shared_ptr<OutboxDraining> drain);

  std::shared_ptr<OutboxCaching> outbox() const;
  std::shared_ptr<OutboxDraining> drain() const;
  bool isInstalled() const { return outbox() != nullptr; }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<OutboxCaching> outbox_;
  std::shared_ptr<OutboxDraining> drain_;
};

}  // namespace tolvanic
