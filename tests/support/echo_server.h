#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "support/test_ca.h"

namespace tolvanic {

// Loopback servers that echo every byte back, each on its own io_context thread. Stopped by the destructor.
class EchoServer {
 public:
  EchoServer();
  ~EchoServer();
  EchoServer(const EchoServer&) = delete;
  EchoServer& operator=(const EchoServer&) = delete;

  std::uint16_t port() const;
  int acceptedConnections() const;

  struct Impl;

 protected:
  explicit EchoServer(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

// The same over TLS, presenting `certificate` (e.g. issued by TestCertificateAuthority for "imap.test").
class TlsEchoServer : public EchoServer {
 public:
  explicit TlsEchoServer(const IssuedCertificate& certificate);
};

}  // namespace tolvanic
