// The mail engine against Dovecot set up as other servers are: a personal namespace "INBOX.", folders named in
// Chinese without SPECIAL-USE, and neither MOVE nor UIDPLUS.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mail_road_fixture.h"
#include "mailengine/account_sync_coordinator.h"
#include "mailproto/imap_mailbox_name.h"
#include "store/account_repository.h"
#include "store/app_database.h"
#include "store/message_repository.h"

namespace tolvanic {
namespace {

const MailboxDescriptor* findMailbox(const MailboxDiscoveryResult& result, const std::string& path) {
  for (const auto& mailbox : result.mailboxes)
    if (mailbox.key.rawMailboxPath() == path) return &mailbox;
  return nullptr;
}

// LIST "" "INBOX.*" names the folders below INBOX but not INBOX: discovery adds it, with its counts, and says so.
TEST(MailServerVariantsRoadTest, APrefixedNamespaceStillHasItsInbox) {
  ASSERT_TRUE(resolvesToLoopback("imap.test"));
  MailRoad road(DovecotOptions{.namespacePrefix = "INBOX.", .namespaceSeparator = '.'});
  road.dovecot.seedInbox({"From: zoe@example.test\r\nSubject: one\r\n\r\nBody.\r\n"});
  road.connectDirectly();
  const auto result = road.discover();

  EXPECT_FALSE(result.isNamespaceInferred);
  EXPECT_EQ(result.warnings,
            std::vector<MailboxDiscoveryWarning>{{MailboxDiscoveryWarning::InboxMissingFromBaseListing{}}});
  ASSERT_FALSE(result.mailboxes.empty());
  const auto& inbox = result.mailboxes.front();
  EXPECT_EQ(inbox.key.rawMailboxPath(), "INBOX");
  EXPECT_EQ(inbox.role, MailboxRole::inbox);
  EXPECT_TRUE(inbox.isCanonicalForRole);
  EXPECT_TRUE(inbox.isSelectable);
  EXPECT_EQ(inbox.hierarchyDelimiter, ".");
  EXPECT_EQ(inbox.countSource, MailboxCountSource::serverStatus);
  EXPECT_EQ(inbox.messageCount, 1);

  const auto* sent = findMailbox(result, "INBOX.Sent");
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(sent->role, MailboxRole::sent);
  EXPECT_EQ(sent->displayName, "Sent");
  EXPECT_EQ(sent->parentPath, "INBOX");
}

// Without SPECIAL-USE the roles come from the names, which the server sends in modified UTF-7: they are matched and
// shown decoded, while the paths that go back into commands keep the wire form.
TEST(MailServerVariantsRoadTest, FoldersNamedInChineseKeepTheirRolesAndShowTheirNames) {
  ASSERT_TRUE(resolvesToLoopback("imap.test"));
  MailRoad road(DovecotOptions{.imapCapability = "IMAP4rev1 LITERAL+ SASL-IR ID NAMESPACE UIDPLUS MOVE IDLE",
                               .specialUseFolders = false});
  const std::vector<std::pair<std::string, MailboxRole>> folders{
      {"已发送", MailboxRole::sent},  {"草稿箱", MailboxRole::drafts}, {"垃圾邮件", MailboxRole::junk},
      {"已删除", MailboxRole::trash}, {"项目", MailboxRole::custom},   {"项目/计划", MailboxRole::custom}};
  auto other = road.otherClient();
  for (const auto& [name, role] : folders) road.loop.run([&] { return other->createMailbox(encodeMailboxName(name)); });
  road.connectDirectly();
  const auto result = road.discover();

  for (const auto& [name, role] : folders) {
    SCOPED_TRACE(name);
    const auto* mailbox = findMailbox(result, encodeMailboxName(name));
    ASSERT_NE(mailbox, nullptr) << "listed under its wire name";
    EXPECT_EQ(mailbox->role, role);
    EXPECT_EQ(mailbox->isCanonicalForRole, role != MailboxRole::custom);
    EXPECT_EQ(mailbox->countSource, MailboxCountSource::serverStatus);
  }
  EXPECT_EQ(findMailbox(result, encodeMailboxName("已发送"))->displayName, "已发送");
  const auto* plan = findMailbox(result, encodeMailboxName("项目/计划"));
  EXPECT_EQ(plan->displayName, "计划");
  EXPECT_EQ(plan->parentPath, encodeMailboxName("项目"));

  const auto sentPath =
      road.loop.run([&] { return road.client->resolveSentMailboxPath(road.account.id, CancellationToken()); });
  EXPECT_EQ(sentPath, encodeMailboxName("已发送"));
}

// On a server with neither MOVE nor UIDPLUS a move leaves its message flagged \Deleted in the source while another
// message is flagged too (a plain EXPUNGE would take that one as well): the next sync must not bring it back.
TEST(MailServerVariantsRoadTest, AMovedMessageLeftFlaggedDeletedStaysOutOfItsMailbox) {
  ASSERT_TRUE(resolvesToLoopback("imap.test"));
  MailRoad road(DovecotOptions{.imapCapability = "IMAP4rev1 LITERAL+ SASL-IR ID NAMESPACE SPECIAL-USE IDLE"});
  const auto now = std::chrono::system_clock::now();
  std::vector<DovecotServer::SeededMessage> seeded;
  for (int n = 0; n < 3; ++n) {
    const auto id = "<variant-" + std::to_string(n) + "@example.test>";
    seeded.push_back(
        {"From: zoe@example.test\r\nSubject: Seed " + std::to_string(n) + "\r\nMessage-ID: " + id + "\r\n\r\nBody.\r\n",
         now - std::chrono::hours(1 + n), ""});
  }
  road.dovecot.seedInbox(seeded);

  auto database = AppDatabase::open(road.temp.path() / AppDatabase::fileName);
  AccountRepository accounts(database.writer);
  road.loop.run([&] { return accounts.saveAccount(road.account); });
  auto repository = std::make_shared<MessageRepository>(
      database.writer, [](Uuid) -> asio::awaitable<std::optional<std::uint64_t>> { co_return 1; });
  auto sync = AccountSyncCoordinator::wired(
      road.loop.executor(), road.client, repository, [] { return Timestamp::now(); },
      [](Uuid id) -> asio::awaitable<AccountOperationToken> {
        co_return AccountOperationToken{id, 1};
      });
  auto cached = [&](const std::string& path) {
    road.loop.run([&] { return sync->syncMailboxWindow(road.account.id, path); });
    std::map<std::string, MessageKey> byId;
    for (auto& summary : road.loop.run([&] { return repository->loadMailboxMessages(road.account.id, path); }))
      byId.emplace(summary.messageID.value_or("?"), summary.key);
    return byId;
  };

  road.connectDirectly();
  const auto before = cached("INBOX");
  ASSERT_EQ(before.size(), 3u);
  auto other = road.otherClient();
  const auto onServer = road.listing(*other, "INBOX");
  road.loop.run([&] { return other->addFlags(*onServer.at("<variant-2@example.test>").uid, {"\\Deleted"}); });

  road.loop.run([&] {
    return road.client->mutateMessage(road.account.id, before.at("<variant-1@example.test>"),
                                      MessageMutation::moveToTrash, std::nullopt);
  });
  ASSERT_TRUE(road.listing(*other, "INBOX").at("<variant-1@example.test>").hasFlag("\\Deleted"))
      << "the server kept the moved message, flagged";

  const auto after = cached("INBOX");
  EXPECT_EQ(after.count("<variant-1@example.test>"), 0u) << "the moved message came back";
  EXPECT_EQ(after.count("<variant-2@example.test>"), 0u);
  EXPECT_EQ(after.count("<variant-0@example.test>"), 1u);
  EXPECT_EQ(cached("Trash").count("<variant-1@example.test>"), 1u);
}

}  // namespace
}  // namespace tolvanic
