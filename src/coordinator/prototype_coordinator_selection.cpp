// Selecting an account in the main window: its node made the profile's active one, or its INBOX synced.

#include <utility>
#include <vector>

#include "common/error_description.h"
#include "coordinator/coordinator_log_text.h"
#include "coordinator/node_rotation_pool.h"
#include "coordinator/prototype_coordinator.h"
#include "diagnostics/tolvanic_logger.h"
#include "domain/mail_workspace_errors.h"

namespace tolvanic {

asio::awaitable<MailWorkspaceRefreshResult> PrototypeCoordinator::activateAccountSelection(
    Uuid accountID, CancellationToken cancellation) {
  return runOnStrand(&PrototypeCoordinator::activateAccountSelectionOnStrand, accountID, std::move(cancellation));
}

// Errors and cancellation from the work below come back as a cacheFallback result, not as an
// exception. An account without a proxy binding is synced at once; one with a binding first waits
// for its profile's gate, which rotation takes too, so the two cannot switch the same profile at
// once.
asio::awaitable<MailWorkspaceRefreshResult> PrototypeCoordinator::activateAccountSelectionOnStrand(
    Uuid accountID, CancellationToken cancellation) {
  std::exception_ptr failure;
  bool cancelled = false;
  try {
    const auto account = co_await accounts_->loadAccount(accountID);
    if (!account) {
      co_return MailWorkspaceRefreshResult{
          {}, MailWorkspaceRefreshStatus::cacheFallback(DeferredLocalizedText::localized("account missing"))};
    }
    if (!account->proxyBinding) co_return co_await selectedInboxSync(*account, cancellation);
    auto gate = profileNodeOperationGate(account->proxyBinding->profileID);
    auto hold = co_await gate->acquire();  // given back on every way out
    // The wait for the gate may have been long. A selection cancelled meanwhile stops here, before
    // it can begin a switch, which takes no token.
    cancellation.throwIfCancelled();
    co_return co_await selectAccountNode(accountID, cancellation);
  } catch (const CancellationError&) {
    cancelled = true;
  } catch (...) {
    failure = std::current_exception();
  }
  if (cancelled) {
    co_return MailWorkspaceRefreshResult{
        {}, MailWorkspaceRefreshStatus::cacheFallback(DeferredLocalizedText::localized("cancelled"))};
  }
  TolvanicLogger::app().error(
      "account selection activation failed account=" + TolvanicLogger::hashedAccountID(accountID) +
      " error=" + loggedErrorText(failure, accountID));
  std::vector<MessageSummary> stored;
  try {
    stored = co_await messages_->loadMailboxMessages(accountID, "INBOX");
  } catch (...) {
    // The failure is what the window shows; the stored INBOX is a courtesy.
  }
  co_return MailWorkspaceRefreshResult{
      std::move(stored),
      MailWorkspaceRefreshStatus::cacheFallback(DeferredLocalizedText::verbatim(errorDescription(failure)))};
}

asio::awaitable<MailWorkspaceRefreshResult> PrototypeCoordinator::selectAccountNode(Uuid accountID,
                                                                                    CancellationToken cancellation) {
  // Called with the gate held. The account and profile are read again because another switch may
  // have changed them during the wait.
  const auto account = co_await accounts_->loadAccount(accountID);
  if (!account || !account->proxyBinding) throw MailWorkspaceAccountActivationUnavailableError();
  const auto profile = co_await accounts_->loadProxyProfile(account->proxyBinding->profileID);
  if (!profile) throw MailWorkspaceAccountActivationUnavailableError();
  const auto& node = account->proxyBinding->selectedNodeName;
  // A manual profile, a profile without an active node, or the account's node already active: no switch.
  if (profile->isActiveNode(node)) co_return co_await selectedInboxSync(*account, cancellation);

  const auto all = co_await accounts_->loadAccounts();
  NodeSwitch change;
  change.profile = *profile;
  change.bound = boundAccounts(all, profile->id);
  change.target = node;
  // If the switch fails, the accounts on this node are the ones rollBackNodeSwitch connects again.
  change.previous = profile->activeNodeName;
  // The selected account is resynchronised first, before the others on the same node, and is then
  // skipped in their loop.
  change.selected = *account;
  // A failed switch throws, even after a good rollback, so the lines below run only on success.
  // The switch has already reconciled this account's INBOX, which is why reading the stored
  // messages is enough.
  co_await switchActiveNode(std::move(change));

  std::vector<MessageSummary> stored;
  try {
    stored = co_await messages_->loadMailboxMessages(accountID, "INBOX");
  } catch (...) {
    // The switch succeeded; an unreadable INBOX shows empty.
  }
  co_return MailWorkspaceRefreshResult{std::move(stored), MailWorkspaceRefreshStatus::synced()};
}

asio::awaitable<MailWorkspaceRefreshResult> PrototypeCoordinator::selectedInboxSync(MailAccount account,
                                                                                    CancellationToken cancellation) {
  std::string inbox = "INBOX";  // named (g++ 12 rule)
  // Calls the strand's own coroutine directly, since the selection already runs there. The token
  // goes along, so a sync can be cancelled where a node switch cannot.
  auto outcome = co_await syncMailboxOnStrand(std::move(account), std::move(inbox), false, std::move(cancellation));
  co_return MailWorkspaceRefreshResult{std::move(outcome.messages), carriedOverStatus(outcome.status)};
}

}  // namespace tolvanic
