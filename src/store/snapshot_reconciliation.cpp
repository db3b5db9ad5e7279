#include "store/snapshot_reconciliation.h"

#include "domain/message_threading.h"
#include "store/message_statements.h"
#include "store/sql.h"
#include "store/thread_token_index.h"

#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tolvanic {
namespace {

using namespace message_statements;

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

const char* const upsertPrefix =
    "INSERT INTO message_summaries\n"
    "    (account_id, namespace_kind, mailbox_path, uid_validity, uid,\n"
    "     subject, sender_display_name, sender_address, recipient_summary,\n"
    "     received_at, snippet, is_read, is_starred, has_attachments, payload)\n"
    "VALUES";
const char* const upsertConflictClause =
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
// Bound values of the upsert: the mailbox's four key values, then per message its UID and ten columns.
constexpr int keyParameters = 4;
constexpr std::size_t rowParameters = 11;

// The stored values of a summary after its five key columns, in the order of the upsert above.
SqlArguments summaryColumns(const MessageSummary& message) {
  return {message.subject,
          sqlValue(message.senderDisplayName),
          message.senderAddress,
          sqlValue(message.recipientSummary),
          sqlValue(message.receivedAt),
          message.snippet,
          sqlValue(message.isRead),
          sqlValue(message.isStarred),
          sqlValue(message.hasAttachments),
          SqlBlob{dumpJson(Json(message))}};
}

// The mailbox's rows under the snapshot's UIDVALIDITY: UID to the stored values of summaryColumns.
using CachedRows = std::unordered_map<std::uint32_t, SqlArguments>;

CachedRows cachedRows(SQLite::Database& db, const SqlArguments& keyAndValidity) {
  SQLite::Statement rows(
      db,
      "SELECT uid, subject, sender_display_name, sender_address, recipient_summary,\n"
      "       received_at, snippet, is_read, is_starred, has_attachments, payload\n"
      "FROM message_summaries\nWHERE account_id = ? AND namespace_kind = ? AND mailbox_path = ?\n  AND uid_validity = ?");
  bindArguments(rows, keyAndValidity);
  CachedRows cached;
  while (rows.executeStep()) {
    SqlArguments values;
    values.reserve(10);
    for (int column = 1; column <= 10; ++column) {
      values.push_back(readSqlValue(rows.getColumn(column)));
    }
    cached.emplace(static_cast<std::uint32_t>(rows.getColumn(0).getInt64()), std::move(values));
  }
  return cached;
}

void writeRowByRow(SQLite::Database& db, const MailboxRemoteSnapshot& snapshot, const SqlArguments& keyAndValidity) {
  // One prepared upsert for every message; the mailbox's four key values stay bound across its runs.
  SQLite::Statement upsert(db, std::string(upsertPrefix) + " (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\n" +
                                   upsertConflictClause + "\nRETURNING row_id");
  bindArguments(upsert, keyAndValidity);
  ThreadTokenIndex threadTokens(db);
  for (const auto& message : snapshot.messages()) {
    upsert.reset();
    SqlArguments values = summaryColumns(message);
    values.insert(values.begin(), sqlValue(message.key.uid()));
    bindArguments(upsert, values, keyParameters + 1);
    upsert.executeStep();
    threadTokens.add(upsert.getColumn(0).getInt64(), message);
  }
  upsert.reset();
}

// How many summaries one upsert statement carries: a few hundred, inside the connection's limit of parameters.
std::size_t rowsPerUpsert(SQLite::Database& db) {
  constexpr std::size_t preferred = 500;
  const int limit = sqlite3_limit(db.getHandle(), SQLITE_LIMIT_VARIABLE_NUMBER, -1);
  const std::size_t fitting =
      limit > keyParameters ? static_cast<std::size_t>(limit - keyParameters) / rowParameters : 1;
  return std::clamp<std::size_t>(fitting, 1, preferred);
}

// The upsert for `rows` summaries: the mailbox's four key values as ?1 to ?4, then per row its UID and columns.
std::string multiRowUpsertSQL(std::size_t rows) {
  std::string sql = upsertPrefix;
  for (std::size_t row = 0; row < rows; ++row) {
    sql += row == 0 ? "\n    " : ",\n    ";
    sql += "(?1, ?2, ?3, ?4, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
  }
  return sql + "\n" + upsertConflictClause + "\nRETURNING uid, row_id";
}

// The messages that are new or differ from their stored row, in snapshot order (new rows get their row ids in that
// order, as the row-by-row upserts give them), go out a few hundred per upsert; rows equal to the snapshot's are
// left alone. Their link identifiers follow, sorted, so that the index takes them in key order.
void writeInBulk(SQLite::Database& db, const MailboxRemoteSnapshot& snapshot, const SqlArguments& keyAndValidity,
                 const CachedRows& cached) {
  std::vector<const MessageSummary*> changed;
  std::vector<SqlArguments> values;
  for (const auto& message : snapshot.messages()) {
    SqlArguments columns = summaryColumns(message);
    const auto stored = cached.find(message.key.uid());
    if (stored != cached.end() && stored->second == columns) {
      continue;
    }
    changed.push_back(&message);
    values.push_back(std::move(columns));
  }

  const std::size_t perStatement = rowsPerUpsert(db);
  std::optional<SQLite::Statement> fullUpsert;
  std::unordered_map<std::uint32_t, std::int64_t> rowIDs;
  for (std::size_t start = 0; start < changed.size(); start += perStatement) {
    const std::size_t count = std::min(perStatement, changed.size() - start);
    std::optional<SQLite::Statement> partialUpsert;
    SQLite::Statement* upsert = nullptr;
    if (count == perStatement) {
      if (!fullUpsert) {
        fullUpsert.emplace(db, multiRowUpsertSQL(perStatement));
      }
      upsert = &*fullUpsert;
    } else {
      upsert = &partialUpsert.emplace(db, multiRowUpsertSQL(count));
    }
    upsert->reset();
    bindArguments(*upsert, keyAndValidity);
    int parameter = keyParameters + 1;
    for (std::size_t i = start; i < start + count; ++i) {
      bindArguments(*upsert, {sqlValue(changed[i]->key.uid())}, parameter);
      bindArguments(*upsert, values[i], parameter + 1);
      parameter += static_cast<int>(rowParameters);
    }
    while (upsert->executeStep()) {
      rowIDs.emplace(static_cast<std::uint32_t>(upsert->getColumn(0).getInt64()), upsert->getColumn(1).getInt64());
    }
  }

  std::vector<std::pair<std::string, std::int64_t>> tokens;
  for (const MessageSummary* message : changed) {
    const std::int64_t rowID = rowIDs.at(message->key.uid());
    for (auto& token : MessageThreading::linkTokens(*message)) {
      tokens.emplace_back(std::move(token), rowID);
    }
  }
  std::sort(tokens.begin(), tokens.end());
  SQLite::Statement addToken(db, "INSERT OR IGNORE INTO message_thread_tokens (token, row_id) VALUES (?, ?)");
  for (const auto& [token, rowID] : tokens) {
    addToken.reset();
    addToken.bind(1, token);
    addToken.bind(2, static_cast<int64_t>(rowID));
    addToken.exec();
  }
}

}  // namespace

MailboxReconciliationResult reconcileSnapshot(SQLite::Database& db, const MailboxRemoteSnapshot& snapshot,
                                              const AccountOperationToken& token,
                                              std::optional<std::uint64_t> currentGeneration,
                                              SnapshotRowWriting writing) {
  checkAccountFence(db, token, currentGeneration);
  const SqlArguments key = keyTriple(snapshot.mailboxKey());
  const SqlValue uidValidity = sqlValue(snapshot.uidValidity());
  const SqlArguments keyAndValidity = with(key, {uidValidity});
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

  CachedRows cached = cachedRows(db, keyAndValidity);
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
          keyAndValidity)
          .value_or(0) > 0) {
    purgeMailboxRows(db, snapshot.mailboxKey());
    cached.clear();  // gone with the purge: every message is written again
  }

  if (writing == SnapshotRowWriting::bulk) {
    writeInBulk(db, snapshot, keyAndValidity, cached);
  } else {
    writeRowByRow(db, snapshot, keyAndValidity);
  }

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

  SQLite::Statement counted(
      db,
      "SELECT COUNT(*), COUNT(*) FILTER (WHERE is_read = 0) FROM message_summaries\nWHERE account_id = ? AND namespace_kind = ? AND mailbox_path = ?");
  bindArguments(counted, key);
  counted.executeStep();
  SqlArguments counts = {counted.getColumn(0).getInt64(), counted.getColumn(1).getInt64(), "reconciledCache"};
  counted.reset();
  counts.insert(counts.end(), key.begin(), key.end());
  executeSql(
      db,
      "UPDATE mailbox_catalog\nSET message_count = ?, unread_count = ?, count_source = ?\nWHERE account_id = ? AND namespace_kind = ? AND mailbox_path = ?",
      counts);
  return result;
}

}  // namespace tolvanic
