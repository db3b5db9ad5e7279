#pragma once
// The areas of the workspace model, each with its own state and the tasks that serve it: accounts and scope, the
// mailbox directory, the message list with its search and server refresh, the reader (selection and conversation),
// message changes (automatic read, archive and trash) and exit addresses.
//
// Contract: an area is plain state owned by one MailWorkspaceViewModel. Its fields are read freely; they are written
// only through the model's setters, which signal. An area's task (a member taking a MailWorkspaceTaskContext) is
// started only while the model exists and, after each await, touches the area and the model only while its context
// says the model is still there (current(), or `model` for the few steps that outlive a fence).

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "async/attempt.h"
#include "async/clock.h"
#include "async/task.h"
#include "common/notification_center.h"
#include "ui/workspace/generation_guard.h"
#include "ui/workspace/mail_workspace_states.h"
#include "ui/workspace/mail_workspace_task.h"

namespace tolvanic {

class MailWorkspaceAccounts {
 public:
  std::vector<MailAccount> accounts;
  AccountScope scope = AccountScope::allAccounts();
  std::map<Uuid, MailWorkspaceRefreshStatus> syncStatuses;
  std::optional<TaskHandle<void>> deletionObservationTask;
  std::optional<TaskHandle<void>> liveUpdateObservationTask;
  // The last sync outcome, per account and mailbox, of an account not listed yet: a sync may end before the account
  // list that names its account is read (the save of a new account, the first sync of a start). Told once listed.
  std::map<std::pair<Uuid, std::string>, Notification> syncsOfUnlistedAccounts;

  bool has(const Uuid& accountID) const;
  bool isScopedTo(const Uuid& accountID) const;
  std::vector<Uuid> ids() const;
  void cancelListeners() const;

  // Reads the accounts unless they are given.
  asio::awaitable<void> bootstrap(MailWorkspaceTaskContext context, std::optional<std::vector<MailAccount>> loaded);
  asio::awaitable<void> openNotifiedMessage(MailWorkspaceTaskContext context, MessageKey key);
  asio::awaitable<void> deleteAccount(MailWorkspaceTaskContext context, Uuid accountID);
  asio::awaitable<void> repairAfterDeletion(MailWorkspaceTaskContext context, Uuid accountID);
  // Listens under `name` until the context's token is cancelled; one notification at a time.
  using Reaction = asio::awaitable<void> (MailWorkspaceAccounts::*)(MailWorkspaceTaskContext, Notification);
  asio::awaitable<void> listen(MailWorkspaceTaskContext context, NotificationCenter* center, std::string name,
                               Reaction reaction);
  asio::awaitable<void> observeLiveUpdates(MailWorkspaceTaskContext context, NotificationCenter* center);
  asio::awaitable<void> reactToAccountDeletion(MailWorkspaceTaskContext context, Notification notification);

 private:
  asio::awaitable<void> reactToAccountsUpdate(MailWorkspaceTaskContext context, Notification notification);
  asio::awaitable<void> reactToAccountRotation(MailWorkspaceTaskContext context, Notification notification);
  asio::awaitable<void> reactToMailboxReconcile(MailWorkspaceTaskContext context, Notification notification);
  asio::awaitable<void> reactToMailboxSync(MailWorkspaceTaskContext context, Notification notification);
  asio::awaitable<void> tellSyncsOfNewlyListedAccounts(MailWorkspaceTaskContext context);
};

class MailWorkspaceDirectory {
 public:
  std::map<Uuid, CachedMailboxCatalog> mailboxesByAccount;
  MailWorkspaceDirectoryState state = MailWorkspaceDirectoryState::idle();
  std::optional<MailboxCatalogRefreshOutcome> lastRefreshOutcome;
  GenerationGuard guard;

  // The account's catalogue in memory, if any.
  std::optional<CachedMailboxCatalog> catalog(const Uuid& accountID) const;

  asio::awaitable<void> loadAllCached(MailWorkspaceTaskContext context);
  asio::awaitable<void> loadCatalog(MailWorkspaceTaskContext context, Uuid accountID,
                                    std::optional<CachedMailboxCatalog> cached, bool activateSelection);

 private:
  // Reads and keeps each catalogue in turn; false when the load stops (a failure, which it shows, or superseded).
  asio::awaitable<bool> loadEachCached(MailWorkspaceTaskContext context, std::vector<Uuid> accountIDs);
  asio::awaitable<bool> activate(MailWorkspaceTaskContext context, Uuid accountID);
  asio::awaitable<void> refreshFromServer(MailWorkspaceTaskContext context, Uuid accountID);
};

class MailWorkspaceMessageList {
 public:
  MailboxTarget target = MailboxTarget::aggregate(AggregatableMailboxRole::inbox);
  MailWorkspaceMessageListState state = MailWorkspaceMessageListState::idle();
  MailWorkspaceMessageListChange change;
  int currentPage = 0;
  bool isLoadingNextPage = false;
  std::optional<std::string> searchText;
  MessageFilter filter = MessageFilter::none;
  MessageSort sort = MessageSort::newestFirst;
  std::optional<TaskHandle<void>> searchDebounceTask;
  std::optional<MailWorkspaceRefreshStatus> lastRefreshStatus;
  std::optional<MailRefreshAggregateResult> lastAggregateRefreshResult;
  std::optional<MailboxOperationFailure> lastQueryFailure;
  GenerationGuard queryGuard;
  GenerationGuard refreshGuard;

  const MailWorkspaceMessageListState::Loaded* loaded() const;

  asio::awaitable<void> query(MailWorkspaceTaskContext context, MailWorkspaceQueryIntent intent);
  asio::awaitable<void> debounceSearch(MailWorkspaceTaskContext context, Sleeper* sleeper,
                                       std::chrono::milliseconds interval);
  // The refresh after the accounts it reaches were allowed to sign in again.
  asio::awaitable<void> refreshOnRequest(MailWorkspaceTaskContext context, MailboxTarget refreshed,
                                         std::vector<Uuid> asked);
  asio::awaitable<void> refresh(MailWorkspaceTaskContext context, MailboxTarget refreshed);
  asio::awaitable<void> refreshIfOutdated(MailWorkspaceTaskContext context, MailboxTarget opened);

 private:
  // Asks the servers for `refreshed` and reads the catalogues again; the accounts that synced, or none when the
  // target changed meanwhile.
  asio::awaitable<std::optional<std::vector<Uuid>>> refreshTarget(MailWorkspaceTaskContext context,
                                                                  MailboxTarget refreshed);
  void applyPage(MailWorkspaceViewModel& model, MailWorkspaceQueryIntent intent, Attempt<MessagePage> page);
};

class MailWorkspaceReader {
 public:
  std::optional<MessageKey> selectedMessageKey;
  std::optional<AggregatedMessageItem> selectedMessageItem;
  SharedMessageBody messageBody;
  std::vector<MailWorkspaceConversationMessage> conversationMessages;
  MailWorkspaceBodyState bodyState = MailWorkspaceBodyState::idle();
  // The messages this opening already asked the server to mark read. A refused read leaves its message unread in the
  // store, so the conversation loaded after the refusal shows it unread again: it is not asked a second time.
  std::unordered_set<MessageKey> readsAsked;
  GenerationGuard guard;

  // The summary of `key` in the shown conversation, else in the loaded list.
  std::optional<MessageSummary> summaryOf(const MessageKey& key, const MailWorkspaceMessageListState& list) const;

  asio::awaitable<void> loadSelected(MailWorkspaceTaskContext context, MessageKey key,
                                     std::optional<MessageSummary> summary);

 private:
  // Shows the conversation of `summary` and marks its unread messages read; the other messages' summaries.
  asio::awaitable<std::optional<std::vector<MessageSummary>>> showConversation(MailWorkspaceTaskContext context,
                                                                               MessageKey key, MessageSummary summary);
  asio::awaitable<void> loadOtherBodies(MailWorkspaceTaskContext context, std::vector<MessageSummary> others);
};

class MailWorkspaceMessageChanges {
 public:
  bool isPerformingMessageMutation = false;
  std::optional<MailboxOperationFailure> messageMutationFailure;
  bool failureIsAutomaticRead = false;  // the failure is of the read mark sent on opening, not of a user's change
  std::unordered_map<MessageKey, TaskHandle<void>> automaticReadTasks;
  GenerationGuard guard;

  asio::awaitable<void> markRead(MailWorkspaceTaskContext context, MessageKey key);
  asio::awaitable<void> mutate(MailWorkspaceTaskContext context, MessageKey key, MessageMutation mutation,
                               std::optional<TaskHandle<void>> pendingRead);
};

class MailWorkspaceExitAddresses {
 public:
  std::map<Uuid, AccountPublicIPState> statesByAccount;
  std::map<Uuid, TaskHandle<void>> lookupTasks;
  std::map<Uuid, std::int64_t> lookupGenerations;

  asio::awaitable<void> lookUp(MailWorkspaceTaskContext context, Uuid accountID, std::int64_t number);
};

}  // namespace tolvanic
