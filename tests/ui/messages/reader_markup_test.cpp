// A message's markup built in a child process: what it builds, a build past its budget, a build ended by a fault,
// and a build no longer wanted. The faults come from a test helper (reader_markup_test_helper.cpp) that does what a
// message asks by a word it holds.
#include "ui/messages/reader_markup_process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <asio/thread_pool.hpp>
#include <chrono>
#include <optional>
#include <string>

#include "support/eventually.h"
#include "support/process_table.h"
#include "support/reader_parse_back.h"
#include "support/run_coroutine.h"
#include "ui/messages/reader_document.h"
#include "ui/messages/reader_document_source.h"
#include "ui/messages/reader_html.h"

namespace tolvanic {
namespace {

std::shared_ptr<ReaderDocumentSource> single(std::optional<std::string> html, std::optional<std::string> text = {}) {
  auto source = std::make_shared<ReaderDocumentSource>();
  MessageBody body;
  body.htmlBody = std::move(html);
  body.textBody = std::move(text);
  source->body = std::move(body);
  return source;
}

// One element of `count` attributes: the parser compares each with every one before it.
std::string manyAttributes(int count) {
  std::string html = "<p>tolvanic-test-unbounded</p><div";
  for (int i = 0; i < count; ++i) html += " a" + std::to_string(i) + "=\"v\"";
  return html + ">attributed</div>";
}

// The reader's builds go to the test helper, with a budget of one second of processor time.
class ReaderMarkupApart : public ::testing::Test {
 protected:
  void SetUp() override {
    ReaderMarkupHelper helper;
    helper.executable = TOLVANIC_READER_MARKUP_TEST_HELPER;
    helper.cpuTime = std::chrono::seconds(1);
    useReaderMarkupHelper(helper);
  }
  void TearDown() override { useReaderMarkupHelper(located_); }

  const ReaderMarkupHelper located_ = readerMarkupHelper();
};

// The real helper is found from the build tree, and what it builds is what the build in this process builds.
TEST(ReaderMarkupHelperProgram, BuildsWhatTheBuildInThisProcessBuilds) {
  const ReaderMarkupHelper helper = readerMarkupHelper();
  ASSERT_FALSE(helper.executable.empty());
  EXPECT_TRUE(helper.executable.ends_with(std::string("/lib/tolvanic/") + ReaderMarkupHelper::kFile));
  const std::string deep = [] {
    std::string html;
    for (int i = 0; i < 400; ++i) html += "<div>";
    return html + "deepest";
  }();
  for (const std::string& html :
       {std::string("<p>Hello <b>there</b></p>"),
        std::string("<html><head><style>p{color:red}</style></head><body bgcolor=\"#fff\"><table><tr><td>cell"),
        std::string("<svg><p>foreign</svg><script>x()</script><!-- comment --><b><p>reopened"), deep}) {
    for (const bool inBody : {true, false}) {
      SCOPED_TRACE(html.substr(0, 40) + (inBody ? " in the body" : " in a card"));
      const MessageMarkupRequest request{html, inBody, MessageHtmlBudget::kMessageBytes};
      const std::optional<MessageMarkup> apart = buildMessageMarkupApart(request, {});
      ASSERT_TRUE(apart);
      EXPECT_EQ(*apart, buildMessageMarkup(request));
    }
  }
  const MessageMarkupRequest cut{deep, true, 100};
  const std::optional<MessageMarkup> apart = buildMessageMarkupApart(cut, {});
  ASSERT_TRUE(apart);
  EXPECT_TRUE(apart->shortened);
  EXPECT_EQ(*apart, buildMessageMarkup(cut));
}

// A shape the pre-scan does not bound costs the parser far more than its budget: the kernel ends the build there, and
// the message is shown as its text (the sender's text body where there is one), noted as shortened.
TEST_F(ReaderMarkupApart, ABuildPastItsBudgetShowsTheMessageAsText) {
  const std::string html = manyAttributes(200'000);
  const tolvanic::ReaderDocument fromHtml = buildReaderDocument(*single(html), ReaderAppearance{});
  EXPECT_TRUE(fromHtml.shortened);
  const parse_back::ParsedDocument shown(fromHtml.text);
  EXPECT_EQ(parse_back::plainText(shown), "tolvanic-test-unbounded\nattributed");

  const tolvanic::ReaderDocument fromText =
      buildReaderDocument(*single(html, "The sender's own text."), ReaderAppearance{});
  EXPECT_TRUE(fromText.shortened);
  EXPECT_EQ(parse_back::plainText(parse_back::ParsedDocument(fromText.text)), "The sender's own text.");

  // The same helper builds an ordinary message in full.
  const tolvanic::ReaderDocument ordinary = buildReaderDocument(*single("<p>ordinary</p>"), ReaderAppearance{});
  EXPECT_FALSE(ordinary.shortened);
  EXPECT_NE(ordinary.text.find("<p>ordinary</p>"), std::string::npos);
}

// A fault in the parser ends its build only: the message is shown as text, and the next one is built as ever. In a
// conversation only the card of that message gives.
TEST_F(ReaderMarkupApart, AFaultEndsOnlyItsBuild) {
  const tolvanic::ReaderDocument crashed =
      buildReaderDocument(*single("<p>tolvanic-test-crash &amp; <b>burn</b></p>"), ReaderAppearance{});
  EXPECT_TRUE(crashed.shortened);
  EXPECT_EQ(parse_back::plainText(parse_back::ParsedDocument(crashed.text)), "tolvanic-test-crash & burn");

  ReaderDocumentSource conversation;
  for (std::uint32_t uid : {1u, 2u}) {
    MailWorkspaceConversationMessage message;
    message.summary.key = MessageKey(MailboxKey(Uuid(), MailboxNamespaceKind::personal, "INBOX"), 1, uid);
    message.summary.senderAddress = "x@example.org";
    message.body =
        MessageBody(message.summary.key, uid == 1 ? "<p>tolvanic-test-crash</p>" : "<p>whole</p>", std::nullopt);
    conversation.conversation.push_back(std::move(message));
  }
  const tolvanic::ReaderDocument cards = buildReaderDocument(conversation, ReaderAppearance{});
  EXPECT_TRUE(cards.shortened);
  const parse_back::ParsedDocument shown(cards.text);
  EXPECT_EQ(shown.withClass("tolvanic-plain-text").size(), 1u);
  EXPECT_NE(cards.text.find("<p>whole</p>"), std::string::npos);
}

// Markup that ends the system's HTML parser on one of its own assertions, past the pre-scan: with the real helper the
// build ends there, the message shows as its text, and this process goes on.
TEST(ReaderMarkupHelperProgram, AParserThatAbortsEndsOnlyItsBuild) {
  for (const std::string html : {std::string("<table><math><select><mi><select><td>aborts"),
                                 std::string("<svg><tr><foreignObject><template></template><th><tr><ol><template>"
                                             "</template></body>aborts")}) {
    SCOPED_TRACE(html);
    EXPECT_FALSE(buildMessageMarkupApart(MessageMarkupRequest{html, true, MessageHtmlBudget::kMessageBytes}, {}));
    const tolvanic::ReaderDocument shown = buildReaderDocument(*single(html), ReaderAppearance{});
    EXPECT_TRUE(shown.shortened);
    EXPECT_EQ(parse_back::plainText(parse_back::ParsedDocument(shown.text)), "aborts");
  }
}

std::vector<ProcessEntry> runningHelpers() { return runningChildren("reader_markup_test_helper"); }

// A build that takes more memory than its budget ends there, whatever the machine has to spare.
TEST_F(ReaderMarkupApart, ABuildPastItsMemoryShowsTheMessageAsText) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory takes more address space than any such budget";
#endif
  ReaderMarkupHelper helper = readerMarkupHelper();
  helper.memoryBytes = std::size_t(256) << 20;
  useReaderMarkupHelper(helper);
  const tolvanic::ReaderDocument grown =
      buildReaderDocument(*single("<p>tolvanic-test-grow</p><p>and more</p>"), ReaderAppearance{});
  EXPECT_TRUE(grown.shortened);
  EXPECT_EQ(parse_back::plainText(parse_back::ParsedDocument(grown.text)), "tolvanic-test-grow\nand more");
}

// A build no longer wanted is killed at once: its child ends although it would have waited for ever, and the build
// ends with CancellationError.
TEST_F(ReaderMarkupApart, ABuildNoLongerWantedIsKilledAtOnce) {
  ASSERT_TRUE(runningHelpers().empty());
  CancellationSource wanted;
  asio::thread_pool caller(1);
  auto build = startOn(
      caller, buildReaderDocumentQueued(single("<p>tolvanic-test-hold</p>"), ReaderAppearance{}, wanted.token()));
  ASSERT_TRUE(testing::eventually([] { return runningHelpers().size() == 1; }, std::chrono::seconds(60)));
  std::optional<HeldProcess> child = HeldProcess::hold(runningHelpers().front());
  ASSERT_TRUE(child);
  wanted.cancel();
  EXPECT_TRUE(child->waitForExit(std::chrono::seconds(60)));
  EXPECT_THROW(resultWithin(std::move(build), std::chrono::seconds(60)), CancellationError);
  EXPECT_TRUE(runningHelpers().empty());  // reaped, not left as a zombie
}

TEST(MessageMarkupWire, ReadsBackWhatItWritesAndNothingElse) {
  const MessageMarkup markup{"<style>p{}</style>", " bgcolor=\"#fff\"", "<p>x\ny</p>", true};
  EXPECT_EQ(decodeMessageMarkup(encodeMessageMarkup(markup)), markup);
  const std::string whole = encodeMessageMarkup(markup);
  for (std::size_t size = 0; size < whole.size(); ++size) EXPECT_FALSE(decodeMessageMarkup(whole.substr(0, size)));
  EXPECT_FALSE(decodeMessageMarkup(whole + "x"));

  const std::string html("<p>a\0b</p>", 10);
  const std::optional<MessageMarkupRequest> request =
      decodeMarkupRequest(encodeMarkupRequest(MessageMarkupRequest{html, false, 12345}));
  ASSERT_TRUE(request);
  EXPECT_EQ(request->html, html);
  EXPECT_FALSE(request->inBody);
  EXPECT_EQ(request->bytes, 12345u);
  EXPECT_FALSE(decodeMarkupRequest("tolvanic-markup-request/1\n2"));
}

TEST(PlainTextOfHtml, GivesTheTextAsItReads) {
  struct Row {
    std::string html;
    std::string text;
  };
  const Row rows[] = {
      {"<p>One</p><p>Two <b>bold</b>\n  words</p>", "One\nTwo bold words"},
      {"<head><title>t</title><style>p{color:red}</style></head><script>if (a<b) x()</script>Shown", "Shown"},
      {"<!-- <p>hidden</p> -->a &amp; b &lt;c&gt; &#233;&#x1F600;&nbsp;d", "a & b <c> \u00e9\U0001F600 d"},
      {"1 < 2 and 3<4 & &unknown; &#0; &#xD800;", "1 < 2 and 3<4 & &unknown; \uFFFD \uFFFD"},
      {"line<br>next<BR/>last", "line\nnext\nlast"},
      {"text <unended", "text"},
      {"<STYLE>x</Style >after", "after"},
      {"<style>never closed", ""},
  };
  for (const Row& row : rows) EXPECT_EQ(plainTextOfHtml(row.html, 1000), row.text) << row.html;
  EXPECT_EQ(plainTextOfHtml(std::string(10'000, 'w'), 100), std::string(100, 'w'));
  EXPECT_EQ(plainTextOfHtml("\u00e9\u00e9", 3), "\u00e9");
}

}  // namespace
}  // namespace tolvanic
