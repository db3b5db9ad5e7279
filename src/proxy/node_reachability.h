#pragma once

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <string>

#include "async/clock.h"

namespace tolvanic {

// Whether a SOCKS5 node on host:port answers a greeting within `limit`: asked of a proxy node once a connection
// through it has failed or gone silent, so that a node that does not answer is told apart from a mail server that
// does not. A node that takes the connection and then says nothing (a stopped process, whose kernel still accepts)
// does not answer. Never throws; the connection is closed at once. Runs on the caller's strand.
asio::awaitable<bool> nodeAnswers(std::string host, std::int64_t port, Sleeper& sleeper,
                                  std::chrono::nanoseconds limit = std::chrono::seconds(5));

}  // namespace tolvanic
