#pragma once
// The outbox drain on the real road: wired into the coordinator and started over the outbox store, posting the
// pending count as the application does; a test waits for the drain's own report that a pass left no job pending.
// (The coordinator posts the count too, but a job being sent is not pending, so its zero may come before delivery.)

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <utility>

#include "common/notification_center.h"
#include "coordinator/coordinator_notifications.h"
#include "coordinator/prototype_coordinator.h"
#include "mailengine/outbox_drain_service.h"
#include "store/outbox_repository.h"
#include "support/event_loop_thread.h"

namespace tolvanic {

class RoadOutboxDrain {
 public:
  RoadOutboxDrain(EventLoopThread& loop, std::shared_ptr<OutboxRepository> outbox,
                  std::shared_ptr<PrototypeCoordinator> coordinator, OutboxDrainConfiguration configuration = {})
      : loop_(loop) {
    OutboxDrainService::Notifier notifier = [emptied = emptied_](std::int64_t pending) -> asio::awaitable<void> {
      postOutboxPendingCount(NotificationCenter::defaultCenter(), pending);
      if (pending == 0) emptied->signal();
      co_return;
    };
    service = std::make_shared<OutboxDrainService>(loop.executor(), outbox, coordinator, std::move(notifier),
                                                   std::move(configuration));
    coordinator->wireOutbox(outbox, service);
    loop.run([&] { return service->start(); });
  }
  ~RoadOutboxDrain() {
    loop_.run([&] { return service->stop(); });
  }
  RoadOutboxDrain(const RoadOutboxDrain&) = delete;
  RoadOutboxDrain& operator=(const RoadOutboxDrain&) = delete;

  /// Whether, within `limit`, a pass that met a due job left none pending.
  bool waitUntilEmptied(std::chrono::seconds limit) { return emptied_->wait(limit); }

  std::shared_ptr<OutboxDrainService> service;

 private:
  struct Emptied {
    void signal() {
      std::lock_guard lock(mutex);
      if (!done) {
        done = true;
        promise.set_value();
      }
    }
    bool wait(std::chrono::seconds limit) { return future.wait_for(limit) == std::future_status::ready; }
    std::mutex mutex;
    bool done = false;
    std::promise<void> promise;
    std::future<void> future = promise.get_future();
  };

  EventLoopThread& loop_;
  std::shared_ptr<Emptied> emptied_ = std::make_shared<Emptied>();
};

}  // namespace tolvanic
