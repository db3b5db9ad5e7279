/*
 * Asks an HTTP echo service for the caller's public address, either straight over the configured
 * URL or through a SOCKS5 route. Both lookups build a request and meet in askAddress, which sends
 * it and passes the answer to validate. The routed one first starts a forwarder listener on
 * loopback, aims the request at that listener's port, and stops it before handing out the result
 * or the error. The error factories pair each failure kind with its text and the account or status
 * it concerns.
 */
#include "proxy/public_ip_address_service.h"

#include "async/attempt.h"
#include "common/text.h"

#include <arpa/inet.h>

#include <chrono>
#include <exception>

namespace tolvanic {

PublicIPAddressLookupError PublicIPAddressLookupError::accountNotFound(const Uuid& accountID) {
  PublicIPAddressLookupError error(Kind::accountNotFound, "The mail account no longer exists.");
  error.accountID_ = accountID;
  return error;
}

PublicIPAddressLookupError PublicIPAddressLookupError::noPreparedProxySession(const Uuid& accountID) {
  PublicIPAddressLookupError error(Kind::noPreparedProxySession, "The account proxy session is not active.");
  error.accountID_ = accountID;
  return error;
}

PublicIPAddressLookupError PublicIPAddressLookupError::invalidHTTPStatus(std::int64_t status) {
  PublicIPAddressLookupError error(Kind::invalidHTTPStatus,
                                   "The public IP service returned HTTP status " + std::to_string(status) + ".");
  error.status_ = status;
  return error;
}

PublicIPAddressLookupError PublicIPAddressLookupError::invalidResponse() {
  return PublicIPAddressLookupError(Kind::invalidResponse, "The public IP service returned an invalid IP address.");
}

namespace {

// A nonsensical setting falls back to the usual wait.
std::chrono::milliseconds sensibleTimeout(std::chrono::milliseconds timeout) {
  // Zero, negative and anything above one hour become 8 seconds; exactly one hour is kept.
  if (timeout <= std::chrono::milliseconds::zero() || timeout > std::chrono::hours(1)) return std::chrono::seconds(8);
  return timeout;
}

}  // namespace

std::string PublicIPAddressService::validate(const HttpResponse& response) {
  if (response.status == 0) throw PublicIPAddressLookupError::invalidHTTPStatus(0);
  if (response.status < 200 || response.status > 299)
    throw PublicIPAddressLookupError::invalidHTTPStatus(response.status);
  // The size limit counts the body as received, so surrounding whitespace uses up part of the 128
  // bytes even though it is trimmed afterwards.
  if (response.body.size() > 128 || !isValidUtf8(response.body)) throw PublicIPAddressLookupError::invalidResponse();
  std::string address = trimWhitespaceAndNewlines(response.body);
  unsigned char buffer[16];
  // inet_pton returns 1 only for a well-formed address of the given family; the 16 bytes fit the
  // larger IPv6 form, and the parsed bytes themselves are not used.
  if (inet_pton(AF_INET, address.c_str(), buffer) == 1 || inet_pton(AF_INET6, address.c_str(), buffer) == 1)
    return address;
  throw PublicIPAddressLookupError::invalidResponse();
}

asio::awaitable<std::string> PublicIPAddressService::fetchDirectPublicIPAddress() {
  HttpRequest request;
  request.url = settings_.directUrl.value_or("https://" + settings_.host);
  request.timeout = sensibleTimeout(settings_.timeout);
  request.headers = {{"Cache-Control", "no-cache"}};
  request.caFile = settings_.caFile;
  co_return co_await askAddress(std::move(request));
}

asio::awaitable<std::string> PublicIPAddressService::askAddress(HttpRequest request) {
  auto response = co_await session_->send(std::move(request));
  co_return validate(response);
}

asio::awaitable<std::string> PublicIPAddressService::fetchPublicIPAddress(ProxyEgressRoute route) {
  // Local port 0 leaves the choice to the system, so the request below must take its port from the
  // handle, not the plan.
  TCPForwarderPlan plan{"127.0.0.1",    0,          settings_.host, settings_.httpPort,
                        settings_.host, route.host, route.port,     route.credentials};
  auto handle = co_await forwarder_.start(plan);

  HttpRequest request;
  request.url = "http://127.0.0.1:" + std::to_string(handle.localPort) + "/";
  request.timeout = sensibleTimeout(settings_.timeout);
  // The echo service answers as if addressed directly.
  std::string hostField = settings_.host;
  // Port 80 is HTTP's default and stays out of the field; 8080 would give "host:8080".
  if (settings_.httpPort != 80) hostField += ":" + std::to_string(settings_.httpPort);
  request.headers = {{"Host", hostField}, {"Connection", "close"}, {"Cache-Control", "no-cache"}};

  auto ask = askAddress(std::move(request));
  // The error is held as a value so that the listener is stopped first on failure too; co_await is
  // not allowed inside a catch handler.
  auto address = co_await attempt(std::move(ask));
  co_await forwarder_.stop(handle);
  if (address.error) std::rethrow_exception(address.error);
  co_return std::move(*address.value);
}

}  // namespace tolvanic
