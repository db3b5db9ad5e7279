#pragma once
// Time-outs: an operation raced against a sleeper, so tests drive them with a ManualClock.
//
// Contract: withProgressTimeout(operation, limit, progressed, sleeper, parent) runs `operation(token)` in the calling
// coroutine (so on an actor's strand when called from one) with a child token of `parent`, and a timer task on a
// strand of the same executor.
// - Each time `limit` passes, the timer asks `progressed()`: true starts another full `limit`, false times the
//   operation out. So the operation fails only once a full limit went by without progress (noticed within twice the
//   limit), with one timer for the whole operation however many steps it takes. `progressed` runs on the timer's
//   strand, serialised with the operation only when the caller runs on a strand (an actor).
// - The operation ends first: the timer is cancelled and awaited; the operation's value or error is returned/thrown.
// - The timer ends first: the operation's token is cancelled and the operation is awaited to its end (the loser
//   never outlives the call). If it ends with CancellationError, TimeoutError is thrown; if it still produced a value
//   or another error, that is returned/thrown (a finished result is never thrown away).
// - `parent` cancelled: CancellationError, never TimeoutError.
// withTimeout(operation, limit, sleeper, parent) is the same with no progress: the operation gets `limit` in all.
// `sleeper` must outlive the call.

#include <asio/awaitable.hpp>
#include <asio/this_coro.hpp>
#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include "async/cancellation.h"
#include "async/clock.h"
#include "async/task.h"
#include "async/timeout_error.h"

namespace tolvanic {

template <typename Operation, typename Progress>
auto withProgressTimeout(Operation operation, std::chrono::nanoseconds limit, Progress progressed, Sleeper& sleeper,
                         CancellationToken parent) -> std::invoke_result_t<Operation&, CancellationToken> {
  using Awaitable = std::invoke_result_t<Operation&, CancellationToken>;
  using T = typename detail::AwaitableValue<Awaitable>::type;
  static_assert(std::is_invocable_r_v<bool, Progress&>, "the progress probe answers whether work moved on");
  parent.throwIfCancelled();
  CancellationSource operationSource(parent);
  auto timedOut = std::make_shared<std::atomic<bool>>(false);
  auto timerBody = [&sleeper, limit, operationSource, timedOut,
                    progressed = std::move(progressed)](CancellationToken token) mutable -> asio::awaitable<void> {
    do {
      co_await sleeper.sleep(limit, token);
    } while (progressed());
    timedOut->store(true);
    auto source = operationSource;
    source.cancel();
  };
  auto executor = co_await asio::this_coro::executor;
  auto timer = spawn(executor, parent, std::move(timerBody));
  std::exception_ptr error;
  std::optional<detail::TaskValue<T>> value;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await operation(operationSource.token());
      value.emplace();
    } else {
      value.emplace(co_await operation(operationSource.token()));
    }
  } catch (...) {
    error = std::current_exception();
  }
  timer.cancel();
  try {
    co_await timer.result();
  } catch (const CancellationError&) {
  }
  if (error) {
    if (timedOut->load() && !parent.isCancelled()) {
      try {
        std::rethrow_exception(error);
      } catch (const CancellationError&) {
        throw TimeoutError();
      }
    }
    std::rethrow_exception(error);
  }
  if constexpr (!std::is_void_v<T>) co_return std::move(*value);
}

template <typename Operation>
auto withTimeout(Operation operation, std::chrono::nanoseconds limit, Sleeper& sleeper, CancellationToken parent)
    -> std::invoke_result_t<Operation&, CancellationToken> {
  auto noProgress = [] { return false; };
  return withProgressTimeout(std::move(operation), limit, noProgress, sleeper, std::move(parent));
}

template <typename Operation>
auto withTimeout(Operation operation, std::chrono::nanoseconds limit, Sleeper& sleeper)
    -> std::invoke_result_t<Operation&, CancellationToken> {
  const CancellationToken never;
  return withTimeout(std::move(operation), limit, sleeper, never);
}

}  // namespace tolvanic
