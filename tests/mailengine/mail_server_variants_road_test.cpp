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

}  // namespace
}  // namespace tolvanic
