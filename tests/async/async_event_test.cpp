/*
 * Drives an event by hand on one io_context: spawned coroutines run only while the context is
 * polled, so a test can stop them at their wait, check that nothing has finished, and then set,
 * reset or cancel. The next poll, or a runOnContext call where an exception has to come out, shows
 * how the wait ended.
 */
#include "async/async_event.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <vector>

#include "async/task.h"
#include "support/run_coroutine.h"

namespace tolvanic {
namespace {

TEST(AsyncEvent, SetWakesEveryWaiterAndLaterWaitsPassAtOnce) {
  asio::io_context context;
  AsyncEvent event;
  int woken = 0;
  std::vector<Task<void>> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.push_back(spawn(context.get_executor(), {}, [&]() -> asio::awaitable<void> {
      co_await event.wait();
      ++woken;
    }));
  }
  context.poll();
  EXPECT_EQ(woken, 0);
  event.set();
  context.poll();
  EXPECT_EQ(woken, 3);
  // The event stays set after waking its waiters, so a wait begun now needs no second set().
  EXPECT_NO_THROW(runOnContext(context, [&] { return event.wait(); }));
}

TEST(AsyncEvent, ResetMakesLaterWaitsWaitAgain) {
  asio::io_context context;
  AsyncEvent event;
  event.set();
  event.reset();
  auto waiter = spawn(context.get_executor(), {}, [&] { return event.wait(); });
  context.poll();
  EXPECT_FALSE(waiter.isDone());
  event.set();
  context.poll();
  EXPECT_TRUE(waiter.isDone());
}

TEST(AsyncEvent, CancelledWaitThrowsCancellationError) {
  asio::io_context context;
  AsyncEvent event;
  CancellationSource source;
  auto waiter =
      spawn(context.get_executor(), source.token(), [&](CancellationToken token) { return event.wait(token); });
  // Brings the waiter to its wait, so the cancel meets a suspended coroutine and not one yet to
  // start.
  context.poll();
  source.cancel();
  EXPECT_THROW(runOnContext(context, [&] { return waiter.result(); }), CancellationError);
}

}  // namespace
}  // namespace tolvanic
