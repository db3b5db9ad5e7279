#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "async/cancellation.h"
#include "async/clock.h"
#include "async/task.h"
#include "proxy/socks5_handshake.h"

namespace tolvanic {

// A TCP connection to a SOCKS5 server whose CONNECT to the target has succeeded.
struct ConnectedChannel {
  asio::ip::tcp::socket socket;
  // Target bytes that arrived together with the CONNECT reply. The caller must deliver them before anything it
  // reads from `socket` later; empty when the reply came alone.
  std::vector<std::uint8_t> heldBytes;
};

class SOCKS5UpstreamConnector {
 public:
  static constexpr std::chrono::seconds kConnectTimeout{10};

  // Connections are made on `executor` (each on a strand of it). `sleeper` times the connect and must outlive
  // every attempt; the default is the real steady clock.
  explicit SOCKS5UpstreamConnector(asio::any_io_executor executor, Sleeper* sleeper = nullptr,
                                   std::chrono::nanoseconds connectTimeout = kConnectTimeout);

  // Resolves `targetHost` locally to IPv4 first (one look-up at a time for the whole process, off the event loop),
  // connects to the SOCKS5 server, runs the handshake and CONNECT. Never throws itself: the attempt starts at once
  // as a task whose result() completes exactly once with the connected channel or throws
  // SOCKS5UpstreamConnectorError for the handshake, std::system_error from the network (refused, unreachable),
  // TimeoutError when the connect to the SOCKS5 server takes longer than the connect time-out, CancellationError
  // after cancel() (or the parent token's cancellation). A failed or cancelled attempt leaves no connection open;
  // cancelling once the attempt has succeeded does nothing (the caller owns the channel then).
  Task<ConnectedChannel> connect(std::string proxyHost, std::int64_t proxyPort, std::string targetHost,
                                 std::int64_t targetPort, std::optional<SOCKS5Credentials> credentials,
                                 CancellationToken parent) const;
  Task<ConnectedChannel> connect(std::string proxyHost, std::int64_t proxyPort, std::string targetHost,
                                 std::int64_t targetPort, std::optional<SOCKS5Credentials> credentials) const;
  // As above; `onConnectRequested` runs once, on the attempt's strand, when the server has answered the greeting
  // (and the login) and the CONNECT has gone out: from then on the server is dialling the target. Its argument says
  // whether the target went by name (it did not resolve locally) rather than by address.
  Task<ConnectedChannel> connect(std::string proxyHost, std::int64_t proxyPort, std::string targetHost,
                                 std::int64_t targetPort, std::optional<SOCKS5Credentials> credentials,
                                 CancellationToken parent, std::function<void(bool byName)> onConnectRequested) const;

  // The IPv4 dotted quad for `host`: `host` itself when it is one, else the first IPv4 address the system
  // resolver gives, else nothing (IPv6 literals and IPv6-only names give nothing). Blocking.
  static std::optional<std::string> resolveTargetHost(const std::string& host);

 private:
  asio::any_io_executor executor_;
  Sleeper* sleeper_;
  std::chrono::nanoseconds connectTimeout_;
};

}  // namespace tolvanic
