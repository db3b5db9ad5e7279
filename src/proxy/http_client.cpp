/*
 * Runs one HTTP exchange on a fresh libcurl easy handle and turns the outcome into an HttpResponse
 * or an exception. send() moves the blocking perform() onto the worker executor and ties the token
 * to an atomic flag. While perform() sits in easy_perform, libcurl calls back into this code:
 * onHeader and onBody fill the Exchange, and onProgress reads the flag to stop the transfer. The
 * result code is then sorted: a cancel first, next an oversized answer, then other failures
 * through kindOf. Requests share no handle, so the one-time library initialisation is the only
 * step that needs guarding.
 */
#include "proxy/http_client.h"

#include "async/offload.h"
#include "proxy/curl_library.h"

#include <memory>
#include <mutex>

namespace tolvanic {

// Finer than kindOf: a lost connection and a refused login both have the kind `failed` but get
// different URL errors here. A code not listed gives `unknown`, so the optional is never empty.
std::optional<UrlErrorCode> HttpTransportError::urlErrorCode() const noexcept {
  switch (static_cast<CURLcode>(curlCode_)) {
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
namespace {

// libcurl, loaded and initialised once; a library that cannot be loaded fails the request.
const CurlLibrary& initialisedCurl() {
  const CurlLibrary* curl = nullptr;
  try {
    curl = &curlLibrary();
  } catch (const std::exception& error) {
    throw HttpTransportError(HttpTransportError::Kind::failed, CURLE_FAILED_INIT, error.what());
  }
  // Workers may arrive here together. call_once lets one of them initialise libcurl and holds the
  // others back until that is done, so no easy handle is made before it.
  static std::once_flag once;
  std::call_once(once, [curl] { curl->global_init(CURL_GLOBAL_DEFAULT); });
  return *curl;
}

// What one perform() call shares with its callbacks, which get it as their void* context. It lives
// on perform()'s stack and so must not be used after that call returns.
struct Exchange {
  HttpResponse response;
  std::size_t limit = 0;
  bool tooLarge = false;
  const std::atomic<bool>* cancelled = nullptr;
};

size_t onBody(char* data, size_t size, size_t count, void* context) {
  auto* exchange = static_cast<Exchange*>(context);
  size_t bytes = size * count;
  // The cap is tested before appending, so the body never grows past it. With a limit of 10 and 8
  // bytes held, 3 more make 11 and end the transfer, while 2 more still fit. A limit of 0 refuses
  // the first body byte.
  if (exchange->response.body.size() + bytes > exchange->limit) {
    // libcurl reports a short return as CURLE_WRITE_ERROR, and this flag lets perform() tell the
    // cap from other write errors.
    exchange->tooLarge = true;
    return 0;  // aborts the transfer
  }
  exchange->response.body.append(data, bytes);
  return bytes;
}

// libcurl passes one complete header line per call, status lines and the closing blank line
// included. The blank line has no colon and is ignored. The full size must be returned even for
// ignored lines, or libcurl aborts the transfer.
size_t onHeader(char* data, size_t size, size_t count, void* context) {
  auto* exchange = static_cast<Exchange*>(context);
  std::string line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.rfind("HTTP/", 0) == 0) {
    exchange->response.headers.clear();  // a new response (after a redirect or 100 Continue)
  } else if (auto colon = line.find(':'); colon != std::string::npos) {
    auto value = line.substr(colon + 1);
    // For a value of nothing but blanks the search gives npos, and erasing that many characters
    // leaves an empty value.
    value.erase(0, value.find_first_not_of(" \t"));
    exchange->response.headers.emplace_back(line.substr(0, colon), value);
  }
  return size * count;
}

// A non-zero return makes libcurl stop with CURLE_ABORTED_BY_CALLBACK, which perform() turns into
// CancellationError.
int onProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Exchange*>(context)->cancelled->load() ? 1 : 0;
}

// Groups libcurl's codes into the coarse kinds. Cancelled and oversized transfers never get here,
// because perform() throws for them first.
HttpTransportError::Kind kindOf(CURLcode code) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return HttpTransportError::Kind::invalidRequest;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return HttpTransportError::Kind::cannotResolveHost;
    case CURLE_COULDNT_CONNECT:
    case CURLE_PROXY:
      return HttpTransportError::Kind::cannotConnect;
    case CURLE_OPERATION_TIMEDOUT:
      return HttpTransportError::Kind::timedOut;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
      return HttpTransportError::Kind::tlsFailure;
    default:
      return HttpTransportError::Kind::failed;
  }
}

using Easy = std::unique_ptr<CURL, void (*)(CURL*)>;
using HeaderList = std::unique_ptr<curl_slist, void (*)(curl_slist*)>;

}  // namespace

HttpResponse HttpClient::perform(const HttpRequest& request, const std::atomic<bool>& cancelled) {
  const CurlLibrary& api = initialisedCurl();
  Easy easy(api.easy_init(), api.easy_cleanup);
  if (!easy) throw HttpTransportError(HttpTransportError::Kind::failed, CURLE_FAILED_INIT, "curl_easy_init failed");
  CURL* curl = easy.get();
  Exchange exchange;
  exchange.limit = request.maxResponseBytes;
  exchange.cancelled = &cancelled;
  char errorText[CURL_ERROR_SIZE] = {};

  api.easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  api.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are limited as well, so a followed Location header cannot lead to another scheme
  // such as file or ftp.
  api.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  api.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
  api.easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  // Keeps libcurl from using signals for its timeouts, which would not be sound with requests
  // running on worker threads.
  api.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  api.easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  api.easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  // An answer that announces a length over the cap is refused with its headers; one that does not is cut off as
  // soon as its body passes the cap (onBody).
  if (request.maxResponseBytes > 0)
    api.easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxResponseBytes));
  api.easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
  api.easy_setopt(curl, CURLOPT_WRITEDATA, &exchange);
  api.easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
  api.easy_setopt(curl, CURLOPT_HEADERDATA, &exchange);
  // Progress calls are off by default. Without this line onProgress would not run and a cancel
  // would go unnoticed until the transfer ended.
  api.easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  api.easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
  api.easy_setopt(curl, CURLOPT_XFERINFODATA, &exchange);

  std::string proxy;
  if (request.socksProxy) {
    proxy = "socks5h://" + request.socksProxy->host + ":" + std::to_string(request.socksProxy->port);
    if (request.socksProxy->username)
      api.easy_setopt(curl, CURLOPT_PROXYUSERNAME, request.socksProxy->username->c_str());
    if (request.socksProxy->password)
      api.easy_setopt(curl, CURLOPT_PROXYPASSWORD, request.socksProxy->password->c_str());
  }
  // An empty proxy also keeps curl away from http_proxy and friends in the environment.
  api.easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
  if (request.caFile) api.easy_setopt(curl, CURLOPT_CAINFO, request.caFile->c_str());

  HeaderList headers(nullptr, api.slist_free_all);
  for (const auto& [name, value] : request.headers) {
    // "Name;" is curl's way to send a header with an empty value.
    auto line = value.empty() ? name + ";" : name + ": " + value;
    // slist_append returns the head of the list, so ownership is released for the call and taken
    // back from its result. libcurl keeps a pointer to this list and does not copy it, so it must
    // live until easy_perform returns.
    headers.reset(api.slist_append(headers.release(), line.c_str()));
  }
  api.easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  if (request.body) {
    // The explicit size lets the body contain zero bytes, since libcurl would otherwise measure it
    // with strlen. The data is not copied either, so request.body must stay unchanged during the
    // transfer.
    api.easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    api.easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->data());
  }
  // With a body, POSTFIELDS has already selected POST. CUSTOMREQUEST replaces just the verb, so a
  // PUT, or a GET that has a body, keeps its body and goes out under its own name.
  if (request.method == "GET" && !request.body) {
    api.easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else if (request.method != "POST") {
    api.easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  CURLcode code = api.easy_perform(curl);
  // Tested before the other codes, so that a cancel reaches the caller as CancellationError and
  // not as a transport failure.
  if (code == CURLE_ABORTED_BY_CALLBACK && cancelled.load()) throw CancellationError();
  if ((code == CURLE_WRITE_ERROR && exchange.tooLarge) || code == CURLE_FILESIZE_EXCEEDED)
    throw HttpTransportError(HttpTransportError::Kind::responseTooLarge, code,
                             "The response is larger than " + std::to_string(request.maxResponseBytes) + " bytes.");
  // libcurl may leave the error buffer empty, and then the generic text for the code is used.
  if (code != CURLE_OK)
    throw HttpTransportError(kindOf(code), code, errorText[0] ? errorText : api.easy_strerror(code));
  api.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &exchange.response.status);
  return std::move(exchange.response);
}

asio::awaitable<HttpResponse> HttpClient::send(HttpRequest request) {
  const CancellationToken never;
  co_return co_await send(std::move(request), never);
}

asio::awaitable<HttpResponse> HttpClient::send(HttpRequest request, CancellationToken token) {
  // The flag is shared between the cancel callback and the job, so it stays valid for whichever of
  // them lasts longer.
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  // The registration is held in a local so that it stays in place while the response is awaited.
  auto registration = token.onCancel([cancelled] { cancelled->store(true); });
  // The job has its own copy of the request and calls a static function, so it depends on neither
  // this coroutine's frame nor the client object.
  auto work = [request, cancelled]() { return perform(request, *cancelled); };
  auto response = co_await offload(worker_, work, token);
  co_return response;
}

}  // namespace tolvanic
