#include "coordinator/connect_failure.h"

#include <string>
#include <utility>

#include "async/attempt.h"
#include "common/error_description.h"
#include "coordinator/mailbox_catalog_service.h"
#include "coordinator_faces/connect_failure_texts.h"
#include "proxy/node_reachability.h"

namespace tolvanic {
asio::awaitable<MailboxOperationFailure> classifyConnectFailure(std::exception_ptr failure, MailAccount account,
                                                                std::shared_ptr<AccountPersisting> accounts,
                                                                Sleeper& sleeper) {
  const auto classified = MailboxCatalogService::classifyCatalogFailure(failure);
  const bool mayBeTheNode = classified == MailboxOperationFailure::offline ||
                            classified == MailboxOperationFailure::unknown ||
                            classified == MailboxOperationFailure::proxyUnavailable;
  if (!account.proxyBinding || !accounts || !mayBeTheNode) co_return classified;
  auto load = accounts->loadProxyProfile(account.proxyBinding->profileID);
  const auto profile = co_await attempt(std::move(load));
  if (!profile.value || !*profile.value) co_return classified;
  const ManualProxySettings* manual = (*profile.value)->source.manualSettings();
  if (!manual) co_return classified;
  // A manual node is asked itself: only one that accepts no connection is called unreachable.
  const bool answers = co_await nodeAcceptsConnections(manual->host, manual->port, sleeper);
  if (!answers) co_return MailboxOperationFailure::proxyUnavailable;
  co_return classified == MailboxOperationFailure::proxyUnavailable ? MailboxOperationFailure::unknown : classified;
}

bool isRefusedSignIn(const std::exception_ptr& failure) {
  return MailboxCatalogService::classifyCatalogFailure(failure) == MailboxOperationFailure::authenticationRequired;
}

MailWorkspaceRefreshStatus signInRefusedStatus(const std::exception_ptr& error) {
  return MailWorkspaceRefreshStatus::cacheFallback(
      DeferredLocalizedText::localized(std::string(signInRefusedReasonKey), {errorDescription(error)}));
}

MailWorkspaceRefreshStatus connectFailureStatus(MailboxOperationFailure failure, const MailAccount& account,
                                                const std::exception_ptr& error) {
  if (failure == MailboxOperationFailure::authenticationRequired) return signInRefusedStatus(error);
  if (failure == MailboxOperationFailure::proxyUnavailable && account.proxyBinding)
    return MailWorkspaceRefreshStatus::cacheFallback(
        DeferredLocalizedText::localized(std::string(proxyUnreachableReasonKey), {account.proxyBinding->profileName}));
  return MailWorkspaceRefreshStatus::cacheFallback(
      DeferredLocalizedText::localized("connect failed: %@", {errorDescription(error)}));
}

}  // namespace tolvanic
