#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "async/cancellation.h"
#include "async/clock.h"
#include "common/network_port.h"
#include "mailproto/mail_stream.h"
#include "mailproto/smtp_data_end_gate.h"
#include "mailproto/message_composer.h"
#include "mailproto/smtp_reply.h"

namespace tolvanic {

class MailTransport;

enum class SmtpTransportSecurity {
  implicitTls,  // TLS from the first byte
  startTls,     // plain, upgraded with STARTTLS before anything else; refused when the server does not offer it
  plain,        // no TLS
};

struct SmtpClientOptions {
  std::string host;  // the host dialled (127.0.0.1 of a local forwarder for a bound account)
  NetworkPort port = 0;
  SmtpTransportSecurity security = SmtpTransportSecurity::implicitTls;
  std::string tlsServerName;  // SNI and the name the certificate must carry; never the dialled host
  std::optional<std::filesystem::path> extraCaFile;  // trusted besides the system store (tests)
  // A fixed, neutral EHLO name: the machine's host name would identify the user behind a proxy exit.
  std::string ehloName = "[127.0.0.1]";
  std::chrono::milliseconds connectTimeout = std::chrono::seconds(30);   // TCP connect and each TLS handshake
  std::chrono::milliseconds replyTimeout = std::chrono::seconds(120);    // every reply, and each command written
  std::chrono::milliseconds dataEndTimeout = std::chrono::seconds(600);  // writing the message, and its reply
  std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
  // Times the connection; null means the real steady clock. Must outlive the client.
  Sleeper* sleeper = nullptr;
  // Opens each connection's stream; null dials TCP (and TLS). Tests give a memory stream here.
  MailStreamOpener openStream;
};

// An SMTP submission client (RFC 5321, 3207, 4954, 1870) over one MailTransport connection.
//
// Contract:
// - Not an actor: one operation at a time, from coroutines on the executor it was given (a strand when shared).
//   Its owner serialises the calls.
// - Every failure is an SmtpError whose kind says what went wrong; an unexpected reply carries its code. Cancelling
//   the token given to an operation stops it at its next await with CancellationError and closes the connection (a
//   token already cancelled when an operation is called fails it at once and leaves the connection as it was);
//   cancellation of the awaiting coroutine (its Asio cancellation slot) passes through unchanged as
//   operation_aborted and closes it too; abort() is the other way to stop an operation in progress.
// - A failure of the connection itself (lost, time-out, unreadable reply, cancellation) closes it; the next
//   operation then fails with connectionFailed. A refused transaction is reset with RSET and the connection stays
//   usable.
// - With startTls, nothing but EHLO and STARTTLS is sent before TLS is up, and a server that does not offer
//   STARTTLS is left with tlsFailed: credentials never cross in the clear because an offer was stripped.
class SmtpClient {
 public:
  SmtpClient(asio::any_io_executor executor, SmtpClientOptions options);
  ~SmtpClient();
  SmtpClient(const SmtpClient&) = delete;
  SmtpClient& operator=(const SmtpClient&) = delete;

  // Opens the connection: greeting, EHLO, and for startTls STARTTLS with a second EHLO.
  asio::awaitable<void> connect(CancellationToken token);
  asio::awaitable<void> connect();
  // AUTH PLAIN, or AUTH LOGIN when the server offers only that (RFC 4954, 4616).
  asio::awaitable<void> authenticatePassword(std::string user, std::string password, CancellationToken token);
  asio::awaitable<void> authenticatePassword(std::string user, std::string password);
  // AUTH XOAUTH2 with an OAuth 2.0 bearer token.
  asio::awaitable<void> authenticateXOAuth2(std::string user, std::string accessToken, CancellationToken token);
  asio::awaitable<void> authenticateXOAuth2(std::string user, std::string accessToken);
  // One transaction: MAIL FROM (with SIZE when announced), RCPT TO for each recipient, DATA. `beforeDataEnd` is
  // awaited once the message's lines are written and before the final "." goes out; its failure closes the
  // connection, so the server never has the message. Past it, the token no longer holds the "." back.
  asio::awaitable<void> send(SmtpMessage message, CancellationToken token, SmtpDataEndGate beforeDataEnd);
  asio::awaitable<void> send(SmtpMessage message, CancellationToken token);
  asio::awaitable<void> send(SmtpMessage message);
  // NOOP: whether the server still answers on this connection; fails like any command.
  asio::awaitable<void> noop(CancellationToken token);
  // QUIT (its reply, or a refusal, does not matter; waited for at most kGoodbyeWait) and close. Never fails.
  asio::awaitable<void> disconnect();
  static constexpr std::chrono::seconds kGoodbyeWait{3};
  // Closes the connection at once, also while an operation is in progress (call it on the client's executor);
  // that operation then fails with connectionFailed.
  void abort();

  bool isConnected() const;
  // Connected and not ended by the server, by the socket's own state (see MailTransport::isLive); sends nothing.
  bool isLive() const;
  // What the last EHLO announced.
  const SmtpCapabilities& capabilities() const { return capabilities_; }
  const SmtpClientOptions& options() const { return options_; }

 private:
  asio::awaitable<SmtpReply> command(const std::string& line, CancellationToken token);
  asio::awaitable<SmtpReply> readReply(std::chrono::milliseconds timeout, CancellationToken token);
  asio::awaitable<void> write(std::string data, std::chrono::milliseconds timeout, CancellationToken token);
  asio::awaitable<void> ehlo(CancellationToken token);
  asio::awaitable<void> startTls(CancellationToken token);
  asio::awaitable<void> finishAuthentication(SmtpReply reply, CancellationToken token);
  asio::awaitable<void> resetTransaction(CancellationToken token);
  void requireConnection() const;
  void closeConnection();

  asio::any_io_executor executor_;
  SmtpClientOptions options_;
  std::unique_ptr<MailTransport> transport_;
  SmtpReplyParser parser_;
  SmtpCapabilities capabilities_;
};

}  // namespace tolvanic
