/*
 * Checks that a serial executor runs submitted jobs singly and in order, skips a queued job whose
 * token was cancelled, and works off its queue on stop. Jobs enter as awaited coroutines through
 * run() or as plain callables through post(). Results of run() are awaited on a separate thread
 * pool, so the test thread can block on them while the serial thread works.
 */
#include "async/serial_executor.h"

#include <gtest/gtest.h>

#include <asio/thread_pool.hpp>
#include <atomic>
#include <future>
#include <mutex>
#include <vector>

#include "async/task.h"
#include "support/run_coroutine.h"

namespace tolvanic {
namespace {

TEST(SerialExecutor, JobsRunOneAtATimeInSubmissionOrderOnOneThread) {
  SerialExecutor serial("test-writer");
  asio::thread_pool pool(4);
  std::vector<int> order;  // touched only on the serial thread
  std::atomic<int> running = 0;
  std::atomic<int> overlaps = 0;
  std::vector<Task<bool>> jobs;
  for (int i = 0; i < 100; ++i) {
    // Each launch runs on the serial thread in launch order and submits its job from there, so submission order is i.
    jobs.push_back(spawn(serial.executor(), {}, [&, i]() -> asio::awaitable<bool> {
      auto job = [&, i] {
        // A job raises `running` on entry and lowers it on exit, so a previous value other than 0
        // means that two jobs were inside at once.
        if (running.fetch_add(1) != 0) ++overlaps;
        order.push_back(i);
        const bool onThread = serial.isCurrentThread();
        running.fetch_sub(1);
        return onThread;
      };
      co_return co_await serial.run(job);
    }));
  }
  runOnExecutor(pool.get_executor(), [&]() -> asio::awaitable<void> {
    for (auto& job : jobs) EXPECT_TRUE(co_await job.result());
  });
  EXPECT_EQ(overlaps.load(), 0);
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

TEST(SerialExecutor, QueuedJobWhoseTokenIsCancelledIsSkippedAndEveryJobCompletesOnce) {
  SerialExecutor serial("test-writer");
  asio::thread_pool pool(2);
  std::promise<void> release;
  auto blocker = release.get_future().share();
  serial.post("blocker", [blocker] { blocker.wait(); });  // holds the thread while the others queue up

  CancellationSource cancelled;
  std::atomic<int> ran = 0;
  auto skipped = spawn(pool.get_executor(), {}, [&] { return serial.run([&] { ++ran; }, cancelled.token()); });
  auto kept = spawn(pool.get_executor(), {}, [&] {
    return serial.run([&] {
      ++ran;
      return 9;
    });
  });
  // Cancelled before the release: the blocker still occupies the serial thread, so the first job
  // cannot have started yet, whichever of the two was queued first.
  cancelled.cancel();
  release.set_value();

  EXPECT_THROW(runOnExecutor(pool.get_executor(), [&] { return skipped.result(); }), CancellationError);
  EXPECT_EQ(runOnExecutor(pool.get_executor(), [&] { return kept.result(); }), 9);
  EXPECT_EQ(ran.load(), 1);
}

TEST(SerialExecutor, StopRunsWhatWasSubmittedThenRefusesMore) {
  std::atomic<int> ran = 0;
  SerialExecutor serial("test-writer");
  for (int i = 0; i < 10; ++i) serial.post("count", [&] { ++ran; });
  serial.stop();
  // The count is read as soon as stop() returns, so stop() itself has to wait for the ten queued
  // jobs.
  EXPECT_EQ(ran.load(), 10);
  EXPECT_THROW(serial.post("late", [] {}), std::logic_error);
}

}  // namespace
}  // namespace tolvanic
