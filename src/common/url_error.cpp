#include "common/url_error.h"

#include <cerrno>
#include <string_view>

namespace tolvanic {
namespace {

// What the URL error codes mean on Linux. The left column is the code the failure
// classes are defined over; the right the errors that say the same thing here. The
// libcurl column is applied where those errors arise (HttpTransportError); the mail
// and SOCKS5 clients name their codes by their own error kinds.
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
// Asio's socket errors are errno values in its own "asio.system" category, so the
// errno column covers them. Any other errno is not a networking error. Asio's
// categories are known by name, and its resolver ("netdb") and stream ("misc")
// codes by their values, which are
// netdb.h's HOST_NOT_FOUND (1), TRY_AGAIN (2), NO_RECOVERY (3), NO_DATA (4) and
// misc eof (2).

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

std::optional<UrlErrorCode> fromAsioNetdb(int value) {
  switch (value) {
    case 1:  // host_not_found
      return UrlErrorCode::cannotFindHost;
    case 2:  // try_again
    case 3:  // no_recovery
    case 4:  // no_data
      return UrlErrorCode::dnsLookupFailed;
    default:
      return std::nullopt;
  }
}

constexpr int asioMiscEof = 2;

}  // namespace

std::optional<UrlErrorCode> urlErrorCode(const std::error_code& code) {
  if (!code) return std::nullopt;
  const std::error_category& category = code.category();
  const std::string_view name = category.name();
  if (category == std::system_category() || category == std::generic_category() || name == "asio.system")
    return fromErrno(code.value());
  if (name == "asio.netdb") return fromAsioNetdb(code.value());
  if (name == "asio.misc" && code.value() == asioMiscEof) return UrlErrorCode::networkConnectionLost;
  return std::nullopt;
}

}  // namespace tolvanic
