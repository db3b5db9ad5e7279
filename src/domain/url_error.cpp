#include "domain/url_error.h"

#include <asio/error.hpp>
#include <curl/curl.h>

#include <cerrno>
#include <netdb.h>

namespace tolvanic {
namespace {

std::string urlErrorMessage(UrlErrorCode code, const std::string& detail) {
  std::string message = "URL error " + std::to_string(static_cast<int>(code));
  if (!detail.empty()) message += ": " + detail;
  return message;
}

class CurlErrorCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "curl"; }
  std::string message(int value) const override { return "libcurl error " + std::to_string(value); }
};

// What the URL error codes mean on Linux. The left column is the code the failure
// classes are defined over; the right the errors that say the same thing here.
//
//  URL error                    | errno (system/generic)         | Asio                          | libcurl
//  -----------------------------+--------------------------------+-------------------------------+-----------------------------
//  notConnectedToInternet -1009 | ENETUNREACH, ENETDOWN          | network_unreachable, _down    | -
//  networkConnectionLost  -1005 | ECONNRESET, ECONNABORTED,      | connection_reset, _aborted,   | SEND_ERROR, RECV_ERROR,
//                               | EPIPE, ENOTCONN                | broken_pipe, eof (misc)       | GOT_NOTHING, PARTIAL_FILE
//  cannotConnectToHost    -1004 | ECONNREFUSED, EHOSTUNREACH,    | connection_refused,           | COULDNT_CONNECT
//                               | EHOSTDOWN                      | host_unreachable              |
//  cannotFindHost         -1003 | -                              | netdb host_not_found          | COULDNT_RESOLVE_HOST,
//                               |                                |                               | COULDNT_RESOLVE_PROXY
//  dnsLookupFailed        -1006 | -                              | netdb try_again, no_data,     | -
//                               |                                | no_recovery                   |
//  timedOut               -1001 | ETIMEDOUT                      | timed_out                     | OPERATION_TIMEDOUT
//  dataNotAllowed         -1020 | (cellular data switched off: no counterpart on Linux)
//  internationalRoamingOff-1018 | (no counterpart)
//  callIsActive           -1019 | (no counterpart)
//  resourceUnavailable    -1008 | (no counterpart)
//  cancelled               -999 | ECANCELED                      | operation_aborted             | ABORTED_BY_CALLBACK
//  userCancelledAuth...   -1012 | (an authentication dialog: no counterpart)
//  userAuthenticationReq. -1013 | -                              | -                             | LOGIN_DENIED, AUTH_ERROR
//  secureConnectionFailed -1200 | -                              | -                             | SSL_CONNECT_ERROR
//  serverCertificateUntr. -1202 | -                              | -                             | PEER_FAILED_VERIFICATION
//  badURL                 -1000 | -                              | -                             | URL_MALFORMAT
//  unsupportedURL         -1002 | -                              | -                             | UNSUPPORTED_PROTOCOL
//  httpTooManyRedirects   -1007 | -                              | -                             | TOO_MANY_REDIRECTS
//  badServerResponse      -1011 | -                              | -                             | WEIRD_SERVER_REPLY
//  dataLengthExceedsMax.  -1103 | -                              | -                             | FILESIZE_EXCEEDED
//  unknown                   -1 | -                              | -                             | any other CURLcode
//
// Asio's socket errors are errno values (in its own "asio.system" category), so the
// errno column covers them. Any other errno is not a networking error.

std::optional<UrlErrorCode> fromErrno(int value) {
  switch (value) {
    case ENETUNREACH:
    case ENETDOWN:
      return UrlErrorCode::notConnectedToInternet;
    case ECONNRESET:
    case ECONNABORTED:
    case EPIPE:
    case ENOTCONN:
      return UrlErrorCode::networkConnectionLost;
    case ECONNREFUSED:
    case EHOSTUNREACH:
    case EHOSTDOWN:
      return UrlErrorCode::cannotConnectToHost;
    case ETIMEDOUT:
      return UrlErrorCode::timedOut;
    case ECANCELED:
      return UrlErrorCode::cancelled;
    default:
      return std::nullopt;
  }
}

std::optional<UrlErrorCode> fromNetdb(int value) {
  switch (value) {
    case HOST_NOT_FOUND:
      return UrlErrorCode::cannotFindHost;
    case TRY_AGAIN:
    case NO_DATA:
    case NO_RECOVERY:
      return UrlErrorCode::dnsLookupFailed;
    default:
      return std::nullopt;
  }
}

UrlErrorCode fromCurl(int value) {
  switch (static_cast<CURLcode>(value)) {
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return UrlErrorCode::networkConnectionLost;
    case CURLE_COULDNT_CONNECT:
      return UrlErrorCode::cannotConnectToHost;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return UrlErrorCode::cannotFindHost;
    case CURLE_OPERATION_TIMEDOUT:
      return UrlErrorCode::timedOut;
    case CURLE_ABORTED_BY_CALLBACK:
      return UrlErrorCode::cancelled;
    case CURLE_LOGIN_DENIED:
    case CURLE_AUTH_ERROR:
      return UrlErrorCode::userAuthenticationRequired;
    case CURLE_SSL_CONNECT_ERROR:
      return UrlErrorCode::secureConnectionFailed;
    case CURLE_PEER_FAILED_VERIFICATION:
      return UrlErrorCode::serverCertificateUntrusted;
    case CURLE_URL_MALFORMAT:
      return UrlErrorCode::badURL;
    case CURLE_UNSUPPORTED_PROTOCOL:
      return UrlErrorCode::unsupportedURL;
    case CURLE_TOO_MANY_REDIRECTS:
      return UrlErrorCode::httpTooManyRedirects;
    case CURLE_WEIRD_SERVER_REPLY:
      return UrlErrorCode::badServerResponse;
    case CURLE_FILESIZE_EXCEEDED:
      return UrlErrorCode::dataLengthExceedsMaximum;
    default:
      return UrlErrorCode::unknown;
  }
}

}  // namespace

UrlError::UrlError(UrlErrorCode code, const std::string& detail)
    : std::runtime_error(urlErrorMessage(code, detail)), code(code) {}

const std::error_category& curlErrorCategory() {
  static const CurlErrorCategory category;
  return category;
}

std::error_code makeCurlErrorCode(int curlCode) { return {curlCode, curlErrorCategory()}; }

std::optional<UrlErrorCode> urlErrorCode(const std::error_code& code) {
  if (!code) return std::nullopt;
  const std::error_category& category = code.category();
  if (category == curlErrorCategory()) return fromCurl(code.value());
  if (category == std::system_category() || category == std::generic_category() || category == asio::system_category())
    return fromErrno(code.value());
  if (category == asio::error::get_netdb_category()) return fromNetdb(code.value());
  if (category == asio::error::get_misc_category() && code == asio::error::eof)
    return UrlErrorCode::networkConnectionLost;
  return std::nullopt;
}

}  // namespace tolvanic
