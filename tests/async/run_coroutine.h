#pragma once
// Runs a coroutine to its end from a test's own thread and returns its value (or rethrows).

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <future>
#include <utility>

namespace tolvanic {

/// Runs `body()` on `context`, driving the context on this thread until the body has ended (other work may stay
/// pending), and returns the result.
template <typename Body>
auto runOnContext(asio::io_context& context, Body body) {
  auto result = asio::co_spawn(context, std::move(body), asio::use_future);
  context.restart();
  while (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) context.run_one();
  return result.get();
}

/// Runs `body()` on `executor`, driven by its own threads, and waits for the result.
template <typename Executor, typename Body>
auto runOnExecutor(const Executor& executor, Body body) {
  return asio::co_spawn(executor, std::move(body), asio::use_future).get();
}

}  // namespace tolvanic
