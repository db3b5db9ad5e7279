#pragma once
// Blocking work (SQLite, libcurl, libsecret, getaddrinfo) run off the event loop and awaited.
//
// Contract: offload(executor, f) posts `f()` to `executor` (a worker pool, or a SerialExecutor's executor) and
// suspends the calling coroutine until it has run; the coroutine then resumes on its own executor with f's value, or
// with f's exception rethrown unchanged. `f` is moved to the worker; it must not capture references to the caller's
// locals unless the caller is certain to await (it always is when written `co_await offload(...)`).
// If `token` is cancelled before `f` starts, `f` is skipped and CancellationError is thrown; once started, `f` runs
// to its end (blocking calls cannot be interrupted), and its result is delivered.

#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "async/cancellation.h"
#include "async/detail/waiters.h"

namespace tolvanic {

namespace detail {
template <typename R>
using OffloadValue = std::conditional_t<std::is_void_v<R>, std::optional<std::monostate>, std::optional<R>>;

template <typename R, typename F>
OffloadValue<R> runCatching(F& f, std::exception_ptr& error) noexcept {
  try {
    if constexpr (std::is_void_v<R>) {
      f();
      return std::monostate{};
    } else {
      return OffloadValue<R>(f());
    }
  } catch (...) {
    error = std::current_exception();
    return std::nullopt;
  }
}
}  // namespace detail

template <typename Executor, typename F>
auto offload(Executor executor, F f, CancellationToken token) -> asio::awaitable<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  token.throwIfCancelled();
  auto initiation = [&executor](auto handler, F f, CancellationToken token) {
    asio::post(executor,
               [completion = detail::PendingCompletion<std::exception_ptr, detail::OffloadValue<R>>(std::move(handler)),
                f = std::move(f), token = std::move(token)]() mutable {
                 if (token.isCancelled()) {
                   completion.complete(std::make_exception_ptr(CancellationError()), std::nullopt);
                   return;
                 }
                 std::exception_ptr error;
                 auto value = detail::runCatching<R>(f, error);
                 completion.complete(error, std::move(value));
               });
  };
  auto outcome =
      co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr, detail::OffloadValue<R>)>(
          initiation, asio::use_awaitable, std::move(f), std::move(token));
  if constexpr (!std::is_void_v<R>) co_return std::move(*outcome);
}

template <typename Executor, typename F>
auto offload(Executor executor, F f) -> asio::awaitable<std::invoke_result_t<F&>> {
  const CancellationToken never;
  return offload(std::move(executor), std::move(f), never);
}

}  // namespace tolvanic
