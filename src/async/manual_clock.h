#pragma once
// A clock for tests that moves only when told: both a NowFunction and a Sleeper.
//
// Contract:
// - now() starts at the given point in time and moves only through advance()/set().
// - A sleep is due at now() + duration as seen when it starts. advance(d) moves time forward and wakes every sleeper
//   due by then, in order of due time (then of arrival); a sleep started by a woken sleeper waits for a later
//   advance(). Woken sleepers resume on their own executors (they are posted, never run inside advance()).
// - Callable from any thread. waitForSleepers() lets a test thread wait until work running elsewhere has started its
//   sleeps, so the test never relies on real delays.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "async/clock.h"
#include "async/detail/waiters.h"

namespace tolvanic {

class ManualClock final : public Sleeper {
 public:
  using TimePoint = std::chrono::system_clock::time_point;

  /// Starts at 2001-01-01 00:00:00 UTC unless told otherwise.
  explicit ManualClock(TimePoint start = TimePoint(std::chrono::seconds(978307200)));
  ~ManualClock() override;

  TimePoint now() const;
  /// A NowFunction reading this clock; the clock must outlive it.
  NowFunction nowFunction() const;

  asio::awaitable<void> sleep(std::chrono::nanoseconds duration, CancellationToken token) override;

  /// Moves time forward by `duration` (not backward) and wakes the sleepers due by then.
  void advance(std::chrono::nanoseconds duration);

  /// Number of sleeps started and not yet woken or cancelled.
  std::size_t sleeperCount() const;
  /// Blocks the calling (test) thread until at least `count` sleeps are pending, or `limit` of real time passed.
  /// Returns whether the count was reached. Never call it from a thread that must run those sleeps.
  bool waitForSleepers(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  /// True when a pending sleep is due exactly `after` from now(). Time-out tests use it to see that a time-out is
  /// armed with its full length, and still armed just before it is due.
  bool hasSleepDueIn(std::chrono::nanoseconds after) const;
  /// Blocks the calling (test) thread until hasSleepDueIn(after), or `limit` of real time passed; returns whether it
  /// came true. Never call it from a thread that must run those sleeps.
  bool waitForSleepDueIn(std::chrono::nanoseconds after,
                         std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::chrono::nanoseconds offset_{0};
  TimePoint start_;
  detail::WaiterQueue<std::exception_ptr> sleepers_;
};

}  // namespace tolvanic
