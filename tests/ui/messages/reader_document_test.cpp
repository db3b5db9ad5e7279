#include "ui/messages/reader_document.h"

#include <gtest/gtest.h>

#include <unicode/timezone.h>

namespace tolvanic {
namespace {

using Doc = MessageDetailDocument;

const std::string& head() { return Doc::sharedHead(); }

std::string frame(const std::string& content) {
  return "<!DOCTYPE html>\n<html><head>" + head() + "</head>\n<body data-tolvanic-message=\"true\">" + content +
         "</body></html>";
}

MessageBody body(std::optional<std::string> html, std::optional<std::string> text) {
  MessageBody result;
  result.htmlBody = std::move(html);
  result.textBody = std::move(text);
  return result;
}

MessageKey key(std::string path, std::uint32_t uid) {
  return MessageKey(MailboxKey(Uuid(), MailboxNamespaceKind::personal, std::move(path)), 9, uid);
}

MailWorkspaceConversationMessage entry(std::uint32_t uid, std::optional<std::string> displayName, std::string address,
                                       std::optional<MessageBody> content) {
  MailWorkspaceConversationMessage message;
  message.summary.key = key("INBOX", uid);
  message.summary.senderDisplayName = std::move(displayName);
  message.summary.senderAddress = std::move(address);
  message.summary.receivedAt = Timestamp::fromUnixSeconds(1767225600);  // 2026-01-01 00:00 UTC
  message.body = std::move(content);
  return message;
}

class ReaderDocument : public ::testing::Test {
 protected:
  // The card dates follow the system's time zone; the tests pin it.
  void SetUp() override { icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC")); }
  void TearDown() override { icu::TimeZone::adoptDefault(icu::TimeZone::detectHostTimeZone()); }
  const InterfaceLocale en{"en_US"};
};

TEST_F(ReaderDocument, SharedHeadHoldsTheMetasThePolicyAndFortySixRules) {
  const std::string prefix =
      "<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta name=\"color-scheme\" content=\"light dark\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data: cid:; style-src "
      "'unsafe-inline'; font-src data:; media-src 'none'; object-src 'none'; frame-src 'none'; connect-src 'none'; "
      "form-action 'none'; base-uri 'none'\">\n"
      "<style id=\"tolvanic-reader-style\">:root {";
  EXPECT_EQ(head().substr(0, prefix.size()), prefix);
  ASSERT_TRUE(head().ends_with("background: transparent; } }</style>"));
  EXPECT_EQ(&head(), &Doc::sharedHead());
  // Rules are "selector { ... }"; the two media blocks and the fallback block add one opening brace each.
  const auto braces = std::count(head().begin(), head().end(), '{');
  EXPECT_EQ(braces, 46 + 2 + 1 + 3);
  EXPECT_NE(head().find("content: \"\u203A\""), std::string::npos);
  // Engines without color-mix() get plain colours for the three rules that mix.
  const std::string fallback = "@supports not (color: color-mix(in srgb, red 50%, blue)) {";
  EXPECT_NE(head().find("font-size: 14.5px !important; } }\n" + fallback), std::string::npos);
}

TEST_F(ReaderDocument, WorkedExamplesAreByteExact) {
  EXPECT_EQ(Doc::singleMessageDocument(body(std::nullopt, "x<y"), AppLanguage::english),
            frame("<div class=\"tolvanic-plain-text\" dir=\"auto\">x&lt;y</div>"));
  EXPECT_EQ(Doc::singleMessageDocument(body("<p>Hi &amp; bye</p>", "ignored"), AppLanguage::english),
            frame("<p>Hi &amp; bye</p>"));
  EXPECT_EQ(Doc::singleMessageDocument(
                body("<HTML><HEAD><title>t</title></HEAD><BODY class=\"m\">x</BODY></HTML>", std::nullopt),
                AppLanguage::english),
            "<HTML><HEAD>" + head() +
                "<title>t</title></HEAD><BODY class=\"m\" data-tolvanic-message=\"true\">x</BODY></HTML>");
  EXPECT_EQ(Doc::singleMessageDocument(body("<html><body>x</body></html>", std::nullopt), AppLanguage::english),
            "<html><head>" + head() + "</head><body data-tolvanic-message=\"true\">x</body></html>");
  EXPECT_EQ(Doc::singleMessageDocument(body(" \n\t", "\u2028 "), AppLanguage::hebrew),
            frame("<div class=\"tolvanic-empty\" lang=\"he\" dir=\"rtl\">No content available</div>"));
}

TEST_F(ReaderDocument, TextBodiesAreEscapedNeverParsed) {
  const std::string text = "<script>document.title='x'</script> &amp; \"q\" 'a'";
  EXPECT_EQ(Doc::singleMessageDocument(body("   ", text), AppLanguage::english),
            frame("<div class=\"tolvanic-plain-text\" dir=\"auto\">&lt;script&gt;document.title='x'&lt;/script&gt; "
                  "&amp;amp; \"q\" 'a'</div>"));
}

TEST_F(ReaderDocument, MarkerAndHeadInjection) {
  struct Row {
    const char* html;
    std::string marked;
  };
  const Row markers[] = {
      {"<p>no body</p>", "<p>no body</p>"},
      {"<body", "<body"},
      {"<body class=\"a>b\">", "<body class=\"a data-tolvanic-message=\"true\">b\">"},
      {"<body DATA-Tolvanic-Message=\"no\">", "<body DATA-Tolvanic-Message=\"no\">"},
      {"<x><BoDy>", "<x><BoDy data-tolvanic-message=\"true\">"},
  };
  for (const Row& row : markers) EXPECT_EQ(Doc::injectMessageMarker(row.html), row.marked) << row.html;

  const Row heads[] = {
      {"<head lang=\"en\"><header>x</header>", "<head lang=\"en\">" + head() + "<header>x</header>"},
      {"<header>x</header><body>", "<header>x</header><head>" + head() + "</head><body>"},
      {"<HEAD\n>", "<HEAD\n>" + head()},
      {"<p>x", "<head>" + head() + "</head><p>x"},
  };
  for (const Row& row : heads) EXPECT_EQ(Doc::injectSharedHead(row.html), row.marked) << row.html;
  // A body start tag that never closes gets no marker but still a head.
  EXPECT_EQ(Doc::htmlBodyDocument("x<body"), "x<head>" + head() + "</head><body");
}

TEST_F(ReaderDocument, ConversationCardsAndTheirStates) {
  auto loading = entry(1, std::nullopt, "ada@example.org", std::nullopt);
  loading.isLoading = true;
  loading.failure = MailboxOperationFailure::offline;
  auto shown = entry(2, "  ", "ada@example.org", body("<html><head><style>p{}</style></head><body x>Hi</body>", {}));
  shown.summary.recipientSummary = "Bob <b@x>";
  shown.summary.key = key("Work & Play", 2);
  auto failed = entry(3, "\u00DFiegfried", "s@example.org", std::nullopt);
  failed.failure = MailboxOperationFailure::offline;
  auto cancelled = entry(4, "Zoe", "z@example.org", std::nullopt);
  cancelled.failure = MailboxOperationFailure::cancelled;

  const std::string document =
      Doc::conversationDocument({loading, shown, failed, cancelled}, shown.summary.key, AppLanguage::arabic, en);
  const std::string card2 =
      "<section class=\"tolvanic-conversation-card\">\n"
      "  <details open>\n"
      "    <summary>\n"
      "      <span class=\"tolvanic-conversation-avatar\">A</span>\n"
      "      <span class=\"tolvanic-conversation-meta\">\n"
      "        <span class=\"tolvanic-conversation-sender\">ada@example.org</span>\n"
      "        <span class=\"tolvanic-conversation-recipient\">To Bob &lt;b@x&gt;</span>\n"
      "      </span>\n"
      "      <span class=\"tolvanic-conversation-folder\">Work &amp; Play</span>\n"
      "      <time>Jan 1, 2026, 12:00\u202FAM</time>\n"
      "    </summary>\n"
      "    <div class=\"tolvanic-conversation-content\" dir=\"auto\">Hi</div>\n"
      "  </details>\n"
      "</section>";
  const std::string state = "<div class=\"tolvanic-conversation-state\" lang=\"ar\" dir=\"rtl\">";
  const std::string expected =
      frame("<main class=\"tolvanic-conversation\" lang=\"ar\" dir=\"rtl\">" +
            Doc::conversationCard(loading, shown.summary.key, AppLanguage::arabic, en) + "\n" + card2 + "\n" +
            Doc::conversationCard(failed, shown.summary.key, AppLanguage::arabic, en) + "\n" +
            Doc::conversationCard(cancelled, shown.summary.key, AppLanguage::arabic, en) + "</main>");
  EXPECT_EQ(document, expected);
  // Two line feeds of the frame, thirteen inside each card, one between neighbours.
  EXPECT_EQ(std::count(document.begin(), document.end(), '\n') - std::count(head().begin(), head().end(), '\n'),
            2 + 4 * 13 + 3);
  EXPECT_EQ(document,
            Doc::conversationDocument({loading, shown, failed, cancelled}, shown.summary.key, AppLanguage::arabic, en));

  EXPECT_EQ(Doc::conversationCardBody(loading, AppLanguage::arabic), state + "Loading message\u2026</div>");
  EXPECT_EQ(Doc::conversationCardBody(failed, AppLanguage::arabic),
            "<div class=\"tolvanic-conversation-state tolvanic-conversation-error\" lang=\"ar\" dir=\"rtl\">Body "
            "unavailable offline</div>");
  EXPECT_EQ(Doc::conversationCardBody(cancelled, AppLanguage::arabic), state + "No content available</div>");
  const std::string failedCard = Doc::conversationCard(failed, shown.summary.key, AppLanguage::arabic, en);
  EXPECT_NE(failedCard.find("  <details>\n"), std::string::npos);
  EXPECT_NE(failedCard.find("avatar\">SS</span>"), std::string::npos);
  EXPECT_NE(failedCard.find("recipient\"></span>"), std::string::npos);
  auto text = entry(5, "<i>Eve</i>", "e@x", body(" ", "a < b"));
  text.isLoading = true;
  EXPECT_EQ(Doc::conversationCardBody(text, AppLanguage::english), "<div class=\"tolvanic-plain-text\">a &lt; b</div>");
  EXPECT_NE(Doc::conversationCard(text, shown.summary.key, AppLanguage::english, en)
                .find("avatar\">&lt;</span>\n      <span class=\"tolvanic-conversation-meta\">\n        <span "
                      "class=\"tolvanic-conversation-sender\">&lt;i&gt;Eve&lt;/i&gt;</span>"),
            std::string::npos);
  EXPECT_EQ(Doc::conversationDocument({}, shown.summary.key, AppLanguage::german, en),
            frame("<main class=\"tolvanic-conversation\" lang=\"de\" dir=\"ltr\"></main>"));
}

TEST_F(ReaderDocument, BodyFragmentKeepsOnlyTheInsideOfTheBody) {
  EXPECT_EQ(Doc::htmlBodyFragment("<head><style>x</style></head><BODY a=b>in</Body>tail"), "in");
  EXPECT_EQ(Doc::htmlBodyFragment("<style>x</style><p>no body</p>"), "<style>x</style><p>no body</p>");
  EXPECT_EQ(Doc::htmlBodyFragment("<body>open to the end"), "open to the end");
  EXPECT_EQ(Doc::htmlBodyFragment("<body no close"), "<body no close");
}

TEST_F(ReaderDocument, AppearanceSwitchesOnlyOurOwnDarkBlock) {
  const std::string message = "<style>@media (prefers-color-scheme: dark) { p { color: red } }</style>";
  const std::string document = Doc::singleMessageDocument(body(message, {}), AppLanguage::english);
  const std::string dark = Doc::withAppearance(document, true);
  const std::string light = Doc::withAppearance(document, false);
  EXPECT_NE(dark.find("@media all { :root { --tv-text: #f0f0f2;"), std::string::npos);
  EXPECT_NE(light.find("@media not all { :root { --tv-text: #f0f0f2;"), std::string::npos);
  EXPECT_TRUE(dark.ends_with(message + "</body></html>"));
  EXPECT_TRUE(light.ends_with(message + "</body></html>"));
  EXPECT_EQ(Doc::withAppearance("<p>no head</p>", true), "<p>no head</p>");
}

}  // namespace
}  // namespace tolvanic
