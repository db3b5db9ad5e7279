#pragma once
// Names (README): `Mihomo…` is the proxy engine child process (a Clash-compatible engine).

#include "common/network_port.h"
#include "proxy/http_client.h"

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The client side of a probe engine's REST controller on 127.0.0.1, guarded by a secret.
namespace tolvanic {

struct URLQueryItem {
  std::string name;
  std::optional<std::string> value;
};

struct MihomoDelayResponse {
  std::optional<std::int64_t> delayMs;
  friend bool operator==(const MihomoDelayResponse&, const MihomoDelayResponse&) = default;
};

struct MihomoRawResponse {
  long status = 0;  // 0 when the reply was not HTTP
  std::string body;
};

class MihomoAPIClientError : public std::runtime_error {
 public:
  enum class Kind { invalidRequestURL };
  static MihomoAPIClientError invalidRequestURL(std::string text) { return MihomoAPIClientError(std::move(text)); }
  Kind kind() const { return Kind::invalidRequestURL; }
  const std::string& text() const { return text_; }
  friend bool operator==(const MihomoAPIClientError& a, const MihomoAPIClientError& b) { return a.text_ == b.text_; }

 private:
  explicit MihomoAPIClientError(std::string text)
      : std::runtime_error("invalidRequestURL(" + text + ")"), text_(std::move(text)) {}
  std::string text_;
};

class MihomoAPIFetching {
 public:
  virtual ~MihomoAPIFetching() = default;
  // A health-check delay; any status other than 200 gives an absent delay, never an error.
  virtual asio::awaitable<MihomoDelayResponse> requestDelay(std::string path, std::vector<URLQueryItem> queryItems,
                                                            NetworkPort port, std::string secret,
                                                            std::chrono::milliseconds timeout) = 0;
};

class MihomoRawFetching {
 public:
  virtual ~MihomoRawFetching() = default;
  virtual asio::awaitable<MihomoRawResponse> requestRaw(std::string path, std::vector<URLQueryItem> queryItems,
                                                        NetworkPort port, std::string secret,
                                                        std::chrono::milliseconds timeout) = 0;
};

// Requests are GETs to "http://127.0.0.1:<port><path>?<query>", allowed `timeout` + 5 seconds,
// with "Authorization: Bearer <secret>" unless the secret is blank. Transport failures throw
// HttpTransportError (or CancellationError).
class MihomoAPIClient : public MihomoAPIFetching, public MihomoRawFetching {
 public:
  explicit MihomoAPIClient(std::shared_ptr<HttpClient> session) : session_(std::move(session)) {}

  asio::awaitable<MihomoDelayResponse> requestDelay(std::string path, std::vector<URLQueryItem> queryItems,
                                                    NetworkPort port, std::string secret,
                                                    std::chrono::milliseconds timeout) override;
  asio::awaitable<MihomoRawResponse> requestRaw(std::string path, std::vector<URLQueryItem> queryItems,
                                                NetworkPort port, std::string secret,
                                                std::chrono::milliseconds timeout) override;

  static std::string healthcheckPath(std::string_view provider, std::string_view node);
  // Throws MihomoAPIClientError::invalidRequestURL when the URL parser refuses the text.
  static std::string makeURL(std::string_view path, const std::vector<URLQueryItem>& queryItems, NetworkPort port);
  static std::optional<std::int64_t> parseDelay(std::string_view body);
  // Every byte outside the RFC 3986 unreserved set, percent-encoded (upper-case hex).
  static std::string percentEncode(std::string_view text);
  static HttpRequest makeRequest(std::string_view path, const std::vector<URLQueryItem>& queryItems, NetworkPort port,
                                 std::string_view secret, std::chrono::milliseconds timeout);

 private:
  std::shared_ptr<HttpClient> session_;
};

namespace ControllerReadiness {
// The length of body.providers[provider].proxies, or nullopt for any other shape or invalid JSON.
std::optional<std::int64_t> providerNodeCount(std::string_view body, std::string_view provider);
}  // namespace ControllerReadiness

}  // namespace tolvanic
