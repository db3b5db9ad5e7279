#pragma once

#include "async/cancellation.h"
#include "common/network_port.h"
#include "common/url_error.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tolvanic {

// A SOCKS5 proxy for one request. Host names are resolved by the proxy (socks5h), never locally.
struct HttpSocksProxy {
  std::string host;
  NetworkPort port = 0;
  std::optional<std::string> username;
  std::optional<std::string> password;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;  // http or https only
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  std::chrono::milliseconds timeout{30000};  // the whole exchange
  std::optional<HttpSocksProxy> socksProxy;  // absent: a direct connection, never a proxy from the environment
  std::optional<std::string> caFile;         // trusted roots instead of the system's
  std::size_t maxResponseBytes = 16 * 1024 * 1024;
  bool followRedirects = false;
};

struct HttpResponse {
  long status = 0;
  std::string body;
  // The final response's header fields, names as sent.
  std::vector<std::pair<std::string, std::string>> headers;
};

// The request did not produce a response. HTTP error statuses are responses, not errors.
class HttpTransportError : public std::runtime_error, public UrlErrorCodeCarrying {
 public:
  enum class Kind { invalidRequest, cannotResolveHost, cannotConnect, timedOut, tlsFailure, responseTooLarge, failed };
  HttpTransportError(Kind kind, int curlCode, const std::string& description)
      : std::runtime_error(description), kind_(kind), curlCode_(curlCode) {}
  Kind kind() const { return kind_; }
  int curlCode() const { return curlCode_; }
  // The URL error of the libcurl code (unknown for a code without one).
  std::optional<UrlErrorCode> urlErrorCode() const noexcept override;

 private:
  Kind kind_;
  int curlCode_;
};

// HTTP over libcurl. Each request runs, blocking, on the worker executor and is awaited; cancelling
// the token aborts a request in flight (CancellationError).
class HttpClient {
 public:
  explicit HttpClient(asio::any_io_executor worker) : worker_(std::move(worker)) {}

  asio::awaitable<HttpResponse> send(HttpRequest request, CancellationToken token);
  asio::awaitable<HttpResponse> send(HttpRequest request);

  // The blocking exchange itself; `cancelled` is polled while it runs.
  static HttpResponse perform(const HttpRequest& request, const std::atomic<bool>& cancelled);

 private:
  asio::any_io_executor worker_;
};

}  // namespace tolvanic
