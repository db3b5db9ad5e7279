/*
 * Runs the client side of a SOCKS5 handshake on byte buffers. The caller sends greeting() and then
 * passes what the server answers to receive(), which collects it in receiveBuffer_ and lets the
 * handler for the current state consume whole messages by advancing readIndex_. Handlers append
 * the next request to the caller's buffer and move the state on, or throw a typed error that
 * leaves the handshake failed. Once connected, further bytes are the target's and wait in
 * heldBytes_.
 */
#include "proxy/socks5_handshake.h"

#include <arpa/inet.h>

#include <cstring>
#include <utility>

#include "common/network_port.h"

namespace tolvanic {
namespace {

constexpr std::uint8_t kVersion = 0x05;
constexpr std::uint8_t kAuthVersion = 0x01;
constexpr std::uint8_t kMethodNone = 0x00;
constexpr std::uint8_t kMethodUsernamePassword = 0x02;
constexpr std::uint8_t kCommandConnect = 0x01;
constexpr std::uint8_t kAddressIPv4 = 0x01;
constexpr std::uint8_t kAddressDomain = 0x03;
constexpr std::uint8_t kAddressIPv6 = 0x04;
// User name, password and domain name are each sent behind a one-byte length, which sets this
// limit.
constexpr std::size_t kMaxFieldLength = 255;

const char* kindName(SOCKS5UpstreamConnectorError::Kind kind) {
  using Kind = SOCKS5UpstreamConnectorError::Kind;
  // There is no default case, so a compiler can warn when a new kind is not handled; the return
  // after the switch serves values outside the enum.
  switch (kind) {
    case Kind::invalidTargetPort:
      return "invalidTargetPort";
    case Kind::targetHostTooLong:
      return "targetHostTooLong";
    case Kind::connectRejected:
      return "connectRejected";
    case Kind::invalidMethodSelection:
      return "invalidMethodSelection";
    case Kind::authenticationRejected:
      return "authenticationRejected";
    case Kind::invalidAuthReply:
      return "invalidAuthReply";
    case Kind::invalidResponse:
      return "invalidResponse";
    case Kind::connectionClosedDuringHandshake:
      return "connectionClosedDuringHandshake";
  }
  return "unknown";
}

// Only the kinds with a payload show one: reply code 5 gives
// "SOCKS5UpstreamConnectorError.connectRejected(5)". to_string prints the byte as a number, not as
// a character.
std::string describe(SOCKS5UpstreamConnectorError::Kind kind, std::int64_t port, const std::string& host,
                     std::uint8_t replyCode) {
  using Kind = SOCKS5UpstreamConnectorError::Kind;
  std::string text = std::string("SOCKS5UpstreamConnectorError.") + kindName(kind);
  switch (kind) {
    case Kind::invalidTargetPort:
      return text + "(" + std::to_string(port) + ")";
    case Kind::targetHostTooLong:
      return text + "(" + host + ")";
    case Kind::connectRejected:
      return text + "(" + std::to_string(replyCode) + ")";
    default:
      return text;
  }
}

// High byte first, the network order SOCKS5 requires: 443 is 0x01BB and goes out as 01 BB.
void appendPort(std::vector<std::uint8_t>& out, NetworkPort port) {
  out.push_back(static_cast<std::uint8_t>((port >> 8) & 0xFF));
  out.push_back(static_cast<std::uint8_t>(port & 0xFF));
}

}  // namespace

// The base class is initialised before the members, so describe() still sees the full host before
// it is moved into host_.
SOCKS5UpstreamConnectorError::SOCKS5UpstreamConnectorError(Kind kind, std::int64_t port, std::string host,
                                                           std::uint8_t replyCode)
    : std::runtime_error(describe(kind, port, host, replyCode)),
      kind_(kind),
      port_(port),
      host_(std::move(host)),
      replyCode_(replyCode) {}

SOCKS5UpstreamConnectorError::SOCKS5UpstreamConnectorError(Kind kind) : SOCKS5UpstreamConnectorError(kind, 0, {}, 0) {}

std::optional<UrlErrorCode> SOCKS5UpstreamConnectorError::urlErrorCode() const noexcept {
  switch (kind_) {
    case Kind::connectRejected:
      return UrlErrorCode::cannotConnectToHost;
    case Kind::connectionClosedDuringHandshake:
      return UrlErrorCode::networkConnectionLost;
    case Kind::invalidMethodSelection:
    case Kind::invalidAuthReply:
    case Kind::invalidResponse:
      return UrlErrorCode::badServerResponse;
    case Kind::authenticationRejected:
    case Kind::invalidTargetPort:
    case Kind::targetHostTooLong:
      return std::nullopt;
  }
  return std::nullopt;
}

SOCKS5UpstreamConnectorError SOCKS5UpstreamConnectorError::invalidTargetPort(std::int64_t port) {
  return {Kind::invalidTargetPort, port, {}, 0};
}

SOCKS5UpstreamConnectorError SOCKS5UpstreamConnectorError::targetHostTooLong(std::string host) {
  return {Kind::targetHostTooLong, 0, std::move(host), 0};
}

SOCKS5UpstreamConnectorError SOCKS5UpstreamConnectorError::connectRejected(std::uint8_t replyCode) {
  return {Kind::connectRejected, 0, {}, replyCode};
}

// inet_pton wants all four decimal parts, so a short form such as "127.1" is not a literal.
bool isIPv4Literal(const std::string& host) {
  in_addr address{};
  return ::inet_pton(AF_INET, host.c_str(), &address) == 1;
}

SOCKS5Handshake::SOCKS5Handshake(std::string targetHost, std::int64_t targetPort,
                                 std::optional<SOCKS5Credentials> credentials)
    : targetHost_(std::move(targetHost)), targetPort_(targetPort), credentials_(std::move(credentials)) {
  receiveBuffer_.reserve(64);
}

std::vector<std::uint8_t> SOCKS5Handshake::greeting() const {
  if (credentials_) {
    return {kVersion, 0x02, kMethodNone, kMethodUsernamePassword};
  }
  return {kVersion, 0x01, kMethodNone};
}

void SOCKS5Handshake::fail() {
  if (!isFinished()) {
    state_ = SOCKS5HandshakeState::failed;
  }
}

void SOCKS5Handshake::receive(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& toSend) {
  if (state_ == SOCKS5HandshakeState::failed) {
    return;
  }
  if (state_ == SOCKS5HandshakeState::connected) {
    heldBytes_.insert(heldBytes_.end(), bytes.begin(), bytes.end());
    return;
  }
  // A message may arrive split at any byte, so input is collected first and a handler consumes
  // nothing until its message is complete.
  receiveBuffer_.insert(receiveBuffer_.end(), bytes.begin(), bytes.end());
  try {
    bool progressed = true;
    // A handler returns true only after consuming a message and changing the state, so the loop
    // ends. If the method choice 05 00 and the CONNECT reply arrive in one chunk, both are handled
    // in this call.
    while (progressed) {
      switch (state_) {
        case SOCKS5HandshakeState::waitingForMethodSelection:
          progressed = handleMethodSelection(toSend);
          break;
        case SOCKS5HandshakeState::waitingForAuthResult:
          progressed = handleAuthResult(toSend);
          break;
        case SOCKS5HandshakeState::waitingForConnectReply:
          progressed = handleConnectReply();
          break;
        case SOCKS5HandshakeState::connected:
        case SOCKS5HandshakeState::failed:
          progressed = false;
          break;
      }
    }
  } catch (...) {
    // Set before rethrowing, so that later calls ignore their input instead of parsing on from the
    // middle of a broken exchange.
    state_ = SOCKS5HandshakeState::failed;
    throw;
  }
  if (state_ == SOCKS5HandshakeState::connected) {
    // Whatever the target sent along with the reply belongs to the caller.
    heldBytes_.insert(heldBytes_.end(), receiveBuffer_.begin() + static_cast<std::ptrdiff_t>(readIndex_),
                      receiveBuffer_.end());
    // Buffer and index are reset together: an index left beyond the emptied buffer would make the
    // unsigned subtraction in readable() wrap round.
    receiveBuffer_.clear();
    readIndex_ = 0;
  }
}

bool SOCKS5Handshake::handleMethodSelection(std::vector<std::uint8_t>& toSend) {
  if (readable() < 2) {
    return false;
  }
  const std::uint8_t version = receiveBuffer_[readIndex_];
  const std::uint8_t method = receiveBuffer_[readIndex_ + 1];
  readIndex_ += 2;
  if (version != kVersion) {
    throw SOCKS5UpstreamConnectorError(SOCKS5UpstreamConnectorError::Kind::invalidMethodSelection);
  }
  if (method == kMethodNone) {
    // Also accepted when credentials were offered: the server chose not to ask for them.
    appendConnectRequest(toSend);
    state_ = SOCKS5HandshakeState::waitingForConnectReply;
    return true;
  }
  // Refuses a password request when no credentials were offered, and any method other than 00 and
  // 02, including FF, with which a server declines everything offered.
  if (method != kMethodUsernamePassword || !credentials_) {
    throw SOCKS5UpstreamConnectorError(SOCKS5UpstreamConnectorError::Kind::invalidMethodSelection);
  }
  const std::string& username = credentials_->username;
  const std::string& password = credentials_->password;
  // Checked before anything is appended. A 256-byte name would otherwise be announced with length
  // 0 by the cast below, and the server would misread all that follows.
  if (username.size() > kMaxFieldLength || password.size() > kMaxFieldLength) {
    throw SOCKS5UpstreamConnectorError(SOCKS5UpstreamConnectorError::Kind::authenticationRejected);
  }
  // RFC 1929 section 2: VER ULEN UNAME PLEN PASSWD.
  toSend.push_back(kAuthVersion);
  // User name "ab" with password "c" goes out as 01 02 61 62 01 63.
  toSend.push_back(static_cast<std::uint8_t>(username.size()));
  toSend.insert(toSend.end(), username.begin(), username.end());
  toSend.push_back(static_cast<std::uint8_t>(password.size()));
  toSend.insert(toSend.end(), password.begin(), password.end());
  state_ = SOCKS5HandshakeState::waitingForAuthResult;
  return true;
}

bool SOCKS5Handshake::handleAuthResult(std::vector<std::uint8_t>& toSend) {
  if (readable() < 2) {
    return false;
  }
  const std::uint8_t version = receiveBuffer_[readIndex_];
  const std::uint8_t status = receiveBuffer_[readIndex_ + 1];
  readIndex_ += 2;
  // The login exchange has its own version number, 01, so a 05 here is an error.
  if (version != kAuthVersion) {
    throw SOCKS5UpstreamConnectorError(SOCKS5UpstreamConnectorError::Kind::invalidAuthReply);
  }
  if (status != 0) {
    throw SOCKS5UpstreamConnectorError(SOCKS5UpstreamConnectorError::Kind::authenticationRejected);
  }
  appendConnectRequest(toSend);
  state_ = SOCKS5HandshakeState::waitingForConnectReply;
  return true;
}

// RFC 1928 section 4: VER CMD RSV ATYP DST.ADDR DST.PORT.
void SOCKS5Handshake::appendConnectRequest(std::vector<std::uint8_t>& toSend) const {
  // The port is checked here, not in the constructor, so a bad one surfaces from receive() once
  // the server has accepted a method. This check and the host length check precede the first
  // append, so a throw leaves no partial request in toSend.
  const auto port = networkPort(targetPort_);
  if (!port) {
    throw SOCKS5UpstreamConnectorError::invalidTargetPort(targetPort_);
  }
  in_addr address{};
  if (::inet_pton(AF_INET, targetHost_.c_str(), &address) == 1) {
    std::uint8_t octets[4];
    std::memcpy(octets, &address.s_addr, 4);  // already in network order
    toSend.insert(toSend.end(), {kVersion, kCommandConnect, 0x00, kAddressIPv4});
    toSend.insert(toSend.end(), octets, octets + 4);
  } else {
    // Host "a.io" with port 443 gives 05 01 00 03 04 61 2E 69 6F 01 BB. An IPv6 literal also takes
    // this branch and is sent as text.
    if (targetHost_.size() > kMaxFieldLength) {
      throw SOCKS5UpstreamConnectorError::targetHostTooLong(targetHost_);
    }
    toSend.insert(toSend.end(), {kVersion, kCommandConnect, 0x00, kAddressDomain});
    toSend.push_back(static_cast<std::uint8_t>(targetHost_.size()));
    toSend.insert(toSend.end(), targetHost_.begin(), targetHost_.end());
  }
  appendPort(toSend, *port);
}

// RFC 1928 section 6: VER REP RSV ATYP BND.ADDR BND.PORT. Returns false while the reply is incomplete.
bool SOCKS5Handshake::handleConnectReply() {
  // Five bytes bring in header[4], the length byte of a domain reply. Even the shortest reply,
  // with an empty domain, has seven, so waiting for five never holds up a complete one.
  if (readable() < 5) {
    return false;
  }
  const std::uint8_t* header = receiveBuffer_.data() + readIndex_;
  std::size_t headerLength = 4;
  std::size_t rest = 0;
  // The address type fixes the total length: 10 bytes for IPv4, 22 for IPv6, and 5 + 9 + 2 = 16
  // for a nine-character domain. An unknown type leaves the length unknown, so it is refused
  // before version and reply code are looked at.
  switch (header[3]) {
    case kAddressIPv4:
      rest = 4 + 2;
      break;
    case kAddressIPv6:
      rest = 16 + 2;
      break;
    case kAddressDomain:
      headerLength = 5;
      rest = static_cast<std::size_t>(header[4]) + 2;
      break;
    default:
      throw SOCKS5UpstreamConnectorError(SOCKS5UpstreamConnectorError::Kind::invalidResponse);
  }
  if (readable() < headerLength + rest) {
    return false;
  }
  const std::uint8_t version = header[0];
  const std::uint8_t reply = header[1];
  // Moves past the bound address and port, which are not used. A refusal is also read to its end
  // before it is reported.
  readIndex_ += headerLength + rest;
  if (version != kVersion) {
    throw SOCKS5UpstreamConnectorError(SOCKS5UpstreamConnectorError::Kind::invalidResponse);
  }
  if (reply != 0) {
    throw SOCKS5UpstreamConnectorError::connectRejected(reply);
  }
  state_ = SOCKS5HandshakeState::connected;
  // False although the handshake succeeded: it stops the loop in receive(), which then hands the
  // remaining bytes to heldBytes_.
  return false;
}

// Leaves the store empty, so a second call returns only what has arrived since the first.
std::vector<std::uint8_t> SOCKS5Handshake::takeHeldBytes() { return std::exchange(heldBytes_, {}); }

}  // namespace tolvanic
