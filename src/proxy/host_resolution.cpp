/*
 * Turns host names into socket addresses without blocking the event loop. The two OffLoop
 * functions wrap a blocking look-up in a job and give it to onResolutionQueue, which runs it on
 * one process-wide SerialExecutor and brings its result, or the exception it threw, back to the
 * awaiting coroutine. The blocking forms keep no state between calls. socketPort stands apart: it
 * checks a stored number before it is used as a port.
 */
#include "proxy/host_resolution.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>

#include <cstring>
#include <functional>
#include <system_error>

#include "async/serial_executor.h"
#include "proxy/socks5_handshake.h"

namespace tolvanic {
namespace {

SerialExecutor::executor_type resolutionQueue() {
  static auto* queue = new SerialExecutor("proxy-resolver");  // lives for the process
  return queue->executor();
}

template <typename R>
asio::awaitable<R> runJob(std::function<R()> job) {
  co_return job();
}

// Runs the blocking look-up `job` on the queue; the caller resumes on its own executor. (A plain coroutine function
// rather than a capturing lambda: g++ 12 rule, async/actor.h.)
template <typename R>
asio::awaitable<R> onResolutionQueue(std::function<R()> job, CancellationToken token) {
  token.throwIfCancelled();
  R result = co_await asio::co_spawn(resolutionQueue(), runJob<R>(std::move(job)), asio::use_awaitable);
  // getaddrinfo cannot be interrupted, so a cancel that arrives while the job waits or runs does
  // not stop it. The job finishes, and its result is dropped here in favour of the cancellation
  // error.
  token.throwIfCancelled();
  co_return result;
}

}  // namespace

NetworkPort socketPort(std::int64_t port) {
  const auto checked = networkPort(port);
  if (!checked) throw std::system_error(asio::error::invalid_argument);
  return *checked;
}

std::vector<asio::ip::tcp::endpoint> resolveEndpoints(const std::string& host, NetworkPort port) {
  std::error_code literalError;
  auto literal = asio::ip::make_address(host, literalError);
  if (!literalError) {
    return {asio::ip::tcp::endpoint(literal, port)};
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) {
    throw std::system_error(asio::error::host_not_found);
  }
  std::vector<asio::ip::tcp::endpoint> endpoints;
  for (addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    asio::ip::tcp::endpoint endpoint;
    // Skipping an entry larger than the endpoint's storage keeps the memcpy within bounds.
    if (entry->ai_addr != nullptr && entry->ai_addrlen <= endpoint.capacity()) {
      std::memcpy(endpoint.data(), entry->ai_addr, entry->ai_addrlen);
      endpoint.resize(entry->ai_addrlen);
      // getaddrinfo was given no service name, so the copied address carries port 0 until this
      // line sets the real one.
      endpoint.port(port);
      endpoints.push_back(endpoint);
    }
  }
  ::freeaddrinfo(list);
  if (endpoints.empty()) {
    throw std::system_error(asio::error::host_not_found);
  }
  return endpoints;
}

std::optional<std::string> resolveIPv4(const std::string& host) {
  if (isIPv4Literal(host)) {
    return host;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || list == nullptr) {
    return std::nullopt;
  }
  std::optional<std::string> result;
  if (list->ai_addr != nullptr && list->ai_family == AF_INET) {
    char text[16] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(list->ai_addr);
    if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text)) != nullptr) {
      result = text;
    }
  }
  ::freeaddrinfo(list);
  return result;
}

asio::awaitable<std::vector<asio::ip::tcp::endpoint>> resolveEndpointsOffLoop(std::string host, NetworkPort port,
                                                                              CancellationToken token) {
  // The job owns its copy of the host, because it runs on another thread after this function has
  // returned.
  return onResolutionQueue<std::vector<asio::ip::tcp::endpoint>>(
      [host = std::move(host), port] { return resolveEndpoints(host, port); }, std::move(token));
}

asio::awaitable<std::optional<std::string>> resolveIPv4OffLoop(std::string host, CancellationToken token) {
  return onResolutionQueue<std::optional<std::string>>([host = std::move(host)] { return resolveIPv4(host); },
                                                       std::move(token));
}

}  // namespace tolvanic
