#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <asio/awaitable.hpp>

#include "domain/microsoft_oauth_network_route.h"
#include "proxy/http_client.h"

namespace tolvanic {

// The body and status of a reply; the status is judged by the caller.
struct MicrosoftOAuthHTTPReply {
  std::string body;
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Sends one form POST (application/x-www-form-urlencoded) and returns the reply whatever its status.
class MicrosoftOAuthHTTPTransport {
 public:
  virtual ~MicrosoftOAuthHTTPTransport() = default;
  virtual asio::awaitable<MicrosoftOAuthHTTPReply> postForm(std::string url,
                                                            std::map<std::string, std::string> parameters,
                                                            MicrosoftOAuthNetworkRoute route) = 0;
};

// The form body: name=value pairs sorted by name, joined by "&", each side percent-encoded (a space is %20).
std::string microsoftOAuthFormBody(const std::map<std::string, std::string>& parameters);

// The transport over the HTTP client: 60 s time-out, one fresh connection per request (nothing is kept between
// requests), and, for a SOCKS5 route, host names resolved by the proxy. Transport failures (HttpTransportError,
// CancellationError) reach the caller unchanged.
class URLSessionMicrosoftOAuthHTTPTransport final : public MicrosoftOAuthHTTPTransport {
 public:
  struct Settings {
    std::chrono::milliseconds timeout{60000};
    std::optional<std::string> caFile;  // trusted roots instead of the system's (tests)
  };

  explicit URLSessionMicrosoftOAuthHTTPTransport(std::shared_ptr<HttpClient> session)
      : URLSessionMicrosoftOAuthHTTPTransport(std::move(session), Settings{}) {}
  URLSessionMicrosoftOAuthHTTPTransport(std::shared_ptr<HttpClient> session, Settings settings)
      : session_(std::move(session)), settings_(std::move(settings)) {}

  asio::awaitable<MicrosoftOAuthHTTPReply> postForm(std::string url, std::map<std::string, std::string> parameters,
                                                    MicrosoftOAuthNetworkRoute route) override;

 private:
  std::shared_ptr<HttpClient> session_;
  Settings settings_;
};

}  // namespace tolvanic
