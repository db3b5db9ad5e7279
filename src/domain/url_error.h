#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

namespace tolvanic {

// Failure codes of URL loading, with the numbers the failure classes are defined
// over. Linux code reports them as UrlError, or as std::system_error with a code
// that urlErrorCode() maps (errno values, Asio's resolver and stream codes, libcurl
// codes through curlErrorCategory()).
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

// An error of URL loading carrying its code.
class UrlError : public std::runtime_error {
 public:
  explicit UrlError(UrlErrorCode code, const std::string& detail = {});

  UrlErrorCode code;
};

// The category of libcurl's CURLcode values: the HTTP layer throws
// std::system_error(makeCurlErrorCode(rc), context) for a failed transfer.
const std::error_category& curlErrorCategory();
std::error_code makeCurlErrorCode(int curlCode);

// The URL error that a platform error code means, or nothing when the code is not
// an error of networking (a missing file, a database error, ...). Table in the source.
std::optional<UrlErrorCode> urlErrorCode(const std::error_code& code);

}  // namespace tolvanic
