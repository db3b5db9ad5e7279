#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "async/task.h"
#include "proxy/relay_failure_log.h"
#include "proxy/socks5_upstream_connector.h"
#include "proxy/tcp_forwarder.h"

namespace tolvanic {

// The relay of one accepted client: opens the upstream through SOCKS5 the moment the client is accepted, holds the
// client's early bytes and delivers them first, delivers the target's bytes that came with the CONNECT reply before any
// later one, then copies both ways until either side ends; then both are closed. Everything runs on the client socket's
// strand, the upstream socket included. Memory stays bounded: at most kMaxEarlyBytes are held before the upstream is
// ready (then the client is not read until it is), and each direction holds one read buffer, written out before the
// next read. Because of that bound, a client that sends more than kMaxEarlyBytes and leaves while the SOCKS5 handshake
// stalls is noticed only when the setup ends or the listener stops (its close sits behind the unread bytes).
// How far the upstream setup got, and why it failed, is kept in `failures` under the connection's two ports until the
// upstream opens, for the client to learn why its connection closed (or stayed silent).
class ForwardedConnection : public std::enable_shared_from_this<ForwardedConnection> {
 public:
  static constexpr std::size_t kReadBufferSize = 32 * 1024;
  static constexpr std::size_t kMaxEarlyBytes = 64 * 1024;

  // `client`'s executor must be a strand (or a one-thread context). `onClosed` runs once, on that strand.
  ForwardedConnection(asio::ip::tcp::socket client, const TCPForwarderPlan& plan, Sleeper* sleeper,
                      std::shared_ptr<RelayFailureLog> failures,
                      std::function<void(const ForwardedConnection*)> onClosed);

  void start();
  // Any thread; closes both sides (and cancels an upstream still being set up).
  void close();

 private:
  asio::awaitable<void> setUpUpstream();
  asio::awaitable<void> pumpClient();
  // `serverAnswered`: the server's first bytes came with the channel; until they come, the relay's failure note
  // stands, so that a client giving up on a silent server can be told why.
  asio::awaitable<void> pumpUpstream(bool serverAnswered);
  // Copies `from` to `to` until either ends. Each read goes to the event loop, which tries it at once and otherwise
  // makes it when bytes arrive, with no re-arming of the poller; each write is tried at once and waited for only when
  // the socket has no room. Every chunk is one turn of the event loop, so a stream that never runs dry leaves the
  // other connections of its thread their turns. With `acknowledgeAtOnce`, what is read from `from` is acknowledged
  // without delay.
  asio::awaitable<void> relay(asio::ip::tcp::socket& from, asio::ip::tcp::socket& to, std::vector<std::uint8_t>& buffer,
                              bool acknowledgeAtOnce);
  // False when the connection ended before all of `data` went out.
  asio::awaitable<bool> writeAll(asio::ip::tcp::socket& to, const std::uint8_t* data, std::size_t size);
  void closeBoth();
  void noteFailure(const std::exception_ptr& error);

  asio::ip::tcp::socket client_;
  std::optional<asio::ip::tcp::socket> upstream_;
  TCPForwarderPlan plan_;
  Sleeper* sleeper_;
  std::shared_ptr<RelayFailureLog> failures_;
  NetworkPort listenerPort_ = 0;
  NetworkPort clientPort_ = 0;
  std::atomic<bool> requestedByName_ = false;  // set on the connector's strand
  std::function<void(const ForwardedConnection*)> onClosed_;
  std::optional<Task<ConnectedChannel>> pending_;
  std::vector<std::uint8_t> earlyBytes_;
  asio::steady_timer upstreamReady_;
  bool attached_ = false;
  bool closed_ = false;
};

}  // namespace tolvanic
