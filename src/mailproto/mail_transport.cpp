/*
 * Turns a MailStream, which only moves bytes, into buffered line and block reads and serialised
 * writes with time limits and cancellation. connect() dials first and builds the transport only
 * once a stream exists. Reads are served from one input buffer and go to the stream through fill()
 * only when it holds too little, while writes queue for a single turn. The outcome of each stream
 * read or write passes through checkIo(), which turns an error code into an exception. Time-outs,
 * cancelled transfers and broken streams close the transport for good, and later fills and writes
 * then fail with connectionLost.
 */
#include "mailproto/mail_transport.h"

#include <array>
#include <functional>
#include <system_error>
#include <utility>

#include <asio/error.hpp>
#include <asio/ssl/error.hpp>

#include "async/asio_cancellation.h"
#include "async/timeout.h"
#include "async/turn_queue.h"
#include "mailproto/tcp_mail_stream.h"

namespace tolvanic {

namespace {

// Affects only the message: checkIo() reports connectionLost for codes outside this list too.
// stream_truncated is a TLS peer dropping the connection without its closing alert.
bool isConnectionLoss(const std::error_code& ec) {
  return ec == asio::error::eof || ec == asio::error::connection_reset || ec == asio::error::broken_pipe ||
         ec == asio::error::connection_aborted || ec == asio::error::not_connected ||
         ec == asio::error::bad_descriptor || ec == asio::ssl::error::stream_truncated;
}

[[noreturn]] void throwCancelled() { throw CancellationError(); }

}  // namespace

// TLS failures, over-long lines and invalidState count as not being connectivity problems, and so
// does a kind added later, through the default.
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

// Several kinds may share a code: refused and unreachable both become cannotConnectToHost.
// invalidState has no counterpart, so callers must handle nullopt.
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

// With host "localhost", port 1143 and tlsServerName "mail" this gives "mail", without the port.
// An empty or equal tlsServerName gives "localhost:1143".
std::string shownServer(const MailTransportOptions& options) {
  if (!options.tlsServerName.empty() && options.tlsServerName != options.host) return options.tlsServerName;
  return options.host + ":" + std::to_string(options.port);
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
        sleeper(options.sleeper ? *options.sleeper : steadyTimerSleeper()) {}

  asio::any_io_executor executor;
  MailTransportOptions options;
  // Bound from the options member, since opts has been moved from by then, so it must stay
  // declared after options.
  Sleeper& sleeper;
  // Null until dial() succeeds. close() tests for that because a connect time-out reaches it
  // through fail() before there is a stream.
  std::unique_ptr<MailStream> stream;
  std::string input;  // received, not yet consumed: input[inputStart..]
  std::size_t inputStart = 0;
  std::size_t lineScanned = 0;  // bytes after inputStart already known to hold no '\n'
  bool closed = false;
  std::optional<ConnectionPorts> ports;  // once the TCP connect succeeded
  // One write at a time: a stream takes no second write while one is in flight, and a write that ends only by its
  // completion being delivered (IDLE's DONE, say) may still be in flight when the answer to it has come back and
  // the next command goes out. A second write would interleave with the first or be lost in the TLS layer.
  TurnQueue writes{1};

  // The flag is set before the stream is closed, so an operation this aborts finds closed true in
  // checkIo() and reports connectionLost rather than a cancellation.
  void close() {
    closed = true;
    if (stream) stream->close();
  }

  [[noreturn]] void fail(MailTransportErrorKind kind, const std::string& message) {
    close();
    throw made(kind, message);
  }

  // Builds the error without closing, for callers that find the transport already closed. The
  // ports are attached here so that errors raised after the TCP connect can name the connection.
  MailTransportError made(MailTransportErrorKind kind, const std::string& message) const {
    MailTransportError error(kind, message);
    error.setConnectionPorts(ports);
    return error;
  }

  void ensureOpen() {
    if (closed) throw made(MailTransportErrorKind::connectionLost, "connection is closed");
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
      // A lambda coroutine reads its captures through the closure object, so that object must
      // outlive the await. std::ref keeps the caller's own closure in use, and the callers hold it
      // in a named local until timed() returns.
      co_await withTimeout(std::ref(operation), limit, sleeper, token);
    } catch (const TimeoutError&) {
      fail(MailTransportErrorKind::timedOut, what + " timed out");
    }
  }

  // Turns the outcome of a read/write into an exception: cancellation (time-outs included) or loss.
  void checkIo(const std::error_code& ec, const CancellationToken& token, const char* what) {
    if (!ec) return;
    // A cancelled token outranks the code that came back: eof with a cancelled token is still a
    // CancellationError. An abort while the transport is open also counts as cancellation. The
    // transport closes either way, because an interrupted write may have sent part of its data and
    // the conversation could not resume in step.
    if (token.isCancelled() || (ec == asio::error::operation_aborted && !closed)) {
      close();
      throwCancelled();
    }
    // Only reached when closed is already true, meaning close() ended the operation, so there is
    // nothing left to close.
    if (ec == asio::error::operation_aborted) throw made(MailTransportErrorKind::connectionLost, "connection closed");
    if (isConnectionLoss(ec)) fail(MailTransportErrorKind::connectionLost, "connection lost: " + ec.message());
    fail(MailTransportErrorKind::connectionLost, std::string(what) + " failed: " + ec.message());
  }

  // Opening the stream (for TCP: name look-up, connect and the handshake of implicit TLS), within connectTimeout.
  asio::awaitable<void> dial(CancellationToken token) {
    token.throwIfCancelled();
    auto attempt = [this](CancellationToken token) -> asio::awaitable<void> {
      auto opening = options.openStream ? options.openStream(executor, options, std::move(token))
                                        : openTcpMailStream(executor, options, std::move(token), &ports);
      // Assigned only when opening completes, so a failed or cancelled attempt leaves stream null.
      stream = co_await std::move(opening);
    };
    try {
      co_await timed(attempt, options.connectTimeout, token, "connecting to " + shownServer(options));
    } catch (MailTransportError& error) {
      // Errors thrown by the opener itself may lack the ports, while those from fail() already
      // carry them. The catch is by reference, so the bare rethrow passes on the amended error.
      if (!error.connectionPorts()) error.setConnectionPorts(ports);
      throw;
    }
  }

  // Adds received bytes to input or throws, leaving the unread bytes intact. Callers loop until
  // they have enough, since one call may bring less than they need.
  asio::awaitable<void> fill(std::chrono::milliseconds timeout, const CancellationToken& token) {
    ensureOpen();
    token.throwIfCancelled();
    // Erasing only once at least half is consumed keeps the bytes moved no greater than the bytes
    // dropped: 6000 of 10000 consumed moves 4000, while 3000 of 10000 waits. lineScanned counts
    // from inputStart, so it stays valid after the shift.
    if (inputStart > 0 && inputStart * 2 >= input.size()) {
      input.erase(0, inputStart);
      inputStart = 0;
    }
    std::array<char, 16384> chunk;
    std::size_t n = 0;
    auto read = [this, &chunk, &n](CancellationToken token) -> asio::awaitable<void> {
      std::error_code ec;
      n = co_await stream->readSome(asio::buffer(chunk), ec, token);
      checkIo(ec, token, "read");
    };
    // Without a limit the read gets the caller's token directly, so a silent server is waited for
    // until data, cancellation or close().
    if (timeout == MailTransport::unbounded)
      co_await read(token);
    else
      co_await timed(read, timeout, token, "read");
    input.append(chunk.data(), n);
  }

  std::size_t buffered() const { return input.size() - inputStart; }

  // Needs count <= buffered(): substr() would clamp a larger count, but inputStart would run past
  // the end. lineScanned is reset because it was measured from the old inputStart.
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
// Defined here because destroying the unique_ptr needs the complete Impl.
MailTransport::~MailTransport() = default;

asio::awaitable<std::unique_ptr<MailTransport>> MailTransport::connect(asio::any_io_executor executor,
                                                                       MailTransportOptions options,
                                                                       CancellationToken token) {
  auto impl = std::make_unique<Impl>(std::move(executor), std::move(options));
  co_await impl->dial(token);
  co_return std::unique_ptr<MailTransport>(new MailTransport(std::move(impl)));
}

asio::awaitable<void> MailTransport::startTls(CancellationToken token) {
  Impl& d = *impl_;
  d.ensureOpen();
  if (d.stream->isTls()) d.fail(MailTransportErrorKind::invalidState, "connection already uses TLS");
  // Bytes already buffered arrived in plain text, and after the upgrade they would be read as if
  // they had come through TLS. The reply that permits the upgrade must therefore be consumed
  // first, with nothing behind it.
  if (d.buffered() > 0) d.fail(MailTransportErrorKind::invalidState, "server sent data before the TLS handshake");
  auto handshake = [&d](CancellationToken token) -> asio::awaitable<void> {
    try {
      co_await d.stream->startTls(d.options, std::move(token));
    } catch (...) {
      // The MailStream contract leaves closing after a failed upgrade to the caller, and a
      // half-finished handshake leaves no usable stream.
      d.close();
      throw;
    }
  };
  co_await d.timed(handshake, d.options.connectTimeout, token, "TLS handshake");
}

asio::awaitable<std::string> MailTransport::readLine(std::optional<std::chrono::milliseconds> timeout,
                                                     CancellationToken token) {
  Impl& d = *impl_;
  for (;;) {
    // Skips bytes already searched: after 4 bytes without '\n', the next pass starts at the fifth,
    // so a line arriving in many pieces is scanned once.
    const std::size_t from = d.inputStart + d.lineScanned;
    const std::size_t lf = d.input.find('\n', from);
    if (lf != std::string::npos) {
      // With inputStart 10 and '\n' at 12, this takes 3 bytes: "a\r\n" comes back as "a". A bare
      // '\n' also ends a line, and at most one '\r' is dropped.
      std::string line = d.take(lf - d.inputStart + 1);
      line.pop_back();
      if (!line.empty() && line.back() == '\r') line.pop_back();
      co_return line;
    }
    d.lineScanned = d.buffered();
    // Checked only while the line end is missing, so it bounds what is buffered while waiting for
    // one.
    if (d.lineScanned > d.options.maxLineLength)
      d.fail(MailTransportErrorKind::lineTooLong,
             "line longer than " + std::to_string(d.options.maxLineLength) + " bytes");
    // The limit applies to each fill, not to the whole line, so a line trickling in may take
    // longer in total.
    co_await d.fill(d.timeoutOr(timeout), token);
  }
}

asio::awaitable<std::string> MailTransport::readExactly(std::size_t count,
                                                        std::optional<std::chrono::milliseconds> timeout,
                                                        CancellationToken token) {
  // Buffered bytes are served without touching the stream, even after close(), and a count of 0
  // returns an empty string at once.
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
  // The turn lives until this coroutine ends, by return or exception, which keeps the next writer
  // out until then.
  auto turn = d.writes.tryAcquire();
  if (!turn) {
    auto acquiring = d.writes.acquire(token);
    turn.emplace(co_await std::move(acquiring));
    // The transport may have been closed while this write waited for its turn.
    d.ensureOpen();
  }
  auto send = [&d, &data](CancellationToken token) -> asio::awaitable<void> {
    std::error_code ec;
    co_await d.stream->write(asio::buffer(data), ec, token);
    d.checkIo(ec, token, "write");
  };
  // The time limit starts here, so waiting for the turn is not counted and only the token can cut
  // that wait short. data is a by-value parameter kept in the coroutine frame, so the buffer stays
  // valid throughout the send.
  co_await d.timed(send, d.timeoutOr(timeout), token, "write");
}

asio::awaitable<std::unique_ptr<MailTransport>> MailTransport::connect(asio::any_io_executor executor,
                                                                       MailTransportOptions options) {
  // Not a coroutine: it returns the other overload's awaitable. That overload takes its token by
  // value, so this local may end before the awaitable is run.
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
// The stream is used unchecked because connect() creates a transport only after dial() has stored
// one.
bool MailTransport::isOpen() const { return !impl_->closed && impl_->stream->isOpen(); }
bool MailTransport::isLive() const { return isOpen() && impl_->stream->isLive(); }
bool MailTransport::isTls() const { return impl_->stream->isTls(); }
std::optional<ConnectionPorts> MailTransport::connectionPorts() const { return impl_->ports; }
const MailTransportOptions& MailTransport::options() const { return impl_->options; }
asio::any_io_executor MailTransport::executor() const { return impl_->executor; }

}  // namespace tolvanic
