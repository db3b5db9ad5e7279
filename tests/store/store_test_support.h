#pragma once

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include <utility>

namespace tolvanic {

// Runs one awaitable on a fresh event loop of the calling thread and returns its result (or throws its error).
template <class T>
T awaitOn(asio::awaitable<T> operation)
{
    asio::io_context context;
    auto future = asio::co_spawn(context, std::move(operation), asio::use_future);
    context.run();
    return future.get();
}

}  // namespace tolvanic
