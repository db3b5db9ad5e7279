#pragma once
// The outcome of an awaited operation as a value: what it returned, or the exception it ended with (cancellation
// included), so a coroutine can check its fences before it decides what the outcome means.
//
// Contract: attempt(operation) awaits `operation` on the caller's executor and never throws. Name the operation as a
// local before passing it (g++ 12 rule, async/actor.h). attemptCall(call) does the same for a plain call; given an
// error type, attemptCall<E>(call) keeps only errors of that type and lets any other propagate.

#include <asio/awaitable.hpp>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace tolvanic {

template <typename T>
struct Attempt {
  std::optional<T> value;    // set on success
  std::exception_ptr error;  // set on failure
};

template <typename T>
asio::awaitable<Attempt<T>> attempt(asio::awaitable<T> operation) {
  Attempt<T> outcome;
  try {
    outcome.value.emplace(co_await std::move(operation));
  } catch (...) {
    outcome.error = std::current_exception();
  }
  co_return outcome;
}

template <>
struct Attempt<void> {
  bool succeeded = false;
  std::exception_ptr error;  // set on failure
};

inline asio::awaitable<Attempt<void>> attempt(asio::awaitable<void> operation) {
  Attempt<void> outcome;
  try {
    co_await std::move(operation);
    outcome.succeeded = true;
  } catch (...) {
    outcome.error = std::current_exception();
  }
  co_return outcome;
}

// Calls `call` now and keeps what it returned, or the error it ended with: any error when Caught is void, otherwise
// only one of type Caught (a refusal the caller answers), others propagating as they would from the call itself.
template <typename Caught = void, typename Call>
Attempt<std::invoke_result_t<Call&>> attemptCall(Call&& call) {
  using T = std::invoke_result_t<Call&>;
  Attempt<T> outcome;
  const auto run = [&] {
    if constexpr (std::is_void_v<T>) {
      call();
      outcome.succeeded = true;
    } else {
      outcome.value.emplace(call());
    }
  };
  if constexpr (std::is_void_v<Caught>) {
    try {
      run();
    } catch (...) {
      outcome.error = std::current_exception();
    }
  } else {
    try {
      run();
    } catch (const Caught&) {
      outcome.error = std::current_exception();
    }
  }
  return outcome;
}

}  // namespace tolvanic
