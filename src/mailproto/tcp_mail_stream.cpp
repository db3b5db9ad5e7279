/*
 * A mail connection is dialled over TCP and wrapped in TLS either at once or later through
 * startTls(). The socket starts in socket_ and moves into tls_ at the handshake, so code that
 * needs the raw socket asks lowest(). Errors while dialling or securing the connection go through
 * fail() or failCancelled(), which close it before throwing; reads and writes hand their error
 * code back and leave the connection open.
 */
#include "mailproto/tcp_mail_stream.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>

#include <cerrno>
#include <string>
#include <utility>

#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/ssl.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "async/asio_cancellation.h"
#include "mailproto/mail_tls_context.h"
#include "mailproto/mail_transport.h"

namespace tolvanic {

namespace {

using tcp = asio::ip::tcp;
using TlsStream = asio::ssl::stream<tcp::socket>;

// The awaited operation stores its error in ec instead of throwing, so ec must outlive the
// operation.
auto redirect(std::error_code& ec) { return asio::redirect_error(asio::use_awaitable, ec); }

bool isConnectionLoss(const std::error_code& ec) {
  return ec == asio::error::eof || ec == asio::error::connection_reset || ec == asio::error::broken_pipe ||
         ec == asio::error::connection_aborted || ec == asio::error::not_connected ||
         ec == asio::error::bad_descriptor || ec == asio::ssl::error::stream_truncated;
}

// Errors not listed here count as connectionLost.
MailTransportErrorKind connectFailureKind(const std::error_code& ec) {
  if (ec == asio::error::connection_refused) return MailTransportErrorKind::connectionRefused;
  if (ec == asio::error::timed_out) return MailTransportErrorKind::timedOut;
  if (ec == asio::error::network_unreachable || ec == asio::error::host_unreachable ||
      ec == asio::error::network_down || ec == asio::error::address_family_not_supported)
    return MailTransportErrorKind::hostUnreachable;
  return MailTransportErrorKind::connectionLost;
}

class TcpMailStream final : public MailStream {
 public:
  explicit TcpMailStream(asio::any_io_executor executor) : executor_(std::move(executor)), socket_(executor_) {}

  asio::awaitable<void> dial(const MailTransportOptions& options, CancellationToken token,
                             std::optional<ConnectionPorts>* connected) {
    tcp::resolver resolver(executor_);
    std::error_code ec;
    tcp::resolver::results_type endpoints;
    {
      auto cancellation = cancelOnCancellation(token, resolver);
      // numeric_service makes the resolver take the port as a number, with no lookup of service
      // names.
      endpoints = co_await resolver.async_resolve(options.host, std::to_string(options.port),
                                                  tcp::resolver::numeric_service, redirect(ec));
    }
    // Cancellation is tested first so that an aborted lookup is not reported as a name failure.
    // The token is asked too, as it may be cancelled just as the lookup ends.
    if (ec == asio::error::operation_aborted || token.isCancelled()) failCancelled();
    if (ec || endpoints.empty())
      fail(MailTransportErrorKind::nameLookup, "cannot resolve " + options.host + ": " + ec.message());

    std::error_code last;
    for (const auto& entry : endpoints) {
      std::error_code ignored;
      // A failed attempt can leave the socket open for the wrong address family, so each address
      // starts with a closed one. If noteOwnPort() does not open it, async_connect does.
      socket_.close(ignored);
      noteOwnPort(entry.endpoint(), connected);
      auto cancellation = cancelOnCancellation(token, socket_);
      co_await socket_.async_connect(entry.endpoint(), redirect(last));
      if (!last) break;
      if (last == asio::error::operation_aborted || token.isCancelled()) failCancelled();
    }
    // The list is not empty, so last holds the outcome of the final attempt. If the first address
    // refuses and the second is unreachable, the caller sees hostUnreachable.
    if (last) {
      if (connected) connected->reset();  // no peer took the connection: nobody can tell more of it
      fail(connectFailureKind(last), "cannot connect to " + shownServer(options) + ": " + last.message());
    }
    // Without this, a short command could be held back until earlier data is acknowledged. A
    // failure to set it does not end the connection.
    socket_.set_option(tcp::no_delay(true), ec);
    if (options.security == MailTransportSecurity::implicitTls) co_await handshake(options, token);
  }

  asio::awaitable<std::size_t> readSome(asio::mutable_buffer buffer, std::error_code& error,
                                        CancellationToken token) override {
    // Lives until the read ends, because the handler is bound to its slot.
    const TokenSlot cancellation(token, executor_);
    auto use = asio::bind_cancellation_slot(cancellation.slot(), redirect(error));
    if (tls_) co_return co_await tls_->async_read_some(buffer, use);
    co_return co_await socket_.async_read_some(buffer, use);
  }

  // async_write continues until all of data is sent or an error occurs. The buffer does not own
  // its bytes, so the caller must keep them until then.
  asio::awaitable<void> write(asio::const_buffer data, std::error_code& error, CancellationToken token) override {
    const TokenSlot cancellation(token, executor_);
    auto use = asio::bind_cancellation_slot(cancellation.slot(), redirect(error));
    if (tls_)
      co_await asio::async_write(*tls_, data, use);
    else
      co_await asio::async_write(socket_, data, use);
  }

  asio::awaitable<void> startTls(const MailTransportOptions& options, CancellationToken token) override {
    if (tls_) fail(MailTransportErrorKind::invalidState, "connection already uses TLS");
    co_await handshake(options, token);
  }

  // Closes the TCP socket directly, without sending a TLS close notification.
  void close() override {
    std::error_code ignored;
    lowest().close(ignored);
  }

  bool isOpen() const override { return lowest().is_open(); }

  bool isLive() const override {
    if (!isOpen()) return false;
    pollfd watched{};
    watched.fd = const_cast<tcp::socket&>(lowest()).native_handle();
    watched.events = POLLIN | POLLRDHUP;
    // An interrupted poll tells nothing about the socket, so it counts as live.
    if (::poll(&watched, 1, 0) < 0) return errno == EINTR;
    // Unread data alone does not make the connection dead; a peer that has shut down its sending
    // side does.
    return (watched.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) == 0;
  }

  bool isTls() const override { return tls_ != nullptr; }

 private:
  tcp::socket& lowest() { return tls_ ? tls_->next_layer() : socket_; }
  const tcp::socket& lowest() const { return tls_ ? tls_->next_layer() : socket_; }

  [[noreturn]] void fail(MailTransportErrorKind kind, const std::string& message) {
    close();
    throw MailTransportError(kind, message);
  }

  // Binds the socket to a port of its own before the connect, so that the connection's ports are known while the
  // connect runs: a relay that took the connection can be asked about it also when the connect is given up on.
  void noteOwnPort(const tcp::endpoint& peer, std::optional<ConnectionPorts>* connected) {
    if (!connected) return;
    std::error_code ec;
    socket_.open(peer.protocol(), ec);
    // Port 0 lets the kernel pick a free port, which local_endpoint() then reads back.
    if (!ec) socket_.bind(tcp::endpoint(peer.protocol(), 0), ec);
    const auto local = ec ? tcp::endpoint() : socket_.local_endpoint(ec);
    // Not fatal: the connect still goes ahead. The reset also clears ports noted for an address
    // tried earlier.
    if (ec || local.port() == 0) {
      connected->reset();
      return;
    }
    *connected = ConnectionPorts{local.port(), peer.port()};
  }

  [[noreturn]] void failCancelled() {
    close();
    throw CancellationError();
  }

  // Binds SNI and the name check to tlsServerName, never to the dialled host.
  void configureServerName(SSL* ssl, const std::string& name) {
    if (name.empty())
      fail(MailTransportErrorKind::tlsHandshake, "no TLS server name to verify the certificate against");
    std::error_code ec;
    // Parsed just to learn from ec whether the name is an IP address. An address is matched
    // against the certificate's IP entries and gets no SNI, which carries host names.
    asio::ip::make_address(name, ec);
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    if (!ec) {
      X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str());
      return;
    }
    SSL_set_tlsext_host_name(ssl, name.c_str());
    // A wildcard must fill its whole label: "*.example.com" can match, "mail*.example.com" cannot.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    X509_VERIFY_PARAM_set1_host(param, name.c_str(), name.size());
  }

  asio::awaitable<void> handshake(const MailTransportOptions& options, CancellationToken token) {
    if (!tlsContext_) {
      try {
        tlsContext_ = sharedMailTlsContext(options.extraCaFile);
      } catch (const MailTransportError& e) {
        // Goes through fail() so that the socket is closed before the error reaches the caller.
        fail(e.kind(), e.what());
      }
    }
    // From here socket_ is moved from and lowest() returns the socket inside tls_. The server name
    // must be set before the handshake, which sends it and checks the certificate against it.
    tls_ = std::make_unique<TlsStream>(std::move(socket_), *tlsContext_);
    configureServerName(tls_->native_handle(), options.tlsServerName);
    std::error_code ec;
    {
      // The handshake is several reads and writes: the slot reaches it between two of them too.
      const TokenSlot cancellation(token, executor_);
      co_await tls_->async_handshake(asio::ssl::stream_base::client,
                                     asio::bind_cancellation_slot(cancellation.slot(), redirect(ec)));
      if (!ec) co_return;
    }
    if (ec == asio::error::operation_aborted || token.isCancelled()) failCancelled();
    // A rejected certificate shows up in ec as a general TLS error, so the verify result is read
    // first to report the actual reason.
    long verify = SSL_get_verify_result(tls_->native_handle());
    if (verify != X509_V_OK)
      fail(MailTransportErrorKind::tlsVerification,
           "certificate of " + options.tlsServerName + " not trusted: " + X509_verify_cert_error_string(verify));
    if (isConnectionLoss(ec))
      fail(MailTransportErrorKind::tlsHandshake, "connection lost during TLS handshake: " + ec.message());
    fail(MailTransportErrorKind::tlsHandshake, "TLS handshake failed: " + ec.message());
  }

  // Must stay declared before socket_, which is constructed from it.
  asio::any_io_executor executor_;
  tcp::socket socket_;                              // used until TLS starts
  std::shared_ptr<asio::ssl::context> tlsContext_;  // shared by the process (mail_tls_context.h)
  std::unique_ptr<TlsStream> tls_;                  // owns the socket once TLS started
};

}  // namespace

// options is held by reference across suspensions, so it must live until the awaitable finishes.
// If dial() throws, the stream is destroyed with this coroutine.
asio::awaitable<std::unique_ptr<MailStream>> openTcpMailStream(asio::any_io_executor executor,
                                                               const MailTransportOptions& options,
                                                               CancellationToken token,
                                                               std::optional<ConnectionPorts>* connected) {
  auto stream = std::make_unique<TcpMailStream>(std::move(executor));
  co_await stream->dial(options, token, connected);
  co_return stream;
}

}  // namespace tolvanic
