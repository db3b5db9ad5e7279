#pragma once
// Time-outs: an operation raced against a sleeper, so tests drive them with a ManualClock.
//
// Contract: withTimeout(operation, limit, sleeper, parent) runs `operation(token)` in the calling coroutine (so on an
// actor's strand when called from one) with a child token of `parent`, and a timer task on the same executor.
// - The operation ends first: the timer is cancelled and awaited; the operation's value or error is returned/thrown.
// - The timer ends first: the operation's token is cancelled and the operation is awaited to its end (the loser
//   never outlives the call). If it ends with CancellationError, TimeoutError is thrown; if it still produced a value
//   or another error, that is returned/thrown (a finished result is never thrown away).
// - `parent` cancelled: CancellationError, never TimeoutError.
// `sleeper` must outlive the call.

#include <asio/awaitable.hpp>
#include <asio/this_coro.hpp>
#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <stdexcept>
#include <type_traits>

#include "async/cancellation.h"
#include "async/clock.h"
#include "async/task.h"
#include "async/timeout_error.h"

namespace tolvanic {

template <typename Operation>
auto withTimeout(Operation operation, std::chrono::nanoseconds limit, Sleeper& sleeper, CancellationToken parent)
    -> std::invoke_result_t<Operation&, CancellationToken> {
  using Awaitable = std::invoke_result_t<Operation&, CancellationToken>;
  using T = typename detail::AwaitableValue<Awaitable>::type;
  parent.throwIfCancelled();
  CancellationSource operationSource(parent);
  auto timedOut = std::make_shared<std::atomic<bool>>(false);
  auto timerBody = [&sleeper, limit, operationSource, timedOut](CancellationToken token) -> asio::awaitable<void> {
    co_await sleeper.sleep(limit, token);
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
auto withTimeout(Operation operation, std::chrono::nanoseconds limit, Sleeper& sleeper)
    -> std::invoke_result_t<Operation&, CancellationToken> {
  const CancellationToken never;
  return withTimeout(std::move(operation), limit, sleeper, never);
}

}  // namespace tolvanic
