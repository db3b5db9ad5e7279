/*
 * Keeps a message cache addressed by account and mailbox path, without asking callers for a
 * namespace kind or UID validity. Saves and updates look for a deletion tombstone inside the write
 * closure, so a late save cannot bring back rows of a deleted account. Summary lists are checked
 * and encoded before the write is queued, then written one by one, each returned row_id going to
 * ThreadTokenIndex together with its summary. Bodies, snippets and sync state are addressed in the
 * same way.
 */
#include "store/message_repository.h"
#include "store/message_statements.h"
#include "store/thread_token_index.h"

#include <algorithm>
#include <limits>

namespace tolvanic {
namespace {

// Carries both forms because the write needs both: the JSON becomes the payload column and the
// summary feeds the thread token index.
struct EncodedSummary {
  std::uint32_t uid;
  std::string payload;
  MessageSummary summary;
};

// The path check and the encoding, before any database work.
std::vector<EncodedSummary> encodedForPath(const std::vector<MessageSummary>& summaries,
                                           const std::string& mailboxPath) {
  for (const auto& summary : summaries) {
    if (summary.key.mailbox().rawMailboxPath() != mailboxPath) {
      throw MessageRepositoryError::mailboxPathMismatch(mailboxPath, summary.key.mailbox().rawMailboxPath());
    }
  }
  std::vector<EncodedSummary> encoded;
  for (const auto& summary : summaries) {
    encoded.push_back({summary.key.uid(), dumpJson(Json(summary)), summary});
  }
  return encoded;
}

// Path-keyed writes of a deleted account end without writing.
bool accountDeleted(SQLite::Database& db, const Uuid& accountID) {
  return fetchBool(db, "SELECT EXISTS(SELECT 1 FROM account_deletion_tombstones WHERE account_id = ?)",
                   {sqlValue(accountID)});
}

// Keeps the cast from wrapping. A missing value or -5 becomes 0, and 4294967296, which a bare cast
// would turn into 0, becomes 4294967295.
std::uint32_t clampedUInt32(std::optional<std::int64_t> value) {
  return static_cast<std::uint32_t>(
      std::clamp<std::int64_t>(value.value_or(0), 0, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

// Deletes the summaries of the account and path, whatever their namespace kind or UID validity,
// then inserts the new list; an empty list leaves the mailbox empty. A path mismatch throws before
// the closure exists, so the stored rows stay as they were.
asio::awaitable<void> MessageRepository::replaceMailboxMessages(std::vector<MessageSummary> summaries, Uuid accountID,
                                                                std::string mailboxPath) {
  auto encoded = encodedForPath(summaries, mailboxPath);
  auto body = [encoded = std::move(encoded), accountID, mailboxPath](SQLite::Database& db) {
    if (accountDeleted(db, accountID)) {
      return;
    }
    const SqlArguments pair{sqlValue(accountID), mailboxPath};
    executeSql(db, "DELETE FROM message_summaries WHERE account_id = ? AND mailbox_path = ?", pair);
    // RETURNING makes the step that inserts stop on the new row's ID, which the token index needs.
    SQLite::Statement insert(
        db,
        "INSERT INTO message_summaries (account_id, mailbox_path, uid, payload) VALUES (?, ?, ?, ?)\nRETURNING row_id");
    ThreadTokenIndex threadTokens(db);
    for (const auto& summary : encoded) {
      // SQLite refuses new bindings on a statement that has been stepped and not reset. On the
      // first pass the reset has nothing to undo.
      insert.reset();
      bindArguments(insert, message_statements::with(pair, {sqlValue(summary.uid), SqlBlob{summary.payload}}));
      insert.executeStep();
      threadTokens.add(insert.getColumn(0).getInt64(), summary.summary);
    }
  };
  co_await writer_->write(std::move(body));
}

asio::awaitable<std::vector<MessageSummary>> MessageRepository::loadMailboxMessages(Uuid accountID,
                                                                                    std::string mailboxPath) {
  auto body = [accountID, mailboxPath](SQLite::Database& db) {
    return collectRows(db, "SELECT payload FROM message_summaries WHERE account_id = ? AND mailbox_path = ?",
                       {sqlValue(accountID), mailboxPath},
                       [](SQLite::Statement& row) { return decodeJson<MessageSummary>(readBlob(row.getColumn(0))); });
  };
  auto summaries = co_await writer_->read(std::move(body));
  // The query asks for no order, so it is made here: newest first, and among equal times the
  // higher UID leads, so UID 9 comes before UID 7.
  std::sort(summaries.begin(), summaries.end(), [](const MessageSummary& a, const MessageSummary& b) {
    if (a.receivedAt != b.receivedAt) {
      return a.receivedAt > b.receivedAt;
    }
    return a.key.uid() > b.key.uid();
  });
  co_return summaries;
}

asio::awaitable<std::optional<MessageBody>> MessageRepository::loadLegacyMessageBody(Uuid accountID,
                                                                                     std::string mailboxPath,
                                                                                     std::uint32_t uid) {
  auto body = [accountID, mailboxPath, uid](SQLite::Database& db) -> std::optional<MessageBody> {
    // Neither namespace kind nor UID validity is in the condition, so a body saved under the full
    // key is found too. When several rows match, the first one stepped to is returned.
    SQLite::Statement row(
        db,
        "SELECT html_body, text_body FROM message_body_cache WHERE account_id = ? AND mailbox_path = ? AND uid = ?");
    bindArguments(row, {sqlValue(accountID), mailboxPath, sqlValue(uid)});
    if (!row.executeStep()) {
      return std::nullopt;
    }
    return MessageBody(accountID, mailboxPath, uid, readOptionalText(row.getColumn(0)),
                       readOptionalText(row.getColumn(1)));
  };
  co_return co_await writer_->read(std::move(body));
}

asio::awaitable<void> MessageRepository::saveLegacyMessageBody(MessageBody messageBody) {
  auto body = [messageBody = std::move(messageBody)](SQLite::Database& db) {
    const auto& key = messageBody.key;
    if (accountDeleted(db, key.mailbox().accountID())) {
      return;
    }
    // A conflicting row is deleted and inserted anew, so columns not listed here fall back to
    // their defaults instead of keeping earlier values.
    executeSql(
        db,
        "INSERT OR REPLACE INTO message_body_cache (account_id, mailbox_path, uid, html_body, text_body)\nVALUES (?, ?, ?, ?, ?)",
        {sqlValue(key.mailbox().accountID()), key.mailbox().rawMailboxPath(), sqlValue(key.uid()),
         sqlValue(messageBody.htmlBody), sqlValue(messageBody.textBody)});
  };
  co_await writer_->write(std::move(body));
}

asio::awaitable<void> MessageRepository::updateLegacySnippet(Uuid accountID, std::string mailboxPath, std::uint32_t uid,
                                                             std::string snippet) {
  auto body = [accountID, mailboxPath, uid, snippet = std::move(snippet)](SQLite::Database& db) {
    if (accountDeleted(db, accountID)) {
      return;
    }
    const SqlArguments address{sqlValue(accountID), mailboxPath, sqlValue(uid)};
    SQLite::Statement row(
        db, "SELECT payload FROM message_summaries WHERE account_id = ? AND mailbox_path = ? AND uid = ?");
    bindArguments(row, address);
    if (!row.executeStep()) {
      return;
    }
    auto summary = decodeJson<MessageSummary>(readBlob(row.getColumn(0)));
    row.reset();
    summary.snippet = snippet;
    // The payload goes first because its placeholder in SET comes before the three in WHERE.
    SqlArguments arguments{SqlBlob{dumpJson(Json(summary))}};
    arguments.insert(arguments.end(), address.begin(), address.end());
    executeSql(db, "UPDATE message_summaries SET payload = ? WHERE account_id = ? AND mailbox_path = ? AND uid = ?",
               arguments);
  };
  co_await writer_->write(std::move(body));
}

asio::awaitable<std::optional<MailboxSyncState>> MessageRepository::loadMailboxSyncState(Uuid accountID,
                                                                                         std::string mailboxPath) {
  auto body = [accountID, mailboxPath](SQLite::Database& db) -> std::optional<MailboxSyncState> {
    SQLite::Statement row(
        db, "SELECT uid_validity, last_seen_uid FROM mailbox_state WHERE account_id = ? AND mailbox_path = ?");
    bindArguments(row, {sqlValue(accountID), mailboxPath});
    if (!row.executeStep()) {
      return std::nullopt;
    }
    // A row with NULL numbers gives a state with zeros, unlike a missing row, which gives an empty
    // result.
    return MailboxSyncState{accountID, mailboxPath, clampedUInt32(readOptionalInteger(row.getColumn(0))),
                            clampedUInt32(readOptionalInteger(row.getColumn(1)))};
  };
  co_return co_await writer_->read(std::move(body));
}

asio::awaitable<void> MessageRepository::saveMailboxSyncState(MailboxSyncState state) {
  // Taken before the write is queued, so updated_at holds the time of the call even if the closure
  // runs later.
  const Timestamp now = now_();
  auto body = [state, now](SQLite::Database& db) {
    if (accountDeleted(db, state.accountID)) {
      return;
    }
    // Updating first keeps the columns not named here, such as the retention cutoff that message
    // queries read from this table. The insert runs only when no row matched, so a second save for
    // the same path changes the row instead of adding one.
    const int changed = executeSql(
        db,
        "UPDATE mailbox_state\nSET uid_validity = ?, last_seen_uid = ?, updated_at = ?\nWHERE account_id = ? AND mailbox_path = ?",
        {sqlValue(state.uidValidity), sqlValue(state.lastSeenUID), sqlValue(now), sqlValue(state.accountID),
         state.mailboxPath});
    if (changed == 0) {
      executeSql(
          db,
          "INSERT INTO mailbox_state (account_id, mailbox_path, uid_validity, last_seen_uid, updated_at)\nVALUES (?, ?, ?, ?, ?)",
          {sqlValue(state.accountID), state.mailboxPath, sqlValue(state.uidValidity), sqlValue(state.lastSeenUID),
           sqlValue(now)});
    }
  };
  co_await writer_->write(std::move(body));
}

// Has no tombstone check, as deleting cannot bring back rows of a removed account.
asio::awaitable<void> MessageRepository::deleteMailboxCache(Uuid accountID, std::string mailboxPath) {
  auto body = [accountID, mailboxPath](SQLite::Database& db) {
    for (const char* table : {"message_summaries", "message_body_cache", "mailbox_state"}) {
      executeSql(db, std::string("DELETE FROM ") + table + " WHERE account_id = ? AND mailbox_path = ?",
                 {sqlValue(accountID), mailboxPath});
    }
  };
  co_await writer_->write(std::move(body));
}

// Stored messages that are not in the list stay, unlike in replaceMailboxMessages.
asio::awaitable<void> MessageRepository::upsertMailboxMessages(std::vector<MessageSummary> summaries, Uuid accountID,
                                                               std::string mailboxPath) {
  auto encoded = encodedForPath(summaries, mailboxPath);
  auto body = [encoded = std::move(encoded), accountID, mailboxPath](SQLite::Database& db) {
    if (accountDeleted(db, accountID)) {
      return;
    }
    std::string namespaceKind = "personal";
    std::int64_t uidValidity = 0;
    // One stored row supplies the namespace kind and UID validity for the whole list, because the
    // conflict target includes both. If UID 5 is stored under validity 77, writing it with 0 would
    // add a second row, while taking 77 updates the payload in place. Without a row, or where a
    // column is NULL, personal and 0 are used.
    SQLite::Statement stored(
        db,
        "SELECT namespace_kind, uid_validity FROM message_summaries\nWHERE account_id = ? AND mailbox_path = ? LIMIT 1");
    bindArguments(stored, {sqlValue(accountID), mailboxPath});
    if (stored.executeStep()) {
      namespaceKind = readOptionalText(stored.getColumn(0)).value_or("personal");
      uidValidity = readOptionalInteger(stored.getColumn(1)).value_or(0);
    }
    stored.reset();
    // A conflict changes the payload and keeps the row with its ID, so RETURNING gives the right
    // row_id for new and existing messages alike.
    SQLite::Statement upsert(
        db,
        "INSERT INTO message_summaries\n    (account_id, namespace_kind, mailbox_path, uid_validity, uid, payload)\n"
        "VALUES (?, ?, ?, ?, ?, ?)\nON CONFLICT (account_id, namespace_kind, mailbox_path, uid_validity, uid)\n"
        "DO UPDATE SET payload = excluded.payload\nRETURNING row_id");
    ThreadTokenIndex threadTokens(db);
    for (const auto& summary : encoded) {
      upsert.reset();
      bindArguments(upsert, {sqlValue(accountID), namespaceKind, mailboxPath, uidValidity, sqlValue(summary.uid),
                             SqlBlob{summary.payload}});
      upsert.executeStep();
      threadTokens.add(upsert.getColumn(0).getInt64(), summary.summary);
    }
  };
  co_await writer_->write(std::move(body));
}

}  // namespace tolvanic
