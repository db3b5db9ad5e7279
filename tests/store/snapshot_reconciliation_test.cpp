#include "store/account_repository.h"
#include "store/snapshot_reconciliation.h"
#include "store_fixtures.h"
#include "support/sql_rows_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>

namespace tolvanic {
namespace {

const Uuid account = uuidNumber(1);
const MailboxKey inbox = inboxOf(account);
const MailboxKey archive = inboxOf(account, "Archive");

// One database written by the bulk reconciliation, one by the plain row-by-row one, given the same snapshots.
struct Store {
  StoreFixture fixture;

  Store() {
    AccountRepository accounts(fixture.database.writer);
    awaitOn(accounts.saveAccount(sampleAccount(account, "alice@example.com")));
    for (const char* path : {"INBOX", "Archive"}) {
      fixture.execute(
          "INSERT INTO mailbox_catalog (account_id, namespace_kind, mailbox_path, display_name, role, role_source, raw_attributes, is_selectable, is_canonical_for_role, count_source, is_stale) VALUES (?, 'personal', ?, ?, 'none', 'none', '[]', 1, 0, 'unknown', 0)",
          {account.text(), std::string(path), std::string(path)});
    }
  }

  MailboxReconciliationResult reconcile(const MailboxRemoteSnapshot& snapshot, SnapshotRowWriting writing) {
    auto body = [&snapshot, writing](SQLite::Database& db) {
      return reconcileSnapshot(db, snapshot, AccountOperationToken{account, 0}, std::nullopt, writing);
    };
    return awaitOn(fixture.database.writer->write(body));
  }

  void addBody(const MailboxKey& mailbox, std::uint32_t uidValidity, std::uint32_t uid) {
    fixture.execute(
        "INSERT OR REPLACE INTO message_body_cache (account_id, namespace_kind, mailbox_path, uid_validity, uid, text_body) VALUES (?, 'personal', ?, ?, ?, 'body')",
        {account.text(), mailbox.rawMailboxPath(), std::int64_t{uidValidity}, std::int64_t{uid}});
  }

  // Every table the reconciliation writes, row ids included, and the full-text index's own terms (read from the
  // index, not from the content table it points to), after the index has checked itself.
  std::string dump() {
    auto body = [](SQLite::Database& db) {
      db.exec("INSERT INTO message_search(message_search) VALUES ('integrity-check')");
      db.exec("CREATE VIRTUAL TABLE IF NOT EXISTS temp.search_terms USING fts5vocab(main, message_search, instance)");
      return sqlRowsText(
          db,
          {"SELECT * FROM message_summaries ORDER BY row_id", "SELECT * FROM message_body_cache ORDER BY 1, 2, 3, 4, 5",
           "SELECT * FROM mailbox_state ORDER BY 1, 2, 3", "SELECT * FROM mailbox_catalog ORDER BY 1, 2, 3",
           "SELECT * FROM message_thread_tokens ORDER BY 1, 2",
           "SELECT term, doc, col, offset FROM temp.search_terms ORDER BY 1, 2, 3, 4"});
    };
    return awaitOn(fixture.database.writer->write(body));
  }
};

// Random snapshots of two mailboxes over a small pool of UIDs, so that rows come, change, stay alike and go:
// flags and texts changed or not, link identifiers added, received times before and after the cutoff, window UIDs
// without a summary, a UIDVALIDITY that sometimes changes, cached bodies of rows that go with them.
class SnapshotSource {
 public:
  explicit SnapshotSource(std::uint32_t seed) : random_(seed) {}

  MailboxRemoteSnapshot next(const MailboxKey& mailbox, std::uint32_t uidPool) {
    std::uint32_t& uidValidity = uidValidities_[mailbox.rawMailboxPath()];
    if (uidValidity == 0 || chance(0.1)) {
      uidValidity = 7 + static_cast<std::uint32_t>(pick(3));
    }
    std::vector<MessageSummary> messages;
    std::set<std::uint32_t> window;
    const Timestamp cutoff = Timestamp::fromReferenceSeconds(1000);
    // Some rounds carry no summary from before the cutoff, so that only stored rows can be too old.
    const bool summariesAfterCutoffOnly = chance(0.3);
    for (std::uint32_t uid = 1; uid <= uidPool; ++uid) {
      if (chance(0.3)) {
        continue;
      }
      window.insert(uid);
      if (chance(0.1)) {
        continue;  // in the window, no summary read
      }
      MessageSummary summary = message(mailbox, uidValidity, uid);
      if (!summariesAfterCutoffOnly || summary.receivedAt >= cutoff) {
        messages.push_back(std::move(summary));
      }
    }
    std::shuffle(messages.begin(), messages.end(), random_);
    return MailboxRemoteSnapshot(mailbox, uidValidity, uidPool + 1, std::move(messages), std::move(window), cutoff,
                                 Timestamp::fromReferenceSeconds(5000 + ++round_));
  }

 private:
  bool chance(double p) { return std::bernoulli_distribution(p)(random_); }
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

  MessageSummary message(const MailboxKey& mailbox, std::uint32_t uidValidity, std::uint32_t uid) {
    static const char* const words[] = {"invoice", "réunion", "budget", "holiday",
                                        "日本語",  "O'Brien", "a/b",    "\"quoted\""};
    // Mostly the same message each round (a UID's text seldom changes), its flags often.
    const bool sameText = chance(0.85);
    const std::uint32_t variant = sameText ? uid : uid + 1000 * static_cast<std::uint32_t>(1 + pick(3));
    MessageSummary summary = sampleMessage(mailbox, uidValidity, uid, 900 + (variant % 13) * 50);
    summary.subject = std::string(words[variant % 8]) + " " + words[(variant / 8) % 8] + " " + std::to_string(variant);
    if (variant % 5 == 0) {
      summary.senderDisplayName = std::nullopt;
    }
    if (variant % 3 == 0) {
      summary.recipientSummary = "bob@example.com";
    }
    summary.isRead = chance(0.5);
    summary.isStarred = chance(0.2);
    summary.hasAttachments = variant % 4 == 0;
    summary.messageID = "<" + std::to_string(uid) + "@example.com>";
    if (uid % 4 != 1) {
      summary.inReplyTo = "<" + std::to_string(uid - 1) + "@example.com>";
      summary.references = {"<" + std::to_string(uid - (uid - 1) % 4) + "@example.com>"};
    }
    if (!sameText) {
      summary.references.push_back("<extra" + std::to_string(variant) + "@example.com>");
    }
    if (chance(0.05)) {
      summary.inReplyTo = std::nullopt;  // a change the payload alone holds
    }
    return summary;
  }

  std::mt19937 random_;
  std::map<std::string, std::uint32_t> uidValidities_;
  int round_ = 0;
};

TEST(SnapshotReconciliation, BulkWritingLeavesTheSameTablesAsRowByRowUpserts) {
  for (std::uint32_t seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Store bulk;
    Store plain;
    SnapshotSource source(seed);
    for (int round = 0; round < 12; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      const MailboxKey& mailbox = round % 3 == 2 ? archive : inbox;
      // One round with more summaries than a single statement carries.
      const auto snapshot = source.next(mailbox, seed == 1 && round == 0 ? 1400 : 60);
      if (round % 2 == 1) {
        for (std::uint32_t uid : {3u, 11u, 40u}) {
          bulk.addBody(mailbox, snapshot.uidValidity(), uid);
          plain.addBody(mailbox, snapshot.uidValidity(), uid);
        }
      }
      if (round % 4 == 1) {
        // Times and read flags of kinds this store does not write (older rows, other writers): the counts and the
        // retention prune must judge them as SQLite does.
        for (Store* store : {&bulk, &plain}) {
          store->fixture.execute("UPDATE message_summaries SET received_at = NULL WHERE uid % 7 = 0");
          store->fixture.execute("UPDATE message_summaries SET received_at = 12 WHERE uid % 11 = 0");
          store->fixture.execute("UPDATE message_summaries SET received_at = CAST('0' AS BLOB) WHERE uid % 17 = 0");
          store->fixture.execute("UPDATE message_summaries SET is_read = NULL WHERE uid % 13 = 0");
          store->fixture.execute("UPDATE message_summaries SET is_read = 0.0 WHERE uid % 19 = 0");
        }
      }
      if (round % 4 == 3) {
        // Payloads of an older form (as an upgrade leaves them) under unchanged columns: rewritten all the same.
        for (Store* store : {&bulk, &plain}) {
          store->fixture.execute("UPDATE message_summaries SET payload = CAST('{}' AS BLOB) WHERE uid % 5 = 0");
        }
      }
      EXPECT_EQ(bulk.reconcile(snapshot, SnapshotRowWriting::bulk),
                plain.reconcile(snapshot, SnapshotRowWriting::rowByRow));
      const std::string expected = plain.dump();
      ASSERT_EQ(bulk.dump(), expected);
    }
    // The same snapshot again changes nothing at all.
    const auto again = source.next(inbox, 60);
    bulk.reconcile(again, SnapshotRowWriting::bulk);
    plain.reconcile(again, SnapshotRowWriting::rowByRow);
    const std::string before = bulk.dump();
    bulk.reconcile(again, SnapshotRowWriting::bulk);
    plain.reconcile(again, SnapshotRowWriting::rowByRow);
    EXPECT_EQ(bulk.dump(), before);
    EXPECT_EQ(plain.dump(), before);
  }
}

// A later snapshot changing one member of a stored summary: the bulk way, which tells unchanged rows by their
// digests, writes the change as the row-by-row way does, also after the row was written meanwhile by other means
// (marked read here, as a reader does), which must not leave the row looking unchanged.
TEST(SnapshotReconciliation, EveryMemberChangeReachesTheRowThroughTheDigest) {
  const std::vector<std::pair<const char*, std::function<void(MessageSummary&)>>> changes = {
      {"subject", [](MessageSummary& m) { m.subject += " (2)"; }},
      {"sender name", [](MessageSummary& m) { m.senderDisplayName = std::nullopt; }},
      {"sender address", [](MessageSummary& m) { m.senderAddress = "other@example.com"; }},
      {"received", [](MessageSummary& m) { m.receivedAt = m.receivedAt.advanced(0.5); }},
      {"snippet", [](MessageSummary& m) { m.snippet += "."; }},
      {"read", [](MessageSummary& m) { m.isRead = !m.isRead; }},
      {"starred", [](MessageSummary& m) { m.isStarred = !m.isStarred; }},
      {"attachments", [](MessageSummary& m) { m.hasAttachments = !m.hasAttachments; }},
      {"recipients", [](MessageSummary& m) { m.recipientSummary = "carol@example.com"; }},
      {"reply-all", [](MessageSummary& m) { m.replyAllRecipients.push_back("dave@example.com"); }},
      {"message id", [](MessageSummary& m) { m.messageID = "<other@example.com>"; }},
      {"in reply to", [](MessageSummary& m) { m.inReplyTo = std::nullopt; }},
      {"references", [](MessageSummary& m) { m.references.push_back("<more@example.com>"); }},
      {"nothing", [](MessageSummary&) {}},
  };
  for (const bool markedReadMeanwhile : {false, true}) {
    for (const auto& [name, change] : changes) {
      SCOPED_TRACE(std::string(name) + (markedReadMeanwhile ? ", marked read meanwhile" : ""));
      std::vector<MessageSummary> messages;
      for (std::uint32_t uid = 1; uid <= 3; ++uid) {
        MessageSummary message = sampleMessage(inbox, 5, uid, 2000 + uid);
        message.recipientSummary = "bob@example.com";
        message.messageID = "<" + std::to_string(uid) + "@example.com>";
        message.inReplyTo = "<0@example.com>";
        messages.push_back(message);
      }
      auto snapshotOf = [](std::vector<MessageSummary> summaries) {
        return MailboxRemoteSnapshot(inbox, 5, 4, std::move(summaries), {1, 2, 3},
                                     Timestamp::fromReferenceSeconds(1000), Timestamp::fromReferenceSeconds(6000));
      };
      const auto first = snapshotOf(messages);
      change(messages[1]);
      const auto second = snapshotOf(messages);
      Store bulk;
      Store plain;
      for (auto [store, writing] :
           {std::pair{&bulk, SnapshotRowWriting::bulk}, {&plain, SnapshotRowWriting::rowByRow}}) {
        store->reconcile(first, writing);
        if (markedReadMeanwhile) {
          MessageRepository repository(store->fixture.database.writer);
          awaitOn(repository.setMessageRead(messages[1].key, true));
        }
        store->reconcile(second, writing);
      }
      ASSERT_EQ(bulk.dump(), plain.dump());
    }
  }
}

}  // namespace
}  // namespace tolvanic
