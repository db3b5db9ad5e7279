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

}  // namespace
}  // namespace tolvanic
