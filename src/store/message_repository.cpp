#include "store/message_repository.h"

#include "store/message_statements.h"
#include "store/sql.h"
#include "store/thread_token_index.h"

#include <algorithm>
#include <unordered_set>

namespace tolvanic {
namespace {

using namespace message_statements;

const char* kindText(MessageRepositoryError::Kind kind) {
  switch (kind) {
    case MessageRepositoryError::Kind::mailboxPathMismatch:
      return "mailboxPathMismatch";
    case MessageRepositoryError::Kind::invalidSnapshotUIDValidity:
      return "invalidSnapshotUIDValidity";
    case MessageRepositoryError::Kind::duplicateMessageUIDInSnapshot:
      return "duplicateMessageUIDInSnapshot";
    case MessageRepositoryError::Kind::messageOutsideSnapshotWindow:
      return "messageOutsideSnapshotWindow";
    case MessageRepositoryError::Kind::messageIdentityMismatch:
      return "messageIdentityMismatch";
    case MessageRepositoryError::Kind::operationTokenStale:
      return "operationTokenStale";
    case MessageRepositoryError::Kind::corruptAccountMetadata:
      return "corruptAccountMetadata";
  }
  return "";
}

// "AND uid NOT IN (1, 2, 3)": the window's UIDs written as decimal integers (never text from outside), so the
// statement's size follows the window and no bound-argument limit applies.
std::string windowExclusion(const std::set<std::uint32_t>& uids) {
  if (uids.empty()) {
    return {};
  }
  std::string clause = "AND uid NOT IN (";
  bool first = true;
  for (std::uint32_t uid : uids) {
    if (!first) {
      clause += ", ";
    }
    clause += std::to_string(uid);
    first = false;
  }
  return clause + ")";
}

const char* const upsertSummarySQL =
    "INSERT INTO message_summaries\n"
    "    (account_id, namespace_kind, mailbox_path, uid_validity, uid,\n"
    "     subject, sender_display_name, sender_address, recipient_summary,\n"
    "     received_at, snippet, is_read, is_starred, has_attachments, payload)\n"
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
    "ON CONFLICT (account_id, namespace_kind, mailbox_path, uid_validity, uid)\n"
    "DO UPDATE SET\n"
    "    subject = excluded.subject,\n"
    "    sender_display_name = excluded.sender_display_name,\n"
    "    sender_address = excluded.sender_address,\n"
    "    recipient_summary = excluded.recipient_summary,\n"
    "    received_at = excluded.received_at,\n"
    "    snippet = excluded.snippet,\n"
    "    is_read = excluded.is_read,\n"
    "    is_starred = excluded.is_starred,\n"
    "    has_attachments = excluded.has_attachments,\n"
    "    payload = excluded.payload";

MailboxReconciliationResult reconcile(SQLite::Database& db, const MailboxRemoteSnapshot& snapshot,
                                      const AccountOperationToken& token,
                                      std::optional<std::uint64_t> currentGeneration) {
  checkAccountFence(db, token, currentGeneration);
  const SqlArguments key = keyTriple(snapshot.mailboxKey());
  const SqlValue uidValidity = sqlValue(snapshot.uidValidity());
  MailboxReconciliationResult result;

  SQLite::Statement previous(
      db,
      "SELECT uid_validity, last_successful_sync_at\nFROM mailbox_state\nWHERE account_id = ? AND namespace_kind = ? AND mailbox_path = ?");
  bindArguments(previous, key);
  if (previous.executeStep()) {
    result.hadPreviousSuccessfulReconciliation = !previous.getColumn(1).isNull();
    const auto storedValidity = readOptionalInteger(previous.getColumn(0));
    result.didChangeUIDValidity =
        storedValidity && *storedValidity != static_cast<std::int64_t>(snapshot.uidValidity());
  }
  previous.reset();

  std::unordered_set<std::uint32_t> cached;
  SQLite::Statement uids(
      db,
      "SELECT uid FROM message_summaries\nWHERE account_id = ? AND namespace_kind = ? AND mailbox_path = ?\n  AND uid_validity = ?");
  bindArguments(uids, with(key, {uidValidity}));
  while (uids.executeStep()) {
    cached.insert(static_cast<std::uint32_t>(uids.getColumn(0).getInt64()));
  }

  for (const auto& message : snapshot.messages()) {
    if (!cached.count(message.key.uid()) && message.receivedAt >= snapshot.cutoff()) {
      result.insertedMessages.push_back(message);
    }
  }
  std::stable_sort(result.insertedMessages.begin(), result.insertedMessages.end(),
                   [](const MessageSummary& a, const MessageSummary& b) {
                     if (a.receivedAt != b.receivedAt) {
                       return a.receivedAt < b.receivedAt;
                     }
                     return a.key.id() < b.key.id();
                   });

  if (fetchInteger(
          db,
          "SELECT COUNT(*) FROM message_summaries\nWHERE account_id = ? AND namespace_kind = ? AND mailbox_path = ? AND uid_validity <> ?",
          with(key, {uidValidity}))
          .value_or(0) > 0) {
    purgeMailboxRows(db, snapshot.mailboxKey());
  }

  // One prepared upsert for every message; the mailbox's four key values stay bound across its runs.
  SQLite::Statement upsert(db, std::string(upsertSummarySQL) + "\nRETURNING row_id");
  bindArguments(upsert, with(key, {uidValidity}));
  constexpr int firstMessageParameter = 5;
  ThreadTokenIndex threadTokens(db);
  for (const auto& message : snapshot.messages()) {
    upsert.reset();
    bindArguments(
        upsert,
        {sqlValue(message.key.uid()), message.subject, sqlValue(message.senderDisplayName), message.senderAddress,
         sqlValue(message.recipientSummary), sqlValue(message.receivedAt), message.snippet, sqlValue(message.isRead),
         sqlValue(message.isStarred), sqlValue(message.hasAttachments), SqlBlob{dumpJson(Json(message))}},
        firstMessageParameter);
    upsert.executeStep();
    threadTokens.add(upsert.getColumn(0).getInt64(), message);
  }
  upsert.reset();

  const std::string exclusion = windowExclusion(snapshot.remoteUIDsInWindow());
  const SqlValue cutoff = sqlValue(snapshot.cutoff());
  executeSql(
      db,
      "DELETE FROM message_summaries\nWHERE account_id = ? AND namespace_kind = ? AND mailbox_path = ?\n  AND uid_validity = ?\n  " +
          exclusion + "\n  AND " + "(received_at >= ? OR received_at IS NULL)",
      with(key, {uidValidity, cutoff}));
  executeSql(
      db,
      "DELETE FROM message_body_cache\nWHERE account_id = ? AND namespace_kind = ? AND mailbox_path = ?\n  AND uid_validity = ?\n  " +
          exclusion,
      with(key, {uidValidity}));

  pruneBefore(db, snapshot.mailboxKey(), snapshot.cutoff());
  executeSql(
      db,
      "DELETE FROM message_body_cache\nWHERE account_id = ? AND namespace_kind = ? AND mailbox_path = ?\n  AND NOT EXISTS (\n"
      "      SELECT 1 FROM message_summaries s\n      WHERE s.account_id = message_body_cache.account_id\n"
      "        AND s.namespace_kind = message_body_cache.namespace_kind\n"
      "        AND s.mailbox_path = message_body_cache.mailbox_path\n"
      "        AND s.uid_validity = message_body_cache.uid_validity\n"
      "        AND s.uid = message_body_cache.uid\n  )",
      key);

  const auto& window = snapshot.remoteUIDsInWindow();
  const SqlValue highest = window.empty() ? SqlValue(nullptr) : sqlValue(*window.rbegin());
  const SqlValue completed = sqlValue(snapshot.completedAt());
  executeSql(
      db,
      "INSERT INTO mailbox_state\n    (account_id, namespace_kind, mailbox_path, uid_validity, highest_seen_uid,\n"
      "     last_reconciled_at, last_successful_sync_at, retention_cutoff,\n     last_seen_uid, updated_at)\n"
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
      "ON CONFLICT (account_id, namespace_kind, mailbox_path) DO UPDATE SET\n"
      "    uid_validity = excluded.uid_validity,\n"
      "    highest_seen_uid = MAX(COALESCE(highest_seen_uid, 0), excluded.highest_seen_uid),\n"
      "    last_reconciled_at = excluded.last_reconciled_at,\n"
      "    last_successful_sync_at = excluded.last_successful_sync_at,\n"
      "    retention_cutoff = excluded.retention_cutoff,\n"
      "    last_seen_uid = excluded.last_seen_uid,\n"
      "    updated_at = excluded.updated_at",
      with(key, {uidValidity, highest, completed, completed, cutoff, highest, completed}));

  const auto total = fetchInteger(
      db, "SELECT COUNT(*) FROM message_summaries WHERE account_id = ? AND namespace_kind = ? AND mailbox_path = ?",
      key);
  const auto unread = fetchInteger(
      db,
      "SELECT COUNT(*) FROM message_summaries\nWHERE account_id = ? AND namespace_kind = ? AND mailbox_path = ? AND is_read = 0",
      key);
  SqlArguments counts = {total.value_or(0), unread.value_or(0), "reconciledCache"};
  counts.insert(counts.end(), key.begin(), key.end());
  executeSql(
      db,
      "UPDATE mailbox_catalog\nSET message_count = ?, unread_count = ?, count_source = ?\nWHERE account_id = ? AND namespace_kind = ? AND mailbox_path = ?",
      counts);
  return result;
}

}  // namespace

MessageRepositoryError::MessageRepositoryError(Kind kind) : std::runtime_error(kindText(kind)), kind(kind) {}

MessageRepositoryError MessageRepositoryError::mailboxPathMismatch(std::string expected, std::string actual) {
  MessageRepositoryError error(Kind::mailboxPathMismatch);
  error.expectedText = std::move(expected);
  error.actualText = std::move(actual);
  return error;
}

MessageRepositoryError MessageRepositoryError::invalidSnapshotUIDValidity(std::uint32_t uidValidity) {
  MessageRepositoryError error(Kind::invalidSnapshotUIDValidity);
  error.number = uidValidity;
  return error;
}

MessageRepositoryError MessageRepositoryError::duplicateMessageUIDInSnapshot(MailboxKey mailboxKey, std::uint32_t uid) {
  MessageRepositoryError error(Kind::duplicateMessageUIDInSnapshot);
  error.mailboxKey = std::move(mailboxKey);
  error.number = uid;
  return error;
}

MessageRepositoryError MessageRepositoryError::messageOutsideSnapshotWindow(MailboxKey mailboxKey, std::uint32_t uid) {
  MessageRepositoryError error(Kind::messageOutsideSnapshotWindow);
  error.mailboxKey = std::move(mailboxKey);
  error.number = uid;
  return error;
}

MessageRepositoryError MessageRepositoryError::messageIdentityMismatch(MessageKey expected, MessageKey actual) {
  MessageRepositoryError error(Kind::messageIdentityMismatch);
  error.expectedKey = std::move(expected);
  error.actualKey = std::move(actual);
  return error;
}

MessageRepositoryError MessageRepositoryError::operationTokenStale(AccountOperationToken token) {
  MessageRepositoryError error(Kind::operationTokenStale);
  error.token = token;
  return error;
}

MessageRepositoryError MessageRepositoryError::corruptAccountMetadata(std::string text) {
  MessageRepositoryError error(Kind::corruptAccountMetadata);
  error.actualText = std::move(text);
  return error;
}

MailboxRemoteSnapshot::MailboxRemoteSnapshot(MailboxKey mailboxKey, std::uint32_t uidValidity, std::uint32_t uidNext,
                                             std::vector<MessageSummary> messages,
                                             std::set<std::uint32_t> remoteUIDsInWindow, Timestamp cutoff,
                                             Timestamp completedAt)
    : mailboxKey_(std::move(mailboxKey)),
      uidValidity_(uidValidity),
      uidNext_(uidNext),
      messages_(std::move(messages)),
      remoteUIDsInWindow_(std::move(remoteUIDsInWindow)),
      cutoff_(cutoff),
      completedAt_(completedAt) {
  if (uidValidity_ == 0) {
    throw MessageRepositoryError::invalidSnapshotUIDValidity(0);
  }
  std::unordered_set<std::uint32_t> seen;
  for (const auto& message : messages_) {
    const std::uint32_t uid = message.key.uid();
    if (!seen.insert(uid).second) {
      throw MessageRepositoryError::duplicateMessageUIDInSnapshot(mailboxKey_, uid);
    }
    if (!(message.key.mailbox() == mailboxKey_) || message.key.uidValidity() != uidValidity_) {
      throw MessageRepositoryError::messageIdentityMismatch(MessageKey(mailboxKey_, uidValidity_, uid), message.key);
    }
    if (!remoteUIDsInWindow_.count(uid)) {
      throw MessageRepositoryError::messageOutsideSnapshotWindow(mailboxKey_, uid);
    }
  }
}

const MailboxReconciliationResult MailboxReconciliationResult::empty{};

std::vector<MessageSummary> MailboxReconciliationResult::newUnreadMessages() const {
  std::vector<MessageSummary> unread;
  if (hadPreviousSuccessfulReconciliation && !didChangeUIDValidity) {
    std::copy_if(insertedMessages.begin(), insertedMessages.end(), std::back_inserter(unread),
                 [](const MessageSummary& message) { return !message.isRead; });
  }
  return unread;
}

MessageRepository::MessageRepository(std::shared_ptr<DatabaseWriter> writer)
    : MessageRepository(std::move(writer), nullptr) {}

MessageRepository::MessageRepository(std::shared_ptr<DatabaseWriter> writer,
                                     GenerationLookup resolveLifecycleGeneration, Clock now)
    : writer_(std::move(writer)),
      resolveLifecycleGeneration_(std::move(resolveLifecycleGeneration)),
      now_(std::move(now)) {}

asio::awaitable<void> MessageRepository::applyRemoteSnapshot(MailboxRemoteSnapshot snapshot,
                                                             AccountOperationToken token) {
  co_await reconcileRemoteSnapshot(std::move(snapshot), token);
}

asio::awaitable<MailboxReconciliationResult> MessageRepository::reconcileRemoteSnapshot(MailboxRemoteSnapshot snapshot,
                                                                                        AccountOperationToken token) {
  auto interval = performanceRecorder_.beginInterval(StoreOperationKind::reconciliationSnapshot);
  const auto messageCount = static_cast<std::int64_t>(snapshot.messages().size());
  std::optional<MailboxReconciliationResult> result;
  try {
    result = co_await applyReconciliation(std::move(snapshot), token);
  } catch (...) {
    interval.end(-1);
    throw;
  }
  interval.end(messageCount);
  co_return std::move(*result);
}

asio::awaitable<MailboxReconciliationResult> MessageRepository::applyReconciliation(MailboxRemoteSnapshot snapshot,
                                                                                    AccountOperationToken token) {
  const auto currentGeneration = co_await currentGenerationFor(token, snapshot.mailboxKey().accountID());
  auto body = [snapshot = std::move(snapshot), token, currentGeneration](SQLite::Database& db) {
    return reconcile(db, snapshot, token, currentGeneration);
  };
  co_return co_await writer_->write(std::move(body));
}

}  // namespace tolvanic
