/*
 * Talks to an engine's REST controller on loopback: builds the URL and headers, sends through the
 * shared HttpClient session and picks single numbers out of JSON replies. Both request coroutines
 * take the same path through makeRequest and makeURL to the session; they part only afterwards,
 * one passing on status and body as they came, the other reducing the body to a delay. Replies are
 * read tolerantly, so malformed JSON or an unexpected shape gives nullopt, whereas a URL that curl
 * refuses throws before anything is sent.
 */
#include "proxy/mihomo_api_client.h"

#include "common/percent_encoding.h"
#include "proxy/curl_library.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <memory>

namespace tolvanic {
namespace {

// Text made up of spaces and tabs alone gives "". Line breaks are not trimmed, so "\n" does not
// count as blank.
std::string trimSpacesAndTabs(std::string_view text) {
  auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

std::string MihomoAPIClient::percentEncode(std::string_view text) { return tolvanic::percentEncode(text); }

std::string MihomoAPIClient::healthcheckPath(std::string_view provider, std::string_view node) {
  // Both names are encoded separately, so a slash inside one cannot add a path segment: node "x/y"
  // under provider "A" gives "/providers/proxies/A/x%2Fy/healthcheck".
  return "/providers/proxies/" + percentEncode(provider) + "/" + percentEncode(node) + "/healthcheck";
}

std::string MihomoAPIClient::makeURL(std::string_view path, const std::vector<URLQueryItem>& queryItems,
                                     NetworkPort port) {
  std::string text = "http://127.0.0.1:" + std::to_string(port) + std::string(path);
  if (!queryItems.empty()) {
    std::string joined;
    for (const auto& item : queryItems) {
      if (!joined.empty()) joined += "&";
      // An absent value is written like an empty one, as "name=".
      joined += percentEncode(item.name) + "=" + percentEncode(item.value.value_or(""));
    }
    text += "?" + joined;
  }
  const CurlLibrary& curl = curlLibrary();
  // The handle serves only to check the text, and its deleter releases it on the throwing path
  // too. The caller gets `text` itself, not a form curl has normalised.
  std::unique_ptr<CURLU, void (*)(CURLU*)> url(curl.url(), curl.url_cleanup);
  if (!url || curl.url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
    throw MihomoAPIClientError::invalidRequestURL(text);
  return text;
}

std::optional<std::int64_t> MihomoAPIClient::parseDelay(std::string_view body) {
  // With exceptions switched off, invalid JSON becomes a discarded value, which is not an object
  // and so ends at the next test.
  auto json = nlohmann::json::parse(body, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  auto delay = json.find("delay");
  if (delay == json.end() || !delay->is_number()) return std::nullopt;
  if (delay->is_number_integer()) return delay->get<std::int64_t>();
  double value = delay->get<double>();
  // Accepts 120.0 as 120 and refuses 120.5. The bound 9.2e18 lies just under the int64 maximum of
  // about 9.223e18, so the cast below cannot overflow.
  if (!std::isfinite(value) || std::trunc(value) != value || std::fabs(value) > 9.2e18) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

HttpRequest MihomoAPIClient::makeRequest(std::string_view path, const std::vector<URLQueryItem>& queryItems,
                                         NetworkPort port, std::string_view secret, std::chrono::milliseconds timeout) {
  HttpRequest request;
  request.url = makeURL(path, queryItems, port);
  request.timeout = timeout + std::chrono::seconds(5);
  // Trimming only decides whether the header is sent; the secret goes out exactly as given.
  if (!trimSpacesAndTabs(secret).empty())
    request.headers.emplace_back("Authorization", "Bearer " + std::string(secret));
  return request;
}

asio::awaitable<MihomoRawResponse> MihomoAPIClient::requestRaw(std::string path, std::vector<URLQueryItem> queryItems,
                                                               NetworkPort port, std::string secret,
                                                               std::chrono::milliseconds timeout) {
  auto request = makeRequest(path, queryItems, port, secret, timeout);
  auto response = co_await session_->send(request);
  co_return MihomoRawResponse{response.status, std::move(response.body)};
}

asio::awaitable<MihomoDelayResponse> MihomoAPIClient::requestDelay(std::string path,
                                                                   std::vector<URLQueryItem> queryItems,
                                                                   NetworkPort port, std::string secret,
                                                                   std::chrono::milliseconds timeout) {
  auto request = makeRequest(path, queryItems, port, secret, timeout);
  auto response = co_await session_->send(request);
  if (response.status != 200) co_return MihomoDelayResponse{};
  // A 200 reply without a usable delay looks the same to the caller as a failed status.
  co_return MihomoDelayResponse{parseDelay(response.body)};
}

namespace ControllerReadiness {

std::optional<std::int64_t> providerNodeCount(std::string_view body, std::string_view provider) {
  auto json = nlohmann::json::parse(body, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  auto providers = json.find("providers");
  if (providers == json.end() || !providers->is_object()) return std::nullopt;
  auto entry = providers->find(std::string(provider));
  if (entry == providers->end() || !entry->is_object()) return std::nullopt;
  auto proxies = entry->find("proxies");
  if (proxies == entry->end() || !proxies->is_array()) return std::nullopt;
  // An empty array gives 0, which callers can tell from nullopt: the provider is listed but has no
  // nodes.
  return static_cast<std::int64_t>(proxies->size());
}

}  // namespace ControllerReadiness
}  // namespace tolvanic
