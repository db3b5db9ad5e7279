#include "mailproto/smtp_client.h"

#include <system_error>
#include <utility>

#include "mailproto/mail_transport.h"
#include "mailproto/smtp_error.h"
#include "mailproto/smtp_sasl.h"
#include "mailproto/smtp_wire.h"

namespace tolvanic {

namespace {

SmtpError fromTransportKind(const MailTransportError& error) {
  switch (error.kind()) {
    case MailTransportErrorKind::tlsHandshake:
    case MailTransportErrorKind::tlsVerification:
      return SmtpError::tlsFailed(error.what());
    case MailTransportErrorKind::lineTooLong:
      return SmtpError::invalidReply(error.what());
    default:
      return SmtpError::connectionFailed(error.what());
  }
}

SmtpError fromTransport(const MailTransportError& error) {
  SmtpError converted = fromTransportKind(error);
  converted.setConnectionPorts(error.connectionPorts());
  return converted;
}

bool isAuthRefusal(int code) { return code >= 500 && code < 600; }

}  // namespace

SmtpClient::SmtpClient(asio::any_io_executor executor, SmtpClientOptions options)
    : executor_(std::move(executor)), options_(std::move(options)) {}

SmtpClient::~SmtpClient() = default;

bool SmtpClient::isConnected() const { return transport_ && transport_->isOpen(); }

bool SmtpClient::isLive() const { return transport_ && transport_->isLive(); }

void SmtpClient::requireConnection() const {
  if (!isConnected()) throw SmtpError::connectionFailed("not connected");
}

void SmtpClient::abort() {
  // Only closed here: a pending operation may still be inside the transport, and it drops it when it fails.
  if (transport_) transport_->close();
}

void SmtpClient::closeConnection() {
  if (transport_) transport_->close();
  transport_.reset();
  parser_ = SmtpReplyParser();
}

// Connection-level failures end the connection: after them the peer's state is unknown.
asio::awaitable<SmtpReply> SmtpClient::readReply(std::chrono::milliseconds timeout, CancellationToken token) {
  requireConnection();
  try {
    token.throwIfCancelled();
    while (true) {
      if (auto reply = parser_.next()) {
        if (reply->code == 421) {
          // The server is closing the channel (RFC 5321 section 3.8).
          closeConnection();
        }
        co_return std::move(*reply);
      }
      const std::optional<std::chrono::milliseconds> limit = timeout;
      auto line = co_await transport_->readLine(limit, token);
      parser_.feed(line);
      parser_.feed("\n");
    }
  } catch (const MailTransportError& error) {
    closeConnection();
    throw fromTransport(error);
  } catch (const SmtpError&) {
    closeConnection();
    throw;
  } catch (const CancellationError&) {
    closeConnection();
    throw;
  } catch (const std::system_error&) {
    closeConnection();
    throw;
  }
}

asio::awaitable<void> SmtpClient::write(std::string data, std::chrono::milliseconds timeout, CancellationToken token) {
  requireConnection();
  try {
    token.throwIfCancelled();
    const std::optional<std::chrono::milliseconds> limit = timeout;
    co_await transport_->write(std::move(data), limit, token);
  } catch (const MailTransportError& error) {
    closeConnection();
    throw fromTransport(error);
  } catch (const CancellationError&) {
    closeConnection();
    throw;
  } catch (const std::system_error&) {
    closeConnection();
    throw;
  }
}

asio::awaitable<SmtpReply> SmtpClient::command(const std::string& line, CancellationToken token) {
  co_await write(line + "\r\n", options_.replyTimeout, token);
  co_return co_await readReply(options_.replyTimeout, token);
}

asio::awaitable<void> SmtpClient::connect() {
  const CancellationToken never;
  co_await connect(never);
}

asio::awaitable<void> SmtpClient::connect(CancellationToken token) {
  closeConnection();
  token.throwIfCancelled();
  MailTransportOptions transportOptions =
      mailTransportOptions(options_, options_.security == SmtpTransportSecurity::implicitTls, options_.replyTimeout);
  transportOptions.maxLineLength = SmtpReplyParser::defaultMaxLineLength;
  try {
    transport_ = co_await MailTransport::connect(executor_, std::move(transportOptions), token);
  } catch (const MailTransportError& error) {
    throw fromTransport(error);
  }

  auto greeting = co_await readReply(options_.replyTimeout, token);
  if (greeting.code != 220) {
    closeConnection();
    throw SmtpError::unexpectedReply(greeting.code, greeting.text());
  }
  co_await ehlo(token);
  if (options_.security == SmtpTransportSecurity::startTls) co_await startTls(token);
}

asio::awaitable<void> SmtpClient::ehlo(CancellationToken token) {
  auto reply = co_await command("EHLO " + options_.ehloName, token);
  if (reply.code != 250) {
    co_await disconnect();
    throw SmtpError::unexpectedReply(reply.code, reply.text());
  }
  capabilities_ = SmtpCapabilities::fromEhloReply(reply);
}

// RFC 3207. A missing offer is a failure, never a reason to go on in the clear.
asio::awaitable<void> SmtpClient::startTls(CancellationToken token) {
  if (!capabilities_.startTls) {
    co_await disconnect();
    throw SmtpError::tlsFailed("the server does not offer STARTTLS");
  }
  auto reply = co_await command("STARTTLS", token);
  if (reply.code != 220) {
    co_await disconnect();
    throw SmtpError::tlsFailed("STARTTLS refused with " + std::to_string(reply.code) + " " + reply.text());
  }
  if (parser_.hasPartialReply()) {
    // Bytes sent before the handshake would be read as if they came under TLS.
    closeConnection();
    throw SmtpError::tlsFailed("the server sent data before the TLS handshake");
  }
  try {
    co_await transport_->startTls(token);
  } catch (const CancellationError&) {
    closeConnection();
    throw;
  } catch (const MailTransportError& error) {
    closeConnection();
    if (error.kind() == MailTransportErrorKind::invalidState) {
      throw SmtpError::tlsFailed("the server sent data before the TLS handshake");
    }
    if (error.kind() == MailTransportErrorKind::timedOut) throw SmtpError::tlsFailed(error.what());
    throw fromTransport(error);
  } catch (const std::system_error&) {
    closeConnection();
    throw;
  }
  // What the server announced in the clear is void (RFC 3207 section 4.2).
  capabilities_ = {};
  co_await ehlo(token);
}

asio::awaitable<void> SmtpClient::authenticatePassword(std::string user, std::string password) {
  const CancellationToken never;
  co_await authenticatePassword(std::move(user), std::move(password), never);
}

asio::awaitable<void> SmtpClient::authenticatePassword(std::string user, std::string password,
                                                       CancellationToken token) {
  token.throwIfCancelled();
  requireConnection();
  if (capabilities_.supportsAuth("PLAIN")) {
    auto response = saslPlainResponse(user, password);
    if (!response) throw SmtpError::commandFailed("the user name or password holds a byte AUTH PLAIN cannot carry");
    auto reply = co_await command("AUTH PLAIN " + *response, token);
    co_await finishAuthentication(std::move(reply), token);
  } else if (capabilities_.supportsAuth("LOGIN")) {
    auto userField = saslLoginField(user);
    auto passwordField = saslLoginField(password);
    if (!userField || !passwordField) {
      throw SmtpError::commandFailed("the user name or password holds a byte AUTH LOGIN cannot carry");
    }
    auto reply = co_await command("AUTH LOGIN", token);
    if (reply.code == 334) reply = co_await command(*userField, token);
    if (reply.code == 334) reply = co_await command(*passwordField, token);
    co_await finishAuthentication(std::move(reply), token);
  } else {
    throw SmtpError::authenticationFailed("the server offers no password mechanism (PLAIN or LOGIN)");
  }
}

asio::awaitable<void> SmtpClient::authenticateXOAuth2(std::string user, std::string accessToken) {
  const CancellationToken never;
  co_await authenticateXOAuth2(std::move(user), std::move(accessToken), never);
}

asio::awaitable<void> SmtpClient::authenticateXOAuth2(std::string user, std::string accessToken,
                                                      CancellationToken token) {
  token.throwIfCancelled();
  requireConnection();
  if (!capabilities_.supportsAuth("XOAUTH2")) {
    throw SmtpError::authenticationFailed("the server does not offer XOAUTH2");
  }
  auto response = xoauth2Response(user, accessToken);
  if (!response) throw SmtpError::commandFailed("the user name or token holds a byte XOAUTH2 cannot carry");
  auto reply = co_await command("AUTH XOAUTH2 " + *response, token);
  if (reply.code == 334) {
    // The challenge carries the server's error; an empty response asks for the final reply.
    reply = co_await command("", token);
  }
  co_await finishAuthentication(std::move(reply), token);
}

// A temporary refusal (454 and other 4xx) keeps its code so a retry can follow; only a 5xx means the credentials
// or the mechanism were refused.
asio::awaitable<void> SmtpClient::finishAuthentication(SmtpReply reply, CancellationToken token) {
  if (reply.code == 235) co_return;
  if (reply.code == 334) {
    // More challenges than the mechanism has: abort the exchange (RFC 4954 section 4).
    co_await command("*", token);
    throw SmtpError::authenticationFailed("the server kept asking for more authentication data");
  }
  if (isAuthRefusal(reply.code)) throw SmtpError::authenticationFailed(std::to_string(reply.code) + " " + reply.text());
  throw SmtpError::unexpectedReply(reply.code, reply.text());
}

asio::awaitable<void> SmtpClient::resetTransaction(CancellationToken token) {
  if (!isConnected()) co_return;
  try {
    auto reply = co_await command("RSET", token);
    if (reply.code != 250) closeConnection();
  } catch (const SmtpError&) {
    // The connection is already closed by the failed read or write.
  }
}

asio::awaitable<void> SmtpClient::send(SmtpMessage message) {
  const CancellationToken never;
  co_await send(std::move(message), never);
}

asio::awaitable<void> SmtpClient::send(SmtpMessage message, CancellationToken token) {
  SmtpDataEndGate open;  // named (g++ 12 rule)
  co_await send(std::move(message), std::move(token), std::move(open));
}

asio::awaitable<void> SmtpClient::send(SmtpMessage message, CancellationToken token, SmtpDataEndGate beforeDataEnd) {
  token.throwIfCancelled();
  requireConnection();
  if (message.to.empty()) throw SmtpError::invalidEmailAddress("");
  if (!isMailboxAddress(message.from)) throw SmtpError::invalidEmailAddress(message.from);
  for (const auto& to : message.to) {
    if (!isMailboxAddress(to)) throw SmtpError::invalidEmailAddress(to);
  }
  const std::string data = normalizeLineEndings(composeMessage(message, options_.now()));
  if (capabilities_.maxMessageSize && data.size() > *capabilities_.maxMessageSize) {
    throw SmtpError::messageTooLarge(data.size(), *capabilities_.maxMessageSize);
  }

  // RFC 1870: the size is announced so that the server can refuse before the data.
  std::string mailFrom = "MAIL FROM:<" + message.from + ">";
  if (capabilities_.sizeAnnounced) mailFrom += " SIZE=" + std::to_string(data.size());
  auto reply = co_await command(mailFrom, token);
  if (reply.code != 250) {
    co_await resetTransaction(token);
    throw SmtpError::unexpectedReply(reply.code, reply.text());
  }
  for (const auto& to : message.to) {
    reply = co_await command("RCPT TO:<" + to + ">", token);
    if (reply.code != 250 && reply.code != 251) {
      co_await resetTransaction(token);
      throw SmtpError::unexpectedReply(reply.code, reply.text());
    }
  }
  reply = co_await command("DATA", token);
  if (reply.code != 354) {
    co_await resetTransaction(token);
    throw SmtpError::unexpectedReply(reply.code, reply.text());
  }
  // The lines go first and the final "." on its own, so that the gate stands between them: until the "." the
  // server cannot have taken the message.
  std::string lines = encodeSmtpData(data);
  lines.resize(lines.size() - smtpDataEnd.size());
  try {
    co_await write(std::move(lines), options_.dataEndTimeout, token);
  } catch (const SmtpError& error) {
    if (error.kind() == SmtpErrorKind::connectionFailed) throw SmtpError::sendingInterrupted(error.detail());
    throw;
  }
  if (beforeDataEnd) {
    try {
      co_await beforeDataEnd();
    } catch (...) {
      closeConnection();
      throw;
    }
  }
  // A connection closed on this side meanwhile (its account's session ended) never carried the end.
  if (!isConnected()) throw SmtpError::closedBeforeDataEnd();
  // From here on a broken link leaves it unknown whether the server took the message.
  try {
    const CancellationToken committed;  // the end goes out whole once the gate let it
    co_await write(std::string(smtpDataEnd), options_.dataEndTimeout, committed);
    reply = co_await readReply(options_.dataEndTimeout, token);
  } catch (const SmtpError& error) {
    if (error.kind() == SmtpErrorKind::connectionFailed) throw SmtpError::sendingInterrupted(error.detail());
    throw;
  }
  if (reply.code != 250) throw SmtpError::dataEndRefused(reply.code, reply.text());
}

asio::awaitable<void> SmtpClient::noop(CancellationToken token) {
  token.throwIfCancelled();
  requireConnection();
  auto reply = co_await command("NOOP", token);
  if (reply.code != 250) throw SmtpError::unexpectedReply(reply.code, reply.text());
}

asio::awaitable<void> SmtpClient::disconnect() {
  if (!isConnected()) {
    closeConnection();
    co_return;
  }
  try {
    // Not the reply time-out: a connection through a route that went silent would hold whoever closes it.
    const CancellationToken never;
    co_await write("QUIT\r\n", kGoodbyeWait, never);
    co_await readReply(kGoodbyeWait, never);
  } catch (...) {
    // A refused, unanswered or interrupted QUIT still ends with the connection closed.
  }
  closeConnection();
}

}  // namespace tolvanic
