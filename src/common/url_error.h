#pragma once

#include <optional>
#include <system_error>

namespace tolvanic {

// Failure codes of URL loading, with the numbers the failure classes are defined
// over. The layers that meet network failures say which code each of their errors
// stands for (UrlErrorCodeCarrying); system errors with an errno value map through
// urlErrorCode().
enum class UrlErrorCode : int {
  unknown = -1,
  cancelled = -999,
  badURL = -1000,
  timedOut = -1001,
  unsupportedURL = -1002,
  cannotFindHost = -1003,
  cannotConnectToHost = -1004,
  networkConnectionLost = -1005,
  dnsLookupFailed = -1006,
  httpTooManyRedirects = -1007,
  resourceUnavailable = -1008,
  notConnectedToInternet = -1009,
  badServerResponse = -1011,
  userCancelledAuthentication = -1012,
  userAuthenticationRequired = -1013,
  internationalRoamingOff = -1018,
  callIsActive = -1019,
  dataNotAllowed = -1020,
  dataLengthExceedsMaximum = -1103,
  secureConnectionFailed = -1200,
  serverCertificateUntrusted = -1202,
};

// An error of this system that may stand for a failure of URL loading. The layer
// raising it knows what it means (a refused connection, a refused login, ...) and
// says so here; nothing when it is not a failure of networking.
class UrlErrorCodeCarrying {
 public:
  virtual std::optional<UrlErrorCode> urlErrorCode() const noexcept = 0;

 protected:
  ~UrlErrorCodeCarrying() = default;
};

// The URL error that a system error code means, or nothing when the code is not an
// error of networking (a missing file, a database error, ...). Knows errno values
// and, by category name, Asio's socket, resolver and stream codes, so that the value
// types need not link Asio. Table in the source.
std::optional<UrlErrorCode> urlErrorCode(const std::error_code& code);

}  // namespace tolvanic
