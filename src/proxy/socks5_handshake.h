#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/url_error.h"

namespace tolvanic {

// User name and password for an upstream SOCKS5 server (RFC 1929); each at most 255 bytes of UTF-8.
struct SOCKS5Credentials {
  std::string username;
  std::string password;

  bool operator==(const SOCKS5Credentials&) const = default;
};

// Failures of the SOCKS5 client. Carries data only; what() names the case and its payload.
class SOCKS5UpstreamConnectorError : public std::runtime_error, public UrlErrorCodeCarrying {
 public:
  enum class Kind {
    invalidTargetPort,
    targetHostTooLong,
    connectRejected,
    invalidMethodSelection,
    authenticationRejected,
    invalidAuthReply,
    invalidResponse,
    connectionClosedDuringHandshake,
  };

  static SOCKS5UpstreamConnectorError invalidTargetPort(std::int64_t port);
  static SOCKS5UpstreamConnectorError targetHostTooLong(std::string host);
  static SOCKS5UpstreamConnectorError connectRejected(std::uint8_t replyCode);
  explicit SOCKS5UpstreamConnectorError(Kind kind);  // for the cases without payload

  Kind kind() const { return kind_; }
  std::int64_t port() const { return port_; }
  const std::string& host() const { return host_; }
  std::uint8_t replyCode() const { return replyCode_; }
  // A refused connect or a broken handshake is a network failure; a refused proxy login is not the mail account's
  // credentials, and bad targets are local mistakes: nothing for those.
  std::optional<UrlErrorCode> urlErrorCode() const noexcept override;

  bool operator==(const SOCKS5UpstreamConnectorError& other) const {
    return kind_ == other.kind_ && port_ == other.port_ && host_ == other.host_ && replyCode_ == other.replyCode_;
  }

 private:
  SOCKS5UpstreamConnectorError(Kind kind, std::int64_t port, std::string host, std::uint8_t replyCode);

  Kind kind_;
  std::int64_t port_ = 0;
  std::string host_;
  std::uint8_t replyCode_ = 0;
};

enum class SOCKS5HandshakeState {
  waitingForMethodSelection,
  waitingForAuthResult,
  waitingForConnectReply,
  connected,
  failed,
};

// The client side of the SOCKS5 handshake (RFC 1928 with RFC 1929 sub-negotiation) as a byte machine that never
// touches a socket: feed it what the server sent, write out what it asks to send. Requests CONNECT by IPv4 address
// when the target host is a dotted quad, by domain name otherwise; never by IPv6 address.
class SOCKS5Handshake {
 public:
  SOCKS5Handshake(std::string targetHost, std::int64_t targetPort, std::optional<SOCKS5Credentials> credentials);

  // The greeting: 05 01 00 without credentials, 05 02 00 02 with.
  std::vector<std::uint8_t> greeting() const;

  // Consumes bytes from the server and appends to `toSend` whatever must go out next, in order. Several steps may
  // complete in one call. Throws SOCKS5UpstreamConnectorError (state becomes `failed`). Bytes that follow a
  // successful CONNECT reply (or arrive after it) are held for takeHeldBytes(). Bytes fed after a failure are ignored.
  void receive(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& toSend);

  // Marks the handshake failed (for a closed connection); no effect once connected or failed.
  void fail();

  SOCKS5HandshakeState state() const { return state_; }
  bool isFinished() const {
    return state_ == SOCKS5HandshakeState::connected || state_ == SOCKS5HandshakeState::failed;
  }

  // The target's bytes that arrived with or after the CONNECT reply, in order; empty when none did.
  std::vector<std::uint8_t> takeHeldBytes();

 private:
  bool handleMethodSelection(std::vector<std::uint8_t>& toSend);
  bool handleAuthResult(std::vector<std::uint8_t>& toSend);
  bool handleConnectReply();
  void appendConnectRequest(std::vector<std::uint8_t>& toSend) const;
  std::size_t readable() const { return receiveBuffer_.size() - readIndex_; }

  std::string targetHost_;
  std::int64_t targetPort_;
  std::optional<SOCKS5Credentials> credentials_;
  SOCKS5HandshakeState state_ = SOCKS5HandshakeState::waitingForMethodSelection;
  std::vector<std::uint8_t> receiveBuffer_;
  std::size_t readIndex_ = 0;
  std::vector<std::uint8_t> heldBytes_;
};

// True when `host` is a dotted-quad IPv4 address (inet_pton AF_INET).
bool isIPv4Literal(const std::string& host);

}  // namespace tolvanic
