/*
 * Refreshes one physical mailbox, or one role's mailbox in every stored account, by choosing which
 * of the injected refreshes (inbox, sent or named) does the work. refreshPhysicalMailbox returns
 * messages with a status; refreshAllAccounts hands refreshAccountRole to a limiter as the work for
 * each account and gets back outcomes without messages. When there is an operation registry, both
 * paths hold a scoped operation on the account during its refresh.
 */
#include "coordinator/workspace_mailbox_refresher.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

#include "common/ascii.h"
#include "async/attempt.h"
#include "async/cancellation.h"
#include "coordinator/coordinator_log_text.h"
#include "diagnostics/tolvanic_logger.h"
#include "domain/mail_workspace_errors.h"

namespace tolvanic {

namespace {}  // namespace

// A fallback or a failure is handed on with its reason; whatever other status comes in is reported
// as synced.
MailWorkspaceRefreshStatus carriedOverStatus(const MailWorkspaceRefreshStatus& status) {
  if (std::holds_alternative<MailWorkspaceRefreshStatus::CacheFallback>(status.value()) ||
      std::holds_alternative<MailWorkspaceRefreshStatus::Failure>(status.value()))
    return status;
  return MailWorkspaceRefreshStatus::synced();
}

WorkspaceMailboxRefresher::WorkspaceMailboxRefresher(Collaborators collaborators) : c_(std::move(collaborators)) {
  // The mailbox store and the registry may be null. Without the store no mailbox is recognised as
  // the sent one, and roles other than inbox and sent cannot be refreshed; without the registry no
  // refresh is gated.
  if (!c_.accounts || !c_.messages || !c_.refreshes.inbox || !c_.refreshes.sent || !c_.refreshes.named)
    throw std::invalid_argument("the workspace refresher needs the account store, the message cache and the refreshes");
}

std::string WorkspaceMailboxRefresher::targetDescription(const MailboxTarget& target) {
  if (const auto* key = target.physicalKey()) return "physical(" + key->id() + ")";
  if (const auto role = target.aggregateRole()) return "aggregate(" + std::string(rawText(*role)) + ")";
  return "virtualStarred";
}

asio::awaitable<MailWorkspaceRefreshResult> WorkspaceMailboxRefresher::refreshPhysicalMailbox(
    MailboxTarget target, CancellationToken cancellation) const {
  const auto* physical = target.physicalKey();
  if (!physical) {
    co_return MailWorkspaceRefreshResult{
        {},
        MailWorkspaceRefreshStatus::failure(DeferredLocalizedText::localized(
            "non-physical target passed to refreshPhysicalMailbox: %@", {targetDescription(target)}))};
  }
  const MailboxKey key = *physical;
  const Uuid accountID = key.accountID();

  std::optional<ScopedAccountOperation> operation;
  if (c_.operations) {
    // The registry's refusal is taken as a value because the answer to it reads the cache with
    // co_await, which C++ does not allow inside a catch block.
    const auto admission =
        attemptCall<AccountOperationRegistryError>([&] { operation.emplace(c_.operations, accountID); });
    if (admission.error) {
      TolvanicLogger::app().error("physical mailbox refresh gated by registry: " +
                                  loggedErrorText(admission.error, accountID));
      std::vector<MessageSummary> cached;
      try {
        cached = co_await c_.messages->loadMailboxMessages(accountID, key.rawMailboxPath());
      } catch (const CancellationError&) {
        throw;
      } catch (...) {
        // An unreadable cache shows the mailbox empty while the account goes.
      }
      co_return MailWorkspaceRefreshResult{std::move(cached), MailWorkspaceRefreshStatus::accountDeleting()};
    }
  }

  auto refreshed = co_await refreshResolvedMailbox(key, cancellation);
  MailWorkspaceRefreshResult result{std::move(refreshed.messages), carriedOverStatus(refreshed.status)};
  if (!operation) co_return result;

  // The account may have begun to go while the refresh was awaited, so admission at the start is
  // not enough. If validation fails, only the status is replaced; the messages stay in the result.
  const auto validation = attemptCall<AccountOperationRegistryError>([&] { operation->validate(); });
  // Closed before the error is looked at, so the operation ends whether validation passed or not.
  operation->close();
  if (validation.error) {
    TolvanicLogger::app().error("physical mailbox refresh result discarded: " +
                                loggedErrorText(validation.error, accountID));
    result.status = MailWorkspaceRefreshStatus::accountDeleting();
  }
  co_return result;
}

asio::awaitable<MailWorkspaceRefreshResult> WorkspaceMailboxRefresher::refreshResolvedMailbox(
    MailboxKey key, CancellationToken cancellation) const {
  const Uuid accountID = key.accountID();
  // INBOX is matched in any letter case, as IMAP defines that name, so Inbox and inbox come here
  // too. Testing it first also spares the catalogue read that isSentMailbox needs.
  if (asciiEqualsNoCase(key.rawMailboxPath(), "INBOX")) co_return co_await c_.refreshes.inbox(accountID, cancellation);
  if (co_await isSentMailbox(key)) co_return co_await c_.refreshes.sent(accountID, cancellation);
  co_return co_await c_.refreshes.named(accountID, key.rawMailboxPath(), cancellation);
}

// Decides by the role stored in the catalogue, not by the path, since servers name their sent
// mailbox differently. With no store, an unreadable catalogue or no matching entry the answer is
// false, and the mailbox is refreshed by its path.
asio::awaitable<bool> WorkspaceMailboxRefresher::isSentMailbox(MailboxKey key) const {
  if (!c_.mailboxStore) co_return false;
  std::vector<MailboxDescriptor> catalog;
  try {
    catalog = co_await c_.mailboxStore->loadMailboxCatalog(key.accountID());
  } catch (const CancellationError&) {
    throw;
  } catch (...) {
    co_return false;
  }
  const auto found =
      std::find_if(catalog.begin(), catalog.end(), [&](const MailboxDescriptor& d) { return d.key == key; });
  co_return found != catalog.end() && found->role == MailboxRole::sent;
}

asio::awaitable<MailRefreshAggregateResult> WorkspaceMailboxRefresher::refreshAllAccounts(
    AggregatableMailboxRole role, CancellationToken cancellation) const {
  std::vector<MailAccount> accounts;
  try {
    accounts = co_await c_.accounts->loadAccounts();
  } catch (const CancellationError&) {
    throw;
  } catch (...) {
    // An unreadable account list refreshes nothing.
  }
  if (accounts.empty()) co_return MailRefreshAggregateResult{};

  std::vector<Uuid> accountIDs;
  accountIDs.reserve(accounts.size());
  for (const auto& account : accounts) accountIDs.push_back(account.id);

  // The children copy the refresher's handles: the run may outlive this object.
  MailRefreshLimiter::Operation operation =
      [self = *this, role](Uuid accountID, CancellationToken token) -> asio::awaitable<MailRefreshOutcome> {
    // A coroutine lambda reads its captures from the closure, not from its own frame, so the
    // operation object must last until the children started from it have ended.
    co_return co_await self.refreshAccountRole(accountID, role, std::move(token));
  };
  const MailRefreshLimiter limiter(maxConcurrentRefreshes);
  co_return co_await limiter.refresh(std::move(accountIDs), std::move(operation), cancellation);
}

asio::awaitable<MailRefreshOutcome> WorkspaceMailboxRefresher::refreshAccountRole(
    Uuid accountID, AggregatableMailboxRole role, CancellationToken cancellation) const {
  // Closed on every way out; the result is not validated: the aggregate carries no messages.
  std::optional<ScopedAccountOperation> operation;
  // Unlike in refreshPhysicalMailbox, a refusal by the registry is not caught here: it leaves as
  // an exception before any refresh is started for the account.
  if (c_.operations) operation.emplace(c_.operations, accountID);

  const auto refreshed = co_await refreshRoleMailbox(accountID, role, cancellation);
  // No result means the account has no usable mailbox for the role. There is nothing to refresh,
  // which counts as success.
  if (!refreshed) co_return MailRefreshOutcome::success();
  const auto& status = refreshed->status.value();
  // A sync stopped by the cancellation answers with what the cache holds: the account was not refreshed.
  if (cancellation.isCancelled() && !std::holds_alternative<MailWorkspaceRefreshStatus::Synced>(status))
    throw CancellationError();
  // A fallback is an ordinary outcome with its reason as text, while a failure is thrown, so a
  // caller has to handle both ways.
  if (const auto* fallback = std::get_if<MailWorkspaceRefreshStatus::CacheFallback>(&status))
    co_return MailRefreshOutcome::cacheFallback(fallback->reason.serializedString());
  if (const auto* failure = std::get_if<MailWorkspaceRefreshStatus::Failure>(&status))
    throw MailWorkspaceHardRefreshFailure(failure->reason);
  // Reached by synced and by any status not picked out above, such as accountDeleting.
  co_return MailRefreshOutcome::success();
}

asio::awaitable<std::optional<MailWorkspaceRefreshResult>> WorkspaceMailboxRefresher::refreshRoleMailbox(
    Uuid accountID, AggregatableMailboxRole role, CancellationToken cancellation) const {
  // Inbox and sent come first because their refreshes need only the account; the other roles need
  // the store to find the mailbox's path.
  if (role == AggregatableMailboxRole::inbox) co_return co_await c_.refreshes.inbox(accountID, cancellation);
  if (role == AggregatableMailboxRole::sent) co_return co_await c_.refreshes.sent(accountID, cancellation);
  if (!c_.mailboxStore) throw MailWorkspaceStorageUnavailableError();
  const auto descriptor =
      co_await c_.mailboxStore->loadCanonicalMailbox(accountID, mailboxRole(role), MailboxNamespaceKind::personal);
  // A mailbox that is not selectable cannot be opened on the server, so it is treated like a
  // missing one.
  if (!descriptor || !descriptor->isSelectable) co_return std::nullopt;
  co_return co_await c_.refreshes.named(accountID, descriptor->key.rawMailboxPath(), cancellation);
}

}  // namespace tolvanic
