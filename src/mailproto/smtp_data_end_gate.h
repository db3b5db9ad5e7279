#pragma once

#include <functional>

#include <asio/awaitable.hpp>

namespace tolvanic {

// Awaited by a send just before the end of the message's data goes out: until then the server cannot take the
// message, from then on it may. Failing (with CancellationError) stops the send before that point; its connection
// is then closed, and the server drops the unfinished message. An empty gate lets every send through.
using SmtpDataEndGate = std::function<asio::awaitable<void>()>;

}  // namespace tolvanic
