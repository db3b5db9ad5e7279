/*
 * Checks the life of a spawned task: how its value or error reaches an awaiter, how cancellation
 * travels from parent to child, and what becomes of the task when its owner detaches or drops it.
 * An error has one of two ways out, either through result() or, after detach(), through the
 * process's detached error reporter, which the tests replace for their duration. Cancellation
 * counts as a normal end and is not reported. Tests on an io_context control the interleaving by
 * polling it, while those on a thread pool wait for the result.
 */
#include "async/task.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "async/async_event.h"
#include "async/start_detached.h"
#include "async/manual_clock.h"
#include "support/run_coroutine.h"

namespace tolvanic {
namespace {

// Captures what detached tasks report, restoring the previous reporter afterwards.
class ReportCapture {
 public:
  // The installed reporter uses `this`, so the capture must outlive the work whose reports it
  // collects. The tests declare it first, which makes it the last local to be destroyed.
  ReportCapture()
      : previous_(setDetachedErrorReporter([this](std::string_view label, std::exception_ptr error) {
          std::lock_guard lock(mutex_);
          try {
            // Rethrowing is how the message is read out of an exception_ptr.
            std::rethrow_exception(error);
          } catch (const std::exception& e) {
            reports_.push_back(std::string(label) + ": " + e.what());
          }
        })) {}
  ~ReportCapture() { setDetachedErrorReporter(std::move(previous_)); }
  std::vector<std::string> reports() {
    std::lock_guard lock(mutex_);
    return reports_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> reports_;
  // Declared last because initialising it installs the reporter, which needs the mutex and the
  // vector above to be constructed already.
  DetachedErrorReporter previous_;
};

TEST(Task, ResultDeliversValueAndRethrowsErrors) {
  asio::thread_pool pool(2);
  auto ok = spawn(pool.get_executor(), {}, []() -> asio::awaitable<int> { co_return 42; });
  auto failing = spawn(pool.get_executor(), {}, []() -> asio::awaitable<void> {
    throw std::runtime_error("boom");
    // Not reached, but it makes the lambda a coroutine. Without it the exception would leave the
    // plain call of the lambda instead of arising when the body is awaited.
    co_return;
  });
  EXPECT_EQ(runOnExecutor(pool.get_executor(), [&] { return ok.result(); }), 42);
  EXPECT_THROW(runOnExecutor(pool.get_executor(), [&] { return failing.result(); }), std::runtime_error);
  EXPECT_TRUE(ok.isDone());
  // A copyable result may be awaited again.
  EXPECT_EQ(runOnExecutor(pool.get_executor(), [&] { return ok.result(); }), 42);
}

TEST(Task, CancellingTheParentReachesChildWork) {
  asio::io_context context;
  ManualClock clock;
  CancellationSource parent;
  // The task starts a child task with its own token; the child sleeps on that token.
  auto outer = spawn(context.get_executor(), parent.token(), [&](CancellationToken token) -> asio::awaitable<void> {
    auto executor = co_await asio::this_coro::executor;
    auto child = spawn(executor, token,
                       [&](CancellationToken childToken) { return clock.sleep(std::chrono::hours(1), childToken); });
    co_await child.result();
  });
  context.poll();
  // One sleeper proves that the child has reached its sleep, so the cancellation below has a real
  // wait to interrupt.
  ASSERT_EQ(clock.sleeperCount(), 1u);
  parent.cancel();
  EXPECT_THROW(runOnContext(context, [&] { return outer.result(); }), CancellationError);
  // The clock was not advanced, so the sleeper can only have gone because the cancellation passed
  // from the parent through the outer task to the child.
  EXPECT_EQ(clock.sleeperCount(), 0u);
}

TEST(Task, CancelStopsOnlyThatTask) {
  asio::io_context context;
  AsyncEvent never;
  auto cancelled = spawn(context.get_executor(), {}, [&](CancellationToken token) { return never.wait(token); });
  auto running = spawn(context.get_executor(), {}, [&](CancellationToken token) { return never.wait(token); });
  context.poll();
  cancelled.cancel();
  EXPECT_THROW(runOnContext(context, [&] { return cancelled.result(); }), CancellationError);
  EXPECT_FALSE(running.isDone());
  EXPECT_FALSE(running.token().isCancelled());
  // Ends the remaining wait as well, so that no task is still waiting on `never` when the locals
  // are destroyed.
  running.cancel();
  context.run();
}

TEST(Task, AHandleOutlivesADetachedOwnerWithoutCancellingIt) {
  asio::io_context context;
  AsyncEvent release;
  AsyncEvent never;
  TaskHandle<int> handle;
  {
    auto task = spawn(context.get_executor(), {}, [&](CancellationToken token) -> asio::awaitable<int> {
      co_await release.wait(token);
      co_return 7;
    });
    handle = task.handle();
    EXPECT_EQ(handle, task.handle());
    // Without the detach, leaving this scope would cancel the task, and the handle outside would
    // see a cancellation instead of the 7.
    task.detach("handle test");
  }
  auto copy = handle;
  context.poll();
  EXPECT_FALSE(copy.isDone());
  EXPECT_FALSE(copy.isCancelled());
  release.set();
  EXPECT_EQ(runOnContext(context, [&] { return handle.result(); }), 7);
  EXPECT_EQ(runOnContext(context, [&] { return copy.result(); }), 7);
  EXPECT_NE(handle, TaskHandle<int>());

  // Cancelling through a handle reaches the task.
  auto waiting = spawn(context.get_executor(), {}, [&](CancellationToken token) { return never.wait(token); });
  auto view = waiting.handle();
  waiting.detach("cancelled through its handle");
  context.poll();
  view.cancel();
  EXPECT_TRUE(view.isCancelled());
  EXPECT_THROW(runOnContext(context, [&] { return view.result(); }), CancellationError);
}

TEST(Task, DetachedErrorsAreReportedWithTheirLabel) {
  ReportCapture capture;
  asio::io_context context;
  spawn(context.get_executor(), {}, []() -> asio::awaitable<void> {
    throw std::runtime_error("disk full");
    co_return;
  }).detach("save draft");
  spawn(context.get_executor(), {}, []() -> asio::awaitable<void> {
    throw CancellationError();
    co_return;
  }).detach("cancelled work");
  spawn(context.get_executor(), {}, []() -> asio::awaitable<void> { co_return; }).detach("quiet work");
  // Started detached without a task, on the executor as it is: reported alike.
  startDetached(context.get_executor(), "relay", []() -> asio::awaitable<void> {
    throw std::runtime_error("reset");
    co_return;
  });
  startDetached(context.get_executor(), "cancelled relay", []() -> asio::awaitable<void> {
    throw CancellationError();
    co_return;
  });
  context.run();
  auto reports = capture.reports();
  // The order of the reports is not under test, so they are sorted to compare with a fixed list.
  std::sort(reports.begin(), reports.end());
  // Five pieces of work give two reports: the two cancellations and the normal end stay silent.
  EXPECT_EQ(reports, (std::vector<std::string>{"relay: reset", "save draft: disk full"}));
}

TEST(Task, ErrorOfATaskThatEndedBeforeDetachIsStillReported) {
  ReportCapture capture;
  asio::io_context context;
  auto task = spawn(context.get_executor(), {}, []() -> asio::awaitable<void> {
    throw std::runtime_error("late");
    co_return;
  });
  context.run();
  ASSERT_TRUE(task.isDone());
  // The context is not run again after this, so the report has to come out of detach() itself,
  // from the error the task has kept.
  task.detach("finished first");
  EXPECT_EQ(capture.reports(), std::vector<std::string>{"finished first: late"});
}

TEST(Task, DroppedHandleCancelsTheTask) {
  ReportCapture capture;
  asio::io_context context;
  AsyncEvent never;
  CancellationToken seen;
  {
    auto task = spawn(context.get_executor(), {}, [&](CancellationToken token) {
      // The token is copied out so that it can still be asked after the task object is gone.
      seen = token;
      return never.wait(token);
    });
    context.poll();
  }
  // Checked before the context runs again: dropping the task has to request the cancellation at
  // once, not when the coroutine next resumes.
  EXPECT_TRUE(seen.isCancelled());
  context.run();  // the task ends with CancellationError, which is no fault
  EXPECT_TRUE(capture.reports().empty());
}

TEST(Task, AwaitedErrorIsNotReportedAgainWhenTheHandleGoes) {
  ReportCapture capture;
  asio::io_context context;
  {
    auto task = spawn(context.get_executor(), {}, []() -> asio::awaitable<void> {
      throw std::runtime_error("seen by the awaiter");
      co_return;
    });
    // Awaiting the result delivers the error to this caller, so the task's destructor has nothing
    // left to report.
    EXPECT_THROW(runOnContext(context, [&] { return task.result(); }), std::runtime_error);
  }
  EXPECT_TRUE(capture.reports().empty());
}

}  // namespace
}  // namespace tolvanic
