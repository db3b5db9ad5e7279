#include "ui/workspace/mail_workspace_view_model.h"

#include "ui/workspace/mail_workspace_aggregates.h"

namespace tolvanic {

namespace {

// The real monotonic timer, shared by every model built without a sleeper of its own.
Sleeper& steadySleeper() {
  static SteadyTimerSleeper sleeper;
  return sleeper;
}

}  // namespace

MailWorkspaceViewModel::MailWorkspaceViewModel(std::shared_ptr<MailWorkspaceLoading> loading,
                                               const MailWorkspaceAccountPaneLayoutProviding* layoutState,
                                               std::chrono::milliseconds searchDebounceInterval, GuiExecutor gui,
                                               QObject* parent)
    : MailWorkspaceViewModel(std::move(loading), layoutState, searchDebounceInterval, gui, steadySleeper(), parent) {}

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
MailWorkspaceViewModel::~MailWorkspaceViewModel() { cancelListeners(); }

void MailWorkspaceViewModel::setAccounts(std::vector<MailAccount> value) {
  if (storeIfChanged(accounts_, std::move(value))) emit accountsChanged();
}

void MailWorkspaceViewModel::setAccountScope(AccountScope value) {
  if (storeIfChanged(accountScope_, std::move(value))) emit accountScopeChanged();
}

void MailWorkspaceViewModel::setDeletionObservationTask(std::optional<TaskHandle<void>> value) {
  if (storeIfChanged(deletionObservationTask_, std::move(value))) emit deletionObservationTaskChanged();
}

void MailWorkspaceViewModel::setLiveUpdateObservationTask(std::optional<TaskHandle<void>> value) {
  if (storeIfChanged(liveUpdateObservationTask_, std::move(value))) emit liveUpdateObservationTaskChanged();
}

void MailWorkspaceViewModel::setMailboxesByAccount(std::map<Uuid, CachedMailboxCatalog> value) {
  if (storeIfChanged(mailboxesByAccount_, std::move(value))) emit mailboxesByAccountChanged();
}

void MailWorkspaceViewModel::setDirectoryState(MailWorkspaceDirectoryState value) {
  if (storeIfChanged(directoryState_, std::move(value))) emit directoryStateChanged();
}

void MailWorkspaceViewModel::setLastCatalogRefreshOutcome(std::optional<MailboxCatalogRefreshOutcome> value) {
  if (storeIfChanged(lastCatalogRefreshOutcome_, std::move(value))) emit lastCatalogRefreshOutcomeChanged();
}

void MailWorkspaceViewModel::setPublicIPStatesByAccount(std::map<Uuid, AccountPublicIPState> value) {
  if (storeIfChanged(publicIPStatesByAccount_, std::move(value))) emit publicIPStatesByAccountChanged();
}

void MailWorkspaceViewModel::setPublicIPLookupTasks(std::map<Uuid, TaskHandle<void>> value) {
  publicIPLookupTasks_ = std::move(value);
  emit publicIPLookupTasksChanged();
}

void MailWorkspaceViewModel::setPublicIPLookupGenerations(std::map<Uuid, std::int64_t> value) {
  publicIPLookupGenerations_ = std::move(value);
  emit publicIPLookupGenerationsChanged();
}

void MailWorkspaceViewModel::setMailboxTarget(MailboxTarget value) {
  if (storeIfChanged(mailboxTarget_, std::move(value))) emit mailboxTargetChanged();
}

void MailWorkspaceViewModel::setMessageListState(MailWorkspaceMessageListState value) {
  if (!storeIfChanged(messageListState_, std::move(value))) return;
  messageListChange_ = MailWorkspaceMessageListChange::reset();
  emit messageListStateChanged();
}

void MailWorkspaceViewModel::appendMessageListItems(std::vector<AggregatedMessageItem> items,
                                                    std::optional<MessageCursor> nextCursor) {
  auto* loaded = std::get_if<MailWorkspaceMessageListState::Loaded>(&messageListState_.value);
  if (!loaded) {
    setMessageListState(MailWorkspaceMessageListState::loaded(std::move(items), std::move(nextCursor)));
    return;
  }
  const std::size_t first = loaded->items.size();
  loaded->items.insert(loaded->items.end(), std::make_move_iterator(items.begin()),
                       std::make_move_iterator(items.end()));
  loaded->nextCursor = std::move(nextCursor);
  messageListChange_ = MailWorkspaceMessageListChange::rowsAppended(first, loaded->items.size() - first);
  emit messageListStateChanged();
}

void MailWorkspaceViewModel::setMessageListItem(std::size_t row, AggregatedMessageItem item) {
  auto* loaded = std::get_if<MailWorkspaceMessageListState::Loaded>(&messageListState_.value);
  if (!loaded || row >= loaded->items.size()) return;
  loaded->items[row] = std::move(item);
  messageListChange_ = MailWorkspaceMessageListChange::rowChanged(row);
  emit messageListStateChanged();
}

void MailWorkspaceViewModel::setCurrentPage(int value) {
  if (storeIfChanged(currentPage_, std::move(value))) emit currentPageChanged();
}

void MailWorkspaceViewModel::setIsLoadingNextPage(bool value) {
  if (storeIfChanged(isLoadingNextPage_, std::move(value))) emit isLoadingNextPageChanged();
}

void MailWorkspaceViewModel::setSearchText(std::optional<std::string> value) {
  if (optionalTextEquals(searchText_, value)) {
    searchText_ = std::move(value);
    return;
  }
  searchText_ = std::move(value);
  emit searchTextChanged();
}

void MailWorkspaceViewModel::setFilter(MessageFilter value) {
  if (storeIfChanged(filter_, std::move(value))) emit filterChanged();
}

void MailWorkspaceViewModel::setSort(MessageSort value) {
  if (storeIfChanged(sort_, std::move(value))) emit sortChanged();
}

void MailWorkspaceViewModel::setSearchDebounceTask(std::optional<TaskHandle<void>> value) {
  if (storeIfChanged(searchDebounceTask_, std::move(value))) emit searchDebounceTaskChanged();
}

void MailWorkspaceViewModel::setLastMessageRefreshStatus(std::optional<MailWorkspaceRefreshStatus> value) {
  if (storeIfChanged(lastMessageRefreshStatus_, std::move(value))) emit lastMessageRefreshStatusChanged();
}

void MailWorkspaceViewModel::setLastAggregateRefreshResult(std::optional<MailRefreshAggregateResult> value) {
  lastAggregateRefreshResult_ = std::move(value);
  emit lastAggregateRefreshResultChanged();
}

void MailWorkspaceViewModel::setLastListQueryFailure(std::optional<MailboxOperationFailure> value) {
  if (storeIfChanged(lastListQueryFailure_, std::move(value))) emit lastListQueryFailureChanged();
}

void MailWorkspaceViewModel::setSelectedMessageKey(std::optional<MessageKey> value) {
  if (storeIfChanged(selectedMessageKey_, std::move(value))) emit selectedMessageKeyChanged();
}

void MailWorkspaceViewModel::setSelectedMessageItem(std::optional<AggregatedMessageItem> value) {
  if (storeIfChanged(selectedMessageItem_, std::move(value))) emit selectedMessageItemChanged();
}

void MailWorkspaceViewModel::setMessageBody(std::optional<MessageBody> value) {
  if (storeIfChanged(messageBody_, std::move(value))) emit messageBodyChanged();
}

void MailWorkspaceViewModel::setConversationMessages(std::vector<MailWorkspaceConversationMessage> value) {
  if (storeIfChanged(conversationMessages_, std::move(value))) emit conversationMessagesChanged();
}

void MailWorkspaceViewModel::setBodyState(MailWorkspaceBodyState value) {
  if (storeIfChanged(bodyState_, std::move(value))) emit bodyStateChanged();
}

void MailWorkspaceViewModel::setIsPerformingMessageMutation(bool value) {
  if (storeIfChanged(isPerformingMessageMutation_, std::move(value))) emit isPerformingMessageMutationChanged();
}

void MailWorkspaceViewModel::setMessageMutationFailure(std::optional<MailboxOperationFailure> value) {
  if (storeIfChanged(messageMutationFailure_, std::move(value))) emit messageMutationFailureChanged();
}

void MailWorkspaceViewModel::setAutomaticReadTasks(std::unordered_map<MessageKey, TaskHandle<void>> value) {
  automaticReadTasks_ = std::move(value);
  emit automaticReadTasksChanged();
}

void MailWorkspaceViewModel::setMailboxCatalog(const Uuid& accountID, CachedMailboxCatalog catalog) {
  mailboxesByAccount_[accountID] = std::move(catalog);
  emit mailboxesByAccountChanged();
}

void MailWorkspaceViewModel::removeMailboxCatalog(const Uuid& accountID) {
  mailboxesByAccount_.erase(accountID);
  emit mailboxesByAccountChanged();
}

void MailWorkspaceViewModel::setPublicIPState(const Uuid& accountID, AccountPublicIPState state) {
  publicIPStatesByAccount_[accountID] = std::move(state);
  emit publicIPStatesByAccountChanged();
}

void MailWorkspaceViewModel::setPublicIPLookupTask(const Uuid& accountID, std::optional<TaskHandle<void>> task) {
  if (task) {
    publicIPLookupTasks_[accountID] = std::move(*task);
  } else {
    publicIPLookupTasks_.erase(accountID);
  }
  emit publicIPLookupTasksChanged();
}

void MailWorkspaceViewModel::setPublicIPLookupGeneration(const Uuid& accountID, std::int64_t generation) {
  publicIPLookupGenerations_[accountID] = generation;
  emit publicIPLookupGenerationsChanged();
}

void MailWorkspaceViewModel::setAutomaticReadTask(const MessageKey& key, std::optional<TaskHandle<void>> task) {
  if (task) {
    automaticReadTasks_.insert_or_assign(key, std::move(*task));
  } else {
    automaticReadTasks_.erase(key);
  }
  emit automaticReadTasksChanged();
}

}  // namespace tolvanic

namespace tolvanic {

bool MailWorkspaceViewModel::TaskContext::current() const {
  if (token.isCancelled() || !model) return false;
  return !guard || ((*model).*guard)().generation() == generation;
}

MailWorkspaceAggregateRefreshState MailWorkspaceViewModel::aggregateRefreshState() const {
  return tolvanic::aggregateRefreshState(lastAggregateRefreshResult_);
}

MailWorkspaceAggregateUnreadCount MailWorkspaceViewModel::aggregateUnreadCount(AggregatableMailboxRole role) const {
  return tolvanic::aggregateUnreadCount(accounts_, mailboxesByAccount_, role);
}

MailWorkspaceQueryCapabilities MailWorkspaceViewModel::queryCapabilities() const {
  const bool any = !accounts_.empty();
  return {any, any, any, MailWorkspaceSearchScope::localCache};
}

std::vector<AggregatedMessageItem> MailWorkspaceViewModel::visibleMessageItems() const {
  if (const auto* loaded = std::get_if<MailWorkspaceMessageListState::Loaded>(&messageListState_.value)) {
    return loaded->items;
  }
  return {};
}

bool MailWorkspaceViewModel::hasNextPage() const {
  const auto* loaded = std::get_if<MailWorkspaceMessageListState::Loaded>(&messageListState_.value);
  return loaded && loaded->nextCursor.has_value();
}

MailWorkspaceAccountPaneMode MailWorkspaceViewModel::preferredPaneMode() const {
  return layoutState_ ? layoutState_->preferredMode() : MailWorkspaceAccountPaneMode::expanded;
}

MailWorkspaceAccountPaneMode MailWorkspaceViewModel::effectivePaneMode() const {
  return layoutState_ ? layoutState_->effectiveMode() : MailWorkspaceAccountPaneMode::expanded;
}

}  // namespace tolvanic
