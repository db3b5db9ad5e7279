/*
 * Changes single cached messages and clears them by mailbox, age or account. Each method packs its
 * SQL into a closure that holds copies of its arguments and awaits writer_, through write for
 * changes and read for the body lookup. The read flag and the snippet are stored twice, as a
 * column and inside the JSON payload, so an edit here rewrites both. Marking and deleting also
 * adjust the counts in mailbox_catalog. Methods that take an account token resolve the current
 * generation first, then check the fence inside the closure before writing.
 */
#include "store/message_repository.h"
#include "store/message_statements.h"

namespace tolvanic {

using namespace message_statements;

namespace {

// Begins with a line break so that it can follow a table name directly. Its five placeholders are
// filled from keyFive, so both must keep the same order.
const char* const whereKeyFive =
    "\nWHERE account_id = ? AND namespace_kind = ? AND mailbox_path = ?\n  AND uid_validity = ? AND uid = ?";

// Placeholders are filled by position, so the first list must hold the values whose question marks
// come first in the SQL.
SqlArguments concat(SqlArguments first, const SqlArguments& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// The summary's JSON form with the given key in place of the stored one.
std::string rewrittenPayload(const SQLite::Column& stored, const MessageKey& key,
                             const std::function<void(MessageSummary&)>& change) {
  auto summary = decodeJson<MessageSummary>(readBlob(stored));
  summary.key = key;
  change(summary);
  return dumpJson(Json(summary));
}

}  // namespace

// Refuses a token of another account before asking the resolver. The generation is awaited here
// because the write closures, which pass it to checkAccountFence, are plain functions and cannot
// suspend.
asio::awaitable<std::optional<std::uint64_t>> MessageRepository::currentGenerationFor(AccountOperationToken token,
                                                                                      Uuid dataAccountID) {
  if (token.accountID != dataAccountID) {
    throw MessageRepositoryError::operationTokenStale(token);
  }
  if (!resolveLifecycleGeneration_) {
    co_return std::nullopt;
  }
  co_return co_await resolveLifecycleGeneration_(token.accountID);
}

// Leaves early when the message is missing or already has the wanted state, so a repeated call
// does not shift the unread count twice.
asio::awaitable<void> MessageRepository::setMessageRead(MessageKey key, bool read) {
  auto body = [key, read](SQLite::Database& db) {
    SQLite::Statement row(db, std::string("SELECT payload, is_read FROM message_summaries") + whereKeyFive);
    bindArguments(row, keyFive(key));
    if (!row.executeStep()) {
      return;
    }
    // Marking a NULL row unread therefore changes nothing and leaves the column NULL; marking it
    // read sets the flag and lowers the count.
    const bool stored = !row.getColumn(1).isNull() && readBool(row.getColumn(1));  // NULL counts as unread
    if (stored == read) {
      return;
    }
    // Built before the reset, because the column can be read only while the statement stands on
    // its row.
    const std::string payload =
        rewrittenPayload(row.getColumn(0), key, [read](MessageSummary& summary) { summary.isRead = read; });
    row.reset();
    executeSql(
        db,
        "    UPDATE message_summaries SET is_read = ?, payload = ?\n    WHERE account_id = ? AND namespace_kind = ? AND mailbox_path = ?\n      AND uid_validity = ? AND uid = ?",
        concat({sqlValue(read), SqlBlob{payload}}, keyFive(key)));
    // The step is -1 for read and +1 for unread. A NULL count stays NULL, and a count of 0 stays 0
    // when a message is marked read, since MAX(0, 0 - 1) is 0.
    executeSql(
        db,
        "UPDATE mailbox_catalog\nSET unread_count = CASE\n    WHEN unread_count IS NULL THEN NULL\n    ELSE MAX(0, unread_count + ?)\nEND\nWHERE account_id = ? AND namespace_kind = ? AND mailbox_path = ?",
        concat({std::int64_t{read ? -1 : 1}}, keyTriple(key.mailbox())));
  };
  co_await writer_->write(std::move(body));
}

// Reads the unread state before deleting the row that holds it. A key without a summary row ends
// the closure before any delete or count change.
asio::awaitable<void> MessageRepository::deleteMessage(MessageKey key) {
  auto body = [key](SQLite::Database& db) {
    SQLite::Statement row(db, std::string("SELECT is_read FROM message_summaries") + whereKeyFive);
    bindArguments(row, keyFive(key));
    if (!row.executeStep()) {
      return;
    }
    // A row without a read flag (written through the path-keyed interface) counts as unread, as it does when
    // marking it read; it must still be deletable, or an archived or trashed message would stay listed.
    const bool wasUnread = row.getColumn(0).isNull() || !readBool(row.getColumn(0));
    row.reset();
    executeSql(db, std::string("DELETE FROM message_body_cache") + whereKeyFive, keyFive(key));
    executeSql(db, std::string("DELETE FROM message_summaries") + whereKeyFive, keyFive(key));
    // With 10 messages and 3 unread, deleting an unread one leaves 9 and 2, and deleting a read
    // one leaves 9 and 3.
    executeSql(
        db,
        "UPDATE mailbox_catalog\nSET message_count = CASE\n        WHEN message_count IS NULL THEN NULL\n        ELSE MAX(0, message_count - 1)\n    END,\n"
        "    unread_count = CASE\n        WHEN unread_count IS NULL THEN NULL\n        ELSE MAX(0, unread_count - ?)\n    END\n"
        "WHERE account_id = ? AND namespace_kind = ? AND mailbox_path = ?",
        concat({std::int64_t{wasUnread ? 1 : 0}}, keyTriple(key.mailbox())));
  };
  co_await writer_->write(std::move(body));
}

asio::awaitable<std::optional<MessageBody>> MessageRepository::loadMessageBody(MessageKey key) {
  auto body = [key](SQLite::Database& db) -> std::optional<MessageBody> {
    SQLite::Statement row(
        db,
        "SELECT html_body, text_body FROM message_body_cache\nWHERE account_id = ? AND namespace_kind = ? AND mailbox_path = ? AND uid_validity = ? AND uid = ?");
    bindArguments(row, keyFive(key));
    // An empty result means no cached row; a row whose two text columns are both NULL still yields
    // a body object.
    if (!row.executeStep()) {
      return std::nullopt;
    }
    return MessageBody(key, readOptionalText(row.getColumn(0)), readOptionalText(row.getColumn(1)));
  };
  co_return co_await writer_->read(std::move(body));
}

asio::awaitable<void> MessageRepository::saveMessageBody(MessageBody messageBody, AccountOperationToken token) {
  // Must come before the closure is built, because that moves messageBody away.
  const auto current = co_await currentGenerationFor(token, messageBody.key.mailbox().accountID());
  auto body = [messageBody = std::move(messageBody), token, current](SQLite::Database& db) {
    checkAccountFence(db, token, current);
    executeSql(
        db,
        "INSERT INTO message_body_cache\n    (account_id, namespace_kind, mailbox_path, uid_validity, uid, html_body, text_body)\n"
        "VALUES (?, ?, ?, ?, ?, ?, ?)\n"
        "ON CONFLICT (account_id, namespace_kind, mailbox_path, uid_validity, uid) DO UPDATE SET\n"
        "    html_body = excluded.html_body,\n    text_body = excluded.text_body",
        concat(keyFive(messageBody.key), {sqlValue(messageBody.htmlBody), sqlValue(messageBody.textBody)}));
  };
  co_await writer_->write(std::move(body));
}

asio::awaitable<void> MessageRepository::updateSnippet(MessageKey key, std::string snippet,
                                                       AccountOperationToken token) {
  const auto current = co_await currentGenerationFor(token, key.mailbox().accountID());
  auto body = [key, snippet = std::move(snippet), token, current](SQLite::Database& db) {
    checkAccountFence(db, token, current);
    SQLite::Statement row(db, std::string("SELECT payload FROM message_summaries") + whereKeyFive);
    bindArguments(row, keyFive(key));
    if (!row.executeStep()) {
      return;
    }
    const std::string payload =
        rewrittenPayload(row.getColumn(0), key, [&](MessageSummary& summary) { summary.snippet = snippet; });
    row.reset();
    executeSql(
        db,
        "UPDATE message_summaries\nSET snippet = ?, payload = ?\nWHERE account_id = ? AND namespace_kind = ? AND mailbox_path = ?\n  AND uid_validity = ? AND uid = ?",
        concat({snippet, SqlBlob{payload}}, keyFive(key)));
  };
  co_await writer_->write(std::move(body));
}

asio::awaitable<void> MessageRepository::pruneMessagesBefore(Timestamp cutoff, MailboxKey mailbox) {
  auto body = [cutoff, mailbox](SQLite::Database& db) { pruneBefore(db, mailbox, cutoff); };
  co_await writer_->write(std::move(body));
}

asio::awaitable<void> MessageRepository::purgeAccountMessages(Uuid accountID) {
  auto body = [accountID](SQLite::Database& db) {
    // Table names cannot be bound as parameters, so they are joined in from this fixed list.
    // mailbox_catalog is not in it, so its rows are not deleted here.
    for (const char* table : {"message_summaries", "message_body_cache", "mailbox_state"}) {
      executeSql(db, std::string("DELETE FROM ") + table + " WHERE account_id = ?", {sqlValue(accountID)});
    }
  };
  co_await writer_->write(std::move(body));
}

asio::awaitable<void> MessageRepository::purgeMailbox(MailboxKey mailbox) {
  auto body = [mailbox](SQLite::Database& db) { purgeMailboxRows(db, mailbox); };
  co_await writer_->write(std::move(body));
}

}  // namespace tolvanic
