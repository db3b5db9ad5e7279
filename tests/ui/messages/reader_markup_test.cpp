// A message's markup built in a child process: what it builds, a build past its budget, a build ended by a fault,
// and a build no longer wanted. The faults come from a test helper (reader_markup_test_helper.cpp) that does what a
// message asks by a word it holds.
#include "ui/messages/reader_markup_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/thread_pool.hpp>
#include <chrono>
#include <filesystem>
#include <future>
#include <iterator>
#include <fstream>
#include <sstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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
        std::string("<html style=\"background:#000\"><head><style>p{color:red}</style></head><body bgcolor=\"#fff\">"
                    "<table><tr><td>cell"),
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
  for (const std::string& html : {std::string("<table><math><select><mi><select><td>aborts"),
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

// A process of this test's user that no helper started: `sleep`, with `blocked` blocked, so that such a signal that
// reached it stays pending, where /proc shows it. Killed and reaped at the end.
class Bystander {
 public:
  explicit Bystander(int blocked) {
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, blocked);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setsigmask(&attributes, &mask);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    char* const argv[] = {const_cast<char*>("sleep"), const_cast<char*>("1000"), nullptr};
    if (posix_spawnp(&pid_, "sleep", nullptr, &attributes, argv, environ) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attributes);
  }
  ~Bystander() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);  // a child not yet reaped: its id names no other process
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }
  // Its state and the signals pending for its thread and its process, as /proc shows them.
  std::string status() const {
    std::ifstream file("/proc/" + std::to_string(pid_) + "/status");
    std::string out;
    for (std::string line; std::getline(file, line);) {
      if (line.starts_with("State:") || line.starts_with("SigPnd:") || line.starts_with("ShdPnd:")) out += line + "\n";
    }
    return out;
  }

 private:
  pid_t pid_ = -1;
};

// Code a fault in the parser runs reaches no other process by a signal: whichever call sends it, a signal to another
// process of the same user, or signal 0 to find one, ends the helper there (SIGSYS) and leaves that process as it
// was. Its own signals still end the helper by themselves, abort's too; it has one thread, whose id is its own.
TEST_F(ReaderMarkupApart, TheHelpersSignalsReachOnlyItself) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the helper goes without its filter under a sanitizer";
#endif
  const Bystander bystander(SIGTERM);
  ASSERT_GT(bystander.pid(), 0);
  ASSERT_TRUE(testing::eventually([&] { return bystander.status().starts_with("State:\tS (sleeping)\n"); }))
      << bystander.status();
  const std::string untouched = bystander.status();
  ASSERT_NE(untouched.find("SigPnd:\t0000000000000000\nShdPnd:\t0000000000000000\n"), std::string::npos) << untouched;
  LogCapture log;
  const auto endsBy = [&](const std::string& html, int signal) {
    SCOPED_TRACE(html);
    log.clear();
    const MarkupOutcome outcome = buildMessageMarkupApart({html, true, MessageHtmlBudget::kMessageBytes}, {});
    EXPECT_FALSE(outcome.markup) << "the helper went on";
    EXPECT_EQ(outcome.failure, MarkupFailure::crashed);
    EXPECT_TRUE(testing::eventually([&] { return log.contains("(signal " + std::to_string(signal) + ")"); }))
        << "not ended by signal " << signal;
  };
  for (const std::string call : {"kill", "tkill", "tgkill", "rt_sigqueueinfo", "rt_tgsigqueueinfo"}) {
    for (const int number : {SIGTERM, 0}) {
      endsBy("<p>tolvanic-test-signal " + call + " " + std::to_string(bystander.pid()) + " " + std::to_string(number) +
                 "</p>",
             SIGSYS);
      EXPECT_EQ(bystander.status(), untouched) << call << " reached it with signal " << number;
    }
    endsBy("<p>tolvanic-test-signal " + call + " self " + std::to_string(SIGUSR1) + "</p>", SIGUSR1);
  }
  endsBy("<p>tolvanic-test-crash</p>", SIGABRT);

  ASSERT_TRUE(runningHelpers().empty());
  HeldBuild build;
  ASSERT_TRUE(HeldBuild::helperRuns());
  const std::string status = "/proc/" + std::to_string(runningHelpers().front().pid) + "/status";
  const auto oneThread = [&] {
    std::ifstream file(status);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return text.find("\nSeccomp:\t2\n") != std::string::npos && text.find("\nThreads:\t1\n") != std::string::npos;
  };
  EXPECT_TRUE(testing::eventually(oneThread, std::chrono::seconds(60)));
  build.wanted.cancel();
  EXPECT_THROW(resultWithin(std::move(build.result), std::chrono::seconds(60)), CancellationError);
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

// A conversation of one message for each html given, oldest first.
ReaderDocumentSource conversationOf(const std::vector<std::string>& htmls) {
  ReaderDocumentSource conversation;
  for (std::size_t i = 0; i < htmls.size(); ++i) {
    MailWorkspaceConversationMessage message;
    message.summary.key =
        MessageKey(MailboxKey(Uuid(), MailboxNamespaceKind::personal, "INBOX"), 1, static_cast<std::uint32_t>(i + 1));
    message.summary.senderAddress = "x" + std::to_string(i) + "@example.org";
    message.summary.receivedAt = Timestamp::fromUnixSeconds(1767225600 + double(i) * 60);
    message.body = MessageBody(message.summary.key, htmls[i], std::nullopt);
    conversation.conversation.push_back(std::move(message));
  }
  conversation.openKey = conversation.conversation.back().summary.key;
  return conversation;
}

// How each card of a conversation document shows its message: as HTML in a root of its own, or as text.
enum class Shown { html, text, other };
std::vector<Shown> cardsShown(const std::string& document) {
  constexpr std::string_view kCard = "<section class=\"tolvanic-conversation-card\">";
  std::vector<Shown> cards;
  for (std::size_t at = document.find(kCard); at != std::string::npos;) {
    const std::size_t next = document.find(kCard, at + kCard.size());
    const std::string_view card = std::string_view(document).substr(at, next - at);
    const bool html = card.find("class=\"tolvanic-conversation-message\"") != std::string_view::npos;
    const bool text = card.find("class=\"tolvanic-plain-text\"") != std::string_view::npos;
    cards.push_back(html == text ? Shown::other : html ? Shown::html : Shown::text);
    at = next;
  }
  return cards;
}

// The test helper behind a script that notes each start of it in a file, as the reader's helper.
class CountedHelper {
 public:
  explicit CountedHelper(std::chrono::seconds cpuTime = std::chrono::seconds(5), bool startedAhead = false)
      : notes_(fs::temp_directory_path() / ("tolvanic-helper-starts-" + std::to_string(::getpid()))),
        helper_("#!/bin/sh\necho started >> '" + notes_.string() +
                "'\nexec '" TOLVANIC_READER_MARKUP_TEST_HELPER "'\n") {
    ReaderMarkupHelper helper = readerMarkupHelper();
    helper.cpuTime = cpuTime;
    helper.startedAhead = startedAhead;
    useReaderMarkupHelper(helper);
  }
  ~CountedHelper() {
    std::error_code ignored;
    fs::remove(notes_, ignored);
  }
  // The helpers started so far.
  std::size_t starts() const {
    std::ifstream notes(notes_);
    std::size_t lines = 0;
    for (std::string line; std::getline(notes, line);) ++lines;
    return lines;
  }

 private:
  fs::path notes_;
  FakeHelper helper_;
};

std::vector<std::string> ordinaryCards(std::size_t count) {
  std::vector<std::string> htmls;
  for (std::size_t i = 0; i < count; ++i) {
    htmls.push_back(i % 3 == 0 ? "<p>Card <b>" + std::to_string(i) + "</b> &amp; words</p>"
                    : i % 3 == 1
                        ? "<html><head><style>p{color:#123}</style></head><body bgcolor=\"#fafafa\"><table><tr><td>" +
                              std::to_string(i) + "</td></tr></table>"
                        : "<blockquote><div>" + std::to_string(i) + "<svg><p>foreign</svg></div>");
  }
  return htmls;
}

// All the cards of a conversation are built by one start of the helper, and each card as a build of its own builds
// it: the same document as one helper for each card gives.
TEST(ReaderMarkupRun, AConversationIsBuiltByOneHelperAsEachCardAloneWouldBe) {
  const CountedHelper helper;
  const ReaderDocumentSource conversation = conversationOf(ordinaryCards(12));
  const ReaderDocument whole = buildReaderDocument(conversation, ReaderAppearance{});
  EXPECT_EQ(helper.starts(), 1u);
  EXPECT_FALSE(whole.shortened);
  EXPECT_EQ(cardsShown(whole.text), std::vector<Shown>(12, Shown::html));

  ReaderDocumentBounds eachAlone;
  eachAlone.markup = [](const MessageMarkupRequest& request, const CancellationToken& token,
                        const CancellationToken& overdue) { return buildMessageMarkupApart(request, token, overdue); };
  const std::string cardByCard = MessageDetailDocument::conversationDocument(
      conversation.conversation, conversation.openKey, conversation.language, conversation.locale, &eachAlone);
  EXPECT_EQ(helper.starts(), 13u);
  EXPECT_EQ(MessageDetailDocument::withAppearance(cardByCard, false), whole.text);
}

// Each card is bounded on its own: cards that together take more processor time than one card may are each built.
TEST(ReaderMarkupRun, EachCardHasItsOwnProcessorTime) {
  const CountedHelper helper(std::chrono::seconds(1));
  const ReaderDocument spent = buildReaderDocument(
      conversationOf({"<p>tolvanic-test-spin 1</p>", "<p>tolvanic-test-spin 2</p>", "<p>tolvanic-test-spin 3</p>"}),
      ReaderAppearance{});
  EXPECT_EQ(cardsShown(spent.text), std::vector<Shown>(3, Shown::html));
  EXPECT_EQ(spent.unbuilt, std::nullopt);
  EXPECT_EQ(helper.starts(), 1u);
}

// A card whose build passes its bound or ends the parser shows as its text, the cards before and after it as HTML:
// the cards after it go to a new helper. When that one fails too, every card after shows as its text, and no third
// helper starts for the document.
TEST(ReaderMarkupRun, ACardThatFailsShowsAsTextTheOthersAsHtml) {
  const std::string aborts = "<table><math><select><mi><select><td>aborts";
  const std::string unbounded = manyAttributes(200'000);
  const std::string fine = "<p>fine</p>";
  struct Row {
    const char* name;
    std::vector<std::string> cards;
    std::vector<Shown> shown;
    MarkupFailure unbuilt;
    std::size_t starts;
  };
  using enum Shown;
  const Row rows[] = {
      {"parser abort", {fine, aborts, fine, fine}, {html, text, html, html}, MarkupFailure::crashed, 2},
      {"past its bound", {fine, fine, unbounded, fine}, {html, html, text, html}, MarkupFailure::pastBudget, 2},
      {"the first", {aborts, fine}, {text, html}, MarkupFailure::crashed, 2},
      {"two",
       {fine, aborts, fine, unbounded, fine, fine},
       {html, text, html, text, text, text},
       MarkupFailure::crashed,
       2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const CountedHelper helper(std::chrono::seconds(1));
    const ReaderDocument shown = buildReaderDocument(conversationOf(row.cards), ReaderAppearance{});
    EXPECT_EQ(cardsShown(shown.text), row.shown);
    EXPECT_TRUE(shown.shortened);
    EXPECT_EQ(shown.unbuilt, row.unbuilt);
    EXPECT_EQ(helper.starts(), row.starts);
    EXPECT_TRUE(testing::eventually([] { return childCommands().empty(); }));
  }
}

// A helper started ahead waits for its document, builds it when taken (no start for that document), and another
// waits behind it; each is killed and reaped when its owner goes, never left behind.
TEST(ReaderMarkupStandby, WaitsAheadBuildsWhenTakenAndGoesWithItsOwner) {
  ASSERT_TRUE(childCommands().empty());
  const CountedHelper helper(std::chrono::seconds(5), true);
  std::shared_ptr<ReaderMarkupStandby> standby = ReaderMarkupStandby::make();
  standby->prepare();
  ASSERT_TRUE(testing::eventually([&] { return standby->ready(); }, std::chrono::seconds(60)));
  ASSERT_TRUE(testing::eventually([] { return runningChildren("reader_markup_test_helper").size() == 1; },
                                  std::chrono::seconds(60)));
  ASSERT_TRUE(testing::eventually([&] { return helper.starts() == 1; }, std::chrono::seconds(60)));
  const pid_t ahead = runningChildren("reader_markup_test_helper").front().pid;

  const ReaderDocument built =
      buildReaderDocument(conversationOf(ordinaryCards(5)), ReaderAppearance{}, {}, {}, standby);
  EXPECT_EQ(cardsShown(built.text), std::vector<Shown>(5, Shown::html));
  // The one taken built the document and ended with it; the next one waits.
  ASSERT_TRUE(testing::eventually([&] { return standby->ready(); }, std::chrono::seconds(60)));
  ASSERT_TRUE(testing::eventually([&] { return helper.starts() == 2; }, std::chrono::seconds(60)));
  ASSERT_TRUE(testing::eventually([] { return runningChildren("reader_markup_test_helper").size() == 1; },
                                  std::chrono::seconds(60)));
  EXPECT_NE(runningChildren("reader_markup_test_helper").front().pid, ahead);

  standby.reset();
  EXPECT_TRUE(testing::eventually([] { return childCommands().empty(); }, std::chrono::seconds(60)));
  EXPECT_EQ(helper.starts(), 2u);
}

// The reader's own helper (started ahead) went another way since: the one waiting is not used, and goes.
TEST(ReaderMarkupStandby, AHelperStartedAsAnotherIsNotUsed) {
  std::shared_ptr<ReaderMarkupStandby> standby = ReaderMarkupStandby::make();
  {
    const CountedHelper first(std::chrono::seconds(5), true);
    standby->prepare();
    ASSERT_TRUE(testing::eventually([&] { return standby->ready(); }, std::chrono::seconds(60)));
  }
  const CountedHelper second(std::chrono::seconds(3), false);
  const ReaderDocument built =
      buildReaderDocument(conversationOf({"<p>one</p>", "<p>two</p>"}), ReaderAppearance{}, {}, {}, standby);
  EXPECT_EQ(cardsShown(built.text), std::vector<Shown>(2, Shown::html));
  EXPECT_EQ(second.starts(), 1u);
  EXPECT_TRUE(testing::eventually([] { return childCommands().empty(); }, std::chrono::seconds(60)));
}

// Requests follow each other on one input; each answer is framed and written before the next request is read.
TEST(MessageMarkupWire, TheHelperAnswersEachRequestOfItsInputInTurn) {
  const std::string first = "<p>first <b>one</b></p>";
  const std::string second = "<table><tr><td>second";
  const MessageMarkupRequest requests[] = {{first, true, MessageHtmlBudget::kMessageBytes}, {second, false, 8}};
  std::string input;
  for (const MessageMarkupRequest& request : requests) input += framedMarkupMessage(encodeMarkupRequest(request));
  const auto served = [](const std::string& input, std::string& output) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return -1;
    std::thread writer([&] {
      (void)::write(in[1], input.data(), input.size());
      ::close(in[1]);
    });
    std::thread reader([&] {
      char buffer[4096];
      for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) output.append(buffer, std::size_t(got));
    });
    const int status = serveMessageMarkup(in[0], out[1]);
    ::close(out[1]);
    writer.join();
    reader.join();
    ::close(in[0]);
    ::close(out[0]);
    return status;
  };
  std::string output;
  ASSERT_EQ(served(input, output), 0);
  std::string expected;
  for (const MessageMarkupRequest& request : requests)
    expected += framedMarkupMessage(encodeMessageMarkup(buildMessageMarkup(request)));
  EXPECT_EQ(output, expected);

  // An input that ends inside a request, or holds one that does not read, ends the helper with 1.
  for (const std::string& broken :
       {input.substr(0, input.size() - 1), input.substr(0, 3), framedMarkupMessage("not a request")}) {
    std::string ignored;
    EXPECT_EQ(served(broken, ignored), 1);
  }
}

TEST(MessageMarkupWire, ReadsBackWhatItWritesAndNothingElse) {
  const MessageMarkup markup{"<style>p{}</style>", " bgcolor=\"#fff\"", "<p>x\ny</p>", true, " style=\"color:red\""};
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
