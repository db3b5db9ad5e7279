// The account client on the real road: a manual SOCKS5 node (microsocks) prepared by the proxy runtime manager,
// the factory's clients dialling its loopback listeners, Dovecot verified as "imap.test" and aiosmtpd as
// "smtp.test".

#include "mail_road_fixture.h"

#include "async/attempt.h"
#include "async/task.h"
#include "support/eventually.h"

namespace tolvanic {
namespace {

namespace fs = std::filesystem;

using MailEngineRoadTest = MailRoadFixture;

TEST_F(MailEngineRoadTest, DiscoversRolesAndSendsThroughTheManualNode) {
  connect();
  const auto result = discover();
  EXPECT_EQ(result.accountID, account.id);
  EXPECT_FALSE(result.isNamespaceInferred);
  EXPECT_TRUE(std::count(result.capabilities.begin(), result.capabilities.end(), "SPECIAL-USE"));
  auto find = [&](const std::string& path) -> const MailboxDescriptor* {
    for (const auto& mailbox : result.mailboxes)
      if (mailbox.key.rawMailboxPath() == path) return &mailbox;
    return nullptr;
  };
  const std::vector<std::pair<std::string, MailboxRole>> expected{
      {"INBOX", MailboxRole::inbox}, {"Sent", MailboxRole::sent}, {"Drafts", MailboxRole::drafts},
      {"Trash", MailboxRole::trash}, {"Junk", MailboxRole::junk}, {"Archive", MailboxRole::archive},
  };
  for (const auto& [path, role] : expected) {
    SCOPED_TRACE(path);
    const auto* mailbox = find(path);
    ASSERT_NE(mailbox, nullptr);
    EXPECT_EQ(mailbox->role, role);
    EXPECT_TRUE(mailbox->isCanonicalForRole);
    EXPECT_TRUE(mailbox->isSelectable);
    EXPECT_EQ(mailbox->countSource, MailboxCountSource::serverStatus);
    EXPECT_EQ(mailbox->messageCount, 0);
  }
  EXPECT_EQ(find("Sent")->roleSource, MailboxRoleSource::specialUse);

  OutgoingMessage message;
  message.subject = "Through the node";
  message.textBody = "Hello over SOCKS5.";
  message.fromAddress = account.emailAddress;
  message.toAddresses = {"bob@example.test"};
  loop.run([&] { return client->send(account.id, message); });
  const auto received = smtp.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_TRUE(received[0].overTls);
  EXPECT_EQ(received[0].user, account.emailAddress);
  EXPECT_EQ(received[0].recipients, (std::vector<std::string>{"bob@example.test"}));
  EXPECT_NE(received[0].data.find("Subject: Through the node"), std::string::npos);
}

TEST_F(MailEngineRoadTest, NewEpochOrADroppedConnectionLeadsToNewConnections) {
  connect();
  connect();
  EXPECT_EQ(factory->receivers.size(), 1u) << "same endpoints and epoch: the session is kept";

  loop.run([&] { return manager->advanceRuntimeEpoch(account.id); });
  connect();
  ASSERT_EQ(factory->receivers.size(), 2u);
  EXPECT_FALSE(connected(0)) << "the old session's connections are closed";
  EXPECT_TRUE(connected(1));
  EXPECT_FALSE(discover().mailboxes.empty());

  // The server side goes away; the route and its epoch stay as they were.
  ASSERT_GT(killImapSessions(dovecot.process().pid()), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (connected(1)) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the client never saw the server close";
    std::this_thread::yield();
  }
  connect();
  ASSERT_EQ(factory->receivers.size(), 3u) << "a session with a closed connection is replaced";
  EXPECT_FALSE(discover().mailboxes.empty());
}

// The server drops the account's IMAP session; two operations meet the closed connection and reconnect at once, as
// a body fetch and a mark-as-read do: one connect serves both, with one sign-in at the server.
TEST_F(MailEngineRoadTest, OperationsThatReconnectAtOnceShareOneSignIn) {
  const auto tunnels = loop.run([&] { return manager->prepareSession(account, profile, std::nullopt); });
  const auto epoch = loop.run([&] { return manager->runtimeEpoch(account.id); });
  loop.run([&] { return client->connect(account, tunnels, epoch); });
  ASSERT_GT(killImapSessions(dovecot.process().pid()), 0);
  ASSERT_TRUE(testing::eventually([&] { return !connected(0); })) << "the client never saw the server close";
  const int signInsBefore = dovecot.signIns(dovecot.user());

  // An operation as the coordinator runs it: once more over a new connection when the first meets a closed one.
  const CancellationToken never;
  auto operation = [&](std::string mailbox) -> asio::awaitable<std::uint32_t> {
    auto first = client->selectMailboxStatus(account.id, mailbox, never);
    auto tried = co_await attempt(std::move(first));
    if (!tried.error) co_return tried.value->uidValidity;
    co_await client->connect(account, tunnels, epoch, never);
    const auto status = co_await client->selectMailboxStatus(account.id, mailbox, never);
    co_return status.uidValidity;
  };
  auto both = [&]() -> asio::awaitable<std::vector<std::uint32_t>> {
    auto inbox = spawn(loop.executor(), never, [&] { return operation("INBOX"); });
    auto archive = spawn(loop.executor(), never, [&] { return operation("Archive"); });
    std::vector<std::uint32_t> validities;
    validities.push_back(co_await inbox.result());
    validities.push_back(co_await archive.result());
    co_return validities;
  };
  const auto validities = loop.run(both);
  EXPECT_NE(validities.at(0), 0u);
  EXPECT_NE(validities.at(1), 0u);
  EXPECT_EQ(factory->receivers.size(), 2u) << "the two reconnects did not share one connect";
  EXPECT_TRUE(connected(1));

  // A sign-in of another client after both: once the server logged it, it has logged theirs.
  auto other = otherClient();
  EXPECT_TRUE(testing::eventually([&] { return dovecot.signIns(dovecot.user()) >= signInsBefore + 2; }));
  EXPECT_EQ(dovecot.signIns(dovecot.user()), signInsBefore + 2) << dovecot.logText();
}

}  // namespace
}  // namespace tolvanic
