/*
 * Drives the mailbox repository against a fixture store: descriptors go in through complete
 * replaces, merges, count updates and stale marks, and are read back through the catalogue loads.
 * Rows the repository would refuse or has no call for here, such as foreign namespaces,
 * tombstones, cached messages and malformed texts, are put in by plain SQL. Most order and
 * election checks go through catalog(), which folds both into one list of strings. Refusals go
 * through failure(), which compares whole error values, and are followed by a look at the
 * catalogue to show that nothing was written.
 */
#include "store/mailbox_repository.h"
#include "store_fixtures.h"

#include <gtest/gtest.h>

namespace tolvanic {
namespace {

const Uuid account = uuidNumber(1);
// Differs from the fixture clock's 900000000, so a discovery time and a status time cannot be
// mistaken for each other.
const Timestamp discovered = Timestamp::fromReferenceSeconds(800000000);

// Builds a selectable descriptor that, by default, is a custom mailbox in the account's personal
// namespace. The canonical flag is left alone because the repository elects it. The display name
// keeps the path as given, while a key made from "inbox" comes back from the catalogue as "INBOX".
MailboxDescriptor mailbox(std::string path, MailboxRole role = MailboxRole::custom,
                          MailboxRoleSource source = MailboxRoleSource::none, Uuid owner = account,
                          MailboxNamespaceKind kind = MailboxNamespaceKind::personal) {
  MailboxDescriptor descriptor;
  descriptor.key = MailboxKey(owner, kind, path);
  descriptor.displayName = path;
  descriptor.role = role;
  descriptor.roleSource = source;
  descriptor.rawAttributes = {"\\HasNoChildren"};
  descriptor.hierarchyDelimiter = "/";
  descriptor.isSelectable = true;
  return descriptor;
}

struct MailboxRepositoryTest : ::testing::Test {
  StoreFixture store;
  MailboxRepository repository{store.database.writer, [] { return Timestamp::fromReferenceSeconds(900000000); }};

  // Lists the paths in the order the load returns them, with "*" after a canonical one, so a
  // single comparison checks both sorting and election: "Sent*" is the elected sent mailbox, "A
  // Sent" a sent mailbox that lost.
  std::vector<std::string> catalog() {
    std::vector<std::string> rows;
    for (const auto& descriptor : awaitOn(repository.loadMailboxCatalog(account))) {
      rows.push_back(descriptor.key.rawMailboxPath() + (descriptor.isCanonicalForRole ? "*" : ""));
    }
    return rows;
  }

  // Awaits the operation inside the try and hands back the error for comparison by value. An
  // exception of another type escapes to gtest. If nothing is thrown, the test is already marked
  // failed and the returned error merely satisfies the signature.
  MailboxRepositoryError failure(asio::awaitable<void> operation) {
    try {
      awaitOn(std::move(operation));
    } catch (const MailboxRepositoryError& error) {
      return error;
    }
    ADD_FAILURE() << "no MailboxRepositoryError";
    return MailboxRepositoryError::corruptCatalogRow();
  }
};

TEST_F(MailboxRepositoryTest, LoadedCatalogueIsInRoleOrderCanonicalFirstThenPath) {
  awaitOn(repository.replaceMailboxCatalog(
      account,
      {mailbox("Zeta"), mailbox("Trash", MailboxRole::trash, MailboxRoleSource::specialUse),
       mailbox("Archive", MailboxRole::archive, MailboxRoleSource::nameFallback),
       mailbox("Junk", MailboxRole::junk, MailboxRoleSource::specialUse),
       mailbox("Sent Items", MailboxRole::sent, MailboxRoleSource::nameFallback),
       mailbox("Sent", MailboxRole::sent, MailboxRoleSource::specialUse),
       mailbox("A Sent", MailboxRole::sent, MailboxRoleSource::nameFallback), mailbox("inbox", MailboxRole::inbox),
       mailbox("Alpha")},
      true, discovered));
  // Three mailboxes claim the sent role. "Sent" wins because specialUse beats nameFallback,
  // although "A Sent" has the smaller path; the two losers then follow by path. Custom mailboxes
  // come last and carry no star.
  EXPECT_EQ(catalog(), (std::vector<std::string>{"INBOX*", "Sent*", "A Sent", "Sent Items", "Archive*", "Junk*",
                                                 "Trash*", "Alpha", "Zeta"}));
  const auto sent =
      awaitOn(repository.loadCanonicalMailbox(account, MailboxRole::sent, MailboxNamespaceKind::personal));
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->key.rawMailboxPath(), "Sent");
  EXPECT_EQ(sent->rawAttributes, std::vector<std::string>{"\\HasNoChildren"});
  EXPECT_EQ(sent->lastDiscoveredAt, discovered);
  // Alpha and Zeta both have the custom role, yet that role has no canonical mailbox to load.
  EXPECT_FALSE(awaitOn(repository.loadCanonicalMailbox(account, MailboxRole::custom, MailboxNamespaceKind::personal)));
}

// Several accounts in one read: each catalogue as the one-account read gives it, an entry for an account without
// mailboxes, nothing of accounts not asked for or of other namespaces.
TEST_F(MailboxRepositoryTest, CataloguesOfSeveralAccountsReadAsEachAlone) {
  const Uuid other = uuidNumber(2);
  const Uuid empty = uuidNumber(3);
  const Uuid notAsked = uuidNumber(4);
  awaitOn(repository.mergeMailboxCatalog(
      account, {mailbox("Zeta"), mailbox("Sent", MailboxRole::sent, MailboxRoleSource::specialUse), mailbox("INBOX")},
      discovered));
  awaitOn(repository.mergeMailboxCatalog(
      other, {mailbox("Archive", MailboxRole::archive, MailboxRoleSource::specialUse, other)}, discovered));
  awaitOn(repository.mergeMailboxCatalog(
      notAsked, {mailbox("INBOX", MailboxRole::custom, MailboxRoleSource::none, notAsked)}, discovered));
  // Inserted by SQL because the repository refuses descriptors outside the personal namespace. It
  // belongs to an account that is asked for, so the namespace filter alone can keep it out.
  store.execute(
      "INSERT INTO mailbox_catalog (account_id, namespace_kind, mailbox_path, display_name, role, role_source, raw_attributes, is_selectable, is_canonical_for_role, count_source, is_stale) VALUES (?, 'shared', 'Team', 'Team', 'custom', 'none', '[]', 1, 0, 'unknown', 0)",
      {other.text()});

  // Four identifiers with one repeated give three entries, and the order of asking does not
  // matter. The account without mailboxes still gets its empty entry, so callers can use at() for
  // every account they asked for.
  const auto catalogs = awaitOn(repository.loadMailboxCatalogs({empty, other, account, other}));
  ASSERT_EQ(catalogs.size(), 3u);
  EXPECT_EQ(catalogs.at(account), awaitOn(repository.loadMailboxCatalog(account)));
  EXPECT_EQ(catalogs.at(account).size(), 3u);
  EXPECT_EQ(catalogs.at(other), awaitOn(repository.loadMailboxCatalog(other)));
  EXPECT_EQ(catalogs.at(other).size(), 1u);
  EXPECT_TRUE(catalogs.at(empty).empty());
  EXPECT_TRUE(awaitOn(repository.loadMailboxCatalogs({})).empty());
}

// A and B tie on specialUse, so the smaller path A wins even though B arrives flagged as
// canonical. C is flagged too but stays unstarred, because custom mailboxes are not elected.
TEST_F(MailboxRepositoryTest, ElectionPrefersSourceThenSmallestPathAndIgnoresTheDescriptorFlag) {
  auto claimed = mailbox("B", MailboxRole::sent, MailboxRoleSource::specialUse);
  claimed.isCanonicalForRole = true;
  auto custom = mailbox("C");
  custom.isCanonicalForRole = true;
  awaitOn(repository.mergeMailboxCatalog(
      account, {claimed, mailbox("A", MailboxRole::sent, MailboxRoleSource::specialUse), custom}, discovered));
  EXPECT_EQ(catalog(), (std::vector<std::string>{"A*", "B", "C"}));
}

TEST_F(MailboxRepositoryTest, SnapshotValidationRefusesBeforeWritingInCheckOrder) {
  const Uuid other = uuidNumber(2);
  struct Case {
    std::vector<MailboxDescriptor> snapshot;
    MailboxRepositoryError expected;
  };
  // The last case breaks two rules at once, a repeated path and a foreign owner, and expects the
  // account error: ownership is checked before duplicates. The first case puts a valid mailbox
  // ahead of the bad one, so a write made while still validating would leave "A" behind.
  const std::vector<Case> cases = {
      {{mailbox("A"), mailbox("B", MailboxRole::custom, MailboxRoleSource::none, other)},
       MailboxRepositoryError::accountMismatch(account, other)},
      {{mailbox("A", MailboxRole::custom, MailboxRoleSource::none, account, MailboxNamespaceKind::shared)},
       MailboxRepositoryError::nonPersonalNamespace(MailboxNamespaceKind::shared)},
      {{mailbox("A"), mailbox("A")}, MailboxRepositoryError::duplicateMailboxPathInSnapshot("A")},
      {{mailbox("A"), mailbox("A", MailboxRole::custom, MailboxRoleSource::none, other)},
       MailboxRepositoryError::accountMismatch(account, other)},
  };
  // Replace and merge must refuse the same snapshots with the same errors.
  for (const auto& each : cases) {
    EXPECT_EQ(failure(repository.replaceMailboxCatalog(account, each.snapshot, true, discovered)), each.expected);
    EXPECT_EQ(failure(repository.mergeMailboxCatalog(account, each.snapshot, discovered)), each.expected);
  }
  // The flag says whether the snapshot is complete. A replace deletes what the snapshot does not
  // list, so a partial one is refused outright, even when empty.
  EXPECT_EQ(failure(repository.replaceMailboxCatalog(account, {}, false, discovered)),
            MailboxRepositoryError::partialSnapshotRejectedForCompleteReplace());
  EXPECT_TRUE(catalog().empty());
}

TEST_F(MailboxRepositoryTest, CompleteReplaceTakesVanishedMailboxesWithTheirCache) {
  awaitOn(repository.replaceMailboxCatalog(account, {mailbox("INBOX", MailboxRole::inbox), mailbox("Old")}, true,
                                           discovered));
  // Gives both mailboxes a message, a cached body and a sync state row, so the replace below has
  // something to remove for "Old" and something to keep for "INBOX".
  for (const char* path : {"INBOX", "Old"}) {
    store.execute(
        "INSERT INTO message_summaries (account_id, mailbox_path, uid, subject, payload) VALUES (?, ?, 1, 'findme', x'7B7D')",
        {account.text(), path});
    store.execute("INSERT INTO message_body_cache (account_id, mailbox_path, uid) VALUES (?, ?, 1)",
                  {account.text(), path});
    store.execute("INSERT INTO mailbox_state (account_id, mailbox_path, uid_validity) VALUES (?, ?, 1)",
                  {account.text(), path});
  }
  awaitOn(repository.mergeMailboxCatalog(account, {}, discovered));
  EXPECT_EQ(catalog().size(), 2u);  // a merge never deletes

  awaitOn(repository.replaceMailboxCatalog(account, {mailbox("INBOX", MailboxRole::inbox)}, true, discovered));
  EXPECT_EQ(catalog(), std::vector<std::string>{"INBOX*"});
  for (const char* table : {"message_summaries", "message_body_cache", "mailbox_state"}) {
    EXPECT_EQ(store.count(std::string("SELECT COUNT(*) FROM ") + table + " WHERE mailbox_path = 'Old'"), 0) << table;
    EXPECT_EQ(store.count(std::string("SELECT COUNT(*) FROM ") + table + " WHERE mailbox_path = 'INBOX'"), 1) << table;
  }
  // Both messages had "findme" as their subject, so a count of 1 means the search entry of the
  // vanished mailbox went too.
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM message_search WHERE message_search MATCH 'findme'"), 1);

  // An empty snapshot marked complete is valid and empties the catalogue, unlike the empty partial
  // one that validation refuses.
  awaitOn(repository.replaceMailboxCatalog(account, {}, true, discovered));
  EXPECT_TRUE(catalog().empty());
}

TEST_F(MailboxRepositoryTest, EveryWriteIsRefusedAfterATombstone) {
  awaitOn(repository.mergeMailboxCatalog(account, {mailbox("INBOX", MailboxRole::inbox)}, discovered));
  // Only the tombstone is written; the catalogue row stays, so the load at the end can show that
  // none of the refused writes touched it.
  store.execute(
      "INSERT INTO account_deletion_tombstones (account_id, deleted_at) VALUES (?, '2024-01-01 00:00:00.000')",
      {account.text()});
  const auto deleted = MailboxRepositoryError::accountDeleted(account);
  // Without the tombstone check this would delete INBOX.
  EXPECT_EQ(failure(repository.replaceMailboxCatalog(account, {}, true, discovered)), deleted);
  EXPECT_EQ(failure(repository.mergeMailboxCatalog(account, {mailbox("New")}, discovered)), deleted);
  EXPECT_EQ(failure(repository.updateMailboxCounts(MailboxKey(account, MailboxNamespaceKind::personal, "INBOX"), 5, 1,
                                                   MailboxCountSource::serverStatus)),
            deleted);
  EXPECT_EQ(failure(repository.markPersonalCatalogStale(account)), deleted);
  EXPECT_EQ(catalog(), std::vector<std::string>{"INBOX*"});  // loads ignore tombstones
}

TEST_F(MailboxRepositoryTest, CountsAndStaleness) {
  auto inbox = mailbox("INBOX", MailboxRole::inbox);
  awaitOn(repository.mergeMailboxCatalog(account, {inbox, mailbox("Other")}, discovered));
  // Unknown counts are still a status answer: the source and the time of the update are recorded.
  awaitOn(repository.updateMailboxCounts(MailboxKey(account, MailboxNamespaceKind::personal, "INBOX"), std::nullopt,
                                         std::nullopt, MailboxCountSource::serverStatus));
  // Counts for a mailbox the catalogue lacks must complete without an error.
  awaitOn(repository.updateMailboxCounts(MailboxKey(account, MailboxNamespaceKind::personal, "Missing"), 1, 1,
                                         MailboxCountSource::serverStatus));
  auto loaded = awaitOn(repository.loadMailboxCatalog(account));
  // Index 0 is INBOX, as its role sorts ahead of custom. The time comes from the clock given to
  // the repository.
  EXPECT_EQ(loaded[0].lastStatusAt, Timestamp::fromReferenceSeconds(900000000));
  EXPECT_EQ(loaded[0].countSource, MailboxCountSource::serverStatus);

  awaitOn(repository.markPersonalCatalogStale(account));
  for (const auto& descriptor : awaitOn(repository.loadMailboxCatalog(account))) {
    EXPECT_TRUE(descriptor.isStale);
  }
  awaitOn(repository.mergeMailboxCatalog(account, {inbox}, discovered));
  loaded = awaitOn(repository.loadMailboxCatalog(account));
  EXPECT_FALSE(loaded[0].isStale);  // listed: takes its own flag again
  EXPECT_TRUE(loaded[1].isStale);   // not listed by the merge: stays stale
}

TEST_F(MailboxRepositoryTest, UnknownStoredTextsFallBackAndBrokenRowsAreCorrupt) {
  // Every enumerated text here except the path is one the code does not know. Role matching is
  // case-sensitive, so 'Sent' is not the sent role and reads as custom.
  store.execute(
      "INSERT INTO mailbox_catalog (account_id, namespace_kind, mailbox_path, display_name, role, role_source, raw_attributes, is_selectable, is_canonical_for_role, count_source, is_stale) VALUES (?, 'weird', 'inbox', 'x', 'Sent', 'guess', '[]', 1, 0, 'magic', 0)",
      {account.text()});
  auto loaded = awaitOn(repository.loadMailboxCatalog(account));
  EXPECT_TRUE(loaded.empty());  // the catalogue reads the personal namespace only
  // Brings the same row into view, so the fallbacks of its other columns can be checked.
  store.execute("UPDATE mailbox_catalog SET namespace_kind = 'personal'");
  loaded = awaitOn(repository.loadMailboxCatalog(account));
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].key.rawMailboxPath(), "INBOX");
  EXPECT_EQ(loaded[0].role, MailboxRole::custom);
  EXPECT_EQ(loaded[0].roleSource, MailboxRoleSource::none);
  EXPECT_EQ(loaded[0].countSource, MailboxCountSource::unknown);

  // Valid JSON, but with a number where an attribute text belongs. Unlike an unknown role, this
  // has no fallback, and the whole load fails.
  store.execute("UPDATE mailbox_catalog SET raw_attributes = '[1]'");
  // Wraps the load in a coroutine without a result, since failure() takes awaitable<void>. The
  // closure is a temporary that lives until the end of the full expression, long enough for its
  // captured references to be used while failure() awaits.
  EXPECT_EQ(failure([&]() -> asio::awaitable<void> { co_await repository.loadMailboxCatalog(account); }()),
            MailboxRepositoryError::corruptCatalogRow());
}

TEST_F(MailboxRepositoryTest, SyncDiagnosticsReadTheStateRows) {
  // 4294967298 is 2^32 + 2, so keeping the low 32 bits gives 2. The NULL must come back as an
  // absent value, not as 0.
  store.execute(
      "INSERT INTO mailbox_state (account_id, namespace_kind, mailbox_path, uid_validity, highest_seen_uid, last_reconciled_at) VALUES (?, 'personal', 'inbox', 4294967298, NULL, '2024-01-01 00:00:00.000')",
      {account.text()});
  store.execute(
      "INSERT INTO mailbox_state (account_id, namespace_kind, mailbox_path, uid_validity, highest_seen_uid) VALUES (?, 'otherUser', 'A', 7, 9)",
      {account.text()});
  // Unlike the catalogue load, this also returns rows outside the personal namespace. The
  // otherUser row is expected first although it was inserted second.
  const auto states = awaitOn(repository.loadMailboxSyncDiagnostics(account));
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0].namespaceKind, MailboxNamespaceKind::otherUser);
  EXPECT_EQ(states[0].highestSeenUID, 9u);
  EXPECT_EQ(states[1].mailboxPath, "inbox");  // as stored, no inbox rule
  EXPECT_EQ(states[1].uidValidity, 2u);       // low 32 bits
  EXPECT_EQ(states[1].highestSeenUID, std::nullopt);
  EXPECT_TRUE(states[1].lastReconciledAt);
  EXPECT_FALSE(states[1].lastSuccessfulSyncAt);
}

}  // namespace
}  // namespace tolvanic
