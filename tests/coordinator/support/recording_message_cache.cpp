/*
 * Keeps message summaries, bodies and sync states in maps under one mutex and answers the cache
 * and query interfaces from them. Each interface method first records its call, then locks, then
 * reads or changes the maps, so a call that is refused or finds nothing still shows in the log.
 * Writes that carry a token pass through checkTokenLocked before they change anything, while the
 * other writes are applied unchecked. Nothing is logged until the returned awaitable is awaited,
 * since the coroutine bodies start lazily.
 */
#include "coordinator/support/recording_message_cache.h"

#include <algorithm>

namespace tolvanic {

namespace {

// This text is both the log argument and the key of bodies_, so saving, loading and deleting a
// body must all go through it to meet at the same entry.
std::string keyText(const MessageKey& key) { return key.id(); }

}  // namespace

// The caller holds mutex_, which guards generationLookup_. The account is compared first, so a
// token for another account is refused even when no lookup is set. The lookup itself runs with the
// mutex held and therefore must not call back into this cache, or the thread would deadlock.
void RecordingMessageCache::checkTokenLocked(const AccountOperationToken& token, const Uuid& dataAccountID) const {
  if (token.accountID != dataAccountID) throw MessageRepositoryError::operationTokenStale(token);
  if (!generationLookup_) return;
  auto current = generationLookup_(token.accountID);
  // A lookup that knows no generation for the account lets the token pass. With a current
  // generation of 4, a token of generation 3 is refused, and so is one of generation 5.
  if (current && *current != token.generation) throw MessageRepositoryError::operationTokenStale(token);
}

// Finds the mailbox by account and path, then scans its summaries for the full key. The pointer
// goes into the stored vector, so use it only while mutex_ is held and before that vector is
// changed. Null means that the mailbox or the message is unknown.
MessageSummary* RecordingMessageCache::findLocked(const MessageKey& key) {
  auto it = summaries_.find({key.mailbox().accountID(), key.mailbox().rawMailboxPath()});
  if (it == summaries_.end()) return nullptr;
  for (auto& summary : it->second)
    if (summary.key == key) return &summary;
  return nullptr;
}

asio::awaitable<void> RecordingMessageCache::replaceMailboxMessages(std::vector<MessageSummary> summaries,
                                                                    Uuid accountID, std::string mailboxPath) {
  log_->record("messages.replaceMailboxMessages", accountID.text() + "," + mailboxPath);
  std::lock_guard lock(mutex_);
  // The whole list is swapped, so an empty argument empties the mailbox. Bodies and sync state are
  // left as they were.
  summaries_[{accountID, mailboxPath}] = std::move(summaries);
  co_return;
}

asio::awaitable<std::vector<MessageSummary>> RecordingMessageCache::loadMailboxMessages(Uuid accountID,
                                                                                        std::string mailboxPath) {
  log_->record("messages.loadMailboxMessages", accountID.text() + "," + mailboxPath);
  // storedMessages takes the mutex itself; locking here as well would deadlock.
  co_return storedMessages(accountID, mailboxPath);
}

asio::awaitable<std::optional<MessageBody>> RecordingMessageCache::loadLegacyMessageBody(Uuid accountID,
                                                                                         std::string mailboxPath,
                                                                                         std::uint32_t uid) {
  log_->record("messages.loadLegacyMessageBody", accountID.text() + "," + mailboxPath + "," + std::to_string(uid));
  std::lock_guard lock(mutex_);
  // Only bodies stored by saveLegacyMessageBody are found here; the map behind saveMessageBody is
  // separate.
  auto it = legacyBodies_.find({accountID, mailboxPath, uid});
  if (it == legacyBodies_.end()) co_return std::nullopt;
  co_return it->second;
}

asio::awaitable<std::optional<MessageBody>> RecordingMessageCache::loadMessageBody(MessageKey key) {
  log_->record("messages.loadMessageBody", keyText(key));
  co_return storedBody(key);
}

asio::awaitable<void> RecordingMessageCache::saveLegacyMessageBody(MessageBody body) {
  log_->record("messages.saveLegacyMessageBody", keyText(body.key));
  std::lock_guard lock(mutex_);
  const auto& mailbox = body.key.mailbox();
  // std::move is only a cast, so the map key is built from the body before the assignment moves
  // its contents away.
  legacyBodies_[{mailbox.accountID(), mailbox.rawMailboxPath(), body.key.uid()}] = std::move(body);
  co_return;
}

asio::awaitable<void> RecordingMessageCache::saveMessageBody(MessageBody body, AccountOperationToken token) {
  log_->record("messages.saveMessageBody", keyText(body.key));
  std::lock_guard lock(mutex_);
  // The check shares one lock with the write and throws before the store changes, so a stale token
  // leaves the old body in place.
  checkTokenLocked(token, body.key.mailbox().accountID());
  bodies_[keyText(body.key)] = std::move(body);
  co_return;
}

asio::awaitable<void> RecordingMessageCache::updateLegacySnippet(Uuid accountID, std::string mailboxPath,
                                                                 std::uint32_t uid, std::string snippet) {
  log_->record("messages.updateLegacySnippet", accountID.text() + "," + mailboxPath + "," + std::to_string(uid));
  std::lock_guard lock(mutex_);
  // Summaries are matched by UID alone within the mailbox. The loop does not stop at the first
  // match, which is why the snippet is copied and not moved. An unknown mailbox is not created.
  if (auto it = summaries_.find({accountID, mailboxPath}); it != summaries_.end())
    for (auto& summary : it->second)
      if (summary.key.uid() == uid) summary.snippet = snippet;
  co_return;
}

asio::awaitable<void> RecordingMessageCache::updateSnippet(MessageKey key, std::string snippet,
                                                           AccountOperationToken token) {
  log_->record("messages.updateSnippet", keyText(key));
  std::lock_guard lock(mutex_);
  checkTokenLocked(token, key.mailbox().accountID());
  // The token has been checked by now even if the message is unknown, so a stale token throws
  // while a valid one for a missing message does nothing.
  if (auto* summary = findLocked(key)) summary->snippet = std::move(snippet);
  co_return;
}

asio::awaitable<std::optional<MailboxSyncState>> RecordingMessageCache::loadMailboxSyncState(Uuid accountID,
                                                                                             std::string mailboxPath) {
  log_->record("messages.loadMailboxSyncState", accountID.text() + "," + mailboxPath);
  std::lock_guard lock(mutex_);
  auto it = syncStates_.find({accountID, mailboxPath});
  if (it == syncStates_.end()) co_return std::nullopt;
  co_return it->second;
}

asio::awaitable<void> RecordingMessageCache::saveMailboxSyncState(MailboxSyncState state) {
  log_->record("messages.saveMailboxSyncState", state.accountID.text() + "," + state.mailboxPath);
  std::lock_guard lock(mutex_);
  syncStates_[{state.accountID, state.mailboxPath}] = state;
  co_return;
}

asio::awaitable<void> RecordingMessageCache::deleteMailboxCache(Uuid accountID, std::string mailboxPath) {
  log_->record("messages.deleteMailboxCache", accountID.text() + "," + mailboxPath);
  std::lock_guard lock(mutex_);
  summaries_.erase({accountID, mailboxPath});
  syncStates_.erase({accountID, mailboxPath});
  // The UID is the last part of the key, so the bodies of one mailbox are picked out by comparing
  // the first two parts. Entries in bodies_ stay, as they are filed under the message key's text.
  std::erase_if(legacyBodies_, [&](const auto& entry) {
    return std::get<0>(entry.first) == accountID && std::get<1>(entry.first) == mailboxPath;
  });
  co_return;
}

asio::awaitable<void> RecordingMessageCache::upsertMailboxMessages(std::vector<MessageSummary> summaries,
                                                                   Uuid accountID, std::string mailboxPath) {
  log_->record("messages.upsertMailboxMessages", accountID.text() + "," + mailboxPath);
  std::lock_guard lock(mutex_);
  // Indexing creates an empty list for a mailbox not seen before, so an upsert needs no earlier
  // replace or seed.
  auto& stored = summaries_[{accountID, mailboxPath}];
  for (auto& summary : summaries) {
    // The search also covers summaries appended earlier in this loop, so a repeated key keeps its
    // last value. Stored A, B with incoming B2, C, C2 ends as A, B2, C2: replaced entries keep
    // their place and new ones go to the end.
    auto it = std::find_if(stored.begin(), stored.end(), [&](const MessageSummary& s) { return s.key == summary.key; });
    if (it != stored.end())
      *it = std::move(summary);
    else
      stored.push_back(std::move(summary));
  }
  co_return;
}

asio::awaitable<void> RecordingMessageCache::setMessageRead(MessageKey key, bool read) {
  log_->record("messages.setMessageRead", keyText(key) + "," + (read ? "true" : "false"));
  std::lock_guard lock(mutex_);
  if (auto* summary = findLocked(key)) summary->isRead = read;
  co_return;
}

asio::awaitable<void> RecordingMessageCache::deleteMessage(MessageKey key) {
  log_->record("messages.deleteMessage", keyText(key));
  std::lock_guard lock(mutex_);
  // The body goes even when no summary is stored for the key. A body saved through the path-keyed
  // interface is not touched.
  bodies_.erase(keyText(key));
  if (auto it = summaries_.find({key.mailbox().accountID(), key.mailbox().rawMailboxPath()}); it != summaries_.end())
    std::erase_if(it->second, [&](const MessageSummary& summary) { return summary.key == key; });
  co_return;
}

// The query is ignored: the answer is the page last given to setQueryPage, whatever the filter,
// and it does not follow changes to the stored summaries.
asio::awaitable<MessagePage> RecordingMessageCache::queryMessages(MessageQuery) {
  log_->record("queries.queryMessages");
  std::lock_guard lock(mutex_);
  co_return page_;
}

asio::awaitable<std::optional<AggregatedMessageItem>> RecordingMessageCache::messageItem(MessageKey key) {
  log_->record("queries.messageItem", keyText(key));
  std::lock_guard lock(mutex_);
  if (auto* summary = findLocked(key))
    co_return AggregatedMessageItem(*summary, key.mailbox().accountID(), std::nullopt, "");
  co_return std::nullopt;
}

asio::awaitable<std::vector<MessageSummary>> RecordingMessageCache::conversationMessages(MessageSummary selected) {
  log_->record("queries.conversationMessages", keyText(selected.key));
  // The conversation is just the selected message; stored summaries are not consulted, so no lock
  // is needed.
  co_return std::vector<MessageSummary>{selected};
}

// Setting an empty function turns the generation check off again and leaves only the account
// check.
void RecordingMessageCache::setGenerationLookup(GenerationLookup lookup) {
  std::lock_guard lock(mutex_);
  generationLookup_ = std::move(lookup);
}

void RecordingMessageCache::seedMessages(const Uuid& accountID, const std::string& mailboxPath,
                                         std::vector<MessageSummary> summaries) {
  std::lock_guard lock(mutex_);
  summaries_[{accountID, mailboxPath}] = std::move(summaries);
}

std::vector<MessageSummary> RecordingMessageCache::storedMessages(const Uuid& accountID,
                                                                  const std::string& mailboxPath) const {
  std::lock_guard lock(mutex_);
  auto it = summaries_.find({accountID, mailboxPath});
  // The copy is made before the lock is released, so the caller holds a snapshot that later writes
  // do not change.
  return it == summaries_.end() ? std::vector<MessageSummary>{} : it->second;
}

std::optional<MessageBody> RecordingMessageCache::storedBody(const MessageKey& key) const {
  std::lock_guard lock(mutex_);
  auto it = bodies_.find(keyText(key));
  if (it == bodies_.end()) return std::nullopt;
  return it->second;
}

void RecordingMessageCache::setQueryPage(MessagePage page) {
  std::lock_guard lock(mutex_);
  page_ = std::move(page);
}

}  // namespace tolvanic
