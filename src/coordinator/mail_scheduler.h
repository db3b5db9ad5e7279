#pragma once
// The rotation scheduler: a background loop that, every pollInterval, rotates the proxy node of each account whose
// rotation schedule has come due, wakes the outbox drain once and synchronises the INBOX of every account, all
// through its MailScheduleDriving driver (the coordinator). It holds no mail or proxy logic of its own, writes
// nothing to disk, posts nothing and logs nothing.
//
// Contract:
// - An actor: start, stop and the tick run on its strand. start spawns the loop once (a second start does
//   nothing); stop cancels it and forgets every schedule. The loop holds the scheduler weakly; destroying the
//   scheduler ends the loop at its next pause.
// - The first tick runs at once; each later one begins pollInterval after the previous one ended, so ticks of one
//   loop never overlap. A pollInterval that is negative, infinite or NaN counts as 120 seconds.
// - A tick reads the clock once. A schedule is made when an account is first reported with an interval above 0
//   (due one interval later), restarted when its interval changes, dropped when the account is gone or reported
//   without one. Due schedules (now >= nextFireAt) are advanced to now + interval before any rotation, so a
//   rotation that fails is retried an interval later, not at the next tick. Time arithmetic saturates.
// - Order within a tick: schedulableAccounts, rotateAccountNode for each due account (report order, one at a
//   time), drainOutbox once, syncInboxNow for every reported account in report order. A stop during a tick lets
//   the tick finish the work it selected.

#include <chrono>
#include <map>
#include <memory>
#include <optional>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "async/actor.h"
#include "async/clock.h"
#include "async/task.h"
#include "common/uuid.h"
#include "coordinator_faces/mail_schedule_driving.h"

namespace tolvanic {

class MailScheduler final : public Actor, public std::enable_shared_from_this<MailScheduler> {
 public:
  using TimePoint = std::chrono::system_clock::time_point;

  struct Configuration {
    double pollInterval = 120;  // seconds
    NowFunction now = systemNow();
    Sleeper* sleeper = nullptr;  // the pauses between ticks; the steady timer when null; outlives the loop
  };

  static std::shared_ptr<MailScheduler> create(const asio::any_io_executor& executor,
                                               std::shared_ptr<MailScheduleDriving> driver,
                                               Configuration configuration);
  MailScheduler(const asio::any_io_executor& executor, std::shared_ptr<MailScheduleDriving> driver,
                Configuration configuration);
  ~MailScheduler() override;

  asio::awaitable<void> start();
  asio::awaitable<void> stop();
  /// One tick; the loop is its only caller in the application.
  asio::awaitable<void> runDueRotations();

  asio::awaitable<bool> isStarted();
  /// The schedules as they stand: account id to the time its next rotation is due.
  asio::awaitable<std::map<Uuid, TimePoint>> nextFireTimes();

 private:
  struct RotationSchedule {
    double interval = 0;  // seconds, > 0
    TimePoint nextFireAt;
  };

  asio::awaitable<void> startOnStrand();
  asio::awaitable<void> stopOnStrand();
  asio::awaitable<void> tickOnStrand();
  std::chrono::nanoseconds pause() const;

  const std::shared_ptr<MailScheduleDriving> driver_;
  const Configuration configuration_;
  std::optional<Task<void>> masterLoop_;
  std::map<Uuid, RotationSchedule> rotationSchedules_;
};

}  // namespace tolvanic
