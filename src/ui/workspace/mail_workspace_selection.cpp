// The reader side of the workspace model: a selection shows its row at once, then fills the reader in three fenced
// stages (conversation, selected body, other bodies). bodyGuard admits one current selection; advancing it cancels
// the previous selection's task and its body fetches.

#include <algorithm>
#include <memory>
#include <unordered_set>

#include "async/async_queue.h"
#include "async/attempt.h"
#include "ui/workspace/mail_workspace_conversation.h"
#include "ui/workspace/mail_workspace_view_model.h"

namespace tolvanic {

namespace {

// Carries either a body or a failure, never both; fetchOneBody fills it that way.
struct BodyResult {
  MessageKey key;
  std::optional<MessageBody> body;
  std::optional<MailboxOperationFailure> failure;
};

// Returns the first row with this key, or null if there is none or the list is not loaded. The
// pointer leads into `state`, so callers copy the row before they change the list.
const AggregatedMessageItem* listItem(const MailWorkspaceMessageListState& state, const MessageKey& key) {
  const auto* loaded = std::get_if<MailWorkspaceMessageListState::Loaded>(&state.value);
  if (!loaded) return nullptr;
  for (const auto& item : loaded->items) {
    if (item.summary.key == key) return &item;
  }
  return nullptr;
}

// Each outcome, success, cancellation or failure, pushes one result, because
// loadConversationBodies waits for as many results as it started fetches. A path that pushed
// nothing would leave it waiting.
asio::awaitable<void> fetchOneBody(std::shared_ptr<MailWorkspaceLoading> loading, MessageKey key,
                                   CancellationToken token, std::shared_ptr<AsyncQueue<BodyResult>> results) {
  auto fetch = loading->fetchKeyedMessageBody(key, token);
  auto fetched = co_await attempt(std::move(fetch));
  if (fetched.value) {
    results->push({std::move(key), std::move(*fetched.value), std::nullopt});
  } else if (isCancellationError(fetched.error)) {
    results->push({std::move(key), std::nullopt, MailboxOperationFailure::cancelled});
  } else {
    results->push({std::move(key), std::nullopt, classifyMailboxOperationFailure(fetched.error)});
  }
}

// Fetches every body at once and returns the results in the order the fetches ended. Cancelling `token` cancels the
// fetches (the wait then ends with CancellationError).
asio::awaitable<std::vector<BodyResult>> loadConversationBodies(GuiExecutor gui,
                                                                std::shared_ptr<MailWorkspaceLoading> loading,
                                                                std::vector<MessageSummary> summaries,
                                                                CancellationToken token) {
  // Shared with the fetches, since one of them may still push after this function has ended
  // through cancellation.
  auto results = std::make_shared<AsyncQueue<BodyResult>>();
  std::vector<Task<void>> fetches;
  for (const auto& summary : summaries) {
    // Captures the key by value, as `summary` is only a reference into the loop's vector.
    auto fetch = [loading, key = summary.key, results](CancellationToken child) {
      return fetchOneBody(loading, key, child, results);
    };
    fetches.push_back(spawn(gui, token, std::move(fetch)));
  }
  std::vector<BodyResult> gathered;
  // With no summaries the loop does not run and the result is empty.
  while (gathered.size() < summaries.size()) {
    auto next = co_await results->pop(token);
    gathered.push_back(std::move(*next));
  }
  co_return gathered;
}

}  // namespace

// A key that is not in the loaded list can still be selected; it then comes without a row.
void MailWorkspaceViewModel::selectMessage(const MessageKey& key) {
  const auto* item = listItem(listArea_.state, key);
  std::optional<AggregatedMessageItem> found;
  // Copied, because applySelection marks the message read, which replaces the very row `item`
  // points to.
  if (item) found = *item;
  applySelection(key, std::move(found));
}

// The order matters: the selected item is set before markReadOnOpening, so that the read mark
// reaches it too, and readsAsked is emptied before that call, or a message opened again would not
// be asked for.
void MailWorkspaceViewModel::applySelection(const MessageKey& key, std::optional<AggregatedMessageItem> item) {
  setSelectedMessageKey(key);
  setSelectedMessageItem(item);
  setMessageBody(std::nullopt);
  setMessageMutationFailure(std::nullopt);
  readerArea_.readsAsked.clear();
  // Without a row the read state is unknown, so nothing is marked here.
  if (item && !item->summary.isRead) markReadOnOpening(key);
  // The placeholder shows the row as it was passed in, before the read mark.
  std::vector<MailWorkspaceConversationMessage> placeholder;
  if (item) placeholder.push_back({item->summary, std::nullopt, true, std::nullopt});
  setConversationMessages(std::move(placeholder));
  setBodyState(MailWorkspaceBodyState::loading(key));
  std::optional<MessageSummary> summary;
  // Carries the read state from before the mark as well; showConversation corrects it from the
  // list. Without a summary, loadSelected skips the conversation and fetches only the body.
  if (item) summary = item->summary;
  startSelectionLoad(key, std::move(summary));
}

// Runs the whole load again but keeps the conversation on screen and readsAsked, so messages
// already asked for in this selection get no second automatic read.
void MailWorkspaceViewModel::retryMessageBody() {
  if (!readerArea_.selectedMessageKey) return;
  const MessageKey key = *readerArea_.selectedMessageKey;
  auto summary = readerArea_.summaryOf(key, listArea_.state);
  setBodyState(MailWorkspaceBodyState::loading(key));
  startSelectionLoad(key, std::move(summary));
}

// Looks in the shown conversation first, so a message that has left the list since it was opened
// can still be found.
std::optional<MessageSummary> MailWorkspaceReader::summaryOf(const MessageKey& key,
                                                             const MailWorkspaceMessageListState& list) const {
  for (const auto& message : conversationMessages) {
    if (message.summary.key == key) return message.summary;
  }
  if (const auto* item = listItem(list, key)) return item->summary;
  return std::nullopt;
}

void MailWorkspaceViewModel::startSelectionLoad(const MessageKey& key, std::optional<MessageSummary> summary) {
  // Ends the earlier load: at its next current() check it stops without writing to the reader.
  readerArea_.guard.advance();
  auto body = [key, summary = std::move(summary)](TaskContext context) {
    auto& area = context.model->readerArea_;
    return area.loadSelected(std::move(context), key, summary);
  };
  startTask(&MailWorkspaceViewModel::bodyGuard, std::move(body));
}

// Results are matched by key, and one whose message is no longer shown is dropped. The messages
// are set once, and only if some result matched.
void MailWorkspaceViewModel::updateConversationMessages(std::vector<ConversationBodyResult> results) {
  auto updated = readerArea_.conversationMessages;
  bool changed = false;
  for (ConversationBodyResult& result : results) {
    const auto message = std::find_if(updated.begin(), updated.end(), [&](const MailWorkspaceConversationMessage& m) {
      return m.summary.key == result.key;
    });
    if (message == updated.end()) continue;
    // A failed result leaves a body from an earlier load in place; only its failure is recorded.
    if (result.body) message->body = std::move(result.body);
    message->isLoading = false;
    // A success carries no failure, so this also clears the one left by an earlier attempt.
    message->failure = result.failure;
    changed = true;
  }
  if (changed) setConversationMessages(std::move(updated));
}

// The conversation comes first so that its rows exist when the bodies arrive;
// updateConversationMessages would drop a body without a row. A selected body that fails does not
// keep the others from loading, but a cancelled one ends the load.
asio::awaitable<void> MailWorkspaceReader::loadSelected(MailWorkspaceTaskContext context, MessageKey key,
                                                        std::optional<MessageSummary> summary) {
  if (!context.current()) co_return;
  std::vector<MessageSummary> others;
  if (summary) {
    auto shown = showConversation(context, key, std::move(*summary));
    auto shownOthers = co_await std::move(shown);
    // No value means another selection took over during the wait; an empty vector means that there
    // are no other messages.
    if (!shownOthers) co_return;
    others = std::move(*shownOthers);
  }

  auto fetch = context.loading->fetchKeyedMessageBody(key, context.token);
  auto fetched = co_await attempt(std::move(fetch));
  if (!context.current()) co_return;
  auto& model = *context.model;
  if (fetched.value) {
    // One body for the reader, the state and the conversation: never copied on the GUI thread.
    const SharedMessageBody body(std::move(*fetched.value));
    model.setMessageBody(body);
    model.setBodyState(MailWorkspaceBodyState::loaded(body));
    model.updateConversationMessages({{key, body, std::nullopt}});
  } else if (isCancellationError(fetched.error)) {
    co_return;  // stays loading; a new selection or a retry recovers
  } else {
    const auto failure = classifyMailboxOperationFailure(fetched.error);
    // The failure goes both to the reader's state and to the message's own row in the
    // conversation.
    model.setBodyState(MailWorkspaceBodyState::failed(key, failure));
    model.updateConversationMessages({{key, std::nullopt, failure}});
  }
  if (others.empty()) co_return;
  auto rest = loadOtherBodies(std::move(context), std::move(others));
  co_await std::move(rest);
}

// Puts the conversation on screen, marks its unread messages read and returns all but the selected
// one, whose body loadSelected fetches first.
asio::awaitable<std::optional<std::vector<MessageSummary>>> MailWorkspaceReader::showConversation(
    MailWorkspaceTaskContext context, MessageKey key, MessageSummary summary) {
  auto load = context.loading->loadConversation(summary, context.token);
  auto loaded = co_await attempt(std::move(load));
  std::vector<MessageSummary> conversation;
  if (loaded.value) conversation = std::move(*loaded.value);  // else the selected message alone
  auto shown = displayedConversation(std::move(conversation), summary);
  if (!context.current()) co_return std::nullopt;

  auto& model = *context.model;
  // The pointers lead into conversationMessages, so the map may be used only until
  // setConversationMessages replaces them below.
  std::unordered_map<MessageKey, const MailWorkspaceConversationMessage*> current;
  for (const auto& message : conversationMessages) current.emplace(message.summary.key, &message);
  std::unordered_set<MessageKey> readInList;
  if (const auto* list = model.listArea_.loaded()) {
    for (const auto& item : list->items) {
      if (item.summary.isRead) readInList.insert(item.summary.key);
    }
  }
  std::vector<MailWorkspaceConversationMessage> merged;
  for (auto& shownSummary : shown) {
    // The loaded summaries may still say unread for a message just marked read locally. The list
    // already has that mark, so it wins, and the message is not asked for again.
    if (readInList.contains(shownSummary.key)) shownSummary.isRead = true;
    SharedMessageBody body;
    // On a retry, bodies fetched earlier stay visible while they load again.
    if (auto kept = current.find(shownSummary.key); kept != current.end()) body = kept->second->body;
    merged.push_back({shownSummary, std::move(body), true, std::nullopt});
  }
  model.setConversationMessages(std::move(merged));

  // Opening a conversation marks every unread message in it read, not only the selected one, in one change.
  std::vector<MessageKey> unread;
  for (const auto& message : conversationMessages) {
    if (!message.summary.isRead) unread.push_back(message.summary.key);
  }
  // The keys were gathered first because this call replaces conversationMessages. With A selected
  // and already marked, B unread and C read, only B is marked here, and B and C are returned
  // below.
  model.markReadOnOpening(unread);
  std::vector<MessageSummary> others;
  // Read after the marks were set, so the returned summaries already count as read.
  for (const auto& message : conversationMessages) {
    if (message.summary.key != key) others.push_back(message.summary);
  }
  co_return others;
}

asio::awaitable<void> MailWorkspaceReader::loadOtherBodies(MailWorkspaceTaskContext context,
                                                           std::vector<MessageSummary> others) {
  auto bodies = loadConversationBodies(context.model->gui_, context.loading, std::move(others), context.token);
  auto results = co_await attempt(std::move(bodies));
  // If the wait was cancelled there is no value and nothing is applied. A single failed fetch does
  // not end up here; it arrives as a result with its failure.
  if (!results.value || !context.current()) co_return;
  // All in one change: a change for each body would have the reader build the conversation again for each.
  std::vector<MailWorkspaceViewModel::ConversationBodyResult> applied;
  for (auto& result : *results.value) {
    if (result.failure == MailboxOperationFailure::cancelled) continue;  // that message stays loading
    applied.push_back({std::move(result.key), std::move(result.body), result.failure});
  }
  context.model->updateConversationMessages(std::move(applied));
}

}  // namespace tolvanic
