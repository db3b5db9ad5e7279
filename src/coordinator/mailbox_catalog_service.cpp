// The coordinator's mailbox catalogue: the stored catalogue with its freshness, and the refresh from the server
// with its registry gate, its exits and the diagnostics record of each refresh.

#include <array>
#include <string_view>
#include <utility>

#include "async/attempt.h"
#include "common/error_description.h"
#include "coordinator/coordinator_routes.h"
#include "common/text.h"
#include "coordinator/connect_failure.h"
#include "coordinator/coordinator_notifications.h"
#include "coordinator/coordinator_log_text.h"
#include "coordinator/discovery_warning_text.h"
#include "coordinator/mailbox_catalog_service.h"
#include "coordinator_faces/connect_failure_texts.h"
#include "coordinator_faces/mailbox_operation_failure_classification.h"
#include "diagnostics/tolvanic_logger.h"
#include "domain/enum_text.h"

namespace tolvanic {
namespace {

// A stored catalogue discovered this long ago or longer is stale.
constexpr double catalogFreshnessSeconds = 900;

using Outcome = MailboxCatalogRefreshOutcome;
using Status = MailboxCatalogRefreshStatus;

// The two defaults fit exits that have neither a discovery result nor a reason to show, such as a
// refusal by the registry, so those name only the list and the failure.
Outcome failedOutcome(std::vector<MailboxDescriptor> mailboxes, MailboxOperationFailure failure,
                      bool isCompleteBaseList = false, std::optional<DeferredLocalizedText> reason = std::nullopt) {
  return Outcome{std::move(mailboxes), Status::failed(failure, std::move(reason)), isCompleteBaseList};
}

using Refresh = MailboxCatalogService::Refresh;

// The warnings stay empty, so a failed refresh replaces the account's earlier diagnostics record
// with one that has no warnings and a new time.
Refresh failedRefresh(std::vector<MailboxDescriptor> mailboxes, MailboxOperationFailure failure,
                      bool isCompleteBaseList = false, std::optional<DeferredLocalizedText> reason = std::nullopt) {
  return Refresh{failedOutcome(std::move(mailboxes), failure, isCompleteBaseList, std::move(reason)), {}};
}

// The warnings as the mailbox pane's notes, unresolved: the pane shows them in the interface language of each
// drawing, so they follow a language change made after the refresh.
std::vector<std::string> warningTexts(const std::vector<MailboxDiscoveryWarning>& warnings) {
  std::vector<std::string> texts;
  texts.reserve(warnings.size());
  for (const auto& warning : warnings) texts.push_back(discoveryWarningNote(warning).serializedString());
  return texts;
}

// Returns a string rather than a view so that it can be joined with + into a log line.
std::string failureName(MailboxOperationFailure failure) { return std::string(rawText(failure)); }

const Logger& logger() { return TolvanicLogger::app(); }

}  // namespace

// Carries one refresh through its steps. loadAccount fills account, openRoute fills endpoints and,
// for a proxied account, route, and discover fills result. Later steps dereference account
// unchecked, so they may run only after loadAccount has answered no stop.
// performMailboxCatalogRefresh initialises the first three fields by position, so their order
// matters.
struct MailboxCatalogService::Run {
  Uuid accountID;
  // Empty when there is no operation registry; accountEnded then never stops the refresh.
  std::optional<AccountOperationToken> token;
  CancellationToken cancellation;
  std::optional<MailAccount> account;
  MailTunnelEndpoints endpoints;
  RouteUsers::Lease route;  // held from before the route is prepared until the refresh ends
  MailboxDiscoveryResult result;
};

// The steps only describe the stop here; stopped() carries it out. The flags are independent of
// the failure class, so a step may correct failure afterwards without changing what is torn down,
// marked or logged.
struct MailboxCatalogService::Stop {
  enum class Log { none, info, error };
  MailboxOperationFailure failure;
  Log log = Log::none;
  // Written only when log is not none. accountEnded fills it and leaves log at none, which lets
  // discover add a prefix and raise it to an error.
  std::string logLine;
  bool tearDown = false;      // a failure: the route ends when this refresh built it and is its last user
  bool accountEnded = false;  // deleted or sent to re-authentication: the route and sessions end whoever uses them
  bool markStale = false;     // the discovery failed: the stored entries show stale from now on
  bool isCompleteBaseList = false;              // as the discovery said
  std::optional<DeferredLocalizedText> reason;  // what the outcome names, as a sync's would

  // The factories initialise by position: failure, log and logLine must stay the first three
  // fields in this order.
  static Stop quiet(MailboxOperationFailure failure) { return {failure}; }
  static Stop info(MailboxOperationFailure failure, std::string line) { return {failure, Log::info, std::move(line)}; }
  static Stop error(MailboxOperationFailure failure, std::string line) {
    return {failure, Log::error, std::move(line)};
  }
  // A failure of the connection or the discovery, classified, with the session the refresh started torn down.
  static Stop classified(const std::exception_ptr& error, const std::string& what) {
    // The class found here goes into the log line at once. connect and discover may afterwards put
    // a more precise class into failure, so the outcome can name another class than the log.
    const auto failure = classifyCatalogFailure(error);
    auto stop = Stop::error(failure, what + " (" + failureName(failure) + "): " + loggedErrorText(error));
    stop.tearDown = true;
    return stop;
  }
};

// The order goes from certain to vague: cancellation first, then the domain classification, and
// the text search only when that says unknown. For example, an otherwise unknown error reading "NO
// LOGIN FAILED" is lowered to "no login failed", contains "login failed" and becomes
// authenticationRequired.
MailboxOperationFailure MailboxCatalogService::classifyCatalogFailure(std::exception_ptr error) {
  if (isCancellationError(error)) return MailboxOperationFailure::cancelled;
  const auto classified = classifyMailboxOperationFailure(error);
  if (classified != MailboxOperationFailure::unknown) return classified;
  // The root locale: under a Turkish one "LOGIN FAILED" would lower to a dotless i and match nothing.
  const auto text = fullLower(errorDescription(error));
  // The entries must be lower case, because the text is lowered before the search. The array size
  // must equal the number of entries: a spare slot would be an empty view, which find matches in
  // every text, and every unknown failure would then count as a refused login.
  static constexpr std::array<std::string_view, 8> refusedLogin{
      "authenticationfailed", "authorizationfailed", "authentication required", "authfailed",
      "login failed",         "loginfailed",         "invalid credentials",     "login refused"};
  for (const auto words : refusedLogin)
    if (text.find(words) != std::string::npos) return MailboxOperationFailure::authenticationRequired;
  return MailboxOperationFailure::unknown;
}

// The store, the discoverer and the registry may be null, and the refresh has an answer for each
// case. The accounts, runtime, client, saves and holds are used unchecked and must be set. The
// cast leaves the discoverer null when there is no override and the client cannot discover.
MailboxCatalogService::MailboxCatalogService(Strand strand, const PrototypeCoordinatorCollaborators& c,
                                             std::shared_ptr<const SavesInFlight> saves,
                                             std::shared_ptr<SignInHolds> holds)
    : Actor(std::move(strand)),
      accounts_(c.accounts),
      runtime_(c.runtime),
      client_(c.client),
      mailboxStore_(c.mailboxStore),
      discoverer_(c.mailboxDiscoveryOverride ? c.mailboxDiscoveryOverride
                                             : std::dynamic_pointer_cast<MailboxCatalogDiscovering>(c.client)),
      operations_(c.operations),
      saves_(std::move(saves)),
      holds_(std::move(holds)),
      now_(c.now) {}

asio::awaitable<CachedMailboxCatalog> MailboxCatalogService::cachedMailboxCatalog(Uuid accountID,
                                                                                  CancellationToken cancellation) {
  return runOnStrand(&MailboxCatalogService::cachedMailboxCatalogOnStrand, accountID, std::move(cancellation));
}

asio::awaitable<CachedMailboxCatalog> MailboxCatalogService::cachedMailboxCatalogOnStrand(
    Uuid accountID, CancellationToken cancellation) {
  // Cancellation is looked at only here, since the store read is not given the token: a cancel
  // that arrives during the read still yields the catalogue.
  cancellation.throwIfCancelled();
  if (!mailboxStore_) throw CatalogStorageUnavailableError();
  auto mailboxes = co_await mailboxStore_->loadMailboxCatalog(accountID);
  // The clock is read after the load, so the age is that at the time of the answer and a slow read
  // does not make the list look newer.
  co_return withFreshness(accountID, std::move(mailboxes), Timestamp::fromSystemClock(now_()));
}

asio::awaitable<std::map<Uuid, CachedMailboxCatalog>> MailboxCatalogService::cachedMailboxCatalogs(
    std::vector<Uuid> accountIDs, CancellationToken cancellation) {
  return runOnStrand(&MailboxCatalogService::cachedMailboxCatalogsOnStrand, std::move(accountIDs),
                     std::move(cancellation));
}

asio::awaitable<std::map<Uuid, CachedMailboxCatalog>> MailboxCatalogService::cachedMailboxCatalogsOnStrand(
    std::vector<Uuid> accountIDs, CancellationToken cancellation) {
  cancellation.throwIfCancelled();
  if (!mailboxStore_) throw CatalogStorageUnavailableError();
  auto stored = co_await mailboxStore_->loadMailboxCatalogs(std::move(accountIDs));
  const auto now = Timestamp::fromSystemClock(now_());
  std::map<Uuid, CachedMailboxCatalog> catalogs;
  // The answer has an entry for each account the store returned, so the promise of one per
  // requested account rests on the store returning empty lists too. withFreshness turns such an
  // empty list into the lone INBOX.
  for (auto& [accountID, mailboxes] : stored)
    catalogs.emplace(accountID, withFreshness(accountID, std::move(mailboxes), now));
  co_return catalogs;
}

std::vector<MailboxDescriptor> MailboxCatalogService::orInboxAlone(const Uuid& accountID,
                                                                   std::vector<MailboxDescriptor> mailboxes) {
  if (!mailboxes.empty()) return mailboxes;
  // This descriptor exists only in the answer and is never written to the store. It is given no
  // discovery time, so it cannot pass for a mailbox the server has listed.
  MailboxDescriptor inbox;
  inbox.key = MailboxKey(accountID, MailboxNamespaceKind::personal, "INBOX");
  inbox.displayName = "INBOX";
  inbox.role = MailboxRole::inbox;
  inbox.roleSource = MailboxRoleSource::nameFallback;
  inbox.isSelectable = true;
  inbox.isCanonicalForRole = true;
  return {std::move(inbox)};
}

// The newest discovery time among the entries speaks for the whole list: one recently discovered
// mailbox makes the catalogue fresh even when the others are older. Entries without a time are
// passed over.
CachedMailboxCatalog MailboxCatalogService::withFreshness(const Uuid& accountID,
                                                          std::vector<MailboxDescriptor> mailboxes, Timestamp now) {
  CachedMailboxCatalog catalog;
  catalog.mailboxes = std::move(mailboxes);
  std::optional<Timestamp> latest;
  for (const auto& descriptor : catalog.mailboxes)
    if (descriptor.lastDiscoveredAt && (!latest || *descriptor.lastDiscoveredAt > *latest))
      latest = descriptor.lastDiscoveredAt;
  if (!latest) {
    // The freshness must be decided before the INBOX is put in. Afterwards the list would no
    // longer be empty, and a catalogue that was never listed would show as stale instead of empty.
    catalog.freshness =
        catalog.mailboxes.empty() ? MailboxCatalogFreshness::empty() : MailboxCatalogFreshness::stale(std::nullopt);
    catalog.mailboxes = orInboxAlone(accountID, std::move(catalog.mailboxes));
    return catalog;
  }
  // The comparison is strict, so the limit itself is stale. With now at 10000 s the limit is 9100
  // s: a discovery at 9101 is fresh, one at 9100 is stale. A time later than now counts as fresh.
  catalog.freshness = *latest > now.advanced(-catalogFreshnessSeconds) ? MailboxCatalogFreshness::fresh(*latest)
                                                                       : MailboxCatalogFreshness::stale(latest);
  return catalog;
}

asio::awaitable<std::optional<MailboxCatalogService::DiagnosticsRecord>> MailboxCatalogService::lastCatalogDiagnostics(
    Uuid accountID) {
  // The record is copied on the strand, so the caller gets a value that a later refresh cannot
  // change. Holding self keeps the service alive until the call has run.
  return callOnStrand([self = shared_from_this(), accountID]() -> std::optional<DiagnosticsRecord> {
    if (const auto* record = self->diagnosticsRecord(accountID)) return *record;
    return std::nullopt;
  });
}

// The pointer leads into the map, and the account's next refresh overwrites the record in place.
// Copy what is needed before suspending.
const MailboxCatalogService::DiagnosticsRecord* MailboxCatalogService::diagnosticsRecord(const Uuid& accountID) const {
  auto found = lastDiagnosticsByAccount_.find(accountID);
  return found == lastDiagnosticsByAccount_.end() ? nullptr : &found->second;
}

// An account appears here once a refresh of it has ended, whether it succeeded, failed or was
// cancelled, because each of these leaves a record.
std::set<Uuid> MailboxCatalogService::diagnosedAccountIDs() const {
  std::set<Uuid> ids;
  for (const auto& [id, record] : lastDiagnosticsByAccount_) ids.insert(id);
  return ids;
}

asio::awaitable<MailboxCatalogRefreshOutcome> MailboxCatalogService::refreshMailboxCatalog(
    Uuid accountID, CancellationToken cancellation) {
  return runOnStrand(&MailboxCatalogService::refreshMailboxCatalogOnStrand, accountID, std::move(cancellation));
}

asio::awaitable<MailboxCatalogRefreshOutcome> MailboxCatalogService::refreshMailboxCatalogOnStrand(
    Uuid accountID, CancellationToken cancellation) {
  Refresh refresh;
  // Without a registry the refresh runs without a token, so a deletion during the run is not
  // noticed by accountEnded.
  if (!operations_) {
    refresh = co_await performMailboxCatalogRefresh(accountID, std::nullopt, cancellation);
  } else {
    // Constructing the operation is the gate, as it can throw the registry's error. The optional
    // lets that happen inside attemptCall while the operation itself stays open across the refresh
    // awaited below.
    std::optional<ScopedAccountOperation> operation;
    const auto admission =
        attemptCall<AccountOperationRegistryError>([&] { operation.emplace(operations_, accountID); });
    if (admission.error) {
      TolvanicLogger::app().error("catalog refresh gated by registry: " + loggedErrorText(admission.error, accountID));
      // A refused account gets its stored list as it is. The lone INBOX is not added, as it would
      // show a mailbox for an account that is going away.
      refresh.outcome = failedOutcome(co_await catalogFallback(accountID), MailboxOperationFailure::accountDeleting);
    } else {
      refresh = co_await performMailboxCatalogRefresh(accountID, operation->token(), cancellation);
      operation->close();
    }
  }
  // Last, on every way: the later of two interleaved refreshes leaves its record.
  lastDiagnosticsByAccount_[accountID] =
      DiagnosticsRecord{std::move(refresh.warnings), Timestamp::fromSystemClock(now_())};
  // The outcome is a member of refresh, not a local of its own, so without the move its mailbox
  // list would be copied.
  co_return std::move(refresh.outcome);
}

asio::awaitable<MailboxCatalogService::Refresh> MailboxCatalogService::performMailboxCatalogRefresh(
    Uuid accountID, std::optional<AccountOperationToken> token, CancellationToken cancellation) {
  // Checked before the account is read, so no route is built and no sign-in made for a list that
  // could not be stored.
  if (!mailboxStore_) co_return failedRefresh({}, MailboxOperationFailure::persistenceFailure);
  Run run{accountID, std::move(token), std::move(cancellation)};
  // A stop from one step skips all later ones, and both ways out start from the same variable:
  // empty means refreshed(), set means stopped(). A new step belongs in this chain, not behind a
  // return of its own, or the route and the stale mark would not be dealt with.
  auto stop = co_await loadAccount(run);
  if (!stop) stop = co_await openRoute(run);
  if (!stop) stop = co_await connect(run);
  if (!stop) stop = co_await discover(run);
  if (!stop) stop = co_await store(run);
  if (stop) co_return co_await stopped(run, std::move(*stop));
  co_return co_await refreshed(run);
}

// The cheap local checks come first, so an account that is missing, being saved or held after a
// refused sign-in costs no route and no contact with a server.
asio::awaitable<std::optional<MailboxCatalogService::Stop>> MailboxCatalogService::loadAccount(Run& run) {
  auto load = accounts_->loadAccount(run.accountID);
  auto loaded = co_await attempt(std::move(load));
  if (loaded.error)
    co_return Stop::error(MailboxOperationFailure::persistenceFailure,
                          "catalog refresh account read failed: " + loggedErrorText(loaded.error));
  // The value is itself an optional: a failed read is handled above, while a read that worked but
  // found no account leaves run.account empty.
  run.account = std::move(*loaded.value);
  // The accountEnded flag must stay false here, although the failure is the same as for a deleted
  // account: with it set, stopped() would dereference run.account, which is empty.
  if (!run.account) co_return Stop::quiet(MailboxOperationFailure::accountDeleting);
  // The account may be about to change, so the refresh gives way. The class is proxyUnavailable
  // although no proxy was asked, and the line is logged as information, not as an error.
  if (saves_->contains(run.accountID))
    co_return Stop::info(MailboxOperationFailure::proxyUnavailable,
                         "catalog refresh deferred: account save in progress");
  // A refused sign-in waits for the user: no route, no sign-in.
  if (holds_->refusal(run.accountID)) co_return Stop::quiet(MailboxOperationFailure::authenticationRequired);
  co_return std::nullopt;
}

// The route: the account's own servers, or its proxy node's session.
asio::awaitable<std::optional<MailboxCatalogService::Stop>> MailboxCatalogService::openRoute(Run& run) {
  const auto& account = *run.account;
  // A direct account takes no route lease and reads no profile; its endpoints come straight from
  // its own record.
  if (!account.proxyBinding) {
    if (auto ended = accountEnded(run)) co_return ended;
    run.endpoints = directTunnelEndpoints(account);
    co_return std::nullopt;
  }
  const auto binding = *account.proxyBinding;
  auto load = accounts_->loadProxyProfile(binding.profileID);
  auto profile = co_await attempt(std::move(load));
  // Three conditions are nested here: the read worked, the profile exists, and the account's node
  // is not the active one. A failed read or a missing profile falls through to the checks below,
  // which give each its own log line.
  if (profile.value && *profile.value && !(*profile.value)->isActiveNode(binding.selectedNodeName)) {
    // Says which two nodes, as the sync does, so that the pane tells why rather than blaming the proxy.
    auto stop =
        Stop::info(MailboxOperationFailure::proxyUnavailable, "catalog refresh parked: account node not active");
    stop.reason = nodeNotActiveReason(binding.selectedNodeName, (*profile.value)->activeNodeName.value_or(""));
    co_return stop;
  }
  if (profile.error) {
    if (isCancellationError(profile.error)) co_return Stop::quiet(MailboxOperationFailure::cancelled);
    co_return Stop::error(MailboxOperationFailure::proxyUnavailable,
                          "catalog refresh tunnel failed: " + loggedErrorText(profile.error));
  }
  // Dereferencing the value is sound here because a failed read has already returned above.
  if (!*profile.value)
    co_return Stop::error(MailboxOperationFailure::proxyUnavailable, "catalog refresh skipped: profile missing");

  // An account deleted while its record or profile was read gets no route built for it.
  if (auto ended = accountEnded(run)) co_return ended;
  // The lease is taken before the suspension in prepareRoute, so this refresh already counts as a
  // user of the route while it is being prepared.
  run.route = runtime_->takeRoute(run.accountID);
  auto session = runtime_->prepareRoute(account, **profile.value, binding.selectedNodeName, run.cancellation);
  auto prepared = co_await attempt(std::move(session));
  // These stops do not ask for a teardown: markBuilt has not been called yet, so stopped() only
  // releases the lease.
  if (prepared.error) {
    if (isCancellationError(prepared.error)) co_return Stop::quiet(MailboxOperationFailure::cancelled);
    co_return Stop::error(MailboxOperationFailure::proxyUnavailable,
                          "catalog refresh tunnel failed: " + loggedErrorText(prepared.error));
  }
  run.endpoints = std::move(prepared.value->tunnels);
  // Only a route made by this very call is marked. A session that was already running stays
  // unmarked, so a failure of this refresh does not end what others set up.
  if (prepared.value->built) run.route.markBuilt();
  co_return std::nullopt;
}

asio::awaitable<std::optional<MailboxCatalogService::Stop>> MailboxCatalogService::connect(Run& run) {
  // The lambda captures nothing and takes its arguments by value, because the coroutine runs
  // later, inside signIn. Parameters live in the coroutine's frame, whereas captures would belong
  // to the lambda object.
  auto open = [](std::shared_ptr<ProxySessionPreparing> runtime, std::shared_ptr<MailAccountConnecting> client,
                 MailAccount account, MailTunnelEndpoints endpoints,
                 CancellationToken cancellation) -> asio::awaitable<void> {
    // The epoch is read within the sign-in, directly before connecting. Read outside, it could be
    // out of date by the time the account's turn comes.
    const auto epoch = co_await runtime->runtimeEpoch(account.id);
    co_await client->connect(account, endpoints, epoch, cancellation);
  };
  // One sign-in of the account at a time, and none once its server refused one.
  auto connection = open(runtime_, client_, *run.account, run.endpoints, run.cancellation);
  auto signIn = holds_->signIn(run.accountID, std::move(connection), run.cancellation);
  const auto connected = co_await std::move(signIn);
  // Handled before everything else and without a teardown: the account is waiting for its user,
  // which says nothing against the route.
  if (connected.held) co_return Stop::quiet(MailboxOperationFailure::authenticationRequired);
  // Told as a sync's refusal is: the account's row says why it is held.
  if (connected.refused) postDidSyncMailbox(run.accountID, "INBOX", holds_->refusal(run.accountID)->status);
  // Comes before the failure check on purpose. An account that ended during the sign-in is
  // reported as accountDeleting and loses its session, whether the connection succeeded or failed.
  if (auto ended = accountEnded(run)) co_return ended;
  if (connected.failure) {
    auto stop = Stop::classified(connected.failure, "catalog refresh connect failed");
    // A server that refused the sign-in was reached: the route works and may serve others meanwhile.
    if (connected.refused) run.route.markProven();
    // Replaces the class taken from the error alone with one that also draws on the account, its
    // stored data and the runtime. Teardown and log line stay as classified() set them.
    auto classify = classifyConnectFailure(connected.failure, *run.account, accounts_, runtime_, steadyTimerSleeper());
    stop.failure = (co_await std::move(classify)).failureClass;
    co_return stop;
  }
  // Found out only after a successful sign-in, hence the teardown: a route built just for this
  // refresh has no further use.
  if (!discoverer_) {
    auto stop = Stop::quiet(MailboxOperationFailure::unsupported);
    stop.tearDown = true;
    co_return stop;
  }
  co_return std::nullopt;
}

asio::awaitable<std::optional<MailboxCatalogService::Stop>> MailboxCatalogService::discover(Run& run) {
  auto discovery = discoverer_->discoverMailboxes(run.accountID, run.cancellation);
  auto discovered = co_await attempt(std::move(discovery));
  if (discovered.error) {
    auto stop = Stop::classified(discovered.error, "catalog discovery failed");
    stop.markStale = true;
    // A connection lost through a node that no longer answers names the node, as a failed connect does.
    auto ask = nodeFailureOfLostConnection(discovered.error, *run.account, accounts_, runtime_, steadyTimerSleeper());
    // The class from the error stands unless the lookup finds the node at fault, in which case the
    // node's class replaces it.
    if (const auto node = co_await std::move(ask)) stop.failure = node->failureClass;
    co_return stop;
  }
  // Kept in run before the account is checked again, because the stop below still reports whether
  // the listing was complete.
  run.result = std::move(*discovered.value);
  run.route.markProven();
  // The account may have been deleted or sent to re-authentication while the server was asked.
  auto stop = accountEnded(run);
  // Elsewhere an ended account stops the refresh without a log line. Here a finished listing is
  // thrown away, so the line that accountEnded prepared is prefixed and logged as an error.
  if (stop) {
    stop->log = Stop::Log::error;
    stop->logLine = "catalog refresh result discarded: " + stop->logLine;
    stop->isCompleteBaseList = run.result.isCompleteBaseList;
  }
  co_return stop;
}

// A refresh spends most of its time suspended, and the account can end meanwhile. This is
// therefore asked again before a route is opened, after the sign-in and after the discovery, so
// that no result is stored for an account known to have ended.
std::optional<MailboxCatalogService::Stop> MailboxCatalogService::accountEnded(const Run& run) const {
  if (!run.token || !operations_) return std::nullopt;
  try {
    operations_->validate(*run.token);
  } catch (const AccountOperationRegistryError&) {
    auto stop = Stop::quiet(MailboxOperationFailure::accountDeleting);
    // std::current_exception gives the registry's error only inside this handler, so the text has
    // to be made here.
    stop.logLine = loggedErrorText(std::current_exception(), run.accountID);
    stop.accountEnded = true;
    return stop;
  }
  return std::nullopt;
}

asio::awaitable<std::optional<MailboxCatalogService::Stop>> MailboxCatalogService::store(Run& run) {
  const auto& result = run.result;
  // Only a complete listing may replace the catalogue. In a partial one a missing mailbox does not
  // prove that it is gone: if INBOX, Sent and Archive are stored and just INBOX and Sent were
  // listed, replacing would lose Archive, so the listing is merged instead.
  auto write = result.isCompleteBaseList
                   ? mailboxStore_->replaceMailboxCatalog(run.accountID, result.mailboxes, true, result.refreshedAt)
                   : mailboxStore_->mergeMailboxCatalog(run.accountID, result.mailboxes, result.refreshedAt);
  const auto written = co_await attempt(std::move(write));
  if (!written.error) co_return std::nullopt;
  // No teardown and no stale mark: the connection worked and only the write failed. The answer is
  // then the list still in the store, not the one just discovered.
  auto stop = Stop::error(MailboxOperationFailure::persistenceFailure,
                          "catalog persistence failed: " + loggedErrorText(written.error));
  stop.isCompleteBaseList = result.isCompleteBaseList;
  co_return stop;
}

asio::awaitable<MailboxCatalogService::Refresh> MailboxCatalogService::stopped(Run& run, Stop stop) {
  // An ended account loses its route regardless of other users. Otherwise both the stop and the
  // lease must agree: a failed connect over a route this refresh built ends it, but not while
  // another user holds it. The lease is asked before it is released, as its answer depends on its
  // being held.
  if (stop.accountEnded || (stop.tearDown && run.route.endsRouteOnFailure()))
    co_await endAccountRoute(runtime_, client_, *run.account);
  run.route.release();
  // Placed after the teardown and the release, which a cancelled refresh needs too, but before the
  // stale mark, the log and the store read. A cancelled discovery therefore leaves the stored
  // entries as they were and answers with an empty list.
  if (stop.failure == MailboxOperationFailure::cancelled) co_return failedRefresh({}, stop.failure);
  if (stop.markStale) {
    auto mark = mailboxStore_->markPersonalCatalogStale(run.accountID);
    const auto marked = co_await attempt(std::move(mark));
    // A failed mark is only logged; the outcome keeps naming the failure that stopped the refresh.
    if (marked.error) logger().error("catalog stale mark failed: " + loggedErrorText(marked.error));
  }
  if (stop.log == Stop::Log::info) logger().info(stop.logLine);
  if (stop.log == Stop::Log::error) logger().error(stop.logLine);
  auto fallback = co_await catalogFallback(run.accountID);  // read after any marking: its entries show stale
  if (!stop.accountEnded) fallback = orInboxAlone(run.accountID, std::move(fallback));
  co_return failedRefresh(std::move(fallback), stop.failure, stop.isCompleteBaseList, std::move(stop.reason));
}

asio::awaitable<MailboxCatalogService::Refresh> MailboxCatalogService::refreshed(Run& run) {
  auto& result = run.result;
  Refresh refresh;
  // Warnings degrade the status but do not make it a failure, since the list was obtained and
  // stored. They go out twice: as notes for the pane in the status, and in their original form for
  // the diagnostics record.
  refresh.outcome.status =
      result.warnings.empty() ? Status::refreshed() : Status::degraded(warningTexts(result.warnings));
  refresh.outcome.isCompleteBaseList = result.isCompleteBaseList;
  refresh.warnings = result.warnings;
  auto reload = mailboxStore_->loadMailboxCatalog(run.accountID);
  auto reloaded = co_await attempt(std::move(reload));
  // The store is read again because a merge can leave it with more than this discovery listed. If
  // that read fails, the discovered list is the answer and the status stays as set, as the write
  // had succeeded. No earlier step may move result.mailboxes away.
  refresh.outcome.mailboxes = reloaded.value ? std::move(*reloaded.value) : std::move(result.mailboxes);
  co_return refresh;
}

// Errors of the store end here, because the callers are already reporting another failure. They
// cannot tell an unreadable store from an empty one.
asio::awaitable<std::vector<MailboxDescriptor>> MailboxCatalogService::catalogFallback(Uuid accountID) {
  if (!mailboxStore_) co_return std::vector<MailboxDescriptor>{};
  // The fallback is the best the store can offer; an unreadable store offers nothing.
  auto load = mailboxStore_->loadMailboxCatalog(accountID);
  auto loaded = co_await attempt(std::move(load));
  co_return loaded.value ? std::move(*loaded.value) : std::vector<MailboxDescriptor>{};
}

}  // namespace tolvanic
