/*
 * Talks to the identity platform by posting forms and turning the JSON replies into credentials,
 * sign-ins or errors. Each of the three coroutines has endpointURL build and check the address
 * before anything is posted, then goes by the HTTP status: a 2xx body is read as the expected
 * result, any other as an OAuth error. What startDeviceAuthorization returns feeds
 * pollDeviceAuthorization, whose credential can later be renewed by refreshCredential. The members
 * are set in the constructor and not changed afterwards, so calls share no progress; a poll keeps
 * its waiting time in local variables.
 */
#include "mailengine/microsoft_oauth_client.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

#include "common/json.h"
#include "common/percent_encoding.h"
#include "common/text.h"
#include "mailengine/microsoft_oauth_error.h"
#include "proxy/curl_library.h"

namespace tolvanic {

namespace {

constexpr std::string_view deviceCodeGrant = "urn:ietf:params:oauth:grant-type:device_code";

struct ParsedUrl {
  std::string scheme;
  std::string host;
};

// The scheme and host of an absolute URL, or nothing when the text is not one.
std::optional<ParsedUrl> parseUrl(const std::string& text) {
  const CurlLibrary& curl = curlLibrary();
  // Frees the URL handle on every return path; a null handle is tested below before it is used.
  std::unique_ptr<CURLU, void (*)(CURLU*)> url(curl.url(), curl.url_cleanup);
  // With no flags set, libcurl refuses text without a scheme, so "example.org/path" gives nothing.
  if (!url || curl.url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  ParsedUrl parsed;
  for (auto [part, target] : {std::pair{CURLUPART_SCHEME, &parsed.scheme}, std::pair{CURLUPART_HOST, &parsed.host}}) {
    char* value = nullptr;
    if (curl.url_get(url.get(), part, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
    *target = value;
    // libcurl allocates each part it hands out, so the text is copied first and then released with
    // libcurl's own function.
    curl.free_text(value);
  }
  return parsed;
}

bool isLoopbackHost(std::string_view host) {
  // libcurl reports an IPv6 host with its brackets, hence "[::1]" and not "::1".
  return host == "localhost" || host == "[::1]" || host.rfind("127.", 0) == 0;
}

bool isSuccess(long status) { return status >= 200 && status <= 299; }

struct OAuthErrorReply {
  std::string error;
  std::string description;
};

// The "error" and "error_description" members of a non-success reply; nothing when the body is not such an object.
std::optional<OAuthErrorReply> decodeErrorReply(std::string_view body) {
  try {
    const Json value = parseJson(body);
    const Json& object = json::requireObject(value);
    auto error = json::required<std::string>(object, "error");
    // Without a description the code stands in for it: {"error":"invalid_grant"} gives
    // "invalid_grant" for both.
    auto description = json::optional<std::string>(object, "error_description").value_or(error);
    return OAuthErrorReply{std::move(error), std::move(description)};
  } catch (const DecodingError&) {
    // An unreadable body becomes an empty result, not a DecodingError, so callers can report it as
    // an invalid server response.
    return std::nullopt;
  }
}

// Durations a server states are bounded before any arithmetic: a sign-in is polled at least every ten minutes, and
// no code or token is taken to live longer than 90 days (one that does is renewed early, no harm done).
constexpr std::chrono::seconds kLongestPollingInterval{600};
constexpr std::chrono::seconds kDefaultPollingInterval{5};
constexpr std::chrono::seconds kSlowDownStep{5};
constexpr std::int64_t kLongestLifetime = 90 * 24 * 60 * 60;

// Clamps while the lifetime is still an integer: 3600 dates the expiry an hour after now, -5 gives
// now itself, and 10000000 is cut to 7776000, which is 90 days.
Timestamp expiryAfter(Timestamp now, std::int64_t lifetime) {
  return now.advanced(static_cast<double>(std::clamp<std::int64_t>(lifetime, 0, kLongestLifetime)));
}

// Zero is allowed and means polling without a pause; -5 becomes 0 and 900 becomes 600.
std::chrono::seconds boundedPollingInterval(std::chrono::seconds interval) {
  return std::clamp(interval, std::chrono::seconds::zero(), kLongestPollingInterval);
}

}  // namespace

MicrosoftOAuthClient::MicrosoftOAuthClient(std::shared_ptr<MicrosoftOAuthHTTPTransport> transport, Now now,
                                           std::shared_ptr<Sleeper> sleeper, MicrosoftOAuthEndpoints endpoints)
    : transport_(std::move(transport)),
      now_(std::move(now)),
      sleeper_(std::move(sleeper)),
      endpoints_(std::move(endpoints)) {}

std::string MicrosoftOAuthClient::scope() const {
  // offline_access is what asks the server for a refresh token; without one in the sign-in reply,
  // makeCredential throws.
  return "offline_access " + endpoints_.mailResource + "/IMAP.AccessAsUser.All " + endpoints_.mailResource +
         "/SMTP.Send";
}

std::string MicrosoftOAuthClient::endpointURL(std::string_view tenantID, std::string_view endpoint) const {
  std::string tenant = trimWhitespaceAndNewlines(tenantID);
  if (tenant.empty()) tenant = "common";
  // Every byte outside the unreserved set is encoded, "/" and "." runs included: a tenant is one path segment.
  std::string encoded = percentEncode(tenant);
  // Dots are unreserved and pass through the encoding unchanged, so these two names would still
  // act as path steps and drop or climb a segment. Other tenants stay one segment: "a/b" becomes
  // "a%2Fb".
  if (encoded == "." || encoded == "..") throw MicrosoftOAuthError::invalidServerResponse();
  std::string text = endpoints_.loginBaseUrl + encoded + "/oauth2/v2.0/" + std::string(endpoint);
  // The finished text is parsed, not just the tenant, so a configured base address is held to the
  // same rule.
  const auto parsed = parseUrl(text);
  // Tokens never travel in the clear: plain http only to a server on this machine.
  if (!parsed || !(parsed->scheme == "https" || (parsed->scheme == "http" && isLoopbackHost(parsed->host))))
    throw MicrosoftOAuthError::invalidServerResponse();
  return text;
}

MicrosoftOAuthCredential MicrosoftOAuthClient::makeCredential(std::string_view body,
                                                              std::optional<std::string> carried) const {
  const Json value = parseJson(body);
  const Json& object = json::requireObject(value);
  auto accessToken = json::required<std::string>(object, "access_token");
  auto replied = json::optional<std::string>(object, "refresh_token");
  const auto expiresIn = json::required<std::int64_t>(object, "expires_in");
  // A sign-in carries nothing and so needs a refresh token in the reply. A refresh carries the old
  // one, which stays in use when the server sends no replacement. An empty string in the reply
  // still counts as sent and ends in the error below.
  std::optional<std::string> refreshToken = replied ? std::move(replied) : std::move(carried);
  if (!refreshToken || refreshToken->empty()) throw MicrosoftOAuthError::refreshTokenMissing();
  // The lifetime counts from the moment the reply is read, by the same clock that callers compare
  // expiries with.
  return {std::move(accessToken), std::move(*refreshToken), expiryAfter(now_(), expiresIn)};
}

MicrosoftDeviceAuthorization MicrosoftOAuthClient::makeDeviceAuthorization(std::string_view body) const {
  const Json value = parseJson(body);
  const Json& object = json::requireObject(value);
  MicrosoftDeviceAuthorization authorization;
  authorization.deviceCode = json::required<std::string>(object, "device_code");
  authorization.userCode = json::required<std::string>(object, "user_code");
  authorization.verificationURL = json::required<std::string>(object, "verification_uri");
  const auto expiresIn = json::required<std::int64_t>(object, "expires_in");
  const auto interval = json::optional<std::int64_t>(object, "interval");
  if (!parseUrl(authorization.verificationURL)) throw MicrosoftOAuthError::invalidServerResponse();
  authorization.expiresAt = expiryAfter(now_(), expiresIn);
  // A missing interval means five seconds, the default of the device grant; a stated one is
  // bounded, so 0 stays 0.
  authorization.pollingInterval =
      interval ? boundedPollingInterval(std::chrono::seconds(*interval)) : kDefaultPollingInterval;
  return authorization;
}

MicrosoftOAuthError MicrosoftOAuthClient::replyError(std::string_view body) {
  auto reply = decodeErrorReply(body);
  if (!reply) return MicrosoftOAuthError::invalidServerResponse();
  return MicrosoftOAuthError::server(std::move(reply->error), std::move(reply->description));
}

asio::awaitable<MicrosoftDeviceAuthorization> MicrosoftOAuthClient::startDeviceAuthorization(
    std::string clientID, std::string tenantID, MicrosoftOAuthNetworkRoute route) {
  const std::string trimmedClientID = trimWhitespaceAndNewlines(clientID);
  // Checked before the URL is built or anything is sent, so an empty or blank ID costs no request.
  if (trimmedClientID.empty()) throw MicrosoftOAuthError::missingClientID();
  std::string url = endpointURL(tenantID, "devicecode");
  std::map<std::string, std::string> form{{"client_id", trimmedClientID}, {"scope", scope()}};
  const auto reply = co_await transport_->postForm(std::move(url), std::move(form), std::move(route));
  if (!isSuccess(reply.status)) throw replyError(reply.body);

  co_return makeDeviceAuthorization(reply.body);
}

asio::awaitable<MicrosoftOAuthCredential> MicrosoftOAuthClient::pollDeviceAuthorization(
    MicrosoftDeviceAuthorization authorization, std::string clientID, std::string tenantID,
    MicrosoftOAuthNetworkRoute route, CancellationToken cancellation) {
  const std::string url = endpointURL(tenantID, "token");
  // Bounded again because the struct has public fields and may not come straight from
  // makeDeviceAuthorization.
  auto wait = boundedPollingInterval(authorization.pollingInterval);
  // A sign-in that has already expired fails here without a wait or a request.
  if (now_() >= authorization.expiresAt) throw MicrosoftOAuthError::authorizationExpired();
  for (;;) {
    // Needed in every round: with a wait of zero the sleep is skipped, and this is then the only
    // place that notices cancellation.
    cancellation.throwIfCancelled();
    // The wait comes before the first poll too, since the person needs time to enter the code.
    if (wait > std::chrono::seconds::zero()) co_await sleeper_->sleep(wait, cancellation);
    // Built anew in each round because the transport takes the form over; url and route are passed
    // as copies and kept for the next poll.
    std::map<std::string, std::string> form{{"client_id", clientID},
                                            {"device_code", authorization.deviceCode},
                                            {"grant_type", std::string(deviceCodeGrant)}};
    const auto reply = co_await transport_->postForm(url, std::move(form), route);
    if (isSuccess(reply.status)) co_return makeCredential(reply.body, std::nullopt);

    auto error = decodeErrorReply(reply.body);
    if (!error) throw MicrosoftOAuthError::invalidServerResponse();
    if (error->error == "authorization_pending" || error->error == "slow_down") {
      // Expiry is tested only after a reply that says to keep waiting, so an approval that arrives
      // just past the deadline is still accepted.
      if (now_() >= authorization.expiresAt) throw MicrosoftOAuthError::authorizationExpired();
      // The longer wait lasts for the rest of the sign-in: from 5 seconds, two slow_down replies
      // lead to 10 and then 15, up to the limit of 600.
      if (error->error == "slow_down") wait = boundedPollingInterval(wait + kSlowDownStep);
      continue;
    }
    if (error->error == "authorization_declined") throw MicrosoftOAuthError::authorizationDeclined();
    // Both codes mean that the device code can no longer be redeemed, so callers see the same
    // error as for a deadline passed locally.
    if (error->error == "expired_token" || error->error == "bad_verification_code")
      throw MicrosoftOAuthError::authorizationExpired();
    throw MicrosoftOAuthError::server(std::move(error->error), std::move(error->description));
  }
}

asio::awaitable<MicrosoftOAuthCredential> MicrosoftOAuthClient::refreshCredential(MicrosoftOAuthCredential credential,
                                                                                  std::string clientID,
                                                                                  std::string tenantID) {
  std::string url = endpointURL(tenantID, "token");
  std::map<std::string, std::string> form{{"client_id", std::move(clientID)},
                                          {"grant_type", "refresh_token"},
                                          {"refresh_token", credential.refreshToken},
                                          {"scope", scope()}};
  auto route = MicrosoftOAuthNetworkRoute::system();
  const auto reply = co_await transport_->postForm(std::move(url), std::move(form), std::move(route));
  if (!isSuccess(reply.status)) throw replyError(reply.body);
  co_return makeCredential(reply.body, credential.refreshToken);
}

}  // namespace tolvanic
