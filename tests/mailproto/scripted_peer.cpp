/*
 * Plays canned mail-server dialogues over real loopback sockets so that a client can be tested
 * against exact wire behaviour. The constructor fills Impl, queues acceptLoop on its io_context
 * and then starts the one thread that runs it. acceptLoop hands connection i to play with
 * transcript i, and play walks the script through Connection, which hides whether bytes go over
 * TLS or the bare socket. Results go into failures, received and played, which the test thread
 * reads through the accessors under the same mutex.
 */
#include "scripted_peer.h"

#include <asio.hpp>
#include <asio/ssl.hpp>

#include <mutex>
#include <sstream>
#include <thread>

namespace tolvanic {

struct TranscriptPeer::Impl {
  asio::io_context io;
  // Port 0 is bound and listening as soon as Impl exists, so port() is valid before the thread
  // starts.
  asio::ip::tcp::acceptor acceptor{io, {asio::ip::make_address_v4("127.0.0.1"), 0}};
  std::optional<asio::ssl::context> tls;
  bool implicitTls = false;
  std::vector<std::string> transcripts;
  std::thread thread;
  // Guards failures, received and played. The transcripts and TLS settings need no lock because
  // they are set before the thread starts and then only read.
  mutable std::mutex mutex;
  std::vector<std::string> failures;
  std::vector<std::string> received;
  std::size_t played = 0;

  void fail(std::string message) {
    std::lock_guard lock(mutex);
    failures.push_back(std::move(message));
  }

  struct Connection {
    asio::ip::tcp::socket socket;
    std::optional<asio::ssl::stream<asio::ip::tcp::socket&>> tls;
    std::string input;

    // The operation is a generic lambda because it is compiled for both stream types. It is chosen
    // on each call, so a "TLS" step in mid-script switches all later traffic.
    template <typename Op>
    asio::awaitable<std::size_t> io(Op op) {
      if (tls) co_return co_await op(*tls);
      co_return co_await op(socket);
    }
    asio::awaitable<void> send(const std::string& data) {
      co_await io([&](auto& s) { return asio::async_write(s, asio::buffer(data), asio::use_awaitable); });
    }
    // Bytes after the line feed stay in input for the next call: "A\r\nB\r\n" arriving in one read
    // gives "A", then "B" without reading again. End of stream arrives as an exception, which play
    // handles.
    asio::awaitable<std::string> line() {
      for (;;) {
        auto lf = input.find('\n');
        if (lf != std::string::npos) {
          std::string out = input.substr(0, lf);
          input.erase(0, lf + 1);
          if (!out.empty() && out.back() == '\r') out.pop_back();
          co_return out;
        }
        char buffer[4096];
        std::size_t n =
            co_await io([&](auto& s) { return s.async_read_some(asio::buffer(buffer), asio::use_awaitable); });
        input.append(buffer, n);
      }
    }
  };

  asio::awaitable<void> play(asio::ip::tcp::socket socket, std::size_t index) {
    Connection c{std::move(socket), {}, {}};
    std::istringstream script(transcripts[index]);
    std::string step;
    std::string pending;
    int lineNumber = 0;
    try {
      if (implicitTls) {
        // The TLS stream refers to c.socket, so c must stay where it is from here on.
        // Dereferencing tls requires that a certificate was given.
        c.tls.emplace(c.socket, *tls);
        co_await c.tls->async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
      }
      while (std::getline(script, step)) {
        ++lineNumber;
        if (!step.empty() && step.back() == '\r') step.pop_back();
        if (step.rfind("S+ ", 0) == 0) {
          pending += step.substr(3) + "\r\n";
        } else if (step.rfind("S: ", 0) == 0) {
          const std::string out = pending + step.substr(3) + "\r\n";  // named (g++ 12 rule, async/actor.h)
          pending.clear();
          co_await c.send(out);
        } else if (step.rfind("C: ", 0) == 0) {
          std::string got = co_await c.line();
          {
            std::lock_guard lock(mutex);
            // Recorded before the comparison, so received() also shows the line that did not
            // match.
            received.push_back(got);
          }
          if (got != step.substr(3)) {
            fail("connection " + std::to_string(index + 1) + ", line " + std::to_string(lineNumber) + ": expected \"" +
                 step.substr(3) + "\", got \"" + got + "\"");
            co_return;
          }
        } else if (step == "TLS") {
          c.tls.emplace(c.socket, *tls);
          co_await c.tls->async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
        } else if (step == "CLOSE") {
          // The break skips the rest of the script, yet the transcript still counts as played.
          c.socket.close();
          break;
        } else if (step == "HANG") {
          // Lines read here are discarded and not recorded. The loop ends by an exception, which
          // the handler below does not report for this step, and played is not increased.
          for (;;) co_await c.line();
        }
      }
    } catch (const std::exception& e) {
      if (step != "HANG")
        fail("connection " + std::to_string(index + 1) + ", line " + std::to_string(lineNumber) + " (" + step +
             "): " + e.what());
      co_return;
    }
    std::lock_guard lock(mutex);
    ++played;
  }

  asio::awaitable<void> acceptLoop() {
    // Sessions are spawned rather than awaited, so a hanging one does not block the next accept.
    // After the last transcript nothing more is accepted.
    for (std::size_t i = 0; i < transcripts.size(); ++i) {
      auto socket = co_await acceptor.async_accept(asio::use_awaitable);
      asio::co_spawn(io, play(std::move(socket), i), asio::detached);
    }
  }
};

TranscriptPeer::TranscriptPeer(std::vector<std::string> transcripts, std::optional<IssuedCertificate> certificate,
                               bool implicitTls)
    : impl_(std::make_shared<Impl>()) {
  impl_->transcripts = std::move(transcripts);
  impl_->implicitTls = implicitTls;
  if (certificate) {
    impl_->tls.emplace(asio::ssl::context::tls_server);
    impl_->tls->use_certificate_chain_file(certificate->certificatePath.string());
    impl_->tls->use_private_key_file(certificate->keyPath.string(), asio::ssl::context::pem);
  }
  // Queued before run() starts, since run() returns at once when it has no work.
  asio::co_spawn(impl_->io, impl_->acceptLoop(), asio::detached);
  impl_->thread = std::thread([impl = impl_] { impl->io.run(); });
}

TranscriptPeer::~TranscriptPeer() {
  // Stopping comes first: a pending accept or read would otherwise keep run() going and join()
  // would block.
  impl_->io.stop();
  impl_->thread.join();
}

std::uint16_t TranscriptPeer::port() const { return impl_->acceptor.local_endpoint().port(); }

std::vector<std::string> TranscriptPeer::failures() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->failures;
}

std::vector<std::string> TranscriptPeer::received() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->received;
}

bool TranscriptPeer::finished() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->played == impl_->transcripts.size();
}

}  // namespace tolvanic
