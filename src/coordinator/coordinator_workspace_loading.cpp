/*
 * Forwards the workspace's mail operations to the shared coordinator and hands its answers back
 * unchanged. Cancellation takes one of two paths: where the coordinator's operation accepts a
 * token, the token is passed along and acted on there; where it accepts none, the token is checked
 * here once, just before the call. After such a check, a later cancellation no longer reaches the
 * operation through this class. No state is kept besides the coordinator pointer, which is set
 * once and never null after construction.
 */
#include "coordinator/coordinator_workspace_loading.h"

#include <stdexcept>
#include <utility>

namespace tolvanic {

// Takes shared ownership, so the coordinator lives at least as long as this object.
CoordinatorWorkspaceLoading::CoordinatorWorkspaceLoading(std::shared_ptr<PrototypeCoordinator> coordinator)
    : coordinator_(std::move(coordinator)) {
  // Tests the member, not the parameter, which the move above has already emptied. The methods
  // below dereference coordinator_ without a check and rely on this throw.
  if (!coordinator_) throw std::invalid_argument("the workspace loader needs the coordinator");
}

// An asio awaitable starts its body only when awaited. This coroutine, like the others here, reads
// coordinator_ at that moment, so this object must still exist then and not just at the call.
asio::awaitable<std::vector<MailAccount>> CoordinatorWorkspaceLoading::loadAccounts(CancellationToken cancellation) {
  co_return co_await coordinator_->loadAccounts(cancellation);
}

asio::awaitable<MailWorkspaceRefreshResult> CoordinatorWorkspaceLoading::activateAccountSelection(
    Uuid accountID, CancellationToken cancellation) {
  co_return co_await coordinator_->activateAccountSelection(accountID, cancellation);
}

asio::awaitable<std::string> CoordinatorWorkspaceLoading::lookUpPublicIPAddress(Uuid accountID,
                                                                                CancellationToken cancellation) {
  // The coordinator's lookup takes no token, so this is the only point where a cancelled caller is
  // turned away.
  cancellation.throwIfCancelled();
  co_return co_await coordinator_->lookUpPublicIPAddress(accountID);
}

asio::awaitable<CachedMailboxCatalog> CoordinatorWorkspaceLoading::cachedMailboxCatalog(
    Uuid accountID, CancellationToken cancellation) {
  co_return co_await coordinator_->cachedMailboxCatalog(accountID, cancellation);
}

asio::awaitable<std::map<Uuid, CachedMailboxCatalog>> CoordinatorWorkspaceLoading::cachedMailboxCatalogs(
    std::vector<Uuid> accountIDs, CancellationToken cancellation) {
  // The list came in by value and belongs to the coroutine's own frame, so it can be moved on
  // without touching the caller's copy.
  co_return co_await coordinator_->cachedMailboxCatalogs(std::move(accountIDs), cancellation);
}

asio::awaitable<MailboxCatalogRefreshOutcome> CoordinatorWorkspaceLoading::refreshMailboxCatalog(
    Uuid accountID, CancellationToken cancellation) {
  co_return co_await coordinator_->refreshMailboxCatalog(accountID, cancellation);
}

asio::awaitable<MessagePage> CoordinatorWorkspaceLoading::queryMessages(MessageQuery query,
                                                                        CancellationToken cancellation) {
  // The query itself runs without a token: a cancellation that arrives after this line does not
  // interrupt it from here, and the page is still returned.
  cancellation.throwIfCancelled();
  co_return co_await coordinator_->queryMessages(std::move(query));
}

asio::awaitable<std::optional<AggregatedMessageItem>> CoordinatorWorkspaceLoading::loadMessageItem(
    MessageKey key, CancellationToken cancellation) {
  cancellation.throwIfCancelled();
  co_return co_await coordinator_->loadMessageItem(std::move(key));
}

asio::awaitable<MailWorkspaceRefreshResult> CoordinatorWorkspaceLoading::refreshPhysicalMailbox(
    MailboxTarget target, CancellationToken cancellation) {
  co_return co_await coordinator_->refreshPhysicalMailbox(std::move(target), std::move(cancellation));
}

asio::awaitable<MailRefreshAggregateResult> CoordinatorWorkspaceLoading::refreshAllAccounts(
    AggregatableMailboxRole role, CancellationToken cancellation) {
  co_return co_await coordinator_->refreshAllAccounts(role, cancellation);
}

asio::awaitable<bool> CoordinatorWorkspaceLoading::targetNeedsServerFetch(MailboxTarget target,
                                                                          CancellationToken cancellation) {
  co_return co_await coordinator_->targetNeedsServerFetch(std::move(target), std::move(cancellation));
}

asio::awaitable<std::vector<MessageSummary>> CoordinatorWorkspaceLoading::loadConversation(
    MessageSummary summary, CancellationToken cancellation) {
  // Checked before the summary is moved on, since loadConversation gets no token to check for
  // itself.
  cancellation.throwIfCancelled();
  co_return co_await coordinator_->loadConversation(std::move(summary));
}

asio::awaitable<MessageBody> CoordinatorWorkspaceLoading::fetchKeyedMessageBody(MessageKey key,
                                                                                CancellationToken cancellation) {
  co_return co_await coordinator_->fetchKeyedMessageBody(std::move(key), cancellation);
}

asio::awaitable<void> CoordinatorWorkspaceLoading::mutateMessage(MessageKey key, MessageMutation mutation,
                                                                 CancellationToken cancellation) {
  co_await coordinator_->mutateMessage(std::move(key), std::move(mutation), cancellation);
}

asio::awaitable<void> CoordinatorWorkspaceLoading::deleteAccount(Uuid accountID, CancellationToken cancellation) {
  // A deletion, once begun, runs to its end: the token only stops one that has not started.
  cancellation.throwIfCancelled();
  co_await coordinator_->deleteAccount(accountID);
}

asio::awaitable<void> CoordinatorWorkspaceLoading::allowSignInAgain(std::vector<Uuid> accountIDs) {
  // Not a coroutine, unlike the methods above: releaseSignInHolds is called as soon as this method
  // is, and its awaitable goes straight to the caller, who must await it. With no token, nothing
  // here can stop it.
  return coordinator_->releaseSignInHolds(std::move(accountIDs));
}

}  // namespace tolvanic
