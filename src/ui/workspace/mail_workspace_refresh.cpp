// The server refresh of the current target. messageRefreshGuard admits one current refresh; a refresh whose target
// changed while it ran applies nothing. The list is always read again silently, so its rows stay visible.

#include <algorithm>

#include "ui/workspace/mail_workspace_aggregates.h"
#include "ui/workspace/mail_workspace_view_model.h"

namespace tolvanic {

// Asks the server whatever the age of the cached data. The target is captured by value, so the
// task can later compare it with the one then shown.
TaskHandle<void> MailWorkspaceViewModel::refreshMessages() {
  listArea_.refreshGuard.advance();
  auto body = [refreshed = listArea_.target](TaskContext context) {
    auto& area = context.model->listArea_;
    return area.refresh(std::move(context), refreshed);
  };
  return startTask(&MailWorkspaceViewModel::messageRefreshGuard, std::move(body));
}

TaskHandle<void> MailWorkspaceViewModel::refreshMessagesIfOutdated() {
  // Supersedes a running refresh right away, before it is known whether the target needs a fetch
  // at all.
  listArea_.refreshGuard.advance();
  auto body = [opened = listArea_.target](TaskContext context) {
    auto& area = context.model->listArea_;
    return area.refreshIfOutdated(std::move(context), opened);
  };
  return startTask(&MailWorkspaceViewModel::messageRefreshGuard, std::move(body));
}

TaskHandle<void> MailWorkspaceViewModel::refreshMessagesOnRequest() {
  // The accounts this refresh reaches: the mailbox's own, or every account for a role across accounts.
  std::vector<Uuid> asked;
  // A target with neither a physical key nor a role leaves `asked` empty.
  if (const auto* key = listArea_.target.physicalKey()) {
    asked.push_back(key->accountID());
  } else if (listArea_.target.aggregateRole()) {
    asked = accountArea_.ids();
  }
  listArea_.refreshGuard.advance();
  auto body = [refreshed = listArea_.target, asked = std::move(asked)](TaskContext context) {
    auto& area = context.model->listArea_;
    return area.refreshOnRequest(std::move(context), refreshed, asked);
  };
  return startTask(&MailWorkspaceViewModel::messageRefreshGuard, std::move(body));
}

asio::awaitable<void> MailWorkspaceMessageList::refreshIfOutdated(MailWorkspaceTaskContext context,
                                                                  MailboxTarget opened) {
  if (!context.current()) co_return;
  const bool outdated = co_await context.loading->targetNeedsServerFetch(opened, context.token);
  // current() is asked first: `target` belongs to the model, so it may be read only once the
  // context is known to be current.
  if (!outdated || !context.current() || target != opened) co_return;
  auto refreshing = refresh(std::move(context), std::move(opened));
  co_await std::move(refreshing);
}

// Has no fence of its own: a superseded request still makes the allowSignInAgain call, and the
// check at the top of refresh then ends it before any fetch.
asio::awaitable<void> MailWorkspaceMessageList::refreshOnRequest(MailWorkspaceTaskContext context,
                                                                 MailboxTarget refreshed, std::vector<Uuid> asked) {
  auto allow = context.loading->allowSignInAgain(std::move(asked));
  co_await std::move(allow);
  auto refreshing = refresh(std::move(context), std::move(refreshed));
  co_await std::move(refreshing);
}

// Works in order: server sync, cached catalogues, a silent query of the list, then perhaps a
// catalogue reload. After the waits it checks again that the task is current and the target
// unchanged.
asio::awaitable<void> MailWorkspaceMessageList::refresh(MailWorkspaceTaskContext context, MailboxTarget refreshed) {
  if (!context.current()) co_return;
  auto asked = refreshTarget(context, refreshed);
  auto synced = co_await std::move(asked);
  // No value means the refresh was overtaken, so nothing more is done. An empty vector is
  // different: no account was synced, yet the list is still read again.
  if (!synced) co_return;

  auto reread = context.model->runMessageQuery(MailWorkspaceQueryIntent::silentReset());
  co_await reread.result();

  // In the scope of one account that was synced, a catalogue that is stale, empty or failed last time is reloaded.
  if (!context.current() || target != refreshed) co_return;
  auto& model = *context.model;
  const auto& scoped = model.accountScope().accountID();
  // With all accounts shown there is no single account whose catalogue could be reloaded here.
  if (!scoped) co_return;
  const Uuid accountID = *scoped;
  // An account that was not synced just now is left alone, however old its catalogue is.
  if (std::find(synced->begin(), synced->end(), accountID) == synced->end()) co_return;
  if (!model.catalogNeedsRefresh(accountID)) co_return;
  auto catalogLoad = model.loadCatalog(accountID, model.directoryArea_.catalog(accountID), false);
  co_await catalogLoad.result();
}

// Returns the accounts this refresh synced, or nullopt once it is superseded or the target has
// changed.
asio::awaitable<std::optional<std::vector<Uuid>>> MailWorkspaceMessageList::refreshTarget(
    MailWorkspaceTaskContext context, MailboxTarget refreshed) {
  // Asked after each wait and before the model is touched, with current() first because `target`
  // is a member of the model's list area.
  auto valid = [this, &context, &refreshed] { return context.current() && target == refreshed; };
  std::vector<Uuid> syncedAccountIDs;
  std::vector<Uuid> reread;
  if (const auto* key = refreshed.physicalKey()) {
    auto result = co_await context.loading->refreshPhysicalMailbox(refreshed, context.token);
    if (!valid()) co_return std::nullopt;
    // The status is stored whatever it is, but only Synced puts the account into the returned
    // list.
    context.model->setLastMessageRefreshStatus(result.status);
    if (std::holds_alternative<MailWorkspaceRefreshStatus::Synced>(result.status.value())) {
      syncedAccountIDs.push_back(key->accountID());
    }
    reread.push_back(key->accountID());
  } else if (const auto role = refreshed.aggregateRole()) {
    auto result = co_await context.loading->refreshAllAccounts(*role, context.token);
    if (!valid()) co_return std::nullopt;
    // Taken before the stored statuses are folded in below, so the returned list names only
    // accounts that this refresh itself synced.
    syncedAccountIDs = result.succeededAccountIDs;
    // A sync that ended after this refresh's own (the scheduler's, the INBOX watch's) tells the account's state now.
    for (const auto& [accountID, status] : context.model->accountArea_.syncStatuses) {
      // Accounts cancelled in this refresh are passed over: with A, B and C stored and B
      // cancelled, only the statuses of A and C are folded in. The reference is taken anew on each
      // turn, as `result` is replaced below.
      const auto& cancelled = result.cancelledAccountIDs;
      if (std::find(cancelled.begin(), cancelled.end(), accountID) == cancelled.end())
        result = withAccountOutcome(std::move(result), accountID, status);
    }
    context.model->setLastAggregateRefreshResult(std::move(result));
    // The catalogues of every account are read again, not only of those that succeeded.
    reread = context.model->accountArea_.ids();
  }
  // The starred view asks no server.
  if (!reread.empty()) {
    auto catalogs = co_await context.model->loadCachedCatalogs(std::move(reread), context.token);
    // Reading the catalogues was another wait, so the target may have changed since the check
    // above.
    if (!valid()) co_return std::nullopt;
    context.model->mergeCachedCatalogs(catalogs);
  }
  co_return syncedAccountIDs;
}

}  // namespace tolvanic
