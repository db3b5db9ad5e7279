/*
 * Time is a nanosecond offset from a fixed start, and a sleep is queued under the offset at which
 * it falls due. sleep() reads the offset and queues under the mutex, so a concurrent advance()
 * cannot slip in between. advance() raises the offset and takes out the due sleepers under the
 * lock, then completes them after releasing it. The wait functions block on the condition variable
 * that sleep() notifies.
 */
#include "async/manual_clock.h"

#include <asio/async_result.hpp>
#include <asio/use_awaitable.hpp>

namespace tolvanic {

ManualClock::ManualClock(TimePoint start) : start_(start), sleepers_(mutex_) {}

ManualClock::~ManualClock() {
  std::unique_lock lock(mutex_);
  // Sleepers still pending end with CancellationError, so their coroutines are not left suspended
  // on a clock that is gone.
  auto pending = sleepers_.takeAll();
  lock.unlock();
  for (auto& sleeper : pending) sleeper.complete(std::make_exception_ptr(CancellationError()));
}

ManualClock::TimePoint ManualClock::now() const {
  std::lock_guard lock(mutex_);
  return start_ + std::chrono::duration_cast<TimePoint::duration>(offset_);
}

NowFunction ManualClock::nowFunction() const {
  return [this] { return now(); };
}

asio::awaitable<void> ManualClock::sleep(std::chrono::nanoseconds duration, CancellationToken token) {
  token.throwIfCancelled();
  auto initiation = [this, duration, &token](auto handler) {
    std::unique_lock lock(mutex_);
    // A zero or negative sleep completes without being queued, so sleeperCount() never sees it.
    if (duration <= std::chrono::nanoseconds::zero()) {
      lock.unlock();
      detail::PendingCompletion<std::exception_ptr>(std::move(handler)).complete(nullptr);
      return;
    }
    sleepers_.add(lock, std::move(handler), token, (offset_ + duration).count());
    changed_.notify_all();
  };
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr)>(initiation,
                                                                                          asio::use_awaitable);
}

void ManualClock::advance(std::chrono::nanoseconds duration) {
  std::unique_lock lock(mutex_);
  if (duration > std::chrono::nanoseconds::zero()) offset_ += duration;
  std::vector<detail::WaiterQueue<std::exception_ptr>::Waiter> due;
  while (!sleepers_.empty() && sleepers_.firstKey() <= offset_.count()) due.push_back(sleepers_.takeFirst());
  lock.unlock();
  for (auto& sleeper : due) sleeper.complete(nullptr);
}

std::size_t ManualClock::sleeperCount() const {
  std::lock_guard lock(mutex_);
  return sleepers_.size();
}

bool ManualClock::waitForSleepers(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return sleepers_.size() >= count; });
}

bool ManualClock::hasSleepDueIn(std::chrono::nanoseconds after) const {
  std::lock_guard lock(mutex_);
  // Keys are absolute offsets: a 5 s sleep begun at offset 0 has key 5000000000, and after
  // advance(3 s) it is found with `after` = 2 s.
  return sleepers_.contains((offset_ + after).count());
}

bool ManualClock::waitForSleepDueIn(std::chrono::nanoseconds after, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return sleepers_.contains((offset_ + after).count()); });
}

}  // namespace tolvanic
