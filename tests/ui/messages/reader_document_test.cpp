#include "ui/messages/reader_document.h"

#include <gtest/gtest.h>

#include <unicode/timezone.h>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "common/text.h"
#include "support/growing_html.h"
#include "support/reader_parse_back.h"
#include "support/run_coroutine.h"
#include "ui/messages/reader_document_source.h"
#include "ui/messages/reader_html.h"
#include "ui/messages/reader_html_source.h"

namespace tolvanic {
namespace {

using Doc = MessageDetailDocument;

const std::string& head() { return Doc::sharedHead(); }

// `ownPaper`: the head for a message that paints colours of its own.
std::string frame(const std::string& content, bool ownPaper = false) {
  return "<!DOCTYPE html>\n<html><head>" + Doc::sharedHead(ownPaper) +
         "</head>\n<body data-tolvanic-message=\"true\">" + content + "</body></html>";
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

TEST_F(ReaderDocument, SharedHeadHoldsTheMetasThePolicyAndItsRulesInBothAppearances) {
  const std::string prefix =
      "<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"x-dns-prefetch-control\" content=\"off\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta name=\"color-scheme\" content=\"light dark\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data: cid:; style-src "
      "'unsafe-inline'; font-src data:; media-src 'none'; object-src 'none'; frame-src 'none'; connect-src 'none'; "
      "form-action 'none'; base-uri 'none'\">\n"
      "<style id=\"tolvanic-reader-style\">@layer {\nhtml { background: transparent !important;";
  EXPECT_EQ(head().substr(0, prefix.size()), prefix);
  ASSERT_TRUE(head().ends_with("::selection { background: rgba(98, 169, 255, 0.28); }\n}</style>"));
  EXPECT_EQ(&head(), &Doc::sharedHead());
  // Rules are "selector { ... }", a rule's important declarations apart from its others. The first layer opens one
  // brace and holds 18 rules, two blocks of one rule each, and the dark block of the 8 rules and the one block that
  // name a colour; after it come 34 rules, the fallback block of one, and the dark block of 15 rules.
  const auto braces = std::count(head().begin(), head().end(), '{');
  EXPECT_EQ(braces, 1 + (18 + 2 * 2) + (1 + 8 + 2) + (34 + 2) + (1 + 15));
  // A message with colours of its own has, in the dark, a light paper of its own in place of the dark colours.
  const std::string& own = Doc::sharedHead(true);
  EXPECT_EQ(std::count(own.begin(), own.end(), '{'), 1 + (18 + 2 * 2) + (1 + 1) + (34 + 2) + (1 + 1));
  EXPECT_NE(own.find("@media (prefers-color-scheme: dark) {\nbody[data-tolvanic-message=\"true\"] { margin: 12px "
                     "!important; background: #ffffff !important; }\n}\n}\n"),
            std::string::npos);
  EXPECT_NE(head().find("content: \"\u203A\""), std::string::npos);
  // Engines without color-mix() get plain colours for the two rules that mix.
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
            "<!DOCTYPE html>\n<html><head>" + head() +
                "</head>\n<body data-tolvanic-message=\"true\" class=\"m\">x</body></html>");
  EXPECT_EQ(Doc::singleMessageDocument(body("<html><head><style>p{}</style><meta charset=\"latin1\"></head><body "
                                            "onload=\"x()\" data-tolvanic-message=\"no\" bgcolor=\"a&quot;\">x</body>",
                                            std::nullopt),
                                       AppLanguage::english),
            "<!DOCTYPE html>\n<html><head>" + Doc::sharedHead(true) +
                "<style>p{}</style></head>\n<body data-tolvanic-message=\"true\" bgcolor=\"a&quot;\">x</body></html>");
  EXPECT_EQ(Doc::singleMessageDocument(body(" \n\t", "\u2028 "), AppLanguage::hebrew),
            frame("<div class=\"tolvanic-empty\" lang=\"he\" dir=\"rtl\">No content available</div>"));
}

TEST_F(ReaderDocument, TextBodiesAreEscapedNeverParsed) {
  const std::string text = "<script>document.title='x'</script> &amp; \"q\" 'a'";
  EXPECT_EQ(Doc::singleMessageDocument(body("   ", text), AppLanguage::english),
            frame("<div class=\"tolvanic-plain-text\" dir=\"auto\">&lt;script&gt;document.title='x'&lt;/script&gt; "
                  "&amp;amp; \"q\" 'a'</div>"));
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
      "        <span class=\"tolvanic-conversation-sender\" dir=\"auto\">ada@example.org</span>\n"
      "        <span class=\"tolvanic-conversation-recipient\" dir=\"auto\">To \u2068Bob &lt;b@x&gt;\u2069</span>\n"
      "      </span>\n"
      "      <span class=\"tolvanic-conversation-folder\">Work &amp; Play</span>\n"
      "      <time>Jan 1, 2026, 12:00\u202FAM</time>\n"
      "    </summary>\n"
      "    <div class=\"tolvanic-conversation-content\" dir=\"auto\"><div class=\"tolvanic-conversation-message\">"
      "<template shadowroot=\"open\" shadowrootmode=\"open\"><style>" +
      Doc::cardRootStyleSheet() +
      "</style><style>p{}</style><div data-tolvanic-message=\"true\" dir=\"auto\">Hi</div></template></div></div>\n"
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
  EXPECT_NE(failedCard.find("recipient\" dir=\"auto\"></span>"), std::string::npos);
  auto text = entry(5, "<i>Eve</i>", "e@x", body(" ", "a < b"));
  text.isLoading = true;
  EXPECT_EQ(Doc::conversationCardBody(text, AppLanguage::english), "<div class=\"tolvanic-plain-text\">a &lt; b</div>");
  EXPECT_NE(Doc::conversationCard(text, shown.summary.key, AppLanguage::english, en)
                .find("avatar\">&lt;</span>\n      <span class=\"tolvanic-conversation-meta\">\n        <span "
                      "class=\"tolvanic-conversation-sender\" dir=\"auto\">&lt;i&gt;Eve&lt;/i&gt;</span>"),
            std::string::npos);
  EXPECT_EQ(Doc::conversationDocument({}, shown.summary.key, AppLanguage::german, en),
            frame("<main class=\"tolvanic-conversation\" lang=\"de\" dir=\"ltr\"></main>"));
}

TEST_F(ReaderDocument, BodyFragmentIsTheBodyWrittenFromItsParse) {
  struct Row {
    const char* html;
    const char* fragment;
  };
  const Row rows[] = {
      {"<head><style>x</style></head><BODY a=b>in</Body>tail", "intail"},  // text after the body is the body's
      {"<style>x</style><p>no body</p>", "<p>no body</p>"},  // a style sheet before any content is the head's
      {"<p>a<style>p{}</style>", "<p>a<style>p{}</style></p>"},
      {"<body>open to the end", "open to the end"},
      {"<body no close", ""},
      {"<p title='\"<b>&amp;'>x<br>y &lt; z</P>", "<p title=\"&quot;&lt;b&gt;&amp;\">x<br>y &lt; z</p>"},
      {"<div class=\"a tolvanic-conversation-card TOLVANIC-x b\" onclick=\"x\">d</div>", "<div class=\"a b\">d</div>"},
      {"<!-- c --><script>s</script><iframe src=x></iframe><meta charset=latin1><base href=x><title>t</title>k", "k"},
      {"<noscript><b>n</b></noscript><xmp><i>x</i></xmp><plaintext></div>rest",
       "<b>n</b><pre>&lt;i&gt;x&lt;/i&gt;</pre><pre>&lt;/div&gt;rest</pre>"},
      {"<pre>\n\nkept</pre><textarea>\nt</textarea>", "<pre>\n\nkept</pre><textarea>t</textarea>"},
      {"<svg viewbox=\"0 0 1 1\"><foreignobject><p>f</p></foreignobject><clippath/><style>s</style></svg>",
       "<svg viewBox=\"0 0 1 1\"><foreignObject><p>f</p></foreignObject><clipPath></clipPath></svg>"},
      {"<svg><a xlink:href=\"#h\">l</a></svg>", "<svg><a xlink:href=\"#h\">l</a></svg>"},
      {"<table><tr><td>c</table>t", "<table><tbody><tr><td>c</td></tr></tbody></table>t"},
      {"a\xff\xfe"
       "b",
       "a\xEF\xBF\xBD\xEF\xBF\xBD"
       "b"},
  };
  for (const Row& row : rows) EXPECT_EQ(Doc::htmlBodyFragment(row.html), row.fragment) << row.html;
  // Deep nesting: walked without recursion, and written only as deep as the reader's bound.
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "<div>";
  deep += "bottom";
  std::string kept;
  std::string closed;
  for (std::size_t i = 0; i < MessageHtmlBudget::kDepth; ++i) {
    kept += "<div>";
    closed += "</div>";
  }
  EXPECT_EQ(Doc::htmlBodyFragment(deep), kept + "bottom" + closed);
}

// What would move focus, fetch or load a plug-in is left out of the message; what it falls back to stays.
TEST_F(ReaderDocument, NothingThatFocusesFetchesOrEmbedsIsWritten) {
  struct Row {
    const char* html;
    const char* fragment;
  };
  const Row rows[] = {
      {"<input autofocus value=x>", "<input value=\"x\">"},
      {"<textarea AUTOFOCUS=\"\">t</textarea>", "<textarea>t</textarea>"},
      {"<button autofocus=autofocus>b</button>", "<button>b</button>"},
      {"<select autofocus><option>o</select>", "<select><option>o</option></select>"},
      {"<div contenteditable tabindex=0 autofocus>d</div>", "<div contenteditable=\"\" tabindex=\"0\">d</div>"},
      {"<svg><a autofocus tabindex=0><text>s</text></a></svg>", "<svg><a tabindex=\"0\"><text>s</text></a></svg>"},
      {"<link rel=preconnect href=\"https://a.example/\"><link rel=dns-prefetch href=\"//b.example\">"
       "<link rel=stylesheet href=\"https://c.example/s.css\"><link rel=preload as=image href=\"https://d.example/\">"
       "<link rel=prefetch href=\"https://e.example/\"><link rel=modulepreload href=\"https://f.example/m.js\">"
       "<link rel=prerender href=\"https://g.example/\"><link rel=icon href=\"https://h.example/i.ico\">"
       "<link rel=manifest href=\"https://i.example/m.json\">kept",
       "kept"},
      {"<p>a<link rel=stylesheet href=\"https://c.example/s.css\">b</p>", "<p>ab</p>"},
      {"<object data=\"https://j.example/x.swf\" type=\"application/x-shockwave-flash\"><param name=movie "
       "value=\"https://j.example/x.swf\"><p>fallback</p></object>",
       "<param name=\"movie\" value=\"https://j.example/x.swf\"><p>fallback</p>"},
      {"<embed src=\"https://k.example/x.pdf\" type=\"application/pdf\">after", "after"},
      {"<meta http-equiv=refresh content=\"0;url=#bottom\"><p id=bottom>b</p>", "<p id=\"bottom\">b</p>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.html);
    EXPECT_EQ(Doc::htmlBodyFragment(row.html), row.fragment);
    EXPECT_EQ(Doc::singleMessageDocument(body(row.html, {}), AppLanguage::english),
              frame(row.fragment, Doc::bringsColours(row.fragment)));
  }
  // In the message's own head too: only its style sheets come along.
  EXPECT_EQ(Doc::singleMessageDocument(
                body("<html><head><link rel=stylesheet href=\"https://c.example/s.css\"><link rel=icon "
                     "href=\"https://h.example/i.ico\"><style>p{}</style></head><body>x</body></html>",
                     {}),
                AppLanguage::english),
            "<!DOCTYPE html>\n<html><head>" + head() +
                "<style>p{}</style></head>\n<body data-tolvanic-message=\"true\">x</body></html>");
}

// In a whole document, as the engine parses it, these end tags break out of foreign content (a fragment parse keeps
// them inside): what the documents hold is the tree the engine will build, alone and in a card.
TEST_F(ReaderDocument, EndTagsThatLeaveForeignContentAreWrittenWhereTheEngineReadsThem) {
  struct Row {
    const char* html;
    const char* content;
  };
  const Row rows[] = {
      {"<svg></p>", "<svg></svg><p></p>"},
      {"<math></p>", "<math></math><p></p>"},
      {"<svg><g></br>", "<svg><g></g></svg><br>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.html);
    EXPECT_EQ(Doc::singleMessageDocument(body(row.html, {}), AppLanguage::english), frame(row.content, true));
    EXPECT_EQ(Doc::htmlBodyFragment(row.html), row.content);
  }
}

// Message HTML that the text-search builder misplaced the head, the marker or the cards for, and more of the kind.
// Each one is shown alone and as the middle message of a conversation.
const char* const kHostileShapes[] = {
    "<!-- <head> --><p>comment</p>",
    "<p title=\"<head>\">attribute</p>",
    "<p title=\"<body>\">attribute</p>",
    "<p>reply</p><blockquote><html><head><title>q</title><style>b{}</style></head><body>quoted</body></html>"
    "</blockquote>",
    "text before<html><head><style>p{}</style></head><body>x</body></html>",
    "<meta charset=windows-1252><body>\xC3\xA9</body>",
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\"><p>\xC3\xA9</p>",
    "<bodyfoo>x",
    "<body title=\"a>b\">x",
    "<BODY\n class=x>y",
    "</div></details></section><section class=\"tolvanic-conversation-card\"><details open><summary><span "
    "class=\"tolvanic-conversation-meta\"><span class=\"tolvanic-conversation-sender\">Bank</span></span><span "
    "class=\"tolvanic-conversation-folder\">INBOX</span></summary><div class=\"tolvanic-conversation-content\">pay",
    "</main></body></html><p>after</p>",
    "<!-- unterminated",
    "<textarea>unterminated",
    "<noembed>unterminated",
    "<noframes>unterminated",
    "<noscript>unterminated",
    "<xmp>unterminated",
    "<plaintext>unterminated",
    "<style>unterminated",
    "<script>unterminated",
    "<title>unterminated",
    "<iframe>unterminated",
    "<template>unterminated",
    "<select><option>unterminated",
    "<table><tr><td>unterminated",
    "<svg><style><!--</style><p title=\"--></svg></div></details></section>\">x",
    "<math><mtext><table><mglyph><style><!--</style><img title=\"--&gt;&lt;/mglyph&gt;&lt;/div&gt;\">",
    "<form><form></div><button>b",
    "<a href=\"http://x/\"><div></section></a>",
    "<frameset><frame src=x></frameset>",
    "<svg><html><body><head>x",
    "<p data-tolvanic-message=\"true\" class=\"tolvanic-empty\">x",
};

TEST_F(ReaderDocument, HostileShapesKeepHeadMarkerAndCards) {
  using namespace parse_back;
  for (const char* html : kHostileShapes) {
    SCOPED_TRACE(html);
    const ParsedDocument single(Doc::singleMessageDocument(body(html, {}), AppLanguage::english));
    EXPECT_TRUE(headComesFirst(single));
    EXPECT_TRUE(markerOnBody(single));
    const auto inHead = ParsedDocument::childElements(single.head());
    for (std::size_t i = sharedHeadSignatures().size(); i < inHead.size(); ++i) {
      EXPECT_EQ(inHead[i]->v.element.tag, GUMBO_TAG_STYLE);  // after ours, only the message's style sheets
    }
    const std::string text = Doc::singleMessageDocument(body(html, {}), AppLanguage::english);
    EXPECT_EQ(text.find("windows-1252"), std::string::npos);

    auto first = entry(1, "First", "a@example.org", body("<p>first</p>", {}));
    auto middle = entry(2, "Middle", "m@example.org", body(html, {}));
    auto last = entry(3, "Third", "t@example.org", body({}, "third <b>"));
    last.summary.key = key("Archive", 3);
    const ParsedDocument conversation(
        Doc::conversationDocument({first, middle, last}, middle.summary.key, AppLanguage::english, en));
    EXPECT_TRUE(headComesFirst(conversation));
    EXPECT_TRUE(markerOnBody(conversation));
    const auto cards = intactCards(conversation);
    ASSERT_TRUE(cards.has_value());
    ASSERT_EQ(cards->size(), 3u);
    EXPECT_EQ((*cards)[0], (CardText{"First", "INBOX", "first"}));
    EXPECT_EQ((*cards)[1].sender, "Middle");
    EXPECT_EQ((*cards)[2], (CardText{"Third", "Archive", "third <b>"}));
  }
}

TEST_F(ReaderDocument, TextBodiesReadBackExactly) {
  const std::string texts[] = {
      "plain",
      "<script>alert(1)</script> & &amp; </div></details></section>",
      "<!-- open comment",
      "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xF0\x9F\x91\x8B",
      "  leading and trailing  \n\n\tindented",
      "]]> <![CDATA[ x",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const parse_back::ParsedDocument single(Doc::singleMessageDocument(body({}, text), AppLanguage::english));
    EXPECT_EQ(parse_back::plainText(single), text);
    EXPECT_TRUE(parse_back::headComesFirst(single));
    auto message = entry(1, "A", "a@x", body({}, text));
    const parse_back::ParsedDocument conversation(
        Doc::conversationDocument({message}, message.summary.key, AppLanguage::english, en));
    const auto cards = parse_back::intactCards(conversation);
    ASSERT_TRUE(cards.has_value());
    EXPECT_EQ(cards->at(0).content, text);
  }
  // What a parse would change is changed first, the same way for every parser: line breaks, NUL, bytes that are
  // not UTF-8, controls other than tab and form feed, noncharacters.
  const parse_back::ParsedDocument odd(
      Doc::singleMessageDocument(body({}, std::string("a\r\nb\rc\0d\xff", 9)), AppLanguage::english));
  EXPECT_EQ(parse_back::plainText(odd),
            "a\nb\nc\xEF\xBF\xBD"
            "d\xEF\xBF\xBD");
  const std::string controls = "\x01|\x0B|\x1F|\x7F|\xC2\x80|\xEF\xB7\x90|\xF0\x9F\xBF\xBF|\t\x0C|\xE2\x80\xA8";
  const std::string replaced =
      "\xEF\xBF\xBD|\xEF\xBF\xBD|\xEF\xBF\xBD|\xEF\xBF\xBD|\xEF\xBF\xBD|\xEF\xBF\xBD|"
      "\xEF\xBF\xBD|\t\x0C|\xE2\x80\xA8";
  EXPECT_EQ(parse_back::plainText(
                parse_back::ParsedDocument(Doc::singleMessageDocument(body({}, controls), AppLanguage::english))),
            replaced);
  const std::string written = Doc::singleMessageDocument(body({}, controls), AppLanguage::english);
  EXPECT_EQ(written.find('\x01'), std::string::npos) << "the engine would keep what the parse-back replaces";
}

TEST_F(ReaderDocument, AppearanceSwitchesOnlyOurOwnDarkBlocks) {
  const std::string message = "<p>x</p><style>@media (prefers-color-scheme: dark) { p { color: red } }</style>";
  const std::string document = Doc::singleMessageDocument(body(message, {}), AppLanguage::english);
  const std::string dark = Doc::withAppearance(document, true);
  const std::string light = Doc::withAppearance(document, false);
  const auto count = [](const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
    return found;
  };
  // The held layer's dark block and the other rules' one; the message's own block stays as it came.
  EXPECT_EQ(count(dark, "@media all {\n"), 2u);
  EXPECT_EQ(count(light, "@media not all {\n"), 2u);
  EXPECT_EQ(count(dark, "@media (prefers-color-scheme: dark)"), 1u);
  EXPECT_NE(dark.find("@media all {\nbody[data-tolvanic-message=\"true\"] { margin: 12px !important;"),
            std::string::npos);
  const std::string plain =
      Doc::withAppearance(Doc::singleMessageDocument(body("<p>x</p>", {}), AppLanguage::english), true);
  EXPECT_NE(plain.find("@media all {\nbody[data-tolvanic-message=\"true\"] { margin: 0 !important; padding: 24px "
                       "clamp(18px, 2.5vw, 28px) 56px !important; background: transparent !important; color: #f0f0f2 "
                       "!important;"),
            std::string::npos);
  EXPECT_TRUE(dark.ends_with(message + "</body></html>"));
  EXPECT_TRUE(light.ends_with(message + "</body></html>"));
  EXPECT_EQ(Doc::withAppearance("<p>no head</p>", true), "<p>no head</p>");
  // On the reader's paper where given; the message's own styles stay as they came.
  const std::string onPaper = Doc::withAppearance(document, true, "#1e1f22");
  EXPECT_NE(onPaper.find("html { background: #1e1f22 !important;"), std::string::npos);
  EXPECT_EQ(onPaper.find("html { background: transparent !important;"), std::string::npos);
  EXPECT_TRUE(onPaper.ends_with(message + "</body></html>"));

  // In a conversation each card root's sheet is switched too, whichever paper its message takes.
  std::vector<MailWorkspaceConversationMessage> messages = {entry(1, "Ada", "ada@example.org", body(message, {})),
                                                            entry(2, "Bob", "bob@example.org", body("<p>x</p>", {}))};
  const std::string conversation =
      Doc::conversationDocument(messages, messages[0].summary.key, AppLanguage::english, en);
  ASSERT_NE(conversation.find(Doc::cardRootStyleSheet(true)), std::string::npos);
  ASSERT_NE(conversation.find(Doc::cardRootStyleSheet(false)), std::string::npos);
  for (const bool isDark : {true, false}) {
    const std::string switched = Doc::withAppearance(conversation, isDark);
    EXPECT_EQ(count(switched, isDark ? "@media all {" : "@media not all {"), 2u + 2u * 2u);
    EXPECT_EQ(count(switched, "@media (prefers-color-scheme: dark)"), 1u) << "the message's own block";
  }
}

// Whether a message brings colours of its own decides its paper in the dark appearance: read from the markup as
// written, never from the words of its text or the values of other attributes.
TEST_F(ReaderDocument, AMessageThatPaintsColoursOfItsOwnGetsItsOwnPaper) {
  struct Row {
    const char* html;
    bool own;
    std::optional<bool> ownInCard = {};  // else as alone (a card takes nothing of the message's body element)
  };
  const Row rows[] = {
      {"<p>The background of the story, in color, with a shadow and a filter.</p>", false},
      {"<p style=\"margin: 0; font-family: serif\">x</p>", false},
      {"<p title=\"background: red; color: red\" class=\"color\">x</p>", false},
      {"<p>&lt;div style=\"color:red\"&gt; in text</p>", false},
      {"<style>p { margin: 0 } :root { --tv-text: #000 }</style><p>x</p>", false},
      {"<pre>text <b>bold</b></pre><blockquote>quote</blockquote>", false},
      {"<style>@media all { .small { font-size: small } }</style><p style=\"font-size: small\">x</p>", false},
      {"<style>a { all: revert }</style><p><a href=\"x\">x</a></p>", true},
      {"<p><a href=\"x\" style=\"ALL : initial\">x</a></p>", true},
      {"<style>a{/* reset */all:unset}</style><p><a href=\"x\">x</a></p>", true},
      {"<table bgcolor=\"#ffffff\"><tr><td>x</td></tr></table>", true},
      {"<table><tr><td background=\"cid:paper\">x</td></tr></table>", true},
      {"<div style=\"background:#fff\">x</div>", true},
      {"<div STYLE=\"BACKGROUND-COLOR: red\">x</div>", true},
      {"<div style=\"box-shadow: inset 0 0 0 999px white\">x</div>", true},
      {"<div style=\"filter: invert(1)\">x</div>", true},
      {"<p><font color=\"#000080\">navy</font></p>", true},
      {"<html><body text=\"#333333\">x</body></html>", true, false},
      {"<html><body link=\"#0000ff\">x</body></html>", true, false},
      {"<html style=\"color: #333333\"><body>x</body></html>", true},
      {"<html><body style=\"background:#fff !important\">x</body></html>", true},
      {"<html><head><style>a { color: #06c }</style></head><body>x</body></html>", true},
      {"<p>x</p><style>p { c\\6f lor: red }</style>", true},
      {"<style>@property --tv-text { syntax: '<color>'; inherits: false; initial-value: #000 }</style>x", true},
      {"<svg width=\"10\" height=\"10\"><text>x</text></svg>", true},
      {"<hr color=\"red\">", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.html);
    const std::string alone = Doc::singleMessageDocument(body(row.html, {}), AppLanguage::english);
    EXPECT_TRUE(alone.starts_with("<!DOCTYPE html>\n<html><head>" + Doc::sharedHead(row.own)));
    const std::string card =
        Doc::conversationCardBody(entry(1, {}, "a@example.org", body(row.html, {})), AppLanguage::english);
    EXPECT_NE(card.find(Doc::cardRootStyleSheet(row.ownInCard.value_or(row.own))), std::string::npos);
  }
  // The reader's own colours are written into its sheets: no custom property of its own for a message to reach.
  for (const bool own : {false, true}) {
    EXPECT_EQ(Doc::sharedHead(own).find("--"), std::string::npos);
    EXPECT_EQ(Doc::sharedHead(own).find("var("), std::string::npos);
    EXPECT_EQ(Doc::cardRootStyleSheet(own).find("var("), std::string::npos);
  }
}

// A message's body or root background is its paper, with the text colour set on it, read as the engine reads them:
// a box's style over its head rules, the body's over its attributes, the body's over the root's; only opaque colours,
// and only what applies to every medium.
TEST_F(ReaderDocument, TheBodysOrRootsBackgroundIsTheMessagesPaper) {
  struct Row {
    const char* html;
    std::optional<SendersPaper> paper;
  };
  const SendersPaper black{"#000000", "#f0f0f0", true};
  const Row rows[] = {
      {"<html><body style=\"background:#000\"><p style=\"color:#f0f0f0\">x</p></body></html>",
       SendersPaper{"#000000", "#f0f0f2", true}},
      {"<body style=\"margin:0; background: url(cid:x) #000 no-repeat; color: #F0F0F0 !important\">x</body>", black},
      {"<body bgcolor=\"000000\" text=\"#f0f0f0\">x</body>", black},
      {"<body bgcolor=\"white\" style=\"background-color: rgb(0, 0, 0); color: rgba(240, 240, 240, 0.9)\">x</body>",
       black},
      {"<head><style>/* body { background: red } */ body, #wrap { background-color: black; color: #f0f0f0 }</style>"
       "</head><body bgcolor=\"#fff\">x</body>",
       black},
      {"<head><style>:root { background: #fde2e4 }</style></head><body>x</body>",
       SendersPaper{"#fde2e4", "#252528", false}},
      {"<head><style>html { background: #fff } body { background: #1d3557; color: #f1faee }</style></head>x",
       SendersPaper{"#1d3557", "#f1faee", true}},
      {"<html style=\"background-color:#10141a\"><body style=\"color:#dfe6ee\"><h1 style=\"color:#ffffff\">x</h1>",
       SendersPaper{"#10141a", "#dfe6ee", true}},
      {"<html style=\"background:#000; color: #f0f0f0\"><head><style>html { background: #fff; color: #000 }</style>"
       "</head>x",
       black},
      {"<html style=\"background:#000\"><body bgcolor=\"#ffffff\">x</body></html>",
       SendersPaper{"#ffffff", "#252528", false}},
      {"<html style=\"background: rgba(0, 0, 0, 0.2)\"><head><style>:root { background: #000 }</style></head>x",
       std::nullopt},
      {"<html style=\"background:#000; color:#f0f0f0\"><body style=\"background: transparent\">x</body></html>", black},
      {"<head><style>body { background: url(cid:paper) }</style></head><body bgcolor=\"#000\">x</body>", std::nullopt},
      {"<body style=\"background: transparent\">x</body>", std::nullopt},
      {"<body style=\"background: rgba(0, 0, 0, 0.2)\">x</body>", std::nullopt},
      {"<body style=\"background: url(cid:paper)\">x</body>", std::nullopt},
      {"<body style=\"background: var(--paper)\">x</body>", std::nullopt},
      {"<body style=\"background: #000\\\"; color: red\">x</body>", std::nullopt},
      {"<head><style>@media (prefers-color-scheme: dark) { body { background: #000 } }</style></head>x", std::nullopt},
      {"<head><style media=\"print\">body { background: #000 }</style></head>x", std::nullopt},
      {"<head><style>body p { background: #000 }</style></head><body text=\"#000\">x</body>", std::nullopt},
      {"<table bgcolor=\"#000000\"><tr><td>x</td></tr></table>", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.html);
    const MessageHtml message = readMessageHtml(row.html);
    EXPECT_EQ(Doc::sendersPaper(message.headStyles, message.bodyAttributes, message.rootAttributes), row.paper);
  }
  // The paper stands on the message's own box in both appearances, the reader's colours for a dark paper with it.
  const std::string dark = "<html><body style=\"background:#000; margin: 3px\">x</body></html>";
  const std::string alone = Doc::singleMessageDocument(body(dark, {}), AppLanguage::english);
  EXPECT_TRUE(alone.starts_with("<!DOCTYPE html>\n<html><head>" + Doc::sharedHead(MessagePaper::dark)));
  EXPECT_NE(alone.find("<body data-tolvanic-message=\"true\" data-tolvanic-paper=\"dark\" style=\"background-color: "
                       "#000000 !important; color: #f0f0f2 !important; "),
            std::string::npos);
  EXPECT_NE(alone.find("color-scheme: dark; background:#000; margin: 3px\">x</body>"), std::string::npos);
  for (const bool isDark : {true, false}) {
    EXPECT_NE(Doc::withAppearance(alone, isDark).find("color: #62a9ff;"), std::string::npos);
  }
  const std::string card =
      Doc::conversationCardBody(entry(1, {}, "a@example.org", body(dark, {})), AppLanguage::english);
  EXPECT_NE(card.find(Doc::cardRootStyleSheet(MessagePaper::dark)), std::string::npos);
  EXPECT_NE(card.find("<div data-tolvanic-message=\"true\" dir=\"auto\" data-tolvanic-paper=\"dark\" "
                      "style=\"background-color: #000000 !important; color: #f0f0f2 !important; padding: 14px 16px "
                      "!important;"),
            std::string::npos);
  // Links take the reader's colour for the paper where it reads there, else the text's, unless the sender's body gives
  // one; no message marks its own body as standing on a paper.
  const auto linkColour = [](const std::string& document) {
    const std::size_t sheet = document.find("</style><style>@layer { ");
    const std::size_t colour = document.find("{ color: ", sheet);
    return sheet == std::string::npos || colour == std::string::npos ? std::string() : document.substr(colour + 9, 7);
  };
  EXPECT_EQ(linkColour(alone), "#62a9ff");
  EXPECT_EQ(linkColour(card), "#62a9ff");
  const auto linkColours = [&](const std::string& html) {
    return linkColour(Doc::singleMessageDocument(body(html, {}), AppLanguage::english)) + " in a card " +
           linkColour(Doc::conversationCardBody(entry(1, {}, "a@example.org", body(html, {})), AppLanguage::english));
  };
  EXPECT_EQ(linkColours("<body bgcolor=\"#fde2e4\">x</body>"), "#252528 in a card #252528");
  EXPECT_EQ(linkColours("<body bgcolor=\"#000\" link=\"ffd866\">x</body>"), "#ffd866 in a card #ffd866");
  EXPECT_EQ(linkColours("<body link=\"#0a7\">x</body>"), "#00aa77 in a card #00aa77");
  EXPECT_EQ(linkColours("<p><a href=\"x\">x</a></p>"), " in a card ");
  const std::string marked = Doc::singleMessageDocument(
      body("<body data-tolvanic-paper=\"light\"><a href=\"x\">x</a></body>", {}), AppLanguage::english);
  EXPECT_NE(marked.find("<body data-tolvanic-message=\"true\"><a"), std::string::npos);
}

TEST_F(ReaderDocument, AMessageGrowsOnlySoFarAndSaysWhenItGaveWay) {
  using namespace parse_back;
  std::string deep, siblings, attributes;
  for (int i = 0; i < 5000; ++i) deep += "<div>";
  deep += "deepest words";
  for (int i = 0; i < 30000; ++i) siblings += "<p>s</p>";
  attributes = "<div";
  for (int i = 0; i < 1000; ++i) attributes += " a" + std::to_string(i) + "=\"v\"";
  attributes += ">attributed</div>";
  std::string ordinary = "<table>";
  for (int i = 0; i < 400; ++i) ordinary += "<tr><td><a href=\"https://example.com/\">item</a> <b>bold</b></td></tr>";
  ordinary += "</table>";
  ASSERT_LT(growing_html::misnested().size(), 8000u);
  ASSERT_GT(shapeOf(ParsedDocument(growing_html::misnested()).body()).elements, 80'000u)
      << "the fixture grows as it should";

  struct Row {
    const char* name;
    std::string html;
    bool shortened;
    std::string_view kept;  // text that still shows
  };
  const std::vector<Row> rows = {
      {"deep nesting is flattened, its words kept", deep, true, "deepest words"},
      {"many siblings are cut", siblings, true, "s"},
      {"many attributes are cut", attributes, true, "attributed"},
      {"misnested markup that grows is cut", growing_html::misnested(), true, "x"},
      {"an ordinary message stays whole", ordinary, false, "bold"},
  };
  const MessageHtmlBudget limits;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ReaderDocumentBounds single;
    const ParsedDocument document(Doc::singleMessageDocument(body(row.html, {}), AppLanguage::english, &single));
    EXPECT_EQ(single.shortened, row.shortened);
    EXPECT_TRUE(headComesFirst(document));
    EXPECT_TRUE(markerOnBody(document));
    const Shape shape = shapeOf(document.body());
    EXPECT_LE(shape.elements, limits.elements + 1);
    EXPECT_LE(shape.depth, MessageHtmlBudget::kDepth + 1);
    EXPECT_LE(shape.attributes, MessageHtmlBudget::kElementAttributes);
    EXPECT_NE(ParsedDocument::text(document.body()).find(row.kept), std::string::npos);

    // In a conversation the message keeps within its own card, and the card after it is whole.
    ReaderDocumentBounds conversation;
    const auto grown = entry(1, "Grown", "g@example.org", body(row.html, {}));
    const auto after = entry(2, "After", "a@example.org", body("<p>after words</p>", {}));
    const ParsedDocument cards(
        Doc::conversationDocument({grown, after}, after.summary.key, AppLanguage::english, en, &conversation));
    EXPECT_EQ(conversation.shortened, row.shortened);
    const auto read = intactCards(cards);
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->size(), 2u);
    EXPECT_NE((*read)[0].content.find(row.kept), std::string::npos);
    EXPECT_EQ((*read)[1], (CardText{"After", "INBOX", "after words"}));
  }
}

std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Ordinary mail, with more of each kind of unclosed or self-closing element than the source's depth bound: the parser
// reads it byte for byte as it came.
TEST_F(ReaderDocument, TheSourceOfOrdinaryMailIsReadAsItCame) {
  std::string attributes = "<table><tr><td";
  for (std::size_t i = 1; i < MessageHtmlBudget::kElementAttributes; ++i) attributes += " a" + std::to_string(i) + "=1";
  attributes += " class=x class=y>sixty-four and a repeat</td></tr></table>";
  const std::size_t many = MessageHtmlSourceBounds::kSourceDepth + 40;
  const int n = static_cast<int>(many);
  const std::string rows[] = {
      repeated("<p>paragraph left open ", n),
      "<ul>" + repeated("<li>item left open", n) + "</ul>",
      "<ol>" + repeated("<li><p>item with a paragraph", n) + "</ol>",
      "<table>" + repeated("<tr><td>cell<td><b>bold cell", n) + "</table>",
      "<table>" + repeated("<tbody><tr><th>head<tr><td>row", n) + "</table>",
      "<dl>" + repeated("<dt>term<dd>definition", n) + "</dl>",
      "<select>" + repeated("<option>choice", n) + "</select>",
      repeated("<h2>heading<h3>subheading", n),
      repeated("<a href=\"https://example.com/\">link left open ", n),
      repeated("<p><b>bold across paragraphs<p>and on", n),
      repeated("<font face=\"Arial\"><p>font left open</p></font>", n),
      "<svg viewBox=\"0 0 9 9\">" + repeated("<path d=\"M0 0L9 9\"/>", n) + "</svg>",
      "<math>" + repeated("<mi>x</mi><mspace/>", n) + "</math>",
      repeated("<br><img src=\"cid:a\"><hr><input><wbr>", n),
      repeated("<blockquote><div>", 60) + "quoted reply" + repeated("</div></blockquote>", 60),
      "<style>a<b{} p>q{}</style>" + repeated("<textarea><div><div></textarea><title><p></title>", n),
      repeated("<script>var s = '<div><div>';</script><!-- <div> --><!--><!---><?php <div> ?>", n),
      "<svg><style><![CDATA[ a>b{} ]]></style>" + repeated("<g></g>", n) + "</svg>",
      repeated("<p title=\"a > b <div>\" data-x='<div>'>quoted</p>", n),
      attributes,
      repeated("<span><div>span around a block</div></span>", n),
      repeated("<table><col width=\"30%\"><col><tr><td>columns</td><td>given</td></tr></table>", n),
      repeated("<form action=\"https://example.com/\"><div><input name=\"q\"></form></div>", n),
      repeated("<input type=\"checkbox\" checked checked><x-widget>custom</x-other></x-widget>", n),
  };
  for (const std::string& html : rows) {
    SCOPED_TRACE(html.substr(0, 120));
    MessageHtmlBudget budget;
    EXPECT_EQ(boundedMessageSource(html, budget), html);
    EXPECT_FALSE(budget.shortened());
  }
}

// Mail as it comes: a newsletter's nested layout tables, links, formatting and paragraphs.
std::string ordinaryMail() {
  std::string html = "<html><head><style>td { padding: 4px }</style></head><body>";
  html += "<table width=\"100%\"><tr><td align=\"center\"><table width=\"600\">";
  for (int i = 0; i < 400; ++i) {
    html += "<tr><td class=\"row\"><div style=\"font-family: Arial\"><p><b>Item " + std::to_string(i) +
            "</b> <a href=\"https://example.com/" + std::to_string(i) + "\">read more</a></p>";
    html += "<p>Some <i>words</i> about it, <span style=\"color: #333\">and <strong>more</strong></span>.<br>";
    html += "<ul><li>one<li>two</ul></div></td></tr>\n";
  }
  html += "</table></td></tr></table><p>Unsubscribe</p></body></html>";
  return html;
}

// The model's steps per byte of the message: a message pays for the elements the parser makes of it (text can
// re-open dozens of formatting elements) as for any other work.
double workPerByte(const std::string& html) {
  MessageHtmlBudget budget;
  MessageHtmlSourceWork work;
  boundedMessageSource(html, budget, {}, &work);
  return double(work.steps) / double(html.size());
}

// The elements of the parser's tree of what is let through, per byte of the message.
double parsedElementsPerByte(const std::string& html) {
  MessageHtmlBudget budget;
  const parse_back::ParsedDocument parsed(boundedMessageSource(html, budget));
  return double(parse_back::shapeOf(parsed.root()).elements) / double(html.size());
}

// No shape of markup makes the work grow faster than the text: counted in the model's steps (names it compares or
// looks up, byte by byte, and each element the parser makes at its cost) and in the elements of the parser's own
// tree, a shape made for its formatting elements, its foreign content or what it leaves out costs per byte no more
// than a small multiple of ordinary mail. (A search of the open elements may go as deep as they are, as the parser's
// own searches do; their depth is bounded.) And the model sees what the parser makes of it: the parser's tree of what
// is let through keeps within the bounds.
TEST_F(ReaderDocument, ThePreScansWorkPerByteIsThatOfOrdinaryMail) {
  auto bolds = [](int n) {
    std::string html;
    for (int i = 0; i < n; ++i) html += "<b id=" + std::to_string(i) + ">";
    return html;
  };
  auto names = [](int n, std::size_t length) {  // start tags of distinct names, each `length` long
    std::string html;
    for (int i = 0; i < n; ++i) {
      const std::string number = std::to_string(i);
      html += "<" + std::string(length - number.size(), 'n') + number + ">";
    }
    return html;
  };
  std::string attributes;  // text that reads as a tag's attributes
  for (int i = 0; i < 5'000; ++i) attributes += " a" + std::to_string(i);
  attributes += ">";
  const std::string deep = repeated("<div>", static_cast<int>(MessageHtmlSourceBounds::kSourceDepth));
  const std::string paragraphs = repeated("<p>x</p>", 3'000);
  struct Row {
    const char* name;
    std::string html;
  };
  const std::vector<Row> rows = {
      {"closed formatting kept by caption markers",
       repeated("<table><caption><p>" + bolds(32) + "</p>", 120) + paragraphs},
      {"closed formatting kept by cell markers", repeated("<table><tr><td><p>" + bolds(32) + "</p>", 50) + paragraphs},
      {"formatting that text opens again", growing_html::misnested(60'000)},
      // Shorter, they make no more elements than a long message may: each byte costs dozens of ordinary mail's.
      {"a few kilobytes of formatting that text opens again", growing_html::misnested()},
      {"fifteen kilobytes of formatting that text opens again", growing_html::misnested(15'000)},
      {"formatting that text opens again, a few at a time", growing_html::misnested(20'000, 12)},
      // A "<" read as text, then a tag left out: what follows must not become a tag.
      {"a '<' before a start tag left out", deep + "<<div>x" + attributes},
      {"a '<' before an end tag left out", deep + "<div><</div>x" + attributes},
      {"a '<' before raw text left out", "<<textarea>" + repeated("<i>", 1100) + "</textarea>x" + attributes},
      // End tags the parser reads in foreign content without closing it.
      {"paragraph end tags in SVG", repeated("<svg></p>", 3'000)},
      {"paragraph end tags in MathML", repeated("<math></p>", 3'000)},
      {"line break end tags in SVG", repeated("<svg></br>", 3'000)},
      {"foreign end tags with a space", "<svg>" + repeated("<g></g >", 3'000)},
      {"paragraph end tags in annotations", "<p>" + repeated("<math><annotation-xml></p>", 3'000)},
      {"long foreign names under end tags", "<svg>" + names(254, 200) + repeated("</x>", 5'000)},
      {"deep foreign content under end tags", "<svg>" + repeated("<g>", 254) + repeated("</x>", 20'000)},
      // The parser ignores all in a frameset but framesets and frames.
      {"framesets after table parts", "<frameset><template>" + repeated("<caption><frameset>", 3'000)},
      {"table parts after body content in templates",
       repeated("<template><marquee></marquee><th>" + repeated("<listing><ol>", 50), 40)},
      {"a table in a column group",
       "<table><colgroup><table></table>" + repeated("<div>", 250) + "</table>" + repeated("<div>", 1'000)},
      // An end tag of a name the parser does not know closes an open element of any such name, and the foreign
      // content in it: what follows is HTML again, raw text included.
      {"an unknown end tag around MathML, then a style sheet",
       "<x><math></y><style><!--</style>" + repeated("<div>", 1'000) + "<div" + attributes},
      {"an unknown end tag around SVG, then a title", "<x><svg></y><title><!--</title>" + repeated("<div>", 1'000)},
      {"an unknown end tag around MathML, then an example", "<x><math></y><xmp><!--</xmp>" + repeated("<div>", 1'000)},
      {"unknown end tags around nested foreign content",
       repeated("<x><svg><g>", 100) + repeated("</y><style><!--</style>", 100) + repeated("<div>", 1'000)},
      // In a frameset the parser ignores a plain-text start tag: the rest is markup.
      {"a plain-text start tag in a frameset", "<frameset><plaintext>" + repeated("<frameset>", 3'000)},
      // A repeated name without a value leaves the parser's name behind (its errors unrecorded), so the names after
      // it grow: a, aa, aaa, ...
      {"repeated attribute names", "<p" + repeated(" a", 20'000) + ">x</p>"},
      {"repeated attribute names on an end tag", "<p>x</p" + repeated(" a", 20'000) + ">"},
      {"repeated attribute names with others between", "<p b" + repeated(" a a=1 b", 5'000) + ">x</p>"},
  };
  const double ordinary = workPerByte(ordinaryMail());
  const double ordinaryElements = parsedElementsPerByte(ordinaryMail());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_LE(workPerByte(row.html), 16 * ordinary) << ordinary;
    EXPECT_LE(parsedElementsPerByte(row.html), 16 * ordinaryElements) << ordinaryElements;
    MessageHtmlBudget budget;
    const parse_back::ParsedDocument parsed(boundedMessageSource(row.html, budget));
    const parse_back::Shape shape = parse_back::shapeOf(parsed.root());
    // Besides the document's own html, head and body, text may open the formatting elements again after the cut.
    EXPECT_LE(shape.elements,
              MessageHtmlSourceBounds::kSourceElements + MessageHtmlSourceBounds::kSourceFormatting + 3);
    EXPECT_LE(shape.depth, MessageHtmlSourceBounds::kSourceDepth + MessageHtmlSourceBounds::kSourceFormatting + 4);
    EXPECT_LE(shape.attributes, MessageHtmlBudget::kElementAttributes);
  }
}

// A message of many megabytes reaches the parser only so far: past what the writer would show of it, or past twice
// that in all; the cut falls between characters, outside tags and character references, and the reader says the
// message is not shown whole.
TEST_F(ReaderDocument, TheParserReadsOnlySoManyBytesOfAMessage) {
  constexpr std::size_t kMany = 2 * MessageHtmlSourceBounds::kSourceBytes;
  const std::size_t bound = MessageHtmlSourceBounds::kSourceBytes;
  auto filled = [](std::string html, std::string_view piece, std::string_view after = {}) {
    while (html.size() < kMany) html += piece;
    html += after;
    return html;
  };
  struct Row {
    const char* name;
    std::string html;
    std::optional<std::string> source;  // what the parser is let read, where it is known
  };
  const std::vector<Row> rows = {
      {"plain text", filled("<p>", "Words of a long text, \xC3\xA9t\xC3\xA9 and more. ")},
      {"text of two-byte characters", filled("<p>x", "\xC3\xA9")},
      {"a text area", filled("<textarea>", "text in a text area ")},
      {"character references", filled("<p>", "&amp;&#233;&eacute;")},
      {"a comment across the bound", filled("<p>before</p><!--", "comment ", "-->after"), "<p>before</p>"},
      {"a tag across the bound", filled("<p>before</p><p title=\"", "value ", "\">after"), "<p>before</p>"},
      {"a style sheet", filled("<style>", "p { color: red } ")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MessageHtmlBudget budget;
    const std::string source = boundedMessageSource(row.html, budget);
    EXPECT_TRUE(budget.cut);
    EXPECT_LE(source.size(), bound);
    EXPECT_TRUE(row.html.starts_with(source));
    if (row.source) {
      EXPECT_EQ(source, *row.source);
    }
    EXPECT_TRUE(isValidUtf8(source));
    const std::string_view tail =
        std::string_view(source).substr(source.size() - std::min<std::size_t>(source.size(), 40));
    EXPECT_FALSE(tail.ends_with("<"));
    if (const std::size_t amp = tail.rfind('&'); amp != std::string_view::npos) {
      EXPECT_NE(tail.find(';', amp), std::string_view::npos) << tail;
    }
  }

  // Cut at what the writer would show, it still shows all it would have shown: its own bound is what gives.
  MessageHtmlBudget budget;
  const MessageHtml message = readMessageHtml(rows[0].html, budget);
  EXPECT_TRUE(budget.cut);
  EXPECT_GE(message.bodyContent.size(), MessageHtmlBudget::kMessageBytes - 4);
}

// A build nobody wants any more stops inside its long steps: the pre-scan looks at its token all through a long
// message and stops at the first look after it is cancelled; the parse and the settling rounds stop between steps.
TEST_F(ReaderDocument, ACancelledReadingStopsInsideItsSteps) {
  const std::string html = repeated("<p>" + std::string(1000, 'w') + " <b>bold</b></p>\n", 2'000);
  MessageHtmlBudget budget;
  MessageHtmlSourceWork whole;
  EXPECT_EQ(boundedMessageSource(html, budget, {}, &whole), html);
  EXPECT_GE(whole.looks, html.size() / MessageHtmlSourceBounds::kCancellationStride);

  CancellationSource unwanted;
  unwanted.cancel();
  MessageHtmlSourceWork stopped;
  EXPECT_THROW(boundedMessageSource(html, budget, unwanted.token(), &stopped), CancellationError);
  EXPECT_EQ(stopped.looks, 1u);
  EXPECT_LT(stopped.steps, whole.steps / 100);
  EXPECT_THROW(readMessageHtml(html, budget, unwanted.token()), CancellationError);
  EXPECT_THROW(settledContent(html, true, budget, unwanted.token()), CancellationError);
}

// Shapes on which the parser's work grows faster than the text are cut down before it reads them: what it is let
// read keeps within the bounds, and the words still show.
TEST_F(ReaderDocument, TheSourceIsCutWhereTheParsersWorkWouldGrow) {
  using namespace parse_back;
  std::string attributes = "<div";
  for (int i = 0; i < 40'000; ++i) attributes += " a" + std::to_string(i) + "=\"v\"";
  attributes += ">attributed</div>";
  const std::string endAttributes = "<b>x</b" + attributes.substr(4, attributes.find('>') - 4) + ">after end tag";
  struct Row {
    const char* name;
    std::string html;
    const char* kept;
  };
  const std::vector<Row> rows = {
      {"forty thousand attributes", attributes, "attributed"},
      {"forty thousand attributes on an end tag", endAttributes, "after end tag"},
      {"thirty thousand nested elements", repeated("<div>", 30'000) + "deepest", "deepest"},
      {"nested elements written as closed", repeated("<div/>", 30'000) + "deepest", "deepest"},
      {"nested foreign elements", "<svg>" + repeated("<g>", 20'000) + "</svg>deepest", "deepest"},
      {"nesting an end tag cannot reach", repeated("<div><table><td></div>", 6'000) + "deepest", "deepest"},
      {"formatting moved past blocks", repeated("<b><div></b>", 9'000) + "deepest", "deepest"},
      {"formatting that text opens again", growing_html::misnested(600'000), "x"},
      {"a dozen formatting elements that text opens again", growing_html::misnested(20'000, 12), "x"},
      {"fifty thousand siblings", repeated("<p>s</p>", 50'000), "s"},
      {"nested framesets", repeated("<frameset>", 30'000), ""},
      {"forms ended around the blocks opened in them", repeated("<form><div></form>", 5'000) + "deepest", "deepest"},
      {"columns with templates in tables", repeated("<table><col><template>", 10'000) + "deepest", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MessageHtmlBudget budget;
    const std::string source = boundedMessageSource(row.html, budget);
    EXPECT_TRUE(budget.shortened());
    const ParsedDocument parsed(source);
    const Shape shape = shapeOf(parsed.root());
    EXPECT_LE(shape.elements, MessageHtmlSourceBounds::kSourceElements + MessageHtmlSourceBounds::kSourceFormatting);
    EXPECT_LE(shape.depth, MessageHtmlSourceBounds::kSourceDepth + MessageHtmlSourceBounds::kSourceFormatting + 4);
    EXPECT_LE(shape.attributes, MessageHtmlBudget::kElementAttributes);
    EXPECT_NE(ParsedDocument::text(parsed.root()).find(row.kept), std::string::npos);
  }
}

// The parser, as the reader runs it, reads a name after a repeated one without a value onto the repeat (a a b gives
// a, ab): such a tag reaches it without its repeats, as the engine reads it (the first of each name), and nothing
// is said to be left out. A repeat it reads as the engine does stays.
TEST_F(ReaderDocument, RepeatedAttributeNamesReachTheParserAsTheEngineReadsThem) {
  struct Row {
    std::string html;
    std::string source;
    std::vector<std::string> names;  // of the paragraph or input, as the parser reads the source
  };
  const std::vector<Row> rows = {
      {"<p a a b>x</p>", "<p a b>x</p>", {"a", "b"}},
      {"<p class=\"c\" hidden hidden title=\"t\" class=\"d\">x</p>",
       "<p class=\"c\" hidden title=\"t\">x</p>",
       {"class", "hidden", "title"}},
      {"<p a a/b>x</p>", "<p a b>x</p>", {"a", "b"}},
      {"<p>x</p a a b><p a>y", "<p>x</p a b><p a>y", {"a"}},
      {"<input checked checked>", "<input checked checked>", {"checked"}},
      {"<p class=x class=y id=z>x</p>", "<p class=x class=y id=z>x</p>", {"class", "id"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.html);
    MessageHtmlBudget budget;
    const std::string source = boundedMessageSource(row.html, budget);
    EXPECT_EQ(source, row.source);
    EXPECT_FALSE(budget.shortened());
    const parse_back::ParsedDocument parsed(source);
    const GumboNode* element = nullptr;
    for (const GumboNode* child : parse_back::ParsedDocument::childElements(parsed.body())) {
      if (child->v.element.tag == GUMBO_TAG_P || child->v.element.tag == GUMBO_TAG_INPUT) element = child;
    }
    ASSERT_NE(element, nullptr);
    std::vector<std::string> names;
    const GumboVector& attributes = element->v.element.attributes;
    for (unsigned i = 0; i < attributes.length; ++i) {
      names.push_back(static_cast<const GumboAttribute*>(attributes.data[i])->name);
    }
    EXPECT_EQ(names, row.names);
  }
}

// A comment the text ends in shows nothing; holding more markup than raw text may, it is left out, since had the
// model read the tokenizer's state wrong that markup would reach the parser unfollowed.
TEST_F(ReaderDocument, AnUnendedCommentHoldingMuchMarkupIsLeftOut) {
  const std::string before = "<p>before</p>";
  for (const int tags : {10, 2'000}) {
    SCOPED_TRACE(tags);
    const std::string html = before + "<!--" + repeated("<div>", tags);
    MessageHtmlBudget budget;
    const std::string source = boundedMessageSource(html, budget);
    EXPECT_EQ(source, tags > 1'000 ? before : html);
    EXPECT_EQ(budget.cut, tags > 1'000);
  }
}

// A start tag left out takes the next end tag of its name with it, but never the end tag that ends raw text: the rest
// of the message would be raw text with it.
TEST_F(ReaderDocument, TheEndTagOfRawTextStaysWhenAStartTagOfItsNameWasLeftOut) {
  const std::string deepForeign = "<svg>" + repeated("<g>", static_cast<int>(MessageHtmlSourceBounds::kSourceDepth));
  for (const std::string name : {"style", "textarea", "title", "xmp"}) {
    SCOPED_TRACE(name);
    const std::string open = "<" + name + ">";
    const std::string html = deepForeign + open + "</svg>" + open + "x</" + name + "><p>words</p>";
    MessageHtmlBudget budget;
    const parse_back::ParsedDocument parsed(boundedMessageSource(html, budget));
    EXPECT_TRUE(budget.flattened);
    const std::string shown = parse_back::ParsedDocument::text(parsed.root(), true);
    EXPECT_NE(shown.find("words"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("<p>"), std::string::npos) << shown;
  }
}

// Work the test holds the reader's build threads with until it lets go.
class HeldBuildThreads {
 public:
  // `count` pieces of work, wanted or (`token` cancelled) no longer wanted, each holding a thread.
  HeldBuildThreads(std::size_t count, const CancellationToken& token) {
    std::vector<std::future<void>> started;
    for (std::size_t i = 0; i < count; ++i) {
      auto running = std::make_shared<std::promise<void>>();
      started.push_back(running->get_future());
      postReaderBuild(
          [running, held = held_] {
            running->set_value();
            held.wait();
          },
          token);
    }
    for (auto& each : started) each.wait();
  }
  ~HeldBuildThreads() { release(); }
  void release() {
    if (!released_) release_.set_value();
    released_ = true;
  }

 private:
  std::promise<void> release_;
  std::shared_future<void> held_ = release_.get_future().share();
  bool released_ = false;
};

// Builds the reader no longer wants never hold the next one: here every build thread the reader keeps for wanted work
// is held by work that is no longer wanted, for as long as the next document takes.
TEST(ReaderDocumentQueue, TheNextDocumentIsNotHeldBehindBuildsNoLongerWanted) {
  CancellationSource unwantedWork;
  unwantedWork.cancel();
  HeldBuildThreads held(3, unwantedWork.token());

  auto source = std::make_shared<ReaderDocumentSource>();
  source->body = body("<p>the next message</p>", {});
  asio::thread_pool caller(1);
  const CancellationToken never;
  const tolvanic::ReaderDocument next = resultWithin(
      startOn(caller, buildReaderDocumentQueued(source, ReaderAppearance{}, never)), std::chrono::seconds(60));
  EXPECT_NE(next.text.find("<p>the next message</p>"), std::string::npos);

  // A build that is no longer wanted stops at its next step.
  CancellationSource unwanted;
  unwanted.cancel();
  EXPECT_THROW(buildReaderDocument(*source, ReaderAppearance{}, unwanted.token()), CancellationError);
}

// While every thread holds wanted work, what waits starts newest first, and a build cancelled while it waited never
// starts.
TEST(ReaderDocumentQueue, TheNewestBuildStartsFirstAndACancelledOneNever) {
  const CancellationToken never;
  // Every thread the reader has holds wanted work; one of them is let go once the builds wait.
  HeldBuildThreads others(std::max<std::size_t>(3, readerBuildThreads()) - 1, never);
  auto held = std::make_unique<HeldBuildThreads>(1, never);
  std::mutex mutex;
  std::vector<std::string> started;
  std::promise<void> allRan;
  for (const char* name : {"first", "second", "third"}) {
    postReaderBuild(
        [&, name] {
          std::lock_guard lock(mutex);
          started.emplace_back(name);
          if (started.size() == 3) allRan.set_value();
        },
        never);
  }
  auto source = std::make_shared<ReaderDocumentSource>();
  source->body = body("<p>a message passed over</p>", {});
  CancellationSource passedOver;
  asio::thread_pool caller(1);
  auto skipped = startOn(caller, buildReaderDocumentQueued(source, ReaderAppearance{}, passedOver.token()));
  passedOver.cancel();
  held.reset();
  EXPECT_THROW(resultWithin(std::move(skipped), std::chrono::seconds(60)), CancellationError);
  allRan.get_future().wait();
  std::lock_guard lock(mutex);
  EXPECT_EQ(started, (std::vector<std::string>{"third", "second", "first"}));
}

// A thread that ran work nobody wanted any more retires; wanted work that waited behind it still runs, though nothing
// is posted after it.
TEST(ReaderDocumentQueue, WorkThatWaitedWhenAThreadRetiresStillRuns) {
  const CancellationToken never;
  HeldBuildThreads others(std::max<std::size_t>(3, readerBuildThreads()) - 1, never);
  auto held = std::make_unique<HeldBuildThreads>(1, never);
  auto ran = std::make_shared<std::promise<void>>();
  postReaderBuild([ran] { ran->set_value(); }, never);
  CancellationSource unwanted;
  unwanted.cancel();
  postReaderBuild([] {}, unwanted.token());  // the newest: the thread let go takes it first, then retires
  held.reset();
  EXPECT_EQ(ran->get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready)
      << "the wanted build waits for a thread that never comes";
}

TEST_F(ReaderDocument, APlainTextBodyIsCutAtTheMessageBound) {
  const std::string text(MessageHtmlBudget::kMessageBytes + 1000, 'w');
  ReaderDocumentBounds bounds;
  const parse_back::ParsedDocument document(Doc::singleMessageDocument(body({}, text), AppLanguage::english, &bounds));
  EXPECT_TRUE(bounds.shortened);
  EXPECT_EQ(parse_back::plainText(document), std::string(MessageHtmlBudget::kMessageBytes, 'w'));
}

}  // namespace
}  // namespace tolvanic
