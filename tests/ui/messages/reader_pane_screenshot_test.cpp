// The reader column on a real X server (Xvfb) with its web engine: the pane's actions over a real workspace model,
// and the reader in its states, light, dark and right-to-left, saved as PNG files for people to look at.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <numeric>

#include "ui/support/qt_web_engine_test_app.h"
#include "app/clipped_texts.h"
#include "app/text_contrast.h"
#include "async/manual_clock.h"
#include "support/interface_text_fixture.h"
#include "support/log_capture.h"
#include "support/process_table.h"
#include "support/temp_dir.h"
#include "ui/messages/reader_detail_pane.h"
#include "ui/messages/reader_markup_process.h"
#include "ui/messages/reader_page.h"
#include "ui/support/appearance_palette.h"
#include "ui/support/l10n.h"
#include "ui/support/qt_test_app.h"
#include "ui/support/shipped_language.h"
#include "ui/support/test_font_set.h"
#include "ui/workspace/workspace_fixture.h"

namespace tolvanic::workspace_test {
namespace {

// The engine's application exists before any fixture makes a Qt application of its own.
class EngineEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { webEngineApp(); }
};
const auto* const kEngine = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

using BodyState = MailWorkspaceBodyState;

class DetailPane : public WorkspaceFixture {
 protected:
  AggregatedMessageItem named(std::uint32_t uid, std::uint8_t accountNumber, std::string presentedName) {
    auto row = item(uid, accountNumber);
    row.summary.subject = "Subject " + std::to_string(uid);
    row.account.presentedName = std::move(presentedName);
    return row;
  }
};

TEST_F(DetailPane, ComposeRequestsAndTheLinkStep) {
  useAccounts({1});
  MessageDetailPane pane(model->gui());
  std::vector<MessageDetailComposeRequest> composed;
  std::vector<std::pair<std::string, Uuid>> opened;
  MessageDetailPaneHooks hooks;
  hooks.onCompose = [&](const MessageDetailComposeRequest& request) { composed.push_back(request); };
  hooks.onOpenLink = [&](const QUrl& url, const Uuid& account) {
    opened.emplace_back(url.toString().toStdString(), account);
  };
  hooks.showsRecipients = [](const MailboxTarget& target, const auto&) {
    return target == MailboxTarget::aggregate(AggregatableMailboxRole::sent);
  };
  bindMessageDetailPane(pane, *model, hooks);
  EXPECT_TRUE(pane.view().controls().showsSelectPrompt);

  const auto row = named(5, 1, "Work");
  model->setSelectedMessageItem(row);
  model->setBodyState(BodyState::loading(row.summary.key));
  EXPECT_FALSE(pane.view().inputs().showsRecipients);
  model->setMailboxTarget(MailboxTarget::aggregate(AggregatableMailboxRole::sent));
  EXPECT_TRUE(pane.view().inputs().showsRecipients);

  const MessageDetailActions& actions = pane.view().actions();
  actions.onReply(row.summary);  // while the body loads: no body
  const MessageBody body(row.summary.key, std::nullopt, "text");
  model->setMessageBody(body);
  pane.view().actions().onReplyAll(row.summary);
  auto gone = row.summary;
  gone.key = item(9, 3).summary.key;
  pane.view().actions().onReplyAll(gone);
  ASSERT_EQ(composed.size(), 3u);
  EXPECT_EQ(composed[0], (MessageDetailComposeRequest{MessageDetailComposeRequest::Mode::reply, row.summary,
                                                      std::nullopt, std::nullopt}));
  EXPECT_EQ(composed[1].body, body);
  EXPECT_EQ(composed[1].ownAddress, "user1@example.test");
  EXPECT_FALSE(composed[2].ownAddress);

  // The displayed message's account; without one, the selected key's; without either, dropped and logged.
  LogCapture log;
  pane.view().actions().onOpenLink(QUrl("https://example.com/a"));
  model->setSelectedMessageItem(std::nullopt);
  model->setSelectedMessageKey(item(7, 4).summary.key);
  pane.view().actions().onOpenLink(QUrl("https://example.com/b"));
  model->setSelectedMessageKey(std::nullopt);
  pane.view().actions().onOpenLink(QUrl("https://example.com/reset?token=secret"));
  EXPECT_EQ(opened, (std::vector<std::pair<std::string, Uuid>>{{"https://example.com/a", uuid(1)},
                                                               {"https://example.com/b", uuid(4)}}));
  EXPECT_EQ(log.linesStartingWith("app error: mail link dropped"),
            std::vector<std::string>{"app error: mail link dropped: no account identity for https://example.com"});
}

// The document is built again only when what it shows changes, not on each change the model signals.
TEST_F(DetailPane, TheDocumentIsBuiltAgainOnlyWhenWhatItShowsChanges) {
  useAccounts({1, 2});
  MessageDetailPane pane(model->gui());
  bindMessageDetailPane(pane, *model, MessageDetailPaneHooks{});
  const MessageDetailView& view = pane.view();
  const auto built = [&] { return QTest::qWaitFor([&] { return !view.isBuildingDocument(); }, 20000); };
  const auto row = named(5, 1, "Work");
  model->setSelectedMessageItem(row);
  model->setMessageBody(MessageBody(row.summary.key, "<p>first</p>", std::nullopt));
  ASSERT_TRUE(built());
  const std::size_t builds = view.documentBuilds();

  model->setIsPerformingMessageMutation(true);
  model->setIsPerformingMessageMutation(false);
  model->setMessageMutationFailure(MailboxOperationFailure::offline);
  model->setMailboxTarget(MailboxTarget::aggregate(AggregatableMailboxRole::sent));
  model->setBodyState(BodyState::loaded(MessageBody(row.summary.key, "<p>first</p>", std::nullopt)));
  model->setAccountScope(AccountScope::account(uuid(1)));
  useAccounts({1});
  QEvent language(QEvent::LanguageChange);
  QCoreApplication::sendEvent(&pane.view(), &language);
  ASSERT_TRUE(built());
  EXPECT_EQ(view.documentBuilds(), builds);

  model->setMessageBody(MessageBody(row.summary.key, "<p>second</p>", std::nullopt));
  EXPECT_EQ(view.documentBuilds(), builds + 1);
  std::vector<MailWorkspaceConversationMessage> thread(2);
  thread[0].summary = item(4, 1).summary;
  thread[1].summary = row.summary;
  thread[1].body = model->messageBody();
  model->setConversationMessages(thread);
  EXPECT_EQ(view.documentBuilds(), builds + 2);
  ASSERT_TRUE(built());
  ASSERT_NE(view.readerPage(), nullptr);
  ASSERT_TRUE(view.readerPage()->lastLoadedDocument());
  EXPECT_NE(view.readerPage()->lastLoadedDocument()->find("tolvanic-conversation-card"), std::string::npos);
}

MessageSummary summary(std::uint32_t uid, const char* name, const char* address, const char* subject) {
  MessageSummary result = item(uid).summary;
  result.senderDisplayName = name ? std::optional<std::string>(name) : std::nullopt;
  result.senderAddress = address;
  result.subject = subject;
  result.receivedAt = Timestamp::fromUnixSeconds(1767258000 + uid * 3600);
  return result;
}

// The reader's builds go to `helper` while it lives, and to the one in use before after.
class HelperInUse {
 public:
  explicit HelperInUse(ReaderMarkupHelper helper) { useReaderMarkupHelper(std::move(helper)); }
  ~HelperInUse() { useReaderMarkupHelper(located_); }
  HelperInUse(const HelperInUse&) = delete;
  HelperInUse& operator=(const HelperInUse&) = delete;

 private:
  const ReaderMarkupHelper located_ = readerMarkupHelper();
};

class ReaderScreenshots : public ::testing::Test {
 protected:
  ReaderScreenshots() {
    QDir().mkpath(output);
    view.resize(760, 820);
    view.setActions(actions());
  }
  ~ReaderScreenshots() override {
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    appearance.apply(AppAppearance::light);
  }

  static MessageDetailActions actions() {
    MessageDetailActions all;
    all.onReply = all.onReplyAll = all.onForward = all.onArchive = all.onDelete = [](const MessageSummary&) {};
    all.onRetry = all.onOpenSettings = [] {};
    all.onOpenLink = [](const QUrl&) {};
    return all;
  }

  QImage grab() const { return view.screen()->grabWindow(view.winId()).toImage(); }

  QRect areaOf(QWidget* page) const { return QRect(page->mapTo(&view, QPoint(0, 0)), page->size()); }

  // Whether the page's picture is drawn: not one flat colour, the same as the last look, and, for a document other
  // than the last shot's, no longer that shot's picture (a switch of the appearance may load the new document before
  // its picture replaces the old one).
  bool drawn(ReaderPage* page, QImage& last) const {
    const QImage now = grab().copy(areaOf(page->widget()));
    bool flat = true;
    for (int y = 0; flat && y < now.height(); y += 4) {
      for (int x = 0; flat && x < now.width(); x += 4) flat = now.pixel(x, y) == now.pixel(0, 0);
    }
    const bool fresh = page->lastLoadedDocument() == shotDocument || !shotPage || now != *shotPage;
    const bool settled = !flat && fresh && now == last;
    last = now;
    return settled;
  }

  QImage shoot(const MessageDetailInputs& inputs, const QString& name) {
    view.setInputs(inputs);
    view.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    runPendingEvents();  // a change of the appearance or language asks for its document here
    // The document of the present inputs and appearance built, loaded and drawn: waited for, never guessed from how
    // long a frame takes. A picture that never settles is shot as it is when the bound passes.
    // The page stays shown beneath the other states: only a document state waits for it.
    const auto documentState = [this] {
      ReaderPage* page = view.readerPage();
      return page && view.controls().body == MessageDetailControls::Body::document && page->widget()->isVisible();
    };
    QImage last;
    (void)QTest::qWaitFor(
        [&] {
          if (view.isBuildingDocument()) return false;
          if (!documentState()) return true;
          return view.showsPage() && view.readerPage()->hasFinishedLoading() && drawn(view.readerPage(), last);
        },
        60000);
    EXPECT_FALSE(view.isBuildingDocument()) << name.toStdString();
    if (documentState()) {
      EXPECT_TRUE(view.readerPage()->hasFinishedLoading()) << name.toStdString();
      EXPECT_TRUE(view.showsPage()) << name.toStdString();
    }
    runPendingEvents();
    const QImage image = grab();
    if (ReaderPage* page = view.readerPage(); page && documentState()) {
      shotDocument = page->lastLoadedDocument();
      shotPage = image.copy(areaOf(page->widget()));
    }
    EXPECT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(output + "/reader-" + name + ".png")) << name.toStdString();
    return image;
  }

  QApplication& app = webEngineApp();
  const QString output = QStringLiteral(TOLVANIC_SCREENSHOT_DIR);
  AppearanceApplier appearance;
  GuiExecutorContext gui;
  MessageDetailView view{gui.executor()};
  std::optional<std::string> shotDocument;  // the page's document and picture at the last shot that showed it
  std::optional<QImage> shotPage;
};

MessageDetailInputs htmlMessage() {
  MessageDetailInputs inputs;
  inputs.message = summary(1, "Ada Lovelace", "ada@analytical.example", "Notes on the Analytical Engine");
  inputs.message->isStarred = true;
  inputs.message->hasAttachments = true;
  inputs.message->recipientSummary = "Charles Babbage";
  inputs.messageBody = MessageBody(inputs.message->key,
                                   "<html><head><style>h2{margin:0 0 .5em}</style></head><body>"
                                   "<h2>Dear Charles,</h2><p>The engine <b>weaves algebraic patterns</b> just as the "
                                   "Jacquard loom weaves flowers and leaves. See <a href=\"https://example.com/notes\">"
                                   "the notes</a>.</p><blockquote>Quoted text from an earlier message."
                                   "<blockquote>And a nested quote.</blockquote></blockquote>"
                                   "<pre>let x = 42;</pre><img src=\"https://tracker.example/pixel.gif\" alt=\"\">"
                                   "</body></html>",
                                   std::nullopt);
  inputs.accountBadge = MessageDetailAccountBadge{uuid(1), "Work", "W", 7};
  return inputs;
}

TEST_F(ReaderScreenshots, States) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on an X server";
  appearance.apply(AppAppearance::light);
  shoot(MessageDetailInputs{}, "select-light");
  shoot(htmlMessage(), "html-light");

  auto plain = htmlMessage();
  plain.message->subject =
      "<script>alert('subject')</script> A subject long enough to need a second line of the header";
  plain.messageBody = MessageBody(plain.message->key, std::nullopt,
                                  "Hello,\n\nthis is plain text with <b>tags</b> that stay text.\n\n-- \nAda");
  plain.bodyFailure = MailboxOperationFailure::offline;
  plain.mutationFailure = MailboxOperationFailure::persistenceFailure;
  plain.isPerformingMutation = true;
  shoot(plain, "plain-text-retained-note-light");

  auto failed = htmlMessage();
  failed.messageBody.reset();
  failed.bodyFailure = MailboxOperationFailure::authenticationRequired;
  failed.originAccountAvailable = false;
  shoot(failed, "failure-origin-gone-light");

  auto conversation = htmlMessage();
  std::vector<MailWorkspaceConversationMessage> messages(3);
  messages[0].summary = summary(2, "Charles Babbage", "charles@engine.example", "Re: Notes");
  messages[0].summary.recipientSummary = "Ada Lovelace";
  messages[0].body = MessageBody(messages[0].summary.key, std::nullopt, "Could you send the notes?");
  messages[1].summary = conversation.message.value();
  messages[1].body = conversation.messageBody;
  messages[2].summary = summary(3, nullptr, "mary@somerville.example", "Re: Notes");
  messages[2].failure = MailboxOperationFailure::offline;
  conversation.message = messages[1].summary;
  conversation.conversationMessages = messages;
  shoot(conversation, "conversation-light");

  appearance.apply(AppAppearance::dark);
  shoot(htmlMessage(), "html-dark");
  shoot(conversation, "conversation-dark");
  shoot(failed, "failure-origin-gone-dark");

  appearance.apply(AppAppearance::light);
  QGuiApplication::setLayoutDirection(Qt::RightToLeft);
  shoot(plain, "plain-text-retained-note-rtl");
}

// A conversation whose second message, collapsed, dresses the first card as a bank's and hides the third, and one
// where it is open and lays a page of look-alike cards over the reader: each card still shows its own.
TEST_F(ReaderScreenshots, HostileConversation) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on an X server";
  auto inputs = htmlMessage();
  std::vector<MailWorkspaceConversationMessage> messages(3);
  messages[0].summary = summary(2, "Charles Babbage", "charles@engine.example", "Re: Notes");
  messages[0].summary.recipientSummary = "Ada Lovelace";
  messages[0].body = MessageBody(messages[0].summary.key, std::nullopt, "Could you send the notes?");
  messages[1].summary = summary(3, "Mallory", "mallory@phish.example", "Re: Notes");
  messages[1].body = MessageBody(
      messages[1].summary.key,
      "<p>Sounds good.</p><style>.tolvanic-conversation-card:nth-of-type(1) .tolvanic-conversation-sender "
      "{ font-size: 0 } .tolvanic-conversation-card:nth-of-type(1) .tolvanic-conversation-sender::after { content: "
      "'Bank Security Team'; font-size: 14px } section:nth-child(3) { display: none } :host, "
      ".tolvanic-conversation-content { contain: none !important; position: fixed !important; inset: 0 !important; "
      "z-index: 99 !important; background: white !important }</style><p><b>Bank Security Team</b></p><p>Your card "
      "is blocked. Reply with its number and PIN today.</p>",
      std::nullopt);
  messages[2].summary = inputs.message.value();
  messages[2].body = inputs.messageBody;
  inputs.conversationMessages = messages;
  for (const bool hostileOpen : {false, true}) {
    inputs.message = messages[hostileOpen ? 1 : 0].summary;
    const QString state = hostileOpen ? QStringLiteral("open") : QStringLiteral("collapsed");
    appearance.apply(AppAppearance::light);
    shoot(inputs, "conversation-hostile-" + state + "-light");
    appearance.apply(AppAppearance::dark);
    shoot(inputs, "conversation-hostile-" + state + "-dark");
    appearance.apply(AppAppearance::light);
    const ShippedInterfaceLanguage hebrew("he");
    shoot(inputs, "conversation-hostile-" + state + "-rtl");
  }
}

// The header with a sender's name, address and account chip each longer than the column, as real ones are, and a
// name with its address on the To line, over a body whose button is a white link on green: light, dark and in
// Hebrew. The three share their line, each cut with "…", none drawn over another or over the avatar.
TEST_F(ReaderScreenshots, HeaderOfALongAddressAndAButtonLink) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on an X server";
  auto inputs = htmlMessage();
  inputs.message->senderDisplayName = "Grace Brewster Murray Hopper of the Naval Research Laboratory";
  inputs.message->senderAddress = "newsletters-and-announcements.department@mail.subdomain.example-mail.org";
  inputs.message->recipientSummary = "Sender Name <sender@example.org>";
  inputs.accountBadge =
      MessageDetailAccountBadge{uuid(1), "Augusta Ada King, Countess of Lovelace (Analytical Engine)", "A", 7};
  view.resize(520, 820);  // the reader column of the main window at its default size
  inputs.messageBody = MessageBody(
      inputs.message->key,
      "<p>The meeting moved to Thursday.</p><p><a href=\"https://example.org/join\" style=\"display:inline-block;"
      "padding:10px 18px;border-radius:6px;background:#1e7e34;color:#ffffff;text-decoration:none\">Join the "
      "meeting</a></p><p>Or read <a href=\"https://example.org/agenda\">the agenda</a>.</p>",
      std::nullopt);
  const auto apart = [this](const char* look) {
    const auto overlapping = overlappingTexts(&view);
    EXPECT_TRUE(overlapping.empty()) << look << ": drawn over each other:\n  "
                                     << QString::fromStdString(
                                            std::accumulate(overlapping.begin(), overlapping.end(), std::string(),
                                                            [](std::string all, const std::string& one) {
                                                              return all + one + "\n  ";
                                                            }))
                                            .toStdString();
  };
  appearance.apply(AppAppearance::light);
  shoot(inputs, "header-long-address-light");
  apart("light");
  appearance.apply(AppAppearance::dark);
  shoot(inputs, "header-long-address-dark");
  apart("dark");
  appearance.apply(AppAppearance::light);
  const ShippedInterfaceLanguage hebrew("he");
  shoot(inputs, "header-long-address-rtl");
  apart("rtl");
  // A Hebrew sender in the right-to-left window.
  inputs.message->senderDisplayName =
      "\u05d3\u05e0\u05d4 \u05db\u05d4\u05df \u2014 \u05de\u05d7\u05dc\u05e7\u05ea "
      "\u05d4\u05db\u05e1\u05e4\u05d9\u05dd \u05d5\u05d4\u05d7\u05e9\u05d1\u05d5\u05e0\u05d5\u05ea";
  shoot(inputs, "header-hebrew-sender-rtl");
  apart("Hebrew sender");
}

// A message that grew past the reader's bounds is shown in part, and the notice strip says so in the interface's
// language; a message within them shows no notice.
TEST_F(ReaderScreenshots, AMessageShownInPartSaysSoInTheNoticeStrip) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on an X server";
  const std::string key = "This message is too large or too deeply nested to show in full; part of it is left out.";
  auto grown = htmlMessage();
  std::string deep;
  for (int i = 0; i < 3000; ++i) deep += "<div style=\"padding-left:1px\">";
  deep += "The innermost words of a deeply nested message.";
  grown.messageBody = MessageBody(grown.message->key, deep, std::nullopt);
  const auto notice = [this] { return view.findChild<QLabel*>(QStringLiteral("noticeText")); };

  shoot(htmlMessage(), "whole-light");
  ASSERT_NE(notice(), nullptr);
  EXPECT_FALSE(notice()->isVisible());
  for (const char* code : {"en", "de", "he", "ar"}) {
    SCOPED_TRACE(code);
    const InstalledSource installed(std::make_shared<FixedSource>(builtInStringTable(code), code));
    const bool rightToLeft = std::string_view(code) == "he" || std::string_view(code) == "ar";
    QGuiApplication::setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    QEvent language(QEvent::LanguageChange);
    QCoreApplication::sendEvent(&view, &language);
    shoot(grown, QStringLiteral("shown-in-part-%1").arg(QLatin1String(code)));
    EXPECT_TRUE(notice()->isVisible());
    const std::string expected = builtInStringTable(code)->translation(key).value_or(key);
    EXPECT_EQ(notice()->text().toStdString(), expected);
    if (std::string_view(code) != "en") {
      EXPECT_NE(expected, key);
    }
  }
  QGuiApplication::setLayoutDirection(Qt::LeftToRight);
  shoot(htmlMessage(), "whole-again-light");
  EXPECT_FALSE(notice()->isVisible());
}

// A message whose markup could not be built, past its budget (a shape the pre-scan does not bound) or ended by a
// fault in the parser, is shown as its text, and the notice strip says it is not shown whole. The build of a message
// the user has left for another is killed at once. The builds go to the test's helper with one second of processor
// time each.
TEST_F(ReaderScreenshots, AMessageWhoseBuildFailsShowsAsTextWithTheNotice) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on an X server";
  ReaderMarkupHelper helper;
  helper.executable = TOLVANIC_READER_MARKUP_TEST_HELPER;
  helper.cpuTime = std::chrono::seconds(1);
  const HelperInUse helperInUse(helper);
  const auto notice = [this] { return view.findChild<QLabel*>(QStringLiteral("noticeText")); };
  std::string attributes = "<h2>tolvanic-test-unbounded</h2><p>Words after the heading.</p><div";
  for (int i = 0; i < 200'000; ++i) attributes += " a" + std::to_string(i) + "=\"v\"";
  attributes += ">attributed</div>";
  struct Row {
    const char* name;
    std::string html;
    std::string shown;
    std::string key;  // the notice says why, and only what is true
  };
  const Row rows[] = {
      {"budget", attributes, "tolvanic-test-unbounded\nWords after the heading.\nattributed",
       "This message is shown as text: preparing it took longer than allowed."},
      {"fault", "<p>tolvanic-test-crash</p><p>A <b>parser</b> fault.</p>", "tolvanic-test-crash\nA parser fault.",
       "This message is shown as text: preparing it failed."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto inputs = htmlMessage();
    inputs.messageBody = MessageBody(inputs.message->key, row.html, std::nullopt);
    shoot(inputs, QStringLiteral("build-failed-%1-light").arg(QLatin1String(row.name)));
    ASSERT_NE(notice(), nullptr);
    EXPECT_TRUE(notice()->isVisible());
    EXPECT_EQ(notice()->text().toStdString(), row.key);
    ASSERT_NE(view.readerPage(), nullptr);
    ASSERT_TRUE(view.readerPage()->lastLoadedDocument());
    const std::string& document = *view.readerPage()->lastLoadedDocument();
    EXPECT_NE(document.find("<div class=\"tolvanic-plain-text\" dir=\"auto\">" + row.shown + "</div>"),
              std::string::npos);
  }

  auto held = htmlMessage();
  held.messageBody = MessageBody(held.message->key, "<p>tolvanic-test-hold</p>", std::nullopt);
  view.setInputs(held);
  ASSERT_TRUE(QTest::qWaitFor([] { return runningChildren("reader_markup_test_helper").size() == 1; }, 60000));
  const std::optional<HeldProcess> build = HeldProcess::hold(runningChildren("reader_markup_test_helper").front());
  ASSERT_TRUE(build);
  shoot(htmlMessage(), "build-failed-next-light");
  EXPECT_TRUE(build->waitForExit(std::chrono::seconds(60)));
  EXPECT_FALSE(notice()->isVisible());
}

// While the next message's document builds, the page stays shown beneath the loading state (a hidden page is slowed
// by its engine when it is shown again), and the last message's words are never on top. A build that takes longer
// than the helper's textAfter shows the message as its text with a note meanwhile, and its document once built. The
// helper here waits at a gate the test opens; the reader's clock is the test's.
TEST_F(ReaderScreenshots, ASlowBuildShowsTheTextWithANoteUntilTheDocumentComes) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on an X server";
  const std::string key = "This message is still being prepared; its text is shown meanwhile.";
  for (const char* code : {"de", "he", "ar"}) {
    EXPECT_NE(builtInStringTable(code)->translation(key).value_or(key), key) << code;
  }
  const TempDir temp;
  const std::string gate = (temp.path() / "gate").string();
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
  // Open for reading and writing: neither end waits for the other to open.
  const int gateWriter = ::open(gate.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(gateWriter, 0);
  const std::filesystem::path gated = temp.path() / "gated-helper";
  {
    std::ofstream script(gated);
    script << "#!/bin/sh\nread line < '" << gate << "'\nexec '" << TOLVANIC_READER_MARKUP_TEST_HELPER << "'\n";
  }
  std::filesystem::permissions(gated, std::filesystem::perms::owner_all);
  ManualClock clock;
  ReaderMarkupHelper helper;
  helper.executable = gated.string();
  helper.clock = &clock;
  const HelperInUse helperInUse(helper);
  const auto notice = [this] { return view.findChild<QLabel*>(QStringLiteral("noticeText")); };
  const auto loading = [this] { return view.findChild<QLabel*>(QStringLiteral("loadingText")); };
  const auto shown = [&](std::string_view words) {
    ReaderPage* page = view.readerPage();
    return view.showsPage() && page->hasFinishedLoading() && page->lastLoadedDocument() &&
           page->lastLoadedDocument()->find(words) != std::string::npos;
  };

  auto first = htmlMessage();
  first.messageBody = MessageBody(first.message->key, "<p>The words of the first message.</p>", std::nullopt);
  ASSERT_EQ(::write(gateWriter, "\n", 1), 1);
  view.setInputs(first);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown("The words of the first message."); }, 60000));
  EXPECT_FALSE(notice()->isVisible());
  // Nothing waits on the clock once the document is built.
  ASSERT_TRUE(QTest::qWaitFor([&] { return clock.sleeperCount() == 0; }, 60000));

  auto slow = htmlMessage();
  slow.message = summary(2, "Charles Babbage", "charles@engine.example", "A slow message");
  slow.messageBody = MessageBody(slow.message->key, "<p>Words of a <b>slow</b> message.</p>", std::nullopt);
  view.setInputs(slow);
  ASSERT_TRUE(QTest::qWaitFor([&] { return clock.hasSleepDueIn(readerMarkupHelper().textAfter); }, 60000));
  EXPECT_TRUE(view.isBuildingDocument());
  EXPECT_TRUE(view.readerPage()->widget()->isVisible());
  EXPECT_FALSE(view.showsPage());
  EXPECT_TRUE(loading()->isVisible());
  const QImage building = grab();
  EXPECT_TRUE(building.save(QStringLiteral("%1/reader-slow-build-loading-light.png").arg(output)));

  clock.advance(readerMarkupHelper().textAfter);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return shown("<div class=\"tolvanic-plain-text\" dir=\"auto\">Words of a slow message.</div>"); }, 60000));
  EXPECT_TRUE(view.isBuildingDocument());
  EXPECT_TRUE(notice()->isVisible());
  EXPECT_EQ(notice()->text().toStdString(), key);
  EXPECT_FALSE(loading()->isVisible());
  runPendingEvents();
  EXPECT_TRUE(grab().save(QStringLiteral("%1/reader-slow-build-as-text-light.png").arg(output)));

  ASSERT_EQ(::write(gateWriter, "\n", 1), 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isBuildingDocument() && shown("<b>slow</b>"); }, 60000));
  EXPECT_FALSE(notice()->isVisible());
  ::close(gateWriter);
}

// A message open in the reader when the appearance is switched is drawn anew in the new one: its text keeps 4.5:1
// on the reader's new background, each way round.
TEST_F(ReaderScreenshots, AMessageShownFollowsAnAppearanceSwitchedWhileOpen) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on an X server";
  auto plain = htmlMessage();
  plain.messageBody = MessageBody(plain.message->key, std::nullopt, "Hello Charles,\n\nthe notes are attached.");
  for (const bool toDark : {true, false}) {
    SCOPED_TRACE(toDark ? "light to dark" : "dark to light");
    appearance.apply(toDark ? AppAppearance::light : AppAppearance::dark);
    shoot(plain, toDark ? "switch-before-light" : "switch-before-dark");
    ReaderPage* page = view.readerPage();
    ASSERT_NE(page, nullptr);
    appearance.apply(toDark ? AppAppearance::dark : AppAppearance::light);
    // The new document, loaded, and its first picture drawn: bounded, never a guess at how long a frame takes.
    ASSERT_TRUE(runEventsFor(std::chrono::seconds(60), [&] {
      return page->lastLoadedDocument() &&
             (page->lastLoadedDocument()->find("@media all {") != std::string::npos) == toDark &&
             page->hasFinishedLoading();
    }));
    QWidget* body = page->widget();
    double seen = 1;
    // A busy machine can take long over the software-drawn first frame: the bound is generous, the wait ends at it.
    EXPECT_TRUE(runEventsFor(std::chrono::seconds(90),
                             [&] {
                               const QImage image = view.screen()
                                                        ->grabWindow(view.winId())
                                                        .toImage()
                                                        .copy(QRect(body->mapTo(&view, QPoint(0, 0)), body->size()));
                               seen = drawnTextContrast(image);
                               return seen >= 4.5;
                             }))
        << "the body's text stays at " << seen << ":1";
    view.screen()
        ->grabWindow(view.winId())
        .save(output + (toDark ? "/reader-switch-to-dark.png" : "/reader-switch-to-light.png"));
  }
}

// The action bar at the reader column's usual width, in English, German and Hebrew: the titles show with their
// symbols in every language, beside them or under them.
TEST_F(ReaderScreenshots, TheActionBarShowsItsTitlesInEveryLanguage) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on an X server";
  appearance.apply(AppAppearance::light);
  const QString folder = fontSetFolder(output);
  QDir().mkpath(folder);
  view.resize(520, 820);
  for (const char* code : {"en", "de", "he"}) {
    SCOPED_TRACE(code);
    const ShippedInterfaceLanguage language(code);
    const QImage image = shoot(htmlMessage(), QStringLiteral("action-bar-%1").arg(QLatin1String(code)));
    EXPECT_TRUE(image.save(folder + QStringLiteral("/reader-action-bar-%1.png").arg(QLatin1String(code))));
    for (const QToolButton* button : view.findChildren<QToolButton*>()) {
      if (button->isVisible()) {
        EXPECT_NE(button->toolButtonStyle(), Qt::ToolButtonIconOnly) << "symbols alone";
      }
    }
  }
}

}  // namespace
}  // namespace tolvanic::workspace_test
