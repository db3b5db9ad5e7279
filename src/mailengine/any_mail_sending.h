#pragma once

#include <utility>

#include <asio/awaitable.hpp>

#include "async/cancellation.h"
#include "domain/mail_account.h"
#include "domain/outgoing_message.h"
#include "mailproto/smtp_data_end_gate.h"

namespace tolvanic {

// The SMTP side of one connected account. Implementations are actors; every operation may fail, and a cancelled
// one throws CancellationError. The forms without a token cannot be cancelled; implementers bring them in with a
// using-declaration.
class AnyMailSending {
 public:
  virtual ~AnyMailSending() = default;
  virtual asio::awaitable<void> connect(MailAccount account, CancellationToken cancellation) = 0;
  asio::awaitable<void> connect(MailAccount account) {
    const CancellationToken never;
    return connect(std::move(account), never);
  }
  // connect in two steps, so that the connection can open while the account's IMAP side signs in and sign in only
  // once IMAP has taken the credentials: `open` sets up the connection without signing in (by default nothing), and
  // `signIn` does the rest (by default all of connect).
  virtual asio::awaitable<void> open(CancellationToken) { co_return; }
  virtual asio::awaitable<void> signIn(MailAccount account, CancellationToken cancellation) {
    return connect(std::move(account), std::move(cancellation));
  }
  virtual asio::awaitable<void> disconnect() = 0;
  virtual asio::awaitable<void> send(OutgoingMessage message, CancellationToken cancellation) = 0;
  asio::awaitable<void> send(OutgoingMessage message) {
    const CancellationToken never;
    return send(std::move(message), never);
  }
  // send, awaiting `beforeDataEnd` just before the end of the message's data goes out (mailproto/smtp_data_end_gate.h).
  // By default the gate is awaited before the whole send.
  virtual asio::awaitable<void> send(OutgoingMessage message, CancellationToken cancellation,
                                     SmtpDataEndGate beforeDataEnd) {
    if (beforeDataEnd) co_await beforeDataEnd();
    co_await send(std::move(message), std::move(cancellation));
  }
  // Whether the SMTP connection is still open by the client's own knowledge; sends nothing.
  virtual asio::awaitable<bool> isConnected() = 0;
};

}  // namespace tolvanic
