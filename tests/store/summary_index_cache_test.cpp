/*
 * Checks that the writer's copies of the index entries of message_summaries equal what the
 * database holds, whatever wrote to the table in between. A Store starts with two mailboxes of 120
 * messages each; a test then writes through the repository, by SQL, from a second connection or in
 * a change that is undone, and compares copy and index inside one write. Using the copies before
 * the write under test matters, since a copy has to exist before it can go stale. One test mixes
 * the writes at random, and the others fix particular sequences and the result of a later
 * reconciliation.
 */
#include "store/account_repository.h"
#include "store/message_repository.h"
#include "store/summary_index_cache.h"
#include "store_fixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <stdexcept>

namespace tolvanic {
namespace {

// The SQL below spells out 'INBOX', 'Archive' and the UIDVALIDITY 5 as literals, so these values
// can't be changed here alone.
const Uuid account = uuidNumber(1);
const MailboxKey inbox = inboxOf(account);
const MailboxKey archive = inboxOf(account, "Archive");
constexpr std::uint32_t validity = 5;
constexpr std::uint32_t held = 120;

// The order of the values is fixed: account, namespace kind, path, UIDVALIDITY. The same list goes
// to the copies and to readDigestIndex, so both look up the same mailbox.
SqlArguments keyAndValidityOf(const MailboxKey& mailbox, std::int64_t uidValidity) {
  return {account.text(), std::string("personal"), mailbox.rawMailboxPath(), uidValidity};
}

// Builds a snapshot with the UIDs 1 to `count`, each of them both a message and part of the
// window; `read` decides the read flag by UID.
MailboxRemoteSnapshot snapshotOf(const MailboxKey& mailbox, std::uint32_t count,
                                 std::function<bool(std::uint32_t)> read) {
  std::vector<MessageSummary> messages;
  std::set<std::uint32_t> window;
  for (std::uint32_t uid = 1; uid <= count; ++uid) {
    messages.push_back(sampleMessage(mailbox, validity, uid, 2000 + uid, read(uid)));
    window.insert(uid);
  }
  return MailboxRemoteSnapshot(mailbox, validity, count + 1, std::move(messages), std::move(window),
                               Timestamp::fromReferenceSeconds(1000), Timestamp::fromReferenceSeconds(9000));
}

// Two mailboxes of reconciled summaries in a real database file, written through the writer as the application does.
struct Store {
  // Must stay declared before `messages`, whose initializer takes the writer from this fixture's
  // database.
  StoreFixture fixture;
  MessageRepository messages{fixture.database.writer};

  // Both mailboxes get the UIDs 1 to 120, so SQL that selects by UID alone touches a row in each.
  // The inbox starts unread, while the 60 even UIDs of the archive start read.
  Store() {
    AccountRepository accounts(fixture.database.writer);
    awaitOn(accounts.saveAccount(sampleAccount(account, "alice@example.com")));
    reconcile(snapshotOf(inbox, held, [](std::uint32_t) { return false; }));
    reconcile(snapshotOf(archive, held, [](std::uint32_t uid) { return uid % 2 == 0; }));
  }

  void reconcile(MailboxRemoteSnapshot snapshot) {
    awaitOn(messages.reconcileRemoteSnapshot(std::move(snapshot), {account, 0}));
  }

  // The writer's copy of each mailbox's entries next to the index read afresh, in one write.
  void expectCopiesMatchTheIndex() {
    auto body = [](SQLite::Database& db) {
      SummaryIndexCache* cache = SummaryIndexCache::current(db);
      // Throwing makes the test fail through awaitOn; returning nothing would let it pass without
      // a comparison.
      if (!cache) {
        throw std::logic_error("no copies on the writer");
      }
      std::vector<std::pair<std::vector<IndexEntry>, std::vector<IndexEntry>>> compared;
      // The last key has no rows at first, so an empty copy is compared with an empty index until
      // a write moves a row to UIDVALIDITY 6.
      for (const auto& arguments :
           {keyAndValidityOf(inbox, validity), keyAndValidityOf(archive, validity), keyAndValidityOf(inbox, 6)}) {
        std::vector<IndexEntry> copy = cache->entries(arguments);
        compared.emplace_back(std::move(copy), readDigestIndex(db, arguments));
      }
      return compared;
    };
    const auto compared = awaitOn(fixture.database.writer->write(body));
    for (const auto& [copy, index] : compared) {
      // Comparing the sizes separately prints both numbers on failure. The equality below also
      // demands the same order of entries.
      EXPECT_EQ(copy.size(), index.size());
      EXPECT_TRUE(copy == index);
    }
  }

  // A statement run in a write that then fails, after the copies were brought up to date inside it.
  void executeThenRollBack(const std::string& sql) {
    auto body = [sql](SQLite::Database& db) {
      db.exec(sql);
      // Without this use the copy would not have taken in the values about to be undone, and the
      // rollback would leave nothing in it to correct.
      SummaryIndexCache::current(db)->entries(keyAndValidityOf(inbox, validity));
      throw std::runtime_error("undone");
    };
    EXPECT_THROW(awaitOn(fixture.database.writer->write(body)), std::runtime_error);
  }

  // A statement undone by a savepoint inside a write that commits.
  void executeUnderUndoneSavepoint(const std::string& sql) {
    auto body = [sql](SQLite::Database& db) {
      db.exec("SAVEPOINT undone");
      db.exec(sql);
      SummaryIndexCache::current(db)->entries(keyAndValidityOf(inbox, validity));
      // ROLLBACK TO undoes the statement but leaves the savepoint open; RELEASE then closes it, so
      // the surrounding write can commit.
      db.exec("ROLLBACK TO undone");
      db.exec("RELEASE undone");
    };
    awaitOn(fixture.database.writer->write(body));
  }

  // A statement of a connection of its own, as another process would write.
  void executeElsewhere(const std::string& sql) {
    // Waits up to 5000 ms for a lock held by the writer. The statement commits by itself, and the
    // connection closes on return.
    SQLite::Database other((fixture.folder.path() / AppDatabase::fileName).string(), SQLite::OPEN_READWRITE, 5000);
    other.exec(sql);
  }
};

using Write = std::function<void(Store&, std::mt19937&)>;

// Both bounds are included. An earlier write may have removed the chosen UID, in which case an
// UPDATE or DELETE changes nothing and the comparison must still hold.
std::int64_t pickUID(std::mt19937& random) { return std::uniform_int_distribution<std::int64_t>(1, held)(random); }

// Every kind of write to the summaries between two uses of the copies; UIDs past those held are fresh.
const std::vector<std::pair<const char*, Write>>& writes() {
  // Shared by all seeds and incremented before use, so the first value is 100001, far above the
  // highest UID a reconciliation here brings.
  static std::uint32_t fresh = 100000;
  static const std::vector<std::pair<const char*, Write>> list = {
      {"a reconciliation changing flags",
       [](Store& s, std::mt19937& random) {
         // Marks a third of the messages read: a parity of 1 gives the UIDs 1, 4, 7 up to 118, 40
         // of 120.
         const auto parity = random() % 3;
         s.reconcile(snapshotOf(inbox, held, [parity](std::uint32_t uid) { return uid % 3 == parity; }));
       }},
      {"a reconciliation adding and removing messages",
       [](Store& s, std::mt19937& random) {
         // The count runs from 110 to 129, so compared with the initial 120 up to ten of the last
         // messages vanish or up to nine appear.
         s.reconcile(snapshotOf(inbox, held - 10 + static_cast<std::uint32_t>(random() % 20),
                                [](std::uint32_t uid) { return uid % 5 == 0; }));
       }},
      {"marked read by the repository",
       [](Store& s, std::mt19937& random) {
         awaitOn(s.messages.setMessageRead(MessageKey(inbox, validity, static_cast<std::uint32_t>(pickUID(random))),
                                           random() % 2 == 0));
       }},
      {"flags of kinds this store does not write",
       [](Store& s, std::mt19937& random) {
         // NULL, text, a real and integers other than 0 and 1: the copy must interpret them
         // exactly as a fresh read of the index does.
         static const char* const values[] = {"NULL", "'yes'", "0.0", "7", "-1"};
         s.fixture.execute(std::string("UPDATE message_summaries SET is_read = ") + values[random() % 5] +
                               ", is_starred = " + values[random() % 5] + " WHERE uid = ?",
                           {pickUID(random)});
       }},
      {"digests cleared",
       [](Store& s, std::mt19937& random) {
         // Hits 13 or 14 of the original UIDs in each mailbox, as the condition names no path.
         s.fixture.execute("UPDATE message_summaries SET summary_digest = NULL WHERE uid % 9 = ?",
                           {static_cast<std::int64_t>(random() % 9)});
       }},
      {"a UID changed",
       [](Store& s, std::mt19937& random) {
         // The row keeps its row_id and changes only its UID, so the copy must drop the entry
         // under the old UID as well as gain the new one.
         s.fixture.execute("UPDATE message_summaries SET uid = ? WHERE uid = ? AND mailbox_path = 'INBOX'",
                           {std::int64_t{++fresh}, pickUID(random)});
       }},
      {"two UIDs swapped",
       [](Store& s, std::mt19937& random) {
         const std::int64_t a = pickUID(random);
         // The next UID, wrapping at the end: 5 pairs with 6, and 120 with 1.
         const std::int64_t b = a % held + 1;
         auto body = [a, b](SQLite::Database& db) {
           const std::string where = " WHERE mailbox_path = 'INBOX' AND uid = ";
           // The UID -1 is a temporary place, so the two rows never share a UID. With a = 120 and
           // b = 1, row 120 goes to -1, row 1 to 120, and the row at -1 to 1.
           db.exec("UPDATE message_summaries SET uid = -1" + where + std::to_string(a));
           db.exec("UPDATE message_summaries SET uid = " + std::to_string(a) + where + std::to_string(b));
           db.exec("UPDATE message_summaries SET uid = " + std::to_string(b) + where + "-1");
         };
         awaitOn(s.fixture.database.writer->write(body));
       }},
      {"a row deleted",
       [](Store& s, std::mt19937& random) {
         s.fixture.execute("DELETE FROM message_summaries WHERE uid = ?", {pickUID(random)});
       }},
      {"a row moved to the other mailbox and back",
       [](Store& s, std::mt19937& random) {
         const std::int64_t uid = pickUID(random);
         const std::int64_t moved = ++fresh;
         // The archive has its own rows for the UIDs 1 to 120, so the row arrives there under a
         // fresh UID. Half the time a second write takes it back to its old one, with no use of
         // the copies in between.
         s.fixture.execute(
             "UPDATE message_summaries SET mailbox_path = 'Archive', uid = ? WHERE mailbox_path = 'INBOX' AND uid = ?",
             {moved, uid});
         if (random() % 2 == 0) {
           s.fixture.execute(
               "UPDATE message_summaries SET mailbox_path = 'INBOX', uid = ? WHERE mailbox_path = 'Archive' AND uid = ?",
               {uid, moved});
         }
       }},
      {"a row moved to another UIDVALIDITY",
       [](Store& s, std::mt19937& random) {
         s.fixture.execute("UPDATE message_summaries SET uid_validity = 6 WHERE mailbox_path = 'INBOX' AND uid = ?",
                           {pickUID(random)});
       }},
      {"a row replaced through its UID",
       [](Store& s, std::mt19937& random) {
         // SQLite's update hook reports the inserted row but not the one REPLACE deletes, so the
         // old row disappears unannounced. If the UID is absent, this is a plain insert.
         s.fixture.execute(
             "INSERT OR REPLACE INTO message_summaries (account_id, namespace_kind, mailbox_path, uid_validity, uid, "
             "is_read, payload) VALUES (?, 'personal', 'INBOX', 5, ?, 1, CAST('{}' AS BLOB))",
             {account.text(), pickUID(random)});
       }},
      {"a row replaced through its row id by one of the other mailbox",
       [](Store& s, std::mt19937& random) {
         // The conflict is on row_id here: the inbox row vanishes and its row_id passes to an
         // archive row, so one statement changes both mailboxes. If the UID is absent, the SELECT
         // yields no row and nothing is written.
         s.fixture.execute(
             "INSERT OR REPLACE INTO message_summaries (row_id, account_id, namespace_kind, mailbox_path, uid_validity, "
             "uid, payload) SELECT row_id, account_id, namespace_kind, 'Archive', 5, ?, CAST('{}' AS BLOB) "
             "FROM message_summaries WHERE mailbox_path = 'INBOX' AND uid = ?",
             {std::int64_t{++fresh}, pickUID(random)});
       }},
      {"a row added by SQL",
       [](Store& s, std::mt19937&) {
         s.fixture.execute(
             "INSERT INTO message_summaries (account_id, namespace_kind, mailbox_path, uid_validity, uid, payload) "
             "VALUES (?, 'personal', 'INBOX', 5, ?, CAST('{}' AS BLOB))",
             {account.text(), std::int64_t{++fresh}});
       }},
      {"written by another connection",
       [](Store& s, std::mt19937& random) {
         // A NULL star counts as 0 and becomes 1, so the statement changes the flag instead of
         // writing back what was there.
         s.executeElsewhere("UPDATE message_summaries SET is_starred = 1 - COALESCE(is_starred, 0) WHERE uid = " +
                            std::to_string(pickUID(random)));
       }},
      {"undone by a rollback",
       [](Store& s, std::mt19937& random) {
         s.executeThenRollBack("UPDATE message_summaries SET is_read = 1, summary_digest = 3 WHERE uid % 4 = " +
                               std::to_string(random() % 4));
       }},
      {"undone by a savepoint",
       [](Store& s, std::mt19937& random) {
         s.executeUnderUndoneSavepoint("DELETE FROM message_summaries WHERE uid % 4 = " + std::to_string(random() % 4));
       }},
  };
  return list;
}

// The copies give what the index holds after every kind of write, in random order, each copy used in between or not.
TEST(SummaryIndexCache, CopiesMatchTheIndexAfterEveryKindOfWrite) {
  for (std::uint32_t seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Store store;
    std::mt19937 random(seed);
    store.expectCopiesMatchTheIndex();
    for (int step = 0; step < 60; ++step) {
      const auto& [name, write] = writes()[random() % writes().size()];
      SCOPED_TRACE(name);
      write(store, random);
      // One time in four the comparison is skipped, so that several writes pile up before the
      // copies are next used.
      if (random() % 4 != 0) {
        store.expectCopiesMatchTheIndex();
      }
      // Stops at the first failure, while the trace still names the write that came just before
      // it.
      if (::testing::Test::HasFailure()) {
        return;
      }
    }
    // Covers writes at the end of the run whose comparison was skipped.
    store.expectCopiesMatchTheIndex();
  }
}

// A row that replaced another at the same UID, seen by a copy, later changes its UID in place: the copy holds it once,
// under its new UID (the random order above rarely writes the two one after the other on the same row).
TEST(SummaryIndexCache, ARowThatReplacedAnotherThenChangesItsUIDIsHeldOnce) {
  Store store;
  store.expectCopiesMatchTheIndex();
  store.fixture.execute(
      "INSERT OR REPLACE INTO message_summaries (account_id, namespace_kind, mailbox_path, uid_validity, uid, "
      "is_read, payload) VALUES (?, 'personal', 'INBOX', 5, 7, 1, CAST('{}' AS BLOB))",
      {account.text()});
  // Makes the copy take in the replacing row while it still has UID 7; without this step the copy
  // would meet just the final state.
  store.expectCopiesMatchTheIndex();
  store.fixture.execute("UPDATE message_summaries SET uid = 100007 WHERE mailbox_path = 'INBOX' AND uid = 7");
  store.expectCopiesMatchTheIndex();
}

// More rows written than the copies remember: they are read afresh, not missed.
TEST(SummaryIndexCache, CopiesSurviveMoreWritesThanTheyRemember) {
  Store store;
  store.expectCopiesMatchTheIndex();
  auto body = [](SQLite::Database& db) {
    // Each UPDATE writes 240 rows, 120 per mailbox, and the added round carries the total past the
    // limit: a limit of 1000 would give 1000 / 240 + 1 = 5 rounds and 1200 rows.
    const std::size_t rounds = SummaryIndexCache::maximumWrittenRows / (2 * held) + 1;
    for (std::size_t round = 0; round < rounds; ++round) {
      db.exec("UPDATE message_summaries SET is_starred = " + std::to_string(round % 2));
    }
  };
  awaitOn(store.fixture.database.writer->write(body));
  // A single change after the limit was passed has to show up too, in both mailboxes.
  store.fixture.execute("UPDATE message_summaries SET is_read = 1 WHERE uid = 3");
  store.expectCopiesMatchTheIndex();
}

// A reconciliation after a write of the summaries by other means between two syncs (the second sync's copy
// unchanged since) puts the server's values back.
TEST(SummaryIndexCache, AReconciliationSeesWritesMadeBetweenSyncs) {
  const std::vector<std::pair<const char*, std::function<void(Store&)>>> between = {
      {"marked read by the repository",
       [](Store& s) { awaitOn(s.messages.setMessageRead(MessageKey(inbox, validity, 7), true)); }},
      {"updated by SQL",
       [](Store& s) {
         s.fixture.execute("UPDATE message_summaries SET is_read = 1 WHERE mailbox_path = 'INBOX' AND uid = 7");
       }},
      {"updated by another connection",
       [](Store& s) {
         s.executeElsewhere("UPDATE message_summaries SET is_read = 1 WHERE mailbox_path = 'INBOX' AND uid = 7");
       }},
      {"updated and rolled back", [](Store& s) { s.executeThenRollBack("UPDATE message_summaries SET is_read = 1"); }},
  };
  for (const auto& [name, write] : between) {
    SCOPED_TRACE(name);
    Store store;
    const auto unread = snapshotOf(inbox, held, [](std::uint32_t) { return false; });
    store.reconcile(unread);  // the copy is made here and kept
    write(store);
    // The snapshot is the same as before, so a copy that had missed the write would show no
    // difference and UID 7 would stay read.
    store.reconcile(unread);
    EXPECT_EQ(
        store.fixture.count("SELECT COUNT(*) FROM message_summaries WHERE mailbox_path = 'INBOX' AND is_read = 0"),
        static_cast<std::int64_t>(held));
    // Rows written again must also have their digest stored, so none may be left NULL.
    EXPECT_EQ(store.fixture.count(
                  "SELECT COUNT(*) FROM message_summaries WHERE mailbox_path = 'INBOX' AND summary_digest IS NULL"),
              0);
  }
}

}  // namespace
}  // namespace tolvanic
