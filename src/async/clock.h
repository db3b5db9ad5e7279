#pragma once
// Injected time: a `now` function for points in time, and sleepers for waiting.
//
// Contract:
// - Components that read the time take a NowFunction; components that wait take a Sleeper&, which must outlive every
//   sleep they start. Tests pass a ManualClock for both.
// - Sleeper::sleep(d, token) completes on the awaiting coroutine's executor after `d`, or throws CancellationError as
//   soon as `token` is cancelled (also when it already was). It may be called from any coroutine on any executor.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <chrono>
#include <functional>

#include "async/cancellation.h"

namespace tolvanic {

using NowFunction = std::function<std::chrono::system_clock::time_point()>;

/// The real wall clock.
NowFunction systemNow();

/// The monotonic clock of SteadyTimerSleeper, counted from an arbitrary origin: for deadlines that sleeps of that
/// sleeper wait for, never for dates.
NowFunction steadyNow();

class Sleeper {
 public:
  virtual ~Sleeper() = default;
  /// Waits for `duration` (zero or negative: returns at once unless cancelled); throws CancellationError if cancelled.
  virtual asio::awaitable<void> sleep(std::chrono::nanoseconds duration, CancellationToken token) = 0;
};

/// The real sleeper, over asio::steady_timer (monotonic time). Each sleep uses its own timer on the awaiting
/// coroutine's executor.
class SteadyTimerSleeper final : public Sleeper {
 public:
  asio::awaitable<void> sleep(std::chrono::nanoseconds duration, CancellationToken token) override;
};

/// One process-wide SteadyTimerSleeper (it holds no state), for components whose sleeper is optional.
Sleeper& steadyTimerSleeper();

/// A sleeper on the boot-time clock, which keeps counting while the machine is suspended: a sleep over a suspension
/// ends on time, not a suspension later. Each sleep uses a timer descriptor of its own.
class BoottimeSleeper final : public Sleeper {
 public:
  asio::awaitable<void> sleep(std::chrono::nanoseconds duration, CancellationToken token) override;
};

/// One process-wide BoottimeSleeper.
Sleeper& boottimeSleeper();

}  // namespace tolvanic
