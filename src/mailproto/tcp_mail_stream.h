#pragma once

#include <memory>
#include <optional>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "async/cancellation.h"
#include "common/connection_ports.h"
#include "mailproto/mail_stream.h"

namespace tolvanic {

// The production stream: resolves options.host, connects to the first address that answers and, for implicit TLS,
// completes the handshake. Throws MailTransportError (nameLookup, connectionRefused, hostUnreachable, tlsHandshake,
// tlsVerification, connectionLost) or CancellationError; it sets no time limit of its own.
//
// TLS verification uses the system trust store plus options.extraCaFile, requires TLS 1.2 or later, and checks the
// certificate against options.tlsServerName (never the dialled host); the TLS context is the process's shared one
// for that CA configuration (sharedMailTlsContext). isLive() asks the kernel with a zero-time poll of the socket.
// With `connected` (which must outlive the call), the socket is bound to a port of its own before each connect and
// the connection's ports are written there: known while the connect runs, and reset when no connect succeeds.
asio::awaitable<std::unique_ptr<MailStream>> openTcpMailStream(asio::any_io_executor executor,
                                                               const MailTransportOptions& options,
                                                               CancellationToken token,
                                                               std::optional<ConnectionPorts>* connected = nullptr);

}  // namespace tolvanic
