// Deep links to a message: what the parser accepts and refuses, the round trip of every key, and the router's
// hand-over between whoever enqueues and the window that consumes.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <random>

#include "ui/mainwindow/new_mail_route.h"

namespace tolvanic {
namespace {

constexpr const char* accountText = "6F9619FF-8B86-D011-B42D-00C04FC964FF";

Uuid accountID() { return *Uuid::parse(accountText); }

// A link with the five items, each replaceable.
std::string link(std::string account = accountText, std::string ns = "personal", std::string mailbox = "INBOX",
                 std::string uidValidity = "7", std::string uid = "42") {
  return "tolvanic://message?account=" + account + "&namespace=" + ns + "&mailbox=" + mailbox +
         "&uidValidity=" + uidValidity + "&uid=" + uid;
}

std::optional<NewMailRoute> parse(const std::string& text) {
  return NewMailRoute::fromURL(QUrl(QString::fromStdString(text)));
}

MessageKey key(std::string path, std::uint32_t uidValidity, std::uint32_t uid,
               MailboxNamespaceKind kind = MailboxNamespaceKind::personal) {
  return MessageKey(MailboxKey(accountID(), kind, std::move(path)), uidValidity, uid);
}

TEST(NewMailRoute, ParsesExactlyTheLinksThatNameAMessage) {
  struct Row {
    std::string url;
    std::optional<MessageKey> expected;
  };
  const std::string lower = "6f9619ff-8b86-d011-b42d-00c04fc964ff";
  const Row rows[] = {
      {link(), key("INBOX", 7, 42)},
      {"TOLVANIC://MESSAGE?account=" + std::string(accountText) +
           "&namespace=personal&mailbox=INBOX&uidValidity=7&uid=42",
       key("INBOX", 7, 42)},
      {"tolvanic:message?account=" + std::string(accountText) + "&namespace=personal&mailbox=INBOX&uidValidity=7&uid=1",
       std::nullopt},
      {"tolvanic://mail?account=" + std::string(accountText) + "&namespace=personal&mailbox=INBOX&uidValidity=7&uid=1",
       std::nullopt},
      {"https://message?account=" + std::string(accountText) + "&namespace=personal&mailbox=INBOX&uidValidity=7&uid=1",
       std::nullopt},
      {"tolvanic://message", std::nullopt},
      {"tolvanic://message?account&namespace&mailbox&uidValidity&uid", std::nullopt},
      // The first item of a name with a value counts; an item without "=" carries none.
      {"tolvanic://message?account=&" + link().substr(19), std::nullopt},
      {"tolvanic://message?account&" + link().substr(19), key("INBOX", 7, 42)},
      {link() + "&uid=99", key("INBOX", 7, 42)},
      {link(lower), key("INBOX", 7, 42)},
      {link("{" + std::string(accountText) + "}"), std::nullopt},
      {link("6F9619FF8B86D011B42D00C04FC964FF"), std::nullopt},
      {link(accountText, "Personal"), std::nullopt},
      {link(accountText, "otherUsers"), std::nullopt},
      {link(accountText, "shared"), key("INBOX", 7, 42, MailboxNamespaceKind::shared)},
      {link(accountText, "personal", ""), std::nullopt},
      {link(accountText, "personal", "Inbox"), key("INBOX", 7, 42)},
      {link(accountText, "personal", "inBOX"), key("INBOX", 7, 42)},
      {link(accountText, "personal", "Archive%2F2024"), key("Archive/2024", 7, 42)},
      {link(accountText, "personal", "a+b"), key("a+b", 7, 42)},
      {link(accountText, "personal", "%20Sent%20"), key(" Sent ", 7, 42)},
      {link(accountText, "personal", "INBOX", "0"), std::nullopt},
      {link(accountText, "personal", "INBOX", "-0"), std::nullopt},
      {link(accountText, "personal", "INBOX", ""), std::nullopt},
      {link(accountText, "personal", "INBOX", "7", "0"), key("INBOX", 7, 0)},
      {link(accountText, "personal", "INBOX", "7", "-0"), key("INBOX", 7, 0)},
      {link(accountText, "personal", "INBOX", "7", "-1"), std::nullopt},
      {link(accountText, "personal", "INBOX", "7", "5x"), std::nullopt},
      {link(accountText, "personal", "INBOX", "7", "4294967296"), std::nullopt},
      {link(accountText, "personal", "INBOX", "7", "99999999999999999999999"), std::nullopt},
      {link(accountText, "personal", "INBOX", "7", "+"), std::nullopt},
      {link(accountText, "personal", "INBOX", "7", "%2B"), std::nullopt},
      {link(accountText, "personal", "INBOX", "7", "%207"), std::nullopt},
      {link(accountText, "personal", "INBOX", "7", "+-7"), std::nullopt},
      {link(accountText, "personal", "INBOX", "7", "+7"), key("INBOX", 7, 7)},
      {link(accountText, "personal", "INBOX", "7", "%2B7"), key("INBOX", 7, 7)},
      {link(accountText, "personal", "INBOX", "7", "007"), key("INBOX", 7, 7)},
      {link(accountText, "personal", "INBOX", "4294967295", "4294967295"), key("INBOX", 4294967295u, 4294967295u)},
      {link() + "&extra=1#fragment", key("INBOX", 7, 42)},
      {"tolvanic://message/some/path?" + link().substr(19), key("INBOX", 7, 42)},
  };
  for (const Row& row : rows) {
    const auto route = parse(row.url);
    ASSERT_EQ(route.has_value(), row.expected.has_value()) << row.url;
    if (route) {
      EXPECT_EQ(route->key, *row.expected) << row.url;
    }
  }
}

TEST(NewMailRoute, EveryKeyRoundTripsThroughItsLink) {
  const std::vector<std::string> paths = {"INBOX",     "Sent Items", "a+b",     "50% off & more#1", "Archive/2024",
                                          "Ünïcødé 📨", "=?&=",       "  lead ", "x/y\\z",           "%2B"};
  std::mt19937 random(20261215);
  for (int i = 0; i < 400; ++i) {
    const auto kind = static_cast<MailboxNamespaceKind>(random() % 3);
    const std::uint32_t uidValidity = 1 + random() % 0xFFFFFFFEu;
    const std::uint32_t uid = i % 7 == 0 ? 0 : static_cast<std::uint32_t>(random());
    const MessageKey original = key(paths[random() % paths.size()], uidValidity, uid, kind);
    const NewMailRoute route(original);
    const QUrl url = route.url();
    ASSERT_TRUE(url.isValid()) << url.toString().toStdString();
    const auto parsed = NewMailRoute::fromURL(url);
    ASSERT_TRUE(parsed) << url.toString().toStdString();
    EXPECT_EQ(*parsed, route) << url.toString().toStdString();
    // And through the text a second launch hands over.
    const auto forwarded = NewMailRoute::fromURL(QUrl(url.toString(QUrl::FullyEncoded)));
    ASSERT_TRUE(forwarded);
    EXPECT_EQ(*forwarded, route);
  }
  const QUrl sentItems = NewMailRoute(key("Sent Items", 9, 3, MailboxNamespaceKind::otherUser)).url();
  EXPECT_EQ(sentItems.toString(QUrl::FullyEncoded).toStdString(),
            "tolvanic://message?account=" + std::string(accountText) +
                "&namespace=otherUser&mailbox=Sent%20Items&uidValidity=9&uid=3");
}

TEST(NewMailNavigationRouter, HandsOverOneRequestPerMessageUntilItIsConsumed) {
  NewMailNavigationRouter router;
  QSignalSpy changes(&router, &NewMailNavigationRouter::pendingRequestChanged);
  const NewMailRoute a(key("INBOX", 7, 1));
  const NewMailRoute b(key("INBOX", 7, 2));
  EXPECT_FALSE(router.pendingRequest());

  router.consume(Uuid::random());  // idle: nothing
  EXPECT_EQ(changes.count(), 0);

  router.enqueue(a);
  ASSERT_TRUE(router.pendingRequest());
  const Uuid first = router.pendingRequest()->id;
  router.enqueue(a);  // the same message: same request, no signal
  EXPECT_EQ(router.pendingRequest()->id, first);
  EXPECT_EQ(changes.count(), 1);

  router.enqueue(b);  // another message replaces it
  ASSERT_TRUE(router.pendingRequest());
  EXPECT_EQ(router.pendingRequest()->route, b);
  EXPECT_NE(router.pendingRequest()->id, first);
  EXPECT_EQ(changes.count(), 2);
  router.consume(first);  // the replaced request's id changes nothing
  EXPECT_TRUE(router.pendingRequest());
  EXPECT_EQ(changes.count(), 2);

  router.consume(router.pendingRequest()->id);
  EXPECT_FALSE(router.pendingRequest());
  EXPECT_EQ(changes.count(), 3);

  router.enqueue(b);  // again after it was consumed: a new request
  ASSERT_TRUE(router.pendingRequest());
  EXPECT_EQ(changes.count(), 4);

  EXPECT_FALSE(router.enqueue(QUrl("tolvanic://message?uid=1")));
  EXPECT_EQ(router.pendingRequest()->route, b);
  EXPECT_TRUE(router.enqueue(a.url()));
  EXPECT_EQ(router.pendingRequest()->route, a);
  EXPECT_EQ(changes.count(), 5);
}

}  // namespace
}  // namespace tolvanic
