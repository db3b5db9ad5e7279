// The coordinator's road from "sync this mailbox" to a refreshed cache: the gates, the route, the connection, the
// engine's reconciliation and the cached answer, with the Sent and by-id variants around it.

#include <algorithm>
#include <utility>

#include "common/error_description.h"
#include "common/text.h"
#include "coordinator/mailbox_sync_service.h"

#include "async/attempt.h"
#include "coordinator/connect_failure.h"
#include "coordinator/coordinator_routes.h"
#include "coordinator/mailbox_catalog_service.h"

#include "coordinator/coordinator_log_text.h"
#include "coordinator/coordinator_notifications.h"
#include "coordinator_faces/connect_failure_texts.h"
#include "coordinator/operation_generation.h"
#include "diagnostics/diagnostics_sanitizer.h"
#include "diagnostics/tolvanic_logger.h"
#include "mailengine/account_sync_coordinator.h"
#include "mailengine/mail_engine_error.h"

namespace tolvanic {
namespace {

// Values passed to coroutines are named (g++ 12 rule).
const CancellationToken never;
const std::string kInbox = "INBOX";

// The key is a text with "%@" where an argument goes. A fallback says the cached messages stand in
// for a sync that did not happen or did not finish; the two answer functions below pair it with a
// null `kept`.
MailWorkspaceRefreshStatus cacheFallback(std::string key, std::vector<std::string> arguments = {}) {
  return MailWorkspaceRefreshStatus::cacheFallback(
      DeferredLocalizedText::localized(std::move(key), std::move(arguments)));
}

// The answer functions below pair this status with the original error in `kept`, so a caller that
// throws has something to throw.
MailWorkspaceRefreshStatus failure(std::string key, std::vector<std::string> arguments = {}) {
  return MailWorkspaceRefreshStatus::failure(DeferredLocalizedText::localized(std::move(key), std::move(arguments)));
}

// The text a reason argument shows for a sync error: its case with the underlying error's text.
std::string describeSyncError(const AccountSyncError& error) {
  // Only two of the three kinds put an underlying text in the brackets. The switch has no default,
  // so a value outside the three reaches the plain name after it.
  switch (error.kind()) {
    case AccountSyncError::Kind::remoteFailure:
      return "remoteFailure(" + errorDescription(error.underlying()) + ")";
    case AccountSyncError::Kind::persistenceFailure:
      return "persistenceFailure(" + errorDescription(error.underlying()) + ")";
    case AccountSyncError::Kind::cutoffComputationFailed:
      return "cutoffComputationFailed";
  }
  return "AccountSyncError";
}

bool isSynced(const MailWorkspaceRefreshStatus& status) {
  return std::holds_alternative<MailWorkspaceRefreshStatus::Synced>(status.value());
}

// How a failed reconciliation is answered.
struct FailureAnswer {
  MailWorkspaceRefreshStatus status;
  // Becomes the outcome's `error`, which refreshOrThrow rethrows. Null means the caller gets the
  // cached messages and the status without an exception.
  std::exception_ptr kept;
  bool remote = false;  // the server failed: logged, and the INBOX watch still kept
  // The underlying error, set only together with `remote`. It feeds the log line and the question
  // whether the node behind the lost connection still answers.
  std::exception_ptr logged;
};

// Rethrows the error to find its type, so `error` must not be null. A remote failure keeps no
// error, because the cache is still a usable answer: an underlying "timed out" becomes the
// fallback "remote sync failed: timed out". Persistence and cutoff failures keep the whole
// original error, not just the underlying one.
FailureAnswer answerSyncFailure(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const AccountSyncError& sync) {
    switch (sync.kind()) {
      case AccountSyncError::Kind::remoteFailure:
        return {cacheFallback("remote sync failed: %@", {errorDescription(sync.underlying())}), nullptr, true,
                sync.underlying()};
      case AccountSyncError::Kind::persistenceFailure:
        return {failure("persistence failed: %@", {errorDescription(sync.underlying())}), error};
      case AccountSyncError::Kind::cutoffComputationFailed:
        return {failure("cutoff computation failed"), error};
    }
  } catch (...) {
  }
  // Reached by errors that are no AccountSyncError, and by a sync error whose kind matches no case
  // above.
  return {failure("sync failed: %@", {errorDescription(error)}), error};
}

// More lenient than answerSyncFailure: only a sync error other than a remote failure is a real
// failure here. Whatever else stops the search for the Sent mailbox, an error of the catalogue
// store included, leaves the cached messages as the answer and keeps no error.
FailureAnswer answerSentPathFailure(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const AccountSyncError& sync) {
    if (sync.kind() == AccountSyncError::Kind::remoteFailure)
      return {cacheFallback("Sent mailbox unavailable: %@", {errorDescription(sync.underlying())}), nullptr};
    // One text serves several kinds here, so the argument carries the kind's name too, for example
    // "persistenceFailure(disk full)".
    return {failure("Sent mailbox resolution failed: %@", {describeSyncError(sync)}), error};
  } catch (const MailEngineError& engine) {
    // This is also how resolveSentMailboxPathOnStrand reports a stored catalogue that has no
    // selectable Sent mailbox.
    return {cacheFallback("Sent mailbox unavailable: %@", {engine.what()}), nullptr};
  } catch (...) {
  }
  return {cacheFallback("Sent mailbox resolution failed: %@", {errorDescription(error)}), nullptr};
}

}  // namespace

// `sleeper_` is a reference, so a sleeper handed in by the collaborators must outlive this
// service; without one the steady timer's is used. The saves and the holds are shared with whoever
// passed them, so changes made there are seen here.
MailboxSyncService::MailboxSyncService(Strand strand, const PrototypeCoordinatorCollaborators& c,
                                       std::shared_ptr<const SavesInFlight> saves, std::shared_ptr<SignInHolds> holds)
    : Actor(std::move(strand)),
      accounts_(c.accounts),
      runtime_(c.runtime),
      client_(c.client),
      sync_(c.sync),
      messages_(c.messages),
      mailboxStore_(c.mailboxStore),
      operations_(c.operations),
      newMailEventHandler_(c.newMailEventHandler),
      saves_(std::move(saves)),
      holds_(std::move(holds)),
      sleeper_(c.sleeper ? *c.sleeper : steadyTimerSleeper()) {}

// --- the public operations -----------------------------------------------------------------------------------

asio::awaitable<MailboxSyncOutcome> MailboxSyncService::syncMailbox(MailAccount account, std::string mailboxPath,
                                                                    bool namedMailbox, CancellationToken cancellation) {
  return runOnStrand(&MailboxSyncService::syncMailboxOnStrand, std::move(account), std::move(mailboxPath), namedMailbox,
                     std::move(cancellation));
}

// The token is made here and nobody else holds its source, so a caller cannot cancel this sync.
asio::awaitable<MailboxSyncOutcome> MailboxSyncService::syncSentMailbox(MailAccount account) {
  const bool withMessages = true;
  return runOnStrand(&MailboxSyncService::syncSentMailboxOnStrand, std::move(account), CancellationToken(),
                     withMessages);
}

asio::awaitable<MailWorkspaceRefreshResult> MailboxSyncService::refreshWithStatus(Uuid accountID, RefreshTarget target,
                                                                                  std::string mailboxPath,
                                                                                  CancellationToken cancellation,
                                                                                  bool withMessages) {
  return runOnStrand(&MailboxSyncService::refreshWithStatusOnStrand, accountID, target, std::move(mailboxPath),
                     std::move(cancellation), withMessages);
}

asio::awaitable<std::vector<MessageSummary>> MailboxSyncService::refreshOrThrow(Uuid accountID, RefreshTarget target) {
  return runOnStrand(&MailboxSyncService::refreshOrThrowOnStrand, accountID, target);
}

asio::awaitable<bool> MailboxSyncService::syncInboxNow(Uuid accountID, CancellationToken cancellation) {
  return runOnStrand(&MailboxSyncService::syncInboxNowOnStrand, accountID, std::move(cancellation));
}

// The body behind this catches nothing: an unreadable store, a catalogue without a selectable Sent
// mailbox and a failed question to the server all come out as exceptions, not as a status.
asio::awaitable<SentMailboxPath> MailboxSyncService::resolveSentMailboxPath(MailAccount account) {
  return runOnStrand(&MailboxSyncService::resolveSentMailboxPathOnStrand, std::move(account), CancellationToken());
}

asio::awaitable<void> MailboxSyncService::reconcileSentAfterSend(MailAccount account) {
  return runOnStrand(&MailboxSyncService::reconcileSentAfterSendOnStrand, std::move(account));
}

asio::awaitable<std::string> MailboxSyncService::resolveMailboxPath(Uuid accountID,
                                                                    std::optional<std::string> requestedPath) {
  return runOnStrand(&MailboxSyncService::resolveMailboxPathOnStrand, accountID, std::move(requestedPath));
}

// --- the sync path -------------------------------------------------------------------------------------------

asio::awaitable<MailboxSyncOutcome> MailboxSyncService::syncMailboxOnStrand(MailAccount account,
                                                                            std::string mailboxPath, bool namedMailbox,
                                                                            CancellationToken cancellation) {
  const bool withMessages = true;
  co_return co_await syncOnStrand(std::move(account), std::move(mailboxPath), namedMailbox, std::move(cancellation),
                                  withMessages);
}

// Connects, lets the engine reconcile the mailbox with the server, tells the windows, and only
// then reads the messages back from the cache. With `namedMailbox` false the engine is given no
// path and reconciles the INBOX, while `mailboxPath` still decides what is posted and read, so
// false belongs with the INBOX path.
asio::awaitable<MailboxSyncOutcome> MailboxSyncService::syncOnStrand(MailAccount account, std::string mailboxPath,
                                                                     bool namedMailbox, CancellationToken cancellation,
                                                                     bool withMessages) {
  RouteUse route;  // held until the sync is done with the route
  auto refusal = co_await gateAndConnect(account, cancellation, route);
  if (refusal) {
    // Every answer is told, the gates' too: an older one must not stand for it in the window. A cancelled one is
    // no answer: the route's last news stands.
    if (!route.cancelled) postDidSyncMailbox(account.id, mailboxPath, *refusal);
    // The outcome's error stays null, so a refusal reaches even refreshOrThrow's caller as cached
    // messages, not as an exception.
    co_return co_await mailboxOutcome(account, mailboxPath, std::move(*refusal), withMessages);
  }

  // Nothing runs yet: an asio awaitable starts when it is awaited. attempt() then hands an
  // exception back as `error`, which lets the code below await further steps while answering it;
  // C++ allows no co_await inside a catch handler.
  auto reconcile = namedMailbox ? sync_->syncMailboxWindow(account.id, mailboxPath, cancellation)
                                : sync_->reconcileInbox(account.id, cancellation);
  auto reconciled = co_await attempt(std::move(reconcile));
  if (const auto syncFailure = reconciled.error) {
    auto answer = answerSyncFailure(syncFailure);
    if (answer.remote) {
      // A connection that broke or went silent mid-sync: a node that no longer answers is named, as for a connect.
      auto ask = nodeFailureOfLostConnection(answer.logged, account, accounts_, runtime_, sleeper_);
      // Only the status changes when a node is found at fault. The answer stays remote and keeps
      // no error, so the logging and the watch below go on as for other server failures.
      if (const auto node = co_await std::move(ask))
        answer.status = connectFailureStatus(*node, account, answer.logged);
    }
    if (answer.remote) {
      TolvanicLogger::app().error("mail sync remote failure account=" + TolvanicLogger::hashedAccountID(account.id) +
                                  " mailbox=" + TolvanicLogger::hashedMailboxPath(mailboxPath) +
                                  " error=" + loggedErrorText(answer.logged));
      // A server that failed once may be back soon, so the INBOX watch is kept for it, but not
      // after a persistence or cutoff failure. The registry is asked again because the account may
      // have been deleted during the awaits above.
      if (!namedMailbox && mayStillReach(account.id, route.generation)) ensureInboxWatch(account.id);
    }
    // Both tests are needed: the error may itself be a cancellation, or the token may have been
    // cancelled while the engine reported something else. Either way the windows are told nothing,
    // though the caller still gets its outcome.
    if (!isCancellationError(syncFailure) && !cancellation.isCancelled())
      postDidSyncMailbox(account.id, mailboxPath, answer.status);
    auto outcome = co_await mailboxOutcome(account, mailboxPath, answer.status, withMessages);
    outcome.error = answer.kept;
    co_return outcome;
  }
  // Told as soon as the engine is done, before the cache is read. A read that fails further down
  // is reported to the caller only.
  postDidSyncMailbox(account.id, mailboxPath, MailWorkspaceRefreshStatus::synced());

  if (!namedMailbox) {
    // No watch for an account deleted while the server was asked: it would outlive the account.
    if (mayStillReach(account.id, route.generation)) ensureInboxWatch(account.id);
    // Only an INBOX sync announces new mail. The handler is awaited, so the sync does not end
    // before it has taken the event; with no new unread messages it is not called.
    auto fresh = reconciled.value->newUnreadMessages();
    if (!fresh.empty()) {
      NewMailEvent event{AccountDisplayMetadata::forAccount(account), std::move(fresh)};
      co_await newMailEventHandler_(std::move(event));
    }
  }

  // A default outcome already says synced, with no messages and no error, which is what
  // syncInboxNow turns into true.
  if (!withMessages) co_return MailboxSyncOutcome{};
  auto load = messages_->loadMailboxMessages(account.id, mailboxPath);
  // cachedMessages is not used here because it hides a read error. After a successful sync an
  // empty list would look like an empty mailbox, so the error becomes a failure status and is
  // kept.
  auto loaded = co_await attempt(std::move(load));
  if (loaded.error)
    co_return MailboxSyncOutcome{{}, failure("load failed: %@", {errorDescription(loaded.error)}), loaded.error};
  MailboxSyncOutcome outcome;
  outcome.messages = std::move(*loaded.value);
  co_return outcome;
}

// An answer holds only until the next await, since a deletion or re-authentication can begin while
// the coroutine is suspended. Ask again after each await that comes before a use of the route.
bool MailboxSyncService::mayStillReach(const Uuid& accountID, std::optional<std::uint64_t> generation) const {
  return routeStillWanted(operations_, accountID, generation);
}

asio::awaitable<std::optional<MailWorkspaceRefreshStatus>> MailboxSyncService::gateAndConnect(
    MailAccount account, CancellationToken cancellation, RouteUse& use) {
  // A deletion or re-authentication that begins while this sync runs must not find the account's route and session
  // rebuilt behind it. The generation is read before the gates, so that one running to its end while they await is
  // seen too; the registry is asked again before the route is built and once the client is done connecting.
  const auto generation = routeGeneration(operations_, account.id);
  // Stored in the caller's RouteUse before any gate can return, because the caller compares
  // against the same generation after its own awaits.
  use.generation = generation;
  // Done ahead of the gates, so an account they refuse is noted as well.
  noteReached(account.id);
  // A reference into the caller's RouteUse: the lease must outlive this coroutine, as the caller's
  // reconciliation still runs over the route after it returns.
  auto& lease = use.lease;
  const auto notActive = cacheFallback("account not active");

  // The gates are read once, here; what changes later is caught by the registry and the store.
  if (saves_->contains(account.id)) co_return cacheFallback("account save in progress");
  // An account whose node is not its profile's active one says which two nodes, so that its row can tell why.
  if (const auto inactive = co_await inactiveAccountNode(accounts_, account))
    co_return MailWorkspaceRefreshStatus::cacheFallback(nodeNotActiveReason(inactive->boundNode, inactive->activeNode));
  // A refused sign-in is not tried again behind the user's back: the refusal stands until they ask.
  if (const auto held = holds_->refusal(account.id)) co_return held->status;

  // Taken only once the gates have passed, so an account they refuse leaves no lease behind.
  lease = runtime_->takeRoute(account.id);
  auto build = buildRoute(account, generation, cancellation);
  // Errors of the store and of the runtime are caught here and become `failure`, so they go
  // through the same classifying, logging and route cleanup as a failed connect.
  auto built = co_await attempt(std::move(build));
  // There is no route to end here: buildRoute refuses only before it prepares one.
  if (built.value && built.value->refusal) co_return std::move(built.value->refusal);
  auto failure = built.error;
  if (!failure) {
    const auto& route = *built.value;
    // Set only when this sync started the proxy session itself. A session found already running
    // belongs to others as well, and the lease must know the difference when endsRouteOnFailure()
    // is asked below.
    if (route.freshSession) lease.markBuilt();
    // Another path signing the account in meanwhile is waited for, and its refusal counts here too.
    auto connect = client_->connect(account, route.tunnels, route.epoch, cancellation);
    // The connect is handed over unstarted, so signIn decides whether it runs at all. Three
    // results matter: `held` answers at once with the held status, `failure` is handled below, and
    // `refused` marks a failure in which the server did answer.
    auto signIn = holds_->signIn(account.id, std::move(connect), cancellation);
    const auto signedIn = co_await std::move(signIn);
    if (signedIn.held) co_return signedIn.held->status;
    failure = signedIn.failure;
    // A server that answered, even with a refusal, proves the route: it stays for the others.
    if (!failure || signedIn.refused) lease.markProven();
  }
  // Asked before the failure is looked at, because it outranks both results: if the account was
  // deleted or re-authenticated meanwhile, even a good connection is torn down and the answer is
  // "account not active".
  if (!mayStillReach(account.id, generation)) {
    co_await endAccountRoute(runtime_, client_, account);
    co_return notActive;
  }
  if (failure) {
    // A route stopped while it was being prepared (the account saved, rotated or ended meanwhile) ends this sync
    // as a cancellation does: the next sync answers for the route.
    use.cancelled = MailboxCatalogService::classifyCatalogFailure(failure) == MailboxOperationFailure::cancelled ||
                    cancellation.isCancelled();
    TolvanicLogger::app().error("mail sync connect failed account=" + TolvanicLogger::hashedAccountID(account.id) +
                                " error=" + loggedErrorText(failure));
    // Nobody waits for a cancelled sync's answer: the node is not asked. Otherwise it is asked while the route
    // still runs, so that an engine can test its node.
    ConnectFailure classified;
    // For a cancelled sync `classified` keeps its default value. The status made from it below
    // still goes back to the caller, but the callers see `use.cancelled` and do not post it.
    if (!use.cancelled) {
      auto classify = classifyConnectFailure(failure, account, accounts_, runtime_, sleeper_);
      classified = co_await std::move(classify);
    }
    // A route this sync built is not left running behind a failed connect, unless others took it meanwhile: the
    // last of them decides.
    if (lease.endsRouteOnFailure()) co_await endAccountRoute(runtime_, client_, account);
    co_return connectFailureStatus(classified, account, failure);
  }
  co_return std::nullopt;
}

// A bound account goes through its proxy profile's selected node, any other straight to its
// servers. In both branches the registry is asked with no await between the answer and the making
// of the route, so no work on this strand can slip in between.
asio::awaitable<MailboxSyncService::SyncRoute> MailboxSyncService::buildRoute(MailAccount account,
                                                                              std::optional<std::uint64_t> generation,
                                                                              CancellationToken cancellation) {
  SyncRoute route;
  if (account.proxyBinding) {
    const auto profile = co_await accounts_->loadProxyProfile(account.proxyBinding->profileID);
    // A binding whose profile is gone must not fall through to the direct branch, which would
    // reach the servers without the proxy the account is bound to.
    if (!profile) {
      route.refusal = cacheFallback("profile missing");
      co_return route;
    }
    if (!mayStillReach(account.id, generation)) {
      route.refusal = cacheFallback("account not active");
      co_return route;
    }
    auto prepared =
        co_await runtime_->prepareRoute(account, *profile, account.proxyBinding->selectedNodeName, cancellation);
    route.tunnels = std::move(prepared.tunnels);
    // False when the runtime reused a running session. The direct branch leaves it false too, so a
    // direct route is never marked as built by this sync.
    route.freshSession = prepared.built;
  } else {
    if (!mayStillReach(account.id, generation)) {
      route.refusal = cacheFallback("account not active");
      co_return route;
    }
    route.tunnels = directTunnelEndpoints(account);
  }
  // Read last, once the route is prepared, and passed to the client's connect together with the
  // tunnels.
  route.epoch = co_await runtime_->runtimeEpoch(account.id);
  co_return route;
}

// For answers that come with cached messages instead of fresh ones. It leaves `error` null;
// syncOnStrand sets it afterwards when the failure keeps one.
asio::awaitable<MailboxSyncOutcome> MailboxSyncService::mailboxOutcome(MailAccount account, std::string mailboxPath,
                                                                       MailWorkspaceRefreshStatus status,
                                                                       bool withMessages) {
  MailboxSyncOutcome outcome;
  if (withMessages) outcome.messages = co_await cachedMessages(account.id, std::move(mailboxPath));
  outcome.status = std::move(status);
  co_return outcome;
}

asio::awaitable<std::vector<MessageSummary>> MailboxSyncService::cachedMessages(Uuid accountID,
                                                                                std::string mailboxPath) {
  try {
    co_return co_await messages_->loadMailboxMessages(accountID, std::move(mailboxPath));
  } catch (...) {
    // An unreadable cache empties the list; it never turns the answer into a failure.
  }
  co_return std::vector<MessageSummary>{};
}

// --- Sent ----------------------------------------------------------------------------------------------------

asio::awaitable<MailboxSyncOutcome> MailboxSyncService::syncSentMailboxOnStrand(MailAccount account,
                                                                                CancellationToken cancellation,
                                                                                bool withMessages) {
  // Lives until the inner syncOnStrand at the end has finished. That one takes a second lease of
  // its own, so the route is held without a gap between finding the path and syncing it.
  RouteUse route;
  auto refusal = co_await gateAndConnect(account, cancellation, route);
  if (refusal) {
    if (!route.cancelled) co_await tellSentOutcome(account, *refusal);
    std::vector<MessageSummary> cached;
    if (withMessages) cached = co_await cachedSentMessages(account);
    co_return MailboxSyncOutcome{std::move(cached), std::move(*refusal), nullptr};
  }

  // Must come after the connect: with an empty catalogue the path is asked from the server.
  auto resolve = resolveSentMailboxPathOnStrand(account, cancellation);
  auto resolved = co_await attempt(std::move(resolve));
  if (resolved.error) {
    auto answer = answerSentPathFailure(resolved.error);
    co_await tellSentOutcome(account, answer.status);
    std::vector<MessageSummary> cached;
    if (withMessages) cached = co_await cachedSentMessages(account);
    co_return MailboxSyncOutcome{std::move(cached), std::move(answer.status), answer.kept};
  }
  // Runs its own gates and connect again; the connect reuses the session just made.
  co_return co_await syncOnStrand(std::move(account), std::move(resolved.value->path), true, std::move(cancellation),
                                  withMessages);
}

// Reads the store only and never asks the server, so it also works while the account is refused or
// offline. A read error counts as no Sent mailbox.
asio::awaitable<std::optional<std::string>> MailboxSyncService::storedSentPath(Uuid accountID) {
  if (!mailboxStore_) co_return std::nullopt;
  std::optional<MailboxDescriptor> sent;
  try {
    sent = co_await mailboxStore_->loadCanonicalMailbox(accountID, MailboxRole::sent, MailboxNamespaceKind::personal);
  } catch (...) {
    sent.reset();
  }
  if (!sent) co_return std::nullopt;
  co_return sent->key.rawMailboxPath();
}

asio::awaitable<std::vector<MessageSummary>> MailboxSyncService::cachedSentMessages(MailAccount account) {
  auto path = co_await storedSentPath(account.id);
  // Without a stored path there is no telling which cached mailbox is Sent, so the list is empty.
  if (!path) co_return std::vector<MessageSummary>{};
  co_return co_await cachedMessages(account.id, std::move(*path));
}

asio::awaitable<void> MailboxSyncService::tellSentOutcome(MailAccount account, MailWorkspaceRefreshStatus status) {
  // Under the stored Sent mailbox's path where the catalogue names one; the account's row follows either way.
  const auto path = co_await storedSentPath(account.id);
  postDidSyncMailbox(account.id, path.value_or(std::string()), status);
}

// A catalogue with entries has the last word: if it names no Sent mailbox, or one that cannot be
// selected, this throws and does not ask the server. The server is asked only when there is no
// store or the catalogue is still empty, and `fromServer` is true only then.
asio::awaitable<SentMailboxPath> MailboxSyncService::resolveSentMailboxPathOnStrand(MailAccount account,
                                                                                    CancellationToken cancellation) {
  if (mailboxStore_) {
    const auto catalog = co_await mailboxStore_->loadMailboxCatalog(account.id);
    if (!catalog.empty()) {
      const auto sent =
          co_await mailboxStore_->loadCanonicalMailbox(account.id, MailboxRole::sent, MailboxNamespaceKind::personal);
      if (sent && sent->isSelectable) co_return SentMailboxPath{sent->key.rawMailboxPath(), false};
      throw MailEngineError::mailboxUnavailable("Sent");
    }
  }
  auto path = co_await sync_->resolveSentMailbox(account.id, cancellation);
  co_return SentMailboxPath{std::move(path), true};
}

// Runs after a message has gone out, so a failure is logged and not thrown: it must not make the
// send look failed. It passes no gates, opens no connection and posts nothing to the windows.
asio::awaitable<void> MailboxSyncService::reconcileSentAfterSendOnStrand(MailAccount account) {
  auto resolve = resolveSentMailboxPathOnStrand(account, never);
  auto resolved = co_await attempt(std::move(resolve));
  auto failure = resolved.error;
  // The path exists only when the resolution succeeded. A failure of either step ends in the one
  // log line below.
  if (!failure) {
    auto reconcile = sync_->syncMailbox(account.id, std::move(resolved.value->path), never);
    failure = (co_await attempt(std::move(reconcile))).error;
  }
  if (failure) TolvanicLogger::app().error("post-send Sent reconcile skipped: " + loggedErrorText(failure));
}

asio::awaitable<SignInHolds::SignIn> MailboxSyncService::signInAndTell(Uuid accountID, asio::awaitable<void> connecting,
                                                                       CancellationToken cancellation) {
  noteReached(accountID);
  auto signIn = holds_->signIn(accountID, std::move(connecting), std::move(cancellation));
  auto signedIn = co_await std::move(signIn);
  // Told under the INBOX path, with the status signIn has just recorded in the holds. A sign-in
  // that was merely held by an earlier refusal is not posted again; the caller sees it in the
  // result.
  if (signedIn.refused) postDidSyncMailbox(accountID, kInbox, holds_->refusal(accountID)->status);
  co_return signedIn;
}

asio::awaitable<void> MailboxSyncService::releaseSignInHolds(std::vector<Uuid> accountIDs) {
  // The lambda owns a shared pointer to the service, which therefore lives until the releases have
  // run on the strand. This needs the service itself to be owned by a shared_ptr.
  return callOnStrand([self = shared_from_this(), accountIDs = std::move(accountIDs)] {
    for (const auto& accountID : accountIDs) self->holds_->release(accountID);
  });
}

// --- by account id -------------------------------------------------------------------------------------------

asio::awaitable<MailWorkspaceRefreshResult> MailboxSyncService::refreshWithStatusOnStrand(
    Uuid accountID, RefreshTarget target, std::string mailboxPath, CancellationToken cancellation, bool withMessages) {
  auto load = accounts_->loadAccount(accountID);
  auto loaded = co_await attempt(std::move(load));
  if (loaded.error) {
    // Verbatim, because the text is the error's own and not a key to be localized.
    auto unreadable =
        MailWorkspaceRefreshStatus::failure(DeferredLocalizedText::verbatim(errorDescription(loaded.error)));
    // A Sent refresh is posted under the INBOX path as well, since no Sent path has been looked up
    // at this point.
    postDidSyncMailbox(accountID, target == RefreshTarget::named ? mailboxPath : kInbox, unreadable);
    co_return MailWorkspaceRefreshResult{{}, std::move(unreadable)};
  }
  auto& account = *loaded.value;
  // The load worked but found no account, so unlike an unreadable one nothing is posted for it.
  if (!account) co_return MailWorkspaceRefreshResult{{}, cacheFallback("account missing")};
  MailboxSyncOutcome outcome;
  // Exactly one case runs, which is why each may move the account and the token away.
  // `mailboxPath` counts only for a named target.
  switch (target) {
    case RefreshTarget::inbox:
      outcome = co_await syncOnStrand(std::move(*account), kInbox, false, std::move(cancellation), withMessages);
      break;
    case RefreshTarget::sent:
      outcome = co_await syncSentMailboxOnStrand(std::move(*account), std::move(cancellation), withMessages);
      break;
    case RefreshTarget::named:
      outcome = co_await syncOnStrand(std::move(*account), std::move(mailboxPath), true, std::move(cancellation),
                                      withMessages);
      break;
  }
  // The kept error is dropped here; this caller learns of a failure from the status alone.
  co_return outcome.refreshResult();
}

asio::awaitable<std::vector<MessageSummary>> MailboxSyncService::refreshOrThrowOnStrand(Uuid accountID,
                                                                                        RefreshTarget target) {
  // Not wrapped in attempt(), so a load error goes straight to the caller.
  auto account = co_await accounts_->loadAccount(accountID);
  if (!account) co_return std::vector<MessageSummary>{};
  const bool withMessages = true;
  MailboxSyncOutcome outcome;
  // There is no path parameter, so every target but `sent` syncs the INBOX.
  if (target == RefreshTarget::sent)
    outcome = co_await syncSentMailboxOnStrand(std::move(*account), never, withMessages);
  else
    outcome = co_await syncMailboxOnStrand(std::move(*account), kInbox, false, never);
  // Only kept errors are thrown. With the server unreachable the cached messages come back as if
  // all were well; a persistence failure throws.
  if (outcome.error) std::rethrow_exception(outcome.error);
  co_return std::move(outcome.messages);
}

asio::awaitable<bool> MailboxSyncService::syncInboxNowOnStrand(Uuid accountID, CancellationToken cancellation) {
  std::optional<MailAccount> account;
  try {
    account = co_await accounts_->loadAccount(accountID);
  } catch (...) {
    co_return false;
  }
  if (!account) co_return false;
  const bool withMessages = false;  // only the status is wanted
  const auto outcome = co_await syncOnStrand(std::move(*account), kInbox, false, std::move(cancellation), withMessages);
  // False covers every other ending: a gate's refusal, a cancellation and a failed sync alike.
  co_return isSynced(outcome.status);
}

asio::awaitable<std::string> MailboxSyncService::resolveMailboxPathOnStrand(Uuid accountID,
                                                                            std::optional<std::string> requestedPath) {
  // INBOX is case-insensitive in IMAP, so "Inbox" gives "INBOX". Other names are compared exactly
  // further down.
  if (!requestedPath || fullLower(*requestedPath) == "inbox") co_return std::string("INBOX");
  if (mailboxStore_) {
    std::vector<MailboxDescriptor> catalog;
    try {
      catalog = co_await mailboxStore_->loadMailboxCatalog(accountID);
    } catch (...) {
      catalog.clear();  // an unreadable catalogue counts as empty
    }
    const bool listed = std::any_of(catalog.begin(), catalog.end(), [&](const MailboxDescriptor& mailbox) {
      return mailbox.key.rawMailboxPath() == *requestedPath;
    });
    // Only a catalogue with entries can rule a path out. If it lists "INBOX" and "Archive",
    // "Archive" is returned as it is and "archive" gives "INBOX"; with an empty catalogue or no
    // store, "archive" comes back unchanged.
    if (!catalog.empty() && !listed) co_return std::string("INBOX");
  }
  co_return std::move(*requestedPath);
}

}  // namespace tolvanic
