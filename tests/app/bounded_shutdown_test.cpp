/*
 * Runs a stop operation under a 6 s bound and checks the outcome reported. The operations run on a
 * thread pool while the bound is timed by a manual clock, so the hanging case needs no real
 * waiting. A stop that returns or throws counts as finished; one that outlasts the bound is
 * cancelled through its token and reported as timed out.
 */
#include "app/bounded_shutdown.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "async/async_event.h"
#include "async/manual_clock.h"

namespace tolvanic {
namespace {

using namespace std::chrono_literals;

TEST(BoundedShutdown, AStopThatEndsInTimeFinishes) {
  asio::thread_pool pool(2);
  ManualClock clock;
  std::atomic<bool> stopped{false};
  StopOperation stop = [&stopped](CancellationToken) -> asio::awaitable<void> {
    stopped = true;
    co_return;
  };
  EXPECT_EQ(runStopWithBound(pool.get_executor(), stop, 6s, clock, 60s), ShutdownOutcome::finished);
  EXPECT_TRUE(stopped);
}

TEST(BoundedShutdown, AStopThatHangsIsCancelledAtTheBound) {
  asio::thread_pool pool(2);
  ManualClock clock;
  auto never = std::make_shared<AsyncEvent>();
  std::atomic<bool> cancelled{false};
  StopOperation stop = [never, &cancelled](CancellationToken token) -> asio::awaitable<void> {
    try {
      co_await never->wait(token);
    } catch (const CancellationError&) {
      cancelled = true;
      throw;
    }
  };
  auto outcome =
      std::async(std::launch::async, [&] { return runStopWithBound(pool.get_executor(), stop, 6s, clock, 60s); });
  // The bound must already be sleeping on the clock, or the advances below would not count against
  // it: 5 s leaves it pending, 6 s ends it.
  ASSERT_TRUE(clock.waitForSleepers(1));
  clock.advance(5s);
  EXPECT_EQ(outcome.wait_for(0s), std::future_status::timeout);
  clock.advance(1s);
  EXPECT_EQ(outcome.get(), ShutdownOutcome::timedOut);
  EXPECT_TRUE(cancelled);
}

TEST(BoundedShutdown, AFailingStopCountsAsFinished) {
  asio::thread_pool pool(1);
  ManualClock clock;
  StopOperation stop = [](CancellationToken) -> asio::awaitable<void> {
    throw std::runtime_error("listener already closed");
    // Never reached, but it makes the lambda a coroutine, so the throw happens when the stop is
    // awaited, not when it is called.
    co_return;
  };
  EXPECT_EQ(runStopWithBound(pool.get_executor(), stop, 6s, clock, 60s), ShutdownOutcome::finished);
}

}  // namespace
}  // namespace tolvanic
