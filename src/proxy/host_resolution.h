#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "async/cancellation.h"
#include "common/network_port.h"

namespace tolvanic {

// Name look-ups of the proxy runtime run here, one at a time for the whole process, on a thread of their own, so
// an event loop never blocks on getaddrinfo. A slow look-up delays the ones queued behind it.
// Throws CancellationError when `token` is cancelled before the look-up starts.
asio::awaitable<std::vector<asio::ip::tcp::endpoint>> resolveEndpointsOffLoop(std::string host, NetworkPort port,
                                                                              CancellationToken token);
asio::awaitable<std::optional<std::string>> resolveIPv4OffLoop(std::string host, CancellationToken token);

// Blocking forms. resolveEndpoints: every address of `host` (a literal is taken as is), any family, with `port`;
// throws std::system_error (host_not_found) when there is none. resolveIPv4: `host` when it is a dotted quad, else
// the first IPv4 address of the system resolver as a dotted quad, else nothing.
std::vector<asio::ip::tcp::endpoint> resolveEndpoints(const std::string& host, NetworkPort port);

// A stored port the runtime is about to dial or listen on, checked; throws std::system_error (invalid_argument)
// for one outside 0...65535, the failure a socket gives for it.
NetworkPort socketPort(std::int64_t port);
std::optional<std::string> resolveIPv4(const std::string& host);

}  // namespace tolvanic
