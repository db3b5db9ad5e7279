#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "async/cancellation.h"
#include "async/clock.h"
#include "common/connection_ports.h"
#include "common/network_port.h"
#include "common/url_error.h"
#include "mailproto/mail_stream.h"

namespace tolvanic {

// How a mail connection starts: TLS from the first byte, or plain text (which a protocol may upgrade later with
// startTls(), e.g. after STARTTLS).
enum class MailTransportSecurity { implicitTls, plain };

enum class MailTransportErrorKind {
  connectionRefused,  // the peer answered with RST
  hostUnreachable,    // no route to the host or network
  timedOut,           // connect, handshake or a read/write did not finish in time
  nameLookup,         // the connect host could not be resolved
  tlsHandshake,       // TLS failed for a reason other than the certificate
  tlsVerification,    // the certificate chain or the TLS server name did not verify
  connectionLost,     // the peer closed or reset the connection, or it was closed locally
  lineTooLong,        // a line exceeded the configured maximum without a line feed
  invalidState,       // a call that does not fit the connection's state (e.g. bytes pending before startTls)
};

// Every failure of MailTransport. A connection that threw (other than cancellation) is closed and must not be reused.
// Once the TCP connect had succeeded, it carries the connection's ports.
class MailTransportError : public std::runtime_error, public UrlErrorCodeCarrying, public ConnectionPortsCarrying {
 public:
  MailTransportError(MailTransportErrorKind kind, const std::string& message)
      : std::runtime_error(message), kind_(kind) {}
  MailTransportErrorKind kind() const { return kind_; }

  // True for the kinds that mean "the network or the peer is not there" (callers may treat these as offline).
  bool isConnectivity() const;
  // Nothing for the local mistakes (invalidState).
  std::optional<UrlErrorCode> urlErrorCode() const noexcept override;

 private:
  MailTransportErrorKind kind_;
};

std::string_view toString(MailTransportErrorKind kind);

struct MailTransportOptions {
  std::string host;  // the host dialled (may be 127.0.0.1 of a local forwarder)
  NetworkPort port = 0;
  MailTransportSecurity security = MailTransportSecurity::implicitTls;
  // The name sent as SNI and checked against the certificate; never the dialled host. Must not be empty when TLS
  // is used (implicit or upgraded). An IP literal is checked against the certificate's IP addresses, without SNI.
  std::string tlsServerName;
  // Trusted besides the system store (tests add their CA here).
  std::optional<std::filesystem::path> extraCaFile;
  std::chrono::milliseconds connectTimeout = std::chrono::seconds(30);  // resolve + TCP connect + TLS handshake
  std::chrono::milliseconds ioTimeout = std::chrono::seconds(60);       // default for every read and write
  std::size_t maxLineLength = 1024 * 1024;
  // Times every operation; null means the real steady clock. Tests pass a ManualClock. Must outlive the connection.
  Sleeper* sleeper = nullptr;
  // Opens the connection's stream; null dials TCP (and TLS) with openTcpMailStream. Tests give a memory stream.
  MailStreamOpener openStream;
};

// The server as its user knows it, for failure texts: the TLS server name when the connection is dialled to another
// host (a local relay in front of the server, whose address means nothing to a user), else the host and port dialled.
std::string shownServer(const MailTransportOptions& options);

// The options a protocol client dials with, taken from its settings' fields of the same names (host, port,
// tlsServerName, extraCaFile, connectTimeout, sleeper, openStream). `implicitTls` says whether TLS starts with the
// first byte (otherwise the connection starts in the clear, for STARTTLS or plain); `ioTimeout` is the protocol's
// default for each read and write.
template <typename Settings>
MailTransportOptions mailTransportOptions(const Settings& settings, bool implicitTls,
                                          std::chrono::milliseconds ioTimeout) {
  MailTransportOptions options;
  options.host = settings.host;
  options.port = settings.port;
  options.security = implicitTls ? MailTransportSecurity::implicitTls : MailTransportSecurity::plain;
  options.tlsServerName = settings.tlsServerName;
  options.extraCaFile = settings.extraCaFile;
  options.connectTimeout = settings.connectTimeout;
  options.ioTimeout = ioTimeout;
  options.sleeper = settings.sleeper;
  options.openStream = settings.openStream;
  return options;
}

// One connection to a mail server over a MailStream: TCP, optionally under TLS (openTcpMailStream), unless the
// options name another opener.
//
// Contract:
// - All calls are made from one coroutine at a time on the executor given to connect() (a strand when shared).
//   The transport does not serialise overlapping calls itself.
// - Every operation has a time-out (connectTimeout, or the ioTimeout / an explicit per-call one), measured by the
//   options' sleeper; a time-out throws MailTransportError{timedOut} and closes the connection. connectTimeout covers
//   the name look-up, the TCP connect and the handshake of implicit TLS together.
// - Cancelling the token passed to an operation aborts it, closes the connection and throws CancellationError, never
//   wrapped in MailTransportError. (Cancellation through the coroutine's Asio cancellation slot ends the same way.)
// - Reads are buffered: readLine() and readExactly() and readSome() all draw from the same buffer, so protocols may mix
//   line and literal reads freely.
// - TLS is the stream's (see openTcpMailStream for its verification). startTls() refuses when bytes are already
//   buffered, because those arrived unprotected and would otherwise be read as if they came over TLS, and on a
//   stream that cannot carry TLS (invalidState).
class MailTransport {
 public:
  ~MailTransport();
  MailTransport(const MailTransport&) = delete;
  MailTransport& operator=(const MailTransport&) = delete;

  // Opens the stream (for TCP: resolves host, connects to the first address that answers, and for implicitTls
  // completes the handshake).
  static asio::awaitable<std::unique_ptr<MailTransport>> connect(asio::any_io_executor executor,
                                                                 MailTransportOptions options, CancellationToken token);
  static asio::awaitable<std::unique_ptr<MailTransport>> connect(asio::any_io_executor executor,
                                                                 MailTransportOptions options);

  // Upgrades a plain connection to TLS (STARTTLS). Throws invalidState when already TLS or bytes are pending.
  asio::awaitable<void> startTls(CancellationToken token);
  asio::awaitable<void> startTls();

  // The reads and the write take an optional time-out (the ioTimeout when absent) and a token; the overloads
  // without a token cannot be cancelled. A time-out of `unbounded` arms no timer at all: for callers that watch the
  // time of a whole exchange themselves and cancel the token when it runs out.
  static constexpr std::chrono::milliseconds unbounded = std::chrono::milliseconds::max();

  // The next line without its line ending ("\r\n" or a bare "\n").
  asio::awaitable<std::string> readLine(std::optional<std::chrono::milliseconds> timeout, CancellationToken token);
  asio::awaitable<std::string> readLine(std::optional<std::chrono::milliseconds> timeout = std::nullopt);
  // Exactly `count` bytes.
  asio::awaitable<std::string> readExactly(std::size_t count, std::optional<std::chrono::milliseconds> timeout,
                                           CancellationToken token);
  asio::awaitable<std::string> readExactly(std::size_t count,
                                           std::optional<std::chrono::milliseconds> timeout = std::nullopt);
  // Whatever is buffered, or else whatever the next read brings (at least one byte).
  asio::awaitable<std::string> readSome(std::optional<std::chrono::milliseconds> timeout, CancellationToken token);
  asio::awaitable<std::string> readSome(std::optional<std::chrono::milliseconds> timeout = std::nullopt);

  asio::awaitable<void> write(std::string data, std::optional<std::chrono::milliseconds> timeout,
                              CancellationToken token);
  asio::awaitable<void> write(std::string data, std::optional<std::chrono::milliseconds> timeout = std::nullopt);

  // Closes at once (no TLS close_notify, so it never blocks). Idempotent; pending operations end with an error.
  void close();

  bool isOpen() const;
  // Open, and the stream has seen no end of the connection from the peer (for TCP: FIN, reset or error, by a
  // zero-time poll of the socket). Nothing is read or sent. Call it between operations, on the connection's executor.
  bool isLive() const;
  bool isTls() const;
  // The TCP connection's ports; nothing for a stream that is no TCP connection.
  std::optional<ConnectionPorts> connectionPorts() const;
  const MailTransportOptions& options() const;
  asio::any_io_executor executor() const;

  struct Impl;

 private:
  explicit MailTransport(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tolvanic
