// The coordinator on real peers: Dovecot's INBOX synced into a real SQLite store directly and through microsocks,
// and a message appended by another IMAP client reaching "com.tolvanic.didReconcileMailbox" through IDLE.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/notification_center.h"
#include "coordinator/account_operation_registry.h"
#include "coordinator/prototype_coordinator.h"
#include "coordinator_faces/coordinator_notification_names.h"
#include "mailengine/account_sync_coordinator.h"
#include "mailengine/mail_road.h"
#include "mailproto/imap_client.h"
#include "store/account_repository.h"
#include "store/app_database.h"
#include "store/in_memory_credential_store.h"
#include "store/message_repository.h"

namespace tolvanic {
namespace {

// Runs the coordinator over a SQLite store and a live IMAP server, then reads results back from
// the store instead of trusting the returned outcome alone. The fixture seeds the server's INBOX,
// saves the proxy profile and wires the coordinator; the tests then save an account and sync it
// through syncInbox. One operation registry serves the repository, the sync's token minting and
// the coordinator, so they share one view of an account's generation. Notifications and new-mail
// events are collected under mutexes, because the IDLE test waits on its own thread while the loop
// delivers them.
std::string plainMessage(const std::string& subject) {
  return "From: sender@example.test\r\nTo: alice@example.test\r\nSubject: " + subject + "\r\nMessage-ID: <" + subject +
         "@example.test>\r\n\r\nHello.\r\n";
}

class CoordinatorRoadTest : public ::testing::Test, protected MailRoad {
 protected:
  void SetUp() override {
    // A fatal assertion here ends SetUp at once and GoogleTest skips the test body, but TearDown
    // still runs, with coordinator still null.
    ASSERT_TRUE(resolvesToLoopback("imap.test") && resolvesToLoopback("smtp.test"))
        << "imap.test and smtp.test must resolve to 127.0.0.1 (scripts/setup adds them to /etc/hosts)";
    dovecot.seedInbox({plainMessage("one"), plainMessage("two"), plainMessage("three")});
    loop.run([&] { return accounts->saveProxyProfile(profile); });

    // A local copy lets the lambda own a share of the registry instead of capturing the fixture.
    // It must be the same registry the repository and coordinator use, or tokens would carry
    // generations the store's resolver does not know.
    auto minted = registry;
    auto sync = AccountSyncCoordinator::wired(
        loop.executor(), client, repository, Timestamp::now,
        [minted](Uuid id) -> asio::awaitable<AccountOperationToken> { co_return minted->mintToken(id); });
    // The handler holds its own share of the event list for the same reason.
    auto events = newMail;
    PrototypeCoordinatorCollaborators collaborators{
        .accounts = accounts,
        .credentials = std::make_shared<InMemoryCredentialStore>(),
        .runtime = manager,
        .client = client,
        .sync = sync,
        .messages = repository,
        .operations = registry,
        .messageQueries = repository,
        .newMailEventHandler = [events](NewMailEvent event) -> asio::awaitable<void> {
          std::lock_guard lock(events->mutex);
          events->events.push_back(std::move(event));
          co_return;
        },
        .now = systemNow(),
    };
    coordinator = PrototypeCoordinator::create(loop.executor(), std::move(collaborators));
  }

  void TearDown() override {
    // Ends the IDLE loops while the members they use still exist; coordinator is null when SetUp
    // stopped early.
    if (coordinator) loop.run([&] { return coordinator->stopAllInboxWatches(); });
  }

  MailboxSyncOutcome syncInbox(const MailAccount& which) {
    // Saving first keeps the stored account equal to the one passed on, including the proxy
    // binding that the microsocks test adds.
    loop.run([&] { return accounts->saveAccount(which); });
    return loop.run([&] { return coordinator->syncMailbox(which, "INBOX", false); });
  }
  std::vector<MessageSummary> stored(const MailAccount& which) {
    return loop.run([&] { return repository->loadMailboxMessages(which.id, "INBOX"); });
  }

  struct NewMail {
    std::mutex mutex;
    std::vector<NewMailEvent> events;
  };

  // Declaration order matters from here on: the repositories take the database's writer, and the
  // message repository also takes the registry's resolver, so both sources must be built first.
  // Destruction runs in reverse and releases the coordinator pointer before the stores.
  AppDatabase database = AppDatabase::open(temp.path() / AppDatabase::fileName);
  std::shared_ptr<AccountRepository> accounts = std::make_shared<AccountRepository>(database.writer);
  std::shared_ptr<AccountOperationRegistry> registry = std::make_shared<AccountOperationRegistry>();
  std::shared_ptr<MessageRepository> repository =
      std::make_shared<MessageRepository>(database.writer, registry->generationResolver());
  std::shared_ptr<NewMail> newMail = std::make_shared<NewMail>();
  std::shared_ptr<PrototypeCoordinator> coordinator;
};

TEST_F(CoordinatorRoadTest, DirectAccountsInboxIsSyncedIntoTheStore) {
  const auto outcome = syncInbox(account);
  ASSERT_TRUE(std::holds_alternative<MailWorkspaceRefreshStatus::Synced>(outcome.status.value()));
  EXPECT_EQ(outcome.messages.size(), 3u);
  EXPECT_EQ(stored(account).size(), 3u);
  EXPECT_EQ(loop.run([&] { return manager->runtimeEpoch(account.id); }), 0);  // no route was prepared
}

TEST_F(CoordinatorRoadTest, BoundAccountsInboxIsSyncedThroughMicrosocks) {
  auto bound = account;
  bound.proxyBinding = AccountProxyBinding{profile.id, profile.name, std::nullopt, "Manual", std::nullopt};
  const auto outcome = syncInbox(bound);
  ASSERT_TRUE(std::holds_alternative<MailWorkspaceRefreshStatus::Synced>(outcome.status.value()));
  EXPECT_EQ(stored(bound).size(), 3u);
  // An epoch above zero proves that a route was prepared; three stored messages alone would also
  // result from a direct connection.
  EXPECT_GT(loop.run([&] { return manager->runtimeEpoch(bound.id); }), 0);

  // A second sync reuses the route and the session.
  const auto logins = factory->receivers.size();
  syncInbox(bound);
  EXPECT_EQ(factory->receivers.size(), logins);
}

TEST_F(CoordinatorRoadTest, MailAppendedByAnotherClientArrivesThroughIdle) {
  std::mutex mutex;
  std::condition_variable posted;
  std::vector<Notification> reconciled;
  // Declared after the three locals its callback captures by reference, so it is destroyed before
  // them.
  auto observation = NotificationCenter::defaultCenter().addObserver(std::string(didReconcileMailboxNotification),
                                                                     [&](const Notification& notification) {
                                                                       std::lock_guard lock(mutex);
                                                                       reconciled.push_back(notification);
                                                                       posted.notify_all();
                                                                     });

  ASSERT_TRUE(std::holds_alternative<MailWorkspaceRefreshStatus::Synced>(syncInbox(account).status.value()));

  auto other = otherClient();

  // The loop's IDLE may still be opening when the first message lands; each message is a change it reports once it
  // watches, so appending again until one is reported never depends on timing.
  bool arrived = false;
  // At most ten appends with up to three seconds of waiting after each, so a watch that never
  // reports fails the test after about thirty seconds.
  for (int n = 0; n < 10 && !arrived; ++n) {
    auto append = ImapCommand("APPEND");
    append.string("INBOX").string(plainMessage("appended-" + std::to_string(n)));
    loop.run([&] { return other->execute(append); });
    // Locked only after the append has run, since the callback needs the same mutex. The predicate
    // is checked before the first wait, so a notification posted in between is not missed.
    std::unique_lock lock(mutex);
    arrived = posted.wait_for(lock, std::chrono::seconds(3), [&] { return !reconciled.empty(); });
  }
  ASSERT_TRUE(arrived);
  {
    // The inner scope frees the mutex before stored runs the loop again, where a further
    // notification may need it.
    std::lock_guard lock(mutex);
    const auto& info = *reconciled.front().userInfo;
    EXPECT_EQ(std::get<Uuid>(info.at(std::string(notification_keys::accountID))), account.id);
    EXPECT_EQ(std::get<std::string>(info.at(std::string(notification_keys::mailboxPath))), "INBOX");
  }
  const auto inbox = stored(account);
  // Three seeded messages plus at least one append; retries can add more.
  EXPECT_GE(inbox.size(), 4u);
  std::lock_guard lock(newMail->mutex);
  ASSERT_FALSE(newMail->events.empty());
  EXPECT_EQ(newMail->events.front().account.id, account.id);
  // The seeded messages raise no event because the first reconciliation hands nothing on. Even if
  // several appends preceded the first report, the oldest comes first.
  EXPECT_EQ(newMail->events.front().messages.front().subject, "appended-0");
}

}  // namespace
}  // namespace tolvanic
