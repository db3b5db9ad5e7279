#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <optional>
#include <thread>
#include <utility>

#include "support/run_coroutine.h"

namespace tolvanic {

// An io_context driven by one thread of its own for the life of the object; run() awaits a coroutine on it from the
// test's thread.
class EventLoopThread {
 public:
  EventLoopThread() : work_(context_.get_executor()), thread_([this] { context_.run(); }) {}
  ~EventLoopThread() { stop(); }
  EventLoopThread(const EventLoopThread&) = delete;
  EventLoopThread& operator=(const EventLoopThread&) = delete;

  asio::io_context::executor_type executor() { return context_.get_executor(); }

  // Runs no handler from now on and ends the thread; what is still queued, or handed over later (by a thread that
  // finishes an operation for it), is destroyed with the object. A fixture whose loop must outlive a member that
  // the loop's handlers use stops it before that member goes. Called again, it does nothing.
  void stop() {
    if (!thread_.joinable()) return;
    work_.reset();
    context_.stop();
    thread_.join();
  }

  // Runs `body()` (returning asio::awaitable<T>) on the loop and returns its value or rethrows its error.
  template <typename Body>
  auto run(Body body) {
    return runOnExecutor(context_.get_executor(), std::move(body));
  }

 private:
  asio::io_context context_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::thread thread_;
};

}  // namespace tolvanic
