#pragma once
// The coordinator's part that syncs mailboxes and keeps the INBOX watch loops: the road from "sync this mailbox" to a
// refreshed cache (the gates, the route, the connection, the engine's reconciliation, the cached answer), the Sent
// and by-id variants, and one IDLE watch per account with its record.
//
// Contract:
// - An actor on the coordinator's strand; its public operations hop onto it, the members marked "on the strand" are
//   for the other parts, already there.
// - None of the sync operations fails unless it says so: refusals and failures come back as a status with a reason,
//   together with the cached messages.
// - A watch loop keeps this part alive until it is stopped or retires; every step of a loop re-reads its record and
//   compares generations, because a loop stopped and started again for the same account leaves late steps running.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "async/actor.h"
#include "async/cancellation.h"
#include "async/clock.h"
#include "async/task.h"
#include "coordinator/coordinator_collaborators.h"
#include "coordinator/mailbox_sync_outcome.h"
#include "coordinator/saves_in_flight.h"
#include "coordinator/sign_in_holds.h"
#include "coordinator/silent_nodes.h"
#include "domain/mail_account.h"
#include "domain/mail_tunnel_endpoint.h"
#include "domain/mail_workspace_refresh.h"

namespace tolvanic {

class MailboxSyncService : public Actor, public std::enable_shared_from_this<MailboxSyncService> {
 public:
  // Which mailbox a by-id refresh syncs.
  enum class RefreshTarget { inbox, sent, named };

  // What the watch records hold now, for the coordinator's state summary.
  struct WatchSummary {
    std::set<Uuid> watchedAccountIDs;
    std::set<Uuid> idleReconcilePendingAccountIDs;
    std::set<Uuid> idleUnsupportedAccountIDs;
    std::uint64_t watchGeneration = 0;
  };

  MailboxSyncService(Strand strand, const PrototypeCoordinatorCollaborators& collaborators,
                     std::shared_ptr<const SavesInFlight> saves, std::shared_ptr<SignInHolds> holds);

  asio::awaitable<MailboxSyncOutcome> syncMailbox(MailAccount account, std::string mailboxPath, bool namedMailbox,
                                                  CancellationToken cancellation);
  asio::awaitable<MailboxSyncOutcome> syncSentMailbox(MailAccount account);
  /// A by-id refresh that never fails: an unreadable account is a failure status, a missing one a cache fallback.
  /// Without `withMessages` the result carries no messages and the cache is not read for them.
  asio::awaitable<MailWorkspaceRefreshResult> refreshWithStatus(Uuid accountID, RefreshTarget target,
                                                                std::string mailboxPath, CancellationToken cancellation,
                                                                bool withMessages);
  /// Throws an account-load error or the outcome's kept error; an unknown account gives no messages.
  asio::awaitable<std::vector<MessageSummary>> refreshOrThrow(Uuid accountID, RefreshTarget target);
  asio::awaitable<bool> syncInboxNow(Uuid accountID, CancellationToken cancellation);
  asio::awaitable<SentMailboxPath> resolveSentMailboxPath(MailAccount account);
  asio::awaitable<void> reconcileSentAfterSend(MailAccount account);
  asio::awaitable<std::string> resolveMailboxPath(Uuid accountID, std::optional<std::string> requestedPath);
  asio::awaitable<void> stopAllInboxWatches();

  // On the strand.
  asio::awaitable<MailboxSyncOutcome> syncMailboxOnStrand(MailAccount account, std::string mailboxPath,
                                                          bool namedMailbox, CancellationToken cancellation);
  asio::awaitable<void> reconcileSentAfterSendOnStrand(MailAccount account);
  /// The cached messages of the mailbox; an unreadable cache gives none.
  asio::awaitable<std::vector<MessageSummary>> cachedMessages(Uuid accountID, std::string mailboxPath);
  // The account's INBOX watch: stopped before its node or its connection changes, started again once it is on the
  // active node. forgetIdleUnsupported lets a saved or deleted account try IDLE again.
  asio::awaitable<void> stopInboxWatch(Uuid accountID);
  void ensureInboxWatch(const Uuid& accountID);
  void forgetIdleUnsupported(const Uuid& accountID) { idleUnsupportedAccountIDs_.erase(accountID); }
  // The user asked for the account again, or saved its password: a refused sign-in is tried once more.
  void releaseSignInHold(const Uuid& accountID) { holds_->release(accountID); }
  SignInHolds& signInHolds() const { return *holds_; }
  // A sign-in of a path other than the sync's (see SignInHolds::signIn); a refusal it meets is told as a sync's
  // refusal is, so that every place that shows the account says why it is held.
  asio::awaitable<SignInHolds::SignIn> signInAndTell(Uuid accountID, asio::awaitable<void> connecting,
                                                     CancellationToken cancellation);
  // Whether the account's sign-in is held now.
  bool isSignInHeld(const Uuid& accountID) const { return holds_->refusal(accountID).has_value(); }
  asio::awaitable<void> releaseSignInHolds(std::vector<Uuid> accountIDs);
  WatchSummary watchSummary() const;
  // Any thread: the account waits for its route (its node is called silent, or could not reach the mail server).
  // Until something passes through the route again, the node is asked every few seconds; once it answers, the
  // account's INBOX is synced, which tells every window. An engine's node whose engine is not running cannot be
  // asked: the engine is started for the test.
  void recheckSilentNode(const Uuid& accountID);
  void setSilentNodes(std::shared_ptr<const SilentNodes> silentNodes) { silentNodes_ = std::move(silentNodes); }

 private:
  // One account's running INBOX watch.
  struct WatchLoop {
    TaskHandle<void> task;
    int restartCount = 0;
    std::uint64_t generation = 0;  // the watchGeneration that started it; later steps act only while it matches
    std::optional<TaskHandle<void>> reconcileDebounce;
    bool reconcileInFlight = false;
    bool rescheduleAfterInFlight = false;
    std::optional<std::uint64_t> registryGenerationAtSchedule;
  };

  asio::awaitable<MailboxSyncOutcome> syncSentMailboxOnStrand(MailAccount account, CancellationToken cancellation,
                                                              bool withMessages);
  // A sync's hold on the account's route: its lease, and the registry generation the sync started from.
  struct RouteUse {
    RouteUsers::Lease lease;
    std::optional<std::uint64_t> generation;
    bool cancelled = false;  // the connect was cancelled: its answer says nothing of the route
  };
  // The save and node gates, then the account's route built and its client connected; absent when all went well,
  // else the status to answer with. The lease is taken on the route before it is prepared; the caller holds `use`
  // until it is done with the route.
  asio::awaitable<std::optional<MailWorkspaceRefreshStatus>> gateAndConnect(MailAccount account,
                                                                            CancellationToken cancellation,
                                                                            RouteUse& use);
  // A sync's way to the account's servers: its tunnels and the runtime epoch to connect at, whether the sync itself
  // started the proxy session, or the status to answer with when the account may not be reached.
  struct SyncRoute {
    MailTunnelEndpoints tunnels;
    std::int64_t epoch = 0;
    bool freshSession = false;
    std::optional<MailWorkspaceRefreshStatus> refusal;
  };
  // Asks the registry before the route is built; throws the store's and the runtime's errors.
  asio::awaitable<SyncRoute> buildRoute(MailAccount account, std::optional<std::uint64_t> generation,
                                        CancellationToken cancellation);
  // Whether work begun at `generation` may still touch the account's route and sessions.
  bool mayStillReach(const Uuid& accountID, std::optional<std::uint64_t> generation) const;
  // The sync; without `withMessages` the outcome carries no messages, so a caller that wants only the status does
  // not have the whole mailbox read from the cache and decoded for nothing.
  asio::awaitable<MailboxSyncOutcome> syncOnStrand(MailAccount account, std::string mailboxPath, bool namedMailbox,
                                                   CancellationToken cancellation, bool withMessages);
  asio::awaitable<MailboxSyncOutcome> mailboxOutcome(MailAccount account, std::string mailboxPath,
                                                     MailWorkspaceRefreshStatus status, bool withMessages);
  asio::awaitable<std::vector<MessageSummary>> cachedSentMessages(MailAccount account);
  // The path of the account's Sent mailbox in its stored catalogue; absent when it names none or cannot be read.
  asio::awaitable<std::optional<std::string>> storedSentPath(Uuid accountID);
  // A Sent sync's answer that no sync of a mailbox path posts (a gate's, the Sent mailbox not found), told as one.
  asio::awaitable<void> tellSentOutcome(MailAccount account, MailWorkspaceRefreshStatus status);
  asio::awaitable<SentMailboxPath> resolveSentMailboxPathOnStrand(MailAccount account, CancellationToken cancellation);
  asio::awaitable<std::string> resolveMailboxPathOnStrand(Uuid accountID, std::optional<std::string> requestedPath);
  asio::awaitable<MailWorkspaceRefreshResult> refreshWithStatusOnStrand(Uuid accountID, RefreshTarget target,
                                                                        std::string mailboxPath,
                                                                        CancellationToken cancellation,
                                                                        bool withMessages);
  asio::awaitable<std::vector<MessageSummary>> refreshOrThrowOnStrand(Uuid accountID, RefreshTarget target);
  asio::awaitable<bool> syncInboxNowOnStrand(Uuid accountID, CancellationToken cancellation);

  // INBOX watch loops (on the strand, but for the debounce's wait).
  asio::awaitable<void> startInboxWatch(Uuid accountID, std::uint64_t generation, CancellationToken cancellation);
  // The watch's connection ended: no connection the account has open is used again, and a node that no longer
  // answers is told at once, in every place that shows the account, rather than left for the next sync to run into.
  // False when the node answers or cannot be asked: the server behind it is still to be tried. A server that left
  // the watch `unanswered` behind a node that answers is told at once too.
  asio::awaitable<bool> checkRouteAfterWatch(Uuid accountID, std::uint64_t generation, bool unanswered);
  asio::awaitable<void> scheduleIdleReconcile(Uuid accountID, std::uint64_t generation);
  asio::awaitable<void> runIdleReconcile(Uuid accountID, std::uint64_t generation, CancellationToken cancellation);
  asio::awaitable<void> stopAllInboxWatchesOnStrand();
  static asio::awaitable<void> recheckSilentNodeLoop(std::weak_ptr<MailboxSyncService> weak, Uuid accountID,
                                                     CancellationToken stop);
  TaskHandle<void> startReconcileDebounce(const Uuid& accountID, std::uint64_t generation);
  void retireWatchLoop(const Uuid& accountID, std::uint64_t generation);
  // The account's loop record when it is the one started at `generation`.
  WatchLoop* watchLoop(const Uuid& accountID, std::uint64_t generation);
  asio::any_io_executor laterExecutor() const;

  const std::shared_ptr<AccountPersisting> accounts_;
  const std::shared_ptr<ProxySessionPreparing> runtime_;
  const std::shared_ptr<MailAccountConnecting> client_;
  const std::shared_ptr<InboxSyncing> sync_;
  const std::shared_ptr<MessageCaching> messages_;
  const std::shared_ptr<MailboxCatalogPersisting> mailboxStore_;
  const std::shared_ptr<AccountOperationRegistry> operations_;
  const NewMailEventHandler newMailEventHandler_;
  const std::shared_ptr<const SavesInFlight> saves_;
  const std::shared_ptr<SignInHolds> holds_;
  Sleeper& sleeper_;

  std::map<Uuid, WatchLoop> watchLoops_;
  std::set<Uuid> idleUnsupportedAccountIDs_;
  std::shared_ptr<const SilentNodes> silentNodes_;
  // The accounts this service took to their servers, and whether it still may: a word about another account, or one
  // heard once the watches stopped for good, starts no recheck. Any thread.
  void noteReached(const Uuid& accountID);
  mutable std::mutex reachedLock_;
  std::set<Uuid> reachedAccounts_;
  bool rechecksStopped_ = false;
  std::set<Uuid> silentNodeRechecks_;         // accounts whose silent node is being asked again
  CancellationSource silentNodeRecheckStop_;  // ends them with the watches
  std::uint64_t watchGeneration_ = 0;
};

}  // namespace tolvanic
