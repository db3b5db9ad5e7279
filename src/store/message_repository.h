#pragma once

#include "common/timestamp.h"
#include "common/uuid.h"
#include "domain/account_operation_token.h"
#include "domain/mailbox_key.h"
#include "domain/message_body.h"
#include "domain/message_key.h"
#include "domain/message_query.h"
#include "domain/message_summary.h"
#include "store/database_writer.h"
#include "store/store_performance_signposter.h"

#include <asio/awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvanic {

class MessageRepositoryError : public std::runtime_error {
 public:
  enum class Kind {
    mailboxPathMismatch,
    invalidSnapshotUIDValidity,
    duplicateMessageUIDInSnapshot,
    messageOutsideSnapshotWindow,
    messageIdentityMismatch,
    operationTokenStale,
    corruptAccountMetadata,
  };

  static MessageRepositoryError mailboxPathMismatch(std::string expected, std::string actual);
  static MessageRepositoryError invalidSnapshotUIDValidity(std::uint32_t uidValidity);
  static MessageRepositoryError duplicateMessageUIDInSnapshot(MailboxKey mailboxKey, std::uint32_t uid);
  static MessageRepositoryError messageOutsideSnapshotWindow(MailboxKey mailboxKey, std::uint32_t uid);
  static MessageRepositoryError messageIdentityMismatch(MessageKey expected, MessageKey actual);
  static MessageRepositoryError operationTokenStale(AccountOperationToken token);
  static MessageRepositoryError corruptAccountMetadata(std::string text);

  Kind kind;
  std::string expectedText;  // mailboxPathMismatch
  std::string actualText;    // mailboxPathMismatch; corruptAccountMetadata: the stored text
  std::uint32_t number = 0;  // invalidSnapshotUIDValidity; the uid of the two snapshot cases
  std::optional<MailboxKey> mailboxKey;
  std::optional<MessageKey> expectedKey;
  std::optional<MessageKey> actualKey;
  std::optional<AccountOperationToken> token;

  friend bool operator==(const MessageRepositoryError& a, const MessageRepositoryError& b) {
    return a.kind == b.kind && a.expectedText == b.expectedText && a.actualText == b.actualText &&
           a.number == b.number && a.mailboxKey == b.mailboxKey && a.expectedKey == b.expectedKey &&
           a.actualKey == b.actualKey && a.token == b.token;
  }

 private:
  explicit MessageRepositoryError(Kind kind);
};

// What the server reported for one mailbox window; only the validating constructor makes one.
class MailboxRemoteSnapshot {
 public:
  // Checks, in order: UIDVALIDITY not 0; then per message: UID not seen before, key of this mailbox and
  // UIDVALIDITY, UID inside the window. Throws the first failure as a MessageRepositoryError.
  MailboxRemoteSnapshot(MailboxKey mailboxKey, std::uint32_t uidValidity, std::uint32_t uidNext,
                        std::vector<MessageSummary> messages, std::set<std::uint32_t> remoteUIDsInWindow,
                        Timestamp cutoff, Timestamp completedAt);

  const MailboxKey& mailboxKey() const { return mailboxKey_; }
  std::uint32_t uidValidity() const { return uidValidity_; }
  std::uint32_t uidNext() const { return uidNext_; }
  const std::vector<MessageSummary>& messages() const { return messages_; }
  const std::set<std::uint32_t>& remoteUIDsInWindow() const { return remoteUIDsInWindow_; }
  Timestamp cutoff() const { return cutoff_; }
  Timestamp completedAt() const { return completedAt_; }

  friend bool operator==(const MailboxRemoteSnapshot&, const MailboxRemoteSnapshot&) = default;

 private:
  MailboxKey mailboxKey_;
  std::uint32_t uidValidity_;
  std::uint32_t uidNext_;
  std::vector<MessageSummary> messages_;
  std::set<std::uint32_t> remoteUIDsInWindow_;
  Timestamp cutoff_;
  Timestamp completedAt_;
};

struct MailboxReconciliationResult {
  std::vector<MessageSummary> insertedMessages;
  bool hadPreviousSuccessfulReconciliation = false;
  bool didChangeUIDValidity = false;

  // New unread mail worth announcing: none on a first reconciliation or across a UIDVALIDITY change.
  std::vector<MessageSummary> newUnreadMessages() const;
  static const MailboxReconciliationResult empty;

  friend bool operator==(const MailboxReconciliationResult&, const MailboxReconciliationResult&) = default;
};

// What storing one batch of a mailbox's first sync did.
struct FirstSyncBatchOutcome {
  // False when the store refused the batch because the mailbox has sync state (nothing was written).
  bool stored = false;
  // The batch's messages that were not stored before and were received at or after the cutoff, in batch order.
  std::vector<MessageSummary> insertedMessages;
};

// How the mail engine's sync writes a mailbox snapshot into the local cache.
//
// A mailbox's first sync (no sync state stored for it) may store its summaries batch by batch while the rest is still
// being read, each batch in a short write of its own, and then reconcile the whole snapshot as every sync does: the
// sync state and the removal of rows the window no longer holds come only with that reconciliation. A first sync cut
// off half-way leaves rows the server reported and no sync state, so the next sync is a first sync again. Caches
// that keep the default answers reconcile every sync in one piece.
class MailboxReconciliationApplying {
 public:
  virtual ~MailboxReconciliationApplying() = default;
  virtual asio::awaitable<void> applyRemoteSnapshot(MailboxRemoteSnapshot snapshot, AccountOperationToken token) = 0;
  virtual asio::awaitable<MailboxReconciliationResult> reconcileRemoteSnapshot(MailboxRemoteSnapshot snapshot,
                                                                               AccountOperationToken token) = 0;
  // Whether the cache holds sync state for the mailbox (a sync of it is not its first). By default: yes.
  virtual asio::awaitable<bool> hasSyncState(MailboxKey mailbox);
  // Stores a batch of a first sync: summaries of `mailbox` under `uidValidity`, those received before `cutoff` left
  // out. Refused (nothing written) once the mailbox has sync state; fenced by `token` as reconciliation is. By
  // default: refused.
  virtual asio::awaitable<FirstSyncBatchOutcome> storeFirstSyncBatch(MailboxKey mailbox, std::uint32_t uidValidity,
                                                                     Timestamp cutoff,
                                                                     std::vector<MessageSummary> messages,
                                                                     AccountOperationToken token);
};

// How the main window's message list is answered from the local cache.
class MailWorkspaceQuerying {
 public:
  virtual ~MailWorkspaceQuerying() = default;
  virtual asio::awaitable<MessagePage> queryMessages(MessageQuery query) = 0;
  virtual asio::awaitable<std::optional<AggregatedMessageItem>> messageItem(MessageKey key) = 0;
  virtual asio::awaitable<std::vector<MessageSummary>> conversationMessages(MessageSummary selected) = 0;
};

// The older path-keyed sync record: a mailbox named by account and path alone.
struct MailboxSyncState {
  Uuid accountID;
  std::string mailboxPath;
  std::uint32_t uidValidity = 0;
  std::uint32_t lastSeenUID = 0;

  friend bool operator==(const MailboxSyncState&, const MailboxSyncState&) = default;
};

// How the coordinator reads and changes the message cache: the key-based operations and an older interface that
// names a mailbox by account and path only (every namespace and UIDVALIDITY stored under that path at once).
// Path-keyed writes for an account with a deletion tombstone end silently without writing.
class MessageCaching {
 public:
  virtual ~MessageCaching() = default;
  virtual asio::awaitable<void> replaceMailboxMessages(std::vector<MessageSummary> summaries, Uuid accountID,
                                                       std::string mailboxPath) = 0;
  virtual asio::awaitable<std::vector<MessageSummary>> loadMailboxMessages(Uuid accountID, std::string mailboxPath) = 0;
  virtual asio::awaitable<std::optional<MessageBody>> loadLegacyMessageBody(Uuid accountID, std::string mailboxPath,
                                                                            std::uint32_t uid) = 0;
  virtual asio::awaitable<std::optional<MessageBody>> loadMessageBody(MessageKey key) = 0;
  virtual asio::awaitable<void> saveLegacyMessageBody(MessageBody body) = 0;
  virtual asio::awaitable<void> saveMessageBody(MessageBody body, AccountOperationToken token) = 0;
  virtual asio::awaitable<void> updateLegacySnippet(Uuid accountID, std::string mailboxPath, std::uint32_t uid,
                                                    std::string snippet) = 0;
  virtual asio::awaitable<void> updateSnippet(MessageKey key, std::string snippet, AccountOperationToken token) = 0;
  virtual asio::awaitable<std::optional<MailboxSyncState>> loadMailboxSyncState(Uuid accountID,
                                                                                std::string mailboxPath) = 0;
  virtual asio::awaitable<void> saveMailboxSyncState(MailboxSyncState state) = 0;
  virtual asio::awaitable<void> deleteMailboxCache(Uuid accountID, std::string mailboxPath) = 0;
  virtual asio::awaitable<void> upsertMailboxMessages(std::vector<MessageSummary> summaries, Uuid accountID,
                                                      std::string mailboxPath) = 0;
  virtual asio::awaitable<void> setMessageRead(MessageKey key, bool read) = 0;
  virtual asio::awaitable<void> deleteMessage(MessageKey key) = 0;
};

// The cached summaries, bodies and per-mailbox sync records. Every operation is one access of the shared writer
// (a full-text query that fails does a second one, falling back to a LIKE search for the rest of the process).
// Guarded writes carry an AccountOperationToken: refused with operationTokenStale when it names another account,
// the account row is gone, or the lifecycle registry's current generation differs; a refused write changes nothing.
class MessageRepository final : public MailboxReconciliationApplying,
                                public MailWorkspaceQuerying,
                                public MessageCaching {
 public:
  using GenerationLookup = std::function<asio::awaitable<std::optional<std::uint64_t>>(Uuid)>;
  using Clock = std::function<Timestamp()>;

  explicit MessageRepository(std::shared_ptr<DatabaseWriter> writer);
  MessageRepository(std::shared_ptr<DatabaseWriter> writer, GenerationLookup resolveLifecycleGeneration,
                    Clock now = Timestamp::now);

  asio::awaitable<void> applyRemoteSnapshot(MailboxRemoteSnapshot snapshot, AccountOperationToken token) override;
  asio::awaitable<MailboxReconciliationResult> reconcileRemoteSnapshot(MailboxRemoteSnapshot snapshot,
                                                                       AccountOperationToken token) override;
  asio::awaitable<MailboxReconciliationResult> applyReconciliation(MailboxRemoteSnapshot snapshot,
                                                                   AccountOperationToken token);
  // A first sync's batches (first_sync_batches.cpp). A batch's write checks the account fence, drops the mailbox's
  // rows of another UIDVALIDITY (left by an earlier first sync cut off half-way) and upserts the batch as
  // reconciliation writes rows; it reads, compares and deletes nothing else.
  asio::awaitable<bool> hasSyncState(MailboxKey mailbox) override;
  asio::awaitable<FirstSyncBatchOutcome> storeFirstSyncBatch(MailboxKey mailbox, std::uint32_t uidValidity,
                                                             Timestamp cutoff, std::vector<MessageSummary> messages,
                                                             AccountOperationToken token) override;

  asio::awaitable<MessagePage> queryMessages(MessageQuery query) override;
  asio::awaitable<std::optional<AggregatedMessageItem>> messageItem(MessageKey key) override;
  asio::awaitable<std::vector<MessageSummary>> conversationMessages(MessageSummary selected) override;
  asio::awaitable<MessagePage> runMessageQuery(MessageQuery query);

  // Single-message changes, bodies and clean-up. saveMessageBody and updateSnippet are guarded writes;
  // a missing summary or body is no error (nothing changes, or none is returned).
  asio::awaitable<void> setMessageRead(MessageKey key, bool read) override;
  asio::awaitable<void> deleteMessage(MessageKey key) override;
  asio::awaitable<std::optional<MessageBody>> loadMessageBody(MessageKey key) override;
  asio::awaitable<void> saveMessageBody(MessageBody body, AccountOperationToken token) override;
  asio::awaitable<void> updateSnippet(MessageKey key, std::string snippet, AccountOperationToken token) override;
  asio::awaitable<void> pruneMessagesBefore(Timestamp cutoff, MailboxKey mailbox);
  asio::awaitable<void> purgeAccountMessages(Uuid accountID);
  asio::awaitable<void> purgeMailbox(MailboxKey mailbox);

  // The path-keyed interface.
  asio::awaitable<void> replaceMailboxMessages(std::vector<MessageSummary> summaries, Uuid accountID,
                                               std::string mailboxPath) override;
  asio::awaitable<std::vector<MessageSummary>> loadMailboxMessages(Uuid accountID, std::string mailboxPath) override;
  asio::awaitable<std::optional<MessageBody>> loadLegacyMessageBody(Uuid accountID, std::string mailboxPath,
                                                                    std::uint32_t uid) override;
  asio::awaitable<void> saveLegacyMessageBody(MessageBody body) override;
  asio::awaitable<void> updateLegacySnippet(Uuid accountID, std::string mailboxPath, std::uint32_t uid,
                                            std::string snippet) override;
  // A NULL last_seen_uid (an empty reconciled window) reads as 0.
  asio::awaitable<std::optional<MailboxSyncState>> loadMailboxSyncState(Uuid accountID,
                                                                        std::string mailboxPath) override;
  asio::awaitable<void> saveMailboxSyncState(MailboxSyncState state) override;
  asio::awaitable<void> deleteMailboxCache(Uuid accountID, std::string mailboxPath) override;
  asio::awaitable<void> upsertMailboxMessages(std::vector<MessageSummary> summaries, Uuid accountID,
                                              std::string mailboxPath) override;

  StorePerformanceSignposter& performanceRecorder() { return performanceRecorder_; }
  bool ftsUnavailable() const { return ftsUnavailable_.load(); }

 private:
  enum class SearchMode { none, fullText, pattern };
  struct PageData {
    std::vector<AggregatedMessageItem> items;
    std::int64_t extraRowCount = 0;
  };

  // The guarded writes' check before the transaction: the token must name the data's account; then the
  // registry's current generation, when there is a lookup.
  asio::awaitable<std::optional<std::uint64_t>> currentGenerationFor(AccountOperationToken token, Uuid dataAccountID);
  asio::awaitable<PageData> readPage(MessageQuery query, SearchMode mode, std::string searchArgument);

  std::shared_ptr<DatabaseWriter> writer_;
  GenerationLookup resolveLifecycleGeneration_;
  Clock now_;
  std::atomic<bool> ftsUnavailable_{false};
  StorePerformanceSignposter performanceRecorder_;
};

// The FTS5 expression of a search text: every white-space separated piece as a quoted phrase, quotes doubled.
std::string fullTextExpression(std::string_view searchText);
// The LIKE pattern of a search text: lower-cased, backslash, "%" and "_" escaped with a backslash, wrapped in "%".
std::string likePattern(std::string_view searchText);

}  // namespace tolvanic
