/*
 * Brings a database's schema up to date by running a fixed, ordered list of named steps, each at
 * most once per database. Every step runs in a transaction together with the record of its name,
 * so a failure undoes that step alone and the next run resumes there. Most steps are plain SQL
 * texts; others rebuild first-form tables with wider keys or derive data from stored payloads. The
 * rebuilding steps depend on the order of the list, since they read one another's old tables and
 * later steps attach indexes and triggers to the new ones.
 */
#include "store/migrations.h"

#include "common/text.h"
#include "store/legacy_summary_columns.h"
#include "store/sql.h"
#include "store/thread_token_index.h"

#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace tolvanic {
namespace {

using MigrationBody = std::function<void(SQLite::Database&)>;

// The name is the step's lasting identity: it is what the bookkeeping table stores and what a run
// compares. A step renamed after it has been applied would count as new and run again on existing
// databases.
struct Migration {
  std::string name;
  MigrationBody body;
};

// IF NOT EXISTS lets this run at every start. The primary key on the name makes a second record of
// the same step fail. As the key is text, the table keeps its own hidden rowid, which later gives
// the order in which steps were applied.
const char* const bookkeepingTable =
    "CREATE TABLE IF NOT EXISTS schema_migrations (\n"
    "    name TEXT NOT NULL PRIMARY KEY,\n"
    "    applied_at DATETIME NOT NULL\n"
    ")";

// Wraps SQL texts as a migration body. The texts are moved into the function, which therefore
// stays usable after the list that built it is gone.
MigrationBody statements(std::vector<std::string> texts) {
  return [texts = std::move(texts)](SQLite::Database& db) {
    // The texts run in the order given, since a later one may need what an earlier one created. A
    // failing text throws, which skips the rest and leaves the undoing to the caller's
    // transaction.
    for (const auto& text : texts) {
      db.exec(text);
    }
  };
}

// The inbox rule of mailbox keys: any letter case of "inbox" is the one "INBOX".
std::string normalisedMailboxPath(const std::string& path) {
  // Only a path that is "inbox" as a whole is changed: "Inbox" becomes "INBOX", while "Inbox/Work"
  // and every other path keep their exact spelling.
  return fullLower(path) == "inbox" ? std::string("INBOX") : path;
}

// The UIDVALIDITY of a row copied from the first-form tables, read while mailbox_state still has its first form.
std::int64_t legacyUIDValidity(SQLite::Database& db, const std::string& accountID, const std::string& path) {
  static const std::string query = "SELECT uid_validity FROM mailbox_state WHERE account_id = ? AND mailbox_path = ?";
  // An empty result means there is no state row for this spelling, which differs from a row that
  // holds 0.
  auto lookup = [&](const std::string& candidate) -> std::optional<std::int64_t> {
    SQLite::Statement statement(db, query);
    bindArguments(statement, {accountID, candidate});
    if (!statement.executeStep()) {
      return std::nullopt;
    }
    return statement.getColumn(0).getInt64();
  };
  // The spelling stored with the row is tried first, so a state row of exactly that path wins over
  // the one of "INBOX".
  if (auto value = lookup(path)) {
    return *value;
  }
  // First-form tables could spell the inbox differently from each other. For a summary under
  // "inbox" with a state row only under "INBOX" holding 42, the first lookup finds nothing and
  // this one gives 42. A path that is already "INBOX" is not looked up twice.
  if (fullLower(path) == "inbox" && path != "INBOX") {
    if (auto value = lookup("INBOX")) {
      return *value;
    }
  }
  // Mail without any state row gets 0, the columns' default. A remote snapshot may not carry
  // UIDVALIDITY 0, so such rows cannot be taken for rows of a current snapshot.
  return 0;
}

// Rebuilds `table` through `<table>_v2_new`: creates the new form, copies every old row through `mapRow` with
// INSERT OR REPLACE (a later row wins a key collision), drops the old table and renames the new one.
void rebuildTable(SQLite::Database& db, const std::string& table, const std::string& newColumns,
                  const std::string& select, const std::string& insert,
                  const std::function<SqlArguments(SQLite::Statement&)>& mapRow) {
  // SQLite's ALTER TABLE cannot change a primary key, hence the copy into a second table. The
  // temporary name is free at each run because a rebuild that fails is rolled back whole, the new
  // table included.
  const std::string newTable = table + "_v2_new";
  db.exec("CREATE TABLE " + newTable + " (\n" + newColumns + "\n)");
  SQLite::Statement rows(db, select);
  // Two old rows can meet on one new key once paths are normalised. If "INBOX" and "inbox" both
  // hold UID 10 under the same UIDVALIDITY, the select's order puts capitals first, so the row of
  // "inbox" is copied last and stays.
  SQLite::Statement copy(db, "INSERT OR REPLACE INTO " + newTable + insert);
  while (rows.executeStep()) {
    const auto arguments = mapRow(rows);
    // SQLite refuses new values for a statement that has run and was not reset. Clearing the old
    // values as well keeps anything of the previous row from reaching this one. On the first row
    // both calls change nothing.
    copy.reset();
    copy.clearBindings();
    bindArguments(copy, arguments);
    copy.exec();
  }
  // The select has been read to its end by now; SQLite would refuse to drop a table that a running
  // statement still reads. Dropping it also removes its indexes and triggers, so those must be
  // created after the rebuild.
  db.exec("DROP TABLE " + table);
  db.exec("ALTER TABLE " + newTable + " RENAME TO " + table);
}

// Gives each summary an integer row_id, which the full-text index and the thread tokens use to
// refer to it, and moves the former primary key into a UNIQUE constraint widened by namespace and
// UIDVALIDITY. The namespace is the literal 'personal' in the insert, so 14 bound values fill 15
// columns and their order must follow the column list without it.
void rebuildMessageSummaries(SQLite::Database& db) {
  rebuildTable(
      db, "message_summaries",
      "    row_id INTEGER PRIMARY KEY,\n"
      "    account_id TEXT NOT NULL,\n"
      "    namespace_kind TEXT NOT NULL DEFAULT 'personal',\n"
      "    mailbox_path TEXT NOT NULL,\n"
      "    uid_validity INTEGER NOT NULL DEFAULT 0,\n"
      "    uid INTEGER NOT NULL,\n"
      "    subject TEXT,\n"
      "    sender_display_name TEXT,\n"
      "    sender_address TEXT,\n"
      "    recipient_summary TEXT,\n"
      "    received_at DATETIME,\n"
      "    snippet TEXT,\n"
      "    is_read BOOLEAN,\n"
      "    is_starred BOOLEAN,\n"
      "    has_attachments BOOLEAN,\n"
      "    payload BLOB NOT NULL,\n"
      "    UNIQUE (account_id, namespace_kind, mailbox_path, uid_validity, uid)",
      "SELECT account_id, mailbox_path, uid, payload FROM message_summaries ORDER BY account_id, mailbox_path, uid",
      "\n    (account_id, namespace_kind, mailbox_path, uid_validity, uid,\n"
      "     subject, sender_display_name, sender_address, recipient_summary,\n"
      "     received_at, snippet, is_read, is_starred, has_attachments, payload)\n"
      "VALUES (?, 'personal', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      [&db](SQLite::Statement& row) -> SqlArguments {
        const std::string accountID = row.getColumn(0).getString();
        const std::string path = row.getColumn(1).getString();
        const std::string payload = readBlob(row.getColumn(3));
        // The first form kept everything but the key inside the payload. The values used for
        // searching, sorting and filtering are taken out into columns here, while the payload
        // itself is copied unchanged.
        const LegacySummaryColumns columns = legacySummaryColumns(payload);
        // The stored path is normalised, but the lookup gets the original one, because
        // mailbox_state still has the old spellings at this point. Passing the normalised path
        // would miss a state row kept under "inbox".
        return {accountID,
                normalisedMailboxPath(path),
                legacyUIDValidity(db, accountID, path),
                row.getColumn(2).getInt64(),
                columns.subject,
                sqlValue(columns.senderDisplayName),
                columns.senderAddress,
                sqlValue(columns.recipientSummary),
                sqlValue(columns.receivedAt),
                columns.snippet,
                sqlValue(columns.isRead),
                sqlValue(columns.isStarred),
                sqlValue(columns.hasAttachments),
                SqlBlob{payload}};
      });
}

// Bodies get their namespace, path and UIDVALIDITY by the same rules as the summaries. This
// matters because the two tables are joined by nothing but the five key columns: a body given
// another UIDVALIDITY than its summary could no longer be found through it.
void rebuildMessageBodyCache(SQLite::Database& db) {
  rebuildTable(
      db, "message_body_cache",
      "    account_id TEXT NOT NULL,\n"
      "    namespace_kind TEXT NOT NULL DEFAULT 'personal',\n"
      "    mailbox_path TEXT NOT NULL,\n"
      "    uid_validity INTEGER NOT NULL DEFAULT 0,\n"
      "    uid INTEGER NOT NULL,\n"
      "    html_body TEXT,\n"
      "    text_body TEXT,\n"
      "    PRIMARY KEY (account_id, namespace_kind, mailbox_path, uid_validity, uid)",
      "SELECT account_id, mailbox_path, uid, html_body, text_body FROM message_body_cache ORDER BY account_id, mailbox_path, uid",
      "\n    (account_id, namespace_kind, mailbox_path, uid_validity, uid, html_body, text_body)\n"
      "VALUES (?, 'personal', ?, ?, ?, ?, ?)",
      [&db](SQLite::Statement& row) -> SqlArguments {
        const std::string accountID = row.getColumn(0).getString();
        const std::string path = row.getColumn(1).getString();
        // A missing HTML or text part stays NULL and does not become an empty text, so a part that
        // was never stored can still be told from an empty one.
        return {accountID,
                normalisedMailboxPath(path),
                legacyUIDValidity(db, accountID, path),
                row.getColumn(2).getInt64(),
                sqlValue(readOptionalText(row.getColumn(3))),
                sqlValue(readOptionalText(row.getColumn(4)))};
      });
}

// Must come after the summaries and bodies have been rebuilt, as both take their UIDVALIDITY from
// the first form of this table. Here the value stands in the row itself, so no lookup is needed.
// The three columns for reconciliation, successful sync and retention start as NULL, since the
// first form has nothing to fill them from.
void rebuildMailboxState(SQLite::Database& db) {
  rebuildTable(
      db, "mailbox_state",
      "    account_id TEXT NOT NULL,\n"
      "    namespace_kind TEXT NOT NULL DEFAULT 'personal',\n"
      "    mailbox_path TEXT NOT NULL,\n"
      "    uid_validity INTEGER NOT NULL,\n"
      "    highest_seen_uid INTEGER,\n"
      "    last_reconciled_at DATETIME,\n"
      "    last_successful_sync_at DATETIME,\n"
      "    retention_cutoff DATETIME,\n"
      "    last_seen_uid INTEGER,\n"
      "    updated_at DATETIME,\n"
      "    PRIMARY KEY (account_id, namespace_kind, mailbox_path)",
      "SELECT account_id, mailbox_path, uid_validity, last_seen_uid, updated_at FROM mailbox_state ORDER BY account_id, mailbox_path",
      "\n    (account_id, namespace_kind, mailbox_path, uid_validity, highest_seen_uid,\n"
      "     last_reconciled_at, last_successful_sync_at, retention_cutoff, last_seen_uid, updated_at)\n"
      "VALUES (?, 'personal', ?, ?, ?, NULL, NULL, NULL, ?, ?)",
      [](SQLite::Statement& row) -> SqlArguments {
        // The one old number fills two columns: a last_seen_uid of 120 becomes both
        // highest_seen_uid 120 and last_seen_uid 120. The list below therefore names it twice, on
        // either side of the three NULLs written in the insert.
        const auto lastSeen = readOptionalInteger(row.getColumn(3));
        return {row.getColumn(0).getString(), normalisedMailboxPath(row.getColumn(1).getString()),
                row.getColumn(2).getInt64(),  sqlValue(lastSeen),
                sqlValue(lastSeen),           sqlValue(readTimestamp(row.getColumn(4)))};
      });
}

// The link identifiers of the stored summaries, filled from their payloads. A payload that does not decode gives no
// tokens (its row is never linked to, as threading could not read it either); it must not stop the upgrade.
void createMessageThreadTokens(SQLite::Database& db) {
  // The pair as primary key stores a token once per message and keeps all rows of one token
  // together, so the messages sharing an identifier are found by one range read. WITHOUT ROWID
  // makes that key the table itself, with no second copy in an index.
  db.exec(
      "CREATE TABLE message_thread_tokens (\n"
      "    token TEXT NOT NULL,\n"
      "    row_id INTEGER NOT NULL,\n"
      "    PRIMARY KEY (token, row_id)\n"
      ") WITHOUT ROWID");
  // The primary key starts with the token and is no help when only the row is known. The trigger
  // below deletes by row_id and would otherwise scan the whole table for every summary deleted.
  db.exec("CREATE INDEX message_thread_tokens_idx_row\nON message_thread_tokens(row_id)");
  // SQLite may give the row_id of a deleted last row to a new one. Tokens left behind would then
  // link the new message to the conversation of the old one.
  db.exec(
      "CREATE TRIGGER message_thread_tokens_ad AFTER DELETE ON message_summaries BEGIN\n"
      "    DELETE FROM message_thread_tokens WHERE row_id = old.row_id;\nEND");
  ThreadTokenIndex index(db);
  SQLite::Statement rows(db, "SELECT row_id, payload FROM message_summaries");
  while (rows.executeStep()) {
    // A fresh summary for each row, so that nothing carries over from the row before.
    MessageSummary summary;
    try {
      summary = parseJson(readBlob(rows.getColumn(1))).get<MessageSummary>();
    } catch (const std::exception&) {
      continue;
    }
    // This stands outside the try block on purpose: only a payload that cannot be read is skipped,
    // while a failure to store tokens ends the migration and rolls it back.
    index.add(rows.getColumn(0).getInt64(), summary);
  }
}

// The list is built once, on first use. A new database runs it from the start as well, creating
// the first-form tables and then rebuilding them while they are empty. An entry that databases
// have already applied does not run on them again, so editing its SQL changes new databases only;
// a schema change needs an entry of its own.
const std::vector<Migration>& migrations() {
  // Order matters: the search index needs the row_id made by the summaries' rebuild, and its
  // triggers would be lost if that table were dropped later. The search table keeps no text of its
  // own, so its triggers must pass the old values to remove a row's terms. As an example of the
  // digest trigger, setting is_read from 0 to 1 on a row with digest 77 clears the digest, while
  // an update that also writes digest 91 keeps 91.
  static const std::vector<Migration> list = {
      {"create_accounts_and_profiles", statements({
                                           "CREATE TABLE proxy_profiles (\n"
                                           "    id TEXT PRIMARY KEY,\n"
                                           "    name TEXT NOT NULL,\n"
                                           "    source_kind TEXT NOT NULL,\n"
                                           "    payload BLOB NOT NULL,\n"
                                           "    updated_at DATETIME NOT NULL\n"
                                           ")",
                                           "CREATE TABLE accounts (\n"
                                           "    id TEXT PRIMARY KEY,\n"
                                           "    email_address TEXT NOT NULL,\n"
                                           "    display_name TEXT,\n"
                                           "    payload BLOB NOT NULL,\n"
                                           "    updated_at DATETIME NOT NULL\n"
                                           ")",
                                       })},
      {"create_message_cache_and_outbox", statements({
                                              "CREATE TABLE message_summaries (\n"
                                              "    account_id TEXT NOT NULL,\n"
                                              "    mailbox_path TEXT NOT NULL,\n"
                                              "    uid INTEGER NOT NULL,\n"
                                              "    payload BLOB NOT NULL,\n"
                                              "    PRIMARY KEY (account_id, mailbox_path, uid)\n"
                                              ")",
                                              "CREATE TABLE outbox_jobs (\n"
                                              "    id TEXT PRIMARY KEY,\n"
                                              "    account_id TEXT NOT NULL,\n"
                                              "    subject TEXT NOT NULL,\n"
                                              "    payload BLOB NOT NULL,\n"
                                              "    attempt_count INTEGER NOT NULL DEFAULT 0,\n"
                                              "    last_error TEXT,\n"
                                              "    created_at DATETIME NOT NULL\n"
                                              ")",
                                          })},
      {"create_message_body_cache", statements({
                                        "CREATE TABLE message_body_cache (\n"
                                        "    account_id TEXT NOT NULL,\n"
                                        "    mailbox_path TEXT NOT NULL,\n"
                                        "    uid INTEGER NOT NULL,\n"
                                        "    html_body TEXT,\n"
                                        "    text_body TEXT,\n"
                                        "    PRIMARY KEY (account_id, mailbox_path, uid)\n"
                                        ")",
                                    })},
      {"create_mailbox_state", statements({
                                   "CREATE TABLE mailbox_state (\n"
                                   "    account_id TEXT NOT NULL,\n"
                                   "    mailbox_path TEXT NOT NULL,\n"
                                   "    uid_validity INTEGER NOT NULL,\n"
                                   "    last_seen_uid INTEGER NOT NULL,\n"
                                   "    updated_at DATETIME NOT NULL,\n"
                                   "    PRIMARY KEY (account_id, mailbox_path)\n"
                                   ")",
                               })},
      {"add_outbox_state_machine", statements({
                                       "ALTER TABLE outbox_jobs ADD COLUMN status TEXT NOT NULL DEFAULT 'pending'",
                                       "ALTER TABLE outbox_jobs ADD COLUMN next_attempt_at DATETIME",
                                       "ALTER TABLE outbox_jobs ADD COLUMN updated_at DATETIME",
                                   })},
      {"create_mailbox_catalog_v2", statements({
                                        "CREATE TABLE mailbox_catalog (\n"
                                        "    account_id TEXT NOT NULL,\n"
                                        "    namespace_kind TEXT NOT NULL,\n"
                                        "    mailbox_path TEXT NOT NULL,\n"
                                        "    display_name TEXT NOT NULL,\n"
                                        "    role TEXT NOT NULL,\n"
                                        "    role_source TEXT NOT NULL,\n"
                                        "    raw_attributes TEXT NOT NULL,\n"
                                        "    hierarchy_delimiter TEXT,\n"
                                        "    parent_path TEXT,\n"
                                        "    is_selectable BOOLEAN NOT NULL,\n"
                                        "    is_canonical_for_role BOOLEAN NOT NULL,\n"
                                        "    message_count INTEGER,\n"
                                        "    unread_count INTEGER,\n"
                                        "    count_source TEXT NOT NULL,\n"
                                        "    last_discovered_at DATETIME,\n"
                                        "    last_status_at DATETIME,\n"
                                        "    is_stale BOOLEAN NOT NULL,\n"
                                        "    PRIMARY KEY (account_id, namespace_kind, mailbox_path)\n"
                                        ")",
                                    })},
      {"rebuild_message_summaries_v2", rebuildMessageSummaries},
      {"rebuild_message_body_cache_v2", rebuildMessageBodyCache},
      {"rebuild_mailbox_state_v2", rebuildMailboxState},
      {"create_message_search_fts_v2",
       statements({
           "CREATE VIRTUAL TABLE message_search USING fts5(\n    sender_display_name,\n    sender_address,\n    recipient_summary,\n    subject,\n    snippet,\n    content='message_summaries',\n    content_rowid='row_id'\n)",
           "CREATE TRIGGER message_search_ai AFTER INSERT ON message_summaries BEGIN\n    INSERT INTO message_search(rowid, sender_display_name, sender_address, recipient_summary, subject, snippet)\n    VALUES (new.row_id, new.sender_display_name, new.sender_address, new.recipient_summary, new.subject, new.snippet);\nEND",
           "CREATE TRIGGER message_search_ad AFTER DELETE ON message_summaries BEGIN\n    INSERT INTO message_search(message_search, rowid, sender_display_name, sender_address, recipient_summary, subject, snippet)\n    VALUES ('delete', old.row_id, old.sender_display_name, old.sender_address, old.recipient_summary, old.subject, old.snippet);\nEND",
           "CREATE TRIGGER message_search_au AFTER UPDATE ON message_summaries BEGIN\n    INSERT INTO message_search(message_search, rowid, sender_display_name, sender_address, recipient_summary, subject, snippet)\n    VALUES ('delete', old.row_id, old.sender_display_name, old.sender_address, old.recipient_summary, old.subject, old.snippet);\n    INSERT INTO message_search(rowid, sender_display_name, sender_address, recipient_summary, subject, snippet)\n    VALUES (new.row_id, new.sender_display_name, new.sender_address, new.recipient_summary, new.subject, new.snippet);\nEND",
           "INSERT INTO message_search(rowid, sender_display_name, sender_address, recipient_summary, subject, snippet)\nSELECT row_id, sender_display_name, sender_address, recipient_summary, subject, snippet\nFROM message_summaries",
       })},
      {"create_message_query_indexes_v2",
       statements({
           "CREATE INDEX message_summaries_idx_mailbox_window\nON message_summaries(account_id, namespace_kind, mailbox_path, uid_validity, received_at DESC, uid DESC)",
           "CREATE INDEX message_summaries_idx_unread\nON message_summaries(account_id, is_read, received_at DESC)",
           "CREATE INDEX message_summaries_idx_starred\nON message_summaries(account_id, is_starred, received_at DESC)",
           "CREATE INDEX message_summaries_idx_received_at\nON message_summaries(received_at)",
       })},
      {"create_account_deletion_tombstones", statements({
                                                 "CREATE TABLE account_deletion_tombstones (\n"
                                                 "    account_id TEXT NOT NULL PRIMARY KEY,\n"
                                                 "    final_generation INTEGER,\n"
                                                 "    deleted_at DATETIME NOT NULL\n"
                                                 ")",
                                             })},
      {"add_outbox_block_reason",
       statements({
           "ALTER TABLE outbox_jobs ADD COLUMN blocked_reason TEXT",
           "CREATE INDEX idx_outbox_account_blocked_reason ON outbox_jobs(account_id, blocked_reason)",
       })},
      {"create_removed_mail_accounts", statements({
                                           "CREATE TABLE removed_mail_accounts (\n"
                                           "    id TEXT NOT NULL PRIMARY KEY,\n"
                                           "    payload BLOB NOT NULL,\n"
                                           "    removed_at DATETIME NOT NULL\n"
                                           ")",
                                       })},
      {"create_message_thread_tokens", createMessageThreadTokens},
      // A digest of each row's values, written by the reconciliation, so that it tells unchanged rows of a large
      // mailbox from their digests. Any other write that changes a row's values drops the row's digest (the
      // trigger: a change that brings no new digest), so that a digest always describes the row it is on. Updates that leave the
      // searched columns as they are no longer rewrite the row's full-text terms.
      {"add_message_summary_digest",
       statements({
           "ALTER TABLE message_summaries ADD COLUMN summary_digest INTEGER",
           "CREATE TRIGGER message_summaries_digest_stale AFTER UPDATE ON message_summaries\n"
           "WHEN old.summary_digest IS NOT NULL AND new.summary_digest IS old.summary_digest\n"
           "  AND (new.uid_validity IS NOT old.uid_validity OR new.uid IS NOT old.uid\n"
           "       OR new.subject IS NOT old.subject OR new.sender_display_name IS NOT old.sender_display_name\n"
           "       OR new.sender_address IS NOT old.sender_address OR new.recipient_summary IS NOT old.recipient_summary\n"
           "       OR new.received_at IS NOT old.received_at OR new.snippet IS NOT old.snippet\n"
           "       OR new.is_read IS NOT old.is_read OR new.is_starred IS NOT old.is_starred\n"
           "       OR new.has_attachments IS NOT old.has_attachments OR new.payload IS NOT old.payload) BEGIN\n"
           "    UPDATE message_summaries SET summary_digest = NULL WHERE row_id = new.row_id;\nEND",
           "DROP TRIGGER message_search_au",
           "CREATE TRIGGER message_search_au\n"
           "AFTER UPDATE OF sender_display_name, sender_address, recipient_summary, subject, snippet\n"
           "ON message_summaries BEGIN\n    INSERT INTO message_search(message_search, rowid, sender_display_name, sender_address, recipient_summary, subject, snippet)\n    VALUES ('delete', old.row_id, old.sender_display_name, old.sender_address, old.recipient_summary, old.subject, old.snippet);\n    INSERT INTO message_search(rowid, sender_display_name, sender_address, recipient_summary, subject, snippet)\n    VALUES (new.row_id, new.sender_display_name, new.sender_address, new.recipient_summary, new.subject, new.snippet);\nEND",
       })},
      // A reconciliation compares a mailbox's rows with the server's list by UID and digest; this index holds both
      // (and the flags a digest is checked against), so that the comparison reads no table row.
      {"create_message_summaries_digest_index",
       statements({
           "CREATE INDEX message_summaries_idx_mailbox_digest\n"
           "ON message_summaries(account_id, namespace_kind, mailbox_path, uid_validity, uid, summary_digest, is_read,\n"
           "                     is_starred)",
       })},
      // A deletion the user asked while the job was being sent, and the moment the end of its data was about to go
      // out: together they tell a start whether the server may have the message.
      {"add_outbox_deletion_and_data_end", statements({
                                               "ALTER TABLE outbox_jobs ADD COLUMN deletion_asked_at DATETIME",
                                               "ALTER TABLE outbox_jobs ADD COLUMN data_end_at DATETIME",
                                           })},
  };
  // Returned by reference, so the list of names and the upgrade loop work from the same entries.
  return list;
}

}  // namespace

// The names in the order in which the steps run, taken from the list itself so that the two cannot
// drift apart. The result is computed once and shared by later calls.
const std::vector<std::string>& schemaMigrationNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> result;
    for (const auto& migration : migrations()) {
      result.push_back(migration.name);
    }
    return result;
  }();
  return names;
}

std::vector<std::string> appliedSchemaMigrations(SQLite::Database& db) {
  // Creating the table first makes a new database answer with an empty list where the select would
  // fail. It also means that this call can write, so it needs a connection that is allowed to.
  db.exec(bookkeepingTable);
  std::vector<std::string> names;
  // Rows are added as steps finish, so the rowid gives the order of application; ordering by name
  // would give the alphabet instead.
  SQLite::Statement rows(db, "SELECT name FROM schema_migrations ORDER BY rowid");
  while (rows.executeStep()) {
    names.push_back(rows.getColumn(0).getString());
  }
  return names;
}

// An empty lastName runs the whole list; otherwise the named step is the last one considered. Must
// not be called inside an open transaction, because each step begins its own and SQLite does not
// nest them.
void applySchemaMigrations(SQLite::Database& db, std::string_view lastName) {
  // Checked before the database is touched. The loop stops only on a matching name, so a misspelt
  // one would otherwise run every migration.
  if (!lastName.empty() && !std::count(schemaMigrationNames().begin(), schemaMigrationNames().end(), lastName)) {
    throw std::invalid_argument("unknown migration: " + std::string(lastName));
  }
  // Read once before the loop. That is enough because each name occurs once in the list, so no
  // step applied here comes up again.
  const auto applied = appliedSchemaMigrations(db);
  for (const auto& migration : migrations()) {
    // Steps are matched by name and not by count, so one missing between applied ones is still
    // run. Recorded names that the list does not hold are ignored.
    if (std::find(applied.begin(), applied.end(), migration.name) == applied.end()) {
      // Covers both the change and its record. SQLite's schema changes are transactional, and
      // leaving this block by an exception rolls back, so a step is never applied without its
      // record or recorded without being applied. Steps committed earlier in the same run stay.
      SQLite::Transaction transaction(db);
      migration.body(db);
      executeSql(db, "INSERT INTO schema_migrations (name, applied_at) VALUES (?, ?)",
                 {migration.name, sqlValue(Timestamp::now())});
      transaction.commit();
    }
    // Tested for steps that were skipped too, so a run also stops at a last step applied long ago.
    // With "create_mailbox_state" a new database gets the first four steps; a second call with
    // that name passes over these four and ends there.
    if (migration.name == lastName) {
      break;
    }
  }
}

}  // namespace tolvanic
