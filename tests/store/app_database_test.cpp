/*
 * Checks what AppDatabase::open leaves behind when it starts from no file, from a current file, or
 * from one that an earlier schema wrote. The upgrade tests share one pattern: a raw SQLite
 * connection runs the migrations up to a named one, inserts rows in the form of that schema, and
 * is closed by its block before AppDatabase::open runs the rest. Results are then read through
 * another raw connection or through the database's writer, with awaitOn waiting for the coroutine.
 * Each test uses its own temporary folder or an in-memory database, so no state passes between
 * them.
 */
#include "store/app_database.h"
#include "store/migrations.h"
#include "store/outbox_repository.h"
#include "store_fixtures.h"
#include "store/sql.h"
#include "support/run_coroutine.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <set>

namespace tolvanic {
namespace {

using SchemaObjects = std::map<std::string, std::string>;  // "type name" -> sql

// Takes a snapshot of the schema that two calls can compare with ==. The type is part of the key,
// so a lookup also checks that the name belongs to a trigger, index or table as expected. SQLite's
// own objects are filtered out, and COALESCE turns a missing definition into an empty string.
SchemaObjects schemaObjects(SQLite::Database& db) {
  SchemaObjects objects;
  SQLite::Statement rows(db, "SELECT type, name, COALESCE(sql, '') FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'");
  while (rows.executeStep()) {
    objects[rows.getColumn(0).getString() + " " + rows.getColumn(1).getString()] = rows.getColumn(2).getString();
  }
  return objects;
}

std::vector<std::string> columnsOf(SQLite::Database& db, const std::string& table) {
  std::vector<std::string> names;
  SQLite::Statement rows(db, "SELECT name FROM pragma_table_info(?)");
  rows.bind(1, table);
  while (rows.executeStep()) {
    names.push_back(rows.getColumn(0).getString());
  }
  return names;
}

TEST(AppDatabase, NewFileGetsTheCurrentSchemaAndRecordsEveryMigration) {
  TempDir folder;
  const auto path = folder.path() / AppDatabase::fileName;
  { auto database = AppDatabase::open(path); }
  struct stat info {};
  // Stops the test here if the file is missing, since the mode check below would otherwise read
  // the zeroed struct.
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask drops the file-type bits, leaving the permissions: read and write for the owner,
  // nothing for group or others.
  EXPECT_EQ(info.st_mode & 0777, 0600);

  SQLite::Database db(path.string(), SQLite::OPEN_READWRITE);
  // Compares order as well as content: the recorded names must match the declared list one for
  // one.
  EXPECT_EQ(appliedSchemaMigrations(db), schemaMigrationNames());
  // The count and the last name are pinned by hand, so adding a migration means changing both
  // here, and the column lists below if it alters a table.
  EXPECT_EQ(schemaMigrationNames().size(), 18u);
  EXPECT_EQ(schemaMigrationNames().back(), "add_outbox_deletion_and_data_end");

  // Column order counts, because the lists are compared as vectors. A column added to an existing
  // table therefore belongs at the position where the migration leaves it, not where it reads
  // best.
  const std::map<std::string, std::vector<std::string>> expectedColumns = {
      {"accounts", {"id", "email_address", "display_name", "payload", "updated_at"}},
      {"proxy_profiles", {"id", "name", "source_kind", "payload", "updated_at"}},
      {"message_summaries",
       {"row_id", "account_id", "namespace_kind", "mailbox_path", "uid_validity", "uid", "subject",
        "sender_display_name", "sender_address", "recipient_summary", "received_at", "snippet", "is_read", "is_starred",
        "has_attachments", "payload", "summary_digest"}},
      {"message_body_cache",
       {"account_id", "namespace_kind", "mailbox_path", "uid_validity", "uid", "html_body", "text_body"}},
      {"mailbox_state",
       {"account_id", "namespace_kind", "mailbox_path", "uid_validity", "highest_seen_uid", "last_reconciled_at",
        "last_successful_sync_at", "retention_cutoff", "last_seen_uid", "updated_at"}},
      {"mailbox_catalog",
       {"account_id", "namespace_kind", "mailbox_path", "display_name", "role", "role_source", "raw_attributes",
        "hierarchy_delimiter", "parent_path", "is_selectable", "is_canonical_for_role", "message_count", "unread_count",
        "count_source", "last_discovered_at", "last_status_at", "is_stale"}},
      {"outbox_jobs",
       {"id", "account_id", "subject", "payload", "attempt_count", "last_error", "created_at", "status",
        "next_attempt_at", "updated_at", "blocked_reason", "deletion_asked_at", "data_end_at"}},
      {"account_deletion_tombstones", {"account_id", "final_generation", "deleted_at"}},
      {"removed_mail_accounts", {"id", "payload", "removed_at"}},
      {"message_search", {"sender_display_name", "sender_address", "recipient_summary", "subject", "snippet"}},
      {"message_thread_tokens", {"token", "row_id"}},
  };
  for (const auto& [table, columns] : expectedColumns) {
    EXPECT_EQ(columnsOf(db, table), columns) << table;
  }

  const auto objects = schemaObjects(db);
  for (const auto& name : {"message_search_ai", "message_search_ad", "message_search_au", "message_thread_tokens_ad",
                           "message_summaries_digest_stale"}) {
    EXPECT_TRUE(objects.count(std::string("trigger ") + name)) << name;
  }
  // SQLite keeps the text of the CREATE statement, so this comparison covers the column order, the
  // DESC directions and even the line break. Reformatting the statement in the migration fails
  // here although the index would work the same.
  EXPECT_EQ(
      objects.at("index message_summaries_idx_mailbox_window"),
      "CREATE INDEX message_summaries_idx_mailbox_window\nON message_summaries(account_id, namespace_kind, mailbox_path, uid_validity, received_at DESC, uid DESC)");
  for (const auto& name :
       {"message_summaries_idx_unread", "message_summaries_idx_starred", "message_summaries_idx_received_at",
        "message_summaries_idx_mailbox_digest", "idx_outbox_account_blocked_reason"}) {
    EXPECT_TRUE(objects.count(std::string("index ") + name)) << name;
  }
  // These are working names used while tables are rebuilt. None may remain once the migrations
  // have finished.
  for (const auto& leftover :
       {"table message_summaries_v2_new", "table message_body_cache_v2_new", "table mailbox_state_v2_new"}) {
    EXPECT_FALSE(objects.count(leftover)) << leftover;
  }
}

TEST(AppDatabase, ReopeningRunsNothing) {
  TempDir folder;
  const auto path = folder.path() / AppDatabase::fileName;
  // The returned database is a temporary, destroyed at the end of this statement, so the
  // connection below inspects a file that has been set up and let go.
  AppDatabase::open(path);
  SchemaObjects before;
  std::vector<std::string> recordedBefore;
  {
    SQLite::Database db(path.string(), SQLite::OPEN_READWRITE);
    before = schemaObjects(db);
    // Joining the name with its time makes a migration that was run and recorded again visible
    // even if the set of names stayed the same.
    SQLite::Statement rows(db, "SELECT name || applied_at FROM schema_migrations");
    while (rows.executeStep()) {
      recordedBefore.push_back(rows.getColumn(0).getString());
    }
  }
  AppDatabase::open(path);
  SQLite::Database db(path.string(), SQLite::OPEN_READWRITE);
  EXPECT_EQ(schemaObjects(db), before);
  std::vector<std::string> recordedAfter;
  SQLite::Statement rows(db, "SELECT name || applied_at FROM schema_migrations");
  while (rows.executeStep()) {
    recordedAfter.push_back(rows.getColumn(0).getString());
  }
  EXPECT_EQ(recordedAfter, recordedBefore);
}

TEST(AppDatabase, UnopenableFileThrows) {
  TempDir folder;
  // SQLite can create a missing file but not a missing parent folder, so the open has to fail.
  EXPECT_ANY_THROW(AppDatabase::open(folder.path() / "missing-folder" / AppDatabase::fileName));
}

// Builds a summary payload in the older flat form. The subject is pasted in unescaped, so it must
// not contain quotes or backslashes. The uid inside is fixed at 1 while the rows carry 5, 6 and 7,
// which shows that the upgrade keeps the column's value. receivedAt counts seconds from the start
// of 2001 UTC: 700000000.5 becomes 2023-03-08 20:26:40.500.
std::string legacySummaryJSON(const std::string& subject) {
  return R"({"mailboxPath":"INBOX","uid":1,"subject":")" + subject +
         R"(","senderAddress":"a@example.com","receivedAt":700000000.5,"snippet":"snip","isRead":true,"isStarred":false,"hasAttachments":true})";
}

TEST(AppDatabase, FirstFormRowsAreRebuiltWithLegacyUIDValidity) {
  TempDir folder;
  const auto path = folder.path() / AppDatabase::fileName;
  {
    SQLite::Database db(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // Stops after the named migration, so the tables still have their first form, without a
    // uid_validity column in message_summaries, when the rows below go in.
    applySchemaMigrations(db, "create_mailbox_catalog_v2");
    const std::string insertSummary =
        "INSERT INTO message_summaries (account_id, mailbox_path, uid, payload) VALUES (?, ?, ?, ?)";
    executeSql(db, insertSummary, {"ACC", "INBOX", 5, SqlBlob{legacySummaryJSON("upper")}});
    // Same account and uid as the row before, differing only in the case of the path. Once both
    // paths become INBOX the two rows share one key, and only one can survive.
    executeSql(db, insertSummary, {"ACC", "inbox", 5, SqlBlob{legacySummaryJSON("lower")}});
    executeSql(db, insertSummary, {"ACC", "Inbox", 6, SqlBlob{legacySummaryJSON("mixed")}});
    executeSql(db, insertSummary, {"OTHER", "Inbox", 7, SqlBlob{legacySummaryJSON("none")}});
    const std::string insertState =
        "INSERT INTO mailbox_state (account_id, mailbox_path, uid_validity, last_seen_uid, updated_at) VALUES (?, ?, ?, ?, ?)";
    executeSql(db, insertState, {"ACC", "INBOX", 11, 40, "2024-03-01 10:00:00.000"});
    // The two state rows also collide, and their updated_at values differ in type: text above,
    // whole Unix seconds here. 1700000000 must come out as the text 2023-11-14 22:13:20.000.
    executeSql(db, insertState, {"ACC", "inbox", 11, 41, std::int64_t{1700000000}});
    executeSql(
        db,
        "INSERT INTO message_body_cache (account_id, mailbox_path, uid, html_body, text_body) VALUES ('ACC', 'Inbox', 6, NULL, 'body')");
  }
  AppDatabase::open(path);
  SQLite::Database db(path.string(), SQLite::OPEN_READWRITE);

  std::vector<std::string> summaries;
  SQLite::Statement rows(
      db,
      "SELECT account_id, mailbox_path, uid_validity, uid, subject, is_read, has_attachments, received_at FROM message_summaries ORDER BY account_id, uid");
  while (rows.executeStep()) {
    std::string row;
    // The bound must equal the number of columns selected above.
    for (int i = 0; i < 8; ++i) {
      row += rows.getColumn(i).getString() + "|";
    }
    summaries.push_back(row);
  }
  EXPECT_EQ(summaries,
            (std::vector<std::string>{
                "ACC|INBOX|11|5|lower|1|1|2023-03-08 20:26:40.500|",  // "inbox" sorts after "INBOX" and replaces it
                "ACC|INBOX|11|6|mixed|1|1|2023-03-08 20:26:40.500|",  // no "Inbox" state row: takes the "INBOX" one
                "OTHER|INBOX|0|7|none|1|1|2023-03-08 20:26:40.500|",  // no state row at all
            }));
  // The body was stored under "Inbox", which has no state row of its own, yet it gets validity 11
  // just as the summary with uid 6 does. Summary and body must agree on this value to keep the
  // same message key.
  EXPECT_EQ(*fetchInteger(db, "SELECT uid_validity FROM message_body_cache WHERE uid = 6"), 11);
  EXPECT_EQ(
      *fetchInteger(
          db,
          "SELECT COUNT(*) FROM message_body_cache WHERE mailbox_path = 'INBOX' AND text_body = 'body' AND html_body IS NULL"),
      1);

  SQLite::Statement state(
      db,
      "SELECT mailbox_path, highest_seen_uid, last_seen_uid, updated_at, last_reconciled_at IS NULL FROM mailbox_state");
  ASSERT_TRUE(state.executeStep());
  EXPECT_EQ(state.getColumn(0).getString(), "INBOX");
  EXPECT_EQ(state.getColumn(1).getInt64(), 41);
  EXPECT_EQ(state.getColumn(2).getInt64(), 41);
  // The surviving state is the "inbox" row, although the other row carries the later date of
  // 2024-03-01. Which row wins follows from path order, not from updated_at.
  EXPECT_EQ(state.getColumn(3).getString(), "2023-11-14 22:13:20.000");
  EXPECT_EQ(state.getColumn(4).getInt(), 1);
  // A second row here would mean that the two spellings had not been merged.
  EXPECT_FALSE(state.executeStep());

  // The full-text index was filled from the copied rows.
  EXPECT_EQ(*fetchInteger(db, "SELECT COUNT(*) FROM message_search WHERE message_search MATCH 'mixed'"), 1);
}

TEST(AppDatabase, UndecodableLegacyPayloadFailsThatMigrationOnly) {
  TempDir folder;
  const auto path = folder.path() / AppDatabase::fileName;
  {
    SQLite::Database db(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    applySchemaMigrations(db, "create_mailbox_catalog_v2");
    executeSql(
        db, "INSERT INTO message_summaries (account_id, mailbox_path, uid, payload) VALUES ('A', 'INBOX', 1, x'7B7D')");
  }
  // The payload inserted above lacks what a summary needs, so the rebuild throws and the error
  // reaches the caller of open.
  EXPECT_ANY_THROW(AppDatabase::open(path));
  SQLite::Database db(path.string(), SQLite::OPEN_READWRITE);
  const auto applied = appliedSchemaMigrations(db);
  // Must hold before back() is called. The six migrations applied by hand stay recorded, and the
  // one that failed is not.
  ASSERT_EQ(applied.size(), 6u);
  EXPECT_EQ(applied.back(), "create_mailbox_catalog_v2");
  // The old table still has its original columns and the half-built replacement is gone, so the
  // failed migration was undone as a whole.
  EXPECT_EQ(columnsOf(db, "message_summaries"),
            (std::vector<std::string>{"account_id", "mailbox_path", "uid", "payload"}));
  EXPECT_FALSE(schemaObjects(db).count("table message_summaries_v2_new"));
}

TEST(AppDatabase, FullTextIndexFollowsUpdatesAndDeletes) {
  auto database = AppDatabase::openInMemory();
  auto counts = awaitOn(database.writer->write([](SQLite::Database& db) {
    executeSql(
        db,
        "INSERT INTO message_summaries (account_id, mailbox_path, uid, subject, payload) VALUES ('A', 'INBOX', 1, 'quarterly report', x'7B7D')");
    // COUNT returns a row even when nothing matches, so the result can be dereferenced without a
    // check.
    auto match = [&](const char* word) {
      return *fetchInteger(db, "SELECT COUNT(*) FROM message_search WHERE message_search MATCH ?", {word});
    };
    std::vector<std::int64_t> seen{match("quarterly")};
    // The old word has to leave the index as the new one enters. The counts collected are 1 for
    // quarterly after the insert, then 0 for quarterly and 1 for holiday after this update, then 0
    // for holiday after the delete.
    executeSql(db, "UPDATE message_summaries SET subject = 'holiday plans' WHERE uid = 1");
    seen.push_back(match("quarterly"));
    seen.push_back(match("holiday"));
    executeSql(db, "DELETE FROM message_summaries WHERE uid = 1");
    seen.push_back(match("holiday"));
    return seen;
  }));
  EXPECT_EQ(counts, (std::vector<std::int64_t>{1, 0, 1, 0}));
}

// A database from before the link-identifier index gets it filled from its stored summaries; a payload that does
// not decode is left out instead of stopping the upgrade.
TEST(AppDatabase, UpgradeFillsTheLinkIdentifierIndexFromStoredRows) {
  TempDir folder;
  const auto path = folder.path() / AppDatabase::fileName;
  const std::string account = "00000000-0000-4000-0000-000000000001";
  {
    SQLite::Database db(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    applySchemaMigrations(db, "create_removed_mail_accounts");
    const std::string insert =
        "INSERT INTO message_summaries (account_id, mailbox_path, uid_validity, uid, payload) VALUES (?, 'INBOX', 1, ?, ?)";
    // The ids text goes in just before the closing brace, so it must start with a comma or be
    // empty.
    auto payload = [&](int uid, const std::string& ids) {
      return SqlBlob{R"({"key":{"mailbox":{"accountID":")" + account +
                     R"(","namespaceKind":"personal","rawMailboxPath":"INBOX"},"uidValidity":1,"uid":)" +
                     std::to_string(uid) + R"(},"subject":"s","senderAddress":"a@b.c","receivedAt":)" +
                     std::to_string(100 + uid) +
                     R"(,"snippet":"","isRead":false,"isStarred":false,"hasAttachments":false)" + ids + "}"};
    };
    // The spaces and capitals are deliberate: this must be stored as <root@x>, or the reply in the
    // next row would not share a token with it.
    executeSql(db, insert, {account, 1, payload(1, R"(,"messageID":" <Root@X> ")")});
    executeSql(db, insert, {account, 2, payload(2, R"(,"messageID":"<r1@x>","inReplyTo":"<root@x>")")});
    executeSql(db, insert, {account, 3, payload(3, R"(,"messageID":"<r2@x>","references":["<r1@x>"])")});
    // This row gets no token, and the open below must still succeed, unlike the table rebuild,
    // where one bad payload stops the upgrade.
    executeSql(db, insert, {account, 4, SqlBlob{"not json"}});
  }
  auto database = AppDatabase::open(path);
  auto tokens = awaitOn(database.writer->read([](SQLite::Database& db) {
    // Sorting by token puts <r1@x> before <root@x>, because the digit 1 sorts before the letter o.
    return collectRows(db, "SELECT row_id || ' ' || token FROM message_thread_tokens ORDER BY row_id, token", {},
                       [](SQLite::Statement& row) { return row.getColumn(0).getString(); });
  }));
  EXPECT_EQ(tokens, (std::vector<std::string>{"1 <root@x>", "2 <r1@x>", "2 <root@x>", "3 <r1@x>", "3 <r2@x>"}));
  // Deleting a summary takes its tokens along.
  awaitOn(database.writer->write(
      [](SQLite::Database& db) { executeSql(db, "DELETE FROM message_summaries WHERE uid = 3"); }));
  EXPECT_EQ(awaitOn(database.writer->read([](SQLite::Database& db) {
              return *fetchInteger(db, "SELECT COUNT(*) FROM message_thread_tokens WHERE row_id = 3");
            })),
            0);
}

// A job a database from before the deletion columns left sending is recovered as before: pending, due again.
TEST(AppDatabase, UpgradeKeepsOutboxJobsAndRecoversOneLeftSending) {
  TempDir folder;
  const auto path = folder.path() / AppDatabase::fileName;
  {
    SQLite::Database db(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    applySchemaMigrations(db, "create_message_summaries_digest_index");
    OutgoingMessage message;
    message.subject = "s";
    message.fromAddress = "a@b.c";
    message.toAddresses = {"d@e.f"};
    // Written with plain SQL because the table does not yet have the columns that later migrations
    // add.
    executeSql(db,
               "INSERT INTO outbox_jobs (id, account_id, subject, payload, attempt_count, created_at, status)\n"
               "VALUES (?, ?, 's', ?, 2, ?, 'sending')",
               {sqlValue(uuidNumber(9)), sqlValue(uuidNumber(1)), SqlBlob{dumpJson(Json(message))},
                sqlValue(Timestamp::now())});
  }
  auto database = AppDatabase::open(path);
  OutboxRepository outbox(database.writer);
  // Has to run before the jobs are loaded, since this call is what recovers jobs left in sending.
  awaitOn(outbox.recoverInterruptedSends());
  const auto jobs = awaitOn(outbox.loadRecentJobs(-1));
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].status, OutboxStatus::pending);
  // Recovery neither resets the count nor adds the interrupted send to it.
  EXPECT_EQ(jobs[0].attemptCount, 2);
}

}  // namespace
}  // namespace tolvanic
