/*
 * Keeps unsaved accounts in a map by id and calls the discard handler when an entry's prepared
 * route is no longer wanted. The public methods only forward to their OnStrand counterparts, which
 * alone touch the map, so it needs no mutex. An empty handler is allowed: entries then change
 * without a call.
 */
#include "app/pending_account_browser_registry.h"

namespace tolvanic {

std::shared_ptr<PendingAccountBrowserRegistry> PendingAccountBrowserRegistry::create(
    const asio::any_io_executor& executor, DiscardHandler discardHandler) {
  // The constructor is private, which rules out std::make_shared.
  return std::shared_ptr<PendingAccountBrowserRegistry>(
      new PendingAccountBrowserRegistry(executor, std::move(discardHandler)));
}

PendingAccountBrowserRegistry::PendingAccountBrowserRegistry(const asio::any_io_executor& executor,
                                                             DiscardHandler discardHandler)
    : Actor(executor), discardHandler_(std::move(discardHandler)) {}

asio::awaitable<void> PendingAccountBrowserRegistry::add(MailAccount account) {
  return runOnStrand(&PendingAccountBrowserRegistry::addOnStrand, std::move(account));
}

asio::awaitable<std::optional<MailAccount>> PendingAccountBrowserRegistry::pendingAccount(Uuid accountID) {
  return runOnStrand(&PendingAccountBrowserRegistry::pendingAccountOnStrand, accountID);
}

asio::awaitable<void> PendingAccountBrowserRegistry::discard(Uuid accountID) {
  return runOnStrand(&PendingAccountBrowserRegistry::discardOnStrand, accountID);
}

asio::awaitable<void> PendingAccountBrowserRegistry::remove(Uuid accountID) {
  return runOnStrand(&PendingAccountBrowserRegistry::removeOnStrand, accountID);
}

asio::awaitable<std::set<Uuid>> PendingAccountBrowserRegistry::pendingAccountIDs() {
  return runOnStrand(&PendingAccountBrowserRegistry::pendingAccountIDsOnStrand);
}

asio::awaitable<void> PendingAccountBrowserRegistry::addOnStrand(MailAccount account) {
  // Copied first, because the account is moved into the map below.
  const Uuid id = account.id;
  const auto previous = accountsByID_.find(id);
  // Compared before the old entry is overwritten. Adding the same account again with an equal
  // binding replaces the entry without calling the handler.
  const bool rebound = previous != accountsByID_.end() && previous->second.proxyBinding != account.proxyBinding;
  accountsByID_.insert_or_assign(id, std::move(account));
  if (rebound && discardHandler_) co_await discardHandler_(id);
}

asio::awaitable<std::optional<MailAccount>> PendingAccountBrowserRegistry::pendingAccountOnStrand(Uuid accountID) {
  const auto found = accountsByID_.find(accountID);
  if (found == accountsByID_.end()) co_return std::nullopt;
  co_return found->second;
}

asio::awaitable<void> PendingAccountBrowserRegistry::discardOnStrand(Uuid accountID) {
  // The entry is gone before the handler is awaited, so a repeated discard finds nothing and does
  // not call the handler again.
  if (accountsByID_.erase(accountID) == 0) co_return;
  if (discardHandler_) co_await discardHandler_(accountID);
}

asio::awaitable<void> PendingAccountBrowserRegistry::removeOnStrand(Uuid accountID) {
  accountsByID_.erase(accountID);
  co_return;
}

asio::awaitable<std::set<Uuid>> PendingAccountBrowserRegistry::pendingAccountIDsOnStrand() {
  std::set<Uuid> ids;
  for (const auto& [id, account] : accountsByID_) ids.insert(id);
  co_return ids;
}

}  // namespace tolvanic
