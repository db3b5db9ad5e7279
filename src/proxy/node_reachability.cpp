#include "proxy/node_reachability.h"

#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/this_coro.hpp>

#include "async/asio_cancellation.h"
#include "async/attempt.h"
#include "async/timeout.h"

namespace tolvanic {

asio::awaitable<bool> nodeAcceptsConnections(std::string host, std::int64_t port, Sleeper& sleeper,
                                             std::chrono::nanoseconds limit) {
  if (port <= 0 || port > 65535) co_return false;
  const auto executor = co_await asio::this_coro::executor;
  auto connect = [executor, host, port](CancellationToken token) -> asio::awaitable<void> {
    asio::ip::tcp::resolver resolver(executor);
    const auto resolve = [&](auto use) { return resolver.async_resolve(host, std::to_string(port), use); };
    const auto endpoints = co_await cancellable(token, resolve);
    asio::ip::tcp::socket socket(executor);
    const auto open = [&](auto use) { return asio::async_connect(socket, endpoints, use); };
    co_await cancellable(token, open);
  };
  auto probe = withTimeout(connect, limit, sleeper);
  const auto outcome = co_await attempt(std::move(probe));
  co_return outcome.succeeded;
}

}  // namespace tolvanic
