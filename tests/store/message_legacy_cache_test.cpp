/*
 * Exercises the repository through its path-keyed caching interface, where callers name an account
 * and a mailbox path but neither a namespace nor a UID validity. The tests mix these calls with
 * key-based writes and raw SQL rows to show which stored rows a bare path reaches and under which
 * key new ones land. Rows are mostly compared as one text line per path, which also reveals
 * columns the interface never returns. The clock is fixed, so written times can be checked
 * exactly.
 */
#include "store/account_repository.h"
#include "store/message_repository.h"
#include "store_fixtures.h"

#include <gtest/gtest.h>

namespace tolvanic {
namespace {

const Uuid account = uuidNumber(1);

struct MessageLegacyCacheTest : ::testing::Test {
  StoreFixture store;
  // There is no generation source here, so tokens of generation 0 are accepted for the key-based
  // writes.
  MessageRepository repository{store.database.writer, nullptr, [] { return Timestamp::fromReferenceSeconds(4000); }};
  // Bound to the repository above, so it must be declared after it.
  MessageCaching& caching = repository;

  void SetUp() override {
    AccountRepository accounts(store.database.writer);
    awaitOn(accounts.saveAccount(sampleAccount(account, "alice@example.com")));
  }

  // Writes each row as namespace:validity:uid:subject, with "-" for a NULL subject column, for
  // example "personal:0:2:-". Sorting in the subquery fixes the order for group_concat; a path
  // without rows gives an empty text.
  std::string rows(const std::string& path) {
    return store.text(
        "SELECT group_concat(r, ' ') FROM (SELECT namespace_kind || ':' || uid_validity || ':' || uid || ':' || "
        "COALESCE(subject, '-') AS r FROM message_summaries WHERE mailbox_path = ? ORDER BY uid, uid_validity)",
        {path});
  }

  // The summary carries its own path, which the caching calls compare with their path argument.
  static MessageSummary legacy(const std::string& path, std::uint32_t uid, double received) {
    auto summary = MessageSummary::legacyInit(path, uid, "legacy " + std::to_string(uid), std::nullopt, "a@b.c",
                                              Timestamp::fromReferenceSeconds(received), "", false, false, false,
                                              std::nullopt, {}, std::nullopt, std::nullopt, {});
    return summary;
  }

  // Leaves one INBOX row with UID validity 7 and a sync state with the same validity, as a
  // key-based sync would.
  void reconcileInbox() {
    const auto inbox = inboxOf(account);
    MailboxRemoteSnapshot snapshot(inbox, 7, 10, {sampleMessage(inbox, 7, 1, 2000)}, {1},
                                   Timestamp::fromReferenceSeconds(0), Timestamp::fromReferenceSeconds(3000));
    awaitOn(repository.reconcileRemoteSnapshot(snapshot, {account, 0}));
  }
};

// A replacement clears the path whatever UID validity its rows have, then inserts under the
// personal namespace with validity 0. The subject stays "-" because the new data lives in the
// payload and the subject column is not filled.
TEST_F(MessageLegacyCacheTest, ReplaceDeletesEveryRowOfThePathAndWritesPayloadOnly) {
  reconcileInbox();
  awaitOn(caching.replaceMailboxMessages({legacy("INBOX", 2, 100), legacy("INBOX", 3, 100)}, account, "INBOX"));
  EXPECT_EQ(rows("INBOX"), "personal:0:2:- personal:0:3:-");
  const auto loaded = awaitOn(caching.loadMailboxMessages(account, "INBOX"));
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[0].key.uid(), 3u);  // equal times: higher UID first

  // Two messages with the same UID collide. The deletion and the inserts share one transaction, so
  // the earlier rows must come back.
  EXPECT_ANY_THROW(
      awaitOn(caching.replaceMailboxMessages({legacy("INBOX", 4, 1), legacy("INBOX", 4, 1)}, account, "INBOX")));
  EXPECT_EQ(rows("INBOX"), "personal:0:2:- personal:0:3:-");  // the duplicate rolled the whole replacement back
  // An empty list is a valid replacement and empties the mailbox.
  awaitOn(caching.replaceMailboxMessages({}, account, "INBOX"));
  EXPECT_EQ(rows("INBOX"), "");
}

TEST_F(MessageLegacyCacheTest, PathsMustMatchExactly) {
  try {
    // The argument and the summary's path differ in case alone. Even for INBOX that is a mismatch,
    // and the error names the argument first, then the path found in the message.
    awaitOn(caching.upsertMailboxMessages({legacy("INBOX", 1, 1)}, account, "inbox"));
    FAIL();
  } catch (const MessageRepositoryError& error) {
    EXPECT_EQ(error, MessageRepositoryError::mailboxPathMismatch("inbox", "INBOX"));
  }
}

TEST_F(MessageLegacyCacheTest, UpsertFollowsTheStoredNamespaceAndUIDValidity) {
  // Inserted by hand to get a stored row that is neither in the personal namespace nor of validity
  // 0.
  store.execute(
      "INSERT INTO message_summaries (account_id, namespace_kind, mailbox_path, uid_validity, uid, subject, payload) VALUES (?, 'shared', 'Team', 7, 1, 'kept', x'7B7D')",
      {account.text()});
  auto summary = legacy("Team", 1, 100);
  // UID 1 updates the existing row and keeps its subject column, as the upsert does not write it.
  // UID 2 is new and takes over "shared" and 7 from the stored row.
  awaitOn(caching.upsertMailboxMessages({summary, legacy("Team", 2, 100)}, account, "Team"));
  EXPECT_EQ(rows("Team"), "shared:7:1:kept shared:7:2:-");
  // With no stored row to follow, the key falls back to the personal namespace and validity 0.
  awaitOn(caching.upsertMailboxMessages({legacy("Fresh", 1, 100)}, account, "Fresh"));
  EXPECT_EQ(rows("Fresh"), "personal:0:1:-");
}

TEST_F(MessageLegacyCacheTest, BodiesAndSnippetsByPath) {
  // Saved under validity 7 but looked up by path and UID, so the search must not depend on the
  // validity. The body returned carries validity 0, not the stored 7.
  awaitOn(repository.saveMessageBody(MessageBody(MessageKey(inboxOf(account), 7, 5), "<b>x</b>", "x"), {account, 0}));
  const auto found = awaitOn(caching.loadLegacyMessageBody(account, "INBOX", 5));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->key.uidValidity(), 0u);
  EXPECT_EQ(found->textBody, "x");
  EXPECT_FALSE(awaitOn(caching.loadLegacyMessageBody(account, "INBOX", 6)));

  awaitOn(caching.saveLegacyMessageBody(MessageBody(account, "INBOX", 6, std::nullopt, "plain")));
  EXPECT_EQ(awaitOn(caching.loadLegacyMessageBody(account, "INBOX", 6))->textBody, "plain");

  // A snippet update changes an existing summary, so one is stored first; the body saved above
  // does not count as one.
  awaitOn(caching.replaceMailboxMessages({legacy("INBOX", 6, 100)}, account, "INBOX"));
  awaitOn(caching.updateLegacySnippet(account, "INBOX", 6, "new preview"));
  EXPECT_EQ(awaitOn(caching.loadMailboxMessages(account, "INBOX"))[0].snippet, "new preview");
  awaitOn(caching.updateLegacySnippet(account, "INBOX", 99, "nothing"));  // not cached: no error
}

TEST_F(MessageLegacyCacheTest, SyncStateIsInsertedThenUpdatedAndClamped) {
  EXPECT_FALSE(awaitOn(caching.loadMailboxSyncState(account, "INBOX")));
  awaitOn(caching.saveMailboxSyncState({account, "INBOX", 7, 40}));
  // The second save must update the row of the first. The count below confirms a single row
  // stamped with the fixed clock.
  awaitOn(caching.saveMailboxSyncState({account, "INBOX", 7, 41}));
  EXPECT_EQ(awaitOn(caching.loadMailboxSyncState(account, "INBOX")), (MailboxSyncState{account, "INBOX", 7, 41}));
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM mailbox_state WHERE updated_at = ?",
                        {Timestamp::fromReferenceSeconds(4000).databaseText()}),
            1);

  // Both values lie outside an unsigned 32-bit number. They are clamped to 0 and 4294967295, where
  // a plain cast would wrap 5000000000 to 705032704.
  store.execute("UPDATE mailbox_state SET uid_validity = -1, last_seen_uid = 5000000000");
  EXPECT_EQ(awaitOn(caching.loadMailboxSyncState(account, "INBOX")),
            (MailboxSyncState{account, "INBOX", 0, 4294967295u}));
  store.execute("UPDATE mailbox_state SET last_seen_uid = NULL");
  EXPECT_EQ(awaitOn(caching.loadMailboxSyncState(account, "INBOX"))->lastSeenUID, 0u);
}

// Once an account has a tombstone, the path-keyed writes return normally but store nothing, so
// late work cannot bring back data of a deleted account.
TEST_F(MessageLegacyCacheTest, TombstonedAccountWritesAreSkippedSilently) {
  // Must run before the tombstone is inserted, so that there is something the skipped writes could
  // have damaged.
  reconcileInbox();
  store.execute(
      "INSERT INTO account_deletion_tombstones (account_id, deleted_at) VALUES (?, '2024-01-01 00:00:00.000')",
      {account.text()});
  const std::string before = rows("INBOX");
  awaitOn(caching.replaceMailboxMessages({}, account, "INBOX"));
  awaitOn(caching.upsertMailboxMessages({legacy("INBOX", 9, 1)}, account, "INBOX"));
  awaitOn(caching.saveLegacyMessageBody(MessageBody(account, "INBOX", 1, std::nullopt, "x")));
  awaitOn(caching.updateLegacySnippet(account, "INBOX", 1, "x"));
  awaitOn(caching.saveMailboxSyncState({account, "INBOX", 1, 1}));
  EXPECT_EQ(rows("INBOX"), before);
  EXPECT_FALSE(awaitOn(caching.loadLegacyMessageBody(account, "INBOX", 1)));
  // Still the validity from the reconciliation, not the 1 of the skipped save.
  EXPECT_EQ(store.count("SELECT uid_validity FROM mailbox_state"), 7);

  // Removing cached data is still allowed for a tombstoned account, and it takes the sync state
  // along with the summaries.
  awaitOn(caching.deleteMailboxCache(account, "INBOX"));  // no guard
  EXPECT_EQ(rows("INBOX"), "");
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM mailbox_state"), 0);
}

}  // namespace
}  // namespace tolvanic
