// New-mail notifications against a small freedesktop notification server on a private session bus: the requests'
// texts, posts in message order, "replaces" for a message posted again, a failed post that does not stop the rest,
// escaping for a server that reads markup, a click that opens the message (and a spoofed one that does not), and
// no server at all.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <chrono>

#include "support/log_capture.h"
#include "support/private_session_bus.h"
#include "support/temp_dir.h"
#include "ui/mainwindow/new_mail_notifications.h"
#include "ui/mainwindow/new_mail_route.h"
#include "ui/support/notification_server.h"
#include "ui/support/qt_test_app.h"

namespace tolvanic {
namespace {

MessageSummary message(std::uint32_t uid, std::string subject, std::optional<std::string> name = std::nullopt,
                       std::string snippet = "") {
  MessageSummary s;
  s.key = MessageKey(
      MailboxKey(Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e").value(), MailboxNamespaceKind::personal, "INBOX"),
      7, uid);
  s.subject = std::move(subject);
  s.senderDisplayName = std::move(name);
  s.senderAddress = "sender" + std::to_string(uid) + "@example.net";
  s.snippet = std::move(snippet);
  return s;
}

const AccountDisplayMetadata account(Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e").value(), "Work",
                                     "me@example.org");

struct NotificationFixture : ::testing::Test {
  NotificationFixture() { qtTestApp(); }
  ~NotificationFixture() override { QDBusConnection::disconnectFromBus(QStringLiteral("client")); }

  std::unique_ptr<NewMailNotificationController> controller(bool frontmost = false) {
    NewMailNotificationController::Hooks hooks{[frontmost] { return frontmost; }, [this] { ++shown; }};
    return std::make_unique<NewMailNotificationController>(client, router, hooks);
  }
  // Delivers and waits for the single completion.
  void deliver(NewMailNotificationController& c, const std::vector<MessageSummary>& messages) {
    int completions = 0;
    c.deliver(account, messages, [&] { ++completions; });
    ASSERT_TRUE(runEventsUntil([&] { return completions > 0; }));
    runPendingEvents();
    EXPECT_EQ(completions, 1);
  }

  // Whether the bus answered a call of `connection` (which it does after passing on all it sent before).
  static bool passedOn(QDBusConnection connection) {
    const auto call =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"));
    return connection.call(call, QDBus::Block, 10000).type() == QDBusMessage::ReplyMessage;
  }

  TempDir folder;
  PrivateSessionBus bus{folder.path()};
  QDBusConnection client = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "client");
  NewMailNavigationRouter router;
  int shown = 0;
};

TEST(NewMailNotificationRequests, TitleBodyThreadAndRoute) {
  qtTestApp();
  struct Case {
    MessageSummary message;
    std::string title, body;
  };
  const Case cases[] = {
      {message(1, "  Plans  ", "  Ann  ", " see you \n"), "Ann", "Plans\nsee you"},
      {message(2, " \n", "   ", "  "), "sender2@example.net", "(No Subject)"},
      {message(3, "Hi", std::nullopt, "x"), "sender3@example.net", "Hi\nx"},
  };
  for (const auto& c : cases) {
    const auto request = NewMailNotificationController::makeRequest(c.message, account);
    EXPECT_EQ(request.title, c.title);
    EXPECT_EQ(request.body, c.body);
    EXPECT_EQ(request.subtitle, "Work");
    EXPECT_EQ(request.threadIdentifier, "0F8FAD5B-D9CB-469F-A165-70867728950E");
    EXPECT_EQ(request.identifier, "tolvanic.new-mail." + c.message.key.id());
    EXPECT_EQ(NewMailRoute::fromURL(request.route), NewMailRoute(c.message.key));
  }
}

TEST_F(NotificationFixture, PostsInOrderAndReplacesAMessagePostedAgain) {
  NotificationServer server(bus.address(), false);
  auto c = controller();
  deliver(*c, {message(1, "One"), message(2, "Two"), message(3, "Three")});
  ASSERT_EQ(server.posted.size(), 3u);
  EXPECT_EQ(server.posted[0].summary, "sender1@example.net");
  EXPECT_EQ(server.posted[0].body, "Work\nOne");
  EXPECT_EQ(server.posted[1].body, "Work\nTwo");
  EXPECT_EQ(server.posted[2].body, "Work\nThree");
  EXPECT_EQ(server.posted[0].replaces, 0u);
  EXPECT_EQ(server.posted[0].actions.first(), "default");

  deliver(*c, {message(2, "Two again")});
  ASSERT_EQ(server.posted.size(), 4u);
  EXPECT_EQ(server.posted[3].replaces, 102u);
}

TEST_F(NotificationFixture, DeliveriesHandedInTogetherGoOutInTurn) {
  // Two syncs that end together: the second event's notifications wait for the first event's.
  NotificationServer server(bus.address(), false);
  auto c = controller();
  std::vector<int> completions;
  c->deliver(account, {message(1, "One"), message(2, "Two")}, [&] { completions.push_back(1); });
  c->deliver(account, {message(3, "Three")}, [&] { completions.push_back(2); });
  ASSERT_TRUE(runEventsUntil([&] { return completions.size() == 2; }));
  runPendingEvents();
  EXPECT_EQ(completions, (std::vector<int>{1, 2}));
  ASSERT_EQ(server.posted.size(), 3u);
  EXPECT_EQ(server.posted[1].body, "Work\nTwo");
  EXPECT_EQ(server.posted[2].body, "Work\nThree");
}

TEST_F(NotificationFixture, AFailedPostIsLoggedAndTheRestStillGoOut) {
  NotificationServer server(bus.address(), false);
  server.failCall = 2;
  auto c = controller();
  LogCapture log;
  deliver(*c, {message(1, "One"), message(2, "Two"), message(3, "Three")});
  ASSERT_EQ(server.posted.size(), 2u);
  EXPECT_EQ(server.posted[1].body, "Work\nThree");
  EXPECT_EQ(log.lines(), std::vector<std::string>{"app error: new-mail notification delivery failed: refused"});
}

TEST_F(NotificationFixture, MarkupServersGetEscapedTextAndPlainOnesTheTextAsIs) {
  for (const bool markup : {true, false}) {
    NotificationServer server(bus.address(), markup);
    auto c = controller();
    c->requestAuthorizationIfNeeded(true);
    ASSERT_TRUE(runEventsUntil([&] { return server.capabilityCalls == 1 && c->escapesMarkup() == markup; }));
    deliver(*c, {message(1, "<b>Sale</b> & <a href=\"https://x.test\">more</a>")});
    ASSERT_EQ(server.posted.size(), 1u);
    EXPECT_EQ(server.posted[0].body, markup
                                         ? "Work\n&lt;b&gt;Sale&lt;/b&gt; &amp; &lt;a href=&quot;https://x.test&quot;"
                                           "&gt;more&lt;/a&gt;"
                                         : "Work\n<b>Sale</b> & <a href=\"https://x.test\">more</a>");
  }
}

TEST_F(NotificationFixture, AClickOpensTheMessageAndRaisesTheWindowOnlyFromTheService) {
  NotificationServer server(bus.address(), false);
  auto c = controller();
  deliver(*c, {message(1, "One"), message(2, "Two")});
  ASSERT_EQ(server.lastID, 102u);

  // Another program on the bus sends the same signal: not the service, so nothing opens.
  QDBusConnection spoofer = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "spoofer");
  server.emitSignal(spoofer, "ActionInvoked", {101u, QStringLiteral("default")});
  // Once the bus has answered the spoofer it has passed its signal on: what the service sends from now on reaches
  // the controller after it, so the service's own click below is heard after the spoofed one was.
  ASSERT_TRUE(passedOn(spoofer));
  QDBusConnection::disconnectFromBus("spoofer");

  server.emitSignal(server.connection, "ActionInvoked", {101u, QStringLiteral("dismiss")});
  server.emitSignal(server.connection, "ActionInvoked", {102u, QStringLiteral("default")});
  const auto opened = [&](std::uint32_t uid) {
    return router.pendingRequest() && router.pendingRequest()->route == NewMailRoute(message(uid, "").key);
  };
  ASSERT_TRUE(runEventsUntil([&] { return opened(2); }));
  EXPECT_EQ(shown, 1) << "the spoofed click opened its message too";

  // Once closed, a notification's id means nothing any more; a click on the one still open, sent after, is heard
  // after it.
  router.consume(router.pendingRequest()->id);
  server.emitSignal(server.connection, "NotificationClosed", {101u, 2u});
  server.emitSignal(server.connection, "ActionInvoked", {101u, QStringLiteral("default")});
  server.emitSignal(server.connection, "ActionInvoked", {102u, QStringLiteral("default")});
  ASSERT_TRUE(runEventsUntil([&] { return opened(2); }));
  EXPECT_EQ(shown, 2) << "the closed one opened";
}

// A desktop that never reports a closed notification: the controller remembers only the latest posts, so the
// oldest one's click and "replaces" are forgotten while the newer ones still work.
TEST_F(NotificationFixture, OnlyTheLatestPostsAreRemembered) {
  NotificationServer server(bus.address(), false);
  auto c = controller();
  const std::uint32_t count = NewMailNotificationController::rememberedNotifications + 1;
  std::vector<MessageSummary> messages;
  for (std::uint32_t uid = 1; uid <= count; ++uid) messages.push_back(message(uid, "Message"));
  deliver(*c, messages);
  ASSERT_EQ(server.lastID, 100u + count);

  // The click on the oldest post is heard before the click on the next, sent after it on the same connection.
  server.emitSignal(server.connection, "ActionInvoked", {101u, QStringLiteral("default")});
  server.emitSignal(server.connection, "ActionInvoked", {102u, QStringLiteral("default")});
  ASSERT_TRUE(runEventsUntil(
      [&] { return router.pendingRequest() && router.pendingRequest()->route == NewMailRoute(message(2, "").key); }));
  EXPECT_EQ(shown, 1) << "the oldest post is remembered";

  deliver(*c, {message(1, "Again"), message(3, "Again")});
  ASSERT_EQ(server.posted.size(), count + 2);
  EXPECT_EQ(server.posted[count].replaces, 0u);
  EXPECT_EQ(server.posted[count + 1].replaces, 103u);
}

TEST_F(NotificationFixture, NothingIsPostedWhileFrontmostAndNoServerEndsPromptly) {
  {
    NotificationServer server(bus.address(), false);
    auto c = controller(true);
    deliver(*c, {message(1, "One")});
    EXPECT_TRUE(server.posted.empty());
  }
  auto c = controller();
  LogCapture log;
  const auto started = std::chrono::steady_clock::now();
  deliver(*c, {message(1, "One"), message(2, "Two")});
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  EXPECT_EQ(log.lines().size(), 2u);
}

}  // namespace
}  // namespace tolvanic
