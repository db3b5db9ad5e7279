/*
 * Carries out the opening exchange of SOCKS5 with a host and port and reduces the outcome to a
 * bool. One coroutine resolves, connects, sends the greeting and reads the reply, with each step
 * under the same cancellation token, while one time limit covers the whole sequence. An error and
 * an expired limit both end as false.
 */
#include "proxy/node_reachability.h"

#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/this_coro.hpp>
#include <asio/write.hpp>

#include <array>

#include "async/asio_cancellation.h"
#include "async/attempt.h"
#include "async/timeout.h"

namespace tolvanic {

asio::awaitable<bool> nodeAnswers(std::string host, std::int64_t port, Sleeper& sleeper,
                                  std::chrono::nanoseconds limit) {
  if (port <= 0 || port > 65535) co_return false;
  const auto executor = co_await asio::this_coro::executor;
  auto greet = [executor, host, port](CancellationToken token) -> asio::awaitable<bool> {
    asio::ip::tcp::resolver resolver(executor);
    const auto resolve = [&](auto use) { return resolver.async_resolve(host, std::to_string(port), use); };
    const auto endpoints = co_await cancellable(token, resolve);
    asio::ip::tcp::socket socket(executor);
    const auto open = [&](auto use) { return asio::async_connect(socket, endpoints, use); };
    co_await cancellable(token, open);
    // Version 5, one method: no authentication. A node that wants a password still answers (with 0xFF).
    const std::array<std::uint8_t, 3> greeting{0x05, 0x01, 0x00};
    const auto send = [&](auto use) { return asio::async_write(socket, asio::buffer(greeting), use); };
    co_await cancellable(token, send);
    // The read completes only with both bytes, so a node that sends one byte and closes gives an
    // error, and hence false.
    std::array<std::uint8_t, 2> reply{};
    const auto receive = [&](auto use) { return asio::async_read(socket, asio::buffer(reply), use); };
    co_await cancellable(token, receive);
    co_return reply[0] == 0x05;
  };
  auto probe = withTimeout(greet, limit, sleeper);
  // attempt holds a failure in its outcome, which then has no value.
  const auto outcome = co_await attempt(std::move(probe));
  co_return outcome.value.value_or(false);
}

}  // namespace tolvanic
