// Deleting and removing accounts through the coordinator on the recording fakes, and the removed-account list.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "coordinator/account_deletion_sequence.h"
#include "coordinator/coordinator_notifications.h"
#include "coordinator/prototype_coordinator.h"
#include "coordinator/support/call_expectations.h"
#include "coordinator/support/coordinator_test_kit.h"
#include "coordinator/support/injected_errors.h"
#include "coordinator/support/notification_spy.h"
#include "coordinator/support/sample_accounts.h"
#include "coordinator_faces/mailbox_account_recovery_error.h"
#include "store/credential_saving.h"

namespace tolvanic {
namespace {

// Runs the coordinator's deletion, removal and restoring against recording fakes and checks what
// each leaves behind. The constructor seeds one account with a stored secret and a registry entry
// at generation 0; a helper then drives a coordinator coroutine to its end on the kit's executor
// and hands back the exception it ended with, null on success. Tests read the outcome from the
// kit's shared state: the call log for the order of stages, the registry for state and generation,
// the fakes for what is stored.
struct DeletionTest : ::testing::Test {
  CoordinatorTestKit kit;
  // The initialisers run in declaration order, so kit has to stay above this member.
  std::shared_ptr<PrototypeCoordinator> coordinator = kit.makeCoordinator();
  MailAccount account = makeAccount("a@example.org");

  DeletionTest() { seed(); }

  // Runs from the constructor and again for each case of the failed-stages test, so it must leave
  // the same start each time: the account in both stores, its secret saved, and an ended operation
  // that leaves the registry entry active.
  void seed() {
    kit.accounts->seedAccount(account);
    kit.plainAccounts->seedAccount(account);
    kit.executor.run([&]() -> asio::awaitable<void> {
      co_await kit.credentials->saveSecret("secret", account.credentialReference);
    });
    // The account has worked at generation 0.
    kit.registry->endOperation(kit.registry->beginOperation(account.id));
    // Cleared last, so that a test's expected call list starts with the coordinator's own first
    // call and not with what the seeding recorded.
    kit.log->clear();
  }

  // The coroutine reads id and this through its lambda, which lives until the end of the full
  // expression. That is long enough because failureOf returns the finished result, not something
  // still running.
  std::exception_ptr deleteAccount(const Uuid& id) {
    return kit.executor.failureOf([&]() -> asio::awaitable<void> { co_await coordinator->deleteAccount(id); });
  }
  std::exception_ptr removeAccount(const Uuid& id) {
    return kit.executor.failureOf([&]() -> asio::awaitable<void> { co_await coordinator->removeAccount(id); });
  }
  std::exception_ptr restore(const Uuid& id) {
    return kit.executor.failureOf([&]() -> asio::awaitable<void> { co_await coordinator->restoreRemovedAccount(id); });
  }
  std::vector<MailAccount> removed() {
    return kit.executor.run(
        [&]() -> asio::awaitable<std::vector<MailAccount>> { co_return co_await coordinator->loadRemovedAccounts(); });
  }
  std::set<Uuid> watched() {
    return kit.executor.run([&]() -> asio::awaitable<std::set<Uuid>> {
      co_return (co_await coordinator->stateSummary()).watchedAccountIDs;
    });
  }

  // The watch, the session and the route stopped, in that order.
  std::vector<std::string> stopCalls(const Uuid& id) const {
    return {call("client.stopWatchingInboxEvents", id.text()), call("client.disconnect", id.text()),
            call("runtime.stopSession", id.text())};
  }
};

TEST_F(DeletionTest, DeleteRunsTheStagesInOrderThenPostsTwice) {
  NotificationSpy spy;
  ASSERT_EQ(deleteAccount(account.id), nullptr);

  // The load comes first since the credential reference is part of the loaded account. The secret
  // goes before the records, so a failure between the two leaves a stored account without its
  // secret. The trailing 1 is the generation: seeded at 0, raised by the deletion.
  auto expected = std::vector<std::string>{call("accounts.loadAccount", account.id.text())};
  append(expected, stopCalls(account.id));
  append(expected, {call("credentials.deleteSecret", account.credentialReference),
                    call("accounts.deleteAccount", account.id.text() + ",1")});
  expectCalls(kit.log->calls(), expected);

  // A finished deletion leaves no live state, but the raised generation stays behind in the
  // registry, and the store's tombstone holds the same 1.
  EXPECT_EQ(kit.registry->state(account.id), std::nullopt);
  EXPECT_EQ(kit.registry->generation(account.id), 1u);
  EXPECT_TRUE(kit.accounts->storedAccounts().empty());
  EXPECT_EQ(kit.accounts->tombstones().at(account.id), 1u);
  EXPECT_FALSE(kit.credentials->contents().contains(account.credentialReference));

  const auto posts = spy.notifications();
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[0].name, accountsDidUpdateNotification);
  EXPECT_FALSE(posts[0].userInfo);
  EXPECT_EQ(posts[1].name, accountDidDeleteNotification);
  ASSERT_TRUE(posts[1].userInfo);
  EXPECT_EQ(std::get<Uuid>(posts[1].userInfo->at(std::string(notification_keys::accountID))), account.id);
}

TEST_F(DeletionTest, AnAccountAlreadyGoneOnlyStopsWhatMayStillRun) {
  NotificationSpy spy;
  const Uuid gone = Uuid::random();
  ASSERT_EQ(deleteAccount(gone), nullptr);
  auto expected = std::vector<std::string>{call("accounts.loadAccount", gone.text())};
  append(expected, stopCalls(gone));
  expectCalls(kit.log->calls(), expected);
  EXPECT_TRUE(spy.notifications().empty());
  // No generation at all means the deletion never began in the registry, so an unknown id leaves
  // no trace there.
  EXPECT_EQ(kit.registry->generation(gone), std::nullopt);
}

TEST_F(DeletionTest, RemoveKeepsTheCredentialAndARestorableCopy) {
  NotificationSpy spy;
  ASSERT_EQ(removeAccount(account.id), nullptr);
  EXPECT_EQ(kit.log->count("credentials.deleteSecret"), 0u);
  EXPECT_EQ(kit.log->callsNamed("accounts.removeAccount"),
            std::vector<std::string>{call("accounts.removeAccount", account.id.text() + ",1")});
  EXPECT_EQ(kit.log->count("accounts.deleteAccount"), 0u);
  EXPECT_EQ(removed(), std::vector<MailAccount>{account});
  EXPECT_EQ(kit.credentials->contents().at(account.credentialReference), "secret");
  EXPECT_EQ(spy.names(), (std::vector<std::string>{std::string(accountsDidUpdateNotification),
                                                   std::string(accountDidDeleteNotification)}));

  // Restored under a new id with the same credential; the removed id stays deleted.
  const Uuid restoredID = Uuid::random();
  kit.accounts->queueRestoredIDs({restoredID});
  // A second spy, so that the removal's two posts do not mix with the single one the restore
  // should make.
  NotificationSpy restoreSpy;
  ASSERT_EQ(restore(account.id), nullptr);
  EXPECT_TRUE(removed().empty());
  const auto stored = kit.accounts->storedAccounts();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].id, restoredID);
  EXPECT_EQ(stored[0].credentialReference, account.credentialReference);
  EXPECT_EQ(restoreSpy.names(), std::vector<std::string>{std::string(accountsDidUpdateNotification)});
  EXPECT_EQ(kit.registry->state(account.id), std::nullopt);
}

TEST_F(DeletionTest, RestoreFailuresLeaveTheAccountRemovedAndPostNothing) {
  ASSERT_EQ(removeAccount(account.id), nullptr);
  NotificationSpy spy;
  const Uuid unknown = Uuid::random();
  EXPECT_EQ(errorAs<AccountRepositoryError>(restore(unknown)), AccountRepositoryError::removedAccountNotFound(unknown));

  // Destroys the secret directly in the store, so that restoring meets an account that is on the
  // removed list but has no credential.
  kit.executor.run(
      [&]() -> asio::awaitable<void> { co_await kit.credentials->deleteSecret(account.credentialReference); });
  EXPECT_TRUE(errorAs<KeychainStatusError>(restore(account.id)));
  // The log is not cleared between the attempts, so this zero covers both: neither the unknown id
  // nor the missing secret gets as far as the store's restore.
  EXPECT_EQ(kit.log->count("accounts.restoreRemovedAccount"), 0u);
  EXPECT_EQ(removed(), std::vector<MailAccount>{account});
  EXPECT_TRUE(spy.notifications().empty());
}

TEST_F(DeletionTest, StoreThatCannotKeepRemovedAccounts) {
  coordinator = kit.makeCoordinator(CoordinatorOptions{.removableAccountStore = false});
  EXPECT_TRUE(removed().empty());
  EXPECT_TRUE(errorAs<MailboxAccountRecoveryError>(removeAccount(account.id)));
  EXPECT_TRUE(errorAs<MailboxAccountRecoveryError>(restore(account.id)));
  // Both refusals come before a store or client call is logged and before the registry is touched,
  // which is why the generation below is still 0.
  EXPECT_TRUE(kit.log->calls().empty());
  EXPECT_EQ(kit.registry->state(account.id), AccountLifecycleState::active);
  EXPECT_EQ(kit.registry->generation(account.id), 0u);
}

TEST_F(DeletionTest, FailedStagesPutTheAccountBackAsTheyShould) {
  struct Case {
    std::string name;
    bool remove = false;
    std::string failing;
    AccountDeletionSequence::Failure reported;
    AccountLifecycleState stateAfter;
    bool watchedAfter = false;
    bool secretAfter = false;
  };
  using Failure = AccountDeletionSequence::Failure;
  // What decides the outcome is whether the secret still exists. A failed credential stage or a
  // failed removal leaves it, so the account returns to active and is watched again; the record
  // stage of a deletion fails after the secret is gone, so the account waits for reauthentication,
  // unwatched.
  const std::vector<Case> cases{
      {"credential", false, "credentials.deleteSecret", Failure::credentialDestructionFailed("injected"),
       AccountLifecycleState::active, true, true},
      {"records of a deletion", false, "accounts.deleteAccount", Failure::databaseDeletionFailed("injected"),
       AccountLifecycleState::awaitingReauthentication, false, false},
      {"records of a removal", true, "accounts.removeAccount", Failure::databaseDeletionFailed("injected"),
       AccountLifecycleState::active, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The order matters: the coordinator is made with the new registry, and seed() then works on
    // that one. With the old registry the second case would start at generation 1 and end at 2;
    // without seeding again the third would find no secret.
    kit.registry = std::make_shared<AccountOperationRegistry>();
    coordinator = kit.makeCoordinator();
    seed();
    NotificationSpy spy;
    kit.log->failOn(c.failing, InjectedFailure());
    const auto error = c.remove ? removeAccount(account.id) : deleteAccount(account.id);
    EXPECT_EQ(errorAs<Failure>(error), c.reported);
    EXPECT_EQ(kit.registry->state(account.id), c.stateAfter);
    EXPECT_EQ(kit.registry->generation(account.id), 1u);
    EXPECT_EQ(watched().contains(account.id), c.watchedAfter);
    EXPECT_EQ(kit.credentials->contents().contains(account.credentialReference), c.secretAfter);
    EXPECT_EQ(kit.accounts->storedAccounts(), std::vector<MailAccount>{account});
    EXPECT_TRUE(spy.notifications().empty());
  }
}

TEST_F(DeletionTest, AccountAwaitingReauthenticationIsRefusedUntilDeletedAgain) {
  kit.log->failOn("accounts.deleteAccount", InjectedFailure());
  ASSERT_TRUE(errorAs<AccountDeletionSequence::Failure>(deleteAccount(account.id)));
  // beginOperation is a plain call; the co_return makes the lambda a coroutine, so that failureOf
  // can run it and catch what it throws.
  EXPECT_EQ(errorAs<AccountOperationRegistryError>(kit.executor.failureOf([&]() -> asio::awaitable<void> {
              kit.registry->beginOperation(account.id);
              co_return;
            })),
            AccountOperationRegistryError::awaitingReauthentication(account.id));

  // The second deletion runs every stage again; the secret is already gone and that is no failure.
  kit.log->clear();
  ASSERT_EQ(deleteAccount(account.id), nullptr);
  EXPECT_EQ(kit.log->count("credentials.deleteSecret"), 1u);
  // The first deletion raised the generation to 1 and kept it when it failed, so the second passes
  // 2 to the store.
  EXPECT_EQ(kit.accounts->tombstones().at(account.id), 2u);
  EXPECT_EQ(kit.registry->generation(account.id), 2u);
}

TEST_F(DeletionTest, DeletionAlreadyUnderWayRefusesTheSecondAndDestroysNothing) {
  // Opens the deletion in the registry directly, which stands for one still running. The
  // coordinator then loads the account and is refused before its stop calls.
  kit.registry->beginDeletion(account.id);
  NotificationSpy spy;
  EXPECT_EQ(errorAs<AccountOperationRegistryError>(deleteAccount(account.id)),
            AccountOperationRegistryError::deletionAlreadyInProgress(account.id));
  EXPECT_EQ(kit.log->calls(), std::vector<std::string>{call("accounts.loadAccount", account.id.text())});
  EXPECT_TRUE(spy.notifications().empty());
  EXPECT_EQ(kit.accounts->storedAccounts(), std::vector<MailAccount>{account});
}

TEST_F(DeletionTest, WithoutARegistryTheStagesRunDirectly) {
  coordinator = kit.makeCoordinator(CoordinatorOptions{.registry = false});
  NotificationSpy spy;
  ASSERT_EQ(deleteAccount(account.id), nullptr);
  auto expected = std::vector<std::string>{call("accounts.loadAccount", account.id.text())};
  append(expected, stopCalls(account.id));
  // Without a registry there is no generation to raise, so the store call carries "none" in that
  // place; the stages and their order are the same.
  append(expected, {call("credentials.deleteSecret", account.credentialReference),
                    call("accounts.deleteAccount", account.id.text() + ",none")});
  expectCalls(kit.log->calls(), expected);
  EXPECT_EQ(spy.names(), (std::vector<std::string>{std::string(accountsDidUpdateNotification),
                                                   std::string(accountDidDeleteNotification)}));
}

}  // namespace
}  // namespace tolvanic
