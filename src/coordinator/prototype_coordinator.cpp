// The coordinator's map: which part answers which operation. Every operation below either forwards to the part that
// owns its state and collaborators, or (the account store, the runtime and the latency reads) is answered here.
//
//   MailboxSyncService    mailbox sync, Sent, by-id refreshes, the INBOX watch loops and their records
//   AccountSavingService  saving from a draft, deletion and removal, removed accounts, the saves in flight
//   MailboxCatalogService the stored catalogue, its refresh, the catalogue diagnostics records
//   NodeSwitchingService  rotation, selection, the rotation setting, schedulable accounts, the node gates
//   OutboxService         queueing, the outbox list, delivery for the drain, the outbox wiring
//   WorkspaceService      workspace refreshes, queries, bodies, message changes, exit address, diagnostics snapshot

#include "coordinator/prototype_coordinator.h"

#include <utility>

#include "async/attempt.h"
#include "coordinator/account_save_errors.h"
#include "coordinator/connect_failure.h"
#include "coordinator/coordinator_routes.h"

namespace tolvanic {

namespace {
using Target = MailboxSyncService::RefreshTarget;
constexpr bool withMessages = true;  // the by-id refreshes answer with the cached messages
}  // namespace

// The text is the same for whatever kind is passed, so code that tells kinds apart must read the
// kind and not the message.
PrototypeCoordinator::LatencyError::LatencyError(Kind kind)
    : std::runtime_error("PrototypeCoordinator.LatencyError.latencyServiceUnavailable"), kind_(kind) {}

PrototypeCoordinator::LatencyError PrototypeCoordinator::LatencyError::latencyServiceUnavailable() {
  return LatencyError(Kind::latencyServiceUnavailable);
}

// Hands the object to a shared_ptr at once, because the strand operations below call
// shared_from_this(), which throws std::bad_weak_ptr on an object that no shared_ptr owns.
std::shared_ptr<PrototypeCoordinator> PrototypeCoordinator::create(const asio::any_io_executor& executor,
                                                                   PrototypeCoordinatorCollaborators collaborators) {
  const auto& c = collaborators;
  // The latency service and the sleeper are not in this test because both may be null:
  // measureNodeLatency throws without the first, and the constructor falls back to the steady
  // timer without the second. The test runs before the collaborators are moved from, as c only
  // refers to them.
  if (!c.accounts || !c.credentials || !c.runtime || !c.client || !c.sync || !c.messages || !c.newMailEventHandler ||
      !c.now)
    throw std::invalid_argument(
        "PrototypeCoordinator needs its account store, credential store, proxy runtime, mail "
        "client, sync, message cache, new-mail handler and clock");
  return std::shared_ptr<PrototypeCoordinator>(new PrototypeCoordinator(executor, std::move(collaborators)));
}

// Each part gets this actor's strand, so their strand-bound work never overlaps and one part can
// call another's OnStrand methods directly. saves_, holds_ and mailboxSync_ are handed to parts
// built after them. Members are initialised in the order the class declares them, not in the order
// written here, so the declarations must keep that order too: with saving_ declared ahead of
// mailboxSync_, it would be given a pointer not yet constructed.
PrototypeCoordinator::PrototypeCoordinator(const asio::any_io_executor& executor, PrototypeCoordinatorCollaborators c)
    : Actor(executor),
      accounts_(c.accounts),
      runtime_(c.runtime),
      latencyService_(c.latencyService),
      saves_(std::make_shared<SavesInFlight>()),
      holds_(std::make_shared<SignInHolds>()),
      mailboxSync_(std::make_shared<MailboxSyncService>(strand(), c, saves_, holds_)),
      saving_(std::make_shared<AccountSavingService>(strand(), c, saves_, mailboxSync_)),
      catalog_(std::make_shared<MailboxCatalogService>(strand(), c, saves_, holds_)),
      nodes_(std::make_shared<NodeSwitchingService>(strand(), c, mailboxSync_)),
      outbox_(std::make_shared<OutboxService>(strand(), c, saves_, mailboxSync_)),
      workspace_(std::make_shared<WorkspaceService>(strand(), c, saves_, mailboxSync_, catalog_)) {
  // Mail that waited for the account's sign-in goes once its hold ends, however it ended.
  holds_->setReleaseObserver([outbox = std::weak_ptr<OutboxService>(outbox_)](const Uuid& accountID) {
    // A weak pointer, because a strong one could close a ring: holds_ keeps this observer, the
    // outbox service owns mailboxSync_, and that was given holds_. Once the outbox service is
    // gone, the end of a hold does nothing here.
    if (const auto service = outbox.lock()) service->resumeMailHeldForSignIn(accountID);
  });
  // A sign-in queued behind one that hangs on a node gone silent names the node instead of waiting out its time-out.
  Sleeper& sleeper = c.sleeper ? *c.sleeper : steadyTimerSleeper();
  // Captures the two collaborators and not the coordinator: no shared_ptr owns the object while
  // its constructor runs, so shared_from_this() would throw here. The sleeper is held by reference
  // and must live as long as this callback can be called.
  auto silence = [accounts = c.accounts, runtime = c.runtime, &sleeper](Uuid accountID) {
    return accountNodeSilent(accountID, accounts, runtime, sleeper);
  };
  holds_->setNodeSilence(std::move(silence), sleeper);
  // A route that is down is asked again until it carries mail, so that one back in service is used again soon; the
  // mail that waited for it goes as soon as it does.
  mailboxSync_->setSilentNodes(std::make_shared<SilentNodes>(
      NotificationCenter::defaultCenter(),
      [sync = std::weak_ptr<MailboxSyncService>(mailboxSync_)](const Uuid& id) {
        // The SilentNodes object is handed to the very service this calls, so a strong pointer
        // could make the service keep itself alive.
        if (const auto service = sync.lock()) service->recheckSilentNode(id);
      },
      [outbox = std::weak_ptr<OutboxService>(outbox_)](const Uuid& id) {
        // May be called again and again: the first call takes the account out of the outbox's
        // undelivered set, and later ones return at that test until another delivery for the
        // account fails.
        if (const auto service = outbox.lock()) service->releaseMailWaitingForRoute(id);
      }));
}

// Synchronous, and it starts no route. Outbox delivery uses the same helper for an account without
// a proxy binding; for a bound account it awaits boundTunnels instead, so this is no substitute
// there.
MailTunnelEndpoints PrototypeCoordinator::mailTunnelEndpoints(const MailAccount& account) {
  return directTunnelEndpoints(account);
}

asio::awaitable<PrototypeCoordinator::StateSummary> PrototypeCoordinator::stateSummary() {
  // A plain function and not a coroutine: with no await between the reads, no other work on the
  // strand can change a part halfway, and the summary shows one moment of the strand's state. A
  // co_await added in here would lose that.
  return callOnStrand([self = shared_from_this()] {
    // Taken once, so that the watch lists and the generation copied below belong together.
    const auto watches = self->mailboxSync_->watchSummary();
    StateSummary summary;
    summary.watchedAccountIDs = watches.watchedAccountIDs;
    summary.idleReconcilePendingAccountIDs = watches.idleReconcilePendingAccountIDs;
    summary.idleUnsupportedAccountIDs = watches.idleUnsupportedAccountIDs;
    summary.watchGeneration = watches.watchGeneration;
    summary.saveDraftInFlightAccountIDs = self->saves_->accountIDs();
    summary.gatedProfileIDs = self->nodes_->gatedProfileIDs();
    summary.catalogDiagnosticsAccountIDs = self->catalog_->diagnosedAccountIDs();
    // The one value here that does not depend on the strand: the wiring has its own mutex and may
    // be installed from another thread at any time.
    summary.outboxInstalled = self->outbox_->outboxWiring().isInstalled();
    return summary;
  });
}

// --- answered here: the account store, the runtime, the latency service -----------------------------------------

asio::awaitable<std::optional<Uuid>> PrototypeCoordinator::firstAccountID() {
  // The captured self keeps the coordinator alive until the coroutine ends, even if the caller
  // drops its own reference meanwhile. The operations below that run on the strand do the same.
  return runOnStrand([self = shared_from_this()]() -> asio::awaitable<std::optional<Uuid>> {
    auto accounts = co_await self->accounts_->loadAccounts();
    // front() on an empty list is undefined, so no accounts is answered as nullopt. Otherwise
    // "first" means the order in which the store returns them; nothing is sorted here.
    if (accounts.empty()) co_return std::nullopt;
    co_return accounts.front().id;
  });
}

asio::awaitable<std::vector<MailAccount>> PrototypeCoordinator::loadAccounts() {
  // A default token is one that nobody can cancel. The overloads without a token throughout this
  // class pass one in the same way.
  return loadAccounts(CancellationToken());
}

asio::awaitable<std::vector<MailAccount>> PrototypeCoordinator::loadAccounts(CancellationToken cancellation) {
  return runOnStrand([self = shared_from_this(), cancellation]() -> asio::awaitable<std::vector<MailAccount>> {
    // Tested once, after the hop to the strand and before the store is read, so a call cancelled
    // while it queued costs no read. A cancellation that arrives during the read is not noticed
    // here, and the list is still returned.
    cancellation.throwIfCancelled();
    co_return co_await self->accounts_->loadAccounts();
  });
}

asio::awaitable<std::vector<ProxyProfile>> PrototypeCoordinator::loadProxyProfiles() {
  return runOnStrand([self = shared_from_this()]() -> asio::awaitable<std::vector<ProxyProfile>> {
    co_return co_await self->accounts_->loadProxyProfiles();
  });
}

asio::awaitable<void> PrototypeCoordinator::saveProxyProfile(ProxyProfile profile) {
  // This function returns before the work has run, so the profile has to move into the lambda. The
  // lambda is mutable because a captured value is otherwise const, and std::move on it would
  // quietly copy.
  return runOnStrand([self = shared_from_this(), profile = std::move(profile)]() mutable -> asio::awaitable<void> {
    co_await self->accounts_->saveProxyProfile(std::move(profile));
  });
}

asio::awaitable<void> PrototypeCoordinator::deleteProxyProfile(Uuid profileID) {
  // Asks the account store alone. The runtime is not told from here, so a caller that also wants
  // running sessions ended has to ask for that separately.
  return runOnStrand([self = shared_from_this(), profileID]() -> asio::awaitable<void> {
    co_await self->accounts_->deleteProxyProfile(profileID);
  });
}

asio::awaitable<void> PrototypeCoordinator::stopAllProxySessions() {
  // Reaches the runtime and not the sync service: the INBOX watches have their own stop in
  // stopAllInboxWatches().
  return runOnStrand(
      [self = shared_from_this()]() -> asio::awaitable<void> { co_await self->runtime_->stopAllSessions(); });
}

asio::awaitable<bool> PrototypeCoordinator::isAccountNodeActive(MailAccount account) {
  // The account is passed on as the caller holds it and is not reloaded here first.
  return runOnStrand([self = shared_from_this(), account = std::move(account)]() -> asio::awaitable<bool> {
    co_return co_await accountNodeIsActive(self->accounts_, account);
  });
}

asio::awaitable<NodePingResult> PrototypeCoordinator::measureNodeLatency(ProxyProfile profile, std::string nodeName) {
  return runOnStrand([self = shared_from_this(), profile = std::move(profile),
                      nodeName = std::move(nodeName)]() mutable -> asio::awaitable<NodePingResult> {
    // Tested inside the coroutine, so a missing latency service shows up as an exception when the
    // result is awaited, not at the call itself.
    if (!self->latencyService_) throw LatencyError::latencyServiceUnavailable();
    co_return co_await self->latencyService_->measureNodeLatency(std::move(profile), std::move(nodeName));
  });
}

// --- MailboxSyncService --------------------------------------------------------------------------------------------

asio::awaitable<MailboxSyncOutcome> PrototypeCoordinator::syncMailbox(MailAccount account, std::string mailboxPath,
                                                                      bool namedMailbox) {
  // This forwarder and most of those below are ordinary functions, not coroutines: they build the
  // part's awaitable on the caller's thread and return it, and asio runs an awaitable only once it
  // is awaited. Dropping the result therefore drops the work.
  return mailboxSync_->syncMailbox(std::move(account), std::move(mailboxPath), namedMailbox, CancellationToken());
}
asio::awaitable<MailboxSyncOutcome> PrototypeCoordinator::syncMailbox(MailAccount account, std::string mailboxPath,
                                                                      bool namedMailbox,
                                                                      CancellationToken cancellation) {
  return mailboxSync_->syncMailbox(std::move(account), std::move(mailboxPath), namedMailbox, std::move(cancellation));
}
asio::awaitable<MailboxSyncOutcome> PrototypeCoordinator::syncSentMailbox(MailAccount account) {
  return mailboxSync_->syncSentMailbox(std::move(account));
}
asio::awaitable<std::vector<MessageSummary>> PrototypeCoordinator::refreshInbox(Uuid accountID) {
  // The answer is a bare message list with no room for a status, so a failure can reach the caller
  // only as an exception. refreshInboxWithStatus serves callers that want a result object.
  return mailboxSync_->refreshOrThrow(accountID, Target::inbox);
}
asio::awaitable<std::vector<MessageSummary>> PrototypeCoordinator::refreshSentMailbox(Uuid accountID) {
  return mailboxSync_->refreshOrThrow(accountID, Target::sent);
}
asio::awaitable<MailWorkspaceRefreshResult> PrototypeCoordinator::refreshInboxWithStatus(Uuid accountID) {
  return mailboxSync_->refreshWithStatus(accountID, Target::inbox, std::string("INBOX"), CancellationToken(),
                                         withMessages);
}
asio::awaitable<MailWorkspaceRefreshResult> PrototypeCoordinator::refreshSentMailboxWithStatus(Uuid accountID) {
  return mailboxSync_->refreshWithStatus(accountID, Target::sent, std::string(), CancellationToken(), withMessages);
}
asio::awaitable<MailWorkspaceRefreshResult> PrototypeCoordinator::refreshNamedMailbox(Uuid accountID,
                                                                                      std::string mailboxPath) {
  // The one by-id refresh here whose path comes from the caller; it is passed on unchecked, with
  // the target that says so.
  return mailboxSync_->refreshWithStatus(accountID, Target::named, std::move(mailboxPath), CancellationToken(),
                                         withMessages);
}
asio::awaitable<bool> PrototypeCoordinator::syncInboxNow(Uuid accountID) {
  return mailboxSync_->syncInboxNow(accountID, CancellationToken());
}
asio::awaitable<bool> PrototypeCoordinator::syncInboxNow(Uuid accountID, CancellationToken cancellation) {
  return mailboxSync_->syncInboxNow(accountID, std::move(cancellation));
}
asio::awaitable<SentMailboxPath> PrototypeCoordinator::resolveSentMailboxPath(MailAccount account) {
  return mailboxSync_->resolveSentMailboxPath(std::move(account));
}
asio::awaitable<void> PrototypeCoordinator::reconcileSentAfterSend(MailAccount account) {
  // deliverQueuedMail already ends with the OnStrand form of this step, so a caller that delivers
  // through the outbox does not need to add this one.
  return mailboxSync_->reconcileSentAfterSend(std::move(account));
}
asio::awaitable<std::string> PrototypeCoordinator::resolveMailboxPath(Uuid accountID,
                                                                      std::optional<std::string> requestedPath) {
  // An absent path is passed on as absent; no default is filled in here.
  return mailboxSync_->resolveMailboxPath(accountID, std::move(requestedPath));
}
asio::awaitable<void> PrototypeCoordinator::stopAllInboxWatches() { return mailboxSync_->stopAllInboxWatches(); }
asio::awaitable<void> PrototypeCoordinator::releaseSignInHolds(std::vector<Uuid> accountIDs) {
  // Where this ends a hold, the release observer set in the constructor resumes the account's
  // blocked outbox jobs and wakes the drain, so calling it can cause mail to be sent.
  return mailboxSync_->releaseSignInHolds(std::move(accountIDs));
}

// --- AccountSavingService ------------------------------------------------------------------------------------------

asio::awaitable<Uuid> PrototypeCoordinator::saveAccount(AccountDraft draft) {
  // A coroutine, unlike its neighbours, because the error has to be changed on its way out. It
  // reads saving_ only once it is awaited, so the coordinator must still be alive then.
  auto saving = saving_->saveAccount(std::move(draft));
  auto saved = co_await attempt(std::move(saving));
  // attempt() turned the exception into a value; it is mapped to the form meant for the windows
  // and thrown again. Code that calls the saving service directly sees the unmapped error.
  if (saved.error) std::rethrow_exception(accountSaveFailureForWindows(saved.error));
  // Reached only without an error, which is when the value is present.
  co_return *saved.value;
}
asio::awaitable<void> PrototypeCoordinator::deleteAccount(Uuid accountID) {
  // Deletion and removal share one path in the saving service and differ here by the flag alone:
  // false for this one, true for removeAccount.
  return saving_->deleteAccount(accountID, false);
}
asio::awaitable<void> PrototypeCoordinator::removeAccount(Uuid accountID) {
  return saving_->deleteAccount(accountID, true);
}
asio::awaitable<std::vector<MailAccount>> PrototypeCoordinator::loadRemovedAccounts() {
  return saving_->loadRemovedAccounts();
}
asio::awaitable<void> PrototypeCoordinator::restoreRemovedAccount(Uuid accountID) {
  return saving_->restoreRemovedAccount(accountID);
}
asio::awaitable<bool> PrototypeCoordinator::accountSaveInProgress(Uuid accountID) {
  // The save matters beyond its own window: while the account is in the saves in flight, a queued
  // delivery for it ends with noConnectedSession.
  return saving_->accountSaveInProgress(accountID);
}

// --- MailboxCatalogService -----------------------------------------------------------------------------------------

asio::awaitable<CachedMailboxCatalog> PrototypeCoordinator::cachedMailboxCatalog(Uuid accountID) {
  return catalog_->cachedMailboxCatalog(accountID, CancellationToken());
}
asio::awaitable<CachedMailboxCatalog> PrototypeCoordinator::cachedMailboxCatalog(Uuid accountID,
                                                                                 CancellationToken cancellation) {
  return catalog_->cachedMailboxCatalog(accountID, std::move(cancellation));
}
asio::awaitable<std::map<Uuid, CachedMailboxCatalog>> PrototypeCoordinator::cachedMailboxCatalogs(
    std::vector<Uuid> accountIDs, CancellationToken cancellation) {
  // Takes a list and one token for the whole batch, and answers with a map, so a caller looks
  // accounts up by id and not by their place in the list it passed.
  return catalog_->cachedMailboxCatalogs(std::move(accountIDs), std::move(cancellation));
}
asio::awaitable<MailboxCatalogRefreshOutcome> PrototypeCoordinator::refreshMailboxCatalog(Uuid accountID) {
  return catalog_->refreshMailboxCatalog(accountID, CancellationToken());
}
asio::awaitable<MailboxCatalogRefreshOutcome> PrototypeCoordinator::refreshMailboxCatalog(
    Uuid accountID, CancellationToken cancellation) {
  return catalog_->refreshMailboxCatalog(accountID, std::move(cancellation));
}
MailboxOperationFailure PrototypeCoordinator::classifyCatalogFailure(std::exception_ptr error) {
  // Goes to a static function, so it needs no catalogue state and no hop to the strand.
  return MailboxCatalogService::classifyCatalogFailure(std::move(error));
}
asio::awaitable<std::optional<PrototypeCoordinator::CatalogDiagnosticsRecord>>
PrototypeCoordinator::lastCatalogDiagnostics(Uuid accountID) {
  return catalog_->lastCatalogDiagnostics(accountID);
}

// --- NodeSwitchingService ------------------------------------------------------------------------------------------

asio::awaitable<void> PrototypeCoordinator::rotateAccountNode(Uuid accountID) {
  // Cannot be cancelled once awaited; a caller that may need to give up must use the overload with
  // a token.
  return nodes_->rotateAccountNode(accountID, CancellationToken());
}
asio::awaitable<void> PrototypeCoordinator::rotateAccountNode(Uuid accountID, CancellationToken cancellation) {
  return nodes_->rotateAccountNode(accountID, std::move(cancellation));
}
asio::awaitable<MailWorkspaceRefreshResult> PrototypeCoordinator::activateAccountSelection(Uuid accountID) {
  return nodes_->activateAccountSelection(accountID, CancellationToken());
}
asio::awaitable<MailWorkspaceRefreshResult> PrototypeCoordinator::activateAccountSelection(
    Uuid accountID, CancellationToken cancellation) {
  return nodes_->activateAccountSelection(accountID, std::move(cancellation));
}
asio::awaitable<void> PrototypeCoordinator::updateAccountProxyBinding(Uuid accountID,
                                                                      std::optional<double> rotationInterval) {
  // An absent interval is passed on as absent and not replaced by a default.
  return nodes_->updateAccountProxyBinding(accountID, rotationInterval);
}
asio::awaitable<std::vector<SchedulableAccount>> PrototypeCoordinator::schedulableAccounts() {
  return nodes_->schedulableAccounts();
}
std::shared_ptr<ProfileNodeOperationGate> PrototypeCoordinator::profileNodeOperationGate(const Uuid& profileID) {
  // Returns the gate itself, not yet held. The caller awaits acquire() and keeps the Hold for the
  // whole node change, since destroying it lets the next waiter in. That wait ignores
  // cancellation, so a caller that can be cancelled tests for it once it has the gate.
  return nodes_->profileNodeOperationGate(profileID);
}

// --- OutboxService -------------------------------------------------------------------------------------------------

void PrototypeCoordinator::wireOutbox(std::shared_ptr<OutboxCaching> outbox, std::shared_ptr<OutboxDraining> drain) {
  // The first install with a store wins, and a later one is dropped without a sign;
  // outboxInstalled in the state summary tells whether a store is in place. Until then the outbox
  // reads answer empty, while sendMessage throws.
  outbox_->wireOutbox(std::move(outbox), std::move(drain));
}
asio::awaitable<Uuid> PrototypeCoordinator::sendMessage(Uuid accountID, ComposeDraft draft) {
  // The id returned is that of the queued job, so success means stored and not sent. A draft with
  // a line break or NUL in a header text is refused before the account is even loaded.
  return outbox_->sendMessage(accountID, std::move(draft));
}
asio::awaitable<std::vector<OutboxJobRecord>> PrototypeCoordinator::loadOutboxJobs(int limit) {
  // The limit goes to the store as given, with no range test on the way.
  return outbox_->loadOutboxJobs(limit);
}
// Answers 0 before the outbox is installed, which looks the same as an empty queue.
asio::awaitable<std::int64_t> PrototypeCoordinator::pendingOutboxCount() { return outbox_->pendingOutboxCount(); }
// Besides marking the job, this wakes the drain and posts the new pending count, so the caller
// needs to do neither. An unknown wiring state is no error: without a store it returns quietly.
asio::awaitable<void> PrototypeCoordinator::retryOutboxJob(Uuid jobID) { return outbox_->retryOutboxJob(jobID); }
// Returning does not prove the job is gone: one already sent stays, and one being sent is removed
// only if that attempt ends without sending it.
asio::awaitable<void> PrototypeCoordinator::deleteOutboxJob(Uuid jobID) { return outbox_->deleteOutboxJob(jobID); }
// The second Uuid is not passed on: delivery works from the account, the message and the attempt,
// which carries the cancellation and the gate before the end of the data. A failure is thrown to
// the caller after the account has been noted as undelivered.
asio::awaitable<void> PrototypeCoordinator::deliverQueuedMail(Uuid accountID, Uuid, OutgoingMessage message,
                                                              OutboxAttempt attempt) {
  return outbox_->deliverQueuedMail(accountID, std::move(message), std::move(attempt));
}

// --- WorkspaceService ----------------------------------------------------------------------------------------------

asio::awaitable<MailWorkspaceRefreshResult> PrototypeCoordinator::refreshPhysicalMailbox(MailboxTarget target) {
  return workspace_->refreshPhysicalMailbox(std::move(target), CancellationToken());
}
asio::awaitable<MailWorkspaceRefreshResult> PrototypeCoordinator::refreshPhysicalMailbox(
    MailboxTarget target, CancellationToken cancellation) {
  return workspace_->refreshPhysicalMailbox(std::move(target), std::move(cancellation));
}
asio::awaitable<MailRefreshAggregateResult> PrototypeCoordinator::refreshAllAccounts(AggregatableMailboxRole role,
                                                                                     CancellationToken cancellation) {
  // One token covers the refresh of all accounts, so accounts cannot be cancelled one by one
  // through this call.
  return workspace_->refreshAllAccounts(role, std::move(cancellation));
}
asio::awaitable<bool> PrototypeCoordinator::targetNeedsServerFetch(MailboxTarget target,
                                                                   CancellationToken cancellation) {
  return workspace_->targetNeedsServerFetch(std::move(target), std::move(cancellation));
}
asio::awaitable<std::string> PrototypeCoordinator::lookUpPublicIPAddress(Uuid accountID) {
  return workspace_->lookUpPublicIPAddress(accountID);
}
std::optional<std::uint64_t> PrototypeCoordinator::accountRouteGeneration(const Uuid& accountID) const {
  // Answered at once, without an await, so a caller can read it before its own first await and
  // later hand the same optional to prepareBrowserRoute.
  return workspace_->accountRouteGeneration(accountID);
}
asio::awaitable<std::shared_ptr<const void>> PrototypeCoordinator::prepareBrowserRoute(
    MailAccount account, ProxyProfile profile, std::optional<std::uint64_t> generation) {
  // The result is an opaque handle: through a pointer to const void the caller can only hold it or
  // let it go, and the object behind it is destroyed with its last owner.
  return workspace_->prepareBrowserRoute(std::move(account), std::move(profile), generation);
}
asio::awaitable<MessagePage> PrototypeCoordinator::queryMessages(MessageQuery query) {
  return workspace_->queryMessages(std::move(query));
}
asio::awaitable<std::optional<AggregatedMessageItem>> PrototypeCoordinator::loadMessageItem(MessageKey key) {
  return workspace_->loadMessageItem(std::move(key));
}
asio::awaitable<std::vector<MessageSummary>> PrototypeCoordinator::loadConversation(MessageSummary summary) {
  return workspace_->loadConversation(std::move(summary));
}
asio::awaitable<MessageBody> PrototypeCoordinator::fetchMessageBody(Uuid accountID, std::string mailboxPath,
                                                                    std::uint32_t uid) {
  // Names the message by account, mailbox path and uid, and has no form with a token;
  // fetchKeyedMessageBody is the one that can be cancelled.
  return workspace_->fetchMessageBody(accountID, std::move(mailboxPath), uid);
}
asio::awaitable<MessageBody> PrototypeCoordinator::fetchKeyedMessageBody(MessageKey key) {
  return workspace_->fetchKeyedMessageBody(std::move(key), CancellationToken());
}
asio::awaitable<MessageBody> PrototypeCoordinator::fetchKeyedMessageBody(MessageKey key,
                                                                         CancellationToken cancellation) {
  return workspace_->fetchKeyedMessageBody(std::move(key), std::move(cancellation));
}
asio::awaitable<void> PrototypeCoordinator::mutateMessage(MessageKey key, MessageMutation mutation) {
  // The key is moved because this is its last use; the mutation is passed as a copy.
  return workspace_->mutateMessage(std::move(key), mutation, CancellationToken());
}
asio::awaitable<void> PrototypeCoordinator::mutateMessage(MessageKey key, MessageMutation mutation,
                                                          CancellationToken cancellation) {
  return workspace_->mutateMessage(std::move(key), mutation, std::move(cancellation));
}
asio::awaitable<OperationalDiagnosticsSnapshot> PrototypeCoordinator::operationalDiagnosticsSnapshot() {
  // A different report from stateSummary(), which is put together above from the parts' own state.
  return workspace_->operationalDiagnosticsSnapshot();
}

}  // namespace tolvanic
