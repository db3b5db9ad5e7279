#pragma once
// Where a coordinator test runs its coroutines: one event-loop thread, or a pool of several threads so that races
// the strands and locks are meant to prevent get a chance to show. Tests are parameterised over both kinds.

#include <asio/any_io_executor.hpp>
#include <asio/thread_pool.hpp>
#include <exception>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include "support/event_loop_thread.h"
#include "support/run_coroutine.h"

namespace tolvanic {

enum class TestExecutorKind { singleThread, threadPool };

std::string testExecutorKindName(TestExecutorKind kind);
inline void PrintTo(TestExecutorKind kind, std::ostream* os) { *os << testExecutorKindName(kind); }

class TestExecutor {
 public:
  explicit TestExecutor(TestExecutorKind kind);
  ~TestExecutor();
  TestExecutor(const TestExecutor&) = delete;
  TestExecutor& operator=(const TestExecutor&) = delete;

  asio::any_io_executor executor();

  /// Runs no handler from now on: the threads end, and what is still queued or handed over later is destroyed with
  /// the executor. An owner whose members the running work uses (a clock it sleeps on) stops it before they go.
  void stop();

  /// Starts `body()` (returning asio::awaitable<T>) and returns a future of its result; the test thread may drive
  /// a ManualClock meanwhile.
  template <typename Body>
  auto start(Body body) {
    return startOn(executor(), std::move(body));
  }
  /// Runs `body()` to its end and returns its value or rethrows its error.
  template <typename Body>
  auto run(Body body) {
    return runOnExecutor(executor(), std::move(body));
  }
  /// Runs `body()` to its end and returns the error it ended with, null when none.
  template <typename Body>
  std::exception_ptr failureOf(Body body) {
    return tolvanic::failureOf(start(std::move(body)));
  }

 private:
  std::unique_ptr<EventLoopThread> loop_;
  std::unique_ptr<asio::thread_pool> pool_;
};

}  // namespace tolvanic
