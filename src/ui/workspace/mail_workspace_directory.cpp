// The mailbox directory of the workspace model: every account's catalogue in memory, read from the store first and,
// for the one account in scope, refreshed from the server afterwards. directoryGuard fences every load; the phases
// of one account also stop once the scope has moved to another account or to all accounts.

#include <algorithm>

#include "async/attempt.h"
#include "async/cancellation.h"
#include "common/ascii.h"
#include "ui/workspace/mail_workspace_view_model.h"

namespace tolvanic {

namespace {

// An activation syncs the account's INBOX: its outcome speaks for the list only while the list shows that INBOX.
bool showsInboxOf(const MailboxTarget& target, const Uuid& accountID) {
  if (const auto* key = target.physicalKey())
    return key->accountID() == accountID && asciiEqualsNoCase(key->rawMailboxPath(), "INBOX");
  return target.aggregateRole() == AggregatableMailboxRole::inbox;
}

}  // namespace

TaskHandle<void> MailWorkspaceViewModel::loadDirectory() {
  directoryArea_.guard.advance();
  setDirectoryState(accountArea_.accounts.empty() ? MailWorkspaceDirectoryState::idle()
                                                  : MailWorkspaceDirectoryState::loading());
  auto body = [](TaskContext context) {
    auto& area = context.model->directoryArea_;
    return area.loadAllCached(std::move(context));
  };
  return startTask(&MailWorkspaceViewModel::directoryGuard, std::move(body));
}

asio::awaitable<void> MailWorkspaceDirectory::loadAllCached(MailWorkspaceTaskContext context) {
  if (!context.current()) co_return;
  // Every account whose catalogue is not in memory, in display order, in one read: a read per account made the
  // first window wait on the coordinator once for each.
  std::vector<Uuid> unread;
  for (const auto& accountID : context.model->accountArea_.ids())
    if (!mailboxesByAccount.contains(accountID)) unread.push_back(accountID);
  if (!unread.empty()) {
    auto read = context.loading->cachedMailboxCatalogs(unread, context.token);
    auto catalogs = co_await attempt(std::move(read));
    if (!context.current() || isCancellationError(catalogs.error)) co_return;
    if (!catalogs.error) {
      context.model->mergeCachedCatalogs(*catalogs.value);
    } else {
      // One account's failure failed them all: read them one at a time in display order, so that the catalogues
      // before the failing one are kept, and stop at it.
      auto readOneByOne = loadEachCached(context, std::move(unread));
      if (!co_await std::move(readOneByOne)) co_return;
    }
  }
  context.model->setDirectoryState(MailWorkspaceDirectoryState::idle());
}

asio::awaitable<bool> MailWorkspaceDirectory::loadEachCached(MailWorkspaceTaskContext context,
                                                             std::vector<Uuid> accountIDs) {
  for (const auto& accountID : accountIDs) {
    auto read = context.loading->cachedMailboxCatalog(accountID, context.token);
    auto stored = co_await attempt(std::move(read));
    if (!context.current() || isCancellationError(stored.error)) co_return false;
    if (stored.error) {
      context.model->setDirectoryState(
          MailWorkspaceDirectoryState::failed(classifyMailboxOperationFailure(stored.error)));
      co_return false;
    }
    context.model->setMailboxCatalog(accountID, std::move(*stored.value));
  }
  co_return true;
}

TaskHandle<void> MailWorkspaceViewModel::loadCatalog(const Uuid& accountID, std::optional<CachedMailboxCatalog> cached,
                                                     bool activateSelection) {
  directoryArea_.guard.advance();
  setDirectoryState(cached ? MailWorkspaceDirectoryState::loaded(*cached) : MailWorkspaceDirectoryState::loading());
  auto body = [accountID, cached = std::move(cached), activateSelection](TaskContext context) {
    auto& area = context.model->directoryArea_;
    return area.loadCatalog(std::move(context), accountID, cached, activateSelection);
  };
  return startTask(&MailWorkspaceViewModel::directoryGuard, std::move(body));
}

asio::awaitable<void> MailWorkspaceDirectory::loadCatalog(MailWorkspaceTaskContext context, Uuid accountID,
                                                          std::optional<CachedMailboxCatalog> cached,
                                                          bool activateSelection) {
  if (!context.current()) co_return;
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
  if (activateSelection) {
    auto activation = activate(context, accountID);
    if (!co_await std::move(activation)) co_return;
  }
  // The server refresh. A superseded load asks the server nothing more.
  if (!context.current()) co_return;
  auto refresh = refreshFromServer(std::move(context), accountID);
  co_await std::move(refresh);
}

// The account's INBOX is synced; the list is read again without blanking it. False when the load
// stops here.
asio::awaitable<bool> MailWorkspaceDirectory::activate(MailWorkspaceTaskContext context, Uuid accountID) {
  auto currentAndScoped = [&context, &accountID] {
    return context.current() && context.model->accountArea_.isScopedTo(accountID);
  };
  auto result = co_await context.loading->activateAccountSelection(accountID, context.token);
  if (!currentAndScoped()) co_return false;
  if (std::holds_alternative<MailWorkspaceRefreshStatus::Unsupported>(result.status.value())) co_return true;
  const bool inboxShown = showsInboxOf(context.model->listArea_.target, accountID);
  if (inboxShown) context.model->setLastMessageRefreshStatus(result.status);
  std::vector<Uuid> only{accountID};
  auto catalogs = co_await context.model->loadCachedCatalogs(std::move(only), context.token);
  if (!currentAndScoped()) co_return false;
  context.model->mergeCachedCatalogs(catalogs);
  auto query = context.model->runMessageQuery(MailWorkspaceQueryIntent::silentReset());
  co_await query.result();
  if (!context.model) co_return false;
  // Another mailbox kept across the scope change is opened for this account now.
  if (!inboxShown && currentAndScoped()) context.model->refreshMessagesIfOutdated();
  context.model->refreshPublicIP(accountID);
  co_return true;
}

asio::awaitable<void> MailWorkspaceDirectory::refreshFromServer(MailWorkspaceTaskContext context, Uuid accountID) {
  auto outcome = co_await context.loading->refreshMailboxCatalog(accountID, context.token);
  if (!context.current()) co_return;
  const auto previous = catalog(accountID);
  const auto previousFreshness = previous ? previous->freshness : MailboxCatalogFreshness::empty();
  // A failed refresh (or a failed read after a good one) keeps the outcome's mailboxes with the earlier freshness.
  CachedMailboxCatalog refreshed{outcome.mailboxes, previousFreshness};
  if (!std::holds_alternative<MailboxCatalogRefreshStatus::Failed>(outcome.status.value())) {
    auto read = context.loading->cachedMailboxCatalog(accountID, context.token);
    auto reread = co_await attempt(std::move(read));
    if (reread.value) refreshed = std::move(*reread.value);
  }
  if (!context.current() || !context.model->accountArea_.isScopedTo(accountID)) co_return;
  context.model->setLastCatalogRefreshOutcome(std::move(outcome));
  context.model->setMailboxCatalog(accountID, refreshed);
  context.model->setDirectoryState(MailWorkspaceDirectoryState::loaded(std::move(refreshed)));
}

void MailWorkspaceViewModel::reloadDirectory() {
  const auto& scoped = accountArea_.scope.accountID();
  if (!scoped) {
    loadDirectory();
    return;
  }
  loadCatalog(*scoped, directoryArea_.catalog(*scoped), false);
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
  for (const auto& [accountID, catalog] : catalogs) {
    if (!accountArea_.has(accountID)) continue;
    directoryArea_.mailboxesByAccount[accountID] = catalog;
    merged = true;
  }
  if (merged) emit mailboxesByAccountChanged();
}

bool MailWorkspaceViewModel::catalogNeedsRefresh(const Uuid& accountID) const {
  const auto& outcome = directoryArea_.lastRefreshOutcome;
  if (outcome && std::holds_alternative<MailboxCatalogRefreshStatus::Failed>(outcome->status.value())) return true;
  const auto entry = directoryArea_.mailboxesByAccount.find(accountID);
  if (entry == directoryArea_.mailboxesByAccount.end()) return true;
  return !std::holds_alternative<MailboxCatalogFreshness::Fresh>(entry->second.freshness.value());
}

std::optional<CachedMailboxCatalog> MailWorkspaceDirectory::catalog(const Uuid& accountID) const {
  const auto entry = mailboxesByAccount.find(accountID);
  if (entry == mailboxesByAccount.end()) return std::nullopt;
  return entry->second;
}

}  // namespace tolvanic
