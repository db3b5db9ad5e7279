/*
 * Builds the argument lists that identify a mailbox or message and runs the checks and deletions
 * that several store operations share. The argument order must match the order of the placeholders
 * in each statement. The functions open no transaction, so a caller that needs several of these
 * steps to succeed or fail together must hold one.
 */
#include "store/message_statements.h"

#include "store/message_repository.h"

namespace tolvanic::message_statements {

SqlArguments keyTriple(const MailboxKey& key) {
  return {sqlValue(key.accountID()), std::string(rawText(key.namespaceKind())), key.rawMailboxPath()};
}

SqlArguments keyFive(const MessageKey& key) {
  return with(keyTriple(key.mailbox()), {sqlValue(key.uidValidity()), sqlValue(key.uid())});
}

// The list is taken by value, so a caller's named list stays as it was and can be used again.
SqlArguments with(SqlArguments arguments, std::initializer_list<SqlValue> more) {
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

void checkAccountFence(SQLite::Database& db, const AccountOperationToken& token, std::optional<std::uint64_t> current) {
  if (!fetchBool(db, "SELECT EXISTS(SELECT 1 FROM accounts WHERE id = ?)", {sqlValue(token.accountID)})) {
    throw MessageRepositoryError::operationTokenStale(token);
  }
  // Without a known generation only the account row is checked.
  if (current && token.isStale(*current)) {
    throw MessageRepositoryError::operationTokenStale(token);
  }
}

bool holdsOtherUIDValidity(SQLite::Database& db, const SqlArguments& keyAndValidity) {
  // The numbered placeholders let both probes share four values. With rows under 7 and 9 given,
  // the first probe already answers true.
  return fetchBool(
      db,
      "SELECT EXISTS (SELECT 1 FROM message_summaries\n"
      "               WHERE account_id = ?1 AND namespace_kind = ?2 AND mailbox_path = ?3 AND uid_validity < ?4)\n"
      "    OR EXISTS (SELECT 1 FROM message_summaries\n"
      "               WHERE account_id = ?1 AND namespace_kind = ?2 AND mailbox_path = ?3 AND uid_validity > ?4)",
      keyAndValidity);
}

void pruneBefore(SQLite::Database& db, const MailboxKey& mailbox, Timestamp cutoff) {
  // Bodies go first because their keys are found through the summaries; in the other order the
  // subquery would find nothing and the bodies would stay behind.
  const SqlArguments arguments = with(keyTriple(mailbox), {sqlValue(cutoff)});
  executeSql(
      db,
      "DELETE FROM message_body_cache\nWHERE (account_id, namespace_kind, mailbox_path, uid_validity, uid) IN (\n"
      "    SELECT account_id, namespace_kind, mailbox_path, uid_validity, uid\n    FROM message_summaries\n"
      "    WHERE account_id = ? AND namespace_kind = ? AND mailbox_path = ? AND received_at < ?\n)",
      arguments);
  executeSql(
      db,
      "DELETE FROM message_summaries\nWHERE account_id = ? AND namespace_kind = ? AND mailbox_path = ? AND received_at < ?",
      arguments);
}

void purgeMailboxRows(SQLite::Database& db, const MailboxKey& mailbox) {
  const SqlArguments key = keyTriple(mailbox);
  // A table name cannot be bound as a parameter, so it is joined into the text from this fixed
  // list.
  for (const char* table : {"message_summaries", "message_body_cache", "mailbox_state"}) {
    executeSql(
        db, std::string("DELETE FROM ") + table + " WHERE account_id = ? AND namespace_kind = ? AND mailbox_path = ?",
        key);
  }
}

}  // namespace tolvanic::message_statements
