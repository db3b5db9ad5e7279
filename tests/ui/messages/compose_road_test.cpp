// A message written in the compose form on the real road: the form's model hands it to the coordinator over a real
// SQLite store, the outbox drain delivers it through the manual node to aiosmtpd, and it arrives there once.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "coordinator/support/coordinator_road.h"
#include "coordinator/support/outbox_drain_road.h"
#include "store/outbox_repository.h"
#include "ui/messages/compose_view.h"
#include "ui/support/qt_test_app.h"
#include "ui/support/qt_widgets_test_app.h"

namespace tolvanic {
namespace {

class ComposeRoadTest : public CoordinatorRoad {
 protected:
  ComposeRoadTest() { qtWidgetsTestApp(); }
  std::shared_ptr<OutboxRepository> outbox = std::make_shared<OutboxRepository>(database.writer);
};

TEST_F(ComposeRoadTest, SendFromTheFormArrivesAtTheServerOnce) {
  ASSERT_EQ(save(draft(dovecot.password(), false)), nullptr);
  RoadOutboxDrain drain(loop, outbox, coordinator);
  const auto accounts = loop.run([&] { return coordinator->loadAccounts(); });
  ASSERT_EQ(accounts.size(), 1u);

  GuiExecutorContext gui;
  int sentCalls = 0;
  ComposeView view(ComposeContext(), ComposeFromScope::current(accountID), accounts, coordinator, gui.executor(),
                   [&] { ++sentCalls; });
  view.show();
  QTest::keyClicks(view.findChild<QLineEdit*>("toField"), "\"Doe, Jane\" <jane@example.test>, bob@example.test");
  QTest::keyClicks(view.findChild<QLineEdit*>("subjectField"), "  From the form ");
  QTest::keyClicks(view.findChild<QPlainTextEdit*>("bodyEditor"), "Written in the compose form.");
  auto* send = view.findChild<QPushButton*>("sendButton");
  QTest::mouseClick(send, Qt::LeftButton);
  QTest::mouseClick(send, Qt::LeftButton);  // a second press while handing over does nothing
  ASSERT_TRUE(runEventsFor(std::chrono::seconds(30), [&] { return !view.model()->isSending(); }));
  EXPECT_EQ(view.model()->sendErrorMessage(), std::nullopt);
  EXPECT_EQ(view.model()->statusMessage(), "Queued.");
  EXPECT_EQ(sentCalls, 1);
  ASSERT_TRUE(drain.waitUntilEmptied(std::chrono::seconds(60))) << smtp.logText();

  const auto jobs = loop.run([&] { return coordinator->loadOutboxJobs(10); });
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].status, OutboxStatus::sent) << jobs[0].lastError.value_or("");
  const auto received = smtp.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].mailFrom, dovecot.user());
  EXPECT_EQ(received[0].recipients, (std::vector<std::string>{"jane@example.test", "bob@example.test"}));
  EXPECT_NE(received[0].data.find("Subject: From the form\r\n"), std::string::npos) << received[0].data;
  EXPECT_NE(received[0].data.find("Written in the compose form."), std::string::npos);
}

}  // namespace
}  // namespace tolvanic
