/*
 * Echoes bytes back to loopback clients, over plain TCP or TLS. The accept loop and the
 * connections are coroutines on one io_context, which a single thread runs. Whether `tls` is
 * filled before start() decides how connections are served, so the TLS server only prepares its
 * Impl differently and hands it to the shared constructor, which starts it.
 */
#include "support/echo_server.h"

#include <asio.hpp>
#include <asio/ssl.hpp>

#include <optional>

namespace tolvanic {

struct EchoServer::Impl {
  asio::io_context io;
  // Port 0 lets the system pick a free port. The acceptor already listens once it is constructed,
  // so port() is valid and clients can connect before the thread runs.
  asio::ip::tcp::acceptor acceptor{io, {asio::ip::make_address_v4("127.0.0.1"), 0}};
  std::optional<asio::ssl::context> tls;
  // Atomic because the loop's thread counts while the test's thread reads.
  std::atomic<int> accepted{0};
  std::thread thread;

  // Takes the stream by value: the coroutine is detached, so its own frame must keep the
  // connection alive.
  template <typename Stream>
  static asio::awaitable<void> echo(Stream stream) {
    char buffer[16 * 1024];
    try {
      while (true) {
        std::size_t n = co_await stream.async_read_some(asio::buffer(buffer), asio::use_awaitable);
        co_await asio::async_write(stream, asio::buffer(buffer, n), asio::use_awaitable);
      }
    } catch (const std::exception&) {
      // Peer closed or reset: the connection simply ends.
    }
  }

  static asio::awaitable<void> tlsEcho(asio::ssl::stream<asio::ip::tcp::socket> stream) {
    try {
      co_await stream.async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
    } catch (const std::exception&) {
      co_return;  // a client that rejects our certificate aborts the handshake
    }
    co_await echo(std::move(stream));
  }

  asio::awaitable<void> acceptLoop() {
    while (true) {
      auto socket = co_await acceptor.async_accept(asio::use_awaitable);
      socket.set_option(asio::ip::tcp::no_delay(true));
      ++accepted;
      if (tls) {
        asio::co_spawn(io, tlsEcho(asio::ssl::stream<asio::ip::tcp::socket>(std::move(socket), *tls)), asio::detached);
      } else {
        asio::co_spawn(io, echo(std::move(socket)), asio::detached);
      }
    }
  }

  void start() {
    asio::co_spawn(io, acceptLoop(), asio::detached);
    thread = std::thread([this] { io.run(); });
  }

  ~Impl() {
    // acceptLoop() always has an accept pending, so run() would not return without stop(). The
    // join keeps the members alive until the thread is done with them.
    io.stop();
    if (thread.joinable()) {
      thread.join();
    }
  }
};

EchoServer::EchoServer() : EchoServer(std::make_unique<Impl>()) {}

EchoServer::EchoServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) { impl_->start(); }

EchoServer::~EchoServer() = default;

std::uint16_t EchoServer::port() const { return impl_->acceptor.local_endpoint().port(); }

int EchoServer::acceptedConnections() const { return impl_->accepted.load(); }

namespace {

std::unique_ptr<EchoServer::Impl> tlsImpl(const IssuedCertificate& certificate) {
  auto impl = std::make_unique<EchoServer::Impl>();
  impl->tls.emplace(asio::ssl::context::tls_server);
  impl->tls->use_certificate_chain_file(certificate.certificatePath.string());
  impl->tls->use_private_key_file(certificate.keyPath.string(), asio::ssl::context::pem);
  return impl;
}

}  // namespace

TlsEchoServer::TlsEchoServer(const IssuedCertificate& certificate) : EchoServer(tlsImpl(certificate)) {}

}  // namespace tolvanic
