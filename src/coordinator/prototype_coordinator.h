#pragma once
// Names (README): `Prototype…` is the application's coordinator (a name of the documented model, not a prototype).
// The one object through which the windows, the rotation scheduler and the outbox drain reach the store, the proxy
// runtime and the mail engine for accounts: a facade over six parts that each own their collaborators and state
// (prototype_coordinator.cpp shows which part answers what).
//
// Contract:
// - An actor: every asynchronous operation runs on the coordinator's strand, one at a time, and is reentrant at each
//   await (state read before an await is re-read after it where it matters). The parts are actors on that same
//   strand, so the coordinator as a whole keeps this contract.
// - The collaborators are fixed at construction and may be read from any thread; the mutable state (watch loops,
//   accounts without IDLE, the watch generation, saves in flight, node gates, catalogue diagnostics) is touched only
//   on the strand, by the part that owns it.
// - Building it does no work and starts nothing; destroying it cancels nothing.
// - Forwarding operations add no handling: collaborators' errors reach the caller unchanged.
// - The windows hold it as PrototypeCoordinating (with AccountDraftSaving and InboxLoading); the rotation scheduler
//   holds a CoordinatorScheduleDriver over it.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "async/actor.h"
#include "async/cancellation.h"
#include "common/uuid.h"
#include "coordinator/account_saving_service.h"
#include "coordinator/coordinator_collaborators.h"
#include "coordinator/mailbox_catalog_service.h"
#include "coordinator/mailbox_sync_service.h"
#include "coordinator/node_switching_service.h"
#include "coordinator/outbox_service.h"
#include "coordinator/workspace_service.h"
#include "coordinator_faces/account_draft.h"
#include "coordinator_faces/compose_draft.h"
#include "coordinator_faces/mail_schedule_driving.h"
#include "coordinator_faces/mail_workspace_values.h"
#include "coordinator_faces/prototype_coordinating.h"
#include "diagnostics/operational_diagnostics.h"
#include "mailengine/outbox_driving.h"

namespace tolvanic {

class PrototypeCoordinator : public Actor,
                             public OutboxDriving,
                             public OperationalDiagnosticsProviding,
                             public PrototypeCoordinating,
                             public std::enable_shared_from_this<PrototypeCoordinator> {
 public:
  class LatencyError : public std::runtime_error {
   public:
    enum class Kind { latencyServiceUnavailable };
    static LatencyError latencyServiceUnavailable();
    Kind kind() const { return kind_; }
    friend bool operator==(const LatencyError& a, const LatencyError& b) { return a.kind_ == b.kind_; }

   private:
    explicit LatencyError(Kind kind);
    Kind kind_;
  };

  /// What the mutable state holds now, for diagnostics and tests.
  struct StateSummary {
    std::set<Uuid> watchedAccountIDs;
    std::set<Uuid> idleReconcilePendingAccountIDs;  // a debounce waiting or an idle reconcile running
    std::set<Uuid> idleUnsupportedAccountIDs;
    std::uint64_t watchGeneration = 0;
    std::set<Uuid> saveDraftInFlightAccountIDs;
    std::set<Uuid> gatedProfileIDs;
    std::set<Uuid> catalogDiagnosticsAccountIDs;
    bool outboxInstalled = false;

    friend bool operator==(const StateSummary&, const StateSummary&) = default;
  };

  /// Throws std::invalid_argument when a required collaborator is missing.
  static std::shared_ptr<PrototypeCoordinator> create(const asio::any_io_executor& executor,
                                                      PrototypeCoordinatorCollaborators collaborators);

  /// The direct route of an account without a proxy binding: each protocol dials its server's host and port, and
  /// the TLS name is that host. Connection security plays no part.
  static MailTunnelEndpoints mailTunnelEndpoints(const MailAccount& account);

  /// The first account in the store's order, absent when there is none.
  asio::awaitable<std::optional<Uuid>> firstAccountID() override;
  /// Every account in the store's order (by trimmed lower-cased address, then id).
  asio::awaitable<std::vector<MailAccount>> loadAccounts() override;
  asio::awaitable<std::vector<MailAccount>> loadAccounts(CancellationToken cancellation);
  asio::awaitable<std::vector<ProxyProfile>> loadProxyProfiles() override;
  /// Stores the profile; touches no session and posts nothing.
  asio::awaitable<void> saveProxyProfile(ProxyProfile profile) override;
  /// Deletes the profile; touches no session and posts nothing.
  asio::awaitable<void> deleteProxyProfile(Uuid profileID) override;
  /// The credential store itself; any thread, no hop.
  asio::awaitable<void> stopAllProxySessions() override;
  /// Whether the account may reach its mail servers now: a direct account, an unreadable or missing profile, a
  /// manual profile or one with no active node all count as active; otherwise the account's node must be the
  /// profile's active node. Reads the profile on every call; never fails.
  asio::awaitable<bool> isAccountNodeActive(MailAccount account);
  /// Throws LatencyError::latencyServiceUnavailable, touching nothing, when built without a latency service.
  asio::awaitable<NodePingResult> measureNodeLatency(ProxyProfile profile, std::string nodeName) override;

  /// Moves the active node of the account's profile to the first other node its accounts are bound to, under the
  /// profile's gate, re-synchronising the accounts on the new node and stopping the rest; on failure the previous
  /// node is brought back. Throws NodeRotationError, a store error, or CancellationError when `cancellation` fired
  /// while the gate was awaited.
  asio::awaitable<void> rotateAccountNode(Uuid accountID) override;
  asio::awaitable<void> rotateAccountNode(Uuid accountID, CancellationToken cancellation);
  /// What selecting an account in the main window does: the account's INBOX sync, for a bound account under its
  /// profile's gate (after any switch of the profile in progress), for a direct account without one. Selecting never
  /// changes the profile's active node nor another account's route: an account whose node is not the active one is
  /// answered by the sync with that reason. Never fails: a missing account, a cancellation and every failure (logged)
  /// come back as a cacheFallback, the failures with the stored INBOX.
  asio::awaitable<MailWorkspaceRefreshResult> activateAccountSelection(Uuid accountID);
  asio::awaitable<MailWorkspaceRefreshResult> activateAccountSelection(Uuid accountID, CancellationToken cancellation);
  /// Stores the account's rotation setting on its bound profile: an interval above 0 is kept (and the account's node
  /// becomes active when the profile has none); anything else clears the interval and the active node. Nothing
  /// happens for an account that is gone or unbound or whose profile is gone. Takes no gate, touches no session.
  asio::awaitable<void> updateAccountProxyBinding(Uuid accountID, std::optional<double> rotationInterval) override;
  /// The accounts the rotation scheduler drives, in the store's order; only the first account of each non-manual
  /// profile carries the profile's rotation interval. Never fails: an unreadable account list gives none.
  asio::awaitable<std::vector<SchedulableAccount>> schedulableAccounts();

  /// The gate of the profile, made on first use and kept while the coordinator lives. On the strand only.
  std::shared_ptr<ProfileNodeOperationGate> profileNodeOperationGate(const Uuid& profileID);

  /// Installs the outbox store and the drain when none is installed yet.
  void wireOutbox(std::shared_ptr<OutboxCaching> outbox, std::shared_ptr<OutboxDraining> drain);
  const OutboxWiring& outboxWiring() const { return outbox_->outboxWiring(); }

  asio::awaitable<StateSummary> stateSummary();

  // Saving an account from a draft, staged deletion and removed accounts.
  using SaveError = AccountSaveError;
  /// Proves the draft on the network (a trial login and an INBOX sync under a temporary copy of the secret), then
  /// stores the secret and the account; returns the saved account's id. Every failure is undone step by step and
  /// rethrown unchanged. A deletion of the account that begins meanwhile makes the save fail with the registry's
  /// refusal, leaving the account to the deletion.
  asio::awaitable<Uuid> saveAccount(AccountDraft draft) override;
  /// Deletes the account for good: its work, sessions, credential and records. An account not stored is no error.
  /// Throws AccountOperationRegistryError or AccountDeletionSequence::Failure.
  asio::awaitable<void> deleteAccount(Uuid accountID) override;
  /// The same, but the credential stays and a copy of the record is kept for restoring. Throws
  /// MailboxAccountRecoveryError::unavailable, doing nothing, when the store cannot keep removed accounts.
  asio::awaitable<void> removeAccount(Uuid accountID) override;
  /// Most recently removed first; empty when the store cannot keep removed accounts.
  asio::awaitable<std::vector<MailAccount>> loadRemovedAccounts() override;
  /// Stores a removed account again under a new id once its credential is found to be still there.
  asio::awaitable<void> restoreRemovedAccount(Uuid accountID) override;

  // --- Mailbox catalogue, message bodies and changes, outbox services ---

  using CatalogDiagnosticsRecord = MailboxCatalogService::DiagnosticsRecord;
  using CatalogRefresh = MailboxCatalogService::Refresh;

  /// The stored catalogue with its freshness (fresh while its newest discovery is less than 900 s old); touches no
  /// server. Throws CatalogStorageUnavailableError without a catalogue store, or the store's error.
  asio::awaitable<CachedMailboxCatalog> cachedMailboxCatalog(Uuid accountID);
  asio::awaitable<CachedMailboxCatalog> cachedMailboxCatalog(Uuid accountID, CancellationToken cancellation);
  /// The same for several accounts in one store read; every account asked for has an entry.
  asio::awaitable<std::map<Uuid, CachedMailboxCatalog>> cachedMailboxCatalogs(std::vector<Uuid> accountIDs,
                                                                              CancellationToken cancellation);
  /// Discovers the account's mailboxes and stores them, under a registry operation; records the warnings for the
  /// diagnostics. Never throws: every problem is a failed status with the best list the store still has.
  asio::awaitable<MailboxCatalogRefreshOutcome> refreshMailboxCatalog(Uuid accountID);
  asio::awaitable<MailboxCatalogRefreshOutcome> refreshMailboxCatalog(Uuid accountID, CancellationToken cancellation);
  /// The class of a connection or discovery failure: cancellation, the domain classification, then words of a
  /// refused login in the error's text (lower-cased without regard to the user's locale).
  static MailboxOperationFailure classifyCatalogFailure(std::exception_ptr error);
  asio::awaitable<std::optional<CatalogDiagnosticsRecord>> lastCatalogDiagnostics(Uuid accountID);

  /// A message's body by path and UID: from the cache, else from the server, then cached with its list snippet
  /// unless the account's lifecycle moved on meanwhile. Throws the registry's refusal, cache and server errors.
  asio::awaitable<MessageBody> fetchMessageBody(Uuid accountID, std::string mailboxPath, std::uint32_t uid) override;
  /// The same by full key; the cache writes carry the operation's token.
  asio::awaitable<MessageBody> fetchKeyedMessageBody(MessageKey key);
  asio::awaitable<MessageBody> fetchKeyedMessageBody(MessageKey key, CancellationToken cancellation);
  /// Marks read, archives or trashes a message on the server (reconnecting once when it has no session), then in
  /// the cache. Every failure is logged and rethrown unchanged.
  asio::awaitable<void> mutateMessage(MessageKey key, MessageMutation mutation);
  asio::awaitable<void> mutateMessage(MessageKey key, MessageMutation mutation, CancellationToken cancellation);

  /// Queues the draft as a message from the account and wakes the drain; returns the job's id. Throws
  /// OutgoingHeaderError for a subject, recipient or reply identifier holding CR, LF or NUL, and
  /// noConnectedSession("sendCompose") without the account or an installed outbox.
  asio::awaitable<Uuid> sendMessage(Uuid accountID, ComposeDraft draft) override;
  /// Newest first, at most `limit`; empty before the outbox is installed.
  asio::awaitable<std::vector<OutboxJobRecord>> loadOutboxJobs(int limit) override;
  /// 0 before the outbox is installed.
  asio::awaitable<std::int64_t> pendingOutboxCount() override;
  /// Makes the job pending again now and wakes the drain; nothing before the outbox is installed.
  asio::awaitable<void> retryOutboxJob(Uuid jobID) override;
  /// Deletes the job while it is failed or pending; nothing before the outbox is installed.
  asio::awaitable<void> deleteOutboxJob(Uuid jobID) override;
  /// For the drain: opens the account's route, connects and sends, once more over a new connection when the first
  /// one turns out dead. Throws what the drain classifies.
  using OutboxDriving::deliverQueuedMail;
  asio::awaitable<void> deliverQueuedMail(Uuid accountID, Uuid jobID, OutgoingMessage message,
                                          OutboxAttempt attempt) override;
  // Mailbox sync and the INBOX watch loops. None of the sync operations fails unless it says so: refusals and
  // failures come back as a status with a reason, together with the cached messages.

  /// One mailbox of the account, through its route, reconciled into the cache. INBOX mode (`namedMailbox` false,
  /// path "INBOX") also keeps the account's IDLE watch running and hands new unread mail to the new-mail handler.
  asio::awaitable<MailboxSyncOutcome> syncMailbox(MailAccount account, std::string mailboxPath, bool namedMailbox);
  asio::awaitable<MailboxSyncOutcome> syncMailbox(MailAccount account, std::string mailboxPath, bool namedMailbox,
                                                  CancellationToken cancellation);
  /// The account's Sent mailbox, found first in the stored catalogue, else on the server.
  asio::awaitable<MailboxSyncOutcome> syncSentMailbox(MailAccount account);
  /// Throw an account-load error or the outcome's kept error; an unknown account gives no messages.
  asio::awaitable<std::vector<MessageSummary>> refreshInbox(Uuid accountID) override;
  asio::awaitable<std::vector<MessageSummary>> refreshSentMailbox(Uuid accountID) override;
  /// Never fail.
  asio::awaitable<MailWorkspaceRefreshResult> refreshInboxWithStatus(Uuid accountID) override;
  asio::awaitable<MailWorkspaceRefreshResult> refreshSentMailboxWithStatus(Uuid accountID) override;
  asio::awaitable<MailWorkspaceRefreshResult> refreshNamedMailbox(Uuid accountID, std::string mailboxPath);
  /// The INBOX sync of the watch loops and the scheduler: true when it ended synced. Never fails.
  asio::awaitable<bool> syncInboxNow(Uuid accountID);
  asio::awaitable<bool> syncInboxNow(Uuid accountID, CancellationToken cancellation);
  /// The catalogue's canonical Sent mailbox (MailEngineError::mailboxUnavailable("Sent") when it cannot be
  /// selected); with no catalogue store or an empty catalogue, the server's. Throws the stores' and the sync's errors.
  asio::awaitable<SentMailboxPath> resolveSentMailboxPath(MailAccount account);
  /// After a send: the Sent mailbox synced on the connected session; failures are logged and dropped.
  asio::awaitable<void> reconcileSentAfterSend(MailAccount account);
  /// "INBOX" for no path, for INBOX in any letter case and for a path missing from a non-empty catalogue; else the
  /// path unchanged. Never fails.
  asio::awaitable<std::string> resolveMailboxPath(Uuid accountID, std::optional<std::string> requestedPath);
  /// Whether a save of the account from a draft is running.
  asio::awaitable<bool> accountSaveInProgress(Uuid accountID);
  /// The user asked for these accounts: a sign-in their servers refused is tried again at the next sync.
  asio::awaitable<void> releaseSignInHolds(std::vector<Uuid> accountIDs);
  /// Stops every running INBOX watch loop, one after another.
  asio::awaitable<void> stopAllInboxWatches() override;

  // Workspace services: the workspace's refreshes, what is answered without the mail servers, and the diagnostics
  // snapshot.
  /// One physical mailbox through this coordinator's INBOX, Sent or named refresh, under a registry operation;
  /// never fails (see WorkspaceMailboxRefresher).
  asio::awaitable<MailWorkspaceRefreshResult> refreshPhysicalMailbox(MailboxTarget target);
  /// The same; cancelling the token stops the sync under way.
  asio::awaitable<MailWorkspaceRefreshResult> refreshPhysicalMailbox(MailboxTarget target,
                                                                     CancellationToken cancellation);
  /// One role across every stored account, three at a time; never fails. Cancelling the token stops the syncs under
  /// way and lists their accounts and those not yet refreshed as cancelled.
  asio::awaitable<MailRefreshAggregateResult> refreshAllAccounts(AggregatableMailboxRole role,
                                                                 CancellationToken cancellation);
  /// Whether the target's cached mailboxes want a fetch before they can stand for the server's (see
  /// WorkspaceService); never fails.
  asio::awaitable<bool> targetNeedsServerFetch(MailboxTarget target, CancellationToken cancellation);
  /// The account's public exit address: this machine's own for a direct account, else the one seen through its
  /// running proxy session (none is started). Throws PublicIPAddressLookupError::accountNotFound, or the store's or
  /// the runtime's error unchanged.
  asio::awaitable<std::string> lookUpPublicIPAddress(Uuid accountID);
  /// The registry generation route work on the account begins at; read it before the work's first await. Never
  /// suspends; callable from any thread.
  std::optional<std::uint64_t> accountRouteGeneration(const Uuid& accountID) const;
  /// The proxy session of a saved account's browser, prepared unless a deletion began since `generation`; one that
  /// begins meanwhile ends it again. Answers the browser's lease on the route: the browser keeps it while its
  /// session uses the route, so that no other path's failure ends the route under it; once the last copy goes, a
  /// route nobody else uses and no one reached a server through ends. Null when the account went; the
  /// preparation's error is thrown.
  asio::awaitable<std::shared_ptr<const void>> prepareBrowserRoute(MailAccount account, ProxyProfile profile,
                                                                   std::optional<std::uint64_t> generation);
  /// The local queries; without a query store the first two throw MailWorkspaceStorageUnavailableError and a
  /// conversation is the given message alone.
  asio::awaitable<MessagePage> queryMessages(MessageQuery query);
  asio::awaitable<std::optional<AggregatedMessageItem>> loadMessageItem(MessageKey key);
  asio::awaitable<std::vector<MessageSummary>> loadConversation(MessageSummary summary);
  /// Every stored account with its lifecycle, command queue, last catalogue warnings and mailboxes, every text
  /// sanitised. Never fails: what cannot be read stays empty or absent.
  asio::awaitable<OperationalDiagnosticsSnapshot> operationalDiagnosticsSnapshot() override;

 private:
  PrototypeCoordinator(const asio::any_io_executor& executor, PrototypeCoordinatorCollaborators collaborators);

  // What the facade answers itself: reads and writes of the account store and the runtime that need no part.
  const std::shared_ptr<AccountPersisting> accounts_;
  const std::shared_ptr<ProxySessionPreparing> runtime_;
  const std::shared_ptr<NodeLatencyMeasuring> latencyService_;

  // The parts, on this coordinator's strand, and the saves in flight that the saving part writes and the others read.
  const std::shared_ptr<SavesInFlight> saves_;
  const std::shared_ptr<SignInHolds> holds_;
  const std::shared_ptr<MailboxSyncService> mailboxSync_;
  const std::shared_ptr<AccountSavingService> saving_;
  const std::shared_ptr<MailboxCatalogService> catalog_;
  const std::shared_ptr<NodeSwitchingService> nodes_;
  const std::shared_ptr<OutboxService> outbox_;
  const std::shared_ptr<WorkspaceService> workspace_;
};

}  // namespace tolvanic
