#pragma once
// Names (README): `Postline…` is the mail engine's IMAP and SMTP client of an account.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "async/actor.h"
#include "async/cancellation.h"
#include "common/network_port.h"
#include "common/timestamp.h"
#include "domain/mailbox_role.h"
#include "mailengine/any_mail_receiving.h"
#include "mailengine/credential_loading.h"
#include "mailengine/mailbox_discovery_mapper.h"
#include "mailengine/oauth_access_token_providing.h"
#include "async/task.h"
#include "mailproto/imap_client.h"
#include "mailproto/imap_idle.h"

namespace tolvanic {

// Where and how a receiver's IMAP client connects; the label only describes the transport security.
struct PostlineReceiverConnectionConfiguration {
  std::string host;
  NetworkPort port = 0;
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
// - Reads build summaries with makeMessageSummary (placeholder keys). The selected mailbox is the client's state:
//   the snapshot steps and fetchMailboxSummariesAfterUID rely on the caller's SELECT under the same permit.
// - The INBOX watch runs IDLE on a connection of its own; every server change becomes `changed` (a reconnect too,
//   since changes made meanwhile were not seen), BYE, a lost connection or the end of the session `terminated`,
//   then the stream ends.
//   Dropping the stream, stopWatchingInbox(), disconnect() or a new watchInbox() end the IDLE session.
class PostlineReceiver final : public Actor,
                               public MailboxSnapshotCommanding,
                               public std::enable_shared_from_this<PostlineReceiver> {
 public:
  PostlineReceiver(const asio::any_io_executor& executor, std::shared_ptr<ImapClient> server,
                   std::shared_ptr<CredentialLoading> credentials,
                   std::shared_ptr<OAuthAccessTokenProviding> oauthTokens,
                   PostlineReceiverConnectionConfiguration configuration,
                   MailboxDiscoveryMapper discoveryMapper = MailboxDiscoveryMapper(),
                   ImapIdleSettings idleSettings = ImapIdleSettings());

  using AnyMailReceiving::connect;
  using AnyMailReceiving::watchInbox;
  asio::awaitable<void> connect(MailAccount account, CancellationToken cancellation) override;
  asio::awaitable<void> disconnect() override;
  asio::awaitable<bool> isConnected() override;
  asio::awaitable<MailboxDiscoveryResult> discoverMailboxes(Uuid accountID, CancellationToken cancellation) override;

  asio::awaitable<InboxSelectStatus> selectMailboxStatus(std::string mailboxPath,
                                                         CancellationToken cancellation) override;
  asio::awaitable<std::vector<MessageSummary>> fetchMailboxSummaries(std::string mailboxPath, Timestamp since,
                                                                     CancellationToken cancellation) override;
  asio::awaitable<std::vector<MessageSummary>> fetchMailboxSummariesAfterUID(std::string mailboxPath,
                                                                             std::uint32_t afterUID,
                                                                             std::uint32_t uidNext,
                                                                             CancellationToken cancellation) override;
  asio::awaitable<FetchedMessageBodies> fetchMessageBody(std::string mailboxPath, std::uint32_t uid,
                                                         CancellationToken cancellation) override;
  asio::awaitable<std::string> resolveSentMailboxPath(CancellationToken cancellation) override;

  asio::awaitable<std::set<std::uint32_t>> searchUIDsSince(Timestamp since, CancellationToken cancellation) override;
  asio::awaitable<std::vector<MessageSummary>> fetchSummariesForUIDs(std::string mailboxPath,
                                                                     std::set<std::uint32_t> uids,
                                                                     CancellationToken cancellation) override;
  asio::awaitable<FetchedMessageBodies> fetchMessageBodyForUID(std::uint32_t uid,
                                                               CancellationToken cancellation) override;
  // Pipelined (ImapClient::fetchMessageInfoBatches).
  asio::awaitable<void> fetchSummaryBatches(std::string mailboxPath, std::vector<std::set<std::uint32_t>> batches,
                                            std::function<void(std::vector<MessageSummary>)> onBatch,
                                            CancellationToken cancellation) override;

  asio::awaitable<MailboxWatchEvents> watchInbox(CancellationToken cancellation) override;
  asio::awaitable<void> stopWatchingInbox() override;
  asio::awaitable<void> mutateMessage(std::string mailboxPath, std::uint32_t uid, MessageMutation mutation,
                                      std::optional<std::string> destinationPath,
                                      CancellationToken cancellation) override;

  const PostlineReceiverConnectionConfiguration& configuration() const { return configuration_; }
  const std::shared_ptr<ImapClient>& client() const { return server_; }

 private:
  const std::shared_ptr<ImapClient> server_;
  const std::shared_ptr<CredentialLoading> credentials_;
  const std::shared_ptr<OAuthAccessTokenProviding> oauthTokens_;
  const PostlineReceiverConnectionConfiguration configuration_;
  const MailboxDiscoveryMapper discoveryMapper_;
  asio::any_io_executor executor_;
  ImapIdleSettings idleSettings_;
  // Both set by a watch, both cleared when it is stopped or replaced (a dead watch stays until then).
  std::optional<Task<void>> idleWatchTask_;
  std::shared_ptr<ImapIdleSession> idleSession_;

  // Ends the current watch, if any; runs on the strand.
  asio::awaitable<void> endWatch();
  // The canonical mailbox of `role` in a fresh listing, if any.
  asio::awaitable<std::optional<std::string>> canonicalMailbox(MailboxRole role, CancellationToken cancellation);
};

}  // namespace tolvanic
