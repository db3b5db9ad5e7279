#include "mailproto/mail_transport.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>

#include <cerrno>
#include <array>
#include <functional>
#include <system_error>
#include <utility>

#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/ssl.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "async/asio_cancellation.h"
#include "async/timeout.h"
#include "mailproto/mail_tls_context.h"

namespace tolvanic {

namespace {

using tcp = asio::ip::tcp;
using TlsStream = asio::ssl::stream<tcp::socket>;

auto redirect(std::error_code& ec) { return asio::redirect_error(asio::use_awaitable, ec); }

bool isConnectionLoss(const std::error_code& ec) {
  return ec == asio::error::eof || ec == asio::error::connection_reset || ec == asio::error::broken_pipe ||
         ec == asio::error::connection_aborted || ec == asio::error::not_connected ||
         ec == asio::error::bad_descriptor || ec == asio::ssl::error::stream_truncated;
}

[[noreturn]] void throwCancelled() { throw CancellationError(); }

MailTransportErrorKind connectFailureKind(const std::error_code& ec) {
  if (ec == asio::error::connection_refused) return MailTransportErrorKind::connectionRefused;
  if (ec == asio::error::timed_out) return MailTransportErrorKind::timedOut;
  if (ec == asio::error::network_unreachable || ec == asio::error::host_unreachable ||
      ec == asio::error::network_down || ec == asio::error::address_family_not_supported)
    return MailTransportErrorKind::hostUnreachable;
  return MailTransportErrorKind::connectionLost;
}

std::string endpointText(const MailTransportOptions& options) {
  return options.host + ":" + std::to_string(options.port);
}

}  // namespace

bool MailTransportError::isConnectivity() const {
  switch (kind_) {
    case MailTransportErrorKind::connectionRefused:
    case MailTransportErrorKind::hostUnreachable:
    case MailTransportErrorKind::timedOut:
    case MailTransportErrorKind::nameLookup:
    case MailTransportErrorKind::connectionLost:
      return true;
    default:
      return false;
  }
}

std::optional<UrlErrorCode> MailTransportError::urlErrorCode() const noexcept {
  switch (kind_) {
    case MailTransportErrorKind::connectionRefused:
    case MailTransportErrorKind::hostUnreachable:
      return UrlErrorCode::cannotConnectToHost;
    case MailTransportErrorKind::timedOut:
      return UrlErrorCode::timedOut;
    case MailTransportErrorKind::nameLookup:
      return UrlErrorCode::cannotFindHost;
    case MailTransportErrorKind::tlsHandshake:
      return UrlErrorCode::secureConnectionFailed;
    case MailTransportErrorKind::tlsVerification:
      return UrlErrorCode::serverCertificateUntrusted;
    case MailTransportErrorKind::connectionLost:
      return UrlErrorCode::networkConnectionLost;
    case MailTransportErrorKind::lineTooLong:
      return UrlErrorCode::badServerResponse;
    case MailTransportErrorKind::invalidState:
      return std::nullopt;
  }
  return std::nullopt;
}

std::string_view toString(MailTransportErrorKind kind) {
  switch (kind) {
    case MailTransportErrorKind::connectionRefused:
      return "connectionRefused";
    case MailTransportErrorKind::hostUnreachable:
      return "hostUnreachable";
    case MailTransportErrorKind::timedOut:
      return "timedOut";
    case MailTransportErrorKind::nameLookup:
      return "nameLookup";
    case MailTransportErrorKind::tlsHandshake:
      return "tlsHandshake";
    case MailTransportErrorKind::tlsVerification:
      return "tlsVerification";
    case MailTransportErrorKind::connectionLost:
      return "connectionLost";
    case MailTransportErrorKind::lineTooLong:
      return "lineTooLong";
    case MailTransportErrorKind::invalidState:
      return "invalidState";
  }
  return "unknown";
}

struct MailTransport::Impl {
  Impl(asio::any_io_executor ex, MailTransportOptions opts)
      : executor(std::move(ex)),
        options(std::move(opts)),
        sleeper(options.sleeper ? *options.sleeper : steadyTimerSleeper()),
        socket(executor) {}

  asio::any_io_executor executor;
  MailTransportOptions options;
  Sleeper& sleeper;
  tcp::socket socket;                              // used until TLS starts
  std::shared_ptr<asio::ssl::context> tlsContext;  // shared by the process (mail_tls_context.h)
  std::unique_ptr<TlsStream> tls;                  // owns the socket once TLS started
  std::string input;                               // received, not yet consumed: input[inputStart..]
  std::size_t inputStart = 0;
  std::size_t lineScanned = 0;  // bytes after inputStart already known to hold no '\n'
  bool closed = false;

  tcp::socket& lowest() { return tls ? tls->next_layer() : socket; }

  void close() {
    closed = true;
    std::error_code ignored;
    lowest().close(ignored);
  }

  [[noreturn]] void fail(MailTransportErrorKind kind, const std::string& message) {
    close();
    throw MailTransportError(kind, message);
  }

  void ensureOpen() {
    if (closed) throw MailTransportError(MailTransportErrorKind::connectionLost, "connection is closed");
  }

  std::chrono::milliseconds timeoutOr(std::optional<std::chrono::milliseconds> t) const {
    return t ? *t : options.ioTimeout;
  }

  // Runs `operation(token)` within `limit` of the sleeper's time; running out closes the connection and throws
  // timedOut. Cancellation of `token` passes through as CancellationError.
  template <typename Operation>
  asio::awaitable<void> timed(Operation& operation, std::chrono::milliseconds limit, const CancellationToken& token,
                              const std::string& what) {
    try {
      co_await withTimeout(std::ref(operation), limit, sleeper, token);
    } catch (const TimeoutError&) {
      fail(MailTransportErrorKind::timedOut, what + " timed out");
    }
  }

  // Turns the outcome of a read/write into an exception: cancellation (time-outs included) or loss.
  void checkIo(const std::error_code& ec, const CancellationToken& token, const char* what) {
    if (!ec) return;
    if (token.isCancelled() || (ec == asio::error::operation_aborted && !closed)) {
      close();
      throwCancelled();
    }
    if (ec == asio::error::operation_aborted)
      throw MailTransportError(MailTransportErrorKind::connectionLost, "connection closed");
    if (isConnectionLoss(ec)) fail(MailTransportErrorKind::connectionLost, "connection lost: " + ec.message());
    fail(MailTransportErrorKind::connectionLost, std::string(what) + " failed: " + ec.message());
  }

  void makeTlsContext() {
    try {
      tlsContext = sharedMailTlsContext(options.extraCaFile);
    } catch (const MailTransportError& e) {
      fail(e.kind(), e.what());
    }
  }

  // Binds SNI and the name check to tlsServerName, never to the dialled host.
  void configureServerName(SSL* ssl) {
    const std::string& name = options.tlsServerName;
    if (name.empty())
      fail(MailTransportErrorKind::tlsHandshake, "no TLS server name to verify the certificate against");
    std::error_code ec;
    asio::ip::make_address(name, ec);
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    if (!ec) {
      X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str());
      return;
    }
    SSL_set_tlsext_host_name(ssl, name.c_str());
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    X509_VERIFY_PARAM_set1_host(param, name.c_str(), name.size());
  }

  asio::awaitable<void> handshake(CancellationToken token) {
    if (!tlsContext) makeTlsContext();
    tls = std::make_unique<TlsStream>(std::move(socket), *tlsContext);
    configureServerName(tls->native_handle());
    std::error_code ec;
    {
      auto cancellation = cancelOnCancellation(token, lowest());
      co_await tls->async_handshake(asio::ssl::stream_base::client, redirect(ec));
      if (!ec) co_return;
    }
    if (ec == asio::error::operation_aborted || token.isCancelled()) {
      close();
      throwCancelled();
    }
    long verify = SSL_get_verify_result(tls->native_handle());
    if (verify != X509_V_OK)
      fail(MailTransportErrorKind::tlsVerification,
           "certificate of " + options.tlsServerName + " not trusted: " + X509_verify_cert_error_string(verify));
    if (isConnectionLoss(ec))
      fail(MailTransportErrorKind::tlsHandshake, "connection lost during TLS handshake: " + ec.message());
    fail(MailTransportErrorKind::tlsHandshake, "TLS handshake failed: " + ec.message());
  }

  // Name look-up, TCP connect and (for implicit TLS) the handshake, all within connectTimeout.
  asio::awaitable<void> dial(CancellationToken token) {
    token.throwIfCancelled();
    auto attempt = [this](CancellationToken token) { return dialOnce(std::move(token)); };
    co_await timed(attempt, options.connectTimeout, token, "connecting to " + endpointText(options));
  }

  asio::awaitable<void> dialOnce(CancellationToken token) {
    tcp::resolver resolver(executor);
    std::error_code ec;
    tcp::resolver::results_type endpoints;
    {
      auto cancellation = cancelOnCancellation(token, resolver);
      endpoints = co_await resolver.async_resolve(options.host, std::to_string(options.port),
                                                  tcp::resolver::numeric_service, redirect(ec));
    }
    if (ec == asio::error::operation_aborted || token.isCancelled()) {
      close();
      throwCancelled();
    }
    if (ec || endpoints.empty())
      fail(MailTransportErrorKind::nameLookup, "cannot resolve " + options.host + ": " + ec.message());

    std::error_code last;
    for (const auto& entry : endpoints) {
      std::error_code ignored;
      socket.close(ignored);
      auto cancellation = cancelOnCancellation(token, socket);
      co_await socket.async_connect(entry.endpoint(), redirect(last));
      if (!last) break;
      if (last == asio::error::operation_aborted || token.isCancelled()) {
        close();
        throwCancelled();
      }
    }
    if (last) fail(connectFailureKind(last), "cannot connect to " + endpointText(options) + ": " + last.message());
    socket.set_option(tcp::no_delay(true), ec);
    if (options.security == MailTransportSecurity::implicitTls) co_await handshake(token);
  }

  asio::awaitable<void> fill(std::chrono::milliseconds timeout, const CancellationToken& token) {
    ensureOpen();
    token.throwIfCancelled();
    if (inputStart > 0 && inputStart * 2 >= input.size()) {
      input.erase(0, inputStart);
      inputStart = 0;
    }
    std::array<char, 16384> chunk;
    std::size_t n = 0;
    auto read = [this, &chunk, &n](CancellationToken token) -> asio::awaitable<void> {
      std::error_code ec;
      auto cancellation = cancelOnCancellation(token, lowest());
      if (tls)
        n = co_await tls->async_read_some(asio::buffer(chunk), redirect(ec));
      else
        n = co_await socket.async_read_some(asio::buffer(chunk), redirect(ec));
      checkIo(ec, token, "read");
    };
    if (timeout == MailTransport::unbounded)
      co_await read(token);
    else
      co_await timed(read, timeout, token, "read");
    input.append(chunk.data(), n);
  }

  std::size_t buffered() const { return input.size() - inputStart; }

  std::string take(std::size_t count) {
    std::string out = input.substr(inputStart, count);
    inputStart += count;
    lineScanned = 0;
    if (inputStart == input.size()) {
      input.clear();
      inputStart = 0;
    }
    return out;
  }
};

MailTransport::MailTransport(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
MailTransport::~MailTransport() = default;

asio::awaitable<std::unique_ptr<MailTransport>> MailTransport::connect(asio::any_io_executor executor,
                                                                       MailTransportOptions options,
                                                                       CancellationToken token) {
  auto impl = std::make_unique<Impl>(std::move(executor), std::move(options));
  co_await impl->dial(token);
  co_return std::unique_ptr<MailTransport>(new MailTransport(std::move(impl)));
}

asio::awaitable<void> MailTransport::startTls(CancellationToken token) {
  impl_->ensureOpen();
  if (impl_->tls) impl_->fail(MailTransportErrorKind::invalidState, "connection already uses TLS");
  if (impl_->buffered() > 0)
    impl_->fail(MailTransportErrorKind::invalidState, "server sent data before the TLS handshake");
  auto handshake = [this](CancellationToken token) { return impl_->handshake(std::move(token)); };
  co_await impl_->timed(handshake, impl_->options.connectTimeout, token, "TLS handshake");
}

asio::awaitable<std::string> MailTransport::readLine(std::optional<std::chrono::milliseconds> timeout,
                                                     CancellationToken token) {
  Impl& d = *impl_;
  for (;;) {
    const std::size_t from = d.inputStart + d.lineScanned;
    const std::size_t lf = d.input.find('\n', from);
    if (lf != std::string::npos) {
      std::string line = d.take(lf - d.inputStart + 1);
      line.pop_back();
      if (!line.empty() && line.back() == '\r') line.pop_back();
      co_return line;
    }
    d.lineScanned = d.buffered();
    if (d.lineScanned > d.options.maxLineLength)
      d.fail(MailTransportErrorKind::lineTooLong,
             "line longer than " + std::to_string(d.options.maxLineLength) + " bytes");
    co_await d.fill(d.timeoutOr(timeout), token);
  }
}

asio::awaitable<std::string> MailTransport::readExactly(std::size_t count,
                                                        std::optional<std::chrono::milliseconds> timeout,
                                                        CancellationToken token) {
  Impl& d = *impl_;
  while (d.buffered() < count) co_await d.fill(d.timeoutOr(timeout), token);
  co_return d.take(count);
}

asio::awaitable<std::string> MailTransport::readSome(std::optional<std::chrono::milliseconds> timeout,
                                                     CancellationToken token) {
  Impl& d = *impl_;
  if (d.buffered() == 0) co_await d.fill(d.timeoutOr(timeout), token);
  co_return d.take(d.buffered());
}

asio::awaitable<void> MailTransport::write(std::string data, std::optional<std::chrono::milliseconds> timeout,
                                           CancellationToken token) {
  Impl& d = *impl_;
  d.ensureOpen();
  token.throwIfCancelled();
  auto send = [&d, &data](CancellationToken token) -> asio::awaitable<void> {
    std::error_code ec;
    auto cancellation = cancelOnCancellation(token, d.lowest());
    if (d.tls)
      co_await asio::async_write(*d.tls, asio::buffer(data), redirect(ec));
    else
      co_await asio::async_write(d.socket, asio::buffer(data), redirect(ec));
    d.checkIo(ec, token, "write");
  };
  co_await d.timed(send, d.timeoutOr(timeout), token, "write");
}

asio::awaitable<std::unique_ptr<MailTransport>> MailTransport::connect(asio::any_io_executor executor,
                                                                       MailTransportOptions options) {
  const CancellationToken never;
  return connect(std::move(executor), std::move(options), never);
}

asio::awaitable<void> MailTransport::startTls() {
  const CancellationToken never;
  return startTls(never);
}

asio::awaitable<std::string> MailTransport::readLine(std::optional<std::chrono::milliseconds> timeout) {
  const CancellationToken never;
  return readLine(timeout, never);
}

asio::awaitable<std::string> MailTransport::readExactly(std::size_t count,
                                                        std::optional<std::chrono::milliseconds> timeout) {
  const CancellationToken never;
  return readExactly(count, timeout, never);
}

asio::awaitable<std::string> MailTransport::readSome(std::optional<std::chrono::milliseconds> timeout) {
  const CancellationToken never;
  return readSome(timeout, never);
}

asio::awaitable<void> MailTransport::write(std::string data, std::optional<std::chrono::milliseconds> timeout) {
  const CancellationToken never;
  return write(std::move(data), timeout, never);
}

void MailTransport::close() { impl_->close(); }
bool MailTransport::isOpen() const { return !impl_->closed && impl_->lowest().is_open(); }
bool MailTransport::isLive() const {
  if (!isOpen()) return false;
  pollfd watched{};
  watched.fd = impl_->lowest().native_handle();
  watched.events = POLLIN | POLLRDHUP;
  if (::poll(&watched, 1, 0) < 0) return errno == EINTR;
  return (watched.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) == 0;
}
bool MailTransport::isTls() const { return impl_->tls != nullptr; }
const MailTransportOptions& MailTransport::options() const { return impl_->options; }
asio::any_io_executor MailTransport::executor() const { return impl_->executor; }

}  // namespace tolvanic
