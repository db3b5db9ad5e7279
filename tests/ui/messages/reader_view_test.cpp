/*
 * Tests how the message reader turns its inputs into what the user sees. The ReaderControls tests
 * pass a MessageDetailInputs and a set of callbacks through readerControls and compare the plain
 * values that come back, without building a widget; where those values hold a document, its HTML
 * is compared too. The ReaderView tests work on a real MessageDetailView and look at its child
 * widgets or the helper process it starts. They need the Qt application first, then the GUI
 * executor, then the view, and those that measure layout also show the view and run pending
 * events. The last test checks where the engine's module is looked for.
 */
#include "ui/messages/reader_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QStyleOptionToolButton>
#include <QToolButton>

#include "support/eventually.h"
#include "support/process_table.h"
#include "ui/messages/reader_engine_start.h"
#include "ui/messages/reader_markup_process.h"
#include "ui/support/bidi_text.h"
#include "ui/support/elided_label.h"
#include "ui/support/qt_test_app.h"
#include "ui/support/qt_widgets_test_app.h"
#include "ui/support/shipped_language.h"
#include "ui/support/visual_text.h"

namespace tolvanic {
namespace {

using Body = MessageDetailControls::Body;
using F = MailboxOperationFailure;

// Expected as the help of all five actions when the origin account is not available, even though
// controls() asks for English.
const std::string kOriginGone =
    "\u539f\u59cb\u90ae\u4ef6\u8d26\u53f7\u5df2\u5220\u9664\uff0c\u65e0\u6cd5\u6267\u884c\u6b64\u64cd\u4f5c";
// Expected as the help of Archive and Delete alone while a mutation runs; the other three keep
// their titles as help.
const std::string kMutationRunning = "\u90ae\u4ef6\u64cd\u4f5c\u6b63\u5728\u8fdb\u884c";

// The subject carries tags on purpose, so that tests can tell text shown as written from text
// taken as markup. Passing std::nullopt means a message without a display name, which the reader
// treats differently from an empty one.
MessageSummary message(std::optional<std::string> displayName = "Ada") {
  MessageSummary summary;
  summary.key = MessageKey(MailboxKey(Uuid(), MailboxNamespaceKind::personal, "INBOX"), 7, 42);
  summary.subject = "<b>Plans</b>";
  summary.senderDisplayName = std::move(displayName);
  summary.senderAddress = "ada@example.org";
  return summary;
}

// Every callback is set, because the reader leaves out a control whose callback is null. The
// callbacks do nothing; a test replaces or clears the ones it is about.
MessageDetailActions allActions() {
  MessageDetailActions actions;
  const auto none = [](const MessageSummary&) {};
  actions.onReply = actions.onReplyAll = actions.onForward = actions.onArchive = actions.onDelete = none;
  actions.onRetry = actions.onOpenSettings = [] {};
  actions.onOpenLink = [](const QUrl&) {};
  return actions;
}

// Language and locale are fixed here so that the expected texts can be written out literally in
// the tests.
MessageDetailControls controls(const MessageDetailInputs& inputs, const MessageDetailActions& actions = allActions()) {
  return readerControls(inputs, actions, AppLanguage::english, InterfaceLocale{"en_US"});
}

// The smallest input that shows a message. Fields not set here keep their defaults, and each test
// changes only what it examines.
MessageDetailInputs selected() {
  MessageDetailInputs inputs;
  inputs.message = message();
  return inputs;
}

// A conversation of two: Bob's earlier message and `last`.
std::vector<MailWorkspaceConversationMessage> conversationEndingWith(const MessageSummary& last) {
  // Only the display name differs from message(); subject and address are the same in both
  // messages.
  MailWorkspaceConversationMessage first;
  first.summary = message("Bob");
  // 41 instead of the 42 used by message(), so the two messages have different keys and the
  // selected one can be told from the other.
  first.summary.key = MessageKey(MailboxKey(Uuid(), MailboxNamespaceKind::personal, "INBOX"), 7, 41);
  MailWorkspaceConversationMessage second;
  second.summary = last;
  return {first, second};
}

// Keeps the order of the actions (Reply, Reply All, Forward, Archive, Delete), so a row such as
// {0, 0, 1, 1, 1} means that the two replies are hidden and the rest shown.
std::vector<bool> shown(const MessageDetailControls& c) {
  std::vector<bool> out;
  for (const auto& a : c.actions) out.push_back(a.shown);
  return out;
}
std::vector<bool> enabled(const MessageDetailControls& c) {
  std::vector<bool> out;
  for (const auto& a : c.actions) out.push_back(a.enabled);
  return out;
}
// Same order as shown() and enabled(), so one position speaks of the same action in all three
// lists.
std::vector<std::string> help(const MessageDetailControls& c) {
  std::vector<std::string> out;
  for (const auto& a : c.actions) out.push_back(a.help);
  return out;
}

// A body and two failures are set although no message is, to prove that leftovers of an earlier
// selection bring up neither a document nor actions.
TEST(ReaderControls, NothingSelectedShowsOnlyThePrompt) {
  MessageDetailInputs inputs;
  inputs.messageBody = MessageBody();
  inputs.bodyFailure = F::offline;
  inputs.mutationFailure = F::offline;
  const auto c = controls(inputs);
  EXPECT_TRUE(c.showsSelectPrompt);
  EXPECT_TRUE(c.actions.empty());
  EXPECT_FALSE(c.showsReplyBar);
  EXPECT_FALSE(c.document);
}

// Whether an action is shown and whether it is enabled are separate answers: recipients decide the
// first, the origin account and a running mutation the second.
TEST(ReaderControls, ActionsByRecipientsOriginAndMutation) {
  struct Row {
    const char* name;
    bool showsRecipients, originAvailable, mutating;
    std::vector<bool> shown, enabled;
    std::vector<std::string> help;
    bool replyBar, replyEnabled;
  };
  // An action that can be used has its own title as help; a disabled one gives the reason instead.
  const std::vector<std::string> titles{"Reply", "Reply All", "Forward", "Archive", "Delete"};
  // Outgoing mail hides both replies and the reply bar, yet their enabled flags stay true. When
  // the origin is gone during a mutation, the missing origin wins: all five actions are off and
  // give that reason, not the running mutation. A mutation alone turns off Archive and Delete and
  // leaves replying and forwarding usable.
  const Row rows[] = {
      {"plain", false, true, false, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, titles, true, true},
      {"outgoing mail", true, true, false, {0, 0, 1, 1, 1}, {1, 1, 1, 1, 1}, titles, false, true},
      {"origin gone while mutating",
       false,
       false,
       true,
       {1, 1, 1, 1, 1},
       {0, 0, 0, 0, 0},
       {kOriginGone, kOriginGone, kOriginGone, kOriginGone, kOriginGone},
       true,
       false},
      {"mutating",
       false,
       true,
       true,
       {1, 1, 1, 1, 1},
       {1, 1, 1, 0, 0},
       {"Reply", "Reply All", "Forward", kMutationRunning, kMutationRunning},
       true,
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto inputs = selected();
    inputs.showsRecipients = row.showsRecipients;
    inputs.originAccountAvailable = row.originAvailable;
    inputs.isPerformingMutation = row.mutating;
    const auto c = controls(inputs);
    EXPECT_EQ(shown(c), row.shown);
    EXPECT_EQ(enabled(c), row.enabled);
    EXPECT_EQ(help(c), row.help);
    EXPECT_EQ(c.showsMutationProgress, row.mutating);
    EXPECT_EQ(c.showsReplyBar, row.replyBar);
    EXPECT_EQ(c.replyEnabled, row.replyEnabled);
  }
  // A control without its action is left out.
  auto actions = allActions();
  actions.onReplyAll = nullptr;
  actions.onReply = nullptr;
  const auto c = controls(selected(), actions);
  // The entries without a callback stay in the list, marked as not shown, so the other actions
  // keep their positions. The reply bar goes with them.
  EXPECT_EQ(shown(c), (std::vector<bool>{0, 0, 1, 1, 1}));
  EXPECT_FALSE(c.showsReplyBar);
}

// The inputs are changed step by step and carry over: once showsRecipients is set it stays set for
// the checks below it.
TEST(ReaderControls, HeaderTexts) {
  auto inputs = selected();
  EXPECT_EQ(controls(inputs).recipientsLine, "To: me");
  inputs.showsRecipients = true;
  EXPECT_EQ(controls(inputs).recipientsLine, "To: Unknown recipient");
  // The two leading spaces must survive. U+2068 and U+2069 isolate the mail's text, so its writing
  // direction cannot reorder the "To:" before it.
  inputs.message->recipientSummary = "  Bob";
  EXPECT_EQ(controls(inputs).recipientsLine, "To: \u2068  Bob\u2069") << "mail's text isolated, as written";

  // The expected outcome for one display name; address is what the header shows beside the name,
  // or nothing.
  struct Avatar {
    std::optional<std::string> displayName;
    std::string name, initial;
    int color;
    std::optional<std::string> address;
  };
  // The color is the sum of the name's Unicode scalars modulo 12. "Ada" gives 65 + 100 + 97 = 262,
  // and 262 % 12 = 10; "ada" gives 294, and 294 % 12 = 6, so case changes the color but not the
  // initial. An empty name sums to 0. Without a display name the address takes the name's place
  // and is not repeated beside it.
  const Avatar avatars[] = {
      {"Ada", "Ada", "A", 10, "ada@example.org"},
      {"ada", "ada", "A", 6, "ada@example.org"},
      {"", "", "?", 0, "ada@example.org"},  // present but empty: red, "?", the address still shown
      {std::nullopt, "ada@example.org", "A", int(unicodeScalarSum("ada@example.org", 0) % 12), std::nullopt},
  };
  for (const Avatar& avatar : avatars) {
    SCOPED_TRACE(avatar.name);
    auto shownMessage = selected();
    shownMessage.message = message(avatar.displayName);
    const auto c = controls(shownMessage);
    EXPECT_EQ(c.senderName, avatar.name);
    EXPECT_EQ(c.avatarInitial, avatar.initial);
    EXPECT_EQ(c.avatarColorIndex, avatar.color);
    EXPECT_EQ(c.senderAddress, avatar.address);
  }
  // Pins the sum itself, so a wrong color can be traced either to the sum or to the step that
  // reduces it.
  EXPECT_EQ(unicodeScalarSum("Ada", 0), 262);

  inputs.message->isStarred = true;
  inputs.message->hasAttachments = true;
  const auto c = controls(inputs);
  EXPECT_EQ(c.headerAccessibilityValue, "Starred, Has attachments");
  EXPECT_TRUE(c.showsStarred);
  EXPECT_TRUE(c.showsAttachments);
  // The tags pass through unescaped: the controls hand on the subject as written, and showing it
  // as plain text is left to the label.
  EXPECT_EQ(c.subject, "<b>Plans</b>");
}

// A cancelled change leaves no banner, while a real failure such as offline does.
TEST(ReaderControls, MutationBannerExceptForCancelled) {
  auto inputs = selected();
  inputs.mutationFailure = F::cancelled;
  EXPECT_FALSE(controls(inputs).mutationBanner);
  inputs.mutationFailure = F::offline;
  EXPECT_EQ(controls(inputs).mutationBanner, "Message update failed: offline. Please try again.");
}

// The read mark sent on opening is no change the user asked for: its failure says what became of the message, never
// "unknown error" nor "try again"; a failure of an account held back says the reason the rest of the window gives.
TEST(ReaderControls, AFailedChangeSaysWhatHappenedInTheUsersWords) {
  const std::string held = "Node “Node B” is not its profile's active node “Node A”";
  // The banner depends on three things: the failure, whether the change was the automatic read
  // mark, and a reason for the account being held back. That reason takes the place of the
  // failure's own words, and an archive that fails with it drops "Please try again", which the
  // same change with an unknown failure keeps.
  const struct {
    const char* name;
    F failure;
    bool automaticRead;
    std::optional<std::string> heldReason;
    std::string banner;
  } rows[] = {
      {"read mark, no reason known", F::unknown, true, std::nullopt,
       "The message could not be marked as read on the server and stays unread."},
      {"read mark, offline", F::offline, true, std::nullopt, "Not marked as read: offline. The message stays unread."},
      {"read mark, held back by rotation", F::proxyUnavailable, true, held,
       "Not marked as read: " + held + ". The message stays unread."},
      {"archive, held back by rotation", F::proxyUnavailable, false, held, "Message update failed: " + held + "."},
      {"archive, unknown", F::unknown, false, std::nullopt, "Message update failed: unknown error. Please try again."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto inputs = selected();
    inputs.mutationFailure = row.failure;
    inputs.mutationIsAutomaticRead = row.automaticRead;
    inputs.accountHeldReason = row.heldReason;
    EXPECT_EQ(controls(inputs).mutationBanner, row.banner);
  }
}

// A body the account cannot fetch while rotation holds it back says so in its place, in the words of the account's
// row, whether nothing was cached, a cached body shows, or the message is part of a conversation.
TEST(ReaderControls, ABodyOfAnAccountHeldBackSaysWhy) {
  const std::string held = "Node “Node B” is not its profile's active node “Node A”";
  auto inputs = selected();
  inputs.bodyFailure = F::proxyUnavailable;
  inputs.accountHeldReason = held;
  auto c = controls(inputs);
  // Asserted, not just expected, because failurePanel is dereferenced next.
  ASSERT_EQ(c.body, Body::failurePanel);
  EXPECT_EQ(c.failurePanel->title, "Message not downloaded");
  EXPECT_EQ(c.failurePanel->reason, held);

  // With a body to show, the same failure moves from the panel to a notice above the document, and
  // the reason goes into parentheses.
  inputs.messageBody = MessageBody(MessageKey(), std::nullopt, "cached");
  c = controls(inputs);
  EXPECT_EQ(c.noticeMessage, "Remote update failed — showing the cached body. (" + held + ")");

  // The cached body is taken away again, so the conversation's notice is the bare reason without
  // the sentence about a cached body.
  inputs.messageBody.reset();
  inputs.conversationMessages = conversationEndingWith(*inputs.message);
  EXPECT_EQ(controls(inputs).noticeMessage, held);

  inputs.accountHeldReason.reset();  // any other account: the failure's own words
  EXPECT_EQ(controls(inputs).noticeMessage, "Proxy unavailable");
}

// Walks through the states in turn on the same inputs: loading, nothing there, failed without a
// body, failed with a cached body.
TEST(ReaderControls, BodyAreaOfASingleMessage) {
  auto inputs = selected();
  inputs.isLoading = true;
  EXPECT_EQ(controls(inputs).body, Body::loading);
  inputs.isLoading = false;
  EXPECT_EQ(controls(inputs).body, Body::empty);

  inputs.bodyFailure = F::authenticationRequired;
  auto c = controls(inputs);
  EXPECT_EQ(c.body, Body::failurePanel);
  EXPECT_EQ(c.failurePanel->title, "Re-authentication required");
  EXPECT_TRUE(c.failureRetry);
  EXPECT_TRUE(c.failureSettings);
  // Without the two callbacks the panel must offer neither button, since there would be nothing
  // for them to call.
  MessageDetailActions bare = allActions();
  bare.onRetry = nullptr;
  bare.onOpenSettings = nullptr;
  c = controls(inputs, bare);
  EXPECT_FALSE(c.failureRetry);
  EXPECT_FALSE(c.failureSettings);

  // A cached body with a failed refresh: the note with Retry only, never a settings button.
  inputs.messageBody = MessageBody(MessageKey(), std::nullopt, "<script>alert(1)</script>");
  // Back to the full set of callbacks, so the missing settings button below comes from the cached
  // body and not from a missing callback.
  c = controls(inputs);
  EXPECT_EQ(c.body, Body::document);
  EXPECT_EQ(c.noticeMessage,
            "Remote update failed \u2014 showing the cached body. (The account credentials are no longer valid.)");
  EXPECT_TRUE(c.noticeRetry);
  EXPECT_FALSE(c.noticeSettingsTitle);
  ASSERT_TRUE(c.document);
  const std::string document = buildReaderDocument(*c.document, ReaderAppearance{}).text;
  // The default appearance must give the same text as withAppearance called with false. Equality
  // alone would also hold if both sides let markup through, so the two checks after it look for
  // the escaped script and for the absence of a raw one.
  EXPECT_EQ(document,
            MessageDetailDocument::withAppearance(
                MessageDetailDocument::singleMessageDocument(*inputs.messageBody, AppLanguage::english), false));
  EXPECT_NE(document.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_EQ(document.find("<script>"), std::string::npos);
}

TEST(ReaderControls, ConversationsOfTwoOrMoreUseTheConversationDocument) {
  auto inputs = selected();
  const auto conversation = conversationEndingWith(*inputs.message);
  // A list of one message does not count as a conversation: no count is shown and the body area
  // follows the loading flag.
  inputs.conversationMessages = {conversation.back()};
  inputs.isLoading = true;
  EXPECT_FALSE(controls(inputs).messageCountText);
  EXPECT_EQ(controls(inputs).body, Body::loading);

  // isLoading is still true here and no body is set, yet the document shows: from two messages on,
  // the conversation is rendered from its own list.
  inputs.conversationMessages = conversation;
  inputs.bodyFailure = F::proxyUnavailable;
  const auto c = controls(inputs);
  EXPECT_EQ(c.messageCountText, "Message count: 2");
  EXPECT_TRUE(c.isConversation);
  EXPECT_EQ(c.body, Body::document);
  EXPECT_EQ(c.noticeMessage, "Proxy unavailable");
  // Unlike the notice over a single cached body, this one names a settings button for the proxy
  // failure.
  EXPECT_EQ(c.noticeSettingsTitle, "Open Proxy Settings");
  ASSERT_TRUE(c.document);
  EXPECT_EQ(buildReaderDocument(*c.document, ReaderAppearance{}).text,
            MessageDetailDocument::withAppearance(
                MessageDetailDocument::conversationDocument(inputs.conversationMessages, inputs.message->key,
                                                            AppLanguage::english, InterfaceLocale{"en_US"}),
                false));
}

// Actions are set before the inputs and then clicked, so the test covers both directions: texts
// going into the widgets and the message coming back through the callbacks.
TEST(ReaderView, MailTextsAreShownAsPlainTextAndActionsReportTheMessage) {
  // Qt needs its application object before the first widget is built. The executor context comes
  // before the view, so it also outlives it.
  qtWidgetsTestApp();
  GuiExecutorContext gui;
  MessageDetailView view(gui.executor());
  std::vector<std::string> calls;
  MessageDetailActions actions = allActions();
  actions.onForward = [&](const MessageSummary& summary) { calls.push_back("forward " + summary.subject); };
  actions.onDelete = [&](const MessageSummary& summary) { calls.push_back("delete " + summary.subject); };
  view.setActions(actions);
  auto inputs = selected();
  inputs.isLoading = true;
  view.setInputs(inputs);
  for (QLabel* label : view.findChildren<QLabel*>()) {
    // Labels that are empty or hold a picture show no mail text and are skipped. For the others
    // the format must be set explicitly: Qt's default guesses, and would render "<b>Plans</b>" as
    // bold text.
    if (!label->text().isEmpty() && label->pixmap().isNull()) {
      EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
  }
  const auto buttons = view.findChildren<QToolButton*>();
  ASSERT_EQ(buttons.size(), 5);
  // The buttons come in the order of the actions, so 2 is Forward and 4 is Delete. The count is
  // asserted first because of these indexes.
  buttons[2]->click();
  buttons[4]->click();
  EXPECT_EQ(calls, (std::vector<std::string>{"forward <b>Plans</b>", "delete <b>Plans</b>"}));
  EXPECT_EQ(view.readerPage(), nullptr);  // nothing to render while loading
}

// The reader keeps its markup helper started ahead, before the first message is shown; the helper is killed and
// reaped with the reader, never left running or unreaped.
TEST(ReaderView, ItsHelperStartedAheadGoesWithIt) {
  qtWidgetsTestApp();
  const ReaderMarkupHelper helper = readerMarkupHelper();
  ASSERT_TRUE(helper.startedAhead);
  // Children are counted by the file name of the helper's executable, which is how the process
  // table is searched here.
  const std::string command = std::filesystem::path(helper.executable).filename().string();
  // No such child may run beforehand; otherwise the count of one below could be met by a helper
  // that is not this view's.
  ASSERT_TRUE(runningChildren(command).empty());
  {
    GuiExecutorContext gui;
    MessageDetailView view(gui.executor());
    // Starting and ending a process takes time, so both are polled for up to 60 seconds instead of
    // checked once. The end of this block destroys the view, which is the event under test.
    ASSERT_TRUE(testing::eventually([&] { return runningChildren(command).size() == 1; }, std::chrono::seconds(60)));
  }
  EXPECT_TRUE(testing::eventually([&] { return runningChildren(command).empty(); }, std::chrono::seconds(60)));
  // A helper that was killed but not waited for would remain as a zombie, so the names of all
  // children are searched for that mark.
  for (const auto& [pid, name] : childCommands()) EXPECT_EQ(name.find(zombieMark), std::string::npos) << name;
}

TEST(ReaderView, ReplyAndForwardArrowsMirrorInRightToLeft) {
  qtWidgetsTestApp();
  GuiExecutorContext gui;
  MessageDetailView view(gui.executor());
  view.setActions(allActions());
  view.setInputs(selected());
  // Renders each button's icon to an image, in button order, so the pictures before and after the
  // change of direction can be compared pixel by pixel.
  const auto icons = [&] {
    std::vector<QImage> out;
    for (const QToolButton* button : view.findChildren<QToolButton*>()) {
      out.push_back(button->icon().pixmap(16).toImage());
    }
    return out;
  };
  const auto leftToRight = icons();
  view.setLayoutDirection(Qt::RightToLeft);
  const auto rightToLeft = icons();
  ASSERT_EQ(leftToRight.size(), 5u);
  ASSERT_EQ(rightToLeft.size(), 5u);
  for (std::size_t i = 0; i < 3; ++i) {  // Reply, Reply All, Forward
    SCOPED_TRACE(i);
    // Needed beside the mirror check: a symbol that is its own mirror image would pass that one
    // without having been mirrored at all.
    EXPECT_NE(rightToLeft[i], leftToRight[i]);
    EXPECT_EQ(rightToLeft[i], leftToRight[i].mirrored(true, false));
  }
  EXPECT_EQ(rightToLeft[3], leftToRight[3]);  // Archive and Delete have no direction
  EXPECT_EQ(rightToLeft[4], leftToRight[4]);
}

// Where the action bar has room for the English titles, every language's titles show too, beside the symbols or, for
// longer ones, under them: each whole inside its button, and each button inside the bar.
TEST(ReaderView, ActionTitlesShowInEveryLanguageWhereEnglishShowsThem) {
  qtWidgetsTestApp();
  GuiExecutorContext gui;
  auto inputs = selected();
  inputs.message->isStarred = true;
  // Layout is settled only after the view is shown and its pending events have run; button styles
  // and sizes read earlier could be stale.
  const auto open = [&](MessageDetailView& view, int width) {
    view.setActions(allActions());
    view.setInputs(inputs);
    view.resize(width, 600);
    view.show();
    runPendingEvents();
    return view.findChildren<QToolButton*>();
  };
  // The narrowest column that shows the English titles.
  int width = 0;
  {
    MessageDetailView view(gui.executor());
    // Tries 320, 330, 340 and so on, and stops at the first width where all five buttons show text
    // beside the icon. If 1400 is passed without success, width stays 0 and the assertion after
    // the block reports it.
    for (int tried = 320; tried <= 1400 && width == 0; tried += 10) {
      const auto buttons = open(view, tried);
      ASSERT_EQ(buttons.size(), 5);
      if (std::all_of(buttons.begin(), buttons.end(),
                      [](QToolButton* b) { return b->toolButtonStyle() == Qt::ToolButtonTextBesideIcon; }))
        width = tried;
    }
  }
  ASSERT_GT(width, 0) << "no column shows the English titles";
  for (const char* code : {"en", "de", "he", "ar"}) {
    // Set before the view is built, since the view is to be created in this language. Each round
    // uses a new view.
    ShippedInterfaceLanguage language(code);
    MessageDetailView view(gui.executor());
    const auto buttons = open(view, width);
    ASSERT_EQ(buttons.size(), 5);
    for (QToolButton* button : buttons) {
      SCOPED_TRACE(std::string(code) + ": " + button->text().toStdString());
      ASSERT_NE(button->toolButtonStyle(), Qt::ToolButtonIconOnly) << "symbol only at " << width << " px";
      QStyleOptionToolButton option;
      option.initFrom(button);
      const int frame = button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, button);
      const QFontMetrics metrics = button->fontMetrics();
      const bool beside = button->toolButtonStyle() == Qt::ToolButtonTextBesideIcon;
      // The room the title needs inside the button. For a title 40 px wide, a frame of 1 and an
      // icon of 16 beside it, that is 40 + 2 + 16 + 4 = 62; with the icon above the title, only
      // 42.
      const int across =
          metrics.horizontalAdvance(button->text()) + 2 * frame + (beside ? button->iconSize().width() + 4 : 0);
      // The same across the other axis: the icon adds to the height only when the title stands
      // under it.
      const int down = metrics.height() + 2 * frame + (beside ? 0 : button->iconSize().height() + 4);
      EXPECT_LE(across, button->width());
      EXPECT_LE(down, button->height());
      const QWidget* bar = button->parentWidget();
      // The button's rectangle in the bar's own coordinates, so that it can be compared with
      // bar->rect(), which starts at 0, 0.
      const QRect inBar(button->mapTo(bar, QPoint(0, 0)), button->size());
      EXPECT_TRUE(bar->rect().contains(inBar)) << "outside the bar";
    }
  }
}

// In Hebrew, a name with its address and other Latin runs of mail read as written wherever the reader shows them
// (the header's name, address and To line, a conversation card's recipient), with the Hebrew word on their right.
TEST(ReaderView, NamesAndAddressesKeepTheirOrderInRightToLeftLines) {
  qtWidgetsTestApp();
  ShippedInterfaceLanguage hebrew("he");
  GuiExecutorContext gui;
  MessageDetailView view(gui.executor());
  view.resize(900, 700);
  auto inputs = selected();
  inputs.message->senderDisplayName = "Acme Inc.";
  inputs.message->senderAddress = "sender@example.org";
  inputs.message->recipientSummary = "Sender Name <sender@example.org>";
  view.setInputs(inputs);
  view.show();
  runPendingEvents();
  // The checks below mean something only in a right-to-left layout, so the test stops if the
  // language did not bring one.
  ASSERT_EQ(view.layoutDirection(), Qt::RightToLeft);

  struct Line {
    const char* label;
    QString reads;
  };
  const Line lines[] = {
      {"recipientsLine", "Sender Name <sender@example.org>"},
      {"senderAddress", "<sender@example.org>"},
      {"senderName", "Acme Inc."},
  };
  for (const Line& line : lines) {
    auto* label = view.findChild<ElidedLabel*>(line.label);
    ASSERT_NE(label, nullptr) << line.label;
    // The stored text is the same in either direction; only the order in which it is drawn shows
    // whether brackets and Latin runs were torn apart. So the drawn order is what gets searched.
    const QString drawn = visualText(label->text(), label->font(), label->layoutDirection());
    EXPECT_TRUE(drawn.contains(line.reads)) << line.label << ": " << drawn.toStdString();
  }
  const QString toLine =
      visualText(view.findChild<ElidedLabel*>("recipientsLine")->text(), view.font(), Qt::RightToLeft);
  // In drawn order a greater index lies further right. U+05D0 is a Hebrew letter of the "To" word;
  // were it missing, its index would be -1 and the check would fail.
  EXPECT_GT(toLine.indexOf(QChar(0x05D0)), toLine.indexOf(QLatin1String(">"))) << "\"To\" on the right";

  // A card's recipient span reads in the direction of its first strong character (dir="auto"): here the Hebrew.
  MailWorkspaceConversationMessage card;
  // The card is HTML, not a label, so its recipient text is cut out of the generated markup: from
  // just behind the opening span to the next closing one.
  card.summary = *inputs.message;
  const std::string document =
      MessageDetailDocument::conversationCard(card, card.summary.key, AppLanguage::hebrew, InterfaceLocale{"he"});
  const std::string opening = "tolvanic-conversation-recipient\" dir=\"auto\">";
  const std::size_t from = document.find(opening);
  ASSERT_NE(from, std::string::npos);
  const std::size_t start = from + opening.size();
  QString recipient = QString::fromStdString(document.substr(start, document.find("</span>", start) - start));
  // Undoes the escaping of the angle brackets, because the page shows the characters and not their
  // entities.
  recipient.replace(QLatin1String("&lt;"), QLatin1String("<")).replace(QLatin1String("&gt;"), QLatin1String(">"));
  // Confirms that the text reads right to left, which is the direction passed to visualText next.
  ASSERT_TRUE(recipient.isRightToLeft()) << recipient.toStdString();
  const QString drawn = visualText(recipient, view.font(), Qt::RightToLeft);
  EXPECT_TRUE(drawn.contains(QLatin1String("Sender Name <sender@example.org>"))) << drawn.toStdString();
}

// A sender address or a recipient list longer than the column is cut with an ellipsis inside its own room, never
// running into the date; the whole text stays in the tooltip and the accessible name. The attachments strip says
// plainly that attachments are not opened.
TEST(ReaderView, LongAddressesAreCutWithAnEllipsisAndReadWhole) {
  qtWidgetsTestApp();
  GuiExecutorContext gui;
  MessageDetailView view(gui.executor());
  view.resize(560, 700);
  const std::string address = "a-sender-address-far-too-long-for-the-reader-column@mail.subdomain.example-mail.org";
  const std::string recipients =
      "Bob Example <bob@example.org>, Carol Example <carol@example.org>, "
      "Dan Example <dan@example.org>, Erin Example <erin@example.org>";
  auto inputs = selected();
  inputs.message->senderAddress = address;
  inputs.message->recipientSummary = recipients;
  inputs.message->hasAttachments = true;
  view.setInputs(inputs);
  view.show();
  runPendingEvents();

  // The name of a label and the full text it must still offer; for the recipients that includes
  // the "To: " in front.
  struct Cut {
    const char* label;
    std::string whole;
  };
  const Cut cuts[] = {{"senderAddress", address}, {"recipientsLine", "To: " + recipients}};
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(cut.label);
    auto* label = view.findChild<ElidedLabel*>(cut.label);
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->text().contains(QChar(0x2026))) << label->text().toStdString();
    // The shortened text must fit the label's inner width; an ellipsis alone would not prove that
    // enough was cut.
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width());
    EXPECT_TRUE(label->toolTip().contains(QString::fromStdString(cut.whole).toHtmlEscaped()));
    // The accessible name is compared exactly: it holds the text without HTML escapes and without
    // isolation marks.
    EXPECT_EQ(label->accessibleName().toStdString(), cut.whole);
    EXPECT_LE(label->mapTo(&view, QPoint(label->width(), 0)).x(), view.width());
  }
  // The name beside it stays whole; the address ends before the date column starts.
  EXPECT_EQ(view.findChild<ElidedLabel*>("senderName")->text(), bidiIsolated(QStringLiteral("Ada")));
  auto* addressLabel = view.findChild<ElidedLabel*>("senderAddress");
  QLabel* date = nullptr;
  // The date label is found by its trailing alignment among the visible labels, and the loop keeps
  // the last match.
  for (QLabel* label : view.findChildren<QLabel*>())
    if (label->isVisible() && label->alignment().testFlag(Qt::AlignTrailing)) date = label;
  ASSERT_NE(date, nullptr);
  // Both points are mapped to the view, since positions of different widgets cannot be compared in
  // their own coordinates. The layout is left to right here, so the address's right edge must not
  // pass the date's left edge.
  EXPECT_LE(addressLabel->mapTo(&view, QPoint(addressLabel->width(), 0)).x(), date->mapTo(&view, QPoint()).x());
  EXPECT_EQ(view.findChild<QLabel*>("attachmentsNote")->text(), "Tolvanic does not open attachments.");
}

// A subject longer than two lines ends in "…" on its second line, whole in its tooltip and accessible name; a long
// account chip is cut with "…" and leaves the sender's address its room; a failure banner longer than the column
// wraps instead of running out of it.
TEST(ReaderView, ALongSubjectChipAndBannerStayInsideTheColumn) {
  qtWidgetsTestApp();
  GuiExecutorContext gui;
  MessageDetailView view(gui.executor());
  view.resize(560, 700);
  const std::string subject =
      "Quarterly figures and a revised budget: please review it before Thursday's votes, and the minutes";
  const std::string account = "Augusta Ada King, Countess of Lovelace (Analytical Engine)";
  auto inputs = selected();
  inputs.message->subject = subject;
  // A long name as well, so that name, address and account chip all compete for the same row.
  inputs.message->senderDisplayName = "Grace Brewster Murray Hopper of the Naval Research Laboratory";
  inputs.message->senderAddress = "grace.hopper@navy.example";
  inputs.accountBadge = MessageDetailAccountBadge{Uuid::random(), account, "A", 3};
  // Brings up the mutation banner, whose wrapping is measured at the end of the test.
  inputs.mutationFailure = MailboxOperationFailure::unknown;
  view.setInputs(inputs);
  view.show();
  runPendingEvents();

  auto* title = view.findChild<QLabel*>(QStringLiteral("subject"));
  ASSERT_NE(title, nullptr);
  EXPECT_TRUE(title->text().endsWith(QChar(0x2026))) << title->text().toStdString();
  EXPECT_EQ(title->accessibleName().toStdString(), subject);
  EXPECT_TRUE(title->toolTip().contains(QString::fromStdString(subject).toHtmlEscaped()));
  const QFontMetrics metrics(title->font());
  // Measures how tall the shown text is when wrapped at the label's width. The 1000 px of extra
  // height keep the rectangle's height from limiting the result, so text that is cut off at the
  // bottom shows up as too tall.
  const QRect twoLines =
      metrics.boundingRect(title->contentsRect().adjusted(0, 0, 0, 1000), Qt::TextWordWrap, title->text());
  EXPECT_LE(twoLines.height(), title->contentsRect().height())
      << "the shown text needs more than the label's room " << metrics.height() << " " << metrics.lineSpacing() << " "
      << title->heightForWidth(title->width()) << " " << title->text().toStdString();
  // Two lines of the larger of the two font measures plus 4 px of slack: with a height of 17 and a
  // line spacing of 18, at most 40 px.
  EXPECT_LE(title->height(), std::max(metrics.height(), metrics.lineSpacing()) * 2 + 4) << "more than two lines";

  auto* chip = view.findChild<ElidedLabel*>(QStringLiteral("accountBadgeName"));
  ASSERT_NE(chip, nullptr);
  EXPECT_TRUE(chip->text().contains(QChar(0x2026))) << chip->text().toStdString();
  EXPECT_LE(chip->mapTo(&view, QPoint(chip->width(), 0)).x(), view.width());
  auto* address = view.findChild<ElidedLabel*>(QStringLiteral("senderAddress"));
  // The address must keep about 16 average characters, or its full width if it needs less. At 7 px
  // a character that is 112 px, so a long name and chip cannot squeeze it to nothing.
  EXPECT_GE(address->width(), std::min(address->sizeHint().width(), address->fontMetrics().averageCharWidth() * 16));

  // Narrow, as a German sentence stands in a narrow column.
  view.resize(360, 700);
  // The new width reaches the labels only once the events have run, so the banner is measured
  // after this.
  runPendingEvents();
  auto* banner = view.findChild<QLabel*>(QStringLiteral("mutationBannerText"));
  ASSERT_NE(banner, nullptr);
  EXPECT_TRUE(banner->wordWrap());
  // Measured like the subject above: full height of the wrapped text at the banner's inner width,
  // against the height it was given.
  const QRect wrapped = banner->fontMetrics().boundingRect(banner->contentsRect().adjusted(0, 0, 0, 1000),
                                                           Qt::TextWordWrap, banner->text());
  EXPECT_LE(wrapped.height(), banner->contentsRect().height()) << banner->text().toStdString();
  EXPECT_LE(banner->mapTo(&view, QPoint(banner->width(), 0)).x(), view.width());
}

// The engine's module is looked for beside the program as installed; only a program inside the build tree (as this
// test is) also takes the tree's own module, so an installed program never loads code from a build folder.
TEST(ReaderModuleFile, BesideTheProgramAndFromTheBuildTreeOnlyForItsPrograms) {
  qtWidgetsTestApp();
  // The expected path keeps its "..", because QDir::filePath joins without simplifying; the
  // candidates must be spelled the same way to compare equal.
  const auto beside = [](const QString& program) {
    return QDir(program).filePath(QStringLiteral("../lib/tolvanic/libtolvanic_reader_web.so"));
  };
  // The second folder does not exist, which shows that candidates are listed by rule and not by
  // looking at the disk.
  for (const QString& program : {QStringLiteral("/usr/bin"), QStringLiteral("/no/such/prefix/bin")}) {
    SCOPED_TRACE(program.toStdString());
    EXPECT_EQ(readerModuleCandidates(program), std::vector<QString>{beside(program)});
  }
  // Qt knows this folder only once the application object exists, hence the call at the top of the
  // test.
  const QString here = QCoreApplication::applicationDirPath();
  // Order matters in this comparison: the module beside the program comes first and the build
  // tree's own one second.
  EXPECT_EQ(readerModuleCandidates(here),
            (std::vector<QString>{beside(here), QStringLiteral(TOLVANIC_READER_MODULE_FOR_TEST)}));
}

}  // namespace
}  // namespace tolvanic
