#pragma once
// Names (README): `Postline…` is the mail engine's IMAP and SMTP client of an account.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <asio/any_io_executor.hpp>

#include "async/clock.h"
#include "domain/mail_connection_security.h"
#include "domain/mail_tunnel_endpoint.h"
#include "mailengine/any_mail_receiving.h"
#include "mailengine/any_mail_sending.h"
#include "mailengine/credential_loading.h"
#include "mailengine/oauth_access_token_providing.h"
#include "mailengine/postline_receiver.h"
#include "mailproto/imap_connection.h"

namespace tolvanic {

// Time-outs of an account's mail clients; absent ones are the clients' own defaults.
struct MailClientTimeouts {
  std::optional<std::chrono::milliseconds> connect;    // each TCP connect and TLS handshake, IMAP and SMTP
  std::optional<std::chrono::milliseconds> sendReply;  // each SMTP reply and command written
  // The INBOX watch's round trip to the server through a silent route (ImapIdleSettings): how often, and how long
  // its answer is waited for.
  std::optional<std::chrono::nanoseconds> watchRoundTrip;
  std::optional<std::chrono::nanoseconds> watchAnswer;
};

// Builds the IMAP and SMTP adapters of one account connection. Building opens nothing and cannot fail.
class PostlineClientBuilding {
 public:
  virtual ~PostlineClientBuilding() = default;
  virtual std::shared_ptr<AnyMailReceiving> makeReceiver(const MailTunnelEndpoint& endpoint,
                                                         MailConnectionSecurity security) = 0;
  virtual std::shared_ptr<AnyMailSending> makeSender(const MailTunnelEndpoint& endpoint,
                                                     MailConnectionSecurity security) = 0;
};

// "implicitTLS", "startTLS(requireTLS: true)" or "plain".
std::string imapTransportSecurityLabel(MailConnectionSecurity security);
// The IMAP client settings for an account's tunnel endpoint: dial localHost:localPort, verify TLS against
// tlsServerName (STARTTLS required when chosen).
ImapConnectionSettings imapConnectionSettings(const MailTunnelEndpoint& endpoint, MailConnectionSecurity security);
PostlineReceiverConnectionConfiguration receiverConfiguration(const MailTunnelEndpoint& endpoint,
                                                              MailConnectionSecurity security);

// The one factory: a fresh client and a fresh adapter on every call, nothing cached. For an account bound to a
// proxy node the endpoint is its loopback listener, which relays to the real server; TLS runs end to end with that
// server and is verified against its name. The endpoint's protocol and target are not read.
class PostlineClientFactory final : public PostlineClientBuilding {
 public:
  struct Settings {
    // Trusted besides the system store by both clients (tests put their CAs here).
    std::optional<std::filesystem::path> extraCaFile;
    // Times both clients' connects, replies and commands; null: the steady clock. Tests give a manual clock, and it
    // must outlive the clients.
    Sleeper* sleeper = nullptr;
    // The clients' own time-outs where they differ from the clients' defaults (tests shorten them).
    MailClientTimeouts timeouts;
  };

  // `oauthTokens` may be absent: Microsoft accounts then fail in connect, password accounts are unaffected.
  PostlineClientFactory(asio::any_io_executor executor, std::shared_ptr<CredentialLoading> credentials,
                        std::shared_ptr<OAuthAccessTokenProviding> oauthTokens, Settings settings);
  PostlineClientFactory(asio::any_io_executor executor, std::shared_ptr<CredentialLoading> credentials,
                        std::shared_ptr<OAuthAccessTokenProviding> oauthTokens);

  std::shared_ptr<AnyMailReceiving> makeReceiver(const MailTunnelEndpoint& endpoint,
                                                 MailConnectionSecurity security) override;
  std::shared_ptr<AnyMailSending> makeSender(const MailTunnelEndpoint& endpoint,
                                             MailConnectionSecurity security) override;

 private:
  asio::any_io_executor executor_;
  std::shared_ptr<CredentialLoading> credentials_;
  std::shared_ptr<OAuthAccessTokenProviding> oauthTokens_;
  Settings settings_;
};

}  // namespace tolvanic
