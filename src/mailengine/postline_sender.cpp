/*
 * Turns an outgoing mail into SMTP form and drives one SMTP client through connecting, signing in,
 * sending and disconnecting. The free functions map a tunnel endpoint to client options and check
 * message identifiers before they go into headers. The sender's operations run on the actor's
 * strand and, apart from the liveness query, take a turn first, because a coroutine suspended on
 * the network lets other work onto the strand. Client calls other than the teardown go through
 * onClient, which gives cancellation precedence over SMTP errors. A connection has to be opened
 * and signed in before a message is sent.
 */
#include "mailengine/postline_sender.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "common/text.h"
#include "mailengine/microsoft_oauth_error.h"
#include "mailproto/message_composer.h"
#include "mailproto/smtp_error.h"

namespace tolvanic {

namespace {

SmtpTransportSecurity clientSecurity(MailConnectionSecurity security) {
  switch (security) {
    case MailConnectionSecurity::implicitTLS:
      return SmtpTransportSecurity::implicitTls;
    case MailConnectionSecurity::startTLS:
      return SmtpTransportSecurity::startTls;
    case MailConnectionSecurity::plain:
      return SmtpTransportSecurity::plain;
  }
  // Reached only by a value outside the three enumerators; such a value gets TLS from the start
  // rather than an unencrypted session.
  return SmtpTransportSecurity::implicitTls;
}

bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// Text for the configuration record only; the client's behaviour comes from clientSecurity.
std::string smtpTransportSecurityLabel(MailConnectionSecurity security) {
  switch (security) {
    case MailConnectionSecurity::implicitTLS:
      return "implicitTLS";
    case MailConnectionSecurity::startTLS:
      return "startTLS";
    case MailConnectionSecurity::plain:
      return "plain";
  }
  return "plain";
}

// The client dials the local end of the tunnel, so the name for TLS is carried separately from the
// host being connected to.
SmtpClientOptions smtpClientOptions(const MailTunnelEndpoint& endpoint, MailConnectionSecurity security) {
  SmtpClientOptions options;
  options.host = endpoint.localHost;
  options.port = localTcpPort(endpoint);
  options.security = clientSecurity(security);
  options.tlsServerName = endpoint.tlsServerName;
  return options;
}

// Reads the same endpoint and security as smtpClientOptions; change both together, or the reported
// configuration no longer describes the real connection.
PostlineSenderConnectionConfiguration senderConfiguration(const MailTunnelEndpoint& endpoint,
                                                          MailConnectionSecurity security) {
  return {endpoint.localHost, localTcpPort(endpoint), endpoint.tlsServerName, smtpTransportSecurityLabel(security)};
}

// Normalises an identifier to exactly one pair of angle brackets, or returns nullopt. For example,
// " a@b " and "<a@b>" both become "<a@b>", while "a@", "@b" and an empty string are rejected.
std::optional<std::string> parseMessageIdentifier(std::string_view value) {
  while (!value.empty() && isSpaceOrTab(value.front())) value.remove_prefix(1);
  while (!value.empty() && isSpaceOrTab(value.back())) value.remove_suffix(1);
  // At most one bracket is removed per side, each independently of the other. "<a@b" is therefore
  // accepted, but "<<a@b>>" keeps an inner pair and fails the check below.
  if (!value.empty() && value.front() == '<') value.remove_prefix(1);
  if (!value.empty() && value.back() == '>') value.remove_suffix(1);
  // Rejects inner spaces and control characters. CR and LF are among them, so an accepted
  // identifier cannot break out of its header line.
  const bool unsafe = std::any_of(value.begin(), value.end(),
                                  [](unsigned char c) { return c <= 0x20 || c == 0x7f || c == '<' || c == '>'; });
  auto at = value.find('@');
  if (unsafe || at == std::string_view::npos || at == 0 || at + 1 == value.size()) return std::nullopt;
  // The 2 counts the brackets added back on return, so the limit applies to the finished text.
  // Bytes from 0x80 up pass the character check above and are validated here as UTF-8.
  if (value.size() + 2 > kMaxMessageIdentifierLength || !isValidUtf8(value)) return std::nullopt;
  return "<" + std::string(value) + ">";
}

// An identifier that fails to parse is left out instead of failing the send, since the mail can be
// delivered without it.
SmtpMessage composeSmtpMessage(const OutgoingMessage& message) {
  SmtpMessage smtp;
  smtp.from = message.fromAddress;
  smtp.to = message.toAddresses;
  smtp.subject = message.subject;
  smtp.textBody = message.textBody;
  if (message.messageIDHeader) smtp.messageID = parseMessageIdentifier(*message.messageIDHeader);
  if (message.inReplyToHeader) {
    if (auto inReplyTo = parseMessageIdentifier(*message.inReplyToHeader)) {
      smtp.additionalHeaders.emplace_back("In-Reply-To", *inReplyTo);
    }
  }
  // Keeps the input order and joins with single spaces: "a@x", "bad", "<b@x>" gives "<a@x> <b@x>".
  // If nothing survives, no References header is added.
  std::string references;
  for (const auto& entry : message.referencesHeaders) {
    if (auto identifier = parseMessageIdentifier(entry)) {
      if (!references.empty()) references += ' ';
      references += *identifier;
    }
  }
  if (!references.empty()) smtp.additionalHeaders.emplace_back("References", references);
  return smtp;
}

std::shared_ptr<PostlineSender> PostlineSender::make(const asio::any_io_executor& executor,
                                                     const MailTunnelEndpoint& endpoint,
                                                     MailConnectionSecurity security,
                                                     std::shared_ptr<CredentialLoading> credentials,
                                                     std::shared_ptr<OAuthAccessTokenProviding> oauthTokens) {
  return std::make_shared<PostlineSender>(executor, smtpClientOptions(endpoint, security),
                                          senderConfiguration(endpoint, security), std::move(credentials),
                                          std::move(oauthTokens));
}

// The Actor base is initialised before the members, so strand() is already usable when the client
// is created on it.
PostlineSender::PostlineSender(const asio::any_io_executor& executor, SmtpClientOptions clientOptions,
                               PostlineSenderConnectionConfiguration configuration,
                               std::shared_ptr<CredentialLoading> credentials,
                               std::shared_ptr<OAuthAccessTokenProviding> oauthTokens)
    : Actor(executor),
      server_(std::make_unique<SmtpClient>(strand(), std::move(clientOptions))),
      credentials_(std::move(credentials)),
      oauthTokens_(std::move(oauthTokens)),
      configuration_(std::move(configuration)) {
  // Tests the member because the parameter has been moved from. A missing token provider is
  // accepted here and matters only when an account signs in without a password.
  if (!credentials_) throw std::invalid_argument("PostlineSender needs a credential loader");
}

PostlineSender::~PostlineSender() = default;

// Runs one client operation given the same token; a client failure caused by the cancellation is reported as the
// cancellation. The operation is handed over as an awaitable, never as a lambda (g++ 12 rule, async/actor.h).
asio::awaitable<void> PostlineSender::onClient(CancellationToken cancellation, asio::awaitable<void> operation) {
  cancellation.throwIfCancelled();
  try {
    co_await std::move(operation);
  } catch (const SmtpError&) {
    // Cancelling can surface as an ordinary SMTP error from the client. Checking the token tells
    // the two apart; exceptions of other types pass through unchanged.
    if (cancellation.isCancelled()) throw CancellationError();
    throw;
  }
}

// Opening and signing in take separate turns, so another waiting operation may run between them.
// If signing in fails, the connection stays open.
asio::awaitable<void> PostlineSender::connect(MailAccount account, CancellationToken cancellation) {
  auto self = shared_from_this();
  co_await self->open(cancellation);
  co_await self->signIn(std::move(account), std::move(cancellation));
}

asio::awaitable<void> PostlineSender::open(CancellationToken cancellation) {
  return runOnStrand([self = shared_from_this(), cancellation]() -> asio::awaitable<void> {
    // The turn is held until this coroutine ends, including while it is suspended, which keeps two
    // operations from interleaving commands on one connection.
    auto turn = co_await self->turns_.acquire(cancellation);
    SmtpClient* client = self->server_.get();
    co_await self->onClient(cancellation, client->connect(cancellation));
  });
}

asio::awaitable<void> PostlineSender::signIn(MailAccount account, CancellationToken cancellation) {
  return runOnStrand(
      [self = shared_from_this(), account = std::move(account), cancellation]() -> asio::awaitable<void> {
        auto turn = co_await self->turns_.acquire(cancellation);
        SmtpClient* client = self->server_.get();
        const std::string user = account.emailAddress;
        if (account.authentication.isPassword()) {
          auto password = co_await self->credentials_->loadCredential(account.credentialReference);
          // The loader is not given the token, so a cancellation during loading is noticed here,
          // before the password is handed to the client.
          cancellation.throwIfCancelled();
          co_await self->onClient(cancellation, client->authenticatePassword(user, std::move(password), cancellation));
        } else {
          // The connection stays open; the account client disconnects the sender after a failed connect.
          if (!self->oauthTokens_) throw MicrosoftOAuthError::invalidServerResponse();
          auto token = co_await self->oauthTokens_->accessToken(account);
          cancellation.throwIfCancelled();
          co_await self->onClient(cancellation, client->authenticateXOAuth2(user, std::move(token), cancellation));
        }
      });
}

asio::awaitable<void> PostlineSender::send(OutgoingMessage message, CancellationToken cancellation) {
  SmtpDataEndGate open;  // named (g++ 12 rule, async/actor.h)
  return send(std::move(message), std::move(cancellation), std::move(open));
}

asio::awaitable<void> PostlineSender::send(OutgoingMessage message, CancellationToken cancellation,
                                           SmtpDataEndGate beforeDataEnd) {
  return runOnStrand([self = shared_from_this(), message = std::move(message), cancellation,
                      beforeDataEnd = std::move(beforeDataEnd)]() -> asio::awaitable<void> {
    auto turn = co_await self->turns_.acquire(cancellation);
    SmtpClient* client = self->server_.get();
    // The connection may have been open a while and its route gone silent since: what is written into a stalled
    // route reaches the server once it moves again, even after the send was given up. Only a NOOP goes out before
    // the route has answered, so a message given up meanwhile leaves nothing of itself for the server.
    co_await self->onClient(cancellation, client->noop(cancellation));
    auto sending = client->send(composeSmtpMessage(message), cancellation, beforeDataEnd);
    // onClient checks the token again first, so a cancellation that arrived during the NOOP ends
    // the send here.
    co_await self->onClient(cancellation, std::move(sending));
  });
}

asio::awaitable<bool> PostlineSender::isConnected() {
  // Takes no turn, so it can answer while a long send is still in progress.
  return callOnStrand([self = shared_from_this()] { return self->server_->isLive(); });
}

asio::awaitable<void> PostlineSender::disconnect() {
  return runOnStrand([self = shared_from_this()]() -> asio::awaitable<void> {
    // No turn available means an operation is holding it. Aborting makes that operation fail and
    // give up its turn, which the acquire below waits for; without it, disconnecting could wait on
    // a stalled server.
    if (self->turns_.available() == 0) {
      // A transaction cannot take a QUIT in its middle: end the connection under the operation in progress.
      self->server_->abort();
    }
    // Teardown takes no token from the caller, so the wait for the turn cannot be cancelled.
    const CancellationToken never;  // named (g++ 12 rule, async/actor.h)
    auto turn = co_await self->turns_.acquire(never);
    co_await self->server_->disconnect();
  });
}

}  // namespace tolvanic
