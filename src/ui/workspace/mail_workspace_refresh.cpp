// The server refresh of the current target. messageRefreshGuard admits one current refresh; a refresh whose target
// changed while it ran applies nothing. The list is always read again silently, so its rows stay visible.

#include <algorithm>

#include "ui/workspace/mail_workspace_view_model.h"

namespace tolvanic {

TaskHandle<void> MailWorkspaceViewModel::refreshMessages() {
  messageRefreshGuard_.advance();
  auto body = [target = mailboxTarget_](TaskContext context) {
    return performMessageRefresh(std::move(context), target);
  };
  return startTask(&MailWorkspaceViewModel::messageRefreshGuard, std::move(body));
}

asio::awaitable<void> MailWorkspaceViewModel::performMessageRefresh(TaskContext context, MailboxTarget target) {
  if (!context.current()) co_return;
  auto valid = [&context, &target] { return context.current() && context.model->mailboxTarget_ == target; };
  std::vector<Uuid> syncedAccountIDs;

  if (const auto* key = target.physicalKey()) {
    auto result = co_await context.loading->refreshPhysicalMailbox(target, context.token);
    if (!valid()) co_return;
    context.model->setLastMessageRefreshStatus(result.status);
    if (std::holds_alternative<MailWorkspaceRefreshStatus::Synced>(result.status.value())) {
      syncedAccountIDs.push_back(key->accountID());
    }
    std::vector<Uuid> only{key->accountID()};
    auto catalogs = co_await context.model->loadCachedCatalogs(std::move(only), context.token);
    if (!valid()) co_return;
    context.model->mergeCachedCatalogs(catalogs);
  } else if (const auto role = target.aggregateRole()) {
    auto result = co_await context.loading->refreshAllAccounts(*role, context.token);
    if (!valid()) co_return;
    syncedAccountIDs = result.succeededAccountIDs;
    context.model->setLastAggregateRefreshResult(std::move(result));
    if (!context.model->accounts_.empty()) {
      auto all = context.model->accountIDs();
      auto catalogs = co_await context.model->loadCachedCatalogs(std::move(all), context.token);
      if (!valid()) co_return;
      context.model->mergeCachedCatalogs(catalogs);
    }
  }
  // The starred view asks no server.

  auto query = context.model->runMessageQuery(QueryIntent::silentReset());
  co_await query.result();

  // In the scope of one account that was synced, a catalogue that is stale, empty or failed last time is reloaded.
  if (!valid()) co_return;
  const auto& scoped = context.model->accountScope_.accountID();
  if (!scoped) co_return;
  const Uuid accountID = *scoped;
  if (std::find(syncedAccountIDs.begin(), syncedAccountIDs.end(), accountID) == syncedAccountIDs.end()) co_return;
  if (!context.model->catalogNeedsRefresh(accountID)) co_return;
  auto catalogLoad = context.model->loadCatalog(accountID, context.model->cachedCatalog(accountID), false);
  co_await catalogLoad.result();
}

}  // namespace tolvanic
