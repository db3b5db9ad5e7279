// The mailbox directory of the workspace model: every account's catalogue in memory, read from the store first and,
// for the one account in scope, refreshed from the server afterwards. directoryGuard fences every load; the phases
// of one account also stop once the scope has moved to another account or to all accounts.

#include <algorithm>

#include "async/attempt.h"
#include "ui/workspace/mail_workspace_view_model.h"

namespace tolvanic {

TaskHandle<void> MailWorkspaceViewModel::loadDirectory() {
  directoryGuard_.advance();
  setDirectoryState(accounts_.empty() ? MailWorkspaceDirectoryState::idle() : MailWorkspaceDirectoryState::loading());
  auto body = [](TaskContext context) { return loadAllCachedCatalogs(std::move(context)); };
  return startTask(&MailWorkspaceViewModel::directoryGuard, std::move(body));
}

asio::awaitable<void> MailWorkspaceViewModel::loadAllCachedCatalogs(TaskContext context) {
  if (!context.current()) co_return;
  // One account at a time, in display order; the first real error stops the load.
  for (const auto& accountID : context.model->accountIDs()) {
    if (context.model->mailboxesByAccount_.contains(accountID)) continue;
    auto read = context.loading->cachedMailboxCatalog(accountID, context.token);
    auto catalog = co_await attempt(std::move(read));
    if (!context.current()) co_return;
    if (catalog.error) {
      context.model->setDirectoryState(
          MailWorkspaceDirectoryState::failed(classifyMailboxOperationFailure(catalog.error)));
      co_return;
    }
    context.model->setMailboxCatalog(accountID, std::move(*catalog.value));
  }
  context.model->setDirectoryState(MailWorkspaceDirectoryState::idle());
}

TaskHandle<void> MailWorkspaceViewModel::loadCatalog(const Uuid& accountID, std::optional<CachedMailboxCatalog> cached,
                                                     bool activateSelection) {
  directoryGuard_.advance();
  setDirectoryState(cached ? MailWorkspaceDirectoryState::loaded(*cached) : MailWorkspaceDirectoryState::loading());
  auto body = [accountID, cached = std::move(cached), activateSelection](TaskContext context) {
    return runCatalogLoad(std::move(context), accountID, cached, activateSelection);
  };
  return startTask(&MailWorkspaceViewModel::directoryGuard, std::move(body));
}

asio::awaitable<void> MailWorkspaceViewModel::runCatalogLoad(TaskContext context, Uuid accountID,
                                                             std::optional<CachedMailboxCatalog> cached,
                                                             bool activateSelection) {
  if (!context.current()) co_return;
  auto currentAndScoped = [&context, &accountID] { return context.current() && context.model->isScopedTo(accountID); };

  // The stored catalogue, unless one was shown already. After a failed read only an activation goes on.
  if (!cached) {
    auto read = context.loading->cachedMailboxCatalog(accountID, context.token);
    auto stored = co_await attempt(std::move(read));
    if (!context.current()) co_return;
    if (stored.error) {
      context.model->setDirectoryState(
          MailWorkspaceDirectoryState::failed(classifyMailboxOperationFailure(stored.error)));
      if (!activateSelection) co_return;
    } else {
      context.model->setMailboxCatalog(accountID, *stored.value);
      context.model->setDirectoryState(MailWorkspaceDirectoryState::loaded(std::move(*stored.value)));
    }
  }

  // Activation: the account's route becomes the active one; the list is read again without blanking it.
  if (activateSelection) {
    auto result = co_await context.loading->activateAccountSelection(accountID, context.token);
    if (!currentAndScoped()) co_return;
    if (!std::holds_alternative<MailWorkspaceRefreshStatus::Unsupported>(result.status.value())) {
      context.model->setLastMessageRefreshStatus(result.status);
      std::vector<Uuid> only{accountID};
      auto catalogs = co_await context.model->loadCachedCatalogs(std::move(only), context.token);
      if (!currentAndScoped()) co_return;
      context.model->mergeCachedCatalogs(catalogs);
      auto query = context.model->runMessageQuery(QueryIntent::silentReset());
      co_await query.result();
      if (!context.model) co_return;
      context.model->refreshPublicIP(accountID);
    }
  }

  // The server refresh. A superseded load asks the server nothing more.
  if (!context.current()) co_return;
  auto outcome = co_await context.loading->refreshMailboxCatalog(accountID, context.token);
  if (!context.current()) co_return;
  const auto previous = context.model->cachedCatalog(accountID);
  const auto previousFreshness = previous ? previous->freshness : MailboxCatalogFreshness::empty();
  // A failed refresh (or a failed read after a good one) keeps the outcome's mailboxes with the earlier freshness.
  CachedMailboxCatalog catalog{outcome.mailboxes, previousFreshness};
  if (!std::holds_alternative<MailboxCatalogRefreshStatus::Failed>(outcome.status.value())) {
    auto read = context.loading->cachedMailboxCatalog(accountID, context.token);
    auto reread = co_await attempt(std::move(read));
    if (reread.value) catalog = std::move(*reread.value);
  }
  if (!currentAndScoped()) co_return;
  context.model->setLastCatalogRefreshOutcome(std::move(outcome));
  context.model->setMailboxCatalog(accountID, catalog);
  context.model->setDirectoryState(MailWorkspaceDirectoryState::loaded(std::move(catalog)));
}

void MailWorkspaceViewModel::reloadDirectory() {
  const auto& scoped = accountScope_.accountID();
  if (!scoped) {
    loadDirectory();
    return;
  }
  loadCatalog(*scoped, cachedCatalog(*scoped), false);
}

asio::awaitable<std::map<Uuid, CachedMailboxCatalog>> MailWorkspaceViewModel::loadCachedCatalogs(
    std::vector<Uuid> accountIDs, CancellationToken token) {
  auto loading = loading_;  // the model may be gone by the next read
  std::sort(accountIDs.begin(), accountIDs.end(), [](const Uuid& a, const Uuid& b) { return a.text() < b.text(); });
  accountIDs.erase(std::unique(accountIDs.begin(), accountIDs.end()), accountIDs.end());
  std::map<Uuid, CachedMailboxCatalog> catalogs;
  for (const auto& accountID : accountIDs) {
    if (token.isCancelled()) break;
    auto read = loading->cachedMailboxCatalog(accountID, token);
    auto catalog = co_await attempt(std::move(read));
    if (catalog.value) catalogs.insert_or_assign(accountID, std::move(*catalog.value));  // a failure is left out
  }
  co_return catalogs;
}

void MailWorkspaceViewModel::mergeCachedCatalogs(const std::map<Uuid, CachedMailboxCatalog>& catalogs) {
  bool merged = false;
  const auto known = accountIDs();
  for (const auto& [accountID, catalog] : catalogs) {
    if (std::find(known.begin(), known.end(), accountID) == known.end()) continue;
    mailboxesByAccount_[accountID] = catalog;
    merged = true;
  }
  if (merged) emit mailboxesByAccountChanged();
}

bool MailWorkspaceViewModel::catalogNeedsRefresh(const Uuid& accountID) const {
  if (lastCatalogRefreshOutcome_ &&
      std::holds_alternative<MailboxCatalogRefreshStatus::Failed>(lastCatalogRefreshOutcome_->status.value())) {
    return true;
  }
  const auto entry = mailboxesByAccount_.find(accountID);
  if (entry == mailboxesByAccount_.end()) return true;
  return !std::holds_alternative<MailboxCatalogFreshness::Fresh>(entry->second.freshness.value());
}

std::optional<CachedMailboxCatalog> MailWorkspaceViewModel::cachedCatalog(const Uuid& accountID) const {
  const auto entry = mailboxesByAccount_.find(accountID);
  if (entry == mailboxesByAccount_.end()) return std::nullopt;
  return entry->second;
}

std::vector<Uuid> MailWorkspaceViewModel::accountIDs() const {
  std::vector<Uuid> ids;
  for (const auto& account : accounts_) ids.push_back(account.id);
  return ids;
}

bool MailWorkspaceViewModel::isScopedTo(const Uuid& accountID) const {
  return accountScope_ == AccountScope::account(accountID);
}

}  // namespace tolvanic
