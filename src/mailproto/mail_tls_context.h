#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include <asio/ssl/context.hpp>

namespace tolvanic {

// The TLS client context of every mail connection (IMAP and SMTP) that trusts the system store plus `extraCaFile`.
// Loading the system store costs tens of milliseconds of CPU, so one context is built per CA configuration and
// shared by all connections of the process; a changed CA file (other bytes) gets a context of its own.
//
// Contract:
// - The context verifies peers and requires TLS 1.2 or later. It carries no server name: each connection binds SNI
//   and the certificate's name check to its own SSL object, so sharing never loosens host-name verification.
// - A context is never changed once returned, so any number of threads may use it at once.
// - A CA file that cannot be read or holds no certificate throws MailTransportError{tlsHandshake}.
// - Safe to call from any thread; a first call for a configuration builds while others for it wait.
std::shared_ptr<asio::ssl::context> sharedMailTlsContext(const std::optional<std::filesystem::path>& extraCaFile);

}  // namespace tolvanic
