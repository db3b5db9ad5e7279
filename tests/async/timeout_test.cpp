/*
 * Checks two limits on an operation: a fixed timeout, and one that starts again whenever progress
 * was made. The operation runs as a task on an io_context while its timer sleeps on a manual
 * clock, so hours pass without real waiting. Advancing the clock only makes the timer due, and the
 * coroutines react when the context is next polled. When the limit passes, the operation's token
 * is cancelled and the operation is still awaited, so a value it produces late is returned instead
 * of a timeout.
 */
#include "async/timeout.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <string>
#include <utility>
#include <vector>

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
    // The task can still be running after start() has returned, so the operation is captured by
    // value and not by reference to the parameter.
    auto task = spawn(context.get_executor(), parent, [this, operation](CancellationToken token) {
      return withTimeout(operation, hours(1), clock, token);
    });
    // Takes the task to its first wait, so that its timer is on the clock before the caller
    // advances it.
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
      // Rethrown so that the operation ends without a value. Had it gone on to return 1, that
      // value would have been kept in place of the TimeoutError.
      throw;
    }
    co_return 1;
  });
  ASSERT_EQ(clock.sleeperCount(), 1u);
  // 59 minutes leave the limit one minute short, and the single minute added below completes the
  // hour.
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
  // The clock has not moved, so an empty list of sleepers means that the timer was stopped and not
  // left to run out its hour.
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
  // With the clock standing still, only the parent's cancellation can end the operation.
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
  // The limit has passed, yet the task has to stay pending, because it ends only when its
  // operation does.
  EXPECT_FALSE(task.isDone());
  ignoredTokenGate.set();
  EXPECT_EQ(finish(task), 3);
}

// withProgressTimeout, one row per story: the steps run in order on the manual clock (the limit is one hour), then
// the outcome is checked. Each step comes after its advance, before the woken timer runs. "progress" marks work
// done; the probe reports whether any was done since its last look.
class ProgressTimeout : public ::testing::Test {
 protected:
  enum class Step { nothing, progress, cancelParent, openGate, openIgnoredGate };
  struct Action {
    // A default Action marks progress and leaves the clock where it is.
    Step step = Step::progress;
    std::chrono::nanoseconds advance{0};  // moved before the step, when not zero
  };
  enum class Outcome { pending, value, timedOut, cancelled };
  struct Row {
    std::string name;
    bool operationIgnoresItsToken = false;
    std::vector<Action> actions;
    Outcome outcome;
  };

  static Action after(std::chrono::nanoseconds advance, Step step) { return {step, advance}; }
  static Action wait(std::chrono::nanoseconds advance) { return {Step::nothing, advance}; }

  // Plays one row on a fresh context and clock, polling after each action, and tells how the task
  // stands once the actions are used up. The polls alone must bring the task to its end, since
  // isDone() is asked before anything else drives the context.
  Outcome play(const Row& row) {
    asio::io_context context;
    ManualClock clock;
    CancellationSource parent;
    AsyncEvent gate;
    AsyncEvent ignoredGate;
    int marks = 0;
    int seen = 0;
    // The exchange stores the current count in `seen` and returns the old one, so each mark counts
    // for one look only. After a first mark the probe compares 0 with 1 and returns true; at the
    // next look, with no new mark, it compares 1 with 1 and returns false.
    auto progressed = [&marks, &seen] { return std::exchange(seen, marks) != marks; };
    auto operation = [&](CancellationToken token) -> asio::awaitable<int> {
      if (row.operationIgnoresItsToken) {
        co_await ignoredGate.wait();
      } else {
        co_await gate.wait(token);
      }
      co_return 5;
    };
    auto task = spawn(context.get_executor(), parent.token(), [&](CancellationToken token) {
      return withProgressTimeout(operation, hours(1), progressed, clock, token);
    });
    context.poll();
    for (const auto& action : row.actions) {
      if (action.advance.count() != 0) clock.advance(action.advance);  // its wake-ups run at the poll below
      switch (action.step) {
        case Step::nothing:
          break;
        case Step::progress:
          ++marks;
          break;
        case Step::cancelParent:
          // When the row has just advanced by the full hour, the time-out and the cancellation are
          // both due in the following poll, and the cancellation has to win.
          parent.cancel();
          break;
        case Step::openGate:
          gate.set();
          break;
        case Step::openIgnoredGate:
          ignoredGate.set();
          break;
      }
      context.poll();
    }
    // Returns before the sleeper check, because a task that is still waiting may rightly have its
    // timer on the clock.
    if (!task.isDone()) return Outcome::pending;
    EXPECT_EQ(clock.sleeperCount(), 0u) << "the timer outlived the operation";
    try {
      EXPECT_EQ(runOnContext(context, [&] { return task.result(); }), 5);
      return Outcome::value;
    } catch (const TimeoutError&) {
      return Outcome::timedOut;
    } catch (const CancellationError&) {
      return Outcome::cancelled;
    }
  }
};

TEST_F(ProgressTimeout, ProgressRestartsTheLimitAndSilenceTripsIt) {
  const Action mark{Step::progress, {}};
  // Progress is looked at when the limit runs out, and a new limit starts from that look, not from
  // the mark. With a mark at minute 30, the look at minute 60 grants another hour, so the task
  // still waits at minute 119 and times out at minute 120. Counted from the mark, the limit would
  // have ended at minute 90.
  const std::vector<Row> rows = {
      {"a full limit of silence times out", false, {wait(hours(1))}, Outcome::timedOut},
      {"one moment short of the limit still waits",
       false,
       {wait(hours(1) - std::chrono::nanoseconds(1))},
       Outcome::pending},
      {"progress within the limit grants another full limit",
       false,
       {after(minutes(30), Step::progress), wait(minutes(30)), wait(minutes(59))},
       Outcome::pending},
      {"silence after progress times out one limit later",
       false,
       {after(minutes(30), Step::progress), wait(minutes(30)), wait(hours(1))},
       Outcome::timedOut},
      {"progress seen at one look does not count at the next",
       false,
       {mark, wait(hours(1)), wait(hours(1))},
       Outcome::timedOut},
      {"steady progress keeps a long operation alive",
       false,
       {mark, wait(hours(1)), mark, wait(hours(1)), mark, wait(hours(1)), after(minutes(10), Step::openGate)},
       Outcome::value},
      {"the operation finishing first gives its value", false, {after(minutes(10), Step::openGate)}, Outcome::value},
      {"a cancelled parent wins over progress",
       false,
       {mark, after(minutes(10), Step::cancelParent)},
       Outcome::cancelled},
      {"a cancelled parent wins over a time-out due at the same moment",
       false,
       {after(hours(1), Step::cancelParent)},
       Outcome::cancelled},
      {"a result finished after the time-out is kept",
       true,
       {wait(hours(1)), after(minutes(1), Step::openIgnoredGate)},
       Outcome::value},
      {"an operation ignoring its token is awaited, not abandoned",
       true,
       {wait(hours(1)), wait(hours(5))},
       Outcome::pending},
  };
  for (const auto& row : rows) EXPECT_EQ(play(row), row.outcome) << row.name;
}

}  // namespace
}  // namespace tolvanic
