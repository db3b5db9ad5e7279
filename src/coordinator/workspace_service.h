#pragma once
// The coordinator's part that serves the workspace: its physical and aggregate refreshes, the exit address, the
// browser's route, the local message queries, message bodies and message changes, and the diagnostics snapshot.
//
// Contract:
// - An actor on the coordinator's strand; its public operations hop onto it.
// - Bodies and message changes run under a registry operation; a server answer reaches the cache only while the
//   account's lifecycle has not moved on.
// - The diagnostics snapshot never fails: what cannot be read stays empty or absent.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "async/actor.h"
#include "async/cancellation.h"
#include "coordinator/coordinator_collaborators.h"
#include "coordinator/mailbox_catalog_service.h"
#include "coordinator/mailbox_sync_service.h"
#include "coordinator/saves_in_flight.h"
#include "coordinator/workspace_mailbox_refresher.h"
#include "diagnostics/operational_diagnostics.h"
#include "domain/message_body.h"
#include "domain/message_key.h"
#include "domain/message_mutation.h"
#include "mailengine/command_gate_queue_depth_reading.h"

namespace tolvanic {

class WorkspaceService : public Actor, public std::enable_shared_from_this<WorkspaceService> {
 public:
  WorkspaceService(Strand strand, const PrototypeCoordinatorCollaborators& collaborators,
                   std::shared_ptr<const SavesInFlight> saves, std::shared_ptr<MailboxSyncService> mailboxSync,
                   std::shared_ptr<MailboxCatalogService> catalog);

  asio::awaitable<MailWorkspaceRefreshResult> refreshPhysicalMailbox(MailboxTarget target,
                                                                     CancellationToken cancellation);
  asio::awaitable<MailRefreshAggregateResult> refreshAllAccounts(AggregatableMailboxRole role,
                                                                 CancellationToken cancellation);
  // True when a mailbox of the target (a role: each account's mailbox of it) was never fetched from the server, was
  // last fetched longer ago than mailKeptFreshFor, or had a message moved into it since its last fetch. Never
  // throws: what cannot be read counts as not needing a fetch.
  asio::awaitable<bool> targetNeedsServerFetch(MailboxTarget target, CancellationToken cancellation);
  asio::awaitable<std::string> lookUpPublicIPAddress(Uuid accountID);
  // The registry generation route work on the account begins at (absent without a registry); read before the work's
  // first await. Never suspends; callable from any thread.
  std::optional<std::uint64_t> accountRouteGeneration(const Uuid& accountID) const;
  // The proxy session of a saved account's browser, prepared unless a deletion began since `generation`; one that
  // begins while it is prepared ends the route again. Answers the browser's lease on the route, held until the last
  // copy goes (see prototype_coordinator.h); null when the account went. The preparation's error is thrown.
  asio::awaitable<std::shared_ptr<const void>> prepareBrowserRoute(MailAccount account, ProxyProfile profile,
                                                                   std::optional<std::uint64_t> generation);
  asio::awaitable<MessagePage> queryMessages(MessageQuery query);
  asio::awaitable<std::optional<AggregatedMessageItem>> loadMessageItem(MessageKey key);
  asio::awaitable<std::vector<MessageSummary>> loadConversation(MessageSummary summary);
  asio::awaitable<MessageBody> fetchMessageBody(Uuid accountID, std::string mailboxPath, std::uint32_t uid);
  asio::awaitable<MessageBody> fetchKeyedMessageBody(MessageKey key, CancellationToken cancellation);
  asio::awaitable<void> mutateMessage(MessageKey key, MessageMutation mutation, CancellationToken cancellation);
  asio::awaitable<OperationalDiagnosticsSnapshot> operationalDiagnosticsSnapshot();

 private:
  // The refresher over this part's stores and registry and the mailbox sync's three refreshes; without
  // `withMessages` those answer with their status alone.
  WorkspaceMailboxRefresher workspaceMailboxRefresher(bool withMessages) const;
  asio::awaitable<MailWorkspaceRefreshResult> refreshPhysicalMailboxOnStrand(MailboxTarget target,
                                                                             CancellationToken cancellation);
  asio::awaitable<MailRefreshAggregateResult> refreshAllAccountsOnStrand(AggregatableMailboxRole role,
                                                                         CancellationToken cancellation);
  asio::awaitable<bool> targetNeedsServerFetchOnStrand(MailboxTarget target, CancellationToken cancellation);
  asio::awaitable<std::vector<MailboxKey>> targetMailboxes(MailboxTarget target);
  asio::awaitable<std::string> lookUpPublicIPAddressOnStrand(Uuid accountID);
  asio::awaitable<std::shared_ptr<const void>> prepareBrowserRouteOnStrand(MailAccount account, ProxyProfile profile,
                                                                           std::optional<std::uint64_t> generation);
  asio::awaitable<MessagePage> queryMessagesOnStrand(MessageQuery query);
  asio::awaitable<std::optional<AggregatedMessageItem>> loadMessageItemOnStrand(MessageKey key);
  asio::awaitable<std::vector<MessageSummary>> loadConversationOnStrand(MessageSummary summary);
  asio::awaitable<MessageBody> fetchMessageBodyOnStrand(Uuid accountID, std::string mailboxPath, std::uint32_t uid);
  asio::awaitable<MessageBody> fetchKeyedMessageBodyOnStrand(MessageKey key, CancellationToken cancellation);
  asio::awaitable<void> mutateMessageOnStrand(MessageKey key, MessageMutation mutation, CancellationToken cancellation);
  // The change on the server (reconnecting once when there is no session), then in the cache.
  asio::awaitable<void> applyMutation(MessageKey key, MessageMutation mutation,
                                      const std::optional<ScopedAccountOperation>& operation,
                                      CancellationToken cancellation);
  asio::awaitable<std::optional<std::string>> mutationDestination(MessageKey key, MessageMutation mutation);
  // Throws accountNodeInactive for an account held back by its profile's rotation, before anything reaches its
  // server.
  asio::awaitable<void> refuseHeldAccount(Uuid accountID);
  // A new connection for one more try of `operation` (a keyed body fetch, a change) whose session or connection was
  // gone; its refusals name the operation (a literal: the awaitable starts after the call returns).
  // Connects again over the account's route; a deletion meanwhile (the operation refused) ends the route and
  // throws the refusal.
  asio::awaitable<void> reconnectToRetry(Uuid accountID, std::string_view operationName,
                                         const std::optional<ScopedAccountOperation>& operation,
                                         CancellationToken cancellation);
  asio::awaitable<OperationalDiagnosticsSnapshot> operationalDiagnosticsSnapshotOnStrand();
  asio::awaitable<AccountDiagnostics> accountDiagnostics(MailAccount account,
                                                         std::shared_ptr<CommandGateQueueDepthReading> depthReader);

  const std::shared_ptr<AccountPersisting> accounts_;
  const std::shared_ptr<ProxySessionPreparing> runtime_;
  const std::shared_ptr<MailAccountConnecting> client_;
  const std::shared_ptr<MessageCaching> messages_;
  const std::shared_ptr<MailboxCatalogPersisting> mailboxStore_;
  const std::shared_ptr<AccountOperationRegistry> operations_;
  const std::shared_ptr<MailWorkspaceQuerying> messageQueries_;
  const NowFunction now_;
  const std::shared_ptr<const SavesInFlight> saves_;
  const std::shared_ptr<MailboxSyncService> mailboxSync_;
  const std::shared_ptr<MailboxCatalogService> catalog_;
  const double mailKeptFreshFor_;
  // When a message was last moved into each mailbox (by MailboxKey::id), on the strand.
  std::map<std::string, Timestamp> movedInto_;
};

}  // namespace tolvanic
