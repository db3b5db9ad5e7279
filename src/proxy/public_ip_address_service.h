#pragma once

#include "common/network_port.h"
#include "common/uuid.h"
#include "proxy/http_client.h"
#include "proxy/socks5_handshake.h"
#include "proxy/tcp_forwarder.h"

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace tolvanic {

// The SOCKS5 upstream an exit-address lookup goes through.
struct ProxyEgressRoute {
  std::string host;
  std::int64_t port = 0;
  std::optional<SOCKS5Credentials> credentials;
  friend bool operator==(const ProxyEgressRoute&, const ProxyEgressRoute&) = default;
};

class PublicIPAddressLookupError : public std::runtime_error {
 public:
  enum class Kind { accountNotFound, noPreparedProxySession, invalidHTTPStatus, invalidResponse };

  static PublicIPAddressLookupError accountNotFound(const Uuid& accountID);
  static PublicIPAddressLookupError noPreparedProxySession(const Uuid& accountID);
  static PublicIPAddressLookupError invalidHTTPStatus(std::int64_t status);
  static PublicIPAddressLookupError invalidResponse();

  Kind kind() const { return kind_; }
  const Uuid& accountID() const { return accountID_; }
  std::int64_t status() const { return status_; }
  friend bool operator==(const PublicIPAddressLookupError& a, const PublicIPAddressLookupError& b) {
    return a.kind_ == b.kind_ && a.accountID_ == b.accountID_ && a.status_ == b.status_;
  }

 private:
  PublicIPAddressLookupError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
  Kind kind_;
  Uuid accountID_;
  std::int64_t status_ = 0;
};

class PublicIPAddressFetching {
 public:
  virtual ~PublicIPAddressFetching() = default;
  virtual asio::awaitable<std::string> fetchDirectPublicIPAddress() = 0;
  virtual asio::awaitable<std::string> fetchPublicIPAddress(ProxyEgressRoute route) = 0;
};

// Where the IP-echo service is. An outside address, so a setting: tests point it at a local server.
struct PublicIPAddressServiceSettings {
  std::string host = "api.ipify.org";
  NetworkPort httpPort = 80;             // the proxied lookup is plain HTTP to host:httpPort through the route
  std::optional<std::string> directUrl;  // absent: "https://" + host
  std::optional<std::string> caFile;     // trusted roots for the direct lookup instead of the system's
  std::chrono::milliseconds timeout{8000};
};

// Asks an IP-echo service which address it sees, through a route or directly. The proxied lookup opens a
// temporary loopback listener on the forwarder whose upstream is the route, so the request leaves the machine
// exactly as the account's mail does; the listener is given back on every path. Request failures are thrown as
// HttpTransportError, the answer's faults as PublicIPAddressLookupError.
class PublicIPAddressService : public PublicIPAddressFetching {
 public:
  PublicIPAddressService(std::shared_ptr<HttpClient> session, TCPForwarder& forwarder,
                         PublicIPAddressServiceSettings settings = {})
      : session_(std::move(session)), forwarder_(forwarder), settings_(std::move(settings)) {}

  asio::awaitable<std::string> fetchDirectPublicIPAddress() override;
  asio::awaitable<std::string> fetchPublicIPAddress(ProxyEgressRoute route) override;

  // The trimmed body when the answer is a 2xx with an IPv4 or IPv6 address of at most 128 bytes, as sent.
  static std::string validate(const HttpResponse& response);

 private:
  // Sends the request and validates the answer's address.
  asio::awaitable<std::string> askAddress(HttpRequest request);

  std::shared_ptr<HttpClient> session_;
  TCPForwarder& forwarder_;
  PublicIPAddressServiceSettings settings_;
};

}  // namespace tolvanic
