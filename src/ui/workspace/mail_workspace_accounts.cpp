// Accounts and scope of the workspace model: the first load, scope changes, the notified message, the repair after
// an account's deletion, and the listeners that keep the model in step with accounts and mailboxes changed
// elsewhere. Each listener handles its notifications one at a time on the GUI thread and stops with its task.

#include <algorithm>
#include <set>

#include "async/async_queue.h"
#include "async/attempt.h"
#include "common/text.h"
#include "coordinator_faces/connect_failure_texts.h"
#include "coordinator_faces/coordinator_notification_names.h"
#include "coordinator_faces/mailbox_sync_notice.h"
#include "ui/workspace/mail_workspace_aggregates.h"
#include "domain/mail_account_ordering.h"
#include "ui/workspace/mail_workspace_view_model.h"

namespace tolvanic {

namespace {

// The user-info value under `key` when it is there with type T; a notification without it is skipped.
template <typename T>
std::optional<T> userInfoValue(const Notification& notification, std::string_view key) {
  if (!notification.userInfo) return std::nullopt;
  const auto entry = notification.userInfo->find(key);
  if (entry == notification.userInfo->end()) return std::nullopt;
  const auto* value = std::get_if<T>(&entry->second);
  if (!value) return std::nullopt;
  return *value;
}

bool sameTextIgnoringCase(std::string_view a, std::string_view b) { return fullLower(a) == fullLower(b); }

// Lets the task of `handle` end, whatever it ends with.
asio::awaitable<void> awaitEnd(TaskHandle<void> handle) {
  auto result = handle.result();
  co_await attempt(std::move(result));
}

}  // namespace

bool MailWorkspaceAccounts::has(const Uuid& accountID) const {
  return std::any_of(accounts.begin(), accounts.end(),
                     [&accountID](const MailAccount& account) { return account.id == accountID; });
}

// False under the all-accounts scope, even though that scope covers this account too.
bool MailWorkspaceAccounts::isScopedTo(const Uuid& accountID) const {
  return scope == AccountScope::account(accountID);
}

std::vector<Uuid> MailWorkspaceAccounts::ids() const {
  std::vector<Uuid> result;
  for (const auto& account : accounts) result.push_back(account.id);
  return result;
}

TaskHandle<void> MailWorkspaceViewModel::bootstrap() {
  auto body = [](TaskContext context) {
    auto& area = context.model->accountArea_;
    return area.bootstrap(std::move(context), std::nullopt);
  };
  return startTask(nullptr, std::move(body));
}

TaskHandle<void> MailWorkspaceViewModel::bootstrap(std::vector<MailAccount> loaded) {
  auto body = [loaded = std::move(loaded)](TaskContext context) {
    auto& area = context.model->accountArea_;
    // The lambda is not mutable, so the list is copied into the coroutine's own parameter and
    // stays valid after the lambda is gone.
    return area.bootstrap(std::move(context), loaded);
  };
  return startTask(nullptr, std::move(body));
}

// Runs the first load in a fixed order: accounts, directory, visible query, refresh, then the
// address look-ups and the held-back syncs. The context is checked again after each wait up to the
// look-ups, because the task may have stopped being current while it was suspended.
asio::awaitable<void> MailWorkspaceAccounts::bootstrap(MailWorkspaceTaskContext context,
                                                       std::optional<std::vector<MailAccount>> loaded) {
  if (!loaded) {
    auto load = context.loading->loadAccounts(context.token);
    loaded = co_await std::move(load);  // an error ends the first load unchanged
  }
  if (!context.current()) co_return;
  context.model->setAccounts(MailAccountOrdering::sorted(std::move(*loaded)));
  if (accounts.empty()) {
    context.model->setDirectoryState(MailWorkspaceDirectoryState::idle());
    context.model->setMessageListState(MailWorkspaceMessageListState::idle());
    co_return;
  }
  // Each step carries its own fence: a step the user supersedes meanwhile applies nothing, and the next one runs.
  co_await awaitEnd(context.model->loadDirectory());
  if (!context.current()) co_return;
  co_await awaitEnd(context.model->runMessageQuery(MailWorkspaceQueryIntent::resetVisible()));
  if (!context.current()) co_return;
  co_await awaitEnd(context.model->refreshMessages());
  if (!context.current()) co_return;
  for (const auto& accountID : ids()) context.model->refreshPublicIP(accountID);
  auto telling = tellSyncsOfNewlyListedAccounts(std::move(context));
  co_await std::move(telling);
}

void MailWorkspaceViewModel::selectAllAccounts() {
  setAccountScope(AccountScope::allAccounts());
  // A physical mailbox belongs to one account, so it gives way to the combined inbox; an aggregate
  // target is kept. Scope and target are settled before the query starts.
  if (listArea_.target.physicalKey()) setMailboxTarget(MailboxTarget::aggregate(AggregatableMailboxRole::inbox));
  clearSelection();
  resetListActivity();
  loadDirectory();
  runMessageQuery(QueryIntent::resetVisible());
}

void MailWorkspaceViewModel::selectAccount(const Uuid& accountID) {
  if (!accountArea_.has(accountID)) return;
  setAccountScope(AccountScope::account(accountID));
  if (listArea_.target.physicalKey()) setMailboxTarget(MailboxTarget::aggregate(AggregatableMailboxRole::inbox));
  clearSelection();
  resetListActivity();
  loadCatalog(accountID, directoryArea_.catalog(accountID), true);
  runMessageQuery(QueryIntent::resetVisible());
}

// Switches the view to the message's INBOX at once and leaves the loading and the selection to the
// returned task. For another mailbox or an unlisted account the view stays untouched and the task
// does nothing.
TaskHandle<void> MailWorkspaceViewModel::openNotifiedMessage(MessageKey key) {
  const auto& mailbox = key.mailbox();
  if (!sameTextIgnoringCase(mailbox.rawMailboxPath(), "INBOX") || !accountArea_.has(mailbox.accountID())) {
    auto nothing = [](TaskContext) { return nothingToServe(); };
    return startTask(nullptr, std::move(nothing));
  }
  // The scope and target move at once, so a selection the user makes right after wins.
  setAccountScope(AccountScope::account(mailbox.accountID()));
  setMailboxTarget(MailboxTarget::physical(mailbox));
  // A search text or filter left from before could keep the notified message out of the list.
  setSearchText(std::nullopt);
  setFilter(MessageFilter::none);
  setSort(MessageSort::newestFirst);
  clearSelection();
  resetListActivity();
  // Read after clearSelection, so an advance made by the steps above is already counted. A
  // selection that advances the reader's guard later makes this number stale, and the task then
  // gives way to it.
  auto body = [key, generation = readerArea_.guard.generation()](TaskContext context) {
    context.generation = generation;
    auto& area = context.model->accountArea_;
    return area.openNotifiedMessage(std::move(context), key);
  };
  return startTask(nullptr, std::move(body));
}

asio::awaitable<void> MailWorkspaceAccounts::openNotifiedMessage(MailWorkspaceTaskContext context, MessageKey key) {
  const Uuid accountID = key.mailbox().accountID();
  const MailboxTarget target = MailboxTarget::physical(key.mailbox());
  // current() comes first, so the short circuit keeps the model from being read when the task is
  // no longer current. The second half fails once something else has advanced the reader's guard.
  auto stillCurrent = [&context] {
    return context.current() && context.model->readerArea_.guard.generation() == context.generation;
  };

  auto read = context.loading->cachedMailboxCatalog(accountID, context.token);
  auto catalog = co_await attempt(std::move(read));
  if (!context.current()) co_return;
  // A read that gives no catalogue is no reason to stop: the directory stays as it is and the
  // message query still runs.
  if (catalog.value) {
    if (!stillCurrent()) co_return;
    context.model->setMailboxCatalog(accountID, *catalog.value);
    context.model->setDirectoryState(MailWorkspaceDirectoryState::loaded(std::move(*catalog.value)));
  }
  co_await awaitEnd(context.model->runMessageQuery(MailWorkspaceQueryIntent::resetVisible()));
  // The user may have moved on during the query. Another scope or mailbox ends the opening even
  // when the reader's generation is unchanged.
  if (!stillCurrent() || !isScopedTo(accountID) || context.model->listArea_.target != target) co_return;
  auto look = context.loading->loadMessageItem(key, context.token);
  auto item = co_await attempt(std::move(look));
  // There are two layers of optional: the outer is empty when the load failed, the inner when it
  // gave no message.
  if (!item.value || !*item.value) co_return;  // scope, target and list stay switched; nothing is selected
  if (!stillCurrent()) co_return;
  context.model->applySelection(key, std::move(**item.value));
}

TaskHandle<void> MailWorkspaceViewModel::handleAccountDeleted(Uuid accountID) {
  auto body = [accountID](TaskContext context) {
    auto& area = context.model->accountArea_;
    return area.repairAfterDeletion(std::move(context), accountID);
  };
  return startTask(nullptr, std::move(body));
}

TaskHandle<void> MailWorkspaceViewModel::deleteAccount(Uuid accountID) {
  auto body = [accountID](TaskContext context) {
    auto& area = context.model->accountArea_;
    return area.deleteAccount(std::move(context), accountID);
  };
  return startTask(nullptr, std::move(body));
}

asio::awaitable<void> MailWorkspaceAccounts::deleteAccount(MailWorkspaceTaskContext context, Uuid accountID) {
  auto deletion = context.loading->deleteAccount(accountID, context.token);
  co_await std::move(deletion);  // a failure reaches the caller with nothing changed
  auto repair = repairAfterDeletion(std::move(context), accountID);
  co_await std::move(repair);
}

// Works in two steps: the account is first dropped from memory, so it disappears without waiting
// for the reload, and then the list is loaded again. The view is moved only when it was scoped to
// the deleted account.
asio::awaitable<void> MailWorkspaceAccounts::repairAfterDeletion(MailWorkspaceTaskContext context, Uuid accountID) {
  if (!context.current()) co_return;
  auto& model = *context.model;
  const bool wasScoped = isScopedTo(accountID);
  model.forgetPublicIPLookup(accountID);
  if (model.directoryArea_.mailboxesByAccount.contains(accountID)) model.removeMailboxCatalog(accountID);
  auto remaining = accounts;
  std::erase_if(remaining, [&accountID](const MailAccount& account) { return account.id == accountID; });
  model.setAccounts(std::move(remaining));

  auto load = context.loading->loadAccounts(context.token);
  auto reloaded = co_await attempt(std::move(load));
  if (!context.current()) co_return;
  // When the reload fails, the list trimmed above stays in place.
  if (reloaded.value) context.model->setAccounts(MailAccountOrdering::sorted(std::move(*reloaded.value)));
  // Under any other scope the view is left alone. With all accounts in scope,
  // reactToAccountsUpdate runs the message query itself once its repairs are done.
  if (!wasScoped) co_return;

  auto& repaired = *context.model;
  // selectAllAccounts replaces only a physical target, so the combined inbox is set here to leave
  // any other aggregate target as well.
  repaired.setMailboxTarget(MailboxTarget::aggregate(AggregatableMailboxRole::inbox));
  if (!accounts.empty()) {
    repaired.selectAllAccounts();
    co_return;
  }
  // No account left: nothing to load. The scope must not keep naming the deleted account, or later reactions
  // would query it.
  repaired.setAccountScope(AccountScope::allAccounts());
  repaired.clearSelection();
  repaired.resetListActivity();
  // Cancels a directory load still under way and outdates its generation; a late answer could
  // otherwise replace the idle state set next.
  repaired.directoryGuard().advance();
  repaired.setDirectoryState(MailWorkspaceDirectoryState::idle());
  repaired.setMessageListState(MailWorkspaceMessageListState::idle());
  repaired.setCurrentPage(0);
}

asio::awaitable<void> MailWorkspaceAccounts::reactToAccountDeletion(MailWorkspaceTaskContext context,
                                                                    Notification notification) {
  const auto accountID = userInfoValue<Uuid>(notification, notification_keys::accountID);
  if (!accountID) co_return;
  // Syncs are held per account and mailbox path, so several entries may belong to this account.
  // All of them go, or they would keep waiting for an account that is gone.
  std::erase_if(syncsOfUnlistedAccounts, [&](const auto& held) { return held.first.first == *accountID; });
  auto repair = repairAfterDeletion(std::move(context), *accountID);
  co_await std::move(repair);
}

// Finds what changed by comparing the reloaded list with the one in memory; the notification's
// content is not read. With A and B held, and a changed B and a new C loaded, A is removed and
// repaired, added is true, and the addresses of B and C are looked up again.
asio::awaitable<void> MailWorkspaceAccounts::reactToAccountsUpdate(MailWorkspaceTaskContext context, Notification) {
  auto load = context.loading->loadAccounts(context.token);
  auto loaded = co_await attempt(std::move(load));
  if (!loaded.value || !context.current()) co_return;  // nothing changes
  const auto updated = MailAccountOrdering::sorted(std::move(*loaded.value));

  // Must be copied before setAccounts below replaces the list it is compared with.
  std::map<Uuid, MailAccount> previous;
  for (const auto& account : accounts) previous.emplace(account.id, account);
  std::set<Uuid> updatedIDs;
  for (const auto& account : updated) updatedIDs.insert(account.id);
  std::vector<Uuid> removed;
  for (const auto& [id, account] : previous) {
    if (!updatedIDs.contains(id)) removed.push_back(id);
  }
  std::sort(removed.begin(), removed.end(), [](const Uuid& a, const Uuid& b) { return a.text() < b.text(); });
  const bool added = std::any_of(updated.begin(), updated.end(),
                                 [&previous](const MailAccount& account) { return !previous.contains(account.id); });

  // Goes before the repairs, which start from this list: when the sole account is replaced by
  // another, the new one is already there, even if the repair's own reload fails.
  context.model->setAccounts(updated);
  for (const auto& accountID : removed) {
    auto repair = repairAfterDeletion(context, accountID);
    co_await std::move(repair);
    if (!context.current()) co_return;
  }
  auto& model = *context.model;
  for (const auto& account : updated) {
    const auto before = previous.find(account.id);
    // An account that compares equal to its earlier copy keeps the address state it has.
    if (before == previous.end() || !(before->second == account)) model.refreshPublicIP(account.id);
  }
  model.reloadDirectory();
  // An account that came or went alters what the combined list covers. A view scoped to one
  // remaining account is left alone; if the scoped account was removed, its repair has already set
  // the scope to all accounts, so the query runs.
  if ((!removed.empty() || added) && !scope.accountID()) {
    model.runMessageQuery(MailWorkspaceQueryIntent::resetVisible());
  }
  auto telling = tellSyncsOfNewlyListedAccounts(std::move(context));
  co_await std::move(telling);
}

asio::awaitable<void> MailWorkspaceAccounts::tellSyncsOfNewlyListedAccounts(MailWorkspaceTaskContext context) {
  std::vector<Notification> listed;
  // Entries are taken out before the first wait, because a replay suspends and other reactions may
  // add or erase entries meanwhile. Those whose account is still unlisted stay held.
  for (auto held = syncsOfUnlistedAccounts.begin(); held != syncsOfUnlistedAccounts.end();) {
    if (!has(held->first.first)) {
      ++held;
      continue;
    }
    listed.push_back(std::move(held->second));
    held = syncsOfUnlistedAccounts.erase(held);
  }
  for (auto& notification : listed) {
    if (!context.current()) co_return;
    // If the account has left the list again before its turn, reactToMailboxSync puts the
    // notification back among the held ones.
    auto telling = reactToMailboxSync(context, std::move(notification));
    co_await std::move(telling);
  }
}

asio::awaitable<void> MailWorkspaceAccounts::reactToAccountRotation(MailWorkspaceTaskContext context,
                                                                    Notification notification) {
  const auto accountID = userInfoValue<Uuid>(notification, notification_keys::accountID);
  if (!accountID || !context.current() || !has(*accountID)) co_return;
  auto& model = *context.model;
  // The address is looked up again whatever the view shows. The messages are refreshed just when
  // the target is a physical mailbox of this account; an aggregate list is left as it is.
  model.refreshPublicIP(*accountID);
  if (const auto* key = model.listArea_.target.physicalKey(); key && key->accountID() == *accountID) {
    model.refreshMessages();
  }
}

asio::awaitable<void> MailWorkspaceAccounts::reactToMailboxReconcile(MailWorkspaceTaskContext context,
                                                                     Notification notification) {
  const auto accountID = userInfoValue<Uuid>(notification, notification_keys::accountID);
  if (!accountID) co_return;
  const auto mailboxPath = userInfoValue<std::string>(notification, notification_keys::mailboxPath);
  if (!mailboxPath || !context.current() || !has(*accountID)) co_return;

  std::vector<Uuid> only{*accountID};
  auto catalogs = co_await context.model->loadCachedCatalogs(std::move(only), context.token);
  // The account may have been deleted during the read, and merging then would bring its catalogue
  // back.
  if (!context.current() || !has(*accountID)) co_return;
  auto& model = *context.model;
  model.mergeCachedCatalogs(catalogs);

  // With another account in scope the shown list cannot contain this mailbox, so the merge was all
  // there was to do.
  if (const auto& scoped = scope.accountID(); scoped && *scoped != *accountID) co_return;
  const auto& target = model.listArea_.target;
  bool shown = false;
  if (const auto* key = target.physicalKey()) {
    shown = key->accountID() == *accountID && sameTextIgnoringCase(key->rawMailboxPath(), *mailboxPath);
  } else if (target.aggregateRole() == AggregatableMailboxRole::inbox) {
    // The INBOX of any account in scope feeds the combined inbox. Lists of other aggregate roles
    // are not rerun here.
    shown = sameTextIgnoringCase(*mailboxPath, "INBOX");
  }
  if (shown) model.runMessageQuery(MailWorkspaceQueryIntent::silentReset());
}

// Whether the status says the account's route works (its server answered through it), is down (its proxy does not
// answer or refuses), or is in doubt (its proxy could not reach the server: a node whose own way out is gone says
// the same); nothing for a status that tells none of these.
enum class RouteVerdict { works, down, inDoubt };

static std::optional<RouteVerdict> routeVerdict(const MailWorkspaceRefreshStatus& status) {
  if (std::holds_alternative<MailWorkspaceRefreshStatus::Synced>(status.value())) return RouteVerdict::works;
  const auto* fallback = std::get_if<MailWorkspaceRefreshStatus::CacheFallback>(&status.value());
  if (!fallback) return std::nullopt;
  switch (connectFailureCause(fallback->reason)) {
    // The sync failed, but the refusal came from the server itself, so the way to it is open.
    case ConnectFailureCause::signInRefused:
      return RouteVerdict::works;
    case ConnectFailureCause::proxyUnreachable:
    case ConnectFailureCause::proxyRefused:
    case ConnectFailureCause::nodeNotActive:  // no route while another node is the active one
      return RouteVerdict::down;
    case ConnectFailureCause::serverBehindProxy:
      return RouteVerdict::inDoubt;
    case ConnectFailureCause::other:
      break;
  }
  return std::nullopt;
}

// Every sync's outcome, the window's own and the background's alike, reaches the places that show it: the account's
// status, the shown list's status, the counts, the list itself and the exit address.
asio::awaitable<void> MailWorkspaceAccounts::reactToMailboxSync(MailWorkspaceTaskContext context,
                                                                Notification notification) {
  const auto accountID = userInfoValue<Uuid>(notification, notification_keys::accountID);
  const auto mailboxPath = userInfoValue<std::string>(notification, notification_keys::mailboxPath);
  const auto status = mailboxSyncStatus(notification);
  if (!accountID || !mailboxPath || !status || !context.current()) co_return;
  if (!has(*accountID)) {
    // Kept until the account appears in the list. A newer sync of the same mailbox replaces the
    // older one: after a failed and then a successful sync of INBOX, just the success is told.
    syncsOfUnlistedAccounts.insert_or_assign({*accountID, *mailboxPath}, std::move(notification));
    co_return;
  }
  auto& model = *context.model;
  model.setAccountSyncStatus(*accountID, *status);

  // Verdict and shown state combine like this: down marks the address unknown, even during a
  // look-up. In doubt starts a look-up unless one is loading, so a shown address is asked again.
  // Works starts one when there is neither an address nor a look-up under way, so repeated
  // successful syncs do not pile up requests.
  if (const auto verdict = routeVerdict(*status)) {
    const auto& states = model.exitArea_.statesByAccount;
    const auto shown = states.find(*accountID);
    const bool loading =
        shown != states.end() && std::holds_alternative<AccountPublicIPState::Loading>(shown->second.value);
    const bool known = loading || (shown != states.end() &&
                                   std::holds_alternative<AccountPublicIPState::Available>(shown->second.value));
    if (*verdict == RouteVerdict::down) {
      model.markPublicIPUnknown(*accountID);
    } else if (*verdict == RouteVerdict::inDoubt ? !loading : !known) {
      // A route in doubt is asked again: the address shows only while something still passes through it.
      model.refreshPublicIP(*accountID);
    }
  }

  // The shown list's status follows when the sync was of what it shows.
  auto& list = model.listArea_;
  bool shown = false;
  if (const auto* key = list.target.physicalKey()) {
    shown = key->accountID() == *accountID && sameTextIgnoringCase(key->rawMailboxPath(), *mailboxPath);
    if (shown) model.setLastMessageRefreshStatus(*status);
  } else if (list.target.aggregateRole() == AggregatableMailboxRole::inbox &&
             sameTextIgnoringCase(*mailboxPath, "INBOX") && (!scope.accountID() || *scope.accountID() == *accountID)) {
    shown = true;
    // An account's activation may have told the status of its INBOX: the later sync tells it now.
    const bool activationShown = list.lastRefreshStatus.has_value();
    auto result = list.lastAggregateRefreshResult.value_or(MailRefreshAggregateResult{});
    model.setLastAggregateRefreshResult(withAccountOutcome(std::move(result), *accountID, *status));
    // When no status was shown before, none is set: the combined result alone then speaks for the
    // list.
    if (activationShown) model.setLastMessageRefreshStatus(*status);
  }

  std::vector<Uuid> only{*accountID};
  auto catalogs = co_await context.model->loadCachedCatalogs(std::move(only), context.token);
  if (!context.current() || !has(*accountID)) co_return;
  context.model->mergeCachedCatalogs(catalogs);
  // After a failed sync the list is not queried again and the catalogue is not retried; the cached
  // catalogue above is merged either way.
  if (!std::holds_alternative<MailWorkspaceRefreshStatus::Synced>(status->value())) co_return;
  if (shown) context.model->runMessageQuery(MailWorkspaceQueryIntent::silentReset());
  // The catalogue a failed refresh left behind is asked again once the account answers.
  if (isScopedTo(*accountID) && context.model->catalogNeedsRefresh(*accountID)) {
    auto& directory = context.model->directoryArea_;
    context.model->loadCatalog(*accountID, directory.catalog(*accountID), false);
  }
}

// Does nothing while a listener task is held. stopAllWork clears the handle, after which observing
// can start again. The listener keeps a pointer to the center, which therefore has to outlive the
// task.
void MailWorkspaceViewModel::startObservingAccountDeletions(NotificationCenter& center) {
  if (accountArea_.deletionObservationTask) return;
  auto body = [center = &center](TaskContext context) {
    auto& area = context.model->accountArea_;
    return area.listen(std::move(context), center, std::string(accountDidDeleteNotification),
                       &MailWorkspaceAccounts::reactToAccountDeletion);
  };
  setDeletionObservationTask(startTask(nullptr, std::move(body)));
}

void MailWorkspaceViewModel::startObservingLiveUpdates(NotificationCenter& center) {
  if (accountArea_.liveUpdateObservationTask) return;
  auto body = [center = &center](TaskContext context) {
    auto& area = context.model->accountArea_;
    return area.observeLiveUpdates(std::move(context), center);
  };
  setLiveUpdateObservationTask(startTask(nullptr, std::move(body)));
}

asio::awaitable<void> MailWorkspaceAccounts::observeLiveUpdates(MailWorkspaceTaskContext context,
                                                                NotificationCenter* center) {
  if (!context.current()) co_return;
  struct Listener {
    std::string_view name;
    Reaction reaction;
  };
  const Listener listeners[] = {
      {accountsDidUpdateNotification, &MailWorkspaceAccounts::reactToAccountsUpdate},
      {accountDidRotateNotification, &MailWorkspaceAccounts::reactToAccountRotation},
      {didReconcileMailboxNotification, &MailWorkspaceAccounts::reactToMailboxReconcile},
      {didSyncMailboxNotification, &MailWorkspaceAccounts::reactToMailboxSync},
  };
  // One child per name, so a slow reaction to one kind never holds up the others.
  std::vector<Task<void>> children;
  for (const auto& listener : listeners) {
    // The child starts on a later turn, when the loop has gone on to other entries, so it holds
    // name and reaction by value.
    auto child = [this, context, center, name = std::string(listener.name),
                  reaction = listener.reaction](CancellationToken token) mutable {
      context.token = token;
      // The children begin on later turns: one whose model is gone by then has nothing to listen for.
      if (!context.model) return nothingToServe();
      return listen(context, center, name, reaction);
    };
    children.push_back(spawn(context.model->gui_, context.token, std::move(child)));
  }
  // Waiting for the children keeps this task, the one whose handle the model holds, running while
  // they listen.
  for (auto& child : children) {
    auto ended = child.result();
    co_await std::move(ended);
  }
}

// Turns callbacks into a sequence: the observer just queues a notification, and the loop takes the
// next one when the reaction to the last has finished. Notifications that arrive meanwhile wait in
// the queue.
asio::awaitable<void> MailWorkspaceAccounts::listen(MailWorkspaceTaskContext context, NotificationCenter* center,
                                                    std::string name, Reaction reaction) {
  auto queue = std::make_shared<AsyncQueue<Notification>>();
  auto enqueue = [queue](const Notification& notification) { queue->push(notification); };
  auto observation = center->addObserver(name, std::move(enqueue));
  for (;;) {
    auto next = co_await queue->pop(context.token);  // ends with CancellationError when the listener stops
    if (!next) co_return;
    if (!context.model) continue;  // the model is gone: skip
    // The reaction gets a copy of the context because the loop needs it again. An error that
    // leaves the reaction also leaves this loop and ends the listener, so a reaction must take in
    // the failures it is meant to outlast.
    auto reacting = (this->*reaction)(context, std::move(*next));
    co_await std::move(reacting);
  }
}

// Asks both tasks to stop but keeps their handles. stopAllWork clears them afterwards; while they
// are set, the start methods return early.
void MailWorkspaceAccounts::cancelListeners() const {
  if (deletionObservationTask) deletionObservationTask->cancel();
  if (liveUpdateObservationTask) liveUpdateObservationTask->cancel();
}

void MailWorkspaceViewModel::stopAllWork() {
  // Advancing comes first: it cancels the tracked task and also makes the older generation stale,
  // so an answer already on its way can be told from a current one and dropped.
  for (auto guard : {&directoryArea_.guard, &listArea_.refreshGuard, &listArea_.queryGuard, &readerArea_.guard,
                     &changeArea_.guard}) {
    guard->advance();
  }
  setIsPerformingMessageMutation(false);
  // These tasks are kept in a map of their own, outside the guards, so they are cancelled one by
  // one before the map is emptied.
  for (const auto& [key, task] : changeArea_.automaticReadTasks) task.cancel();
  setAutomaticReadTasks({});
  cancelSearchDebounce();
  clearSelection();
  setIsLoadingNextPage(false);
  accountArea_.cancelListeners();
  setDeletionObservationTask(std::nullopt);
  setLiveUpdateObservationTask(std::nullopt);
  for (const auto& [accountID, task] : exitArea_.lookupTasks) task.cancel();
  setPublicIPLookupTasks({});
  setPublicIPLookupGenerations({});
  // The look-ups are cancelled, so a state left at loading might never end; it becomes
  // unavailable, while addresses already found stay. The changes are made on a copy, which is then
  // handed over in one go.
  auto states = exitArea_.statesByAccount;
  for (auto& [accountID, state] : states) {
    if (state == AccountPublicIPState::loading()) state = AccountPublicIPState::unavailable();
  }
  setPublicIPStatesByAccount(std::move(states));
}

}  // namespace tolvanic
