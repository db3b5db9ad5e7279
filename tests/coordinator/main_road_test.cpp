// The main road end to end on real peers, through the workspace loader the main window holds: an account saved
// from a draft bound to a manual SOCKS5 node (microsocks), its INBOX refreshed from Dovecot through the route, the
// first page and a message answered from the SQLite store, a body fetched, the message marked read on the server, a
// message sent that aiosmtpd receives, the diagnostics snapshot, and the account's deletion, after which no
// listener, no IMAP session and no row of it is left.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "coordinator/support/coordinator_road.h"
#include "coordinator/support/outbox_drain_road.h"
#include "coordinator/coordinator_workspace_loading.h"
#include "diagnostics/diagnostics_sanitizer.h"

namespace tolvanic {
namespace {

using Clock = std::chrono::system_clock;

class CoordinatorMainRoad : public CoordinatorRoad {
 protected:
  std::shared_ptr<OutboxRepository> outbox = std::make_shared<OutboxRepository>(database.writer);
  std::unique_ptr<CoordinatorWorkspaceLoading> workspace;

  void SetUp() override {
    CoordinatorRoad::SetUp();
    workspace = std::make_unique<CoordinatorWorkspaceLoading>(coordinator);
  }
};

DovecotServer::SeededMessage seeded(int n, Clock::time_point receivedAt) {
  const auto id = std::to_string(n);
  return {"From: Carol Example <carol@example.test>\r\nTo: alice@example.test\r\nSubject: Road " + id +
              "\r\nMessage-ID: <road-" + id +
              "@example.test>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nBody " + id +
              ".\r\n",
          receivedAt, ""};
}

TEST_F(CoordinatorMainRoad, SaveRefreshQueryReadMarkSendAndDeleteLeavingNothingBehind) {
  // Saved from a draft bound to the manual node: proven on the network first.
  ASSERT_EQ(save(draft(dovecot.password(), false)), nullptr);
  const MailboxKey inboxKey(accountID, MailboxNamespaceKind::personal, "INBOX");

  // New mail arrives; the INBOX is refreshed through the route.
  const auto now = Clock::now();
  dovecot.seedInbox({seeded(1, now - std::chrono::minutes(20)), seeded(2, now - std::chrono::minutes(10))});
  const auto inboxTarget = MailboxTarget::physical(inboxKey);
  const auto refreshed = loop.run([&] { return workspace->refreshPhysicalMailbox(inboxTarget, CancellationToken()); });
  EXPECT_EQ(refreshed.status, MailWorkspaceRefreshStatus::synced());
  EXPECT_EQ(refreshed.messages.size(), 3u);
  const auto session = proxySession();
  ASSERT_TRUE(session);
  const int imapPort = session->tunnels.at(MailProtocol::imap).localPort;
  EXPECT_TRUE(accepts(imapPort));
  EXPECT_TRUE(hasMailSession());

  // The first page, newest first, from the store.
  const MessageQuery firstPage(AccountScope::account(accountID), MailboxTarget::physical(inboxKey), std::nullopt,
                               MessageFilter::none, MessageSort::newestFirst, std::nullopt, 2);
  const auto page = loop.run([&] { return workspace->queryMessages(firstPage, CancellationToken()); });
  ASSERT_EQ(page.items.size(), 2u);
  EXPECT_EQ(page.items[0].summary.subject, "Road 2");
  EXPECT_EQ(page.items[1].summary.subject, "Road 1");
  EXPECT_TRUE(page.nextCursor.has_value());
  const auto item =
      loop.run([&] { return workspace->loadMessageItem(page.items[0].summary.key, CancellationToken()); });
  ASSERT_TRUE(item.has_value());
  EXPECT_EQ(item->summary.messageID, "<road-2@example.test>");

  // The body through the route, then the message marked read on the server.
  const auto key = page.items[0].summary.key;
  const auto body = loop.run([&] { return workspace->fetchKeyedMessageBody(key, CancellationToken()); });
  ASSERT_TRUE(body.textBody);
  EXPECT_NE(body.textBody->find("Body 2."), std::string::npos);
  auto other = otherClient();
  EXPECT_FALSE(listing(*other, "INBOX")["<road-2@example.test>"].hasFlag("\\Seen"));
  loop.run([&] { return workspace->mutateMessage(key, MessageMutation::markRead, CancellationToken()); });
  EXPECT_TRUE(listing(*other, "INBOX")["<road-2@example.test>"].hasFlag("\\Seen"));

  // A message sent: queued, delivered by the drain through the node, received by the SMTP server.
  RoadOutboxDrain drain(loop, outbox, coordinator);
  ComposeDraft compose;
  compose.to = {"bob@example.test"};
  compose.subject = "Main road";
  compose.body = "Sent through the node.\n";
  loop.run([&] { return coordinator->sendMessage(accountID, compose); });
  ASSERT_TRUE(drain.waitUntilEmptied(std::chrono::seconds(60))) << smtp.logText();
  const auto received = smtp.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].recipients, compose.to);
  EXPECT_NE(received[0].data.find("Subject: Main road"), std::string::npos);

  // The catalogue refreshed, then the snapshot: the INBOX carries the stored UIDVALIDITY, the real client's
  // command queue is empty, the address is masked, the refresh left no warning.
  const auto catalogue = loop.run([&] { return workspace->refreshMailboxCatalog(accountID, CancellationToken()); });
  ASSERT_TRUE(std::holds_alternative<MailboxCatalogRefreshStatus::Refreshed>(catalogue.status.value()));
  const auto snapshot = loop.run([&] { return coordinator->operationalDiagnosticsSnapshot(); });
  ASSERT_EQ(snapshot.accounts.size(), 1u);
  const auto& diagnostics = snapshot.accounts[0];
  EXPECT_EQ(diagnostics.maskedEmailAddress, DiagnosticsSanitizer::maskEmailAddress(dovecot.user()));
  EXPECT_EQ(diagnostics.lifecycleStateDescription, "active");
  EXPECT_EQ(diagnostics.commandGateQueueDepth, 0);
  const auto inbox = std::find_if(diagnostics.mailboxes.begin(), diagnostics.mailboxes.end(),
                                  [](const MailboxDiagnostics& m) { return m.rawMailboxPath == "INBOX"; });
  ASSERT_NE(inbox, diagnostics.mailboxes.end());
  EXPECT_EQ(inbox->uidValidity, page.items[0].summary.key.uidValidity());
  EXPECT_TRUE(inbox->lastReconciledAt.has_value());
  EXPECT_TRUE(diagnostics.discoveryWarnings.empty());

  // Deleted: no row, no IMAP session, no route and no listener are left.
  loop.run([&] { return workspace->deleteAccount(accountID, CancellationToken()); });
  EXPECT_EQ(rowsOfAccount(), 0);
  EXPECT_FALSE(hasMailSession());
  EXPECT_FALSE(proxySession());
  EXPECT_FALSE(accepts(imapPort));
  EXPECT_TRUE(credentials->contents().empty());
}

}  // namespace
}  // namespace tolvanic
