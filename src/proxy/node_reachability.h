#pragma once

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <string>

#include "async/clock.h"

namespace tolvanic {

// Whether anything accepts a TCP connection on host:port within `limit`: asked of a proxy node once a connection
// through it has failed, so that a node that does not answer is told apart from a mail server that does not. Never
// throws; the connection is closed at once. Runs on the caller's strand.
asio::awaitable<bool> nodeAcceptsConnections(std::string host, std::int64_t port, Sleeper& sleeper,
                                             std::chrono::nanoseconds limit = std::chrono::seconds(5));

}  // namespace tolvanic
