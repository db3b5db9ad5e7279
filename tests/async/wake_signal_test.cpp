/*
 * Checks a signal that remembers at most one wake-up. notify() leaves a wake-up for next(), which
 * returns true for it, and false once finish() has been called and nothing is pending. Polling a
 * single io_context shows whether a waiter is still suspended.
 */
#include "async/wake_signal.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <vector>

#include "async/task.h"
#include "support/run_coroutine.h"

namespace tolvanic {
namespace {

TEST(WakeSignal, WakeUpsMadeWhileNobodyWaitsCollapseIntoOne) {
  asio::io_context context;
  WakeSignal signal;
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(signal.notify());
  EXPECT_TRUE(runOnContext(context, [&] { return signal.next(); }));
  auto second = spawn(context.get_executor(), {}, [&] { return signal.next(); });
  context.poll();
  EXPECT_FALSE(second.isDone()) << "ten notifications left more than one wake-up";
  signal.notify();
  // The context may have stopped after running out of work, and poll() runs no handlers on a
  // stopped context until restart() is called.
  context.restart();
  context.poll();
  ASSERT_TRUE(second.isDone());
  EXPECT_TRUE(runOnContext(context, [&] { return second.result(); }));
}

TEST(WakeSignal, FinishDeliversThePendingWakeUpThenEnds) {
  asio::io_context context;
  WakeSignal signal;
  signal.notify();
  signal.finish();
  EXPECT_FALSE(signal.notify());
  // The wake-up made before finish() is still delivered; only the following call sees the end.
  EXPECT_TRUE(runOnContext(context, [&] { return signal.next(); }));
  EXPECT_FALSE(runOnContext(context, [&] { return signal.next(); }));
}

TEST(WakeSignal, FinishReleasesAWaiterWithFalse) {
  asio::io_context context;
  WakeSignal signal;
  auto waiter = spawn(context.get_executor(), {}, [&] { return signal.next(); });
  context.poll();
  signal.finish();
  EXPECT_FALSE(runOnContext(context, [&] { return waiter.result(); }));
}

TEST(WakeSignal, ACancelledWaiterLeavesTheWakeUpForTheNext) {
  asio::io_context context;
  WakeSignal signal;
  CancellationSource source;
  auto waiter =
      spawn(context.get_executor(), source.token(), [&](CancellationToken token) { return signal.next(token); });
  context.poll();
  source.cancel();
  EXPECT_THROW(runOnContext(context, [&] { return waiter.result(); }), CancellationError);
  // Sent after the cancelled waiter has gone, so this wake-up must be kept for the next caller.
  signal.notify();
  EXPECT_TRUE(runOnContext(context, [&] { return signal.next(); }));
}

}  // namespace
}  // namespace tolvanic
