// The coordinator on the real road: an account bound to a manual SOCKS5 node (microsocks) and stored in a real
// SQLite database, Dovecot with special-use folders behind it, aiosmtpd as its SMTP server, and the outbox drain;
// what the route did with a failed connection told in the account's status and the outbox row in every language.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <utility>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "async/clock.h"
#include "async/manual_clock.h"
#include "coordinator/account_operation_registry.h"
#include "coordinator/coordinator_notifications.h"
#include "coordinator_faces/mailbox_sync_notice.h"
#include "coordinator/prototype_coordinator.h"
#include "coordinator/support/outbox_drain_road.h"
#include "coordinator/support/recording_credential_store.h"
#include "mailengine/account_sync_coordinator.h"
#include "mailengine/mail_road_fixture.h"
#include "mailengine/outbox_drain_service.h"
#include "proxy/mihomo_process_controller.h"
#include "proxy/port_allocator.h"
#include "store/account_repository.h"
#include "store/app_database.h"
#include "store/mailbox_repository.h"
#include "store/message_repository.h"
#include "store/outbox_repository.h"
#include "support/interface_text_fixture.h"
#include "store/sql.h"
#include "support/eventually.h"
#include "support/frozen_processes.h"
#include "support/process_table.h"
#include "support/scripted_peer.h"
#include "support/tcp_connections.h"
#include "ui/messages/outbox_list_view_model.h"
#include "ui/support/l10n.h"

namespace tolvanic {
namespace {

// What the windows hear of one account's syncs, in order: the reason of each status (or "synced").
class PostedStatuses {
 public:
  explicit PostedStatuses(const Uuid& accountID) {
    auto heard = [this, accountID](const Notification& notification) {
      if (!notification.userInfo) return;
      const auto id = notification.userInfo->find(notification_keys::accountID);
      const auto status = mailboxSyncStatus(notification);
      if (id == notification.userInfo->end() || id->second != NotificationValue(accountID) || !status) return;
      std::string text = "synced";
      std::visit(
          [&text](const auto& value) {
            if constexpr (requires { value.reason; }) text = value.reason.displayText();
          },
          status->value());
      std::lock_guard lock(mutex_);
      texts_.push_back(std::move(text));
    };
    observation_ =
        NotificationCenter::defaultCenter().addObserver(std::string(didSyncMailboxNotification), std::move(heard));
  }
  std::vector<std::string> texts() const {
    std::lock_guard lock(mutex_);
    return texts_;
  }
  std::string last() const {
    std::lock_guard lock(mutex_);
    return texts_.empty() ? std::string("nothing") : texts_.back();
  }
  // Whether the last word heard becomes `text` within `limit`.
  bool awaitLast(const std::string& text, std::chrono::seconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (last() != text && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return last() == text;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> texts_;
  NotificationObservation observation_;
};

// Built before the road, whose account clients it times: their time-outs run out only when a test lets them.
struct ClientClock {
  ManualClock clientClock;
};

class CoordinatorMailRoadTest : protected ClientClock, public MailRoadFixture {
 protected:
  explicit CoordinatorMailRoadTest(DovecotOptions options = {},
                                   SmtpTestServerOptions::Hold smtpHold = SmtpTestServerOptions::Hold::none,
                                   MailClientTimeouts clientTimeouts = {})
      : MailRoadFixture(&clientClock, std::move(options), smtpHold, clientTimeouts) {}

  void SetUp() override {
    MailRoadFixture::SetUp();
    account.proxyBinding = AccountProxyBinding{profile.id, profile.name, std::nullopt, "Manual", std::nullopt};
    loop.run([&] { return accounts->saveProxyProfile(profile); });
    loop.run([&] { return accounts->saveAccount(account); });
    auto log = std::make_shared<CallLog>();
    PrototypeCoordinatorCollaborators collaborators{
        .accounts = accounts,
        .credentials = std::make_shared<RecordingCredentialStore>(log),
        .runtime = manager,
        .client = client,
        .sync = sync,
        .messages = messages,
        .latencyService = nullptr,
        .mailboxStore = mailboxes,
        .mailboxDiscoveryOverride = nullptr,  // the account client discovers itself
        .operations = registry,
        .messageQueries = messages,
        .newMailEventHandler = [](NewMailEvent) -> asio::awaitable<void> { co_return; },
        .now = systemNow(),
    };
    coordinator = PrototypeCoordinator::create(loop.executor(), std::move(collaborators));
  }

  // The INBOX watches a sync started end before the road takes the route down.
  void TearDown() override {
    if (coordinator) loop.run([&] { return coordinator->stopAllInboxWatches(); });
  }

  // The next attempt starts afresh: no session of the account's client and no route are left from the last one.
  void forgetTheRoute() {
    loop.run([&] { return client->disconnect(account.id); });
    loop.run([&] { return manager->stopSession(account.id); });
  }
  void pointAccountAt(std::string incomingHost) {
    account.incoming.host = std::move(incomingHost);
    loop.run([&] { return accounts->saveAccount(account); });
  }
  void pointNodeAt(std::uint16_t port) {
    profile.source = ProxySource::manual({"127.0.0.1", port, ProxyTransportKind::socks5, {}, {}});
    loop.run([&] { return accounts->saveProxyProfile(profile); });
  }

  // Runs `work` on a thread of its own; when the node is frozen, the client's connect time-out is let run out on
  // its clock once the relay has reached the node (which never answers; it is the client that gives up).
  template <typename Work>
  auto whileFrozen(bool frozen, Work work) {
    const auto before = establishedClientsOf(socks.port());
    auto running = std::async(std::launch::async, work);
    if (frozen) {
      EXPECT_TRUE(awaitNodeReachedSince(before)) << "the relay never reached the node";
      EXPECT_TRUE(clientClock.waitForSleepDueIn(ImapConnectionSettings{}.connectTimeout))
          << "the client's connect time-out was never armed";
      clientClock.advance(ImapConnectionSettings{}.connectTimeout);
    }
    return running.get();
  }

  // Whether a connection to the node that was not open `before` is established (within 10 s).
  bool awaitNodeReachedSince(const std::set<std::uint16_t>& before) {
    const auto reached = [&] {
      for (const auto client : establishedClientsOf(socks.port()))
        if (!before.contains(client)) return true;
      return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!reached() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return reached();
  }

  void nameTheNode(std::string name) {
    profile.name = std::move(name);
    account.proxyBinding = AccountProxyBinding{profile.id, profile.name, std::nullopt, "Manual", std::nullopt};
    loop.run([&] { return accounts->saveProxyProfile(profile); });
    loop.run([&] { return accounts->saveAccount(account); });
  }

  // The outbox's jobs until `done` holds for them (60 s at most).
  template <typename Done>
  std::vector<OutboxJobRecord> awaitJobs(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto jobs = loop.run([&] { return coordinator->loadOutboxJobs(10); });
    while (!done(jobs) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      jobs = loop.run([&] { return coordinator->loadOutboxJobs(10); });
    }
    return jobs;
  }

  // Queues a message and waits for the drain's first attempt to end without sending it.
  std::optional<OutboxJobRecord> sendAndAwaitItsFirstFailure(bool frozen) {
    ComposeDraft draft;
    draft.to = {"bob@example.test"};
    draft.subject = "Through a failing route";
    draft.body = "Waits.\n";
    return whileFrozen(frozen, [&]() -> std::optional<OutboxJobRecord> {
      loop.run([&] { return coordinator->sendMessage(account.id, draft); });
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (std::chrono::steady_clock::now() < deadline) {
        const auto jobs = loop.run([&] { return coordinator->loadOutboxJobs(10); });
        if (jobs.size() == 1 && jobs[0].lastError) return jobs[0];
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      return std::nullopt;
    });
  }

  MailboxCatalogRefreshOutcome refreshCatalog() {
    return loop.run([&] { return coordinator->refreshMailboxCatalog(account.id); });
  }

  AppDatabase database = AppDatabase::open(temp.path() / AppDatabase::fileName);
  std::shared_ptr<AccountOperationRegistry> registry = std::make_shared<AccountOperationRegistry>();
  std::shared_ptr<AccountRepository> accounts = std::make_shared<AccountRepository>(database.writer);
  std::shared_ptr<MailboxRepository> mailboxes = std::make_shared<MailboxRepository>(database.writer);
  std::shared_ptr<MessageRepository> messages =
      std::make_shared<MessageRepository>(database.writer, registry->generationResolver());
  std::shared_ptr<OutboxRepository> outbox = std::make_shared<OutboxRepository>(database.writer);
  std::shared_ptr<AccountSyncCoordinator> sync = AccountSyncCoordinator::wired(
      loop.executor(), client, messages, [] { return Timestamp::now(); },
      [registry = registry](Uuid id) -> asio::awaitable<AccountOperationToken> { co_return registry->mintToken(id); });
  std::shared_ptr<PrototypeCoordinator> coordinator;
};

TEST_F(CoordinatorMailRoadTest, CatalogueRefreshStoresTheSpecialUseFoldersAndIsFresh) {
  const auto outcome = refreshCatalog();
  ASSERT_TRUE(std::holds_alternative<MailboxCatalogRefreshStatus::Refreshed>(outcome.status.value()))
      << dovecot.logText();
  EXPECT_TRUE(outcome.isCompleteBaseList);

  std::map<std::string, MailboxRole> roles;
  for (const auto& descriptor : outcome.mailboxes) roles[descriptor.key.rawMailboxPath()] = descriptor.role;
  const std::map<std::string, MailboxRole> expected{{"INBOX", MailboxRole::inbox},   {"Sent", MailboxRole::sent},
                                                    {"Drafts", MailboxRole::drafts}, {"Trash", MailboxRole::trash},
                                                    {"Junk", MailboxRole::junk},     {"Archive", MailboxRole::archive}};
  EXPECT_EQ(roles, expected);

  const auto cached = loop.run([&] { return coordinator->cachedMailboxCatalog(account.id); });
  EXPECT_EQ(cached.mailboxes, outcome.mailboxes);
  EXPECT_TRUE(std::holds_alternative<MailboxCatalogFreshness::Fresh>(cached.freshness.value()));
  const auto sent = loop.run(
      [&] { return mailboxes->loadCanonicalMailbox(account.id, MailboxRole::sent, MailboxNamespaceKind::personal); });
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->key.rawMailboxPath(), "Sent");
  const auto record = loop.run([&] { return coordinator->lastCatalogDiagnostics(account.id); });
  ASSERT_TRUE(record);
  EXPECT_TRUE(record->warnings.empty());
  EXPECT_EQ(registry->openOperationCount(account.id), 0u);
}

TEST_F(CoordinatorMailRoadTest, BodyIsFetchedCachedWithItsSnippetThenMarkedReadAndArchivedOnTheServer) {
  dovecot.seedInbox(
      std::vector<std::string>{"From: sender@example.test\r\nTo: alice@example.test\r\nSubject: Hello\r\n"
                               "Message-ID: <road-1@example.test>\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
                               "Hello   there,\r\n\r\n  friend.\r\n"});
  ASSERT_TRUE(std::holds_alternative<MailboxCatalogRefreshStatus::Refreshed>(refreshCatalog().status.value()));

  const std::string inbox = "INBOX";  // named (g++ 12 rule)
  loop.run([&] { return sync->syncMailboxWindow(account.id, inbox); });
  auto cached = loop.run([&] { return messages->loadMailboxMessages(account.id, inbox); });
  ASSERT_EQ(cached.size(), 1u);
  const auto key = cached[0].key;
  ASSERT_NE(key.uidValidity(), 0u);
  auto other = otherClient();

  const auto body = loop.run([&] { return coordinator->fetchKeyedMessageBody(key); });
  ASSERT_TRUE(body.textBody);
  EXPECT_NE(body.textBody->find("friend."), std::string::npos);
  EXPECT_EQ(loop.run([&] { return messages->loadMessageBody(key); }), body);
  cached = loop.run([&] { return messages->loadMailboxMessages(account.id, inbox); });
  ASSERT_EQ(cached.size(), 1u);
  EXPECT_EQ(cached[0].snippet, "Hello there, friend.");
  EXPECT_FALSE(listing(*other, "INBOX")["<road-1@example.test>"].hasFlag("\\Seen"));  // fetched with PEEK

  // Without a session the change reconnects through the node once.
  loop.run([&] { return client->disconnect(account.id); });
  loop.run([&] { return coordinator->mutateMessage(key, MessageMutation::markRead); });
  EXPECT_TRUE(listing(*other, "INBOX")["<road-1@example.test>"].hasFlag("\\Seen"));
  cached = loop.run([&] { return messages->loadMailboxMessages(account.id, inbox); });
  ASSERT_EQ(cached.size(), 1u);
  EXPECT_TRUE(cached[0].isRead);

  loop.run([&] { return coordinator->mutateMessage(key, MessageMutation::archive); });
  EXPECT_EQ(listing(*other, "INBOX").count("<road-1@example.test>"), 0u);
  EXPECT_EQ(listing(*other, "Archive").count("<road-1@example.test>"), 1u);
  EXPECT_TRUE(loop.run([&] { return messages->loadMailboxMessages(account.id, inbox); }).empty());
  EXPECT_EQ(registry->openOperationCount(account.id), 0u);
}

TEST_F(CoordinatorMailRoadTest, QueuedMailIsDrainedToTheServerExactlyOnce) {
  RoadOutboxDrain drain(loop, outbox, coordinator);

  ComposeDraft draft;
  draft.to = {"bob@example.test"};
  draft.subject = "Road test";
  draft.body = "Sent through the node.\n";
  const auto jobID = loop.run([&] { return coordinator->sendMessage(account.id, draft); });
  ASSERT_TRUE(drain.waitUntilEmptied(std::chrono::seconds(60))) << smtp.logText();

  const auto received = smtp.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].recipients, draft.to);
  EXPECT_EQ(received[0].mailFrom, account.emailAddress);
  EXPECT_NE(received[0].data.find("Subject: Road test"), std::string::npos);
  const auto jobs = loop.run([&] { return coordinator->loadOutboxJobs(10); });
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].id, jobID);
  EXPECT_EQ(jobs[0].status, OutboxStatus::sent);
  const auto& messageID = *jobs[0].message.messageIDHeader;
  EXPECT_NE(received[0].data.find("Message-ID: " + messageID), std::string::npos) << received[0].data;
  EXPECT_EQ(loop.run([&] { return coordinator->pendingOutboxCount(); }), 0);
}

// The user deletes a message while the drain hands it to a node that is frozen, then quits before the attempt ends:
// the deletion is kept, so the next start neither shows the message nor sends it, even once the node is killed and
// the cut-off attempt ends.
TEST_F(CoordinatorMailRoadTest, AMessageDeletedWhileItsNodeIsFrozenStaysDeletedAcrossAQuit) {
  RoadOutboxDrain drain(loop, outbox, coordinator);
  FrozenProcesses frozen;
  ASSERT_TRUE(frozen.freeze(socks.process().pid()));

  ComposeDraft draft;
  draft.to = {"bob@example.test"};
  draft.subject = "Deleted before it left";
  draft.body = "Never sent.\n";
  const auto jobID = loop.run([&] { return coordinator->sendMessage(account.id, draft); });
  auto status = [&]() -> std::optional<OutboxStatus> {
    for (const auto& job : loop.run([&] { return coordinator->loadOutboxJobs(10); }))
      if (job.id == jobID) return job.status;
    return std::nullopt;
  };
  for (int i = 0; i < 3000 && status() != OutboxStatus::sending; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(status(), OutboxStatus::sending) << "the drain never took the message";

  loop.run([&] { return coordinator->deleteOutboxJob(jobID); });
  const CancellationToken never;
  loop.run([&] { return drain.service->stopForQuit(std::chrono::milliseconds(200), never); });
  EXPECT_EQ(status(), std::nullopt) << "the deleted message is back as interrupted";

  ::kill(socks.process().pid(), SIGKILL);
  ASSERT_TRUE(socks.process().waitForExit(std::chrono::seconds(10)));
  frozen.forget(socks.process().pid());
  ASSERT_TRUE(drain.waitUntilEmptied(std::chrono::seconds(60))) << "the cut-off attempt never ended";

  // The next start.
  loop.run([&] { return drain.service->start(); });
  loop.run([&] { return drain.service->drainPass(); });
  EXPECT_EQ(status(), std::nullopt);
  EXPECT_TRUE(smtp.received().empty()) << smtp.logText();
}

// The server takes the message whole and answers the end of its data with a line that holds no reply code; from
// then on it defers every recipient. The message may have arrived: that attempt neither sends it again nor takes
// what a later connection answers for the server's word on it. One copy arrives, and the job fails saying it may
// have been sent, never to be retried by itself.
TEST_F(CoordinatorMailRoadTest, AnUnreadableAnswerToTheEndOfTheDataLeavesOneCopyThatMayHaveBeenSent) {
  smtp.misbehave({SmtpMisbehaviour::unreadableDataEndAnswer, SmtpMisbehaviour::deferRecipientsOnceTaken});
  RoadOutboxDrain drain(loop, outbox, coordinator);
  ComposeDraft draft;
  draft.to = {"bob@example.test"};
  draft.subject = "Answered unreadably";
  draft.body = "Once.\n";
  loop.run([&] { return coordinator->sendMessage(account.id, draft); });
  const auto jobs = awaitJobs([](const auto& jobs) { return jobs.size() == 1 && jobs[0].lastError; });
  ASSERT_EQ(jobs.size(), 1u);
  ASSERT_TRUE(jobs[0].lastError) << smtp.logText();
  EXPECT_EQ(jobs[0].status, OutboxStatus::failed) << *jobs[0].lastError;
  EXPECT_EQ(jobs[0].lastError, std::string(kOutboxInterruptedAfterDataEnd));
  EXPECT_FALSE(jobs[0].nextAttemptAt) << "due to be sent again";
  EXPECT_EQ(smtp.received().size(), 1u);
  EXPECT_EQ(smtp.mailFromCommands().size(), 1u) << "the message was started again over a new connection";
}

class HeldMailFromRoadTest : public CoordinatorMailRoadTest {
 protected:
  HeldMailFromRoadTest() : CoordinatorMailRoadTest({}, SmtpTestServerOptions::Hold::mailFrom) {}
};

// The server drops the account's IMAP sessions while a message is on its way over the account's SMTP connection: the
// syncs that meet the closed connection (the user's and the INBOX watch's) reconnect IMAP and leave the send alone.
// It goes on to its end, once, and its row says sent.
TEST_F(HeldMailFromRoadTest, ASendGoesOnOnceWhileASyncReconnects) {
  RoadOutboxDrain drain(loop, outbox, coordinator);
  const auto synced = loop.run([&] { return coordinator->syncMailbox(account, "INBOX", false); });
  ASSERT_TRUE(std::holds_alternative<MailWorkspaceRefreshStatus::Synced>(synced.status.value()));
  ComposeDraft draft;
  draft.to = {"bob@example.test"};
  draft.subject = "While the sync reconnects";
  draft.body = "Once.\n";
  const auto jobID = loop.run([&] { return coordinator->sendMessage(account.id, draft); });
  ASSERT_TRUE(testing::eventually([&] { return smtp.isHolding(); }, std::chrono::seconds(60)))
      << "the message never reached MAIL FROM\n"
      << smtp.logText();

  ASSERT_GT(killImapSessions(dovecot.process().pid()), 0);
  const auto sessionReceiver = factory->receivers.size() - 1;
  ASSERT_TRUE(testing::eventually([&] { return !connected(sessionReceiver); }))
      << "the client never saw the server close";
  const auto again = loop.run([&] { return coordinator->syncMailbox(account, "INBOX", false); });
  EXPECT_TRUE(std::holds_alternative<MailWorkspaceRefreshStatus::Synced>(again.status.value()));

  smtp.release();
  const auto jobs =
      awaitJobs([&](const auto& jobs) { return jobs.size() == 1 && jobs[0].status != OutboxStatus::sending; });
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].id, jobID);
  EXPECT_EQ(jobs[0].status, OutboxStatus::sent) << jobs[0].lastError.value_or("");
  EXPECT_EQ(smtp.received().size(), 1u);
  EXPECT_EQ(smtp.mailFromCommands().size(), 1u) << "the send was cut and started again";
}

// The user deletes a message whose attempt waits on the account's node, frozen under the connections an earlier
// message left open: the attempt ends, and once the node runs again the server sees nothing of the deleted message,
// not even a MAIL FROM (what an attempt writes into a frozen node reaches the server once it runs). Mail sent
// afterwards leaves as usual.
TEST_F(CoordinatorMailRoadTest, ADeletedMessageLeavesNothingForTheServerWhenItsFrozenNodeRunsAgain) {
  RoadOutboxDrain drain(loop, outbox, coordinator);
  ComposeDraft draft;
  draft.to = {"bob@example.test"};
  const auto sendAndAwaitSent = [&](const std::string& subject) {
    draft.subject = subject;
    draft.body = "Sent.\n";
    const auto id = loop.run([&] { return coordinator->sendMessage(account.id, draft); });
    const auto jobs = awaitJobs([&](const auto& jobs) {
      return std::any_of(jobs.begin(), jobs.end(),
                         [&](const auto& job) { return job.id == id && job.status == OutboxStatus::sent; });
    });
    return std::any_of(jobs.begin(), jobs.end(),
                       [&](const auto& job) { return job.id == id && job.status == OutboxStatus::sent; });
  };
  ASSERT_TRUE(sendAndAwaitSent("Sent before the node froze")) << smtp.logText();
  // Frozen once the running node has read all it was sent: what it holds unread afterwards is the next attempt's.
  const auto nodeHoldsUnread = [&] { return !clientsWithUnreadBytesAt(socks.port()).empty(); };
  ASSERT_TRUE(testing::eventually([&] { return !nodeHoldsUnread(); })) << "the running node never read its input";
  FrozenProcesses frozen;
  ASSERT_TRUE(frozen.freeze(socks.process().pid()));

  draft.subject = "Deleted while its node was frozen";
  draft.body = "Never sent.\n";
  const auto jobID = loop.run([&] { return coordinator->sendMessage(account.id, draft); });
  // The attempt has written into the frozen node.
  ASSERT_TRUE(testing::eventually(nodeHoldsUnread, std::chrono::seconds(30)));
  loop.run([&] { return coordinator->deleteOutboxJob(jobID); });
  const auto storedJobs = [&] {
    return loop.run([&] {
      return database.writer->read([](SQLite::Database& db) {
        return fetchInteger(db, "SELECT COUNT(*) FROM outbox_jobs WHERE status <> 'sent'").value_or(-1);
      });
    });
  };
  EXPECT_TRUE(testing::eventually([&] { return storedJobs() == 0; }, std::chrono::seconds(30)))
      << "the deleted message's attempt never ended";
  ASSERT_TRUE(frozen.thaw());

  EXPECT_TRUE(sendAndAwaitSent("Sent once the node runs")) << smtp.logText();
  EXPECT_EQ(smtp.received().size(), 2u);
  EXPECT_EQ(smtp.mailFromCommands().size(), 2u) << "the server saw the deleted message's MAIL FROM";
}

// A node that accepts no connection: the job waits for a later try, and what it keeps is the sending side's
// failure naming the proxy, not the failure of the IMAP sign-in that the connect ran first.
TEST_F(CoordinatorMailRoadTest, AJobWhoseNodeIsDeadKeepsTheSendingSidesFailureNamingTheProxy) {
  RoadOutboxDrain drain(loop, outbox, coordinator);
  socks.process().stop();

  ComposeDraft draft;
  draft.to = {"bob@example.test"};
  draft.subject = "Through a dead node";
  draft.body = "Waits.\n";
  loop.run([&] { return coordinator->sendMessage(account.id, draft); });
  std::optional<OutboxJobRecord> job;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    const auto jobs = loop.run([&] { return coordinator->loadOutboxJobs(10); });
    if (jobs.size() == 1 && jobs[0].lastError) {
      job = jobs[0];
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(job) << "no attempt was recorded";
  EXPECT_EQ(job->status, OutboxStatus::pending);
  EXPECT_EQ(job->lastError, "connectionFailed(proxy: \"" + profile.name + "\")");
  EXPECT_TRUE(job->nextAttemptAt);
  EXPECT_TRUE(smtp.received().empty());
}

// The node freezes under connections opened before (they stay open and silent): a sync and a message sent on them
// run into the clients' own time-outs, and what they tell then names the node, never the receiving side's failure.
TEST_F(CoordinatorMailRoadTest, ConnectionsOpenedBeforeTheNodeFrozeAreToldAsTheNodesSilence) {
  profile.name = "Node A";
  account.proxyBinding = AccountProxyBinding{profile.id, profile.name, std::nullopt, "Manual", std::nullopt};
  loop.run([&] { return accounts->saveProxyProfile(profile); });
  loop.run([&] { return accounts->saveAccount(account); });
  RoadOutboxDrain drain(loop, outbox, coordinator);
  // Runs `work` on a thread of its own, letting the clients' clock run a second every few milliseconds meanwhile.
  const auto withTimeRunning = [&](auto work) {
    auto running = std::async(std::launch::async, work);
    while (running.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
      clientClock.advance(std::chrono::seconds(1));
    return running.get();
  };
  const std::string dead = "Proxy “Node A” does not answer";
  for (const bool sending : {false, true}) {
    SCOPED_TRACE(sending ? "a message sent" : "a sync");
    forgetTheRoute();
    const auto opened = loop.run([&] { return coordinator->syncMailbox(account, "INBOX", false); });
    ASSERT_TRUE(std::holds_alternative<MailWorkspaceRefreshStatus::Synced>(opened.status.value()));
    FrozenProcesses frozen;
    ASSERT_TRUE(frozen.freeze(socks.process().pid()));
    std::string told;
    if (sending) {
      const auto job = withTimeRunning([&] { return sendAndAwaitItsFirstFailure(false); });
      ASSERT_TRUE(job) << "no attempt was recorded";
      told = OutboxListViewModel::waitingWords(*job);
      EXPECT_EQ(told, "Waiting for proxy “Node A”") << *job->lastError;
      loop.run([&] { return coordinator->deleteOutboxJob(job->id); });
    } else {
      const auto outcome =
          withTimeRunning([&] { return loop.run([&] { return coordinator->syncMailbox(account, "INBOX", false); }); });
      const auto* fallback = std::get_if<MailWorkspaceRefreshStatus::CacheFallback>(&outcome.status.value());
      ASSERT_TRUE(fallback) << "the sync did not fall back to the cache";
      told = fallback->reason.displayText();
      EXPECT_EQ(told, dead);
    }
    EXPECT_EQ(told.find("IMAP"), std::string::npos) << told;
    ASSERT_TRUE(frozen.thaw());
  }
}

// Every way the route can fail, made on the real peers: what the account's status and the outbox row say, in each
// shipped language, names the node (and the server where the node could not reach it), never the receiving side
// for a message being sent, and never an address of the program's own loopback relay.
TEST_F(CoordinatorMailRoadTest, EachFailureOfTheRouteIsToldByWhatTheNodeDidInEveryLanguage) {
  profile.name = "Node A";
  account.proxyBinding = AccountProxyBinding{profile.id, profile.name, std::nullopt, "Manual", std::nullopt};
  loop.run([&] { return accounts->saveProxyProfile(profile); });
  loop.run([&] { return accounts->saveAccount(account); });
  using Steps = std::vector<ScriptedPeer::Step>;
  using namespace socks5_bytes;
  // A node that takes the greeting and turns the CONNECT away as not allowed by its rules, on every connection.
  const auto refusing = [] {
    std::vector<Steps> scripts;
    for (int i = 0; i < 16; ++i)
      scripts.push_back(Steps{ScriptedPeer::expect(of({0x05, 0x01, 0x00})), ScriptedPeer::send(of({0x05, 0x00})),
                              ScriptedPeer::send(of({0x05, 0x02, 0x00, 0x01, 0, 0, 0, 0, 0, 0})),
                              ScriptedPeer::recordUntilClosed()});
    return scripts;
  };
  std::optional<ScriptedPeer> scripted;
  const std::uint16_t socksPort = socks.port();
  // Before the cases: a failing case leaves the node running again before the drain stops.
  RoadOutboxDrain drain(loop, outbox, coordinator);
  FrozenProcesses frozen;
  struct Case {
    const char* name;
    std::function<void()> fail;
    std::function<void()> mend;
    bool frozen = false;
    std::string status;  // in English
    std::string outbox;  // the outbox row's waiting words, in English
  };
  const Case cases[] = {
      {"node stopped", [&] { socks.process().stop(); }, [&] { socks.restart(); }, false,
       "Proxy “Node A” does not answer", "Waiting for proxy “Node A”"},
      {"node frozen", [&] { ASSERT_TRUE(frozen.freeze(socks.process().pid())); }, [&] { ASSERT_TRUE(frozen.thaw()); },
       true, "Proxy “Node A” does not answer", "Waiting for proxy “Node A”"},
      {"node refuses",
       [&] {
         scripted.emplace(refusing());
         pointNodeAt(scripted->port());
       },
       [&] {
         pointNodeAt(socksPort);
         scripted.reset();
       },
       false, "Proxy “Node A” refused the connection", "Waiting to try again: Proxy “Node A” refused the connection"},
      // The node says it cannot reach the server, as it would say were its own way out gone: neither is blamed.
      {"server down behind the node", [&] { dovecot.stop(); }, [&] { dovecot.start(); }, false,
       "Proxy “Node A” cannot reach the mail server imap.test",
       "Waiting to try again: Proxy “Node A” cannot reach the mail server imap.test"},
      {"server name unknown", [&] { pointAccountAt("imap.no-such-name.invalid"); },
       [&] { pointAccountAt("imap.test"); }, false,
       "Proxy “Node A” cannot find the mail server imap.no-such-name.invalid",
       "Waiting to try again: Proxy “Node A” cannot find the mail server imap.no-such-name.invalid"},
  };
  const auto inEveryLanguage = [](const std::function<std::string()>& words, const std::string& english) {
    EXPECT_EQ(words(), english);
    for (const std::string language : {"de", "he", "ar"}) {
      InstalledSource speaking(std::make_shared<FixedSource>(builtInStringTable(language), language));
      const auto translated = words();
      SCOPED_TRACE(language + ": " + translated);
      EXPECT_NE(translated, english) << "not translated";
      EXPECT_NE(translated.find("Node A"), std::string::npos);
      EXPECT_EQ(translated.find("%@"), std::string::npos);
    }
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    forgetTheRoute();
    ASSERT_NO_FATAL_FAILURE(c.fail());

    const auto outcome = whileFrozen(
        c.frozen, [&] { return loop.run([&] { return coordinator->syncMailbox(account, "INBOX", false); }); });
    const auto* fallback = std::get_if<MailWorkspaceRefreshStatus::CacheFallback>(&outcome.status.value());
    ASSERT_TRUE(fallback) << "the sync did not fall back to the cache";
    inEveryLanguage([&] { return fallback->reason.displayText(); }, c.status);

    forgetTheRoute();
    // The sync has just called a frozen node silent: the send asks the node and is not tried through it.
    const auto job = sendAndAwaitItsFirstFailure(false);
    ASSERT_TRUE(job) << "no attempt was recorded";
    EXPECT_EQ(job->status, OutboxStatus::pending);
    inEveryLanguage([&] { return OutboxListViewModel::waitingWords(*job); }, c.outbox);
    for (const std::string& shown :
         {fallback->reason.displayText(), *job->lastError, OutboxListViewModel::waitingWords(*job)}) {
      EXPECT_EQ(shown.find("127.0.0.1"), std::string::npos) << shown;
      EXPECT_EQ(shown.find("IMAP"), std::string::npos) << shown;
    }
    loop.run([&] { return coordinator->deleteOutboxJob(job->id); });

    ASSERT_NO_FATAL_FAILURE(c.mend());
    forgetTheRoute();
    // Mended, the route carries mail again before the next failure is made.
    const auto again = loop.run([&] { return coordinator->syncMailbox(account, "INBOX", false); });
    EXPECT_TRUE(std::holds_alternative<MailWorkspaceRefreshStatus::Synced>(again.status.value()))
        << again.status.value().index();
  }
}

// A sync the window gives up on (a newer refresh took its place) while it waits on a frozen node is no news about
// the route: the node's words stand, and the node is not asked on its behalf. Once the node runs again, the account
// is synced without being asked.
TEST_F(CoordinatorMailRoadTest, ASyncCancelledWhileTheNodeIsFrozenLeavesTheNodesWordsStanding) {
  nameTheNode("Node A");
  const std::string dead = "Proxy “Node A” does not answer";
  PostedStatuses posted(account.id);
  forgetTheRoute();
  FrozenProcesses frozen;
  ASSERT_TRUE(frozen.freeze(socks.process().pid()));
  const auto named =
      whileFrozen(true, [&] { return loop.run([&] { return coordinator->syncMailbox(account, "INBOX", false); }); });
  ASSERT_EQ(posted.last(), dead);
  const auto heard = posted.texts().size();

  CancellationSource givenUp;
  const auto before = establishedClientsOf(socks.port());
  auto running = std::async(std::launch::async, [&] {
    return loop.run([&] { return coordinator->syncMailbox(account, "INBOX", false, givenUp.token()); });
  });
  EXPECT_TRUE(awaitNodeReachedSince(before)) << "the relay never reached the node";
  givenUp.cancel();
  running.get();
  EXPECT_EQ(posted.texts().size(), heard) << posted.last();
  EXPECT_EQ(posted.last(), dead);
  (void)named;

  // The node runs again: with nobody asking, the account carries mail again and every window hears it.
  ASSERT_TRUE(frozen.thaw());
  EXPECT_TRUE(posted.awaitLast("synced", std::chrono::seconds(60))) << posted.last();
}

// A message sent through a node that froze: the attempt's end tells the account's state what the node did, as a
// sync would; the next attempt, with the node still called silent and still frozen, asks the node and is not sent
// through it (the client's connect would wait on its clock, which this test never lets run).
TEST_F(CoordinatorMailRoadTest, AFailedSendTellsTheNodesSilenceAndTheNextIsNotTriedThroughIt) {
  nameTheNode("Node A");
  const std::string dead = "Proxy “Node A” does not answer";
  RoadOutboxDrain drain(loop, outbox, coordinator);
  PostedStatuses posted(account.id);
  forgetTheRoute();
  FrozenProcesses frozen;
  ASSERT_TRUE(frozen.freeze(socks.process().pid()));
  const auto job = sendAndAwaitItsFirstFailure(true);
  ASSERT_TRUE(job) << "no attempt was recorded";
  EXPECT_EQ(posted.last(), dead);

  loop.run([&] { return coordinator->retryOutboxJob(job->id); });
  const auto jobs = awaitJobs([](const std::vector<OutboxJobRecord>& all) {
    return all.size() == 1 && all[0].attemptCount == 1 && all[0].lastError;
  });
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].attemptCount, 1) << "the second attempt never ended";
  EXPECT_EQ(OutboxListViewModel::waitingWords(jobs[0]), "Waiting for proxy “Node A”");
  EXPECT_EQ(posted.last(), dead);
  loop.run([&] { return coordinator->deleteOutboxJob(job->id); });
  ASSERT_TRUE(frozen.thaw());
  EXPECT_TRUE(smtp.received().empty());
}

// Mail written while the account's node is frozen waits for the node, the newer behind the older. Once the node runs
// again (the program asks it again by itself) all of it leaves at once, in the order it was written. The drain's
// clock never moves here, so no back-off ends: only the node's answer lets the mail go.
TEST_F(CoordinatorMailRoadTest, MailWrittenWhileTheNodeIsFrozenLeavesInOrderOnceItRunsAgain) {
  nameTheNode("Node A");
  auto drainClock = std::make_shared<ManualClock>(std::chrono::system_clock::now());
  OutboxDrainConfiguration frozenClock;
  frozenClock.now = [drainClock] { return Timestamp::fromSystemClock(drainClock->now()); };
  frozenClock.sleeper = drainClock;
  RoadOutboxDrain drain(loop, outbox, coordinator, frozenClock);
  // No sync before: its INBOX watch would reconnect through the frozen node too, and its connect might be the one
  // whose time-out the test lets run out.
  forgetTheRoute();
  ASSERT_EQ(::kill(socks.process().pid(), SIGSTOP), 0);
  struct Thaw {
    pid_t pid;
    ~Thaw() { ::kill(pid, SIGCONT); }
  } thawAtTheEnd{socks.process().pid()};

  const std::vector<std::string> subjects{"One", "Two", "Three", "Four", "Five"};
  std::vector<Uuid> jobs;
  // What the outbox held when the node ran again, for a failure's message.
  std::string heldAtTheThaw;
  const auto firstFailed = whileFrozen(true, [&] {
    for (const auto& subject : subjects) {
      ComposeDraft draft;
      draft.to = {"bob@example.test"};
      draft.subject = subject;
      draft.body = subject + " waits.\n";
      jobs.push_back(loop.run([&] { return coordinator->sendMessage(account.id, draft); }));
    }
    const auto listed = awaitJobs([&](const std::vector<OutboxJobRecord>& all) {
      return std::any_of(all.begin(), all.end(), [&](const auto& job) { return job.id == jobs[0] && job.lastError; });
    });
    return std::any_of(listed.begin(), listed.end(),
                       [&](const auto& job) { return job.id == jobs[0] && job.lastError; });
  });
  ASSERT_TRUE(firstFailed) << "the first message's attempt never ended";
  for (const auto& job : loop.run([&] { return coordinator->loadOutboxJobs(10); }))
    heldAtTheThaw += job.subject + ": " + std::string(rawText(job.status)) + ", " + std::to_string(job.attemptCount) +
                     " attempts, " + job.lastError.value_or("no error") + "\n";

  ASSERT_EQ(::kill(socks.process().pid(), SIGCONT), 0);
  const auto arrived = [&] {
    std::vector<std::string> found;
    for (const auto& message : smtp.received())
      for (const auto& subject : subjects)
        if (message.data.find("Subject: " + subject + "\r\n") != std::string::npos) found.push_back(subject);
    return found;
  };
  EXPECT_TRUE(testing::eventually([&] { return arrived().size() >= subjects.size(); }, std::chrono::seconds(60)))
      << "arrived: " << arrived().size() << " of " << subjects.size();
  EXPECT_EQ(arrived(), subjects) << "not in the order written; at the thaw:\n" << heldAtTheThaw;
}

// The same road with the INBOX watch's round trip short and on the real clock, while the clients' connects still wait
// on the manual clock, which this test never moves: a connect that meets a silent server waits for as long as the
// test runs.
class SilentServerRoadTest : public CoordinatorMailRoadTest {
 protected:
  SilentServerRoadTest()
      : CoordinatorMailRoadTest({}, SmtpTestServerOptions::Hold::none,
                                {.watchRoundTrip = std::chrono::seconds(2), .watchAnswer = std::chrono::seconds(5)}) {}
  void TearDown() override {
    thawServer();
    CoordinatorMailRoadTest::TearDown();
  }
  // The server's processes, the sessions' own among them, stopped where they stand: connections stay open and
  // nothing comes back.
  void freezeServer() {
    for (const auto pid : processTree(dovecot.process().pid())) frozen.freeze(pid);
  }
  void thawServer() { frozen.thaw(); }
  FrozenProcesses frozen;
};

// The mail server goes silent behind a node that answers: the account's INBOX watch hears nothing back, and every
// place that tells the account names the server at once, without waiting for a connect to run out of time (none
// does here). Once the server runs again the account carries mail again by itself.
TEST_F(SilentServerRoadTest, AServerSilentBehindAWorkingNodeIsToldOnceTheWatchHearsNothing) {
  nameTheNode("Node A");
  dovecot.seedInbox(
      std::vector<std::string>{"From: sender@example.test\r\nSubject: Watched\r\n"
                               "Message-ID: <watched@example.test>\r\n\r\nBody.\r\n"});
  PostedStatuses posted(account.id);
  const std::string inbox = "INBOX";  // named (g++ 12 rule)
  const auto synced = loop.run([&] { return coordinator->syncMailbox(account, inbox, false); });
  ASSERT_TRUE(std::holds_alternative<MailWorkspaceRefreshStatus::Synced>(synced.status.value()));
  ASSERT_EQ(synced.messages.size(), 1u);

  // The watch is in place once a change made by another program reaches the cache by itself. One made before the
  // watch selected INBOX is not heard, so the message goes back and forth until a change is.
  auto other = otherClient();
  const auto cachedInInbox = [&] { return loop.run([&] { return messages->loadMailboxMessages(account.id, inbox); }); };
  bool inInbox = true;
  bool heard = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (!heard && std::chrono::steady_clock::now() < deadline) {
    const std::string from = inInbox ? "INBOX" : "Junk";
    const auto uid = *listing(*other, from).at("<watched@example.test>").uid;
    loop.run([&] { return other->moveMessage(uid, inInbox ? "Junk" : "INBOX"); });
    inInbox = !inInbox;
    const auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!(heard = cachedInInbox().size() == (inInbox ? 1u : 0u)) && std::chrono::steady_clock::now() < settled)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(heard) << "the INBOX watch never told of a change";
  ASSERT_EQ(posted.last(), "synced");

  freezeServer();
  const std::string silent = "The mail server imap.test does not answer through proxy “Node A”";
  EXPECT_TRUE(posted.awaitLast(silent, std::chrono::seconds(60))) << posted.last();

  thawServer();
  EXPECT_TRUE(posted.awaitLast("synced", std::chrono::seconds(60))) << posted.last();
}

// Alice on "Node A" and Bob on "Node B", each node a microsocks of its own, the same servers behind both, and the
// outbox drain running. The clients' time-outs run only when a test lets them: what waits on a frozen node waits.
class TwoNodesRoadTest : public CoordinatorMailRoadTest {
 protected:
  explicit TwoNodesRoadTest(SmtpTestServerOptions::Hold smtpHold = SmtpTestServerOptions::Hold::none)
      : CoordinatorMailRoadTest({.moreUsers = {kBob}}, smtpHold) {}

  void SetUp() override {
    CoordinatorMailRoadTest::SetUp();
    nameTheNode("Node A");
    bobsNode.id = Uuid::random();
    bobsNode.name = "Node B";
    bobsNode.source = ProxySource::manual({"127.0.0.1", nodeB.port(), ProxyTransportKind::socks5, {}, {}});
    bob = roadAccount(kBob, dovecot.imapsPort(), smtp.port());
    bob.proxyBinding = AccountProxyBinding{bobsNode.id, bobsNode.name, std::nullopt, "Manual", std::nullopt};
    loop.run([&] { return accounts->saveProxyProfile(bobsNode); });
    loop.run([&] { return accounts->saveAccount(bob); });
    drain.emplace(loop, outbox, coordinator);
  }
  // Node A runs again, so that nothing waits on it while the road is taken down.
  void TearDown() override {
    nodeAFrozen.thaw();
    drain.reset();
    loop.run([&] { return client->disconnect(bob.id); });
    CoordinatorMailRoadTest::TearDown();
  }

  Uuid send(const MailAccount& from, const std::string& subject) {
    ComposeDraft draft;
    draft.to = {"carol@example.test"};
    draft.subject = subject;
    draft.body = "From " + from.emailAddress + ".\n";
    return loop.run([&] { return coordinator->sendMessage(from.id, draft); });
  }
  // How many copies of the message the server took.
  long arrived(const std::string& subject) const {
    const auto received = smtp.received();
    return std::count_if(received.begin(), received.end(), [&](const ReceivedSmtpMessage& message) {
      return message.data.find("Subject: " + subject + "\r\n") != std::string::npos;
    });
  }
  // Whether the server has the message within 60 s.
  bool awaitArrival(const std::string& subject) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (arrived(subject) == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return arrived(subject) > 0;
  }
  std::optional<OutboxStatus> statusOf(const Uuid& jobID) {
    for (const auto& job : loop.run([&] { return coordinator->loadOutboxJobs(10); }))
      if (job.id == jobID) return job.status;
    return std::nullopt;
  }
  // Whether the job reaches `status` within 60 s.
  bool awaitStatus(const Uuid& jobID, OutboxStatus status) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (statusOf(jobID) != status && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return statusOf(jobID) == status;
  }
  void freezeNodeA() { ASSERT_TRUE(nodeAFrozen.freeze(socks.process().pid())); }
  void thawNodeA() { ASSERT_TRUE(nodeAFrozen.thaw()); }

  static constexpr const char* kBob = "bob@example.test";
  MicrosocksServer nodeB{temp.path()};
  FrozenProcesses nodeAFrozen;
  ProxyProfile bobsNode;
  MailAccount bob;
  std::optional<RoadOutboxDrain> drain;
};

// Alice's node freezes before her message leaves: her attempt waits on it, and Bob's mail, queued before and after
// hers, leaves through his own node meanwhile. Once her node runs again her message leaves too, once.
TEST_F(TwoNodesRoadTest, ANodeFrozenBeforeTheMessageLeftHoldsNoOtherAccountsMail) {
  ASSERT_NO_FATAL_FAILURE(freezeNodeA());
  const auto before = establishedClientsOf(socks.port());
  const auto alices = send(account, "Alice through a frozen node");
  ASSERT_TRUE(awaitStatus(alices, OutboxStatus::sending)) << "the drain never took Alice's message";
  ASSERT_TRUE(awaitNodeReachedSince(before)) << "Alice's attempt never reached her node";
  send(bob, "Bob first");
  EXPECT_TRUE(awaitArrival("Bob first")) << "Bob's mail waits for Alice's node\n" << smtp.logText();
  send(bob, "Bob second");
  EXPECT_TRUE(awaitArrival("Bob second")) << smtp.logText();
  EXPECT_EQ(statusOf(alices), OutboxStatus::sending);
  EXPECT_EQ(arrived("Alice through a frozen node"), 0);

  ASSERT_NO_FATAL_FAILURE(thawNodeA());
  EXPECT_TRUE(awaitStatus(alices, OutboxStatus::sent));
  EXPECT_EQ(arrived("Alice through a frozen node"), 1);
  EXPECT_EQ(arrived("Bob first"), 1);
  EXPECT_EQ(arrived("Bob second"), 1);
}

class TwoNodesHeldAnswerRoadTest : public TwoNodesRoadTest {
 protected:
  TwoNodesHeldAnswerRoadTest() : TwoNodesRoadTest(SmtpTestServerOptions::Hold::afterDataEnd) {}
};

// Alice's node freezes while her attempt waits for the server's answer to the end of her data (the server took the
// message and answered, the answer stuck in the node): Bob's mail leaves through his node meanwhile, and once her
// node runs again her attempt hears the answer and her message stays sent, once.
TEST_F(TwoNodesHeldAnswerRoadTest, ANodeFrozenWhileTheAnswerToTheDataIsAwaitedHoldsNoOtherAccountsMail) {
  const auto alices = send(account, "Alice awaiting the answer");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!smtp.isHolding() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(smtp.isHolding()) << "Alice's data never reached its end\n" << smtp.logText();
  ASSERT_NO_FATAL_FAILURE(freezeNodeA());
  smtp.release();
  ASSERT_TRUE(awaitArrival("Alice awaiting the answer")) << smtp.logText();

  send(bob, "Bob meanwhile");
  EXPECT_TRUE(awaitArrival("Bob meanwhile")) << "Bob's mail waits for Alice's node\n" << smtp.logText();
  EXPECT_EQ(statusOf(alices), OutboxStatus::sending)
      << smtp.logText() << "\nnode A: " << processEntry(socks.process().pid()).value_or(ProcessEntry{}).state;

  ASSERT_NO_FATAL_FAILURE(thawNodeA());
  EXPECT_TRUE(awaitStatus(alices, OutboxStatus::sent));
  EXPECT_EQ(arrived("Alice awaiting the answer"), 1);
  EXPECT_EQ(arrived("Bob meanwhile"), 1);
}

// The same road with the account on the Clash node "Clash B" of the test engine, which relays through the microsocks
// node: what freezes is the engine's upstream, so the engine itself still takes the relay's connections.
class ClashNodeRoadTest : public CoordinatorMailRoadTest {
 protected:
  ClashNodeRoadTest() {
    std::filesystem::create_directories(importFolder);
    std::ofstream(importFolder / "nodes.yaml")
        << "proxies:\n  - {name: 'Clash B', type: socks5, server: 127.0.0.1, port: " << socks.port() << "}\n";
    manager = ProxyRuntimeManager::create(
        loop.executor(), std::make_shared<PortAllocator>(randomAccountBasePort()),
        MihomoProcessController::create(loop.executor(), MihomoLocator{{FAKE_PROXY_ENGINE_PATH}},
                                        {importFolder.string()}),
        (temp.path() / "engine-runtime").string(), forwarder);
    // The engine's delay test opens its connection through the node to a server on loopback.
    manager->setNodeCheck("http://127.0.0.1:" + std::to_string(smtp.port()) + "/", std::chrono::seconds(2));
    profile.name = "nodes";
    profile.source = ProxySource::clashFile((importFolder / "nodes.yaml").string());
    profile.availableNodes = {{"Clash B", "socks5"}};
    profile.activeNodeName = "Clash B";
  }
  void SetUp() override {
    CoordinatorMailRoadTest::SetUp();
    account.proxyBinding = AccountProxyBinding{profile.id, profile.name, "Clash B", "socks5", std::nullopt};
    loop.run([&] { return accounts->saveAccount(account); });
  }

  MailWorkspaceRefreshStatus syncInbox() {
    return loop.run([&] { return coordinator->syncMailbox(account, "INBOX", false); }).status;
  }

  std::filesystem::path importFolder = temp.path() / "proxy-profiles";
};

// The engine's upstream frozen: the engine answers the relay and then says nothing, as the mail server would. The
// engine's own delay test of the node tells them apart, so the sync, the account's state and the outbox row name
// the node; once the node runs again the account carries mail again without being asked.
TEST_F(ClashNodeRoadTest, AFrozenClashNodeIsNamedAndUsedAgainOnceItRuns) {
  RoadOutboxDrain drain(loop, outbox, coordinator);
  PostedStatuses posted(account.id);
  ASSERT_TRUE(std::holds_alternative<MailWorkspaceRefreshStatus::Synced>(syncInbox().value()));
  forgetTheRoute();
  FrozenProcesses frozenNode;
  ASSERT_TRUE(frozenNode.freeze(socks.process().pid()));

  const std::string dead = "Proxy “Clash B” does not answer";
  const auto frozen = whileFrozen(true, [&] { return syncInbox(); });
  const auto* fallback = std::get_if<MailWorkspaceRefreshStatus::CacheFallback>(&frozen.value());
  ASSERT_TRUE(fallback) << "the sync did not fall back to the cache";
  EXPECT_EQ(fallback->reason.displayText(), dead);
  EXPECT_EQ(posted.last(), dead);

  // The node is called silent: a send starts the engine, asks it, and is not tried through the node.
  forgetTheRoute();
  const auto job = sendAndAwaitItsFirstFailure(false);
  ASSERT_TRUE(job) << "no attempt was recorded";
  EXPECT_EQ(OutboxListViewModel::waitingWords(*job), "Waiting for proxy “Clash B”");
  EXPECT_EQ(posted.last(), dead);
  loop.run([&] { return coordinator->deleteOutboxJob(job->id); });

  // The node runs again: with nobody asking, the account carries mail again and every window hears it.
  ASSERT_TRUE(frozenNode.thaw());
  EXPECT_TRUE(posted.awaitLast("synced", std::chrono::seconds(60))) << posted.last();
  EXPECT_TRUE(std::holds_alternative<MailWorkspaceRefreshStatus::Synced>(syncInbox().value()));
}

// A route that fails behind a node that answers gives no sign when it works again: the mail server stopped behind a
// manual node, or a Clash node's own server stopped behind its engine. Once the server or the node is back, the
// account carries mail again with nobody asking, and every window hears it.
TEST_F(CoordinatorMailRoadTest, AMailServerBackBehindItsNodeIsUsedAgainWithoutBeingAsked) {
  nameTheNode("Node A");
  PostedStatuses posted(account.id);
  forgetTheRoute();
  dovecot.stop();
  const auto failed = loop.run([&] { return coordinator->syncMailbox(account, "INBOX", false); });
  ASSERT_FALSE(std::holds_alternative<MailWorkspaceRefreshStatus::Synced>(failed.status.value()));
  ASSERT_EQ(posted.last(), "Proxy “Node A” cannot reach the mail server imap.test");

  dovecot.start();
  EXPECT_TRUE(posted.awaitLast("synced", std::chrono::seconds(60))) << posted.last();
}

TEST_F(ClashNodeRoadTest, AStoppedClashNodeThatComesBackIsUsedAgainWithoutBeingAsked) {
  PostedStatuses posted(account.id);
  socks.process().stop();
  ASSERT_FALSE(std::holds_alternative<MailWorkspaceRefreshStatus::Synced>(syncInbox().value()));
  ASSERT_EQ(posted.last(), "Proxy “Clash B” cannot reach the mail server imap.test");

  socks.restart();
  EXPECT_TRUE(posted.awaitLast("synced", std::chrono::seconds(60))) << posted.last();
}

}  // namespace
}  // namespace tolvanic
