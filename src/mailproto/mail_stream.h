#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <system_error>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/buffer.hpp>

#include "async/cancellation.h"

namespace tolvanic {

struct MailTransportOptions;

// The bytes under a MailTransport: TCP (and TLS) in production, memory in tests. The transport keeps the buffering,
// the line and literal reads, the time-outs and the cancellation; a stream only moves bytes.
//
// Contract:
// - Used on its executor, by one reader and one writer at a time (a read may wait while a write goes out, as
//   during IMAP IDLE).
// - readSome() and write() report failures in `error`, never by throwing: asio::error::eof when the peer ended the
//   stream, connection_reset (or another system error) when it broke, operation_aborted when `token` was cancelled
//   (a TLS read or a whole write is several steps: between two of them too) or after close().
// - close() ends the pending operations and closes the stream for good; idempotent, never throws.
// - startTls() upgrades a plain stream as a TLS client checked against options.tlsServerName; it throws
//   MailTransportError (invalidState where the stream cannot carry TLS) or CancellationError, and the caller closes
//   the stream after a failure.
class MailStream {
 public:
  virtual ~MailStream() = default;

  // At least one byte into `buffer` unless `error` is set; returns how many.
  virtual asio::awaitable<std::size_t> readSome(asio::mutable_buffer buffer, std::error_code& error,
                                                CancellationToken token) = 0;
  // All of `data` unless `error` is set.
  virtual asio::awaitable<void> write(asio::const_buffer data, std::error_code& error, CancellationToken token) = 0;
  virtual asio::awaitable<void> startTls(const MailTransportOptions& options, CancellationToken token) = 0;

  virtual void close() = 0;

  virtual bool isOpen() const = 0;
  // Open, and nothing says the peer ended the stream; reads and sends nothing.
  virtual bool isLive() const = 0;
  virtual bool isTls() const = 0;
};

// Opens the stream of one connection (for TLS from the first byte, with its handshake done). Throws
// MailTransportError or CancellationError; the transport bounds it with the options' connectTimeout.
using MailStreamOpener = std::function<asio::awaitable<std::unique_ptr<MailStream>>(
    asio::any_io_executor executor, const MailTransportOptions& options, CancellationToken token)>;

}  // namespace tolvanic
