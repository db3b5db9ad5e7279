/*
 * Checks work that several joiners share: it starts once, each joiner gets its value or its error,
 * and it is cancelled only after the last joiner has left. Everything runs on one io_context
 * driven by the test thread, so coroutines advance only during poll() or runOnContext(). The held
 * work parks on an event, which lets a test line up its joiners first and then either finish the
 * work or cancel it.
 */
#include "async/shared_task.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <memory>
#include <stdexcept>
#include <vector>

#include "async/async_event.h"
#include "async/attempt.h"
#include "async/task.h"
#include "support/run_coroutine.h"

namespace tolvanic {
namespace {

// Work that runs until `finish` is set, counting its starts and whether it saw its token cancelled.
struct HeldWork {
  AsyncEvent finish;
  int starts = 0;
  bool cancelled = false;
  bool fails = false;

  std::shared_ptr<SharedTask<int>> start(asio::io_context& context) {
    // The coroutine uses `this`, so the HeldWork must stay alive until the work has ended.
    return SharedTask<int>::start(context.get_executor(), [this](CancellationToken token) -> asio::awaitable<int> {
      ++starts;
      auto waiting = finish.wait(token);
      // attempt() hands back the error of the wait as a value. A cancelled wait therefore still
      // reaches the line that records `cancelled`, and its error is rethrown only after that.
      const auto waited = co_await attempt(std::move(waiting));
      cancelled = token.isCancelled();
      if (waited.error) std::rethrow_exception(waited.error);
      if (fails) throw std::runtime_error("refused");
      co_return 7;
    });
  }
};

TEST(SharedTask, EveryJoinerGetsTheOneOutcome) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "the work fails" : "the work succeeds");
    asio::io_context context;
    HeldWork work;
    work.fails = fails;
    auto shared = work.start(context);
    std::vector<Task<int>> joiners;
    for (int i = 0; i < 3; ++i)
      joiners.push_back(
          spawn(context.get_executor(), {}, [shared](CancellationToken token) { return shared->join(token); }));
    // Brings the three joiners to their wait before the work may finish.
    context.poll();
    work.finish.set();
    for (auto& joiner : joiners) {
      const auto outcome = attemptCall([&] { return runOnContext(context, [&] { return joiner.result(); }); });
      if (fails) {
        EXPECT_TRUE(outcome.error);
      } else {
        EXPECT_EQ(outcome.value, 7);
      }
    }
    EXPECT_EQ(work.starts, 1);
    EXPECT_FALSE(shared->abandoned());
  }
}

TEST(SharedTask, TheWorkStopsOnlyWhenEveryJoinerLeft) {
  asio::io_context context;
  HeldWork work;
  auto shared = work.start(context);
  CancellationSource first;
  CancellationSource second;
  auto a = spawn(context.get_executor(), {}, [&](CancellationToken) { return shared->join(first.token()); });
  auto b = spawn(context.get_executor(), {}, [&](CancellationToken) { return shared->join(second.token()); });
  context.poll();
  first.cancel();
  context.poll();
  EXPECT_TRUE(a.isDone());
  EXPECT_FALSE(b.isDone()) << "one joiner leaving ended the wait of the other";
  EXPECT_FALSE(shared->abandoned());
  // With the second token cancelled no joiner is left, so the next poll has to carry the
  // cancellation into the work's own token.
  second.cancel();
  context.poll();
  EXPECT_TRUE(shared->abandoned());
  EXPECT_TRUE(shared->isDone());
  EXPECT_TRUE(work.cancelled) << "nobody wants the work, yet it ran on";
  EXPECT_THROW(runOnContext(context, [&] { return b.result(); }), CancellationError);
  // ended() waits for the end without joining, and without its outcome.
  EXPECT_NO_THROW(runOnContext(context, [&] { return shared->ended(CancellationToken()); }));
}

}  // namespace
}  // namespace tolvanic
