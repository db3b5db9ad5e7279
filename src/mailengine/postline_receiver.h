#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "async/actor.h"
#include "async/cancellation.h"
#include "common/timestamp.h"
#include "mailengine/any_mail_receiving.h"
#include "mailengine/credential_loading.h"
#include "mailengine/mailbox_discovery_mapper.h"
#include "mailengine/oauth_access_token_providing.h"
#include "mailproto/imap_client.h"

namespace tolvanic {

// Where and how a receiver's IMAP client connects; the label only describes the transport security.
struct PostlineReceiverConnectionConfiguration {
  std::string host;
  std::int64_t port = 0;
  std::optional<std::string> tlsServerHostname;
  std::string transportSecurityLabel;

  friend bool operator==(const PostlineReceiverConnectionConfiguration&,
                         const PostlineReceiverConnectionConfiguration&) = default;
};

// The ID parameters sent after every login (RFC 2971), in this order: "name" "Tolvanic", "version" (the
// application's version, "1.0" when absent), "os" "Linux", "os-version" (the kernel release), "vendor" "Tolvanic".
ImapIdParameters imapIdParameters(const std::optional<std::string>& applicationVersion);
// The application's version as the build set it, if it did.
std::optional<std::string> buildApplicationVersion();

// The IMAP side of one connected account: owns one IMAP client, logs in as the account (password or XOAUTH2, each
// followed by ID) and reads the account's mailboxes.
//
// Contract:
// - An actor. Errors of the IMAP client, the credential loader and the token provider reach the caller unchanged;
//   the receiver adds no retries. A failed connect leaves the connection open: the caller disconnects.
// - After an XOAUTH2 login every further connection of the client asks the token provider for a fresh token.
// - isConnected() tells from the client's own state whether its connection still stands; nothing is sent.
class PostlineReceiver final : public Actor,
                               public AnyMailReceiving,
                               public std::enable_shared_from_this<PostlineReceiver> {
 public:
  PostlineReceiver(const asio::any_io_executor& executor, std::shared_ptr<ImapClient> server,
                   std::shared_ptr<CredentialLoading> credentials,
                   std::shared_ptr<OAuthAccessTokenProviding> oauthTokens,
                   PostlineReceiverConnectionConfiguration configuration,
                   MailboxDiscoveryMapper discoveryMapper = MailboxDiscoveryMapper());

  asio::awaitable<void> connect(MailAccount account, CancellationToken cancellation = {}) override;
  asio::awaitable<void> disconnect() override;
  asio::awaitable<bool> isConnected() override;
  asio::awaitable<MailboxDiscoveryResult> discoverMailboxes(Uuid accountID,
                                                            CancellationToken cancellation = {}) override;

  const PostlineReceiverConnectionConfiguration& configuration() const { return configuration_; }
  const std::shared_ptr<ImapClient>& client() const { return server_; }

 private:
  const std::shared_ptr<ImapClient> server_;
  const std::shared_ptr<CredentialLoading> credentials_;
  const std::shared_ptr<OAuthAccessTokenProviding> oauthTokens_;
  const PostlineReceiverConnectionConfiguration configuration_;
  const MailboxDiscoveryMapper discoveryMapper_;
};

}  // namespace tolvanic
