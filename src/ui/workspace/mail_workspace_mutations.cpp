// Changes to messages: the local read mark, the automatic read (one per key in flight, undone when the server
// refuses it) and archive or trash of the selected message, one at a time, fenced by messageMutationGuard and
// applied to the window only after the server accepted them.

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

#include "async/attempt.h"
#include "ui/workspace/mail_workspace_view_model.h"

namespace tolvanic {

namespace {

// The first descriptor of the message's mailbox in `catalog`, if any.
MailboxDescriptor* descriptorOf(CachedMailboxCatalog& catalog, const MessageKey& key) {
  auto found = std::find_if(catalog.mailboxes.begin(), catalog.mailboxes.end(),
                            [&key](const MailboxDescriptor& descriptor) { return descriptor.key == key.mailbox(); });
  // The pointer leads into catalog.mailboxes and holds only while that vector is unchanged.
  return found == catalog.mailboxes.end() ? nullptr : &*found;
}

// An unknown count stays unknown and zero stays zero: 3 becomes 2, 0 stays 0.
void lowerCount(std::optional<std::int64_t>& count) {
  if (count) count = std::max<std::int64_t>(*count - 1, 0);
}

}  // namespace

void MailWorkspaceViewModel::setMessageReadLocally(const MessageKey& key, bool isRead) {
  setMessagesReadLocally({key}, isRead);
}

// Changes the list rows, the conversation, the selected item and the unread counts, and asks no
// server. The counts do not check whether a row really changed, so callers pass only keys whose
// mark is to flip; a key already read would lower the count once too often.
void MailWorkspaceViewModel::setMessagesReadLocally(const std::vector<MessageKey>& keys, bool isRead) {
  const std::unordered_set<MessageKey> marked(keys.begin(), keys.end());
  if (const auto* loaded = listArea_.loaded()) {
    for (std::size_t row = 0; row < loaded->items.size(); ++row) {
      if (!marked.contains(loaded->items[row].summary.key) || loaded->items[row].summary.isRead == isRead) continue;
      auto item = loaded->items[row];
      item.summary.isRead = isRead;
      // Replaces one row in place, so row numbers and cursor stay valid while the loop goes on.
      setMessageListItem(row, std::move(item));
    }
  }

  // Edited apart and set once at the end, and only if a mark changed, so several messages make one
  // change of the conversation.
  auto conversation = readerArea_.conversationMessages;
  bool conversationChanged = false;
  for (auto& message : conversation) {
    if (!marked.contains(message.summary.key) || message.summary.isRead == isRead) continue;
    message.summary.isRead = isRead;
    conversationChanged = true;
  }
  if (conversationChanged) setConversationMessages(std::move(conversation));

  if (readerArea_.selectedMessageItem && marked.contains(readerArea_.selectedMessageItem->summary.key)) {
    auto item = *readerArea_.selectedMessageItem;
    item.summary.isRead = isRead;
    setSelectedMessageItem(std::move(item));
  }

  // Each key counts once for each time it is given, each account's catalogue changes once.
  std::vector<std::pair<Uuid, CachedMailboxCatalog>> catalogs;
  std::vector<Uuid> counted;
  for (const MessageKey& key : keys) {
    const Uuid account = key.mailbox().accountID();
    auto held =
        std::find_if(catalogs.begin(), catalogs.end(), [&](const auto& entry) { return entry.first == account; });
    // A second key of the same account works on the catalogue already held: with 5 unread, two
    // keys marked read give 4, then 3, and one setMailboxCatalog call.
    if (held == catalogs.end()) {
      auto catalog = directoryArea_.catalog(account);
      if (!catalog) continue;
      held = catalogs.insert(catalogs.end(), {account, std::move(*catalog)});
    }
    // A mailbox that is not in the catalogue, or whose unread count is unknown, is left as it is.
    if (auto* descriptor = descriptorOf(held->second, key); descriptor && descriptor->unreadCount) {
      if (isRead) {
        lowerCount(descriptor->unreadCount);
      } else {
        *descriptor->unreadCount += 1;
      }
      if (std::find(counted.begin(), counted.end(), account) == counted.end()) counted.push_back(account);
    }
  }
  for (auto& [account, catalog] : catalogs) {
    // A catalogue that was fetched but had no count to change is not set again.
    if (std::find(counted.begin(), counted.end(), account) != counted.end()) {
      setMailboxCatalog(account, std::move(catalog));
    }
  }
}

void MailWorkspaceViewModel::markReadOnOpening(const MessageKey& key) { markReadOnOpening(std::vector{key}); }

// readsAsked holds the keys already asked for in this selection; applySelection empties it.
// Without it, a message whose read the server refused would be unread again when showConversation
// looks, and would be asked for and counted a second time.
void MailWorkspaceViewModel::markReadOnOpening(const std::vector<MessageKey>& keys) {
  std::vector<MessageKey> asked;
  for (const MessageKey& key : keys) {
    if (readerArea_.readsAsked.insert(key).second) asked.push_back(key);
  }
  if (asked.empty()) return;
  // The local mark comes before the requests, so that a refusal has a mark to undo.
  setMessagesReadLocally(asked, true);
  for (const MessageKey& key : asked) scheduleAutomaticRead(key);
}

// A read still in flight for this key is not sent twice, even when the message is selected again.
// The task has no guard, so it outlives a change of selection.
void MailWorkspaceViewModel::scheduleAutomaticRead(const MessageKey& key) {
  if (changeArea_.automaticReadTasks.contains(key)) return;
  auto body = [key](TaskContext context) {
    auto& area = context.model->changeArea_;
    return area.markRead(std::move(context), key);
  };
  // The handle is kept so that performMessageMutation can find a pending read and wait for it.
  setAutomaticReadTask(key, startTask(nullptr, std::move(body)));
}

// After the wait it checks only that the model still exists, not whether the task is current: a
// refused read must be undone even when another message is selected by then.
asio::awaitable<void> MailWorkspaceMessageChanges::markRead(MailWorkspaceTaskContext context, MessageKey key) {
  auto read = context.loading->mutateMessage(key, MessageMutation::markRead, context.token);
  auto outcome = co_await attempt(std::move(read));
  if (!context.model) co_return;  // a read that outlives the model changes nothing
  auto& model = *context.model;
  if (!outcome.error) {
    if (!context.token.isCancelled()) model.setAutomaticReadTask(key, std::nullopt);
    co_return;
  }
  model.setAutomaticReadTask(key, std::nullopt);
  // A cancelled request is no refusal, so the local mark stays and no failure is shown.
  if (isCancellationError(outcome.error)) co_return;
  // Takes back what markReadOnOpening did, including the unread count, which goes up by one again.
  model.setMessageReadLocally(key, false);
  // A failure is shown only while its message is still open. failureIsAutomaticRead tells it apart
  // from a failed archive or trash, for which mutate sets the flag to false.
  if (model.readerArea_.selectedMessageKey == key) {
    model.changeArea_.failureIsAutomaticRead = true;
    model.setMessageMutationFailure(classifyMailboxOperationFailure(outcome.error));
  }
}

// Takes only changes that make the message leave its mailbox, since mutate removes it from the
// list on success; markRead has its own path through markReadOnOpening.
void MailWorkspaceViewModel::performMessageMutation(MessageMutation mutation) {
  if (mutation == MessageMutation::markRead) return;
  // A second request while one runs is dropped.
  if (!readerArea_.selectedMessageKey || changeArea_.isPerformingMessageMutation) return;
  // Copied, because the selection may move on while the change runs; mutate then still acts on
  // this message.
  const MessageKey key = *readerArea_.selectedMessageKey;
  // Set before the task starts, so a second call is dropped from this moment on. Each current end
  // of mutate clears it.
  setIsPerformingMessageMutation(true);
  setMessageMutationFailure(std::nullopt);
  std::optional<TaskHandle<void>> pendingRead;
  const auto& reads = changeArea_.automaticReadTasks;
  // The handle is copied out, as markRead drops its entry from the map when it ends.
  if (auto found = reads.find(key); found != reads.end()) pendingRead = found->second;
  changeArea_.guard.advance();
  auto body = [key, mutation, pendingRead](TaskContext context) {
    auto& area = context.model->changeArea_;
    return area.mutate(std::move(context), key, mutation, pendingRead);
  };
  startTask(&MailWorkspaceViewModel::messageMutationGuard, std::move(body));
}

asio::awaitable<void> MailWorkspaceMessageChanges::mutate(MailWorkspaceTaskContext context, MessageKey key,
                                                          MessageMutation mutation,
                                                          std::optional<TaskHandle<void>> pendingRead) {
  // The server must never receive the read after the move.
  if (pendingRead) {
    auto read = pendingRead->result();
    // Only the end of the read matters here. If it failed, markRead has dealt with that and the
    // move goes ahead all the same.
    co_await attempt(std::move(read));
  }
  if (!context.current()) co_return;
  auto change = context.loading->mutateMessage(key, mutation, context.token);
  auto outcome = co_await attempt(std::move(change));
  if (!context.current()) co_return;  // a newer change owns the running flag
  auto& model = *context.model;
  if (!outcome.error) {
    model.removeMessageLocally(key);
    model.setIsPerformingMessageMutation(false);
    model.setMessageMutationFailure(std::nullopt);
    // If the user has opened another message meanwhile, that selection stays.
    if (model.readerArea_.selectedMessageKey == key) model.clearSelection();
    co_return;
  }
  model.setIsPerformingMessageMutation(false);
  // A cancelled change frees the flag but leaves the message in the list and reports nothing.
  if (isCancellationError(outcome.error)) co_return;
  model.changeArea_.failureIsAutomaticRead = false;
  model.setMessageMutationFailure(classifyMailboxOperationFailure(outcome.error));
}

// Lowers the counts of the mailbox the message leaves; the one it goes to is not touched. Removing
// an unread message from a mailbox with 40 messages and 3 unread gives 39 and 2.
void MailWorkspaceViewModel::removeMessageLocally(const MessageKey& key) {
  bool wasUnread = false;
  if (const auto* loaded = listArea_.loaded()) {
    auto items = loaded->items;
    auto first = std::find_if(items.begin(), items.end(),
                              [&key](const AggregatedMessageItem& item) { return item.summary.key == key; });
    // Taken from the row as it stands now. A message marked read on opening has already lowered
    // the unread count, so it is not counted down twice. If the list is not loaded or lacks the
    // row, the message counts as read.
    wasUnread = first != items.end() && !first->summary.isRead;
    std::erase_if(items, [&key](const AggregatedMessageItem& item) { return item.summary.key == key; });
    // The cursor is kept, so the next page goes on from where the loaded rows ended.
    setMessageListState(MailWorkspaceMessageListState::loaded(std::move(items), loaded->nextCursor));
  }
  // The account comes from the key, not from the scope, so this also works in a list across
  // accounts.
  auto catalog = directoryArea_.catalog(key.mailbox().accountID());
  if (!catalog) return;
  auto* descriptor = descriptorOf(*catalog, key);
  if (!descriptor) return;
  lowerCount(descriptor->messageCount);
  if (wasUnread) lowerCount(descriptor->unreadCount);
  setMailboxCatalog(key.mailbox().accountID(), std::move(*catalog));
}

}  // namespace tolvanic
