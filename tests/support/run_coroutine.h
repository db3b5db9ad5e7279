#pragma once
// The one way tests run a coroutine from their own thread: to its end (its value is returned, its error rethrown), or
// started with a future of its result so that the test thread can drive a ManualClock or a peer meanwhile.
// `body` is an asio::awaitable<T> or a callable returning one (started as it is, so a callable's captures live in
// the spawned coroutine).

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <exception>
#include <future>
#include <stdexcept>
#include <utility>

namespace tolvanic {

/// Starts `body` on `executor` (an executor or an execution context), driven by threads of its own (a pool, an
/// EventLoopThread), and returns a future of its result.
template <typename Executor, typename Body>
auto startOn(Executor&& executor, Body body) {
  return asio::co_spawn(std::forward<Executor>(executor), std::move(body), asio::use_future);
}

/// Runs `body` on `executor`, driven by threads of its own, and waits for the result.
template <typename Executor, typename Body>
auto runOnExecutor(Executor&& executor, Body body) {
  return startOn(std::forward<Executor>(executor), std::move(body)).get();
}

/// The result of `future` (from startOn()), its error rethrown; std::runtime_error when it is not ready within
/// `limit`, for a body that may hang (it is left running).
template <typename T>
T resultWithin(std::future<T> future, std::chrono::milliseconds limit) {
  if (future.wait_for(limit) != std::future_status::ready)
    throw std::runtime_error("the coroutine did not end in time");
  return future.get();
}

/// What the coroutine behind `future` ended with; null when it ended normally.
template <typename T>
std::exception_ptr failureOf(std::future<T> future) {
  try {
    future.get();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

/// Runs `body` on `context`, driving the context on this thread until the body has ended (other work may stay
/// pending), and returns the result.
template <typename Body>
auto runOnContext(asio::io_context& context, Body body) {
  auto result = asio::co_spawn(context, std::move(body), asio::use_future);
  context.restart();
  while (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) context.run_one();
  return result.get();
}

/// Runs `body` on `context`, driving it on this thread until it has no work left: everything, the completion
/// included, stays on this thread.
template <typename Body>
auto awaitOn(asio::io_context& context, Body body) {
  auto result = asio::co_spawn(context, std::move(body), asio::use_future);
  context.restart();
  context.run();
  return result.get();
}

/// As awaitOn(context, body), on a fresh event loop.
template <typename Body>
auto awaitOn(Body body) {
  asio::io_context context;
  return awaitOn(context, std::move(body));
}

/// What runUntilQuiet() throws when its body waits for something that nothing will deliver.
class HangError : public std::runtime_error {
 public:
  HangError() : std::runtime_error("the coroutine waits with nothing left to run: a hang") {}
};

/// Runs `body` on `context` on this thread, only ever running handlers that are ready (it never blocks), until none
/// is left. For work that needs nothing from outside this thread (memory streams, a ManualClock nobody advances
/// meanwhile): returns the body's result, or throws HangError when the body had not ended by then.
template <typename Body>
auto runUntilQuiet(asio::io_context& context, Body body) {
  auto result = asio::co_spawn(context, std::move(body), asio::use_future);
  do {
    context.restart();
  } while (context.poll() > 0);
  if (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) throw HangError();
  return result.get();
}

}  // namespace tolvanic
