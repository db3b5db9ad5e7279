/*
 * Plays scripted servers on a loopback port for client tests: each transcript or hand-built script
 * becomes a list of steps, and the n-th accepted connection plays the n-th script. Coroutines on
 * one background thread do all socket work, while the test's own thread asks for results. The two
 * meet in Impl, whose result fields are written and read under its mutex and announced through its
 * condition variable. A failing step ends its script with a message naming the connection and the
 * step, which waitDone() collects.
 */
#include "support/scripted_peer.h"

#include <asio.hpp>
#include <asio/ssl.hpp>

#include <fcntl.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>

namespace tolvanic {
namespace {

// Each byte takes two digits and a space, the last one too: 05 A1 becomes "05 A1 ". The failure
// message in playSteps() relies on that trailing space to separate the expected bytes from "got".
std::string hex(const ScriptedPeer::Bytes& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string text;
  for (auto byte : bytes) {
    text += digits[byte >> 4];
    text += digits[byte & 0xF];
    text += ' ';
  }
  return text;
}

ScriptedPeer::Bytes bytesOf(const std::string& text) { return ScriptedPeer::Bytes(text.begin(), text.end()); }

// Child processes that tests start must not inherit the peer's sockets: they would keep a closed connection open.
void closeOnExec(int fd) { ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC); }

// Client lines shown in a message, without their line break.
std::string shown(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

// Lines that match no form, such as blank lines or remarks, are skipped but still counted, so
// scriptLine is the position in the text as the test wrote it.
ScriptedPeer::Script ScriptedPeer::transcript(const std::string& text) {
  Script script;
  std::istringstream lines(text);
  std::string line;
  std::string pending;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    Step step{};
    if (line.rfind("S+ ", 0) == 0) {
      pending += line.substr(3) + "\r\n";
      continue;
    }
    if (line.rfind("S: ", 0) == 0) {
      step = send(bytesOf(pending + line.substr(3) + "\r\n"));
      pending.clear();
    } else if (line.rfind("C: ", 0) == 0) {
      step.kind = Step::Kind::expectLine;
      step.line = line.substr(3);
    } else if (line == "TLS") {
      step.kind = Step::Kind::tls;
    } else if (line == "CLOSE") {
      step = close();
    } else if (line == "HANG") {
      step.kind = Step::Kind::hang;
    } else {
      continue;
    }
    step.scriptLine = number;
    script.push_back(std::move(step));
  }
  return script;
}

ScriptedPeer::Script ScriptedPeer::cutAfter(Script script, std::size_t steps) {
  // The minimum keeps resize() from growing a short script with empty steps. Cutting five steps
  // after 2 leaves three, the close included; cutting after 0 leaves just the close.
  script.resize(std::min(steps, script.size()));
  script.push_back(close());
  return script;
}

struct ScriptedPeer::Impl {
  asio::io_context io;
  // Port 0 lets the system pick a free port, which port() reads back. The acceptor needs `io`, so
  // it is declared after it.
  asio::ip::tcp::acceptor acceptor{io, {asio::ip::make_address_v4("127.0.0.1"), 0}};
  // Set only when a certificate was given; implicitTls and tls steps dereference it, so they need
  // one.
  std::optional<asio::ssl::context> tls;
  bool implicitTls = false;
  // Fixed before the thread starts, and therefore read without the mutex.
  std::vector<Script> scripts;
  std::thread thread;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<std::string> failures;
  std::vector<std::string> received;
  Bytes recorded;
  bool accepted = false;
  std::size_t ended = 0;   // scripts that ended, passed or failed
  std::size_t played = 0;  // scripts that passed
  // Steps passed on the first accepted connection alone; waitForSteps() compares against it.
  std::size_t firstConnectionSteps = 0;

  void fail(std::string message) {
    std::lock_guard lock(mutex);
    failures.push_back(std::move(message));
  }

  struct Connection {
    asio::ip::tcp::socket socket;
    // Refers to `socket` above, so it must be declared after it, and the Connection must stay
    // where it is once this is set.
    std::optional<asio::ssl::stream<asio::ip::tcp::socket&>> tls;
    std::string input;  // read and not yet consumed by a step

    template <typename Op>
    asio::awaitable<std::size_t> io(Op op) {
      // `op` is a generic lambda because the two streams have different types; steps need not know
      // whether TLS has begun.
      if (tls) co_return co_await op(*tls);
      co_return co_await op(socket);
    }
    asio::awaitable<void> send(const Bytes& data) {
      co_await io([&](auto& s) { return asio::async_write(s, asio::buffer(data), asio::use_awaitable); });
    }
    // Reads more into `input`; throws at the end of the stream.
    asio::awaitable<void> readMore() {
      char buffer[4096];
      std::size_t n =
          co_await io([&](auto& s) { return s.async_read_some(asio::buffer(buffer), asio::use_awaitable); });
      input.append(buffer, n);
    }
    // Takes one line and leaves the rest for later steps: with "A\r\nB" in `input` it returns "A"
    // and keeps "B". The line break may be LF or CRLF.
    asio::awaitable<std::string> line() {
      for (;;) {
        auto lf = input.find('\n');
        if (lf != std::string::npos) {
          std::string out = input.substr(0, lf);
          input.erase(0, lf + 1);
          if (!out.empty() && out.back() == '\r') out.pop_back();
          co_return out;
        }
        co_await readMore();
      }
    }
    // Exactly `size` bytes; fewer when the client closes first.
    asio::awaitable<Bytes> exactly(std::size_t size) {
      // An early end is not an error here: the caller compares the short result and can then show
      // which bytes did arrive.
      try {
        while (input.size() < size) co_await readMore();
      } catch (const std::system_error&) {
      }
      const std::size_t n = std::min(size, input.size());
      Bytes out(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(n));
      input.erase(0, n);
      co_return out;
    }
    // What the client sent that no step read, as far as it has arrived.
    std::string unread() {
      std::string rest = std::move(input);
      input.clear();
      // Asks only for bytes already available, so the blocking read_some() cannot stall the thread
      // that all connections share. Under TLS the socket holds encrypted records, so only what was
      // already decrypted into `input` counts.
      if (!tls && socket.is_open()) {
        std::error_code error;
        std::size_t available = socket.available(error);
        if (!error && available > 0) {
          std::string more(available, '\0');
          more.resize(socket.read_some(asio::buffer(more), error));
          rest += more;
        }
      }
      return rest;
    }
  };

  void stepDone(std::size_t index) {
    if (index != 0) return;
    {
      std::lock_guard lock(mutex);
      ++firstConnectionSteps;
    }
    changed.notify_all();
  }

  // Plays the script; returns the failure ("" when every step passed).
  asio::awaitable<std::string> playSteps(Connection& c, std::size_t index) {
    const Script& script = scripts[index];
    // Happens before the first step, so a failed handshake is reported by play() with the
    // connection number but no step.
    if (implicitTls) {
      c.tls.emplace(c.socket, *tls);
      co_await c.tls->async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
    }
    for (std::size_t i = 0; i < script.size(); ++i) {
      const Step& step = script[i];
      const std::string where =
          "connection " + std::to_string(index + 1) + ", " +
          (step.scriptLine ? "line " + std::to_string(step.scriptLine) : "step " + std::to_string(i + 1)) + ": ";
      try {
        switch (step.kind) {
          case Step::Kind::expect: {
            Bytes got = co_await c.exactly(step.bytes.size());
            if (got != step.bytes) co_return where + "expected " + hex(step.bytes) + "got " + hex(got);
            break;
          }
          case Step::Kind::expectLine: {
            std::string got = co_await c.line();
            {
              std::lock_guard lock(mutex);
              // Stored before the comparison, so received() also shows the line that made a script
              // fail.
              received.push_back(got);
            }
            changed.notify_all();
            if (got != step.line) co_return where + "expected \"" + step.line + "\", got \"" + got + "\"";
            break;
          }
          case Step::Kind::send:
            co_await c.send(step.bytes);
            break;
          case Step::Kind::tls:
            c.tls.emplace(c.socket, *tls);
            co_await c.tls->async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
            break;
          case Step::Kind::close:
            // Ends the script at once: later steps are not played, and unread client data is not
            // held against it.
            c.socket.close();
            stepDone(index);
            co_return "";
          case Step::Kind::hang:
            try {
              // Keeps reading without answering until the connection ends, which counts as a pass.
              for (;;) co_await c.readMore();
            } catch (const std::exception&) {
            }
            stepDone(index);
            co_return "";
          case Step::Kind::recordUntilClosed:
            try {
              for (;;) {
                co_await c.readMore();
                // Taken after the read and released at the end of each round, so the mutex is
                // never held while the coroutine is suspended. Bytes left over from an earlier
                // step are recorded along with the first read.
                std::lock_guard lock(mutex);
                recorded.insert(recorded.end(), c.input.begin(), c.input.end());
                c.input.clear();
              }
            } catch (const std::exception&) {
            }
            break;
        }
      } catch (const std::exception& e) {
        co_return where + e.what();
      }
      stepDone(index);
    }
    // Reached only by scripts that do not finish with a close or hang step; a client that said
    // more than the script expects fails here.
    if (auto rest = c.unread(); !rest.empty()) {
      co_return "connection " + std::to_string(index + 1) + ": unexpected client data after the script: \"" +
          shown(rest) + "\"";
    }
    co_return "";
  }

  asio::awaitable<void> play(asio::ip::tcp::socket socket, std::size_t index) {
    Connection c{std::move(socket), {}, {}};
    std::string failure;
    try {
      failure = co_await playSteps(c, index);
    } catch (const std::exception& e) {
      failure = "connection " + std::to_string(index + 1) + ": " + e.what();
    }
    {
      // The failure and the count change under one lock, so a waiter that sees the script as ended
      // also sees its message.
      std::lock_guard lock(mutex);
      if (!failure.empty()) {
        failures.push_back(failure);
      } else {
        ++played;
      }
      ++ended;
    }
    changed.notify_all();
  }

  asio::awaitable<void> acceptLoop() {
    // Scripts are matched to connections in the order of acceptance. Each is played in a coroutine
    // of its own, so a second client can connect while the first script is still running.
    for (std::size_t i = 0; i < scripts.size(); ++i) {
      auto socket = co_await acceptor.async_accept(asio::use_awaitable);
      closeOnExec(socket.native_handle());
      {
        std::lock_guard lock(mutex);
        accepted = true;
      }
      changed.notify_all();
      asio::co_spawn(io, play(std::move(socket), i), asio::detached);
    }
  }
};

ScriptedPeer::ScriptedPeer(Script script) : ScriptedPeer(std::vector<Script>{std::move(script)}) {}

ScriptedPeer::ScriptedPeer(std::vector<Script> scripts, std::optional<IssuedCertificate> certificate, bool implicitTls)
    : impl_(std::make_shared<Impl>()) {
  impl_->scripts = std::move(scripts);
  impl_->implicitTls = implicitTls;
  if (certificate) {
    impl_->tls.emplace(asio::ssl::context::tls_server);
    impl_->tls->use_certificate_chain_file(certificate->certificatePath.string());
    impl_->tls->use_private_key_file(certificate->keyPath.string(), asio::ssl::context::pem);
  }
  closeOnExec(impl_->acceptor.native_handle());
  // The scripts and the TLS context must be in place by now, since the thread started next uses
  // them without a lock.
  asio::co_spawn(impl_->io, impl_->acceptLoop(), asio::detached);
  impl_->thread = std::thread([impl = impl_] { impl->io.run(); });
}

ScriptedPeer::~ScriptedPeer() {
  // Without the stop, a script still waiting for its client would keep run() going and the join
  // would never return.
  impl_->io.stop();
  impl_->thread.join();
}

std::uint16_t ScriptedPeer::port() const { return impl_->acceptor.local_endpoint().port(); }

// Waits for scripts to end, not to pass, so failures don't use up the limit. An empty result means
// all passed; with two of three ended, the report closes with "1 of 3 scripts did not end in
// time".
std::string ScriptedPeer::waitDone(std::chrono::milliseconds limit) const {
  std::unique_lock lock(impl_->mutex);
  const bool ended = impl_->changed.wait_for(lock, limit, [&] { return impl_->ended == impl_->scripts.size(); });
  std::string report;
  for (const auto& failure : impl_->failures) report += (report.empty() ? "" : "\n") + failure;
  if (!ended) {
    report += (report.empty() ? "" : "\n") + std::to_string(impl_->scripts.size() - impl_->ended) + " of " +
              std::to_string(impl_->scripts.size()) + " scripts did not end in time";
  }
  return report;
}

std::vector<std::string> ScriptedPeer::failures() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->failures;
}

bool ScriptedPeer::finished() const {
  std::lock_guard lock(impl_->mutex);
  // Counts passed scripts only, so it stays false for good after a failure.
  return impl_->played == impl_->scripts.size();
}

bool ScriptedPeer::accepted() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->accepted;
}

bool ScriptedPeer::waitForSteps(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(impl_->mutex);
  // Also wakes when a script has ended, since a failed one would never reach `count`; the result
  // still depends on the count alone.
  impl_->changed.wait_for(lock, limit, [&] { return impl_->firstConnectionSteps >= count || impl_->ended > 0; });
  return impl_->firstConnectionSteps >= count;
}

std::vector<std::string> ScriptedPeer::received() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->received;
}

bool ScriptedPeer::waitForReceived(const std::string& line, std::chrono::milliseconds limit) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, limit, [&] {
    // Searches everything received so far on all connections, so a line that came before the call
    // is found at once. It must match whole, without its line break.
    return std::find(impl_->received.begin(), impl_->received.end(), line) != impl_->received.end();
  });
}

ScriptedPeer::Bytes ScriptedPeer::recorded() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->recorded;
}

namespace {
std::vector<ScriptedPeer::Script> transcriptsOf(const std::vector<std::string>& texts) {
  std::vector<ScriptedPeer::Script> scripts;
  for (const auto& text : texts) scripts.push_back(ScriptedPeer::transcript(text));
  return scripts;
}
}  // namespace

TranscriptPeer::TranscriptPeer(const std::vector<std::string>& transcripts,
                               std::optional<IssuedCertificate> certificate, bool implicitTls)
    : ScriptedPeer(transcriptsOf(transcripts), std::move(certificate), implicitTls) {}

namespace socks5_bytes {

// Takes ints so that callers can pass computed values without narrowing errors; only the low eight
// bits of each are kept.
ScriptedPeer::Bytes of(std::initializer_list<int> values) {
  ScriptedPeer::Bytes bytes;
  for (int value : values) {
    bytes.push_back(static_cast<std::uint8_t>(value));
  }
  return bytes;
}

ScriptedPeer::Bytes text(const std::string& value) { return ScriptedPeer::Bytes(value.begin(), value.end()); }

ScriptedPeer::Bytes concat(std::initializer_list<ScriptedPeer::Bytes> parts) {
  ScriptedPeer::Bytes bytes;
  for (const auto& part : parts) {
    bytes.insert(bytes.end(), part.begin(), part.end());
  }
  return bytes;
}

ScriptedPeer::Bytes connectIPv4Loopback(std::uint16_t port) {
  // The port goes high byte first, as SOCKS5 requires: 8080 becomes 0x1F, 0x90.
  return of({0x05, 0x01, 0x00, 0x01, 127, 0, 0, 1, port >> 8, port & 0xFF});
}

ScriptedPeer::Bytes successReply() { return of({0x05, 0x00, 0x00, 0x01, 127, 0, 0, 1, 0x04, 0x38}); }

}  // namespace socks5_bytes

}  // namespace tolvanic
