#pragma once
// The main window's state model: accounts and scope, catalogues, the mailbox target, the message list, the
// selection and its reader, exit addresses and message changes. It keeps no data of its own: everything comes
// through MailWorkspaceLoading, and each stream of asynchronous work is fenced by a GenerationGuard so that late
// answers of superseded requests are dropped.
//
// Contract:
// - Lives on the GUI thread; every operation is called there and every task it starts runs there, leaving it only
//   while awaiting the loader. No locks: between two awaits a task's section runs uninterrupted.
// - A setter stores an equal value (by the property's own equality) without a signal and signals otherwise; an
//   in-place edit of a map always signals.
// - Tasks hold the model weakly; destroying the model cancels nothing, and a task that outlives it applies nothing.
// - Only a task's own cancellation is dropped silently. Any other error, an abort raised inside the core included,
//   is classified (MailboxOperationFailure) and shown, so no state stays loading for ever.

#include <QObject>
#include <QPointer>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "async/task.h"
#include "common/text.h"
#include "coordinator_faces/mail_workspace_loading.h"
#include "ui/support/gui_executor.h"
#include "ui/workspace/account_pane_layout_providing.h"
#include "ui/workspace/generation_guard.h"
#include "ui/workspace/mail_workspace_states.h"

namespace tolvanic {

class MailWorkspaceViewModel : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds defaultSearchDebounceInterval{250};

  // Stores its arguments and the initial state; starts nothing and loads nothing. `layoutState` may be null and
  // must otherwise outlive the model; `gui` runs the model's tasks.
  MailWorkspaceViewModel(std::shared_ptr<MailWorkspaceLoading> loading,
                         const MailWorkspaceAccountPaneLayoutProviding* layoutState,
                         std::chrono::milliseconds searchDebounceInterval, GuiExecutor gui, QObject* parent = nullptr);
  ~MailWorkspaceViewModel() override;

  std::chrono::milliseconds searchDebounceInterval() const { return searchDebounceInterval_; }

  // Observable properties.
  const std::vector<MailAccount>& accounts() const { return accounts_; }
  const AccountScope& accountScope() const { return accountScope_; }
  const std::optional<TaskHandle<void>>& deletionObservationTask() const { return deletionObservationTask_; }
  const std::optional<TaskHandle<void>>& liveUpdateObservationTask() const { return liveUpdateObservationTask_; }
  const std::map<Uuid, CachedMailboxCatalog>& mailboxesByAccount() const { return mailboxesByAccount_; }
  const MailWorkspaceDirectoryState& directoryState() const { return directoryState_; }
  const std::optional<MailboxCatalogRefreshOutcome>& lastCatalogRefreshOutcome() const {
    return lastCatalogRefreshOutcome_;
  }
  const std::map<Uuid, AccountPublicIPState>& publicIPStatesByAccount() const { return publicIPStatesByAccount_; }
  const std::map<Uuid, TaskHandle<void>>& publicIPLookupTasks() const { return publicIPLookupTasks_; }
  const std::map<Uuid, std::int64_t>& publicIPLookupGenerations() const { return publicIPLookupGenerations_; }
  const MailboxTarget& mailboxTarget() const { return mailboxTarget_; }
  const MailWorkspaceMessageListState& messageListState() const { return messageListState_; }
  const int& currentPage() const { return currentPage_; }
  const bool& isLoadingNextPage() const { return isLoadingNextPage_; }
  const std::optional<std::string>& searchText() const { return searchText_; }
  const MessageFilter& filter() const { return filter_; }
  const MessageSort& sort() const { return sort_; }
  const std::optional<TaskHandle<void>>& searchDebounceTask() const { return searchDebounceTask_; }
  const std::optional<MailWorkspaceRefreshStatus>& lastMessageRefreshStatus() const {
    return lastMessageRefreshStatus_;
  }
  const std::optional<MailRefreshAggregateResult>& lastAggregateRefreshResult() const {
    return lastAggregateRefreshResult_;
  }
  const std::optional<MailboxOperationFailure>& lastListQueryFailure() const { return lastListQueryFailure_; }
  const std::optional<MessageKey>& selectedMessageKey() const { return selectedMessageKey_; }
  const std::optional<AggregatedMessageItem>& selectedMessageItem() const { return selectedMessageItem_; }
  const std::optional<MessageBody>& messageBody() const { return messageBody_; }
  const std::vector<MailWorkspaceConversationMessage>& conversationMessages() const { return conversationMessages_; }
  const MailWorkspaceBodyState& bodyState() const { return bodyState_; }
  const bool& isPerformingMessageMutation() const { return isPerformingMessageMutation_; }
  const std::optional<MailboxOperationFailure>& messageMutationFailure() const { return messageMutationFailure_; }
  const std::unordered_map<MessageKey, TaskHandle<void>>& automaticReadTasks() const { return automaticReadTasks_; }

  void setAccounts(std::vector<MailAccount> value);
  void setAccountScope(AccountScope value);
  void setDeletionObservationTask(std::optional<TaskHandle<void>> value);
  void setLiveUpdateObservationTask(std::optional<TaskHandle<void>> value);
  void setMailboxesByAccount(std::map<Uuid, CachedMailboxCatalog> value);
  void setDirectoryState(MailWorkspaceDirectoryState value);
  void setLastCatalogRefreshOutcome(std::optional<MailboxCatalogRefreshOutcome> value);
  void setPublicIPStatesByAccount(std::map<Uuid, AccountPublicIPState> value);
  void setPublicIPLookupTasks(std::map<Uuid, TaskHandle<void>> value);
  void setPublicIPLookupGenerations(std::map<Uuid, std::int64_t> value);
  void setMailboxTarget(MailboxTarget value);
  void setMessageListState(MailWorkspaceMessageListState value);
  void setCurrentPage(int value);
  void setIsLoadingNextPage(bool value);
  void setSearchText(std::optional<std::string> value);
  void setFilter(MessageFilter value);
  void setSort(MessageSort value);
  void setSearchDebounceTask(std::optional<TaskHandle<void>> value);
  void setLastMessageRefreshStatus(std::optional<MailWorkspaceRefreshStatus> value);
  void setLastAggregateRefreshResult(std::optional<MailRefreshAggregateResult> value);
  void setLastListQueryFailure(std::optional<MailboxOperationFailure> value);
  void setSelectedMessageKey(std::optional<MessageKey> value);
  void setSelectedMessageItem(std::optional<AggregatedMessageItem> value);
  void setMessageBody(std::optional<MessageBody> value);
  void setConversationMessages(std::vector<MailWorkspaceConversationMessage> value);
  void setBodyState(MailWorkspaceBodyState value);
  void setIsPerformingMessageMutation(bool value);
  void setMessageMutationFailure(std::optional<MailboxOperationFailure> value);
  void setAutomaticReadTasks(std::unordered_map<MessageKey, TaskHandle<void>> value);

  // In-place edits of the map properties; each always signals.
  void setMailboxCatalog(const Uuid& accountID, CachedMailboxCatalog catalog);
  void removeMailboxCatalog(const Uuid& accountID);
  void setPublicIPState(const Uuid& accountID, AccountPublicIPState state);
  void setPublicIPLookupTask(const Uuid& accountID, std::optional<TaskHandle<void>> task);
  void setPublicIPLookupGeneration(const Uuid& accountID, std::int64_t generation);
  void setAutomaticReadTask(const MessageKey& key, std::optional<TaskHandle<void>> task);

  // Derived values.
  MailWorkspaceAggregateRefreshState aggregateRefreshState() const;
  MailWorkspaceAggregateUnreadCount aggregateUnreadCount(AggregatableMailboxRole role) const;
  MailWorkspaceQueryCapabilities queryCapabilities() const;
  std::vector<AggregatedMessageItem> visibleMessageItems() const;
  bool hasNextPage() const;
  MailWorkspaceAccountPaneMode preferredPaneMode() const;
  MailWorkspaceAccountPaneMode effectivePaneMode() const;

  // The fences, one per stream.
  using GuardAccessor = GenerationGuard& (MailWorkspaceViewModel::*)();
  GenerationGuard& directoryGuard() { return directoryGuard_; }
  GenerationGuard& messageRefreshGuard() { return messageRefreshGuard_; }
  GenerationGuard& queryGuard() { return queryGuard_; }
  GenerationGuard& bodyGuard() { return bodyGuard_; }
  GenerationGuard& messageMutationGuard() { return messageMutationGuard_; }

  // The one way the model's operations start work. The caller has advanced `guard` and set the visible state.
  // Runs `work(loading, token)` (returning asio::awaitable<T>) in a GUI task that holds the model weakly and is
  // tracked by the guard; then, only while the task is not cancelled, the model exists and the guard's generation is
  // still the one captured here, calls `apply(model, value)`, or `fail(model, failure)` with the error classified.
  template <typename Work, typename Apply, typename Fail>
  TaskHandle<void> startFencedTask(GuardAccessor guard, Work work, Apply apply, Fail fail);

 signals:
  void accountsChanged();
  void accountScopeChanged();
  void deletionObservationTaskChanged();
  void liveUpdateObservationTaskChanged();
  void mailboxesByAccountChanged();
  void directoryStateChanged();
  void lastCatalogRefreshOutcomeChanged();
  void publicIPStatesByAccountChanged();
  void publicIPLookupTasksChanged();
  void publicIPLookupGenerationsChanged();
  void mailboxTargetChanged();
  void messageListStateChanged();
  void currentPageChanged();
  void isLoadingNextPageChanged();
  void searchTextChanged();
  void filterChanged();
  void sortChanged();
  void searchDebounceTaskChanged();
  void lastMessageRefreshStatusChanged();
  void lastAggregateRefreshResultChanged();
  void lastListQueryFailureChanged();
  void selectedMessageKeyChanged();
  void selectedMessageItemChanged();
  void messageBodyChanged();
  void conversationMessagesChanged();
  void bodyStateChanged();
  void isPerformingMessageMutationChanged();
  void messageMutationFailureChanged();
  void automaticReadTasksChanged();

 private:
  template <typename T>
  static bool storeIfChanged(T& stored, T value) {
    const bool changed = !(stored == value);
    stored = std::move(value);
    return changed;
  }

  template <typename Work, typename Apply, typename Fail>
  static asio::awaitable<void> runFenced(QPointer<MailWorkspaceViewModel> model,
                                         std::shared_ptr<MailWorkspaceLoading> loading, GuardAccessor guard,
                                         std::int64_t generation, CancellationToken token, Work work, Apply apply,
                                         Fail fail);

  const std::shared_ptr<MailWorkspaceLoading> loading_;
  const MailWorkspaceAccountPaneLayoutProviding* const layoutState_;
  const std::chrono::milliseconds searchDebounceInterval_;
  const GuiExecutor gui_;

  std::vector<MailAccount> accounts_;
  AccountScope accountScope_ = AccountScope::allAccounts();
  std::optional<TaskHandle<void>> deletionObservationTask_ = std::nullopt;
  std::optional<TaskHandle<void>> liveUpdateObservationTask_ = std::nullopt;
  std::map<Uuid, CachedMailboxCatalog> mailboxesByAccount_;
  MailWorkspaceDirectoryState directoryState_ = MailWorkspaceDirectoryState::idle();
  std::optional<MailboxCatalogRefreshOutcome> lastCatalogRefreshOutcome_ = std::nullopt;
  std::map<Uuid, AccountPublicIPState> publicIPStatesByAccount_;
  std::map<Uuid, TaskHandle<void>> publicIPLookupTasks_;
  std::map<Uuid, std::int64_t> publicIPLookupGenerations_;
  MailboxTarget mailboxTarget_ = MailboxTarget::aggregate(AggregatableMailboxRole::inbox);
  MailWorkspaceMessageListState messageListState_ = MailWorkspaceMessageListState::idle();
  int currentPage_ = 0;
  bool isLoadingNextPage_ = false;
  std::optional<std::string> searchText_ = std::nullopt;
  MessageFilter filter_ = MessageFilter::none;
  MessageSort sort_ = MessageSort::newestFirst;
  std::optional<TaskHandle<void>> searchDebounceTask_ = std::nullopt;
  std::optional<MailWorkspaceRefreshStatus> lastMessageRefreshStatus_ = std::nullopt;
  std::optional<MailRefreshAggregateResult> lastAggregateRefreshResult_ = std::nullopt;
  std::optional<MailboxOperationFailure> lastListQueryFailure_ = std::nullopt;
  std::optional<MessageKey> selectedMessageKey_ = std::nullopt;
  std::optional<AggregatedMessageItem> selectedMessageItem_ = std::nullopt;
  std::optional<MessageBody> messageBody_ = std::nullopt;
  std::vector<MailWorkspaceConversationMessage> conversationMessages_;
  MailWorkspaceBodyState bodyState_ = MailWorkspaceBodyState::idle();
  bool isPerformingMessageMutation_ = false;
  std::optional<MailboxOperationFailure> messageMutationFailure_ = std::nullopt;
  std::unordered_map<MessageKey, TaskHandle<void>> automaticReadTasks_;

  GenerationGuard directoryGuard_;
  GenerationGuard messageRefreshGuard_;
  GenerationGuard queryGuard_;
  GenerationGuard bodyGuard_;
  GenerationGuard messageMutationGuard_;
};

template <typename Work, typename Apply, typename Fail>
TaskHandle<void> MailWorkspaceViewModel::startFencedTask(GuardAccessor guard, Work work, Apply apply, Fail fail) {
  const std::int64_t generation = (this->*guard)().generation();
  QPointer<MailWorkspaceViewModel> self(this);
  auto loading = loading_;
  auto body = [self, loading, guard, generation, work = std::move(work), apply = std::move(apply),
               fail = std::move(fail)](CancellationToken token) mutable {
    return runFenced(self, loading, guard, generation, token, std::move(work), std::move(apply), std::move(fail));
  };
  auto task = spawn(gui_, {}, std::move(body));
  auto handle = task.handle();
  task.detach("workspace task");
  (this->*guard)().track(handle);
  return handle;
}

template <typename Work, typename Apply, typename Fail>
asio::awaitable<void> MailWorkspaceViewModel::runFenced(QPointer<MailWorkspaceViewModel> model,
                                                        std::shared_ptr<MailWorkspaceLoading> loading,
                                                        GuardAccessor guard, std::int64_t generation,
                                                        CancellationToken token, Work work, Apply apply, Fail fail) {
  using Awaitable = decltype(work(*loading, token));
  using T = typename detail::AwaitableValue<Awaitable>::type;
  std::optional<detail::TaskValue<T>> value;
  std::exception_ptr error;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await work(*loading, token);
      value.emplace();
    } else {
      value.emplace(co_await work(*loading, token));
    }
  } catch (...) {
    error = std::current_exception();
  }
  // The fence: this task's own cancellation, a model that is gone, or a newer request all drop the answer.
  if (token.isCancelled() || !model || ((*model).*guard)().generation() != generation) co_return;
  if (error) {
    fail(*model, classifyMailboxOperationFailure(error));
  } else if constexpr (std::is_void_v<T>) {
    apply(*model);
  } else {
    apply(*model, std::move(*value));
  }
}

}  // namespace tolvanic
