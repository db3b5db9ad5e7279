#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/connection_ports.h"
#include "common/url_error.h"
#include "mailproto/imap_response.h"

namespace tolvanic {

enum class ImapErrorKind {
  connectionRefused,  // the server (or the local forwarder) refused the TCP connection
  hostUnreachable,
  timedOut,  // connect, greeting or a command's response did not come in time
  nameLookup,
  tlsHandshake,
  tlsVerification,       // certificate not trusted or not issued for the TLS server name
  tlsUnavailable,        // STARTTLS required but not offered (or refused) by the server
  commandFailed,         // tagged NO, with the server's text
  commandRejected,       // tagged BAD, with the server's text
  connectionClosed,      // BYE, or the connection was lost or closed
  parseError,            // the server sent something that is not IMAP
  unsupported,           // the server does not announce what the command needs (e.g. IDLE)
  authenticationFailed,  // LOGIN or AUTHENTICATE refused, or login disabled
};

std::string_view toString(ImapErrorKind kind);

// Every failure of the IMAP client except cancellation (CancellationError passes through unwrapped).
// what() reads "IMAP <kind text>: <detail>"; for authenticationFailed it contains "authentication failed".
class ImapError : public std::runtime_error, public UrlErrorCodeCarrying, public ConnectionPortsCarrying {
 public:
  ImapError(ImapErrorKind kind, std::string detail, std::optional<ImapResponseCode> code = std::nullopt);

  ImapErrorKind kind() const { return kind_; }
  // The server's own text for NO/BAD/BYE and authentication failures; otherwise a local description.
  const std::string& detail() const { return detail_; }
  const std::optional<ImapResponseCode>& responseCode() const { return code_; }
  // The network or the peer is not there (refused, unreachable, time-out, name look-up, closed).
  bool isConnectivity() const;
  // The connectivity kinds, TLS failures, garbage from the server and a refused login; nothing for the others.
  std::optional<UrlErrorCode> urlErrorCode() const noexcept override;

 private:
  ImapErrorKind kind_;
  std::string detail_;
  std::optional<ImapResponseCode> code_;
};

}  // namespace tolvanic
