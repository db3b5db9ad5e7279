// Selecting an account in the main window: the account's INBOX sync under its profile's gate, and whatever happens
// the window gets a refresh result back. Looking at an account never changes the route of another: the profile's
// active node stays, and an account whose node is not the active one is told so by the sync's node gate.

#include <utility>

#include "common/error_description.h"
#include "coordinator/node_switching_service.h"

#include "async/attempt.h"
#include "domain/mail_workspace_errors.h"
#include "diagnostics/diagnostics_sanitizer.h"
#include "diagnostics/tolvanic_logger.h"

namespace tolvanic {
namespace {

const std::string kInbox = "INBOX";

MailWorkspaceRefreshResult cacheFallback(std::vector<MessageSummary> messages, DeferredLocalizedText reason) {
  return {std::move(messages), MailWorkspaceRefreshStatus::cacheFallback(std::move(reason))};
}

}  // namespace

asio::awaitable<MailWorkspaceRefreshResult> NodeSwitchingService::activateAccountSelection(
    Uuid accountID, CancellationToken cancellation) {
  return runOnStrand(&NodeSwitchingService::activateAccountSelectionOnStrand, accountID, std::move(cancellation));
}

asio::awaitable<MailWorkspaceRefreshResult> NodeSwitchingService::activateAccountSelectionOnStrand(
    Uuid accountID, CancellationToken cancellation) {
  auto activation = activateSelection(accountID, cancellation);
  auto activated = co_await attempt(std::move(activation));
  if (!activated.error) co_return std::move(*activated.value);

  const auto& failure = activated.error;
  if (isCancellationError(failure)) co_return cacheFallback({}, DeferredLocalizedText::localized("cancelled"));
  const auto description = errorDescription(failure);
  TolvanicLogger::app().error(
      "account selection activation failed account=" + TolvanicLogger::hashedAccountID(accountID) +
      " error=" + DiagnosticsSanitizer::sanitize(description));
  auto stored = co_await mailboxSync_->cachedMessages(accountID, kInbox);
  co_return cacheFallback(std::move(stored), DeferredLocalizedText::verbatim(description));
}

asio::awaitable<MailWorkspaceRefreshResult> NodeSwitchingService::activateSelection(Uuid accountID,
                                                                                    CancellationToken cancellation) {
  auto account = co_await accounts_->loadAccount(accountID);
  if (!account) co_return cacheFallback({}, DeferredLocalizedText::localized("account missing"));
  if (!account->proxyBinding) {
    // A direct account has no node to activate and takes no gate.
    const auto outcome = co_await mailboxSync_->syncMailboxOnStrand(std::move(*account), kInbox, false, cancellation);
    co_return outcome.refreshResult();
  }
  auto gate = profileNodeOperationGate(account->proxyBinding->profileID);
  auto hold = co_await gate->acquire();  // given back before the failure path runs
  cancellation.throwIfCancelled();
  co_return co_await selectAccountNode(accountID, cancellation);
}

asio::awaitable<MailWorkspaceRefreshResult> NodeSwitchingService::selectAccountNode(Uuid accountID,
                                                                                    CancellationToken cancellation) {
  auto account = co_await accounts_->loadAccount(accountID);
  if (!account || !account->proxyBinding) throw MailWorkspaceAccountActivationUnavailableError();
  auto profile = co_await accounts_->loadProxyProfile(account->proxyBinding->profileID);
  if (!profile) throw MailWorkspaceAccountActivationUnavailableError();

  // Under the gate, so that the sync runs after any rotation of the profile in progress and sees its result.
  const auto outcome = co_await mailboxSync_->syncMailboxOnStrand(std::move(*account), kInbox, false, cancellation);
  co_return outcome.refreshResult();
}

}  // namespace tolvanic
