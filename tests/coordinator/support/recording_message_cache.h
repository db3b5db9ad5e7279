#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "coordinator/support/call_log.h"
#include "store/message_repository.h"

namespace tolvanic {

// The message cache and the local query store for tests, in memory. Summaries are kept per account and mailbox
// path; bodies by key and, for the path-keyed interface, by account, path and UID. Token-guarded writes check the
// token's account and, when a generation lookup is set, its generation, refusing with operationTokenStale as the
// real store does. Calls are logged as "messages.<method>(...)" and "queries.<method>(...)".
class RecordingMessageCache final : public MessageCaching, public MailWorkspaceQuerying {
 public:
  using GenerationLookup = std::function<std::optional<std::uint64_t>(const Uuid&)>;

  explicit RecordingMessageCache(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}

  asio::awaitable<void> replaceMailboxMessages(std::vector<MessageSummary> summaries, Uuid accountID,
                                               std::string mailboxPath) override;
  asio::awaitable<std::vector<MessageSummary>> loadMailboxMessages(Uuid accountID, std::string mailboxPath) override;
  asio::awaitable<std::optional<MessageBody>> loadLegacyMessageBody(Uuid accountID, std::string mailboxPath,
                                                                    std::uint32_t uid) override;
  asio::awaitable<std::optional<MessageBody>> loadMessageBody(MessageKey key) override;
  asio::awaitable<void> saveLegacyMessageBody(MessageBody body) override;
  asio::awaitable<void> saveMessageBody(MessageBody body, AccountOperationToken token) override;
  asio::awaitable<void> updateLegacySnippet(Uuid accountID, std::string mailboxPath, std::uint32_t uid,
                                            std::string snippet) override;
  asio::awaitable<void> updateSnippet(MessageKey key, std::string snippet, AccountOperationToken token) override;
  asio::awaitable<std::optional<MailboxSyncState>> loadMailboxSyncState(Uuid accountID,
                                                                        std::string mailboxPath) override;
  asio::awaitable<void> saveMailboxSyncState(MailboxSyncState state) override;
  asio::awaitable<void> deleteMailboxCache(Uuid accountID, std::string mailboxPath) override;
  asio::awaitable<void> upsertMailboxMessages(std::vector<MessageSummary> summaries, Uuid accountID,
                                              std::string mailboxPath) override;
  asio::awaitable<void> setMessageRead(MessageKey key, bool read) override;
  asio::awaitable<void> deleteMessage(MessageKey key) override;

  asio::awaitable<MessagePage> queryMessages(MessageQuery query) override;
  asio::awaitable<std::optional<AggregatedMessageItem>> messageItem(MessageKey key) override;
  asio::awaitable<std::vector<MessageSummary>> conversationMessages(MessageSummary selected) override;

  /// The registry's generation lookup, as the composition root wires it into the real store.
  void setGenerationLookup(GenerationLookup lookup);
  /// Test set-up and inspection, not logged.
  void seedMessages(const Uuid& accountID, const std::string& mailboxPath, std::vector<MessageSummary> summaries);
  std::vector<MessageSummary> storedMessages(const Uuid& accountID, const std::string& mailboxPath) const;
  std::optional<MessageBody> storedBody(const MessageKey& key) const;
  void setQueryPage(MessagePage page);

 private:
  using PathKey = std::pair<Uuid, std::string>;
  using LegacyKey = std::tuple<Uuid, std::string, std::uint32_t>;

  // Throws operationTokenStale for a token of another account or an old generation.
  void checkTokenLocked(const AccountOperationToken& token, const Uuid& dataAccountID) const;
  MessageSummary* findLocked(const MessageKey& key);

  std::shared_ptr<CallLog> log_;
  mutable std::mutex mutex_;
  GenerationLookup generationLookup_;
  std::map<PathKey, std::vector<MessageSummary>> summaries_;
  std::map<std::string, MessageBody> bodies_;  // by MessageKey::id()
  std::map<LegacyKey, MessageBody> legacyBodies_;
  std::map<PathKey, MailboxSyncState> syncStates_;
  MessagePage page_;
};

}  // namespace tolvanic
