#pragma once

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace tolvanic {

// Runs one awaitable on a fresh event loop of the calling thread and returns its result (or throws its error).
// Everything, the completion included, stays on the calling thread.
template <class T>
T awaitOn(asio::awaitable<T> operation) {
  asio::io_context context;
  std::exception_ptr error;
  if constexpr (std::is_void_v<T>) {
    asio::co_spawn(context, std::move(operation), [&](std::exception_ptr thrown) { error = thrown; });
    context.run();
    if (error) {
      std::rethrow_exception(error);
    }
  } else {
    std::optional<T> value;
    asio::co_spawn(context, std::move(operation), [&](std::exception_ptr thrown, T result) {
      error = thrown;
      if (!thrown) {
        value.emplace(std::move(result));
      }
    });
    context.run();
    if (error) {
      std::rethrow_exception(error);
    }
    return std::move(*value);
  }
}

}  // namespace tolvanic
