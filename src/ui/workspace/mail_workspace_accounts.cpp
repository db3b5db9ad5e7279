// Accounts and scope of the workspace model: the first load, scope changes, the notified message, the repair after
// an account's deletion, and the listeners that keep the model in step with accounts and mailboxes changed
// elsewhere. Each listener handles its notifications one at a time on the GUI thread and stops with its task.

#include <algorithm>
#include <set>

#include "async/async_queue.h"
#include "async/attempt.h"
#include "common/text.h"
#include "coordinator_faces/coordinator_notification_names.h"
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

bool MailWorkspaceViewModel::hasAccount(const Uuid& accountID) const {
  return std::any_of(accounts_.begin(), accounts_.end(),
                     [&accountID](const MailAccount& account) { return account.id == accountID; });
}

TaskHandle<void> MailWorkspaceViewModel::bootstrap() {
  auto body = [](TaskContext context) { return performBootstrap(std::move(context)); };
  return startTask(nullptr, std::move(body));
}

asio::awaitable<void> MailWorkspaceViewModel::performBootstrap(TaskContext context) {
  auto load = context.loading->loadAccounts(context.token);
  auto accounts = co_await std::move(load);  // an error ends the first load unchanged
  if (!context.current()) co_return;
  context.model->setAccounts(MailAccountOrdering::sorted(std::move(accounts)));
  if (context.model->accounts_.empty()) {
    context.model->setDirectoryState(MailWorkspaceDirectoryState::idle());
    context.model->setMessageListState(MailWorkspaceMessageListState::idle());
    co_return;
  }
  // Each step carries its own fence: a step the user supersedes meanwhile applies nothing, and the next one runs.
  co_await awaitEnd(context.model->loadDirectory());
  if (!context.current()) co_return;
  co_await awaitEnd(context.model->runMessageQuery(QueryIntent::resetVisible()));
  if (!context.current()) co_return;
  co_await awaitEnd(context.model->refreshMessages());
  if (!context.current()) co_return;
  for (const auto& accountID : context.model->accountIDs()) context.model->refreshPublicIP(accountID);
}

void MailWorkspaceViewModel::selectAllAccounts() {
  setAccountScope(AccountScope::allAccounts());
  if (mailboxTarget_.physicalKey()) setMailboxTarget(MailboxTarget::aggregate(AggregatableMailboxRole::inbox));
  clearSelection();
  resetListActivity();
  loadDirectory();
  runMessageQuery(QueryIntent::resetVisible());
}

void MailWorkspaceViewModel::selectAccount(const Uuid& accountID) {
  if (!hasAccount(accountID)) return;
  setAccountScope(AccountScope::account(accountID));
  if (mailboxTarget_.physicalKey()) setMailboxTarget(MailboxTarget::aggregate(AggregatableMailboxRole::inbox));
  clearSelection();
  resetListActivity();
  loadCatalog(accountID, cachedCatalog(accountID), true);
  runMessageQuery(QueryIntent::resetVisible());
}

TaskHandle<void> MailWorkspaceViewModel::openNotifiedMessage(MessageKey key) {
  const auto& mailbox = key.mailbox();
  if (!sameTextIgnoringCase(mailbox.rawMailboxPath(), "INBOX") || !hasAccount(mailbox.accountID())) {
    auto nothing = [](TaskContext) -> asio::awaitable<void> { co_return; };
    return startTask(nullptr, std::move(nothing));
  }
  // The scope and target move at once, so a selection the user makes right after wins.
  setAccountScope(AccountScope::account(mailbox.accountID()));
  setMailboxTarget(MailboxTarget::physical(mailbox));
  setSearchText(std::nullopt);
  setFilter(MessageFilter::none);
  setSort(MessageSort::newestFirst);
  clearSelection();
  resetListActivity();
  auto body = [key, generation = bodyGuard_.generation()](TaskContext context) {
    context.generation = generation;
    return performOpenNotifiedMessage(std::move(context), key);
  };
  return startTask(nullptr, std::move(body));
}

asio::awaitable<void> MailWorkspaceViewModel::performOpenNotifiedMessage(TaskContext context, MessageKey key) {
  const Uuid accountID = key.mailbox().accountID();
  const MailboxTarget target = MailboxTarget::physical(key.mailbox());
  auto stillCurrent = [&context] {
    return context.current() && context.model->bodyGuard_.generation() == context.generation;
  };

  auto read = context.loading->cachedMailboxCatalog(accountID, context.token);
  auto catalog = co_await attempt(std::move(read));
  if (!context.current()) co_return;
  if (catalog.value) {
    if (!stillCurrent()) co_return;
    context.model->setMailboxCatalog(accountID, *catalog.value);
    context.model->setDirectoryState(MailWorkspaceDirectoryState::loaded(std::move(*catalog.value)));
  }
  co_await awaitEnd(context.model->runMessageQuery(QueryIntent::resetVisible()));
  if (!stillCurrent() || context.model->accountScope_ != AccountScope::account(accountID) ||
      context.model->mailboxTarget_ != target) {
    co_return;
  }
  auto look = context.loading->loadMessageItem(key, context.token);
  auto item = co_await attempt(std::move(look));
  if (!item.value || !*item.value) co_return;  // scope, target and list stay switched; nothing is selected
  if (!stillCurrent()) co_return;
  context.model->applySelection(key, std::move(**item.value));
}

TaskHandle<void> MailWorkspaceViewModel::handleAccountDeleted(Uuid accountID) {
  auto body = [accountID](TaskContext context) { return repairAfterAccountDeletion(std::move(context), accountID); };
  return startTask(nullptr, std::move(body));
}

TaskHandle<void> MailWorkspaceViewModel::deleteAccount(Uuid accountID) {
  auto body = [accountID](TaskContext context) { return performAccountDeletion(std::move(context), accountID); };
  return startTask(nullptr, std::move(body));
}

asio::awaitable<void> MailWorkspaceViewModel::performAccountDeletion(TaskContext context, Uuid accountID) {
  auto deletion = context.loading->deleteAccount(accountID, context.token);
  co_await std::move(deletion);  // a failure reaches the caller with nothing changed
  co_await repairAfterAccountDeletion(std::move(context), accountID);
}

asio::awaitable<void> MailWorkspaceViewModel::repairAfterAccountDeletion(TaskContext context, Uuid accountID) {
  if (!context.current()) co_return;
  auto& model = *context.model;
  const bool wasScoped = model.accountScope_ == AccountScope::account(accountID);
  model.forgetPublicIPLookup(accountID);
  if (model.mailboxesByAccount_.contains(accountID)) model.removeMailboxCatalog(accountID);
  auto remaining = model.accounts_;
  std::erase_if(remaining, [&accountID](const MailAccount& account) { return account.id == accountID; });
  model.setAccounts(std::move(remaining));

  auto load = context.loading->loadAccounts(context.token);
  auto reloaded = co_await attempt(std::move(load));
  if (!context.current()) co_return;
  if (reloaded.value) context.model->setAccounts(MailAccountOrdering::sorted(std::move(*reloaded.value)));
  if (!wasScoped) co_return;

  auto& repaired = *context.model;
  repaired.setMailboxTarget(MailboxTarget::aggregate(AggregatableMailboxRole::inbox));
  if (!repaired.accounts_.empty()) {
    repaired.selectAllAccounts();
    co_return;
  }
  // No account left: nothing to load. The scope must not keep naming the deleted account, or later reactions
  // would query it.
  repaired.setAccountScope(AccountScope::allAccounts());
  repaired.clearSelection();
  repaired.resetListActivity();
  repaired.directoryGuard_.advance();
  repaired.setDirectoryState(MailWorkspaceDirectoryState::idle());
  repaired.setMessageListState(MailWorkspaceMessageListState::idle());
  repaired.setCurrentPage(0);
}

asio::awaitable<void> MailWorkspaceViewModel::reactToAccountDeletion(TaskContext context, Notification notification) {
  const auto accountID = userInfoValue<Uuid>(notification, notification_keys::accountID);
  if (!accountID) co_return;
  co_await repairAfterAccountDeletion(std::move(context), *accountID);
}

asio::awaitable<void> MailWorkspaceViewModel::reactToAccountsUpdate(TaskContext context, Notification) {
  auto load = context.loading->loadAccounts(context.token);
  auto loaded = co_await attempt(std::move(load));
  if (!loaded.value || !context.current()) co_return;  // nothing changes
  const auto updated = MailAccountOrdering::sorted(std::move(*loaded.value));

  std::map<Uuid, MailAccount> previous;
  for (const auto& account : context.model->accounts_) previous.emplace(account.id, account);
  std::set<Uuid> updatedIDs;
  for (const auto& account : updated) updatedIDs.insert(account.id);
  std::vector<Uuid> removed;
  for (const auto& [id, account] : previous) {
    if (!updatedIDs.contains(id)) removed.push_back(id);
  }
  std::sort(removed.begin(), removed.end(), [](const Uuid& a, const Uuid& b) { return a.text() < b.text(); });
  const bool added = std::any_of(updated.begin(), updated.end(),
                                 [&previous](const MailAccount& account) { return !previous.contains(account.id); });

  context.model->setAccounts(updated);
  for (const auto& accountID : removed) {
    co_await repairAfterAccountDeletion(context, accountID);
    if (!context.current()) co_return;
  }
  auto& model = *context.model;
  for (const auto& account : updated) {
    const auto before = previous.find(account.id);
    if (before == previous.end() || !(before->second == account)) model.refreshPublicIP(account.id);
  }
  model.reloadDirectory();
  if ((!removed.empty() || added) && !model.accountScope_.accountID()) {
    model.runMessageQuery(QueryIntent::resetVisible());
  }
}

asio::awaitable<void> MailWorkspaceViewModel::reactToAccountRotation(TaskContext context, Notification notification) {
  const auto accountID = userInfoValue<Uuid>(notification, notification_keys::accountID);
  if (!accountID || !context.current() || !context.model->hasAccount(*accountID)) co_return;
  auto& model = *context.model;
  model.refreshPublicIP(*accountID);
  if (const auto* key = model.mailboxTarget_.physicalKey(); key && key->accountID() == *accountID) {
    model.refreshMessages();
  }
}

asio::awaitable<void> MailWorkspaceViewModel::reactToMailboxReconcile(TaskContext context, Notification notification) {
  const auto accountID = userInfoValue<Uuid>(notification, notification_keys::accountID);
  if (!accountID) co_return;
  const auto mailboxPath = userInfoValue<std::string>(notification, notification_keys::mailboxPath);
  if (!mailboxPath || !context.current() || !context.model->hasAccount(*accountID)) co_return;

  std::vector<Uuid> only{*accountID};
  auto catalogs = co_await context.model->loadCachedCatalogs(std::move(only), context.token);
  if (!context.current() || !context.model->hasAccount(*accountID)) co_return;
  auto& model = *context.model;
  model.mergeCachedCatalogs(catalogs);

  if (const auto& scoped = model.accountScope_.accountID(); scoped && *scoped != *accountID) co_return;
  const auto& target = model.mailboxTarget_;
  bool shown = false;
  if (const auto* key = target.physicalKey()) {
    shown = key->accountID() == *accountID && sameTextIgnoringCase(key->rawMailboxPath(), *mailboxPath);
  } else if (target.aggregateRole() == AggregatableMailboxRole::inbox) {
    shown = sameTextIgnoringCase(*mailboxPath, "INBOX");
  }
  if (shown) model.runMessageQuery(QueryIntent::silentReset());
}

void MailWorkspaceViewModel::startObservingAccountDeletions(NotificationCenter& center) {
  if (deletionObservationTask_) return;
  auto body = [center = &center](TaskContext context) {
    return listen(std::move(context), center, std::string(accountDidDeleteNotification), &reactToAccountDeletion);
  };
  setDeletionObservationTask(startTask(nullptr, std::move(body)));
}

void MailWorkspaceViewModel::startObservingLiveUpdates(NotificationCenter& center) {
  if (liveUpdateObservationTask_) return;
  auto body = [center = &center](TaskContext context) { return observeLiveUpdates(std::move(context), center); };
  setLiveUpdateObservationTask(startTask(nullptr, std::move(body)));
}

asio::awaitable<void> MailWorkspaceViewModel::observeLiveUpdates(TaskContext context, NotificationCenter* center) {
  if (!context.current()) co_return;
  struct Listener {
    std::string_view name;
    NotificationReaction reaction;
  };
  const Listener listeners[] = {
      {accountsDidUpdateNotification, &reactToAccountsUpdate},
      {accountDidRotateNotification, &reactToAccountRotation},
      {didReconcileMailboxNotification, &reactToMailboxReconcile},
  };
  // One child per name, so a slow reaction to one kind never holds up the others.
  std::vector<Task<void>> children;
  for (const auto& listener : listeners) {
    auto child = [context, center, name = std::string(listener.name),
                  reaction = listener.reaction](CancellationToken token) mutable {
      context.token = token;
      return listen(context, center, name, reaction);
    };
    children.push_back(spawn(context.model->gui_, context.token, std::move(child)));
  }
  for (auto& child : children) {
    auto ended = child.result();
    co_await std::move(ended);
  }
}

asio::awaitable<void> MailWorkspaceViewModel::listen(TaskContext context, NotificationCenter* center, std::string name,
                                                     NotificationReaction reaction) {
  auto queue = std::make_shared<AsyncQueue<Notification>>();
  auto enqueue = [queue](const Notification& notification) { queue->push(notification); };
  auto observation = center->addObserver(name, std::move(enqueue));
  for (;;) {
    auto next = co_await queue->pop(context.token);  // ends with CancellationError when the listener stops
    if (!next) co_return;
    if (!context.model) continue;  // the model is gone: skip
    auto reacting = reaction(context, std::move(*next));
    co_await std::move(reacting);
  }
}

void MailWorkspaceViewModel::cancelListeners() {
  if (deletionObservationTask_) deletionObservationTask_->cancel();
  if (liveUpdateObservationTask_) liveUpdateObservationTask_->cancel();
}

void MailWorkspaceViewModel::stopAllWork() {
  for (auto guard : {&directoryGuard_, &messageRefreshGuard_, &queryGuard_, &bodyGuard_, &messageMutationGuard_}) {
    guard->advance();
  }
  setIsPerformingMessageMutation(false);
  for (const auto& [key, task] : automaticReadTasks_) task.cancel();
  setAutomaticReadTasks({});
  cancelSearchDebounce();
  clearSelection();
  setIsLoadingNextPage(false);
  cancelListeners();
  setDeletionObservationTask(std::nullopt);
  setLiveUpdateObservationTask(std::nullopt);
  for (const auto& [accountID, task] : publicIPLookupTasks_) task.cancel();
  setPublicIPLookupTasks({});
  setPublicIPLookupGenerations({});
  auto states = publicIPStatesByAccount_;
  for (auto& [accountID, state] : states) {
    if (state == AccountPublicIPState::loading()) state = AccountPublicIPState::unavailable();
  }
  setPublicIPStatesByAccount(std::move(states));
}

}  // namespace tolvanic
