/*
 * Tests the real clocks and sleepers against the standard library's clocks. Readings are bracketed
 * between two direct ones, and sleeps are checked for a minimum length only, since a busy machine
 * may stretch them. Cancellation is tried on one-hour sleeps, so a cancel that failed to end the
 * sleep would hang the test instead of passing by chance.
 */
#include "async/clock.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <thread>

#include "async/task.h"
#include "support/run_coroutine.h"

namespace tolvanic {
namespace {

TEST(SystemNow, FollowsTheWallClock) {
  auto now = systemNow();
  const auto before = std::chrono::system_clock::now();
  const auto read = now();
  EXPECT_GE(read, before);
  EXPECT_LE(read, std::chrono::system_clock::now());
}

TEST(SteadyTimerSleeper, SleepsForTheDuration) {
  asio::io_context context;
  SteadyTimerSleeper sleeper;
  const auto start = std::chrono::steady_clock::now();
  runOnContext(context, [&] { return sleeper.sleep(std::chrono::milliseconds(20), {}); });
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

// With a pool the cancel may come before the sleep starts or while its timer runs. Either order
// must end in the same error; the next test pins down the second one.
TEST(SteadyTimerSleeper, CancelledSleepThrowsCancellationError) {
  asio::thread_pool pool(2);
  SteadyTimerSleeper sleeper;
  CancellationSource source;
  auto task = spawn(pool.get_executor(), source.token(),
                    [&](CancellationToken token) { return sleeper.sleep(std::chrono::hours(1), token); });
  source.cancel();
  EXPECT_THROW(runOnExecutor(pool.get_executor(), [&] { return task.result(); }), CancellationError);
}

TEST(SteadyTimerSleeper, CancelWhileTheTimerWaitsThrowsCancellationError) {
  asio::io_context context;
  SteadyTimerSleeper sleeper;
  CancellationSource source;
  auto task = spawn(context.get_executor(), source.token(),
                    [&](CancellationToken token) { return sleeper.sleep(std::chrono::hours(1), token); });
  context.poll();  // the timer is now waiting
  // Separates a sleep that really is pending from one that failed early, which would also make the
  // task done.
  ASSERT_FALSE(task.isDone());
  source.cancel();
  EXPECT_THROW(runOnContext(context, [&] { return task.result(); }), CancellationError);
}

TEST(BoottimeSleeper, SleepsForTheDurationAndEndsAtOnceWhenCancelled) {
  asio::thread_pool pool(2);
  BoottimeSleeper sleeper;
  const auto start = std::chrono::steady_clock::now();
  // The empty braces pass a default token, which cannot be cancelled, so the sleep ends by its
  // timer.
  runOnExecutor(pool.get_executor(), [&] { return sleeper.sleep(std::chrono::milliseconds(30), {}); });
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));

  CancellationSource source;
  auto task = spawn(pool.get_executor(), source.token(),
                    [&](CancellationToken token) { return sleeper.sleep(std::chrono::hours(1), token); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the timer is waiting by now, or the cancel comes first
  source.cancel();
  EXPECT_THROW(runOnExecutor(pool.get_executor(), [&] { return task.result(); }), CancellationError);
}

TEST(SteadyNow, MovesWithTheSteadyClock) {
  auto now = steadyNow();
  // Compares durations since the epoch, not time points, so the check does not depend on which
  // time point type now() returns. What has to agree is the count itself.
  const auto before = std::chrono::steady_clock::now().time_since_epoch();
  const auto read = now().time_since_epoch();
  EXPECT_GE(read, before);
  EXPECT_LE(read, std::chrono::steady_clock::now().time_since_epoch());
}

}  // namespace
}  // namespace tolvanic
