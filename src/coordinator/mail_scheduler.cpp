/*
 * Polls the driver at a fixed pause and rotates the accounts whose interval has run out. A
 * background loop holds the scheduler only weakly and calls runDueRotations for each tick; that
 * call, like the other public ones, enters the actor's strand, where the loop handle and the
 * schedules are used. A tick first brings the schedules in line with the reported accounts, then
 * rotates the due ones, drains the outbox and syncs each reported account's INBOX.
 */
#include "coordinator/mail_scheduler.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "async/cancellation.h"
#include "async/seconds_duration.h"

namespace tolvanic {

namespace {

constexpr double defaultPollInterval = 120;

// Ticks while the scheduler lives, pausing `pause` after each tick; once it is gone it only pauses, until cancelled.
asio::awaitable<void> schedulerLoop(std::weak_ptr<MailScheduler> weak, Sleeper* sleeper, std::chrono::nanoseconds pause,
                                    CancellationToken token) {
  for (;;) {
    if (token.isCancelled()) co_return;
    auto nextPause = saturatingNanoseconds(defaultPollInterval);
    // The strong reference ends with this block, before the sleep, so the loop does not keep the
    // scheduler alive between ticks.
    if (auto scheduler = weak.lock()) {
      co_await scheduler->runDueRotations();
      nextPause = pause;
    }
    try {
      co_await sleeper->sleep(nextPause, token);
    } catch (const CancellationError&) {
      // A stop ended the pause; the check above ends the loop.
    }
  }
}

}  // namespace

std::shared_ptr<MailScheduler> MailScheduler::create(const asio::any_io_executor& executor,
                                                     std::shared_ptr<MailScheduleDriving> driver,
                                                     Configuration configuration) {
  return std::make_shared<MailScheduler>(executor, std::move(driver), std::move(configuration));
}

MailScheduler::MailScheduler(const asio::any_io_executor& executor, std::shared_ptr<MailScheduleDriving> driver,
                             Configuration configuration)
    : Actor(executor), driver_(std::move(driver)), configuration_(std::move(configuration)) {}

MailScheduler::~MailScheduler() = default;

std::chrono::nanoseconds MailScheduler::pause() const {
  const double seconds = configuration_.pollInterval;
  // NaN, infinite and negative settings fall back to the default: -5 gives 120 seconds, while 30
  // stays 30. Zero is accepted and gives no pause.
  if (!std::isfinite(seconds) || seconds < 0) return saturatingNanoseconds(defaultPollInterval);
  return saturatingNanoseconds(seconds);
}

asio::awaitable<void> MailScheduler::start() { return runOnStrand(&MailScheduler::startOnStrand); }
asio::awaitable<void> MailScheduler::stop() { return runOnStrand(&MailScheduler::stopOnStrand); }
asio::awaitable<void> MailScheduler::runDueRotations() { return runOnStrand(&MailScheduler::tickOnStrand); }

asio::awaitable<bool> MailScheduler::isStarted() {
  // Capturing a shared pointer keeps the scheduler alive until the strand has run the lambda.
  return callOnStrand([self = shared_from_this()] { return self->masterLoop_.has_value(); });
}

asio::awaitable<std::map<Uuid, MailScheduler::TimePoint>> MailScheduler::nextFireTimes() {
  return callOnStrand([self = shared_from_this()] {
    std::map<Uuid, TimePoint> times;
    for (const auto& [id, schedule] : self->rotationSchedules_) times.emplace(id, schedule.nextFireAt);
    return times;
  });
}

asio::awaitable<void> MailScheduler::startOnStrand() {
  // A second start while a loop exists changes nothing.
  if (masterLoop_) co_return;
  Sleeper* sleeper = configuration_.sleeper ? configuration_.sleeper : &steadyTimerSleeper();
  // The pause is worked out once, here. The loop keeps the sleeper as a raw pointer, so a
  // configured sleeper must outlive the loop, even one that has been stopped but has not yet
  // ended.
  auto loop = [weak = weak_from_this(), sleeper, pause = pause()](CancellationToken token) {
    return schedulerLoop(weak, sleeper, pause, std::move(token));
  };
  CancellationToken never;
  masterLoop_.emplace(spawn(strand().get_inner_executor(), never, std::move(loop)));
}

asio::awaitable<void> MailScheduler::stopOnStrand() {
  // Emptying the member first lets a later start launch a new loop. The old one is cancelled and
  // detached, and its end is not awaited.
  if (auto loop = std::exchange(masterLoop_, std::nullopt)) {
    loop->cancel();
    loop->detach("rotation scheduler loop");
  }
  // Without the schedules, a restart counts a full interval for each account again.
  rotationSchedules_.clear();
  co_return;
}

asio::awaitable<void> MailScheduler::tickOnStrand() {
  const auto report = co_await driver_->schedulableAccounts();
  // Read after the await, so due times count from when the report arrived, not from when it was
  // asked for.
  const auto now = configuration_.now();

  // From here to the rotations nothing suspends, so no other call sees the schedules half updated.
  std::set<Uuid> reported;
  for (const auto& account : report) reported.insert(account.id);
  std::erase_if(rotationSchedules_, [&](const auto& entry) { return !reported.contains(entry.first); });

  for (const auto& account : report) {
    const auto& interval = account.effectiveRotationInterval;
    // A missing, zero or negative interval means no rotation, and any earlier schedule is dropped.
    if (!interval || !(*interval > 0)) {
      rotationSchedules_.erase(account.id);
      continue;
    }
    auto found = rotationSchedules_.find(account.id);
    // An unchanged interval keeps its countdown. With 600 seconds first seen at 1000, the rotation
    // stays due at 1600 through later ticks; a change to 300 at 1120 moves it to 1420.
    if (found != rotationSchedules_.end() && found->second.interval == *interval) continue;
    rotationSchedules_[account.id] = RotationSchedule{*interval, saturatingAdd(now, *interval)};
  }

  std::vector<Uuid> due;
  for (const auto& account : report) {
    auto found = rotationSchedules_.find(account.id);
    if (found == rotationSchedules_.end() || now < found->second.nextFireAt) continue;
    if (std::find(due.begin(), due.end(), account.id) != due.end()) continue;
    // Counts from now, so missed intervals lead to one rotation: due at 1600 but ticked at 1650
    // with 600 seconds gives 2250. It is set before the rotations are awaited, so a tick that
    // overlaps them does not find the account due again.
    found->second.nextFireAt = saturatingAdd(now, found->second.interval);
    due.push_back(account.id);
  }

  // One step at a time: all due rotations end before the outbox is drained, and the syncs come
  // last, including for accounts that do not rotate.
  for (const auto& id : due) co_await driver_->rotateAccountNode(id);
  co_await driver_->drainOutbox();
  for (const auto& account : report) co_await driver_->syncInboxNow(account.id);
}

}  // namespace tolvanic
