/*
 * Answers the workspace's requests for mailbox refreshes, public address lookups and stored
 * messages. The entry points only pass their arguments through runOnStrand to a matching
 * coroutine, which does the work on the coordinator's strand. Refreshes go through a
 * WorkspaceMailboxRefresher built for each call, whose callbacks lead back to
 * refreshWithStatusOnStrand. Message reads go to messageQueries_, which may be null and is tested
 * before each use.
 */
#include <utility>

#include "coordinator/prototype_coordinator.h"
#include "domain/mail_workspace_errors.h"
#include "proxy/public_ip_address_service.h"

namespace tolvanic {

// The callbacks each hold a shared pointer to the coordinator, so it lives as long as the
// refresher does. Storing the refresher in the coordinator would close a cycle and neither would
// be freed. The callbacks go through runOnStrand because the refresher may call them from another
// strand.
WorkspaceMailboxRefresher PrototypeCoordinator::workspaceMailboxRefresher() {
  // Requires that the coordinator is already owned by a shared_ptr; otherwise this throws
  // std::bad_weak_ptr.
  auto self = shared_from_this();
  PhysicalMailboxRefreshes refreshes{
      [self](Uuid accountID, CancellationToken cancellation) {
        return self->runOnStrand(&PrototypeCoordinator::refreshWithStatusOnStrand, accountID, RefreshTarget::inbox,
                                 std::string("INBOX"), std::move(cancellation));
      },
      [self](Uuid accountID, CancellationToken cancellation) {
        return self->runOnStrand(&PrototypeCoordinator::refreshWithStatusOnStrand, accountID, RefreshTarget::sent,
                                 std::string(), std::move(cancellation));
      },
      [self](Uuid accountID, std::string path, CancellationToken cancellation) {
        return self->runOnStrand(&PrototypeCoordinator::refreshWithStatusOnStrand, accountID, RefreshTarget::named,
                                 std::move(path), std::move(cancellation));
      }};
  return WorkspaceMailboxRefresher({accounts_, messages_, mailboxStore_, operations_, std::move(refreshes)});
}

asio::awaitable<MailWorkspaceRefreshResult> PrototypeCoordinator::refreshPhysicalMailbox(MailboxTarget target) {
  return refreshPhysicalMailbox(std::move(target), CancellationToken());
}

asio::awaitable<MailWorkspaceRefreshResult> PrototypeCoordinator::refreshPhysicalMailbox(
    MailboxTarget target, CancellationToken cancellation) {
  return runOnStrand(&PrototypeCoordinator::refreshPhysicalMailboxOnStrand, std::move(target), std::move(cancellation));
}

asio::awaitable<MailWorkspaceRefreshResult> PrototypeCoordinator::refreshPhysicalMailboxOnStrand(
    MailboxTarget target, CancellationToken cancellation) {
  const auto refresher = workspaceMailboxRefresher();
  // Awaited here, not returned as an awaitable: the refresher is a local and has to outlive the
  // work it started.
  co_return co_await refresher.refreshPhysicalMailbox(std::move(target), std::move(cancellation));
}

asio::awaitable<MailRefreshAggregateResult> PrototypeCoordinator::refreshAllAccounts(AggregatableMailboxRole role,
                                                                                     CancellationToken cancellation) {
  return runOnStrand(&PrototypeCoordinator::refreshAllAccountsOnStrand, role, std::move(cancellation));
}

asio::awaitable<MailRefreshAggregateResult> PrototypeCoordinator::refreshAllAccountsOnStrand(
    AggregatableMailboxRole role, CancellationToken cancellation) {
  // The limiter's children run on strands of this one: each refresh they call is serialised with the
  // coordinator's other work and interleaves with the others at its awaits.
  const auto refresher = workspaceMailboxRefresher();
  co_return co_await refresher.refreshAllAccounts(role, std::move(cancellation));
}

asio::awaitable<std::string> PrototypeCoordinator::lookUpPublicIPAddress(Uuid accountID) {
  return runOnStrand(&PrototypeCoordinator::lookUpPublicIPAddressOnStrand, accountID);
}

// An unknown account is an error, while a missing proxy binding is a normal case that asks for the
// direct address. Failures of either lookup go to the caller.
asio::awaitable<std::string> PrototypeCoordinator::lookUpPublicIPAddressOnStrand(Uuid accountID) {
  const auto account = co_await accounts_->loadAccount(accountID);
  if (!account) throw PublicIPAddressLookupError::accountNotFound(accountID);
  if (!account->proxyBinding) co_return co_await runtime_->directPublicIPAddress();
  // Asks the running session only: a lookup never starts one.
  co_return co_await runtime_->egressIPAddress(accountID);
}

asio::awaitable<MessagePage> PrototypeCoordinator::queryMessages(MessageQuery query) {
  return runOnStrand(&PrototypeCoordinator::queryMessagesOnStrand, std::move(query));
}

asio::awaitable<MessagePage> PrototypeCoordinator::queryMessagesOnStrand(MessageQuery query) {
  // The test is inside the coroutine, so a missing message store reaches the caller as an
  // exception from the await.
  if (!messageQueries_) throw MailWorkspaceStorageUnavailableError();
  co_return co_await messageQueries_->queryMessages(std::move(query));
}

asio::awaitable<std::optional<AggregatedMessageItem>> PrototypeCoordinator::loadMessageItem(MessageKey key) {
  return runOnStrand(&PrototypeCoordinator::loadMessageItemOnStrand, std::move(key));
}

asio::awaitable<std::optional<AggregatedMessageItem>> PrototypeCoordinator::loadMessageItemOnStrand(MessageKey key) {
  // Throws instead of returning no value, which the caller could take to mean that the message
  // does not exist.
  if (!messageQueries_) throw MailWorkspaceStorageUnavailableError();
  co_return co_await messageQueries_->messageItem(std::move(key));
}

asio::awaitable<std::vector<MessageSummary>> PrototypeCoordinator::loadConversation(MessageSummary summary) {
  return runOnStrand(&PrototypeCoordinator::loadConversationOnStrand, std::move(summary));
}

asio::awaitable<std::vector<MessageSummary>> PrototypeCoordinator::loadConversationOnStrand(MessageSummary summary) {
  // Unlike the two reads above, this one does without the store: the conversation is then the
  // given message alone, so the result still holds what the caller had. An exception from an
  // existing store is not caught.
  if (!messageQueries_) co_return std::vector<MessageSummary>{std::move(summary)};
  co_return co_await messageQueries_->conversationMessages(std::move(summary));
}

}  // namespace tolvanic
