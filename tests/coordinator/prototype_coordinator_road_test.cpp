// Saving and deleting an account on the real road: Dovecot and aiosmtpd behind a manual SOCKS5 node (microsocks)
// prepared by the proxy runtime manager, the real account client and sync coordinator, and a real SQLite store.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "coordinator/support/coordinator_road.h"

namespace tolvanic {
namespace {

using CoordinatorRoadTest = CoordinatorRoad;

// Follows one account through save and deletion, and through saves that fail at login. After each
// outcome the tests look for traces in the database rows, the credential store, the mail session
// and the proxy session. In the first test the tunnel port must be read while the proxy session
// exists, because it is probed again after deletion.
TEST_F(CoordinatorRoadTest, GoodPasswordSavesThroughTheNodeAndDeletionLeavesNothingBehind) {
  ASSERT_EQ(save(draft(dovecot.password(), false)), nullptr);

  const auto stored = loop.run([&] { return store->loadAccount(accountID); });
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->credentialReference, "account:" + dovecot.user());
  EXPECT_EQ(credentials->contents(),
            (std::map<std::string, std::string>{{stored->credentialReference, dovecot.password()}}));
  EXPECT_EQ(loop.run([&] { return messages->loadMailboxMessages(accountID, "INBOX"); }).size(), 1u);
  EXPECT_TRUE(hasMailSession());
  const auto session = proxySession();
  ASSERT_TRUE(session);
  const int imapPort = session->tunnels.at(MailProtocol::imap).localPort;
  EXPECT_TRUE(accepts(imapPort));

  loop.run([&] { return coordinator->deleteAccount(accountID); });
  EXPECT_EQ(rowsOfAccount(), 0);
  // The query selects the generation itself, not a row count, so the 1 is the final generation
  // that the deletion recorded.
  EXPECT_EQ(count("SELECT final_generation FROM account_deletion_tombstones WHERE account_id = ?"), 1);
  EXPECT_TRUE(credentials->contents().empty());
  EXPECT_FALSE(hasMailSession());
  EXPECT_FALSE(proxySession());
  EXPECT_FALSE(accepts(imapPort));
  EXPECT_EQ(registry->state(accountID), std::nullopt);
}

TEST_F(CoordinatorRoadTest, WrongPasswordOfANewAccountFailsAtLoginAndLeavesNothing) {
  EXPECT_NE(save(draft("not-the-password", false)), nullptr);
  EXPECT_EQ(rowsOfAccount(), 0);
  // A failed first save must not leave a tombstone, since the same account id may be saved again.
  EXPECT_EQ(count("SELECT COUNT(*) FROM account_deletion_tombstones WHERE account_id = ?"), 0);
  EXPECT_TRUE(credentials->contents().empty());
  EXPECT_FALSE(hasMailSession());
  EXPECT_FALSE(proxySession());
}

// A save that trusted the open session would accept the wrong password, so the test connects first
// and then expects the second save to fail. The old secret and the whole stored record must
// survive it.
TEST_F(CoordinatorRoadTest, ChangedPasswordIsTriedEvenWhileTheAccountIsConnected) {
  ASSERT_EQ(save(draft(dovecot.password(), false)), nullptr);
  ASSERT_TRUE(hasMailSession());
  const auto before = loop.run([&] { return store->loadAccount(accountID); });

  EXPECT_NE(save(draft("not-the-password", true)), nullptr);
  EXPECT_EQ(credentials->contents(),
            (std::map<std::string, std::string>{{before->credentialReference, dovecot.password()}}));
  EXPECT_EQ(loop.run([&] { return store->loadAccount(accountID); }), before);

  // The stored secret still works.
  ASSERT_EQ(save(draft(" ", true)), nullptr);
  EXPECT_TRUE(hasMailSession());
}

}  // namespace
}  // namespace tolvanic
