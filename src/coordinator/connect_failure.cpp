/*
 * Turns the exception of a failed or broken connection into a failure class, and that class into
 * the status shown with the cached mail. Classification goes from what is already known to what
 * must be asked: the error itself, then the relay's record, then the node. The node questions are
 * shared with the callers that only want to know whether a node is silent. The status functions
 * await nothing and only choose a text. No state is kept between calls, so each one judges the
 * node afresh.
 */
#include "coordinator/connect_failure.h"

#include <string>
#include <utility>

#include "async/attempt.h"
#include "common/connection_ports.h"
#include "common/error_description.h"
#include "async/error_kind.h"
#include "coordinator/mailbox_catalog_service.h"
#include "coordinator/sign_in_holds.h"
#include "coordinator_faces/connect_failure_texts.h"
#include "mailengine/account_imap_command_gate.h"
#include "proxy/node_reachability.h"

namespace tolvanic {
namespace {

// The node's own faults count against the proxy. The three server faults leave the switch together
// for the offline below, since the node did its part.
MailboxOperationFailure failureClassOf(RelayFailure failure) {
  switch (failure) {
    case RelayFailure::nodeNotAnswering:
    case RelayFailure::nodeRefused:
      return MailboxOperationFailure::proxyUnavailable;
    case RelayFailure::serverNotAnswering:
    case RelayFailure::serverUnreachable:
    case RelayFailure::serverNameNotFound:
      break;
  }
  return MailboxOperationFailure::offline;
}

// The connection is gone: it broke, or the session was closed while the command waited its turn (its node found
// silent by another of the account's connections, say).
bool isLostConnection(const std::exception_ptr& failure) {
  if (MailboxCatalogService::classifyCatalogFailure(failure) == MailboxOperationFailure::offline) return true;
  // The gate's error is told apart by its reason: only sessionDisconnected means a lost
  // connection. A gate closed for another reason, like any other exception, ends in false.
  try {
    std::rethrow_exception(failure);
  } catch (const AccountIMAPCommandGateClosedError& closed) {
    return closed.reason() == AccountIMAPCommandGateClosedError::Reason::sessionDisconnected;
  } catch (...) {
  }
  return false;
}

}  // namespace

asio::awaitable<ConnectFailure> classifyConnectFailure(std::exception_ptr failure, MailAccount account,
                                                       std::shared_ptr<AccountPersisting> accounts,
                                                       std::shared_ptr<ProxySessionPreparing> runtime,
                                                       Sleeper& sleeper) {
  // A sign-in that waited behind another found the node silent a moment ago: it is not asked twice.
  if (holdsError<SignInBehindSilentNodeError>(failure))
    co_return ConnectFailure{MailboxOperationFailure::proxyUnavailable, std::nullopt};
  const auto classified = MailboxCatalogService::classifyCatalogFailure(failure);
  // Only these three classes can hide a silent node. Any other, such as a refused sign-in, stands
  // as it is, and neither the relay nor the node is asked.
  const bool mayBeTheNode = classified == MailboxOperationFailure::offline ||
                            classified == MailboxOperationFailure::unknown ||
                            classified == MailboxOperationFailure::proxyUnavailable;
  if (!account.proxyBinding || !mayBeTheNode) co_return ConnectFailure{classified, std::nullopt};
  // The relay in front of the server knows best; it carried the connection when the connection has its ports.
  const auto ports = connectionPortsOf(failure);
  // Without a runtime, without ports in the error, or without a record for those ports, control
  // falls through to asking the node.
  if (runtime && ports) {
    if (auto relay = runtime->relayFailure(*ports)) {
      // An engine takes the relay's connection for its node: when the node says nothing, the engine's own delay
      // test tells a silent node from a silent server.
      if (relay->failure == RelayFailure::serverNotAnswering) {
        auto test = runtime->engineNodeAnswers(account.id);
        const auto answers = co_await std::move(test);
        // Only a definite "no" moves the blame: serverNotAnswering with an answer of false becomes
        // nodeNotAnswering and so proxyUnavailable. With true, or with no answer at all, the
        // record stays and the class is offline.
        if (answers && !*answers) relay->failure = RelayFailure::nodeNotAnswering;
      }
      // Taken after the possible correction above, so that the class and the record handed back
      // agree.
      const auto relayClass = failureClassOf(relay->failure);
      co_return ConnectFailure{relayClass, std::move(relay)};
    }
  }
  // The node is asked itself: only one that does not answer is called unreachable.
  auto ask = routeNodeAnswers(std::move(account), std::move(accounts), std::move(runtime), sleeper);
  const auto answers = co_await std::move(ask);
  // Nothing could be told of the node, so the error's own class stands, even when that is
  // proxyUnavailable.
  if (!answers) co_return ConnectFailure{classified, std::nullopt};
  if (!*answers) co_return ConnectFailure{MailboxOperationFailure::proxyUnavailable, std::nullopt};
  // The node answered, so proxyUnavailable would contradict it and becomes unknown. Offline and
  // unknown are kept: an offline error with an answering node stays offline.
  const auto kept =
      classified == MailboxOperationFailure::proxyUnavailable ? MailboxOperationFailure::unknown : classified;
  co_return ConnectFailure{kept, std::nullopt};
}

asio::awaitable<std::optional<ConnectFailure>> nodeFailureOfLostConnection(
    std::exception_ptr failure, MailAccount account, std::shared_ptr<AccountPersisting> accounts,
    std::shared_ptr<ProxySessionPreparing> runtime, Sleeper& sleeper) {
  // Checked first, so that a direct account or an error of another kind costs no profile read and
  // no question to the node.
  if (!account.proxyBinding || !isLostConnection(failure)) co_return std::nullopt;
  auto classify = classifyConnectFailure(failure, std::move(account), std::move(accounts), std::move(runtime), sleeper);
  auto classified = co_await std::move(classify);
  // A relay record is passed on whatever its class: serverUnreachable gives offline with a record
  // and is returned. The same offline without a record says nothing about the node and yields
  // nothing.
  if (!classified.relay && classified.failureClass != MailboxOperationFailure::proxyUnavailable) co_return std::nullopt;
  co_return classified;
}

asio::awaitable<std::optional<bool>> manualNodeAnswers(MailAccount account, std::shared_ptr<AccountPersisting> accounts,
                                                       Sleeper& sleeper) {
  if (!account.proxyBinding || !accounts) co_return std::nullopt;
  auto load = accounts->loadProxyProfile(account.proxyBinding->profileID);
  const auto profile = co_await attempt(std::move(load));
  // The outer value is missing when the load failed, the inner one when there is no such profile.
  // Both count as no node to ask, so a store error does not reach the caller.
  if (!profile.value || !*profile.value) co_return std::nullopt;
  // Points into the profile, which must therefore stay in this coroutine until the node has
  // answered.
  const ManualProxySettings* manual = (*profile.value)->source.manualSettings();
  if (!manual) co_return std::nullopt;
  co_return co_await nodeAnswers(manual->host, manual->port, sleeper);
}

asio::awaitable<std::optional<bool>> routeNodeAnswers(MailAccount account, std::shared_ptr<AccountPersisting> accounts,
                                                      std::shared_ptr<ProxySessionPreparing> runtime,
                                                      Sleeper& sleeper) {
  // Read before the account is moved away below; the engine is asked by this id.
  const Uuid accountID = account.id;
  auto manual = manualNodeAnswers(std::move(account), std::move(accounts), sleeper);
  // Tests whether there is an answer, not what it is: a silent manual node gives false, which is
  // returned here without asking the engine.
  if (auto answers = co_await std::move(manual)) co_return answers;
  if (!runtime) co_return std::nullopt;
  co_return co_await runtime->engineNodeAnswers(accountID);
}

asio::awaitable<bool> accountNodeSilent(Uuid accountID, std::shared_ptr<AccountPersisting> accounts,
                                        std::shared_ptr<ProxySessionPreparing> runtime, Sleeper& sleeper) {
  if (!accounts) co_return false;
  auto load = accounts->loadAccount(accountID);
  auto loaded = co_await attempt(std::move(load));
  // Three cases in order: the load failed, the account is gone, or it has no proxy. The order
  // matters, as each test reads through the one before it.
  if (!loaded.value || !*loaded.value || !(*loaded.value)->proxyBinding) co_return false;
  auto ask = routeNodeAnswers(std::move(**loaded.value), std::move(accounts), std::move(runtime), sleeper);
  const auto answers = co_await std::move(ask);
  // Silence needs a definite false; an absent answer is not taken for one.
  co_return answers.has_value() && !*answers;
}

std::string shownProxyName(const AccountProxyBinding& binding) {
  // An empty node name counts as none, so the text does not show a blank where the proxy's name
  // belongs.
  if (binding.selectedNodeName && !binding.selectedNodeName->empty()) return *binding.selectedNodeName;
  return binding.profileName;
}

bool isRefusedSignIn(const std::exception_ptr& failure) {
  return MailboxCatalogService::classifyCatalogFailure(failure) == MailboxOperationFailure::authenticationRequired;
}

MailWorkspaceRefreshStatus signInRefusedStatus(const std::exception_ptr& error) {
  return MailWorkspaceRefreshStatus::cacheFallback(
      DeferredLocalizedText::localized(std::string(signInRefusedReasonKey), {errorDescription(error)}));
}

MailWorkspaceRefreshStatus connectFailureStatus(const ConnectFailure& failure, const MailAccount& account,
                                                const std::exception_ptr& error) {
  // Without a relay record there is no server name or finer reason to show, so the class alone
  // chooses the text.
  if (!failure.relay || !account.proxyBinding) return connectFailureStatus(failure.failureClass, account, error);
  const std::string proxy = shownProxyName(*account.proxyBinding);
  const std::string& server = failure.relay->server;
  // The names are passed in the order each text takes them: the silent server's text has the
  // server first, the other texts with two names have the proxy first.
  const auto reason = [&]() -> DeferredLocalizedText {
    switch (failure.relay->failure) {
      case RelayFailure::nodeNotAnswering:
        return DeferredLocalizedText::localized(std::string(proxyUnreachableReasonKey), {proxy});
      case RelayFailure::nodeRefused:
        return DeferredLocalizedText::localized(std::string(proxyRefusedReasonKey), {proxy});
      case RelayFailure::serverNotAnswering:
        return DeferredLocalizedText::localized(std::string(serverSilentThroughProxyReasonKey), {server, proxy});
      case RelayFailure::serverUnreachable:
        return DeferredLocalizedText::localized(std::string(serverUnreachableByProxyReasonKey), {proxy, server});
      case RelayFailure::serverNameNotFound:
        break;
    }
    return DeferredLocalizedText::localized(std::string(serverNameNotFoundByProxyReasonKey), {proxy, server});
  }();
  return MailWorkspaceRefreshStatus::cacheFallback(reason);
}

MailWorkspaceRefreshStatus connectFailureStatus(MailboxOperationFailure failure, const MailAccount& account,
                                                const std::exception_ptr& error) {
  if (failure == MailboxOperationFailure::authenticationRequired) return signInRefusedStatus(error);
  // Without a binding there is no proxy to name, and the failure falls through to the error's own
  // description.
  if (failure == MailboxOperationFailure::proxyUnavailable && account.proxyBinding)
    return MailWorkspaceRefreshStatus::cacheFallback(DeferredLocalizedText::localized(
        std::string(proxyUnreachableReasonKey), {shownProxyName(*account.proxyBinding)}));
  return MailWorkspaceRefreshStatus::cacheFallback(
      DeferredLocalizedText::localized("connect failed: %@", {errorDescription(error)}));
}

}  // namespace tolvanic
