#pragma once
// One dedicated thread that runs blocking jobs strictly one at a time, in submission order.
//
// Contract:
// - run(f) may be awaited from any coroutine; jobs run in the order run()/post() were called (across threads: in
//   the order they reached the queue), never two at once, always on the same thread.
// - Every submitted job completes exactly once: it runs, or, if it was still queued when its token was cancelled,
//   its awaiter gets CancellationError without it running. Work in progress is never interrupted.
// - stop() (and the destructor) lets every job already submitted run to its end, then joins the thread. Submitting
//   after stop() throws std::logic_error; submitting while another thread stops it is a caller error (the job may
//   never run). stop() must not be called from the executor's own thread.

#include <asio/io_context.hpp>
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "async/offload.h"

namespace tolvanic {

class SerialExecutor {
 public:
  using executor_type = asio::io_context::executor_type;

  /// Starts the thread; `name` (at most 15 bytes are kept) names it for debuggers and crash reports.
  explicit SerialExecutor(std::string name);
  SerialExecutor(const SerialExecutor&) = delete;
  SerialExecutor& operator=(const SerialExecutor&) = delete;
  ~SerialExecutor();

  /// Runs `f()` on the thread after every job submitted before it; returns its value or rethrows its exception.
  template <typename F>
  auto run(F f, CancellationToken token) -> asio::awaitable<std::invoke_result_t<F&>> {
    return offload(executor(), std::move(f), std::move(token));
  }
  template <typename F>
  auto run(F f) -> asio::awaitable<std::invoke_result_t<F&>> {
    const CancellationToken never;
    return offload(executor(), std::move(f), never);
  }

  /// Queues `job` without waiting for it; an exception it throws is reported as a detached error under `label`.
  void post(std::string label, std::function<void()> job);

  /// The thread's executor (the order guarantee holds for anything posted to it).
  executor_type executor();
  bool isCurrentThread() const noexcept;

  /// Runs what was submitted, then joins. Idempotent.
  void stop();

 private:
  asio::io_context context_;
  std::optional<asio::executor_work_guard<executor_type>> work_;
  std::atomic<bool> stopped_{false};
  std::thread thread_;
};

}  // namespace tolvanic
