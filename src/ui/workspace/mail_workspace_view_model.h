#pragma once
// The main window's state model: accounts and scope, catalogues, the mailbox target, the message list, the
// selection and its reader, exit addresses and message changes. It keeps no data of its own: everything comes
// through MailWorkspaceLoading, and each stream of asynchronous work is fenced by a GenerationGuard so that late
// answers of superseded requests are dropped. This class is the windows' face (properties, signals, operations);
// each area keeps its state and its tasks in a helper of its own (mail_workspace_areas.h).
//
// Contract:
// - Lives on the GUI thread; every operation is called there and every task it starts runs there, leaving it only
//   while awaiting the loader. No locks: between two awaits a task's section runs uninterrupted.
// - A setter stores an equal value (by the property's own equality) without a signal and signals otherwise; an
//   in-place edit of a map always signals. The task handles and lookup numbers are bookkeeping, readable for
//   tests and shutdown but without signals: their setters only store.
// - Tasks hold the model weakly; destroying the model cancels nothing, and a task that outlives it applies nothing
//   (one that had not begun yet does nothing at all).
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

#include "async/attempt.h"
#include "async/clock.h"
#include "async/task.h"
#include "common/notification_center.h"
#include "common/text.h"
#include "coordinator_faces/mail_workspace_loading.h"
#include "coordinator_faces/mailbox_operation_failure_classification.h"
#include "ui/support/gui_executor.h"
#include "ui/workspace/account_pane_layout_providing.h"
#include "ui/workspace/generation_guard.h"
#include "ui/workspace/mail_workspace_areas.h"
#include "ui/workspace/mail_workspace_states.h"
#include "ui/workspace/mail_workspace_task.h"

namespace tolvanic {

class MailWorkspaceViewModel : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds defaultSearchDebounceInterval{250};

  // Stores its arguments and the initial state; starts nothing and loads nothing. `layoutState` may be null and
  // must otherwise outlive the model; `gui` runs the model's tasks; the search debounce sleeps on `sleeper`, which
  // must outlive the model's tasks (the real monotonic timer when none is given).
  MailWorkspaceViewModel(std::shared_ptr<MailWorkspaceLoading> loading,
                         const MailWorkspaceAccountPaneLayoutProviding* layoutState,
                         std::chrono::milliseconds searchDebounceInterval, GuiExecutor gui, QObject* parent = nullptr);
  MailWorkspaceViewModel(std::shared_ptr<MailWorkspaceLoading> loading,
                         const MailWorkspaceAccountPaneLayoutProviding* layoutState,
                         std::chrono::milliseconds searchDebounceInterval, GuiExecutor gui, Sleeper& sleeper,
                         QObject* parent = nullptr);
  ~MailWorkspaceViewModel() override;

  std::chrono::milliseconds searchDebounceInterval() const { return searchDebounceInterval_; }
  // The executor of the model's tasks, for the views that show it.
  GuiExecutor gui() const { return gui_; }

  // Observable properties.
  const std::vector<MailAccount>& accounts() const { return accountArea_.accounts; }
  const AccountScope& accountScope() const { return accountArea_.scope; }
  // How each account's latest sync ended, whoever asked for it (this window, the scheduler, the INBOX watch, a save).
  const std::map<Uuid, MailWorkspaceRefreshStatus>& accountSyncStatuses() const { return accountArea_.syncStatuses; }
  const std::optional<TaskHandle<void>>& deletionObservationTask() const {
    return accountArea_.deletionObservationTask;
  }
  const std::optional<TaskHandle<void>>& liveUpdateObservationTask() const {
    return accountArea_.liveUpdateObservationTask;
  }
  const std::map<Uuid, CachedMailboxCatalog>& mailboxesByAccount() const { return directoryArea_.mailboxesByAccount; }
  const MailWorkspaceDirectoryState& directoryState() const { return directoryArea_.state; }
  const std::optional<MailboxCatalogRefreshOutcome>& lastCatalogRefreshOutcome() const {
    return directoryArea_.lastRefreshOutcome;
  }
  const std::map<Uuid, AccountPublicIPState>& publicIPStatesByAccount() const { return exitArea_.statesByAccount; }
  const std::map<Uuid, TaskHandle<void>>& publicIPLookupTasks() const { return exitArea_.lookupTasks; }
  const std::map<Uuid, std::int64_t>& publicIPLookupGenerations() const { return exitArea_.lookupGenerations; }
  const MailboxTarget& mailboxTarget() const { return listArea_.target; }
  const MailWorkspaceMessageListState& messageListState() const { return listArea_.state; }
  const int& currentPage() const { return listArea_.currentPage; }
  const bool& isLoadingNextPage() const { return listArea_.isLoadingNextPage; }
  const std::optional<std::string>& searchText() const { return listArea_.searchText; }
  const MessageFilter& filter() const { return listArea_.filter; }
  const MessageSort& sort() const { return listArea_.sort; }
  const std::optional<TaskHandle<void>>& searchDebounceTask() const { return listArea_.searchDebounceTask; }
  const std::optional<MailWorkspaceRefreshStatus>& lastMessageRefreshStatus() const {
    return listArea_.lastRefreshStatus;
  }
  const std::optional<MailRefreshAggregateResult>& lastAggregateRefreshResult() const {
    return listArea_.lastAggregateRefreshResult;
  }
  const std::optional<MailboxOperationFailure>& lastListQueryFailure() const { return listArea_.lastQueryFailure; }
  const std::optional<MessageKey>& selectedMessageKey() const { return readerArea_.selectedMessageKey; }
  const std::optional<AggregatedMessageItem>& selectedMessageItem() const { return readerArea_.selectedMessageItem; }
  const SharedMessageBody& messageBody() const { return readerArea_.messageBody; }
  const std::vector<MailWorkspaceConversationMessage>& conversationMessages() const {
    return readerArea_.conversationMessages;
  }
  const MailWorkspaceBodyState& bodyState() const { return readerArea_.bodyState; }
  const bool& isPerformingMessageMutation() const { return changeArea_.isPerformingMessageMutation; }
  const std::optional<MailboxOperationFailure>& messageMutationFailure() const {
    return changeArea_.messageMutationFailure;
  }
  // Whether messageMutationFailure is of the automatic read rather than of an archive or delete the user asked for.
  bool messageMutationFailureIsAutomaticRead() const { return changeArea_.failureIsAutomaticRead; }
  const std::unordered_map<MessageKey, TaskHandle<void>>& automaticReadTasks() const {
    return changeArea_.automaticReadTasks;
  }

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
  void setMessageBody(SharedMessageBody value);
  void setConversationMessages(std::vector<MailWorkspaceConversationMessage> value);
  void setBodyState(MailWorkspaceBodyState value);
  void setIsPerformingMessageMutation(bool value);
  void setMessageMutationFailure(std::optional<MailboxOperationFailure> value);
  void setAutomaticReadTasks(std::unordered_map<MessageKey, TaskHandle<void>> value);

  // In-place edits of the map properties; each always signals (the bookkeeping ones never do).
  void setMailboxCatalog(const Uuid& accountID, CachedMailboxCatalog catalog);
  void setAccountSyncStatus(const Uuid& accountID, MailWorkspaceRefreshStatus status);
  void removeMailboxCatalog(const Uuid& accountID);
  void setPublicIPState(const Uuid& accountID, AccountPublicIPState state);
  void setPublicIPLookupTask(const Uuid& accountID, std::optional<TaskHandle<void>> task);
  void setPublicIPLookupGeneration(const Uuid& accountID, std::int64_t generation);
  void setAutomaticReadTask(const MessageKey& key, std::optional<TaskHandle<void>> task);

  // The loaded list edited in place (each always signals messageListStateChanged; see messageListChange()).
  // Appends rows to a loaded list (a list that is not loaded becomes loaded with them) and sets its next cursor.
  void appendMessageListItems(std::vector<AggregatedMessageItem> items, std::optional<MessageCursor> nextCursor);
  // Replaces one row of a loaded list; ignored when the list is not loaded or has no such row.
  void setMessageListItem(std::size_t row, AggregatedMessageItem item);
  // What the last signal of messageListStateChanged changed, so a list view can move rows instead of resetting.
  const MailWorkspaceMessageListChange& messageListChange() const { return listArea_.change; }

  // Derived values.
  // In the scope of one account, of that account alone: the others' outcomes are not this view's.
  MailWorkspaceAggregateRefreshState aggregateRefreshState() const;
  std::optional<MailRefreshAggregateResult> scopedAggregateRefreshResult() const;
  // Each account's latest sync, whoever asked for it, over the last all-accounts refresh: what its row tells. An
  // account that refresh still counts as being refreshed says so.
  std::optional<MailRefreshAggregateResult> accountsRefreshResult() const;
  // The state the toolbar and the message list tell, read where the rows read it.
  MailWorkspaceShownRefresh shownRefresh() const;
  MailWorkspaceAggregateUnreadCount aggregateUnreadCount(AggregatableMailboxRole role) const;
  MailWorkspaceQueryCapabilities queryCapabilities() const;
  std::vector<AggregatedMessageItem> visibleMessageItems() const;
  bool hasNextPage() const;
  MailWorkspaceAccountPaneMode preferredPaneMode() const;
  MailWorkspaceAccountPaneMode effectivePaneMode() const;

  // --- Message list, search and paging (mail_workspace_message_list.cpp) ---

  using QueryIntent = MailWorkspaceQueryIntent;
  static constexpr std::int64_t messagePageLimit = 100;

  // Supersedes the running query and starts a new one from the state as it is when the task starts.
  TaskHandle<void> runMessageQuery(QueryIntent intent);
  // A target the scope refuses is ignored; otherwise clears the selection and list activity and shows the target's
  // first page from the local cache. No server refresh.
  void selectMailboxTarget(MailboxTarget target);
  void selectAggregateRole(AggregatableMailboxRole role);
  // Trims the text (blank becomes none), stores it and restarts the debounced query, also for an unchanged text.
  void updateSearchText(std::optional<std::string> text);
  void scheduleDebouncedSearch();
  // Store the value and always query the first page again.
  void applyFilter(MessageFilter value);
  void applySort(MessageSort value);
  // Only on a loaded list with a next cursor and no next page already loading.
  void loadNextPage();
  // Stops the debounce, the running query and the running server refresh; clears the three statuses.
  void resetListActivity();
  // Clears the selection and the reader and supersedes their work.
  void clearSelection();

  // --- Exit addresses (mail_workspace_exit_addresses.cpp) ---

  // Starts a new lookup of the account's exit address; only the account's latest lookup is applied.
  void refreshPublicIP(const Uuid& accountID);
  // Cancels the account's lookup and drops its state and lookup number, so a late answer changes nothing.
  void forgetPublicIPLookup(const Uuid& accountID);
  // The account's route is down: its exit is unknown until a lookup over the route that came back tells it.
  void markPublicIPUnknown(const Uuid& accountID);

  // --- Mailbox directory (mail_workspace_directory.cpp) ---

  // Reads the stored catalogue of every account not yet in memory, in display order, in one read; when that read
  // fails, one account at a time, keeping the catalogues read before the failing one and stopping at it.
  TaskHandle<void> loadDirectory();
  // Shows `cached` at once (or reads the stored catalogue), optionally activates the account, then refreshes the
  // account's catalogue from the server.
  TaskHandle<void> loadCatalog(const Uuid& accountID, std::optional<CachedMailboxCatalog> cached,
                               bool activateSelection);
  void reloadDirectory();
  // Reads the stored catalogues of `accountIDs` (repeats removed, by UUID text), one at a time; a failing account is
  // left out and a cancelled `token` stops the reads. Never throws. Must be awaited while the model is alive.
  asio::awaitable<std::map<Uuid, CachedMailboxCatalog>> loadCachedCatalogs(std::vector<Uuid> accountIDs,
                                                                           CancellationToken token);
  // Stores the catalogues of known accounts; others are ignored.
  void mergeCachedCatalogs(const std::map<Uuid, CachedMailboxCatalog>& catalogs);
  bool catalogNeedsRefresh(const Uuid& accountID) const;

  // --- Mailbox refresh (mail_workspace_refresh.cpp) ---

  // Refreshes the current target from the servers, records how it went and reads the list again silently.
  TaskHandle<void> refreshMessages();
  // Refreshes the current target as refreshMessages does when the loader says its cache cannot stand for the
  // server's (never filled, older than the background keeps mail, or moved into since); else leaves it as cached.
  TaskHandle<void> refreshMessagesIfOutdated();
  // The same at the user's request (Refresh): accounts whose server refused their sign-in may try again first.
  TaskHandle<void> refreshMessagesOnRequest();

  // --- Selection, body and conversation (mail_workspace_selection.cpp) ---

  // Selects the message (its row when the loaded list has it) and loads its conversation and bodies again, also
  // when it already is the selection.
  void selectMessage(const MessageKey& key);
  // Shows the row at once, marks it read, then loads the conversation, the selected body and the other bodies,
  // each applied only while this selection is the latest.
  void applySelection(const MessageKey& key, std::optional<AggregatedMessageItem> item);
  // Loads the selected message again; the shown conversation and its bodies stay meanwhile.
  void retryMessageBody();
  // One body's result for the conversation: its body, or why there is none.
  struct ConversationBodyResult {
    MessageKey key;
    SharedMessageBody body;
    std::optional<MailboxOperationFailure> failure;
  };
  // Applies the body results, each to the first conversation message with its key, in one change of the
  // conversation (the reader then builds one document for them all); a failure keeps a shown body.
  void updateConversationMessages(std::vector<ConversationBodyResult> results);

  // --- Automatic read and message changes (mail_workspace_mutations.cpp) ---

  // Marks the message read or unread in the list, the conversation, the selection and its mailbox's unread count
  // (never below 0).
  void setMessageReadLocally(const MessageKey& key, bool isRead);
  // The same for several messages, with one change of the conversation and of each account's catalogue.
  void setMessagesReadLocally(const std::vector<MessageKey>& keys, bool isRead);
  // Tells the server the message was read, once per key while a read is in flight; a refusal undoes the local mark.
  void scheduleAutomaticRead(const MessageKey& key);
  // Marks a message of the open selection read, here and on the server, once per opening: a refused read is not
  // asked again until the message is opened again.
  void markReadOnOpening(const MessageKey& key);
  void markReadOnOpening(const std::vector<MessageKey>& keys);
  // Archives or trashes the selected message after its pending read; dropped while another change runs.
  void performMessageMutation(MessageMutation mutation);
  void archiveSelectedMessage() { performMessageMutation(MessageMutation::archive); }
  void trashSelectedMessage() { performMessageMutation(MessageMutation::moveToTrash); }
  // Drops the message from the loaded list and lowers its mailbox's counts (never below 0).
  void removeMessageLocally(const MessageKey& key);

  // --- Accounts, scope, first load and live updates (mail_workspace_accounts.cpp) ---

  // The first load: accounts, directory, first page and refresh one after another, then the exit addresses. The
  // task ends with loadAccounts' error unchanged when that fails (nothing else changes then).
  TaskHandle<void> bootstrap();
  // The same over accounts the caller has just read, which are not read again.
  TaskHandle<void> bootstrap(std::vector<MailAccount> loaded);
  void selectAllAccounts();
  // An account that is not in `accounts` is ignored.
  void selectAccount(const Uuid& accountID);
  // Shows the notified INBOX message in its account's INBOX and selects it unless the user moved on meanwhile.
  TaskHandle<void> openNotifiedMessage(MessageKey key);
  // Drops the account from the model; when it was the scope, shows all accounts (or nothing when none remain).
  TaskHandle<void> handleAccountDeleted(Uuid accountID);
  // Deletes the account through the coordinator, then repairs the model; the task ends with the coordinator's error.
  TaskHandle<void> deleteAccount(Uuid accountID);
  // Each starts its listener once; notifications are handled one at a time per listener until stopAllWork or the
  // model's destruction.
  void startObservingAccountDeletions(NotificationCenter& center = NotificationCenter::defaultCenter());
  void startObservingLiveUpdates(NotificationCenter& center = NotificationCenter::defaultCenter());
  // Stops every stream of work: fences advanced, tasks and listeners cancelled, the reader cleared, loading exit
  // addresses shown unavailable.
  void stopAllWork();

  // --- Fences and tasks ---

  // The fences, one per stream.
  using GuardAccessor = MailWorkspaceGuardAccessor;
  GenerationGuard& directoryGuard() { return directoryArea_.guard; }
  GenerationGuard& messageRefreshGuard() { return listArea_.refreshGuard; }
  GenerationGuard& queryGuard() { return listArea_.queryGuard; }
  GenerationGuard& bodyGuard() { return readerArea_.guard; }
  GenerationGuard& messageMutationGuard() { return changeArea_.guard; }

  // What a task of the model carries: the model (weakly), the loader, its guard and the generation it started under,
  // and its own token.
  using TaskContext = MailWorkspaceTaskContext;

  // Starts `body(context)` (returning asio::awaitable<void>) as a GUI task that holds the model weakly. With a
  // guard, the caller has advanced it and set the visible state; the task is tracked by it. The body writes only
  // while context.current() holds.
  template <typename Body>
  TaskHandle<void> startTask(GuardAccessor guard, Body body);

  // A task of one loader call: runs `work(loading, token)` (returning asio::awaitable<T>); then, only while the fence
  // holds, calls `apply(model, value)`, or `fail(model, failure)` with the error classified.
  template <typename Work, typename Apply, typename Fail>
  TaskHandle<void> startFencedTask(GuardAccessor guard, Work work, Apply apply, Fail fail);

 signals:
  void accountsChanged();
  void accountScopeChanged();
  void accountSyncStatusesChanged();
  void mailboxesByAccountChanged();
  void directoryStateChanged();
  void lastCatalogRefreshOutcomeChanged();
  void publicIPStatesByAccountChanged();
  void mailboxTargetChanged();
  void messageListStateChanged();
  void currentPageChanged();
  void isLoadingNextPageChanged();
  void searchTextChanged();
  void filterChanged();
  void sortChanged();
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

 private:
  // The areas read one another's state; they write only through the setters above.
  friend class MailWorkspaceAccounts;
  friend class MailWorkspaceDirectory;
  friend class MailWorkspaceMessageList;
  friend class MailWorkspaceReader;
  friend class MailWorkspaceMessageChanges;
  friend class MailWorkspaceExitAddresses;

  template <typename T>
  static bool storeIfChanged(T& stored, T value) {
    const bool changed = !(stored == value);
    stored = std::move(value);
    return changed;
  }

  template <typename Work, typename Apply, typename Fail>
  static asio::awaitable<void> runFenced(TaskContext context, Work work, Apply apply, Fail fail);
  void startSelectionLoad(const MessageKey& key, std::optional<MessageSummary> summary);
  void cancelSearchDebounce();

  const std::shared_ptr<MailWorkspaceLoading> loading_;
  const MailWorkspaceAccountPaneLayoutProviding* const layoutState_;
  const std::chrono::milliseconds searchDebounceInterval_;
  const GuiExecutor gui_;
  Sleeper& sleeper_;

  MailWorkspaceAccounts accountArea_;
  MailWorkspaceDirectory directoryArea_;
  MailWorkspaceMessageList listArea_;
  MailWorkspaceReader readerArea_;
  MailWorkspaceMessageChanges changeArea_;
  MailWorkspaceExitAddresses exitArea_;
};

template <typename Body>
TaskHandle<void> MailWorkspaceViewModel::startTask(GuardAccessor guard, Body body) {
  TaskContext context;
  context.model = this;
  context.loading = loading_;
  context.guard = guard;
  context.generation = guard ? (this->*guard)().generation() : 0;
  auto run = [context, body = std::move(body)](CancellationToken token) mutable -> asio::awaitable<void> {
    TaskContext started = context;
    started.token = token;
    // A model gone before its task began leaves nothing for the task to serve.
    if (!started.model) return nothingToServe();
    return body(std::move(started));
  };
  auto task = spawn(gui_, {}, std::move(run));
  auto handle = task.handle();
  task.detach("workspace task");
  if (guard) (this->*guard)().track(handle);
  return handle;
}

template <typename Work, typename Apply, typename Fail>
TaskHandle<void> MailWorkspaceViewModel::startFencedTask(GuardAccessor guard, Work work, Apply apply, Fail fail) {
  auto body = [work = std::move(work), apply = std::move(apply), fail = std::move(fail)](TaskContext context) mutable {
    return runFenced(std::move(context), std::move(work), std::move(apply), std::move(fail));
  };
  return startTask(guard, std::move(body));
}

template <typename Work, typename Apply, typename Fail>
asio::awaitable<void> MailWorkspaceViewModel::runFenced(TaskContext context, Work work, Apply apply, Fail fail) {
  auto asked = work(*context.loading, context.token);
  auto outcome = co_await attempt(std::move(asked));
  // The fence: this task's own cancellation, a model that is gone, or a newer request all drop the answer.
  if (!context.current()) co_return;
  if (outcome.error) {
    fail(*context.model, classifyMailboxOperationFailure(outcome.error));
  } else if constexpr (requires { outcome.value; }) {
    apply(*context.model, std::move(*outcome.value));
  } else {
    apply(*context.model);
  }
}

}  // namespace tolvanic
