#pragma once

#include <exception>
#include <optional>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

namespace tolvanic {

// Runs one coroutine to completion on a private io_context and returns its value (or rethrows its exception).
template <typename Factory>
auto runAwaitable(Factory&& factory) {
  asio::io_context io;
  using Awaitable = decltype(factory(io.get_executor()));
  using T = typename Awaitable::value_type;
  std::exception_ptr error;
  if constexpr (std::is_void_v<T>) {
    asio::co_spawn(io, factory(io.get_executor()), [&](std::exception_ptr e) { error = e; });
    io.run();
    if (error) std::rethrow_exception(error);
  } else {
    std::optional<T> value;
    asio::co_spawn(io, factory(io.get_executor()), [&](std::exception_ptr e, T v) {
      error = e;
      if (!e) value = std::move(v);
    });
    io.run();
    if (error) std::rethrow_exception(error);
    return std::move(*value);
  }
}

}  // namespace tolvanic
