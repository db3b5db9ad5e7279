/*
 * Opens a TCP connection to a SOCKS5 server, asks it to connect on to a target, and gives back the
 * socket once the server has agreed. connect() packs its arguments into a closure and spawns
 * attempt(), which resolves the target and then runs connectToProxy() and runHandshake() in turn.
 * The socket is shared between the coroutine and the cancellation callbacks, so both use it on one
 * executor. A step that fails throws, and the socket closes when its last holder lets go of it.
 */
#include "proxy/socks5_upstream_connector.h"

#include <asio/connect.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <array>
#include <memory>
#include <functional>
#include <system_error>
#include <utility>

#include "async/timeout.h"
#include "proxy/host_resolution.h"

namespace tolvanic {
namespace {

using asio::ip::tcp;

// A socket shared with the cancellation callback, which may fire on any thread: the close is posted to the strand.
struct CancellableSocket {
  explicit CancellableSocket(const asio::any_io_executor& strand) : socket(strand) {}
  tcp::socket socket;
};

// The callback holds the socket weakly, so a registration that outlives the attempt does not keep
// the connection open. The executor is copied up front because the callback itself must not touch
// the socket off the strand.
CancellationRegistration closeOnCancel(const CancellationToken& token, const std::shared_ptr<CancellableSocket>& held) {
  std::weak_ptr<CancellableSocket> weak = held;
  auto executor = held->socket.get_executor();
  return token.onCancel([weak, executor] {
    asio::post(executor, [weak] {
      if (auto socket = weak.lock()) {
        std::error_code ignored;
        socket->socket.close(ignored);
      }
    });
  });
}

// Maps a failed socket operation to the error the caller sees.
[[noreturn]] void throwSocketError(const std::error_code& error, const CancellationToken& token, bool inHandshake) {
  // Cancellation is tested first because it works by closing the socket: the pending operation
  // then fails with operation_aborted, which during the handshake would otherwise be reported as a
  // closed connection.
  if (token.isCancelled()) {
    throw CancellationError();
  }
  if (inHandshake &&
      (error == asio::error::eof || error == asio::error::operation_aborted || error == asio::error::bad_descriptor)) {
    throw SOCKS5UpstreamConnectorError(SOCKS5UpstreamConnectorError::Kind::connectionClosedDuringHandshake);
  }
  throw std::system_error(error);
}

asio::awaitable<void> connectToProxy(std::shared_ptr<CancellableSocket> held, std::string proxyHost,
                                     std::int64_t proxyPort, std::chrono::nanoseconds timeout, Sleeper& sleeper,
                                     CancellationToken token) {
  auto registration = closeOnCancel(token, held);
  const NetworkPort port = socketPort(proxyPort);
  std::error_code error;
  auto address = asio::ip::make_address(proxyHost, error);
  std::vector<tcp::endpoint> endpoints;
  if (!error) {
    endpoints.emplace_back(address, port);
  } else {
    endpoints = co_await resolveEndpointsOffLoop(proxyHost, port, token);
  }

  // The connect races a timer of the injected sleeper; on time-out its token closes the socket.
  auto connectOnce = [&held, &endpoints](CancellationToken attempt) -> asio::awaitable<void> {
    // `held` and `endpoints` are borrowed from the enclosing frame, so this must finish before
    // connectToProxy() does.
    auto closing = closeOnCancel(attempt, held);
    std::error_code failure;
    co_await asio::async_connect(held->socket, endpoints, asio::redirect_error(asio::use_awaitable, failure));
    // Checked against `attempt`, not the outer token, so a close made by the timer counts as a
    // cancellation and not as a network error.
    if (failure) throwSocketError(failure, attempt, false);
    // The connect can succeed just as the token is cancelled, with the close still waiting on the
    // strand; such a connection must not pass as made.
    attempt.throwIfCancelled();
  };
  co_await withTimeout(connectOnce, timeout, sleeper, token);
}

// Alternates between writing what the handshake wants sent and feeding it what arrives, until it
// reports connected. Without a login, and with replies that arrive whole, that is three passes:
// the greeting goes out, then the CONNECT, and the third pass finds nothing to send and leaves. A
// reply split over several reads leaves `toSend` empty, and the loop just reads again.
asio::awaitable<ConnectedChannel> runHandshake(std::shared_ptr<CancellableSocket> held, SOCKS5Handshake handshake,
                                               std::function<void()> onConnectRequested, CancellationToken token) {
  auto registration = closeOnCancel(token, held);
  tcp::socket& socket = held->socket;
  std::error_code error;
  std::vector<std::uint8_t> toSend = handshake.greeting();
  std::array<std::uint8_t, 4096> buffer;
  while (true) {
    if (!toSend.empty()) {
      co_await asio::async_write(socket, asio::buffer(toSend), asio::redirect_error(asio::use_awaitable, error));
      if (error) {
        throwSocketError(error, token, true);
      }
      toSend.clear();
      if (onConnectRequested && handshake.state() == SOCKS5HandshakeState::waitingForConnectReply)
        std::exchange(onConnectRequested, nullptr)();
    }
    // Tested before the read: once connected, the next bytes belong to the target, and a read here
    // could wait for ever on a target that expects the client to speak first.
    if (handshake.state() == SOCKS5HandshakeState::connected) {
      break;
    }
    std::size_t n =
        co_await socket.async_read_some(asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, error));
    if (error) {
      throwSocketError(error, token, true);
    }
    handshake.receive(std::span(buffer.data(), n), toSend);
  }
  // The last read may have succeeded although the token was cancelled meanwhile. The registration
  // is then dropped before the socket moves out, so that a later cancel does not reach the
  // caller's channel; a close already posted finds only the moved-from socket.
  token.throwIfCancelled();
  registration.reset();
  co_return ConnectedChannel{std::move(socket), handshake.takeHeldBytes()};
}

}  // namespace

SOCKS5UpstreamConnector::SOCKS5UpstreamConnector(asio::any_io_executor executor, Sleeper* sleeper,
                                                 std::chrono::nanoseconds connectTimeout)
    : executor_(std::move(executor)),
      sleeper_(sleeper ? sleeper : &steadyTimerSleeper()),
      connectTimeout_(connectTimeout) {}

namespace {

// The whole attempt. Parameters by value: they live in the coroutine frame.
asio::awaitable<ConnectedChannel> attempt(std::string proxyHost, std::int64_t proxyPort, std::string targetHost,
                                          std::int64_t targetPort, std::optional<SOCKS5Credentials> credentials,
                                          Sleeper& sleeper, std::chrono::nanoseconds timeout,
                                          std::function<void(bool byName)> onConnectRequested,
                                          CancellationToken token) {
  token.throwIfCancelled();
  // Empty when the name has no local IPv4 address: the CONNECT then carries `targetHost` itself,
  // the server does the look-up, and byName is true.
  auto resolved = co_await resolveIPv4OffLoop(targetHost, token);
  // Built on the coroutine's own executor, so the closes that closeOnCancel() posts there take
  // turns with the handshake.
  auto held = std::make_shared<CancellableSocket>(co_await asio::this_coro::executor);
  co_await connectToProxy(held, proxyHost, proxyPort, timeout, sleeper, token);
  held->socket.set_option(tcp::no_delay(true));
  std::function<void()> requested;
  if (onConnectRequested) requested = [onConnectRequested, byName = !resolved] { onConnectRequested(byName); };
  SOCKS5Handshake handshake(resolved.value_or(targetHost), targetPort, std::move(credentials));
  co_return co_await runHandshake(held, std::move(handshake), std::move(requested), token);
}

}  // namespace

Task<ConnectedChannel> SOCKS5UpstreamConnector::connect(std::string proxyHost, std::int64_t proxyPort,
                                                        std::string targetHost, std::int64_t targetPort,
                                                        std::optional<SOCKS5Credentials> credentials,
                                                        CancellationToken parent,
                                                        std::function<void(bool byName)> onConnectRequested) const {
  // Captures copies of the members rather than `this`, so the attempt needs only the sleeper to
  // stay alive, not the connector. The arguments are moved out when the body runs, so it can run
  // only once.
  auto body = [proxyHost = std::move(proxyHost), proxyPort, targetHost = std::move(targetHost), targetPort,
               credentials = std::move(credentials), sleeper = sleeper_, timeout = connectTimeout_,
               onConnectRequested = std::move(onConnectRequested)](CancellationToken token) mutable {
    return attempt(std::move(proxyHost), proxyPort, std::move(targetHost), targetPort, std::move(credentials), *sleeper,
                   timeout, std::move(onConnectRequested), std::move(token));
  };
  return spawn(executor_, parent, std::move(body));
}

Task<ConnectedChannel> SOCKS5UpstreamConnector::connect(std::string proxyHost, std::int64_t proxyPort,
                                                        std::string targetHost, std::int64_t targetPort,
                                                        std::optional<SOCKS5Credentials> credentials,
                                                        CancellationToken parent) const {
  std::function<void(bool)> none;
  return connect(std::move(proxyHost), proxyPort, std::move(targetHost), targetPort, std::move(credentials),
                 std::move(parent), std::move(none));
}

Task<ConnectedChannel> SOCKS5UpstreamConnector::connect(std::string proxyHost, std::int64_t proxyPort,
                                                        std::string targetHost, std::int64_t targetPort,
                                                        std::optional<SOCKS5Credentials> credentials) const {
  const CancellationToken never;
  return connect(std::move(proxyHost), proxyPort, std::move(targetHost), targetPort, std::move(credentials), never);
}

std::optional<std::string> SOCKS5UpstreamConnector::resolveTargetHost(const std::string& host) {
  return resolveIPv4(host);
}

}  // namespace tolvanic
