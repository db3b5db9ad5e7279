#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "async/cancellation.h"
#include "async/clock.h"
#include "common/timestamp.h"
#include "mailengine/microsoft_oauth_credential.h"
#include "mailengine/microsoft_oauth_error.h"
#include "mailengine/microsoft_oauth_http_transport.h"
#include "mailengine/microsoft_oauth_token_refreshing.h"

namespace tolvanic {

// One device-code sign-in in progress, handed back by startDeviceAuthorization and passed unchanged to
// pollDeviceAuthorization.
struct MicrosoftDeviceAuthorization {
  std::string deviceCode;
  std::string userCode;         // what the person enters on the verification page
  std::string verificationURL;  // an absolute URL
  Timestamp expiresAt;
  std::chrono::seconds pollingInterval{5};  // before each poll (at most ten minutes)

  friend bool operator==(const MicrosoftDeviceAuthorization&, const MicrosoftDeviceAuthorization&) = default;
};

// The device authorization grant (RFC 8628): start a sign-in, then poll until it is approved, declined or expired.
class MicrosoftOAuthAuthorizing {
 public:
  virtual ~MicrosoftOAuthAuthorizing() = default;
  virtual asio::awaitable<MicrosoftDeviceAuthorization> startDeviceAuthorization(std::string clientID,
                                                                                 std::string tenantID,
                                                                                 MicrosoftOAuthNetworkRoute route) = 0;
  // Abandoned by cancelling `cancellation` (CancellationError), before a wait or during one.
  virtual asio::awaitable<MicrosoftOAuthCredential> pollDeviceAuthorization(MicrosoftDeviceAuthorization authorization,
                                                                            std::string clientID, std::string tenantID,
                                                                            MicrosoftOAuthNetworkRoute route,
                                                                            CancellationToken cancellation) = 0;
};

// Where the identity platform lives: settings, so that tests can point the client at a local server.
struct MicrosoftOAuthEndpoints {
  // The login base address, ending in "/". Must be https, except on a loopback host (a local test server).
  std::string loginBaseUrl = "https://login.microsoftonline.com/";
  // The mail resource in front of the IMAP and SMTP scopes.
  std::string mailResource = "https://outlook.office.com";
};

// Obtains Microsoft tokens: device-code sign-in, polling, and refresh. Holds no tokens and no per-account state,
// never writes to the keychain, and may run any number of calls at once (it has no mutable state).
//
// Failures: MicrosoftOAuthError as mapped below; transport failures and the DecodingError of a success reply that
// cannot be read reach the caller unchanged.
class MicrosoftOAuthClient final : public MicrosoftOAuthAuthorizing, public MicrosoftOAuthTokenRefreshing {
 public:
  using Now = std::function<Timestamp()>;

  // `sleeper` paces the polls (monotonic time); `now` dates expiries and is compared with them.
  MicrosoftOAuthClient(std::shared_ptr<MicrosoftOAuthHTTPTransport> transport, Now now,
                       std::shared_ptr<Sleeper> sleeper, MicrosoftOAuthEndpoints endpoints = MicrosoftOAuthEndpoints());

  asio::awaitable<MicrosoftDeviceAuthorization> startDeviceAuthorization(std::string clientID, std::string tenantID,
                                                                         MicrosoftOAuthNetworkRoute route) override;
  asio::awaitable<MicrosoftOAuthCredential> pollDeviceAuthorization(MicrosoftDeviceAuthorization authorization,
                                                                    std::string clientID, std::string tenantID,
                                                                    MicrosoftOAuthNetworkRoute route,
                                                                    CancellationToken cancellation) override;
  asio::awaitable<MicrosoftOAuthCredential> refreshCredential(MicrosoftOAuthCredential credential, std::string clientID,
                                                              std::string tenantID) override;

  // The base address, the tenant (trimmed; "common" when empty; percent-encoded), "/oauth2/v2.0/" and the endpoint
  // name ("devicecode" or "token"). Throws invalidServerResponse when that is no acceptable URL.
  std::string endpointURL(std::string_view tenantID, std::string_view endpoint) const;
  // The credential of a token reply; the reply's "refresh_token" when present (even empty), else `carried`.
  // Throws refreshTokenMissing when that is absent or empty.
  // Lifetimes are bounded to 0...90 days before they date anything.
  MicrosoftOAuthCredential makeCredential(std::string_view body, std::optional<std::string> carried) const;
  // The sign-in a device-code reply starts; its polling interval is bounded to 0...600 seconds, its lifetime as a
  // token's. Throws DecodingError, or invalidServerResponse when the verification address is no URL.
  MicrosoftDeviceAuthorization makeDeviceAuthorization(std::string_view body) const;
  // The error a reply that is not a success stands for: its "error" and "error_description", or
  // invalidServerResponse when it has none.
  static MicrosoftOAuthError replyError(std::string_view body);
  // "offline_access", then the IMAP and the SMTP scope of the mail resource, separated by single spaces.
  std::string scope() const;

 private:
  std::shared_ptr<MicrosoftOAuthHTTPTransport> transport_;
  Now now_;
  std::shared_ptr<Sleeper> sleeper_;
  MicrosoftOAuthEndpoints endpoints_;
};

}  // namespace tolvanic
