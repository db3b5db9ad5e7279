#include "async/timeout.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include "async/async_event.h"
#include "async/manual_clock.h"
#include "support/run_coroutine.h"

namespace tolvanic {
namespace {

using std::chrono::hours;
using std::chrono::minutes;

class WithTimeout : public ::testing::Test {
 protected:
  // Starts withTimeout(operation, one hour) as a task under `parent`.
  template <typename Operation>
  Task<int> start(Operation operation, CancellationToken parent = {}) {
    auto task = spawn(context.get_executor(), parent, [this, operation](CancellationToken token) {
      return withTimeout(operation, hours(1), clock, token);
    });
    context.poll();
    return task;
  }

  int finish(Task<int>& task) {
    return runOnContext(context, [&] { return task.result(); });
  }

  asio::io_context context;
  ManualClock clock;
  AsyncEvent gate;
};

TEST_F(WithTimeout, HourLongTimeoutFiresOnTheManualClock) {
  bool operationSawCancel = false;
  auto task = start([&](CancellationToken token) -> asio::awaitable<int> {
    try {
      co_await gate.wait(token);
    } catch (const CancellationError&) {
      operationSawCancel = true;
      throw;
    }
    co_return 1;
  });
  ASSERT_EQ(clock.sleeperCount(), 1u);
  clock.advance(minutes(59));
  context.poll();
  EXPECT_FALSE(task.isDone());

  clock.advance(minutes(1));
  EXPECT_THROW(finish(task), TimeoutError);
  EXPECT_TRUE(operationSawCancel);
}

TEST_F(WithTimeout, OperationFinishingFirstReturnsItsValueAndStopsTheTimer) {
  auto task = start([&](CancellationToken token) -> asio::awaitable<int> {
    co_await gate.wait(token);
    co_return 7;
  });
  gate.set();
  EXPECT_EQ(finish(task), 7);
  EXPECT_EQ(clock.sleeperCount(), 0u);
}

TEST_F(WithTimeout, OperationErrorPassesThroughUnchanged) {
  auto task = start([&](CancellationToken) -> asio::awaitable<int> {
    throw std::invalid_argument("bad input");
    co_return 0;
  });
  EXPECT_THROW(finish(task), std::invalid_argument);
  EXPECT_EQ(clock.sleeperCount(), 0u);
}

TEST_F(WithTimeout, CancelledParentThrowsCancellationNotTimeout) {
  CancellationSource parent;
  auto task = start(
      [&](CancellationToken token) -> asio::awaitable<int> {
        co_await gate.wait(token);
        co_return 1;
      },
      parent.token());
  parent.cancel();
  EXPECT_THROW(finish(task), CancellationError);
  EXPECT_EQ(clock.sleeperCount(), 0u);
}

TEST_F(WithTimeout, ResultProducedDespiteTheTimeoutIsKept) {
  // The operation ignores its token and completes after the limit: its result is not thrown away.
  AsyncEvent ignoredTokenGate;
  auto task = start([&](CancellationToken) -> asio::awaitable<int> {
    co_await ignoredTokenGate.wait();
    co_return 3;
  });
  clock.advance(hours(1));
  context.poll();
  EXPECT_FALSE(task.isDone());
  ignoredTokenGate.set();
  EXPECT_EQ(finish(task), 3);
}

}  // namespace
}  // namespace tolvanic
