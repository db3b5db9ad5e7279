#include "support/memory_stream.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <utility>

#include <asio/async_result.hpp>
#include <asio/error.hpp>
#include <asio/use_awaitable.hpp>

#include "async/asio_cancellation.h"
#include "async/detail/waiters.h"
#include "mailproto/mail_transport.h"

namespace tolvanic {

namespace {

// Client lines shown in a message, without their line break.
std::string shown(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

// The server side and both directions of the one connection. Touched only on the client's executor (and by the
// test's thread once that executor is idle).
struct MemoryStreamPeer::State {
  ScriptedPeer::Script script;
  std::optional<Fault> fault;

  bool opened = false;
  std::size_t step = 0;
  std::deque<std::string> toClient;  // one entry per send step
  std::string fromClient;            // written, not yet taken by a step
  bool serverEnded = false;          // CLOSE, the end of the script, or a failure
  bool clientClosed = false;
  bool broken = false;  // the fault struck
  std::size_t reads = 0;
  std::size_t writes = 0;
  std::vector<std::string> failures;
  std::vector<std::string> received;
  bool finished = false;

  // The read waiting for bytes, if any.
  detail::PendingCompletion<std::size_t, std::error_code> pendingRead;
  asio::mutable_buffer pendingBuffer;

  std::string where() const {
    if (step >= script.size()) return "its end";
    const auto& s = script[step];
    return s.scriptLine ? "line " + std::to_string(s.scriptLine) : "step " + std::to_string(step + 1);
  }

  void endServer(std::string failure = {}) {
    if (!failure.empty()) failures.push_back(std::move(failure));
    serverEnded = true;
  }

  // Plays the script as far as the client's bytes allow.
  void advance() {
    while (!serverEnded && step < script.size()) {
      const auto& s = script[step];
      switch (s.kind) {
        case ScriptedPeer::Step::Kind::send:
          toClient.emplace_back(s.bytes.begin(), s.bytes.end());
          break;
        case ScriptedPeer::Step::Kind::expect: {
          if (fromClient.size() < s.bytes.size()) {
            if (clientClosed) endServer();  // stopped early: report() says where
            return;
          }
          const bool same = std::equal(s.bytes.begin(), s.bytes.end(), fromClient.begin());
          if (!same) return endServer(where() + ": the client sent other bytes than expected");
          fromClient.erase(0, s.bytes.size());
          break;
        }
        case ScriptedPeer::Step::Kind::expectLine: {
          const auto lf = fromClient.find('\n');
          if (lf == std::string::npos) {
            if (clientClosed) endServer();
            return;
          }
          std::string line = fromClient.substr(0, lf);
          fromClient.erase(0, lf + 1);
          if (!line.empty() && line.back() == '\r') line.pop_back();
          received.push_back(line);
          if (line != s.line) return endServer(where() + ": expected \"" + s.line + "\", got \"" + line + "\"");
          break;
        }
        case ScriptedPeer::Step::Kind::tls:
          return endServer(where() + ": a memory stream carries no TLS");
        case ScriptedPeer::Step::Kind::close:
          ++step;
          finished = true;
          return endServer();
        case ScriptedPeer::Step::Kind::hang:
          if (!clientClosed) return;
          ++step;
          finished = true;
          return endServer();
        case ScriptedPeer::Step::Kind::recordUntilClosed:
          fromClient.clear();
          if (!clientClosed) return;
          break;
      }
      ++step;
    }
    if (serverEnded) return;
    if (!fromClient.empty()) return endServer("unexpected client data after the script: \"" + shown(fromClient) + "\"");
    finished = true;
    endServer();
  }

  // Hands the waiting read what it may have now.
  void serveRead() {
    if (!pendingRead) return;
    std::error_code error;
    std::size_t n = 0;
    if (!take(pendingBuffer, error, n)) return;
    pendingRead.complete(n, error);
  }

  // What a read gets now; false when it must wait.
  bool take(asio::mutable_buffer buffer, std::error_code& error, std::size_t& n) {
    if (broken) {
      error = asio::error::connection_reset;
      return true;
    }
    if (clientClosed) {
      error = asio::error::operation_aborted;
      return true;
    }
    if (!toClient.empty()) {
      std::string& chunk = toClient.front();
      n = std::min(buffer.size(), chunk.size());
      std::memcpy(buffer.data(), chunk.data(), n);
      chunk.erase(0, n);
      if (chunk.empty()) toClient.pop_front();
      return true;
    }
    if (serverEnded) {
      error = asio::error::eof;
      return true;
    }
    return false;
  }

  void abortRead() {
    if (pendingRead) pendingRead.complete(0, asio::error::operation_aborted);
  }

  bool strikes(Operation operation, std::size_t count) {
    if (!fault || fault->on != operation || fault->index != count) return false;
    broken = true;
    return true;
  }
};

namespace {

// What cancelOnCancellation needs of an I/O object, for the read waiting on a memory stream.
struct ReadCanceller {
  asio::any_io_executor get_executor() const { return executor; }
  void cancel() { state->abortRead(); }
  asio::any_io_executor executor;
  MemoryStreamPeer::State* state;
};

class MemoryStream final : public MailStream {
 public:
  MemoryStream(std::shared_ptr<MemoryStreamPeer::State> state, asio::any_io_executor executor)
      : state_(std::move(state)), executor_(std::move(executor)) {}

  ~MemoryStream() override { close(); }

  asio::awaitable<std::size_t> readSome(asio::mutable_buffer buffer, std::error_code& error,
                                        CancellationToken token) override {
    State& s = *state_;
    ++s.reads;
    std::size_t n = 0;
    if (s.strikes(MemoryStreamPeer::Operation::read, s.reads) || s.take(buffer, error, n)) {
      if (s.broken) error = asio::error::connection_reset;
      co_return n;
    }
    auto initiation = [&s, buffer](auto handler) {
      s.pendingRead = detail::PendingCompletion<std::size_t, std::error_code>(std::move(handler));
      s.pendingBuffer = buffer;
    };
    // One step, as a socket's read_some: a cancel reaches it as it reaches a socket.
    ReadCanceller canceller{executor_, &s};
    auto cancellation = cancelOnCancellation(token, canceller);
    // The count first: Asio would throw an error code standing first instead of handing it over.
    auto [count, ec] =
        co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::size_t, std::error_code)>(
            initiation, asio::use_awaitable);
    error = ec;
    co_return count;
  }

  asio::awaitable<void> write(asio::const_buffer data, std::error_code& error, CancellationToken) override {
    State& s = *state_;
    ++s.writes;
    if (s.strikes(MemoryStreamPeer::Operation::write, s.writes) || s.broken) {
      error = asio::error::connection_reset;
      s.serveRead();  // a read waiting meanwhile sees the reset too
      co_return;
    }
    if (s.clientClosed) {
      error = asio::error::bad_descriptor;
      co_return;
    }
    // Bytes written to a server that has ended are lost, as over TCP before the reset comes back.
    if (!s.serverEnded) {
      s.fromClient.append(static_cast<const char*>(data.data()), data.size());
      s.advance();
    }
    s.serveRead();
  }

  asio::awaitable<void> startTls(const MailTransportOptions&, CancellationToken) override {
    throw MailTransportError(MailTransportErrorKind::invalidState, "a memory stream carries no TLS");
    co_return;
  }

  void close() override {
    State& s = *state_;
    if (s.clientClosed) return;
    s.clientClosed = true;
    s.abortRead();
    s.advance();
  }

  bool isOpen() const override { return !state_->clientClosed; }
  bool isLive() const override { return isOpen() && !state_->serverEnded && !state_->broken; }
  bool isTls() const override { return false; }

 private:
  using State = MemoryStreamPeer::State;
  std::shared_ptr<State> state_;
  asio::any_io_executor executor_;
};

asio::awaitable<std::unique_ptr<MailStream>> openMemoryStream(std::shared_ptr<MemoryStreamPeer::State> state,
                                                              asio::any_io_executor executor) {
  if (state->opened) throw MailTransportError(MailTransportErrorKind::connectionRefused, "one connection only");
  state->opened = true;
  state->advance();
  co_return std::make_unique<MemoryStream>(std::move(state), std::move(executor));
}

}  // namespace

MemoryStreamPeer::MemoryStreamPeer(ScriptedPeer::Script script, std::optional<Fault> fault)
    : state_(std::make_shared<State>()) {
  state_->script = std::move(script);
  state_->fault = fault;
}

MemoryStreamPeer::~MemoryStreamPeer() = default;

MailStreamOpener MemoryStreamPeer::opener() const {
  return [state = state_](asio::any_io_executor executor, const MailTransportOptions&, CancellationToken) {
    return openMemoryStream(state, std::move(executor));
  };
}

std::size_t MemoryStreamPeer::reads() const { return state_->reads; }
std::size_t MemoryStreamPeer::writes() const { return state_->writes; }
bool MemoryStreamPeer::faulted() const { return state_->broken; }
bool MemoryStreamPeer::closedByClient() const { return state_->clientClosed; }
bool MemoryStreamPeer::finished() const { return state_->finished && state_->failures.empty(); }

std::string MemoryStreamPeer::failures() const {
  std::string text;
  for (const auto& failure : state_->failures) text += (text.empty() ? "" : "\n") + failure;
  return text;
}

std::string MemoryStreamPeer::report() const {
  std::string text = failures();
  if (!state_->finished && text.empty()) text = "the script stopped at " + state_->where();
  return text;
}

std::vector<std::string> MemoryStreamPeer::received() const { return state_->received; }

}  // namespace tolvanic
