// The coordinator's mailbox catalogue: the stored catalogue with its freshness, and the refresh from the server
// with its registry gate, its exits and the diagnostics record of each refresh.

#include <array>
#include <string_view>
#include <utility>

#include "common/error_description.h"
#include "common/text.h"
#include "coordinator/coordinator_log_text.h"
#include "coordinator/discovery_warning_text.h"
#include "coordinator/prototype_coordinator.h"
#include "diagnostics/tolvanic_logger.h"
#include "domain/enum_text.h"

namespace tolvanic {
namespace {

// A stored catalogue discovered this long ago or longer is stale.
constexpr double catalogFreshnessSeconds = 900;

using Outcome = MailboxCatalogRefreshOutcome;
using Status = MailboxCatalogRefreshStatus;

Outcome failedOutcome(std::vector<MailboxDescriptor> mailboxes, MailboxOperationFailure failure,
                      bool isCompleteBaseList = false) {
  return Outcome{std::move(mailboxes), Status::failed(failure), isCompleteBaseList};
}

using Refresh = PrototypeCoordinator::CatalogRefresh;

// The second member, the warnings, stays empty: a failed refresh still leaves a diagnostics
// record, with its time and no warnings.
Refresh failedRefresh(std::vector<MailboxDescriptor> mailboxes, MailboxOperationFailure failure,
                      bool isCompleteBaseList = false) {
  return Refresh{failedOutcome(std::move(mailboxes), failure, isCompleteBaseList), {}};
}

// Cancellation skips catalogFallback, so no store read follows it. The empty list here says
// nothing about what is stored.
Refresh cancelledRefresh() { return failedRefresh({}, MailboxOperationFailure::cancelled); }

// The warnings as the mailbox pane shows them, in the interface language.
std::vector<std::string> warningTexts(const std::vector<MailboxDiscoveryWarning>& warnings) {
  std::vector<std::string> texts;
  texts.reserve(warnings.size());
  for (const auto& warning : warnings) texts.push_back(discoveryWarningText(warning).displayText());
  return texts;
}

std::string failureName(MailboxOperationFailure failure) { return std::string(rawText(failure)); }

const Logger& logger() { return TolvanicLogger::app(); }

}  // namespace

// Judged in three steps: cancellation first, then the classification by error type, and the
// error's text only when that gives unknown. A type that is already classified is therefore not
// overruled by words in its message.
MailboxOperationFailure PrototypeCoordinator::classifyCatalogFailure(std::exception_ptr error) {
  if (isCancellationError(error)) return MailboxOperationFailure::cancelled;
  const auto classified = classifyMailboxOperationFailure(error);
  if (classified != MailboxOperationFailure::unknown) return classified;
  // The root locale: under a Turkish one "LOGIN FAILED" would lower to a dotless i and match nothing.
  const auto text = fullLower(errorDescription(error));
  // Matched as substrings of the lowered text, so each entry must be lower case: "LOGIN FAILED for
  // user" becomes "login failed for user" and matches the fifth. Keep the array size equal to the
  // number of entries. A size too large would leave empty views at the end, and find gives 0 for
  // an empty view, so every unknown error would count as a refused login.
  static constexpr std::array<std::string_view, 8> refusedLogin{
      "authenticationfailed", "authorizationfailed", "authentication required", "authfailed",
      "login failed",         "loginfailed",         "invalid credentials",     "login refused"};
  for (const auto words : refusedLogin)
    if (text.find(words) != std::string::npos) return MailboxOperationFailure::authenticationRequired;
  return MailboxOperationFailure::unknown;
}

asio::awaitable<CachedMailboxCatalog> PrototypeCoordinator::cachedMailboxCatalog(Uuid accountID) {
  return cachedMailboxCatalog(accountID, CancellationToken());
}

asio::awaitable<CachedMailboxCatalog> PrototypeCoordinator::cachedMailboxCatalog(Uuid accountID,
                                                                                 CancellationToken cancellation) {
  return runOnStrand(&PrototypeCoordinator::cachedMailboxCatalogOnStrand, accountID, std::move(cancellation));
}

// Without a store this throws, whereas a refresh reports the same lack as a persistenceFailure
// outcome. An exception from the store read also goes to the caller.
asio::awaitable<CachedMailboxCatalog> PrototypeCoordinator::cachedMailboxCatalogOnStrand(
    Uuid accountID, CancellationToken cancellation) {
  cancellation.throwIfCancelled();
  if (!mailboxStore_) throw CatalogStorageUnavailableError();
  CachedMailboxCatalog catalog;
  catalog.mailboxes = co_await mailboxStore_->loadMailboxCatalog(accountID);
  std::optional<Timestamp> latest;
  // The newest discovery time stands for the whole catalogue, so one recently discovered entry
  // makes it fresh even if the others are older or have no time.
  for (const auto& descriptor : catalog.mailboxes)
    if (descriptor.lastDiscoveredAt && (!latest || *descriptor.lastDiscoveredAt > *latest))
      latest = descriptor.lastDiscoveredAt;
  // No entry has a discovery time. An empty list is told apart from a list of unknown age, which
  // counts as stale without a date.
  if (!latest) {
    catalog.freshness =
        catalog.mailboxes.empty() ? MailboxCatalogFreshness::empty() : MailboxCatalogFreshness::stale(std::nullopt);
    co_return catalog;
  }
  const auto now = Timestamp::fromSystemClock(now_());
  // The comparison is strict: with a limit of 900 seconds, a catalogue discovered 899 seconds ago
  // is fresh and one discovered exactly 900 seconds ago is stale.
  catalog.freshness = *latest > now.advanced(-catalogFreshnessSeconds) ? MailboxCatalogFreshness::fresh(*latest)
                                                                       : MailboxCatalogFreshness::stale(latest);
  co_return catalog;
}

asio::awaitable<std::optional<PrototypeCoordinator::CatalogDiagnosticsRecord>>
PrototypeCoordinator::lastCatalogDiagnostics(Uuid accountID) {
  // The map is read on the strand because refreshes write it there. The lambda holds the
  // coordinator alive until it has run. No value means that no refresh of this account has left a
  // record, which differs from a record without warnings.
  return callOnStrand([self = shared_from_this(), accountID]() -> std::optional<CatalogDiagnosticsRecord> {
    auto found = self->lastCatalogDiagnosticsByAccount_.find(accountID);
    if (found == self->lastCatalogDiagnosticsByAccount_.end()) return std::nullopt;
    return found->second;
  });
}

asio::awaitable<MailboxCatalogRefreshOutcome> PrototypeCoordinator::refreshMailboxCatalog(Uuid accountID) {
  return refreshMailboxCatalog(accountID, CancellationToken());
}

asio::awaitable<MailboxCatalogRefreshOutcome> PrototypeCoordinator::refreshMailboxCatalog(
    Uuid accountID, CancellationToken cancellation) {
  return runOnStrand(&PrototypeCoordinator::refreshMailboxCatalogOnStrand, accountID, std::move(cancellation));
}

// With a registry, the refresh runs inside an operation on the account, and its token lets the
// result be checked before it is stored. Without one it runs with no token and that check is
// skipped.
asio::awaitable<MailboxCatalogRefreshOutcome> PrototypeCoordinator::refreshMailboxCatalogOnStrand(
    Uuid accountID, CancellationToken cancellation) {
  CatalogRefresh refresh;
  if (!operations_) {
    refresh = co_await performMailboxCatalogRefresh(accountID, std::nullopt, cancellation);
  } else {
    std::optional<ScopedAccountOperation> operation;
    // A handler may not contain co_await, and the fallback must be awaited, so the exception is
    // kept here and dealt with after the try block. performMailboxCatalogRefresh uses the same
    // pattern for each of its steps.
    std::exception_ptr refusal;
    try {
      operation.emplace(operations_, accountID);
    } catch (const AccountOperationRegistryError&) {
      refusal = std::current_exception();
    }
    if (refusal) {
      TolvanicLogger::app().error("catalog refresh gated by registry: " + loggedErrorText(refusal, accountID));
      // Whatever the registry's reason for refusing, the outcome says accountDeleting. Neither the
      // account nor the server is asked; the stored mailboxes are still given.
      refresh.outcome = failedOutcome(co_await catalogFallback(accountID), MailboxOperationFailure::accountDeleting);
    } else {
      refresh = co_await performMailboxCatalogRefresh(accountID, operation->token(), cancellation);
      operation->close();
    }
  }
  // Last, on every way: the later of two interleaved refreshes leaves its record.
  lastCatalogDiagnosticsByAccount_[accountID] =
      CatalogDiagnosticsRecord{std::move(refresh.warnings), Timestamp::fromSystemClock(now_())};
  // The move is needed: a member of a local variable is not moved implicitly by co_return, so the
  // mailbox list would be copied.
  co_return std::move(refresh.outcome);
}

// Takes the steps in order: account, route, connection, discovery, token check, storing, reading
// back. A step that fails ends the refresh with an outcome naming the kind of failure. Those
// outcomes carry the stored catalogue, except after cancellation or when there is no store.
asio::awaitable<PrototypeCoordinator::CatalogRefresh> PrototypeCoordinator::performMailboxCatalogRefresh(
    Uuid accountID, std::optional<AccountOperationToken> token, CancellationToken cancellation) {
  if (!mailboxStore_) co_return failedRefresh({}, MailboxOperationFailure::persistenceFailure);

  std::optional<MailAccount> account;
  std::exception_ptr failure;
  try {
    account = co_await accounts_->loadAccount(accountID);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    logger().error("catalog refresh account read failed: " + loggedErrorText(failure));
    auto fallback = co_await catalogFallback(accountID);
    co_return failedRefresh(std::move(fallback), MailboxOperationFailure::persistenceFailure);
  }
  if (!account) {
    auto fallback = co_await catalogFallback(accountID);
    co_return failedRefresh(std::move(fallback), MailboxOperationFailure::accountDeleting);
  }
  // The refresh is given up rather than queued, so the caller has to ask again once the save is
  // over. It is reported as proxyUnavailable, also for an account without a proxy.
  if (saveDraftInFlightAccountIDs_.contains(accountID)) {
    logger().info("catalog refresh deferred: account save in progress");
    auto fallback = co_await catalogFallback(accountID);
    co_return failedRefresh(std::move(fallback), MailboxOperationFailure::proxyUnavailable);
  }

  // The route: the account's own servers, or its proxy node's session.
  MailTunnelEndpoints endpoints;
  // True only when this refresh caused a new session. The later exits for a failed connection or
  // discovery tear down such a session and leave one that was already running alone. It stays
  // false on the direct route.
  bool freshSession = false;
  if (!account->proxyBinding) {
    endpoints = mailTunnelEndpoints(*account);
  } else {
    const auto binding = *account->proxyBinding;
    // This first read serves only the check for an inactive node. A missing or unreadable profile
    // passes the check, because the second read below reports both cases.
    std::optional<ProxyProfile> profile;
    try {
      profile = co_await accounts_->loadProxyProfile(binding.profileID);
    } catch (...) {
      profile.reset();  // judged again below, where a failed read is a tunnel failure
    }
    // Decided before prepareSession, so that no session is started for a node the profile is not
    // using.
    if (profile && !profile->isActiveNode(binding.selectedNodeName)) {
      logger().info("catalog refresh parked: account node not active");
      auto fallback = co_await catalogFallback(accountID);
      co_return failedRefresh(std::move(fallback), MailboxOperationFailure::proxyUnavailable);
    }
    bool profileMissing = false;
    try {
      profile = co_await accounts_->loadProxyProfile(binding.profileID);
      if (!profile) {
        profileMissing = true;
      } else {
        // A changed epoch shows that prepareSession started a new session: 4 before and 5 after
        // sets freshSession, 4 both times means the running session was reused.
        const auto before = co_await runtime_->runtimeEpoch(accountID);
        endpoints = co_await runtime_->prepareSession(*account, *profile, binding.selectedNodeName, cancellation);
        const auto after = co_await runtime_->runtimeEpoch(accountID);
        freshSession = before != after;
      }
    } catch (...) {
      failure = std::current_exception();
    }
    // Tested before the logging, so a cancelled refresh is not recorded as a tunnel error.
    if (failure && isCancellationError(failure)) co_return cancelledRefresh();
    if (failure) {
      logger().error("catalog refresh tunnel failed: " + loggedErrorText(failure));
      auto fallback = co_await catalogFallback(accountID);
      co_return failedRefresh(std::move(fallback), MailboxOperationFailure::proxyUnavailable);
    }
    if (profileMissing) {
      logger().error("catalog refresh skipped: profile missing");
      auto fallback = co_await catalogFallback(accountID);
      co_return failedRefresh(std::move(fallback), MailboxOperationFailure::proxyUnavailable);
    }
  }

  try {
    // Read after the route is prepared, so that the client is given the epoch of the session it
    // will connect through.
    const auto epoch = co_await runtime_->runtimeEpoch(accountID);
    co_await client_->connect(*account, endpoints, epoch, cancellation);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // The teardown comes before the cancellation test, so a cancelled connect also takes down the
    // session this refresh started.
    if (freshSession) co_await tearDownFreshSession(accountID);
    if (isCancellationError(failure)) co_return cancelledRefresh();
    const auto failureClass = classifyCatalogFailure(failure);
    logger().error("catalog refresh connect failed (" + failureName(failureClass) + "): " + loggedErrorText(failure));
    auto fallback = co_await catalogFallback(accountID);
    co_return failedRefresh(std::move(fallback), failureClass);
  }

  // The override wins when it is set. Otherwise the client itself is used if it also implements
  // discovery; if the cast gives null, the refresh ends as unsupported.
  auto discoverer = mailboxDiscoveryOverride_;
  if (!discoverer) discoverer = std::dynamic_pointer_cast<MailboxCatalogDiscovering>(client_);
  if (!discoverer) {
    if (freshSession) co_await tearDownFreshSession(accountID);
    auto fallback = co_await catalogFallback(accountID);
    co_return failedRefresh(std::move(fallback), MailboxOperationFailure::unsupported);
  }

  MailboxDiscoveryResult result;
  try {
    result = co_await discoverer->discoverMailboxes(accountID, cancellation);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (freshSession) co_await tearDownFreshSession(accountID);
    if (isCancellationError(failure)) co_return cancelledRefresh();
    const auto failureClass = classifyCatalogFailure(failure);
    std::exception_ptr markFailure;
    // Only a real discovery failure marks the catalogue stale; cancellation has already left
    // above. A failed marking is logged and no more, so that the outcome still names the discovery
    // failure.
    try {
      co_await mailboxStore_->markPersonalCatalogStale(accountID);
    } catch (...) {
      markFailure = std::current_exception();
    }
    if (markFailure) logger().error("catalog stale mark failed: " + loggedErrorText(markFailure));
    logger().error("catalog discovery failed (" + failureName(failureClass) + "): " + loggedErrorText(failure));
    auto fallback = co_await catalogFallback(accountID);  // read after the marking: its entries show stale
    co_return failedRefresh(std::move(fallback), failureClass);
  }

  // The account may have been deleted or sent to re-authentication while the server was asked.
  if (token && operations_) {
    try {
      operations_->validate(*token);
    } catch (const AccountOperationRegistryError&) {
      failure = std::current_exception();
    }
    // The server's list is dropped before it reaches the store. The outcome shows the stored
    // mailboxes, while isCompleteBaseList still describes the list that was dropped.
    if (failure) {
      logger().error("catalog refresh result discarded: " + loggedErrorText(failure, accountID));
      auto fallback = co_await catalogFallback(accountID);
      co_return failedRefresh(std::move(fallback), MailboxOperationFailure::accountDeleting, result.isCompleteBaseList);
    }
  }

  try {
    // Only a complete list may replace the stored one. A mailbox absent from a partial list may
    // still exist on the server, so a partial list is merged.
    if (result.isCompleteBaseList)
      co_await mailboxStore_->replaceMailboxCatalog(accountID, result.mailboxes, true, result.refreshedAt);
    else
      co_await mailboxStore_->mergeMailboxCatalog(accountID, result.mailboxes, result.refreshedAt);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    logger().error("catalog persistence failed: " + loggedErrorText(failure));
    auto fallback = co_await catalogFallback(accountID);
    co_return failedRefresh(std::move(fallback), MailboxOperationFailure::persistenceFailure,
                            result.isCompleteBaseList);
  }

  Refresh refresh;
  // A single warning is enough for degraded, although the catalogue was stored. The status carries
  // the warnings as display texts, the diagnostics record keeps them as they came.
  refresh.outcome.status =
      result.warnings.empty() ? Status::refreshed() : Status::degraded(warningTexts(result.warnings));
  refresh.outcome.isCompleteBaseList = result.isCompleteBaseList;
  refresh.warnings = result.warnings;
  // Read back because after a merge the store can hold more than the server has just named. If the
  // read fails, the server's own list is given and the status stays as set above, since the
  // storing succeeded.
  try {
    refresh.outcome.mailboxes = co_await mailboxStore_->loadMailboxCatalog(accountID);
  } catch (...) {
    refresh.outcome.mailboxes = std::move(result.mailboxes);
  }
  co_return refresh;
}

// For a session this refresh started itself: callers test freshSession first, because stopping a
// reused session would cut off the account's other work.
asio::awaitable<void> PrototypeCoordinator::tearDownFreshSession(Uuid accountID) {
  co_await runtime_->stopSession(accountID);
  co_await client_->disconnect(accountID);
}

// A failed read is swallowed so that it cannot hide the failure being reported. An empty result
// may mean no store, an unreadable store or nothing stored, so it does not prove that the account
// has no mailboxes.
asio::awaitable<std::vector<MailboxDescriptor>> PrototypeCoordinator::catalogFallback(Uuid accountID) {
  if (!mailboxStore_) co_return std::vector<MailboxDescriptor>{};
  try {
    co_return co_await mailboxStore_->loadMailboxCatalog(accountID);
  } catch (...) {
    // The fallback is the best the store can offer; an unreadable store offers nothing.
  }
  co_return std::vector<MailboxDescriptor>{};
}

}  // namespace tolvanic
