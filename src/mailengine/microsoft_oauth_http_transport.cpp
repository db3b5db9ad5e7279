/*
 * Builds the form body and sends it as a POST through the shared HTTP client, directly or through
 * a SOCKS5 proxy as the route says.
 */
#include "mailengine/microsoft_oauth_http_transport.h"

#include "common/percent_encoding.h"
#include "mailengine/microsoft_oauth_error.h"

namespace tolvanic {

std::string microsoftOAuthFormBody(const std::map<std::string, std::string>& parameters) {
  std::string body;
  for (const auto& [name, value] : parameters) {  // a std::map is ordered by name
    // A pair adds at least "=", so the body is empty only before the first one; {b: "x y", a: "1"}
    // gives a=1&b=x%20y, and an empty map gives an empty body.
    if (!body.empty()) body += '&';
    body += percentEncode(name) + "=" + percentEncode(value);
  }
  return body;
}

// Parameters are taken by value so that the coroutine owns them while it is suspended.
asio::awaitable<MicrosoftOAuthHTTPReply> URLSessionMicrosoftOAuthHTTPTransport::postForm(
    std::string url, std::map<std::string, std::string> parameters, MicrosoftOAuthNetworkRoute route) {
  HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  request.body = microsoftOAuthFormBody(parameters);
  request.timeout = settings_.timeout;
  request.caFile = settings_.caFile;
  if (const auto* socks = std::get_if<MicrosoftOAuthNetworkRoute::Socks5>(&route.value)) {
    // Port 0 names no proxy a connection can reach: no route at all.
    if (socks->port == 0) throw MicrosoftOAuthError::invalidServerResponse();
    request.socksProxy = HttpSocksProxy{socks->host, socks->port, {}, {}};
  }
  auto response = co_await session_->send(std::move(request));
  co_return MicrosoftOAuthHTTPReply{std::move(response.body), response.status, std::move(response.headers)};
}

}  // namespace tolvanic
