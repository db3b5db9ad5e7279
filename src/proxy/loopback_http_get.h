#pragma once

#include "async/cancellation.h"
#include "common/network_port.h"

#include <asio/awaitable.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One HTTP GET to a program of ours listening on 127.0.0.1 (an engine's REST controller), made on the caller's own
// socket. It needs no worker thread, so it never queues behind the downloads, latency tests and sign-ins that hold
// the shared HTTP client's pool, and cancelling it ends it at once.
namespace tolvanic {

struct LoopbackHttpResponse {
  long status = 0;
  std::string body;
  friend bool operator==(const LoopbackHttpResponse&, const LoopbackHttpResponse&) = default;
};

// Sends "GET <target> HTTP/1.1" with its Host, `headers` and "Connection: close", and reads the answer until the peer
// closes, at most `maxBytes`. Nullopt for an answer that is not a complete HTTP/1.x response (or is longer than
// `maxBytes`). A refused or broken connection throws std::system_error; a cancelled token CancellationError. The
// calling coroutine runs on a strand, as cancellable() asks.
asio::awaitable<std::optional<LoopbackHttpResponse>> loopbackHttpGet(
    NetworkPort port, std::string target, std::vector<std::pair<std::string, std::string>> headers,
    std::size_t maxBytes, CancellationToken token);

// The status and body of one whole HTTP/1.x response as it came off the connection: a chunked body is joined, a
// body with a Content-Length is cut at it, and any other body runs to the end. Nullopt for a status line that is not
// HTTP/1.x, a head without its blank line, or a body shorter than it announced.
std::optional<LoopbackHttpResponse> parseHttpResponse(std::string_view raw);

}  // namespace tolvanic
