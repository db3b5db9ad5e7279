#pragma once
// Names (README): `Postline…` is the mail engine's IMAP and SMTP client of an account.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "async/actor.h"
#include "async/cancellation.h"
#include "async/turn_queue.h"
#include "common/network_port.h"
#include "domain/mail_connection_security.h"
#include "domain/mail_tunnel_endpoint.h"
#include "mailengine/any_mail_sending.h"
#include "mailengine/credential_loading.h"
#include "mailengine/oauth_access_token_providing.h"
#include "mailproto/smtp_client.h"

namespace tolvanic {

// Where and how a sender's SMTP client connects; the label only describes the transport security.
struct PostlineSenderConnectionConfiguration {
  std::string host;
  NetworkPort port = 0;
  std::optional<std::string> tlsServerHostname;
  std::string transportSecurityLabel;

  friend bool operator==(const PostlineSenderConnectionConfiguration&,
                         const PostlineSenderConnectionConfiguration&) = default;
};

// "implicitTLS", "startTLS" or "plain".
std::string smtpTransportSecurityLabel(MailConnectionSecurity security);
// The client options for an account's SMTP tunnel endpoint: dial localHost:localPort, verify TLS against
// tlsServerName. STARTTLS is always required (SmtpClient refuses to go on without it).
SmtpClientOptions smtpClientOptions(const MailTunnelEndpoint& endpoint, MailConnectionSecurity security);
PostlineSenderConnectionConfiguration senderConfiguration(const MailTunnelEndpoint& endpoint,
                                                          MailConnectionSecurity security);

// A Message-ID, In-Reply-To or References value in its written form "<local@domain>": spaces and tabs trimmed at
// both ends, one leading "<" and one trailing ">" removed, then a non-empty local part before the first "@" and a
// non-empty domain after it. Values from received mail may carry anything, so one holding a control byte, white
// space, "<" or ">" inside, ill-formed UTF-8, or too long for a header line (kMaxMessageIdentifierLength) is
// refused as well (absent) rather than written into a header.
std::optional<std::string> parseMessageIdentifier(std::string_view value);

// The SMTP message for an outgoing message: bare addresses, the parseable identifiers, and In-Reply-To and
// References only when they have a value.
SmtpMessage composeSmtpMessage(const OutgoingMessage& message);

// The SMTP side of one connected account: owns one SMTP client, authenticates it as the account (password or
// XOAUTH2) and submits messages.
//
// Contract:
// - An actor: its client runs on the actor's strand, and its operations take turns in call order, so two sends
//   never interleave on the connection (a cancelled waiter leaves the line).
// - Errors of the SMTP client, the credential loader and the token provider reach the caller unchanged; the
//   sender never retries. An OAuth account without a token provider fails connect with
//   MicrosoftOAuthError::invalidServerResponse after the connection opened and before any AUTH.
// - Cancelling an operation's token closes the connection and throws CancellationError.
class PostlineSender final : public Actor, public AnyMailSending, public std::enable_shared_from_this<PostlineSender> {
 public:
  // For the client factory: a sender for an account's SMTP tunnel endpoint.
  static std::shared_ptr<PostlineSender> make(const asio::any_io_executor& executor, const MailTunnelEndpoint& endpoint,
                                              MailConnectionSecurity security,
                                              std::shared_ptr<CredentialLoading> credentials,
                                              std::shared_ptr<OAuthAccessTokenProviding> oauthTokens);

  PostlineSender(const asio::any_io_executor& executor, SmtpClientOptions clientOptions,
                 PostlineSenderConnectionConfiguration configuration, std::shared_ptr<CredentialLoading> credentials,
                 std::shared_ptr<OAuthAccessTokenProviding> oauthTokens);
  ~PostlineSender() override;

  using AnyMailSending::connect;
  using AnyMailSending::send;
  // open, then signIn.
  asio::awaitable<void> connect(MailAccount account, CancellationToken cancellation) override;
  // The greeting, EHLO and TLS.
  asio::awaitable<void> open(CancellationToken cancellation) override;
  // AUTH with the account's password or access token.
  asio::awaitable<void> signIn(MailAccount account, CancellationToken cancellation) override;
  // QUIT and close; never fails.
  asio::awaitable<void> disconnect() override;
  asio::awaitable<void> send(OutgoingMessage message, CancellationToken cancellation) override;
  asio::awaitable<void> send(OutgoingMessage message, CancellationToken cancellation,
                             SmtpDataEndGate beforeDataEnd) override;
  asio::awaitable<bool> isConnected() override;

  const PostlineSenderConnectionConfiguration& configuration() const { return configuration_; }

 private:
  asio::awaitable<void> onClient(CancellationToken cancellation, asio::awaitable<void> operation);

  std::unique_ptr<SmtpClient> server_;
  std::shared_ptr<CredentialLoading> credentials_;
  std::shared_ptr<OAuthAccessTokenProviding> oauthTokens_;
  const PostlineSenderConnectionConfiguration configuration_;
  TurnQueue turns_;  // one operation on the connection at a time, in call order
};

}  // namespace tolvanic
