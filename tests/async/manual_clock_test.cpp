/*
 * Checks a clock that tests move by hand. Sleeping coroutines register with it and stay suspended
 * until advance() reaches their due time or their token is cancelled; their executor then still
 * has to run before they continue. Since a sleep must be registered before the advance meant to
 * wake it, tests poll a single-threaded context first or, with a pool, block in one of the clock's
 * wait functions.
 */
#include "async/manual_clock.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <string>
#include <vector>

#include "async/task.h"
#include "support/run_coroutine.h"

namespace tolvanic {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

TEST(ManualClock, NowMovesOnlyWhenAdvanced) {
  const ManualClock::TimePoint start(seconds(1'700'000'000));
  ManualClock clock(start);
  auto now = clock.nowFunction();
  EXPECT_EQ(now(), start);
  clock.advance(minutes(5));
  EXPECT_EQ(now(), start + minutes(5));
  clock.advance(-minutes(1));  // time never goes backward
  EXPECT_EQ(now(), start + minutes(5));
}

TEST(ManualClock, AdvanceWakesDueSleepersInTimeOrder) {
  asio::io_context context;
  ManualClock clock;
  std::vector<std::string> woken;
  std::vector<Task<void>> sleepers;
  // Ten starts before five, so when a single advance makes both due, waking them in order of
  // registration would give the wrong list.
  for (auto [name, delay] : std::vector<std::pair<std::string, minutes>>{
           {"ten", minutes(10)}, {"one", minutes(1)}, {"five", minutes(5)}, {"sixty", minutes(60)}}) {
    sleepers.push_back(spawn(context.get_executor(), {}, [&, name, delay]() -> asio::awaitable<void> {
      co_await clock.sleep(delay, {});
      woken.push_back(name);
    }));
  }
  context.poll();
  ASSERT_EQ(clock.sleeperCount(), 4u);

  clock.advance(minutes(4));
  context.poll();
  EXPECT_EQ(woken, (std::vector<std::string>{"one"}));

  clock.advance(minutes(6));  // due: five (at 5), ten (at 10)
  context.poll();
  EXPECT_EQ(woken, (std::vector<std::string>{"one", "five", "ten"}));
  EXPECT_EQ(clock.sleeperCount(), 1u);
}

TEST(ManualClock, CancelledSleepThrowsAndLeavesTheClock) {
  asio::io_context context;
  ManualClock clock;
  CancellationSource source;
  auto task = spawn(context.get_executor(), source.token(),
                    [&](CancellationToken token) { return clock.sleep(std::chrono::hours(1), token); });
  context.poll();
  ASSERT_EQ(clock.sleeperCount(), 1u);
  source.cancel();
  // The context has not run since the cancel, so cancel() itself must have taken the sleeper off
  // the clock.
  EXPECT_EQ(clock.sleeperCount(), 0u);
  EXPECT_THROW(runOnContext(context, [&] { return task.result(); }), CancellationError);
}

TEST(ManualClock, TestThreadCanWaitForSleepsStartedOnAPool) {
  asio::thread_pool pool(3);
  ManualClock clock;
  std::vector<Task<void>> sleepers;
  for (int i = 0; i < 3; ++i) {
    sleepers.push_back(spawn(pool.get_executor(), {}, [&] { return clock.sleep(seconds(30), {}); }));
  }
  // The pool starts the sleeps in its own time. If the clock moved to second 30 first, a late
  // sleep would be due at second 60 and the wait for its result would not end.
  ASSERT_TRUE(clock.waitForSleepers(3));
  clock.advance(seconds(30));
  runOnExecutor(pool.get_executor(), [&]() -> asio::awaitable<void> {
    for (auto& sleeper : sleepers) co_await sleeper.result();
  });
  EXPECT_EQ(clock.sleeperCount(), 0u);
}

TEST(ManualClock, FindsASleepByWhenItIsDue) {
  asio::thread_pool pool(1);
  ManualClock clock;
  auto sleeper = spawn(pool.get_executor(), CancellationToken(), [&] { return clock.sleep(seconds(30), {}); });
  ASSERT_TRUE(clock.waitForSleepDueIn(seconds(30)));
  EXPECT_FALSE(clock.hasSleepDueIn(seconds(29)));
  // The sleep stays due at second 30, so at second 10 it is found as 20 seconds away: the lookup
  // goes by time left, not by the delay first asked for.
  clock.advance(seconds(10));
  EXPECT_TRUE(clock.hasSleepDueIn(seconds(20)));
  // This wait is expected to fail, so a 1 ms limit keeps the test short.
  EXPECT_FALSE(clock.waitForSleepDueIn(seconds(30), std::chrono::milliseconds(1)));
  clock.advance(seconds(20));
  runOnExecutor(pool.get_executor(), [&] { return sleeper.result(); });
  EXPECT_FALSE(clock.hasSleepDueIn(seconds(0)));
}

}  // namespace
}  // namespace tolvanic
