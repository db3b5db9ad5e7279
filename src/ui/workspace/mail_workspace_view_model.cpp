/*
 * Stores the model's state and derives the values the views read from it. A setter writes into the
 * helper area that owns the value and then emits that property's signal, so a slot connected
 * directly reads the new value. List edits also record which rows moved, and they do so before the
 * signal. The const methods compute on each call from the stored accounts, sync statuses, refresh
 * result and list state, and cache nothing. The task context's check ties asynchronous work to
 * this state: it tells a task whether it may still write.
 */
#include "ui/workspace/mail_workspace_view_model.h"

#include <algorithm>

#include "ui/workspace/mail_workspace_aggregates.h"

namespace tolvanic {

// Delegates with the shared steady timer as sleeper, so both constructors initialise the members
// in one place.
MailWorkspaceViewModel::MailWorkspaceViewModel(std::shared_ptr<MailWorkspaceLoading> loading,
                                               const MailWorkspaceAccountPaneLayoutProviding* layoutState,
                                               std::chrono::milliseconds searchDebounceInterval, GuiExecutor gui,
                                               QObject* parent)
    : MailWorkspaceViewModel(std::move(loading), layoutState, searchDebounceInterval, gui, steadyTimerSleeper(),
                             parent) {}

// The sleeper is kept as a reference and the layout state as a plain pointer; the model owns
// neither.
MailWorkspaceViewModel::MailWorkspaceViewModel(std::shared_ptr<MailWorkspaceLoading> loading,
                                               const MailWorkspaceAccountPaneLayoutProviding* layoutState,
                                               std::chrono::milliseconds searchDebounceInterval, GuiExecutor gui,
                                               Sleeper& sleeper, QObject* parent)
    : QObject(parent),
      loading_(std::move(loading)),
      layoutState_(layoutState),
      searchDebounceInterval_(searchDebounceInterval),
      gui_(gui),
      sleeper_(sleeper) {}

// Tasks hold the model weakly and find it gone; only the listeners, which would otherwise run for ever, are
// stopped. An automatic read in flight still reaches the server.
MailWorkspaceViewModel::~MailWorkspaceViewModel() { accountArea_.cancelListeners(); }

// storeIfChanged compares before it moves the new value in, and the signal follows the store. The
// setters below that use it work the same way.
void MailWorkspaceViewModel::setAccounts(std::vector<MailAccount> value) {
  if (storeIfChanged(accountArea_.accounts, std::move(value))) emit accountsChanged();
}

void MailWorkspaceViewModel::setAccountScope(AccountScope value) {
  if (storeIfChanged(accountArea_.scope, std::move(value))) emit accountScopeChanged();
}

void MailWorkspaceViewModel::setDeletionObservationTask(std::optional<TaskHandle<void>> value) {
  accountArea_.deletionObservationTask = std::move(value);
}

void MailWorkspaceViewModel::setLiveUpdateObservationTask(std::optional<TaskHandle<void>> value) {
  accountArea_.liveUpdateObservationTask = std::move(value);
}

void MailWorkspaceViewModel::setMailboxesByAccount(std::map<Uuid, CachedMailboxCatalog> value) {
  if (storeIfChanged(directoryArea_.mailboxesByAccount, std::move(value))) emit mailboxesByAccountChanged();
}

void MailWorkspaceViewModel::setDirectoryState(MailWorkspaceDirectoryState value) {
  if (storeIfChanged(directoryArea_.state, std::move(value))) emit directoryStateChanged();
}

void MailWorkspaceViewModel::setLastCatalogRefreshOutcome(std::optional<MailboxCatalogRefreshOutcome> value) {
  if (storeIfChanged(directoryArea_.lastRefreshOutcome, std::move(value))) emit lastCatalogRefreshOutcomeChanged();
}

void MailWorkspaceViewModel::setPublicIPStatesByAccount(std::map<Uuid, AccountPublicIPState> value) {
  if (storeIfChanged(exitArea_.statesByAccount, std::move(value))) emit publicIPStatesByAccountChanged();
}

void MailWorkspaceViewModel::setPublicIPLookupTasks(std::map<Uuid, TaskHandle<void>> value) {
  exitArea_.lookupTasks = std::move(value);
}

void MailWorkspaceViewModel::setPublicIPLookupGenerations(std::map<Uuid, std::int64_t> value) {
  exitArea_.lookupGenerations = std::move(value);
}

void MailWorkspaceViewModel::setMailboxTarget(MailboxTarget value) {
  if (storeIfChanged(listArea_.target, std::move(value))) emit mailboxTargetChanged();
}

// An equal state returns early and leaves the recorded change as it was, since no signal follows
// that would make a view read it.
void MailWorkspaceViewModel::setMessageListState(MailWorkspaceMessageListState value) {
  if (!storeIfChanged(listArea_.state, std::move(value))) return;
  listArea_.change = MailWorkspaceMessageListChange::reset();
  emit messageListStateChanged();
}

void MailWorkspaceViewModel::appendMessageListItems(std::vector<AggregatedMessageItem> items,
                                                    std::optional<MessageCursor> nextCursor) {
  // A list that is idle, loading or failed has no rows to extend, so the items become a fresh
  // loaded state. That path goes through the setter and is therefore told as a reset, not as
  // appended rows.
  auto* loaded = std::get_if<MailWorkspaceMessageListState::Loaded>(&listArea_.state.value);
  if (!loaded) {
    setMessageListState(MailWorkspaceMessageListState::loaded(std::move(items), std::move(nextCursor)));
    return;
  }
  // Must be read before the insert, because the old size is the index of the first new row. With
  // 100 rows shown and 40 arriving, first is 100 and the count below is 140 - 100 = 40.
  const std::size_t first = loaded->items.size();
  loaded->items.insert(loaded->items.end(), std::make_move_iterator(items.begin()),
                       std::make_move_iterator(items.end()));
  // The cursor is replaced even when no items came, so an empty last page still ends the paging;
  // that change is told with a count of 0.
  loaded->nextCursor = std::move(nextCursor);
  listArea_.change = MailWorkspaceMessageListChange::rowsAppended(first, loaded->items.size() - first);
  // A slot may replace the list state during this signal, which would leave the loaded pointer
  // dangling, so nothing may use it after this line.
  emit messageListStateChanged();
}

void MailWorkspaceViewModel::setMessageListItem(std::size_t row, AggregatedMessageItem item) {
  auto* loaded = std::get_if<MailWorkspaceMessageListState::Loaded>(&listArea_.state.value);
  // Rows count from 0: in a list of 5 rows, row 4 is replaced and row 5 is ignored without a
  // signal.
  if (!loaded || row >= loaded->items.size()) return;
  loaded->items[row] = std::move(item);
  listArea_.change = MailWorkspaceMessageListChange::rowChanged(row);
  emit messageListStateChanged();
}

void MailWorkspaceViewModel::setCurrentPage(int value) {
  if (storeIfChanged(listArea_.currentPage, std::move(value))) emit currentPageChanged();
}

void MailWorkspaceViewModel::setIsLoadingNextPage(bool value) {
  if (storeIfChanged(listArea_.isLoadingNextPage, std::move(value))) emit isLoadingNextPageChanged();
}

void MailWorkspaceViewModel::setSearchText(std::optional<std::string> value) {
  // Equality is decided by optionalTextEquals rather than by ==. A text it calls equal still
  // replaces the stored one, but without a signal.
  if (optionalTextEquals(listArea_.searchText, value)) {
    listArea_.searchText = std::move(value);
    return;
  }
  listArea_.searchText = std::move(value);
  emit searchTextChanged();
}

void MailWorkspaceViewModel::setFilter(MessageFilter value) {
  if (storeIfChanged(listArea_.filter, std::move(value))) emit filterChanged();
}

void MailWorkspaceViewModel::setSort(MessageSort value) {
  if (storeIfChanged(listArea_.sort, std::move(value))) emit sortChanged();
}

void MailWorkspaceViewModel::setSearchDebounceTask(std::optional<TaskHandle<void>> value) {
  listArea_.searchDebounceTask = std::move(value);
}

void MailWorkspaceViewModel::setLastMessageRefreshStatus(std::optional<MailWorkspaceRefreshStatus> value) {
  if (storeIfChanged(listArea_.lastRefreshStatus, std::move(value))) emit lastMessageRefreshStatusChanged();
}

// Stored without a comparison, so setting the same result twice signals twice.
void MailWorkspaceViewModel::setLastAggregateRefreshResult(std::optional<MailRefreshAggregateResult> value) {
  listArea_.lastAggregateRefreshResult = std::move(value);
  emit lastAggregateRefreshResultChanged();
}

void MailWorkspaceViewModel::setLastListQueryFailure(std::optional<MailboxOperationFailure> value) {
  if (storeIfChanged(listArea_.lastQueryFailure, std::move(value))) emit lastListQueryFailureChanged();
}

// The key and its row are stored and signalled separately, so a slot on this signal may still read
// the previous selectedMessageItem().
void MailWorkspaceViewModel::setSelectedMessageKey(std::optional<MessageKey> value) {
  if (storeIfChanged(readerArea_.selectedMessageKey, std::move(value))) emit selectedMessageKeyChanged();
}

void MailWorkspaceViewModel::setSelectedMessageItem(std::optional<AggregatedMessageItem> value) {
  if (storeIfChanged(readerArea_.selectedMessageItem, std::move(value))) emit selectedMessageItemChanged();
}

void MailWorkspaceViewModel::setMessageBody(SharedMessageBody value) {
  if (storeIfChanged(readerArea_.messageBody, std::move(value))) emit messageBodyChanged();
}

void MailWorkspaceViewModel::setConversationMessages(std::vector<MailWorkspaceConversationMessage> value) {
  if (storeIfChanged(readerArea_.conversationMessages, std::move(value))) emit conversationMessagesChanged();
}

void MailWorkspaceViewModel::setBodyState(MailWorkspaceBodyState value) {
  if (storeIfChanged(readerArea_.bodyState, std::move(value))) emit bodyStateChanged();
}

void MailWorkspaceViewModel::setIsPerformingMessageMutation(bool value) {
  if (storeIfChanged(changeArea_.isPerformingMessageMutation, std::move(value)))
    emit isPerformingMessageMutationChanged();
}

// Leaves failureIsAutomaticRead alone: a slot that asks messageMutationFailureIsAutomaticRead()
// during this signal gets the flag as it stood at the call, so a caller that changes both has to
// set the flag first.
void MailWorkspaceViewModel::setMessageMutationFailure(std::optional<MailboxOperationFailure> value) {
  if (storeIfChanged(changeArea_.messageMutationFailure, std::move(value))) emit messageMutationFailureChanged();
}

void MailWorkspaceViewModel::setAutomaticReadTasks(std::unordered_map<MessageKey, TaskHandle<void>> value) {
  changeArea_.automaticReadTasks = std::move(value);
}

// Adds the account's entry when it has none, and replaces it otherwise.
void MailWorkspaceViewModel::setMailboxCatalog(const Uuid& accountID, CachedMailboxCatalog catalog) {
  directoryArea_.mailboxesByAccount[accountID] = std::move(catalog);
  emit mailboxesByAccountChanged();
}

// Erasing an account without a catalogue changes nothing but is signalled all the same.
void MailWorkspaceViewModel::removeMailboxCatalog(const Uuid& accountID) {
  directoryArea_.mailboxesByAccount.erase(accountID);
  emit mailboxesByAccountChanged();
}

void MailWorkspaceViewModel::setAccountSyncStatus(const Uuid& accountID, MailWorkspaceRefreshStatus status) {
  auto& stored = accountArea_.syncStatuses;
  // A repeated equal status ends here without a signal; an account's first status is stored and
  // signalled whatever it is.
  if (const auto found = stored.find(accountID); found != stored.end() && found->second == status) return;
  stored.insert_or_assign(accountID, std::move(status));
  emit accountSyncStatusesChanged();
}

void MailWorkspaceViewModel::setPublicIPState(const Uuid& accountID, AccountPublicIPState state) {
  exitArea_.statesByAccount[accountID] = std::move(state);
  emit publicIPStatesByAccountChanged();
}

// An empty task removes the entry, so the map holds no placeholder for an account without a
// lookup.
void MailWorkspaceViewModel::setPublicIPLookupTask(const Uuid& accountID, std::optional<TaskHandle<void>> task) {
  if (task) {
    exitArea_.lookupTasks[accountID] = std::move(*task);
  } else {
    exitArea_.lookupTasks.erase(accountID);
  }
}

void MailWorkspaceViewModel::setPublicIPLookupGeneration(const Uuid& accountID, std::int64_t generation) {
  exitArea_.lookupGenerations[accountID] = generation;
}

void MailWorkspaceViewModel::setAutomaticReadTask(const MessageKey& key, std::optional<TaskHandle<void>> task) {
  if (task) {
    changeArea_.automaticReadTasks.insert_or_assign(key, std::move(*task));
  } else {
    changeArea_.automaticReadTasks.erase(key);
  }
}

}  // namespace tolvanic

namespace tolvanic {

bool MailWorkspaceTaskContext::current() const {
  // The model has to be tested before the guard is reached, because the guard lives inside the
  // model and the weak pointer reads null once the model is destroyed.
  if (token.isCancelled() || !model) return false;
  // Without a guard, cancellation and the model's life alone decide, and the generation is not
  // looked at. With one, a task started at generation 4 stops being current as soon as the guard
  // stands at 5.
  return !guard || ((*model).*guard)().generation() == generation;
}

// A coroutine that ends at once. startTask's wrapper is a plain function that must return an
// awaitable, so it returns this one instead of calling the body.
asio::awaitable<void> nothingToServe() { co_return; }

MailWorkspaceAggregateRefreshState MailWorkspaceViewModel::aggregateRefreshState() const {
  // The namespace is spelled out because this member's name hides the free function of the same
  // name.
  return tolvanic::aggregateRefreshState(scopedAggregateRefreshResult());
}

std::optional<MailRefreshAggregateResult> MailWorkspaceViewModel::scopedAggregateRefreshResult() const {
  const auto& result = listArea_.lastAggregateRefreshResult;
  const auto& scoped = accountArea_.scope.accountID();
  // Without a refresh result there is nothing to narrow, and without a single scoped account the
  // whole result stands.
  if (!result || !scoped) return result;
  return resultOfAccount(*result, *scoped);
}

std::optional<MailRefreshAggregateResult> MailWorkspaceViewModel::accountsRefreshResult() const {
  // Works on a copy, so the stored result stays as the refresh left it. With no result and no sync
  // status the answer is empty, not a result without accounts.
  auto result = listArea_.lastAggregateRefreshResult;
  for (const auto& [accountID, status] : accountArea_.syncStatuses) {
    // An account listed as cancelled keeps that outcome, and its sync status is passed over. If
    // the refresh lists A as cancelled and both A and B have a status, only B's is merged in.
    if (result && std::find(result->cancelledAccountIDs.begin(), result->cancelledAccountIDs.end(), accountID) !=
                      result->cancelledAccountIDs.end())
      continue;
    // The first status merged when no refresh result exists starts from an empty result.
    result = withAccountOutcome(result.value_or(MailRefreshAggregateResult{}), accountID, status);
  }
  return result;
}

MailWorkspaceShownRefresh MailWorkspaceViewModel::shownRefresh() const {
  MailWorkspaceShownRefresh shown;
  shown.status = listedRefreshStatus(listArea_.lastRefreshStatus, listArea_.lastAggregateRefreshResult);
  // A mailbox refreshed on its own speaks for itself; otherwise the shown accounts' rows speak, also before the
  // list's own refresh has told anything (a selection clears what the list was told).
  std::optional<MailRefreshAggregateResult> result;
  if (listArea_.target.physicalKey() && shown.status) {
    result = scopedAggregateRefreshResult();
  } else {
    result = accountsRefreshResult();
    // accountsRefreshResult() covers every account with a status, so in the scope of one account
    // the others are taken out here.
    if (const auto& scoped = accountArea_.scope.accountID(); result && scoped)
      result = resultOfAccount(*result, *scoped);
  }
  // The state and the fallback reason come from the same narrowed result, so they speak of the
  // same accounts.
  shown.aggregate = tolvanic::aggregateRefreshState(result);
  shown.fallbackReason = sharedFallbackReason(result);
  return shown;
}

MailWorkspaceAggregateUnreadCount MailWorkspaceViewModel::aggregateUnreadCount(AggregatableMailboxRole role) const {
  return tolvanic::aggregateUnreadCount(accountArea_.accounts, directoryArea_.mailboxesByAccount, role);
}

MailWorkspaceQueryCapabilities MailWorkspaceViewModel::queryCapabilities() const {
  // One flag serves search, filter and sort alike: all three are on as soon as there is an
  // account, whatever the list state is.
  const bool any = !accountArea_.accounts.empty();
  return {any, any, any, MailWorkspaceSearchScope::localCache};
}

// Returns a copy of the rows. An empty answer does not tell a loaded list without messages from
// one that is idle, loading or failed; messageListState() does.
std::vector<AggregatedMessageItem> MailWorkspaceViewModel::visibleMessageItems() const {
  if (const auto* loaded = std::get_if<MailWorkspaceMessageListState::Loaded>(&listArea_.state.value)) {
    return loaded->items;
  }
  return {};
}

bool MailWorkspaceViewModel::hasNextPage() const {
  const auto* loaded = std::get_if<MailWorkspaceMessageListState::Loaded>(&listArea_.state.value);
  // The null test comes first, so a list that is not loaded has no next page.
  return loaded && loaded->nextCursor.has_value();
}

MailWorkspaceAccountPaneMode MailWorkspaceViewModel::preferredPaneMode() const {
  // Without a layout state the pane counts as expanded, here and in effectivePaneMode().
  return layoutState_ ? layoutState_->preferredMode() : MailWorkspaceAccountPaneMode::expanded;
}

MailWorkspaceAccountPaneMode MailWorkspaceViewModel::effectivePaneMode() const {
  return layoutState_ ? layoutState_->effectiveMode() : MailWorkspaceAccountPaneMode::expanded;
}

}  // namespace tolvanic
