#include "proxy/forwarded_connection.h"

#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <utility>

#include "async/start_detached.h"

namespace tolvanic {

ForwardedConnection::ForwardedConnection(asio::ip::tcp::socket client, const TCPForwarderPlan& plan, Sleeper* sleeper,
                                         std::shared_ptr<RelayFailureLog> failures,
                                         std::function<void(const ForwardedConnection*)> onClosed)
    : client_(std::move(client)),
      plan_(plan),
      sleeper_(sleeper),
      failures_(std::move(failures)),
      onClosed_(std::move(onClosed)),
      upstreamReady_(client_.get_executor(), asio::steady_timer::time_point::max()) {
  std::error_code ignored;
  listenerPort_ = client_.local_endpoint(ignored).port();
  clientPort_ = client_.remote_endpoint(ignored).port();
}

void ForwardedConnection::start() {
  // Both halves run right on the client's executor, which is already a strand or a one-thread loop: a strand of
  // their own each would cost a lock and a queue on every chunk. They hold the connection alive.
  auto self = shared_from_this();
  std::error_code ignored;
  client_.non_blocking(true, ignored);  // writes are tried directly and must not stall the thread
  startDetached(client_.get_executor(), "proxy: forwarded connection setup", [self] { return self->setUpUpstream(); });
  startDetached(client_.get_executor(), "proxy: forwarded connection relay", [self] { return self->pumpClient(); });
}

void ForwardedConnection::close() {
  asio::post(client_.get_executor(), [self = shared_from_this()] { self->closeBoth(); });
}

void ForwardedConnection::closeBoth() {
  if (closed_) {
    return;
  }
  closed_ = true;
  std::error_code ignored;
  client_.close(ignored);
  if (upstream_) {
    upstream_->close(ignored);
  }
  if (pending_) {
    pending_->cancel();
  }
  upstreamReady_.cancel();
  if (onClosed_) {
    std::exchange(onClosed_, nullptr)(this);
  }
}

namespace {

// What a failed setup says of the route beyond the stage it had reached; nothing when it says no more (the node's
// connect failed or timed out, the connection broke, the attempt was cancelled).
std::optional<RelayFailure> relayFailureOf(const std::exception_ptr& error, bool requestedByName) {
  using Kind = SOCKS5UpstreamConnectorError::Kind;
  try {
    std::rethrow_exception(error);
  } catch (const SOCKS5UpstreamConnectorError& e) {
    switch (e.kind()) {
      case Kind::connectRejected:
        // RFC 1928 section 6: 1 general failure, 2 not allowed by ruleset, 3 network unreachable, 4 host unreachable,
        // 5 connection refused, 6 TTL expired. A name the server could not resolve comes back as 1 or 4.
        if (requestedByName && (e.replyCode() == 1 || e.replyCode() == 4)) return RelayFailure::serverNameNotFound;
        if (e.replyCode() >= 3 && e.replyCode() <= 5) return RelayFailure::serverUnreachable;
        if (e.replyCode() == 6) return RelayFailure::serverNotAnswering;
        return RelayFailure::nodeRefused;
      case Kind::authenticationRejected:
      case Kind::invalidMethodSelection:
      case Kind::invalidAuthReply:
      case Kind::invalidResponse:
        return RelayFailure::nodeRefused;
      case Kind::connectionClosedDuringHandshake:
      case Kind::invalidTargetPort:
      case Kind::targetHostTooLong:
        return std::nullopt;
    }
  } catch (...) {
  }
  return std::nullopt;
}

// The same connection as a socket of `executor`. The connector makes its socket on a strand of its own, and every
// read on it would track its work through that strand: an allocation and two atomic counts per relayed chunk. Both
// halves already run on the client's executor, one at a time. Nothing when the socket cannot be handed over.
std::optional<asio::ip::tcp::socket> adopt(asio::ip::tcp::socket& socket, const asio::any_io_executor& executor,
                                           std::error_code& error) {
  const auto protocol = socket.local_endpoint(error).protocol();
  if (error) {
    return std::nullopt;
  }
  const auto handle = socket.release(error);
  if (error) {
    return std::nullopt;
  }
  std::optional<asio::ip::tcp::socket> adopted(std::in_place, executor);
  adopted->assign(protocol, handle, error);
  if (error) {
    ::close(handle);
    return std::nullopt;
  }
  return adopted;
}

}  // namespace

asio::awaitable<void> ForwardedConnection::setUpUpstream() {
  // Started at accept, before the client's first byte is read.
  SOCKS5UpstreamConnector connector(client_.get_executor(), sleeper_);
  // Until the node answers, a client that gives up has waited for the node; from the CONNECT on, for the server.
  failures_->note(listenerPort_, clientPort_, {RelayFailure::nodeNotAnswering, plan_.targetHost});
  std::function<void(bool)> requested = [weak = weak_from_this()](bool byName) {
    const auto self = weak.lock();
    if (!self) return;
    self->requestedByName_ = byName;
    self->failures_->note(self->listenerPort_, self->clientPort_,
                          {RelayFailure::serverNotAnswering, self->plan_.targetHost});
  };
  const CancellationToken never;
  pending_.emplace(connector.connect(plan_.upstreamSocksHost, plan_.upstreamSocksPort, plan_.targetHost,
                                     plan_.targetPort, plan_.upstreamCredentials, never, std::move(requested)));
  std::optional<ConnectedChannel> channel;
  try {
    channel.emplace(co_await pending_->result());
  } catch (...) {
    // Refused, timed out, rejected or cancelled: the client only sees its connection close, and may ask why.
    noteFailure(std::current_exception());
    closeBoth();
    co_return;
  }
  // Until the server's first bytes come back, a client that gives up has waited for the server behind the node.
  if (!channel->heldBytes.empty()) {
    failures_->forget(listenerPort_, clientPort_);
  }
  if (closed_) {
    co_return;  // the client left meanwhile; the channel closes with `channel`
  }
  std::error_code error;
  upstream_ = adopt(channel->socket, client_.get_executor(), error);
  if (!upstream_) {
    closeBoth();
    co_return;
  }
  // Writes are tried directly and must not stall the thread when the socket has no room.
  upstream_->non_blocking(true, error);
  // The client may add bytes while a write is in flight; loop until none is left, then switch to direct relay.
  while (!earlyBytes_.empty()) {
    auto chunk = std::exchange(earlyBytes_, {});
    co_await asio::async_write(*upstream_, asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, error));
    if (error || closed_) {
      closeBoth();
      co_return;
    }
  }
  attached_ = true;
  upstreamReady_.cancel();
  if (!channel->heldBytes.empty()) {
    co_await asio::async_write(client_, asio::buffer(channel->heldBytes),
                               asio::redirect_error(asio::use_awaitable, error));
    if (error || closed_) {
      closeBoth();
      co_return;
    }
  }
  co_await pumpUpstream(!channel->heldBytes.empty());
}

void ForwardedConnection::noteFailure(const std::exception_ptr& error) {
  if (const auto failure = relayFailureOf(error, requestedByName_))
    failures_->note(listenerPort_, clientPort_, {*failure, plan_.targetHost});
}

asio::awaitable<void> ForwardedConnection::pumpClient() {
  std::vector<std::uint8_t> buffer(kReadBufferSize);
  std::error_code error;
  while (!closed_ && !attached_) {
    const std::size_t room = std::min(buffer.size(), kMaxEarlyBytes - earlyBytes_.size());
    if (room == 0) {
      // Enough held: leave the rest in the socket until the upstream is ready.
      co_await upstreamReady_.async_wait(asio::redirect_error(asio::use_awaitable, error));
      continue;
    }
    std::size_t n = co_await client_.async_read_some(asio::buffer(buffer.data(), room),
                                                     asio::redirect_error(asio::use_awaitable, error));
    if (error || closed_) {
      break;  // end of stream or failure: no half-close, both sides go
    }
    if (!attached_) {
      earlyBytes_.insert(earlyBytes_.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    } else if (!co_await writeAll(*upstream_, buffer.data(), n)) {
      break;
    }
  }
  if (!closed_ && attached_) {
    co_await relay(client_, *upstream_, buffer, false);
  }
  closeBoth();
}

asio::awaitable<void> ForwardedConnection::pumpUpstream(bool serverAnswered) {
  std::vector<std::uint8_t> buffer(kReadBufferSize);
  if (!serverAnswered) {
    std::error_code error;
    const std::size_t n =
        co_await upstream_->async_read_some(asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, error));
    if (error || closed_) {
      closeBoth();
      co_return;
    }
    // Forgotten before the client gets the bytes: a client that has them finds no note of a silent server.
    failures_->forget(listenerPort_, clientPort_);
    if (!co_await writeAll(client_, buffer.data(), n)) {
      closeBoth();
      co_return;
    }
  }
  co_await relay(*upstream_, client_, buffer, true);
  closeBoth();
}

namespace {

bool wouldBlock(const std::error_code& error) {
  return error == asio::error::would_block || error == asio::error::try_again;
}

// A hop that holds its next small write until the previous one is acknowledged (Nagle's algorithm: microsocks, for
// one) would otherwise wait out our delayed acknowledgement, 40 ms, at the end of each burst it sends. The kernel
// drops back to delayed acknowledgements by itself, so this is set again after each read.
void acknowledgeAtOnceAgain(asio::ip::tcp::socket& socket) {
  const int on = 1;
  ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

}  // namespace

asio::awaitable<bool> ForwardedConnection::writeAll(asio::ip::tcp::socket& to, const std::uint8_t* data,
                                                    std::size_t size) {
  std::error_code error;
  const std::size_t sent = to.write_some(asio::buffer(data, size), error);
  if (error && !wouldBlock(error)) {
    co_return false;
  }
  if (sent < size && !closed_) {
    // No room: the rest goes out as the peer reads.
    co_await asio::async_write(to, asio::buffer(data + sent, size - sent),
                               asio::redirect_error(asio::use_awaitable, error));
  }
  co_return !error && !closed_;
}

asio::awaitable<void> ForwardedConnection::relay(asio::ip::tcp::socket& from, asio::ip::tcp::socket& to,
                                                 std::vector<std::uint8_t>& buffer, bool acknowledgeAtOnce) {
  std::error_code error;
  while (!closed_) {
    const std::size_t n =
        co_await from.async_read_some(asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, error));
    if (error || closed_) {
      break;  // end of stream or failure: no half-close, both sides go
    }
    // The bytes go on first: the acknowledgement only frees the hop's next write, which is later anyway.
    if (!co_await writeAll(to, buffer.data(), n)) {
      break;
    }
    if (acknowledgeAtOnce) {
      acknowledgeAtOnceAgain(from);
    }
  }
}

}  // namespace tolvanic
