/*
 * Runs the account repository against a database from StoreFixture and checks results both through
 * its own loads and through raw SQL, so that a wrong column can't hide behind a matching load.
 * Accounts leave in three ways: a delete keeps only a tombstone, a discard keeps nothing, and a
 * removal keeps a tombstone and a copy that can be restored under a new id. Proxy profiles share
 * the same repository. The operations are coroutines, run through awaitOn except where two must
 * overlap.
 */
#include "store/account_repository.h"
#include "store_fixtures.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <gtest/gtest.h>

namespace tolvanic {
namespace {

struct AccountRepositoryTest : ::testing::Test {
  // Declaration order matters: the repository is built from the store's writer and its time source
  // reads clock, so both must be constructed before it and destroyed after it.
  StoreFixture store;
  // Each reading first adds a second, so the first is 700000001 and no two are equal. The
  // newest-first order of removed accounts needs distinct times.
  double clock = 700000000;
  AccountRepository repository{store.database.writer, [this] { return Timestamp::fromReferenceSeconds(clock += 1); }};

  // Runs an operation that must fail and returns the kind of its error. Exceptions of other types
  // pass through to the test. When nothing is thrown, ADD_FAILURE has already failed the test, and
  // the kind returned after it only satisfies the return type.
  AccountRepositoryError::Kind failureOf(asio::awaitable<void> operation) {
    try {
      awaitOn(std::move(operation));
    } catch (const AccountRepositoryError& error) {
      return error.kind;
    }
    ADD_FAILURE() << "no AccountRepositoryError";
    return AccountRepositoryError::Kind::corruptAccountMetadata;
  }

  std::vector<std::string> addresses(const std::vector<MailAccount>& accounts) {
    std::vector<std::string> result;
    for (const auto& account : accounts) {
      // A UUID's text has 36 characters, so substr(34) keeps the last two: uuidNumber(2) shows as
      // "#02".
      result.push_back(account.emailAddress + "#" + account.id.text().substr(34));
    }
    return result;
  }

  // Gives the account one row in each of five dependent tables. The subject 'hello' is the word
  // rowsOf searches for, so the two must change together.
  void addCachedRows(const Uuid& id) {
    const auto account = id.text();
    store.execute(
        "INSERT INTO message_summaries (account_id, mailbox_path, uid, subject, payload) VALUES (?, 'INBOX', 1, 'hello', x'7B7D')",
        {account});
    store.execute("INSERT INTO message_body_cache (account_id, mailbox_path, uid) VALUES (?, 'INBOX', 1)", {account});
    store.execute("INSERT INTO mailbox_state (account_id, mailbox_path, uid_validity) VALUES (?, 'INBOX', 1)",
                  {account});
    store.execute(
        "INSERT INTO mailbox_catalog (account_id, namespace_kind, mailbox_path, display_name, role, role_source, raw_attributes, is_selectable, is_canonical_for_role, count_source, is_stale) VALUES (?, 'personal', 'INBOX', 'Inbox', 'inbox', 'none', '[]', 1, 1, 'unknown', 0)",
        {account});
    store.execute(
        "INSERT INTO outbox_jobs (id, account_id, subject, payload, created_at) VALUES ('J', ?, 's', x'7B7D', '2024-01-01 00:00:00.000')",
        {account});
  }

  // Counts what is left of an account: five dependent tables, its accounts row and the search
  // index, hence 7 for one account filled by addCachedRows. The search count is not limited to the
  // id, so another account's 'hello' message would be counted too.
  std::int64_t rowsOf(const Uuid& id) {
    std::int64_t total = 0;
    for (const char* table :
         {"message_summaries", "message_body_cache", "mailbox_state", "mailbox_catalog", "outbox_jobs"}) {
      // A table name can't be a bound parameter, so it is joined into the statement from the fixed
      // list; the id is bound.
      total += store.count(std::string("SELECT COUNT(*) FROM ") + table + " WHERE account_id = ?", {id.text()});
    }
    total += store.count("SELECT COUNT(*) FROM accounts WHERE id = ?", {id.text()});
    total += store.count("SELECT COUNT(*) FROM message_search WHERE message_search MATCH 'hello'");
    return total;
  }
};

TEST_F(AccountRepositoryTest, AddressIsStoredNormalisedAndFoundAnyWay) {
  awaitOn(repository.saveAccount(sampleAccount(uuidNumber(1), "  Alice@Example.COM\n")));
  // Looks at the column itself, since a load that normalised on reading would hide an address
  // stored as typed.
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM accounts WHERE email_address = 'alice@example.com'"), 1);
  const auto loaded = awaitOn(repository.loadAccount(uuidNumber(1)));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->emailAddress, "alice@example.com");
  const auto found = awaitOn(repository.findAccountByEmailAddress(" ALICE@EXAMPLE.COM"));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->id, uuidNumber(1));
  EXPECT_FALSE(awaitOn(repository.findAccountByEmailAddress("bob@example.com")));
}

TEST_F(AccountRepositoryTest, DuplicateAddressIsRefusedWithTheExistingID) {
  awaitOn(repository.saveAccount(sampleAccount(uuidNumber(1), "alice@example.com")));
  awaitOn(repository.saveAccount(sampleAccount(uuidNumber(1), "alice@example.com")));  // same id: an update
  try {
    // Differs from the stored address only in case and surrounding whitespace, so it collides once
    // normalised.
    awaitOn(repository.saveAccount(sampleAccount(uuidNumber(2), " ALICE@example.com\t")));
    FAIL();
  } catch (const AccountRepositoryError& error) {
    // Compares the whole error, which carries the id of the account already holding the address;
    // failureOf would give only the kind.
    EXPECT_EQ(error, AccountRepositoryError::duplicateAccount(uuidNumber(1)));
  }
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM accounts"), 1);
}

TEST_F(AccountRepositoryTest, CollidingRowWithAnUnreadableIDIsCorruptMetadata) {
  store.execute(
      "INSERT INTO accounts (id, email_address, payload, updated_at) VALUES ('not-a-uuid', 'a@b.c', x'7B7D', '2024-01-01 00:00:00.000')");
  try {
    awaitOn(repository.saveAccount(sampleAccount(uuidNumber(1), "A@B.C")));
    FAIL();
  } catch (const AccountRepositoryError& error) {
    EXPECT_EQ(error, AccountRepositoryError::corruptAccountMetadata("not-a-uuid"));
  }
}

TEST_F(AccountRepositoryTest, AccountsLoadInAddressOrderThenID) {
  EXPECT_TRUE(awaitOn(repository.loadAccounts()).empty());
  // Insertion order is carol, bob, dave and id order is dave, bob, carol, so neither can pass for
  // address order.
  awaitOn(repository.saveAccount(sampleAccount(uuidNumber(3), "carol@example.com")));
  awaitOn(repository.saveAccount(sampleAccount(uuidNumber(2), "bob@example.com")));
  awaitOn(repository.saveAccount(sampleAccount(uuidNumber(1), "dave@example.com")));
  EXPECT_EQ(addresses(awaitOn(repository.loadAccounts())),
            (std::vector<std::string>{"bob@example.com#02", "carol@example.com#03", "dave@example.com#01"}));
}

TEST_F(AccountRepositoryTest, ProxyProfilesLoadInByteOrderOfTheirNames) {
  // Upper case sorts before lower case by byte value: 'A' is 65, 'Z' 90, 'a' 97 and 'z' 122. A
  // comparison ignoring case would put both spellings of alpha ahead of "Zulu" and "zeta".
  for (auto [n, name] : {std::pair{1, "zeta"}, std::pair{2, "Alpha"}, std::pair{3, "Zulu"}, std::pair{4, "alpha"}}) {
    ProxyProfile profile;
    profile.id = uuidNumber(n);
    profile.name = name;
    profile.source = ProxySource::clashSubscription("https://sub.test/x");
    awaitOn(repository.saveProxyProfile(profile));
  }
  std::vector<std::string> names;
  for (const auto& profile : awaitOn(repository.loadProxyProfiles())) {
    names.push_back(profile.name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Zulu", "alpha", "zeta"}));
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM proxy_profiles WHERE source_kind = 'clashSubscription'"), 4);
  awaitOn(repository.deleteProxyProfile(uuidNumber(1)));
  // This id was never saved; deleting it must neither throw nor touch the other profiles.
  awaitOn(repository.deleteProxyProfile(uuidNumber(9)));
  EXPECT_FALSE(awaitOn(repository.loadProxyProfile(uuidNumber(1))));
  EXPECT_TRUE(awaitOn(repository.loadProxyProfile(uuidNumber(2))));
}

TEST_F(AccountRepositoryTest, SettingTheActiveNodeKeepsEveryOtherChangeToTheProfile) {
  ProxyProfile loaded;
  loaded.id = uuidNumber(1);
  loaded.name = "Work";
  loaded.source = ProxySource::clashSubscription("https://sub.test/x");
  loaded.activeNodeName = "A";
  awaitOn(repository.saveProxyProfile(loaded));

  // Someone else renames the profile and turns rotation on after the switch read it.
  ProxyProfile renamed = loaded;
  renamed.name = "Work (renamed)";
  renamed.rotationInterval = 600;
  awaitOn(repository.saveProxyProfile(renamed));

  // Passes only the id and the node name. Writing the older copy in `loaded` back as a whole would
  // undo the rename and the rotation interval.
  EXPECT_TRUE(awaitOn(repository.setProxyProfileActiveNode(loaded.id, std::string("B"))));
  ProxyProfile expected = renamed;
  expected.activeNodeName = "B";
  EXPECT_EQ(awaitOn(repository.loadProxyProfile(loaded.id)), expected);
  // The name is also a column of its own, which must still agree with the loaded profile.
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM proxy_profiles WHERE name = 'Work (renamed)'"), 1);

  EXPECT_TRUE(awaitOn(repository.setProxyProfileActiveNode(loaded.id, std::nullopt)));
  expected.activeNodeName.reset();
  EXPECT_EQ(awaitOn(repository.loadProxyProfile(loaded.id)), expected);

  // An unknown id is reported as false, and the count that follows shows no row was created for
  // it.
  EXPECT_FALSE(awaitOn(repository.setProxyProfileActiveNode(uuidNumber(2), std::string("B"))));
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM proxy_profiles"), 1);
}

TEST_F(AccountRepositoryTest, DeleteRemovesEveryRowAndLeavesATombstone) {
  awaitOn(repository.saveAccount(sampleAccount(uuidNumber(1), "alice@example.com")));
  addCachedRows(uuidNumber(1));
  EXPECT_EQ(rowsOf(uuidNumber(1)), 7);
  // Generation 0 is a real value and must be stored as 0, distinct from the NULL that a missing
  // generation leaves.
  awaitOn(repository.deleteAccount(uuidNumber(1), std::uint64_t{0}));
  EXPECT_EQ(rowsOf(uuidNumber(1)), 0);
  EXPECT_EQ(store.count("SELECT final_generation FROM account_deletion_tombstones WHERE account_id = ?",
                        {uuidNumber(1).text()}),
            0);
  EXPECT_TRUE(awaitOn(repository.loadRemovedAccounts()).empty());

  // Deleting again (no row left) replaces the tombstone; an absent generation is NULL.
  awaitOn(repository.deleteAccount(uuidNumber(1)));
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM account_deletion_tombstones WHERE final_generation IS NULL"), 1);
}

TEST_F(AccountRepositoryTest, DiscardingAnUncommittedAccountRemovesEveryRowWithoutATombstone) {
  awaitOn(repository.saveAccount(sampleAccount(uuidNumber(1), "alice@example.com")));
  addCachedRows(uuidNumber(1));
  // Clears the same seven rows as a delete but records no tombstone, so nothing marks the id as
  // deleted.
  awaitOn(repository.discardUncommittedAccount(uuidNumber(1)));
  EXPECT_EQ(rowsOf(uuidNumber(1)), 0);
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM account_deletion_tombstones"), 0);
  EXPECT_TRUE(awaitOn(repository.loadRemovedAccounts()).empty());

  // The same id is stored again as any new account.
  awaitOn(repository.saveAccount(sampleAccount(uuidNumber(1), "alice@example.com")));
  EXPECT_TRUE(awaitOn(repository.loadAccount(uuidNumber(1))));
}

TEST_F(AccountRepositoryTest, GenerationTooLargeToStoreIsRefusedBeforeWriting) {
  awaitOn(repository.saveAccount(sampleAccount(uuidNumber(1), "alice@example.com")));
  // 1 << 63 is 9223372036854775808, one more than a signed 64-bit integer holds. The load after it
  // shows the account survived the refusal; the largest value that fits is then accepted.
  EXPECT_THROW(awaitOn(repository.deleteAccount(uuidNumber(1), std::uint64_t{1} << 63)), std::out_of_range);
  EXPECT_TRUE(awaitOn(repository.loadAccount(uuidNumber(1))));
  awaitOn(repository.deleteAccount(uuidNumber(1), std::uint64_t{9223372036854775807ULL}));
  EXPECT_EQ(store.count("SELECT final_generation FROM account_deletion_tombstones"), 9223372036854775807LL);
}

TEST_F(AccountRepositoryTest, RemoveAndRestoreUnderANewID) {
  awaitOn(repository.saveAccount(sampleAccount(uuidNumber(1), "alice@example.com")));
  awaitOn(repository.saveAccount(sampleAccount(uuidNumber(2), "bob@example.com")));
  // Removed first and so given the earlier time; the account removed after it must head the list.
  awaitOn(repository.removeAccount(uuidNumber(2), std::uint64_t{4}));
  awaitOn(repository.removeAccount(uuidNumber(1), std::uint64_t{5}));
  auto removed = awaitOn(repository.loadRemovedAccounts());
  ASSERT_EQ(removed.size(), 2u);
  EXPECT_EQ(removed.front().id, uuidNumber(1));  // newest removal first

  const auto restored = awaitOn(repository.restoreRemovedAccount(uuidNumber(1)));
  EXPECT_NE(restored.id, uuidNumber(1));
  EXPECT_EQ(restored.emailAddress, "alice@example.com");
  EXPECT_EQ(awaitOn(repository.loadAccount(restored.id)), restored);
  EXPECT_EQ(awaitOn(repository.loadRemovedAccounts()).size(), 1u);
  // Restoring does not lift the old id's tombstone; the account lives on only under its new id.
  EXPECT_EQ(
      store.count("SELECT COUNT(*) FROM account_deletion_tombstones WHERE account_id = ?", {uuidNumber(1).text()}), 1);

  // The lambda turns the restore's result into the awaitable<void> that failureOf takes. Its
  // captures live in a temporary that lasts until the end of this full expression, and failureOf
  // finishes the coroutine before then; keeping the awaitable in a variable first would leave it
  // with dangling captures.
  EXPECT_EQ(failureOf([&]() -> asio::awaitable<void> { co_await repository.restoreRemovedAccount(uuidNumber(1)); }()),
            AccountRepositoryError::Kind::removedAccountNotFound);
}

TEST_F(AccountRepositoryTest, RestoreOntoATakenAddressKeepsTheRemovedCopy) {
  awaitOn(repository.saveAccount(sampleAccount(uuidNumber(1), "alice@example.com")));
  awaitOn(repository.removeAccount(uuidNumber(1), std::nullopt));
  awaitOn(repository.saveAccount(sampleAccount(uuidNumber(2), "Alice@Example.com")));
  EXPECT_EQ(failureOf([&]() -> asio::awaitable<void> { co_await repository.restoreRemovedAccount(uuidNumber(1)); }()),
            AccountRepositoryError::Kind::duplicateAccount);
  // A refused restore must not use up the copy, or the account would be lost.
  EXPECT_EQ(awaitOn(repository.loadRemovedAccounts()).size(), 1u);
}

TEST_F(AccountRepositoryTest, TwoOverlappingRestoresSucceedAtMostOnce) {
  awaitOn(repository.saveAccount(sampleAccount(uuidNumber(1), "alice@example.com")));
  awaitOn(repository.removeAccount(uuidNumber(1), std::nullopt));
  // Both restores are queued on one context before it runs, so they can interleave wherever they
  // suspend. Calling awaitOn twice would finish the first before the second began.
  asio::io_context context;
  int succeeded = 0;
  int refused = 0;
  for (int i = 0; i < 2; ++i) {
    asio::co_spawn(
        context,
        [&]() -> asio::awaitable<void> {
          // asio::detached drops an exception that leaves the coroutine, so each outcome is
          // counted in here. An error of another type would show only as counters that don't add
          // up to two.
          try {
            co_await repository.restoreRemovedAccount(uuidNumber(1));
            ++succeeded;
          } catch (const AccountRepositoryError&) {
            ++refused;
          }
        },
        asio::detached);
  }
  // Runs both coroutines on this thread until no work is left, so the counters need no lock and
  // are final afterwards.
  context.run();
  EXPECT_EQ(succeeded, 1);
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM accounts"), 1);
}

TEST_F(AccountRepositoryTest, RemovedAccountPersistingIsReachableFromAccountPersisting) {
  AccountPersisting& persisting = repository;
  // Casts across from one interface to the other, which gives null unless the repository
  // implements both; code holding only an AccountPersisting can find the removal operations this
  // way.
  EXPECT_NE(dynamic_cast<RemovedAccountPersisting*>(&persisting), nullptr);
}

}  // namespace
}  // namespace tolvanic
