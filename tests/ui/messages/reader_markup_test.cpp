// A message's markup built in a child process: what it builds, a build past its budget, a build ended by a fault,
// and a build no longer wanted. The faults come from a test helper (reader_markup_test_helper.cpp) that does what a
// message asks by a word it holds.
#include "ui/messages/reader_markup_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <asio/thread_pool.hpp>
#include <chrono>
#include <filesystem>
#include <future>
#include <fstream>
#include <sstream>
#include <optional>
#include <string>

#include "async/manual_clock.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/process_table.h"
#include "support/reader_parse_back.h"
#include "support/run_coroutine.h"
#include "ui/messages/reader_document.h"
#include "ui/messages/reader_document_source.h"
#include "ui/messages/reader_html.h"

namespace tolvanic {
namespace {

namespace fs = std::filesystem;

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
      const std::optional<MessageMarkup> apart = buildMessageMarkupApart(request, {}).markup;
      ASSERT_TRUE(apart);
      EXPECT_EQ(*apart, buildMessageMarkup(request));
    }
  }
  const MessageMarkupRequest cut{deep, true, 100};
  const std::optional<MessageMarkup> apart = buildMessageMarkupApart(cut, {}).markup;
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
    EXPECT_FALSE(
        buildMessageMarkupApart(MessageMarkupRequest{html, true, MessageHtmlBudget::kMessageBytes}, {}).markup);
    const tolvanic::ReaderDocument shown = buildReaderDocument(*single(html), ReaderAppearance{});
    EXPECT_TRUE(shown.shortened);
    EXPECT_EQ(parse_back::plainText(parse_back::ParsedDocument(shown.text)), "aborts");
  }
}

std::vector<ProcessEntry> runningHelpers() { return runningChildren("reader_markup_test_helper"); }

// A message's build on a thread of its own, held by the test helper until it is cancelled or killed.
struct HeldBuild {
  explicit HeldBuild(const std::string& html = "<p>tolvanic-test-hold</p>")
      : result(startOn(caller, buildReaderDocumentQueued(single(html), ReaderAppearance{}, wanted.token()))) {}
  // Whether its helper came to run.
  static bool helperRuns() {
    return testing::eventually([] { return runningHelpers().size() == 1; }, std::chrono::seconds(60));
  }
  CancellationSource wanted;
  asio::thread_pool caller{1};
  std::future<ReaderDocument> result;
};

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
  HeldBuild build;
  ASSERT_TRUE(HeldBuild::helperRuns());
  std::optional<HeldProcess> child = HeldProcess::hold(runningHelpers().front());
  ASSERT_TRUE(child);
  build.wanted.cancel();
  EXPECT_TRUE(child->waitForExit(std::chrono::seconds(60)));
  EXPECT_THROW(resultWithin(std::move(build.result), std::chrono::seconds(60)), CancellationError);
  EXPECT_TRUE(runningHelpers().empty());  // reaped, not left as a zombie
}

// A small program put where the reader looks for its helper: a shell script, or any text, with the mode given.
class FakeHelper {
 public:
  explicit FakeHelper(const std::string& script, fs::perms mode = fs::perms::owner_all) {
    static int made = 0;
    path_ = fs::temp_directory_path() /
            ("tolvanic-fake-helper-" + std::to_string(::getpid()) + "-" + std::to_string(++made));
    std::ofstream(path_) << script;
    fs::permissions(path_, mode);
    ReaderMarkupHelper helper;
    helper.executable = path_.string();
    useReaderMarkupHelper(helper);
  }
  ~FakeHelper() {
    useReaderMarkupHelper(located_);
    std::error_code ignored;
    fs::remove(path_, ignored);
  }
  std::string path() const { return path_.string(); }

 private:
  const ReaderMarkupHelper located_ = readerMarkupHelper();
  fs::path path_;
};

// A message larger than the socket's buffer takes at once.
std::string largeMessage() { return "<p>" + std::string(std::size_t(4) << 20, 'w') + "</p>"; }

// A helper that writes before it reads a request larger than the socket's buffer holds no thread: its answer is read
// while the request is written, and refused.
TEST(ReaderMarkupChild, AHelperThatWritesBeforeItReadsHoldsNoThread) {
  FakeHelper helper("#!/bin/sh\n/usr/bin/head -c 1048576 /dev/zero\nexec /bin/cat >/dev/null\n");
  asio::thread_pool caller(1);
  auto build = startOn(caller, buildReaderDocumentQueued(single(largeMessage()), ReaderAppearance{}, {}));
  const ReaderDocument shown = resultWithin(std::move(build), std::chrono::seconds(60));
  EXPECT_TRUE(shown.shortened);
  EXPECT_EQ(shown.unbuilt, MarkupFailure::unreadable);
  EXPECT_TRUE(childCommands().empty());
}

// A helper that closes its output and keeps running is killed by a cancel, and reaped.
TEST(ReaderMarkupChild, ACancelReachesAHelperUntilItIsReaped) {
  FakeHelper helper("#!/bin/sh\nexec >&-\nexec /bin/sleep 1000\n");
  CancellationSource wanted;
  asio::thread_pool caller(1);
  auto build = startOn(caller, buildReaderDocumentQueued(single("<p>x</p>"), ReaderAppearance{}, wanted.token()));
  ASSERT_TRUE(testing::eventually([] { return runningChildren("sleep").size() == 1; }, std::chrono::seconds(60)));
  wanted.cancel();
  EXPECT_THROW(resultWithin(std::move(build), std::chrono::seconds(60)), CancellationError);
  EXPECT_TRUE(childCommands().empty());  // killed and reaped, no zombie
}

// The message that ends the system's parser on its own assertion, with no helper to build it: it shows as text, this
// process goes on, and the reason is logged once for each helper missed. A helper that cannot start, ends by a fault,
// passes its budget or answers what does not read is told apart, in the document and in the log.
TEST(ReaderMarkupChild, WithoutAHelperNothingIsParsedHereAndEachFailureIsToldApart) {
  const std::string aborts = "<table><math><select><mi><select><td>aborts";
  LogCapture log;
  {
    FakeHelper missing("", fs::perms::owner_read | fs::perms::owner_write);  // not executable
    for (int i = 0; i < 2; ++i) {
      const ReaderDocument shown = buildReaderDocument(*single(aborts), ReaderAppearance{});
      EXPECT_TRUE(shown.shortened);
      EXPECT_EQ(shown.unbuilt, MarkupFailure::noHelper);
      EXPECT_EQ(parse_back::plainText(parse_back::ParsedDocument(shown.text)), "aborts");
    }
    ASSERT_TRUE(testing::eventually([&] { return log.contains("no helper (" + missing.path() + ")"); }));
  }
  {
    const ReaderMarkupHelper located = readerMarkupHelper();
    useReaderMarkupHelper(ReaderMarkupHelper{});
    const ReaderDocument shown = buildReaderDocument(*single(aborts), ReaderAppearance{});
    useReaderMarkupHelper(located);
    EXPECT_EQ(shown.unbuilt, MarkupFailure::noHelper);
  }

  struct Row {
    const char* name;
    std::string script;
    std::string html;
    MarkupFailure failure;
    const char* logged;
  };
  const Row rows[] = {
      {"not a program",
       "\x7f"
       "ELF but not really",
       "<p>x</p>", MarkupFailure::startFailed, "helper not started"},
      {"fault", "#!/bin/sh\nkill -SEGV $$\n", "<p>x</p>", MarkupFailure::crashed,
       "ended without an answer (signal 11)"},
      {"past its processor time", "#!/bin/sh\nkill -XCPU $$\n", "<p>x</p>", MarkupFailure::pastBudget,
       "past its budget (signal 24)"},
      {"garbage", "#!/bin/sh\necho garbage\n", "<p>x</p>", MarkupFailure::unreadable, "answer unreadable"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeHelper helper(row.script);
    log.clear();
    const ReaderDocument shown = buildReaderDocument(*single(row.html), ReaderAppearance{});
    EXPECT_TRUE(shown.shortened);
    EXPECT_EQ(shown.unbuilt, row.failure);
    EXPECT_TRUE(testing::eventually([&] { return log.contains(row.logged); }));
  }
}

// The helper reads its request in a sandbox: code a fault in the parser runs that opens a file, makes a socket or
// starts a program ends the helper there. While it builds, it has no new privileges and a seccomp filter, no
// environment, and only its request and its answer open.
TEST_F(ReaderMarkupApart, TheHelperBuildsInASandbox) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the helper goes without its filter under a sanitizer";
#endif
  LogCapture log;
  for (const std::string html :
       {"<p>tolvanic-test-open</p>", "<p>tolvanic-test-socket</p>", "<p>tolvanic-test-exec</p>"}) {
    SCOPED_TRACE(html);
    log.clear();
    const MarkupOutcome outcome = buildMessageMarkupApart({html, true, MessageHtmlBudget::kMessageBytes}, {});
    EXPECT_FALSE(outcome.markup);
    EXPECT_EQ(outcome.failure, MarkupFailure::crashed);
    EXPECT_TRUE(testing::eventually([&] { return log.contains("(signal " + std::to_string(SIGSYS) + ")"); }));
  }

  ASSERT_TRUE(runningHelpers().empty());
  HeldBuild build;
  ASSERT_TRUE(HeldBuild::helperRuns());
  const std::string proc = "/proc/" + std::to_string(runningHelpers().front().pid);
  const auto text = [](const std::string& path) {
    std::ostringstream read;
    read << std::ifstream(path).rdbuf();
    return read.str();
  };
  // It enters its sandbox as it starts, before it reads its request; then holds, in it, until killed.
  const auto sandboxed = [&] {
    const std::string status = text(proc + "/status");
    return status.find("\nNoNewPrivs:\t1\n") != std::string::npos &&
           status.find("\nSeccomp:\t2\n") != std::string::npos;
  };
  EXPECT_TRUE(testing::eventually(sandboxed, std::chrono::seconds(60))) << text(proc + "/status");
  // Its descriptors and environment: readable here only to a user that may trace it (the helper is not dumpable).
  std::error_code denied;
  std::vector<std::string> descriptors;
  for (fs::directory_iterator entry(proc + "/fd", denied), end; !denied && entry != end; entry.increment(denied))
    descriptors.push_back(entry->path().filename());
  if (!denied) {
    std::sort(descriptors.begin(), descriptors.end());
    EXPECT_EQ(descriptors, (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(text(proc + "/environ"), "");
  }
  build.wanted.cancel();
  EXPECT_THROW(resultWithin(std::move(build.result), std::chrono::seconds(60)), CancellationError);
  // And as the helper sees them from inside its sandbox, whoever may read its entries here.
  const MarkupOutcome report =
      buildMessageMarkupApart({"<p>tolvanic-test-report</p>", true, MessageHtmlBudget::kMessageBytes}, {});
  ASSERT_TRUE(report.markup) << static_cast<int>(report.failure);
  EXPECT_EQ(report.markup->content, "descriptors: 0 1; environment: none");
}

// A build that uses no processor (a machine too busy to run it, or a helper that waits) ends at its wall time, counted
// on the reader's clock from the build's start: the message shows as its text, as one past its budget.
TEST_F(ReaderMarkupApart, ABuildEndsAtItsWallTime) {
  ManualClock clock;
  ReaderMarkupHelper helper = readerMarkupHelper();
  helper.clock = &clock;
  useReaderMarkupHelper(helper);
  HeldBuild build("<p>tolvanic-test-hold</p><p>waits</p>");
  ASSERT_TRUE(HeldBuild::helperRuns());
  ASSERT_TRUE(clock.waitForSleepDueIn(helper.wallTime, std::chrono::seconds(60)));
  EXPECT_EQ(helper.wallTime, std::chrono::seconds(60));
  clock.advance(helper.wallTime - std::chrono::seconds(1));
  EXPECT_EQ(runningHelpers().size(), 1u);
  clock.advance(std::chrono::seconds(1));
  const ReaderDocument shown = resultWithin(std::move(build.result), std::chrono::seconds(60));
  EXPECT_EQ(shown.unbuilt, MarkupFailure::pastBudget);
  EXPECT_EQ(parse_back::plainText(parse_back::ParsedDocument(shown.text)), "tolvanic-test-hold\nwaits");
  EXPECT_TRUE(childCommands().empty());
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
