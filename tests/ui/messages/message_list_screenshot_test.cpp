// The message list pane on a real X server (Xvfb): 200 rows in light, dark and right-to-left, a banner and the
// no-accounts guidance, saved as build/screenshots/message-list-<state>-<look>.png for people to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include "app/clipped_texts.h"
#include "app/text_contrast.h"
#include "coordinator_faces/connect_failure_texts.h"
#include "support/long_names.h"
#include "ui/messages/message_list_fixtures.h"
#include "ui/messages/message_list_pane_view.h"
#include "ui/messages/outbox_list_view.h"
#include "ui/messages/scripted_outbox_coordinator.h"
#include "ui/support/app_appearance.h"
#include "ui/support/appearance_palette.h"
#include "ui/support/elided_label.h"
#include "ui/support/l10n.h"
#include "ui/support/qt_test_app.h"
#include "ui/support/qt_widgets_test_app.h"
#include "ui/support/shipped_language.h"
#include "ui/support/test_font_set.h"
#include "ui/support/user_defaults.h"

namespace tolvanic {
namespace {

using namespace testing_messages;

// Picked by uid % 10 in sampleInputs, so it must keep ten entries: uid 12 takes index 2, uid 20
// wraps to index 0. Shrinking the list without changing that 10 would read past its end.
const char* const kSenders[] = {
    "Ada Lovelace",   "grace@navy.example", "Linus",  "Margaret Hamilton", "ßtraße GmbH", "Ken",
    "Dennis Ritchie", "Barbara Liskov",     "Edsger", "Donald Knuth"};

// 200 messages over three weeks, some threads, some unread, starred or with attachments, two accounts, and a
// subject that looks like markup.
MessageListPaneInputs sampleInputs(bool allAccounts) {
  // Builds one complete set of inputs that tests then change field by field. With allAccounts
  // false the scope narrows to the first account, but the 200 items still come from both.
  MessageListPaneInputs inputs;
  inputs.accounts = {mailAccount(1, "ada@example.org"), mailAccount(2, "work@example.org")};
  inputs.hasAccounts = true;
  inputs.capabilities = {true, true, true, MailWorkspaceSearchScope::localCache};
  inputs.scope = allAccounts ? AccountScope::allAccounts() : AccountScope::account(inputs.accounts[0].id);
  // A fixed moment rather than the real clock, so the messages' dates are the same on each run.
  inputs.today = at("2026-03-10T16:00:00Z");
  inputs.lastRefreshStatus = MailWorkspaceRefreshStatus::synced();
  std::vector<AggregatedMessageItem> items;
  for (std::uint32_t uid = 1; uid <= 200; ++uid) {
    ItemSpec spec;
    spec.uid = uid;
    spec.senderName = std::string(kSenders[uid % 10]);
    spec.subject = uid == 2 ? "<img src=http://tracker.example/p.gif> Quarterly numbers"
                            : "Re: plans for week " + std::to_string(uid % 13) + " and the longer road ahead of us";
    // Unread are uids 1, 5, 9 and so on, 50 of the 200, which leaves unread rows among the first
    // ones on screen.
    spec.isRead = uid % 4 != 1;
    spec.isStarred = uid % 7 == 0;
    spec.hasAttachments = uid % 5 == 0;
    // Even uids go to account 1 and odd ones to account 2; the presented name below follows the
    // same parity, so "Work" stays with account 2 and "home" with account 1.
    spec.account = 1 + static_cast<int>(uid % 2);
    spec.presentedName = uid % 2 ? std::string("Work") : std::string("home");
    spec.messageID = "<m" + std::to_string(uid) + "@x>";
    // A reply points at uid + 1, which is the older message because dates fall as uids rise: uid 9
    // answers m10. The last reply, uid 198, answers m199, so no parent is missing.
    if (uid % 9 == 0) spec.inReplyTo = "<m" + std::to_string(uid + 1) + "@x>";
    auto made = item(spec);
    // Steps back 45 minutes per uid, so the items are already newest first: uid 1 came at 15:15 on
    // the fixed day and uid 200 lies 540000 seconds, or 6.25 days, back.
    made.summary.receivedAt = inputs.today.advanced(-2700.0 * uid);
    made.summary.snippet =
        "Thanks for the notes. I went through the draft again this morning and left a few "
        "comments on the second section; the numbers in the table need another look.";
    // Mixed mail near the top: each text reads in its own direction, whatever the window's.
    if (uid == 1) {
      // The sender, subject and start of the snippet are Hebrew, while the snippet ends in a long
      // left-to-right address that cannot break at spaces.
      made.summary.senderDisplayName = "\u05d3\u05e0\u05d4 \u05db\u05d4\u05df";
      made.summary.subject =
          "\u05e1\u05d9\u05db\u05d5\u05dd \u05d4\u05e4\u05d2\u05d9\u05e9\u05d4 (\u05d8\u05d9\u05d5\u05d8\u05d4).";
      made.summary.snippet =
          "\u05e8\u05d0\u05d5 \u05d0\u05ea \u05d4\u05e7\u05d9\u05e9\u05d5\u05e8 "
          "https://docs.example.test/meetings/2026/03/notes-and-decisions-for-the-whole-team";
    } else if (uid == 3) {
      made.summary.snippet = "A few words.";
    } else if (uid == 4) {
      // Arabic letters with a Latin word in brackets and a closing mark: the brackets and the mark
      // take their side from the text's direction, so a wrong one shows at once.
      made.summary.senderDisplayName = "\u0633\u0627\u0631\u0629";
      made.summary.subject = "\u0645\u0631\u062d\u0628\u0627 (Hello)!";
    } else if (uid == 5) {
      made.summary.subject = "\"2026\" budget, final.";
    }
    items.push_back(made);
  }
  // Index 3 is uid 4, the row with the Arabic sender, so the pictures show mixed-direction text
  // under the selection as well.
  inputs.selectedMessageKey = items[3].summary.key;
  // The cursor is made from the last and oldest item, so the list must not be empty here.
  inputs.listState = MailWorkspaceMessageListState::loaded(items, MessageCursor::forItem(items.back()));
  return inputs;
}

// Shared ground for the picture tests: the application, the output folder, throwaway settings and
// the appearance switch. Language and layout direction belong to the whole process, so the
// destructor puts them back.
struct ScreenshotFixture : ::testing::Test {
  ScreenshotFixture() { QDir().mkpath(output); }
  // Runs even when an ASSERT ends a test early, so a right-to-left test cannot leave its direction
  // or its texts to the next one.
  ~ScreenshotFixture() override {
    setInterfaceTextSource(nullptr);
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
  }

  // Brings the pane to a known size, waits until the X server shows it, saves what is on screen
  // and returns the image for pixel checks. It can be called repeatedly on one pane, which then
  // just takes the new size and content.
  QImage shoot(MessageListPaneView& pane, const QString& name, int width = 420) {
    pane.setFixedSize(width, 760);
    pane.show();
    // EXPECT rather than ASSERT, because a fatal assertion returns nothing and would not compile
    // in a function that returns an image.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&pane));
    // On a pane that is already open the wait above ends at once, so this is what lets new inputs
    // be laid out and painted before the grab.
    runPendingEvents();
    // Reads the pixels from the screen instead of rendering the widget afresh, so the picture is
    // what the X server really shows.
    const QImage image = pane.screen()->grabWindow(pane.winId()).toImage();
    EXPECT_TRUE(image.save(output + "/message-list-" + name + ".png")) << name.toStdString();
    return image;
  }

  // Members are built in this order: the application has to exist before the appearance switch,
  // and the folder before the settings file inside it.
  QApplication& app = qtWidgetsTestApp();
  const QString output = fontSetFolder(QStringLiteral(TOLVANIC_SCREENSHOT_DIR));
  QTemporaryDir folder;
  // The settings live in the temporary folder, so storing a language here does not touch the
  // settings of whoever runs the tests.
  std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(folder.filePath("defaults.ini"));
  AppearanceApplier appearance;
};

// The outbox list with a message that failed, one waiting for its proxy, one waiting for its node and one queued,
// light and dark, for people to look at: each status in words, none cut.
TEST_F(ScreenshotFixture, OutboxStatesLightAndDark) {
  // Without a display the test fails instead of being skipped, so missing pictures are noticed.
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on an X server";
  using namespace testing_messages;
  auto coordinator = std::make_shared<ScriptedOutboxCoordinator>();
  auto failed = outboxJob(1, OutboxStatus::failed, "authenticationFailed");
  auto proxy = outboxJob(2, OutboxStatus::pending, "connectionFailed(proxy: \"Office SOCKS\")");
  // The next attempt is set ahead of the real clock because the view here runs on it; a fixed date
  // would one day lie in the past.
  proxy.nextAttemptAt = Timestamp::now().advanced(240);
  auto node = outboxJob(3, OutboxStatus::pending, "accountNodeInactive(\"HK-01\", \"JP-02\")");
  node.blockedReason = OutboxBlockedReason::accountNodeInactive;
  node.nextAttemptAt = Timestamp::now().advanced(60);
  // The failed job stands first because the text check below reads row 0.
  coordinator->jobs = {failed, proxy, node, outboxJob(4, OutboxStatus::pending)};
  GuiExecutorContext gui;
  auto center = NotificationCenter::make();
  for (const auto look : {AppAppearance::light, AppAppearance::dark}) {
    appearance.apply(look);
    // Built anew in each pass after the look is applied, and destroyed at the pass's end, before
    // the executor and the notification centre it was given.
    OutboxListView view(coordinator, gui.executor(), *center);
    view.setFixedSize(420, 420);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Exposure of the window says nothing about its rows, which arrive through the executor; a
    // grab taken now could show a list still without them.
    ASSERT_TRUE(runEventsUntil([&] { return view.viewModel().rows().size() == 4; }));
    runPendingEvents();
    EXPECT_EQ(view.viewModel().rows()[0].statusText,
              "Failed: Sign-in refused — check the password in the account's settings");
    const QImage image = view.screen()->grabWindow(view.winId()).toImage();
    EXPECT_TRUE(image.save(output + "/outbox-states-" + (look == AppAppearance::dark ? "dark" : "light") + ".png"));
  }
  // The look outlives the view, so it goes back to light for whatever runs next in this process.
  appearance.apply(AppAppearance::light);
}

// A failure told in two lines, in English, German and Hebrew: every status shows whole, the second line's descenders
// too, or cut with "…" after its second line, and reads at 4.5:1.
TEST_F(ScreenshotFixture, OutboxStatusesShowTheirLinesWholeInEveryLanguage) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on an X server";
  using namespace testing_messages;
  auto coordinator = std::make_shared<ScriptedOutboxCoordinator>();
  // Names both a proxy and a server, which makes the sentence long enough to need its second line
  // at this width.
  auto unreachable = outboxJob(1, OutboxStatus::failed,
                               "connectionFailed(proxy: \"Travel subscription\", unreachableServer: "
                               "\"smtp.mail-provider.example\")");
  auto refused = outboxJob(2, OutboxStatus::failed, "authenticationFailed");
  coordinator->jobs = {unreachable, refused};
  GuiExecutorContext gui;
  auto center = NotificationCenter::make();
  appearance.apply(AppAppearance::light);
  for (const char* code : {"en", "de", "he"}) {
    SCOPED_TRACE(code);
    // Declared before the view and so destroyed after it: the view is built, filled and checked
    // while this language is in force.
    const ShippedInterfaceLanguage language(code);
    OutboxListView view(coordinator, gui.executor(), *center);
    view.setFixedSize(360, 320);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(runEventsUntil([&] { return view.viewModel().rows().size() == 2; }));
    runPendingEvents();
    // The check walks the shown view, so it must follow the wait for rows and the event run above.
    // A failure names the first cut text.
    const auto clipped = clippedTexts(&view);
    EXPECT_TRUE(clipped.empty()) << "cut off: " << (clipped.empty() ? "" : clipped.front());
    const auto faint = lowContrastTexts(&view);
    EXPECT_TRUE(faint.empty()) << "below 4.5:1: " << (faint.empty() ? "" : faint.front());
    const QImage image = view.screen()->grabWindow(view.winId()).toImage();
    EXPECT_TRUE(image.save(output + "/outbox-two-lines-" + QString::fromLatin1(code) + ".png"));
  }
}

// A language and the appearance it is seen in: English light, German dark, Hebrew right-to-left.
struct Look {
  // The code chooses the language, while the name below goes into the picture's file name and
  // tells which look it shows.
  const char* code;
  AppAppearance appearance;
  const char* name;
};
// One look per language: three passes cover light, dark and right-to-left without taking each
// language in each look.
constexpr Look kLooks[] = {
    {"en", AppAppearance::light, "light"}, {"de", AppAppearance::dark, "dark"}, {"he", AppAppearance::light, "rtl"}};

// Long names in every failure an account can be in (its node silent, the server silent behind it, the node not the
// active one, the sign-in refused), at the column's narrowest width: the status line is cut with "…" where the bar
// ends, never mid-letter; the column's own title stays whole beside a long account's chip, which gives way first.
// Nothing is cut by its box or drawn over its neighbour.
TEST_F(ScreenshotFixture, LongNamesInEveryFailureAreCutWithAnEllipsisInEveryLanguage) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on an X server";
  using namespace long_names;
  // Holds a key and its arguments instead of finished words. The table below is built once, before
  // a language is chosen, so the wording has to wait until the pane asks for it.
  const auto reason = [](std::string_view key, std::vector<std::string> arguments) {
    return DeferredLocalizedText::localized(std::string(key), std::move(arguments));
  };
  // The first half names the state in traces and file names. Hebrew node names are there so that a
  // right-to-left name also lands inside left-to-right sentences.
  const std::pair<const char*, DeferredLocalizedText> failures[] = {
      {"node-silent", reason(proxyUnreachableReasonKey, {kNode})},
      {"hebrew-node-silent", reason(proxyUnreachableReasonKey, {kHebrewNode})},
      {"server-silent", reason(serverSilentThroughProxyReasonKey, {kMailServer, kOtherNode})},
      {"node-inactive", nodeNotActiveReason(kNode, kOtherNode)},
      {"hebrew-node-inactive", nodeNotActiveReason(kHebrewNode, kNode)},
      {"sign-in-refused",
       reason(signInRefusedReasonKey, {std::string("[AUTHENTICATIONFAILED] Invalid credentials for ") + kAddress})}};
  auto inputs = sampleInputs(false);
  // The scope was made from the account's id, so changing the address here leaves it pointing at
  // the same account.
  inputs.accounts[0].emailAddress = kAddress;
  inputs.aliases.setAlias(kAccountName, inputs.accounts[0]);  // the scope's chip names the account by it
  for (const auto& look : kLooks) {
    const ShippedInterfaceLanguage language(look.code);
    appearance.apply(look.appearance);
    // One pane serves the six failures of a language, so each setInputs must also replace the
    // status cut for the failure before it.
    MessageListPaneView pane({});
    for (const auto& [state, failure] : failures) {
      SCOPED_TRACE(std::string(look.code) + " " + state);
      inputs.lastRefreshStatus = MailWorkspaceRefreshStatus::cacheFallback(failure);
      pane.setInputs(inputs);
      // Gives names such as message-list-long-node-silent-de-dark.png. Fixing the size inside
      // shoot also sets the minimum width, so later passes read back the same value.
      shoot(
          pane,
          QStringLiteral("long-%1-%2-%3").arg(QLatin1String(state), QLatin1String(look.code), QLatin1String(look.name)),
          pane.minimumWidth());
      const auto clipped = clippedTexts(&pane);
      EXPECT_TRUE(clipped.empty()) << "cut off: " << (clipped.empty() ? "" : clipped.front());
      const auto overlapping = overlappingTexts(&pane);
      EXPECT_TRUE(overlapping.empty()) << (overlapping.empty() ? "" : overlapping.front());
      const auto* status = pane.findChild<QLabel*>(QStringLiteral("messageListStatusText"));
      ASSERT_NE(status, nullptr);
      // The pane's content keeps the full sentence and the label holds what was left after
      // cutting; the checks below compare the two.
      const std::string whole = pane.content().statusBar.text.value_or("");
      const QString shown = status->text();
      EXPECT_TRUE(shown.toStdString() == whole || shown.contains(QChar(0x2026))) << shown.toStdString();
      // Cut in the names set into the sentence: what follows the last of them, the state, stays whole, unless the
      // names cut down to their readable starts leave it no room; no name is cut below its readable start.
      std::size_t stateAt = 0;
      // Both start true and are only ever lowered, so one name that misses its condition settles
      // the flag for the whole line.
      bool namesReadable = true, namesAtTheirStarts = true;
      for (const std::string& name : pane.content().statusBar.names) {
        // Keeps the end of the name that reaches furthest, in bytes: a 10-byte name found at 7
        // gives 17, and the state's words start there. A name that does not occur changes nothing.
        if (const auto at = whole.find(name); at != std::string::npos) stateAt = std::max(stateAt, at + name.size());
        // Trimmed because a cut that falls just after a space would otherwise expect that space
        // before the "…".
        const QString start = QString::fromStdString(name).left(ElidedLabel::kReadableLetters).trimmed();
        namesReadable = namesReadable && (shown.contains(QString::fromStdString(name)) || shown.contains(start));
        // Needs the "…" right after the start, so a single name shown whole or cut later makes
        // this false, and the state must then be whole.
        namesAtTheirStarts = namesAtTheirStarts && shown.contains(start + QChar(0x2026));
      }
      EXPECT_TRUE(namesReadable) << "a name cut to a stub: " << shown.toStdString();
      if (!pane.content().statusBar.names.empty() && !namesAtTheirStarts) {
        // With no name found in the sentence stateAt is still 0, and the label then has to end
        // with the complete text.
        EXPECT_TRUE(shown.endsWith(QString::fromStdString(whole.substr(stateAt)))) << shown.toStdString();
      }
      const auto* title = pane.findChild<QLabel*>(QStringLiteral("messageListTitle"));
      ASSERT_NE(title, nullptr);
      // Compares with the full title, so even a neatly placed "…" in it counts as a failure.
      EXPECT_EQ(title->text().toStdString(), pane.content().targetTitle) << "the column's own name gave way";
    }
  }
  appearance.apply(AppAppearance::light);
}

// A 115-character subject in the outbox, waiting and failed, in every language: it ends in "…" before its time,
// never cut mid-letter by its box nor drawn into the time.
TEST_F(ScreenshotFixture, OutboxSubjectsOfAnyLengthEndInAnEllipsisBeforeTheirTime) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on an X server";
  using namespace long_names;
  auto coordinator = std::make_shared<ScriptedOutboxCoordinator>();
  // The node's long name stands in the waiting status too, so this row has both a long subject and
  // a long status to fit.
  auto waiting = outboxJob(1, OutboxStatus::pending, std::string("connectionFailed(proxy: \"") + kNode + "\")");
  waiting.subject = kSubject;
  auto failed = outboxJob(2, OutboxStatus::failed, "authenticationFailed");
  failed.subject = kSubject;
  coordinator->jobs = {waiting, failed};
  GuiExecutorContext gui;
  auto center = NotificationCenter::make();
  // The jobs stay the same in each pass and the view is made anew, so a difference between the
  // pictures comes from language and look.
  for (const auto& look : kLooks) {
    SCOPED_TRACE(look.code);
    const ShippedInterfaceLanguage language(look.code);
    appearance.apply(look.appearance);
    OutboxListView outbox(coordinator, gui.executor(), *center);
    outbox.setFixedSize(420, 360);
    outbox.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&outbox));
    ASSERT_TRUE(runEventsUntil([&] { return outbox.viewModel().rows().size() == 2; }));
    runPendingEvents();
    const QImage image = outbox.screen()->grabWindow(outbox.winId()).toImage();
    EXPECT_TRUE(image.save(output + "/outbox-long-subject-" + QLatin1String(look.code) + "-" +
                           QLatin1String(look.name) + ".png"));
    const auto clipped = clippedTexts(&outbox);
    EXPECT_TRUE(clipped.empty()) << "cut off: " << (clipped.empty() ? "" : clipped.front());
    const auto overlapping = overlappingTexts(&outbox);
    EXPECT_TRUE(overlapping.empty()) << (overlapping.empty() ? "" : overlapping.front());
    // Both jobs carry the long subject. The end of the string is checked, not a side of the
    // screen, so the same test holds in right-to-left.
    for (const auto* subject : outbox.findChildren<QLabel*>(QStringLiteral("outboxSubject")))
      EXPECT_TRUE(subject->text().endsWith(QChar(0x2026))) << subject->text().toStdString();
  }
  appearance.apply(AppAppearance::light);
}

// One pane passes through the looks in turn, so the steps depend on their order: scrolling, inputs
// and language carry over into the next picture unless they are put back.
TEST_F(ScreenshotFixture, TwoHundredRowsLightDarkAndRightToLeft) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on an X server";
  appearance.apply(AppAppearance::light);
  MessageListPaneView pane({});
  pane.setInputs(sampleInputs(true));
  const QImage light = shoot(pane, "rows-light");
  // A point 30 pixels in from the right edge at half height, (390, 380) in a 420 by 760 image.
  // Lightness runs from 0 to 255, so above 200 shows that the light look reached the screen.
  EXPECT_GT(light.pixelColor(light.width() - 30, light.height() / 2).lightness(), 200);
  // The scroll range is known only after the layout that the first shoot brought about, so the
  // jump to the end has to come after it.
  pane.listView()->verticalScrollBar()->setValue(pane.listView()->verticalScrollBar()->maximum());
  shoot(pane, "rows-end-light");
  // Back to the top, or the dark picture would show the oldest rows.
  pane.listView()->verticalScrollBar()->setValue(0);

  appearance.apply(AppAppearance::dark);
  const QImage dark = shoot(pane, "rows-dark");
  // Below 80 where the light picture needs above 200: a pane that ignored the change of look
  // cannot meet both.
  EXPECT_LT(dark.pixelColor(dark.width() - 30, dark.height() / 2).lightness(), 80);

  appearance.apply(AppAppearance::light);
  // Filter and search text are set beside a list state that still holds the 200 sample items.
  auto filtered = sampleInputs(false);
  filtered.filter = MessageFilter::unread;
  filtered.searchText = "plans";
  pane.setInputs(filtered);
  shoot(pane, "rows-one-account-light");

  // Stored before the texts are made from these settings, so they start out in Hebrew.
  defaults->setString(kAppLanguageStorageKey, "he");
  const auto l10n = L10n::makeLive(defaults);
  setInterfaceTextSource(l10n);
  QGuiApplication::setLayoutDirection(l10n->layoutDirection());
  // The pane was built with the earlier texts and has to ask for them again; the new source and
  // direction must be in place by then.
  pane.retranslate();
  shoot(pane, "rows-rtl");
}

TEST_F(ScreenshotFixture, BannerAndGuidance) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on an X server";
  appearance.apply(AppAppearance::light);
  MessageListPaneView pane({});
  // The same inputs are changed from picture to picture, so each step must also clear what the
  // step before it set.
  auto inputs = sampleInputs(true);
  inputs.listState = MailWorkspaceMessageListState::failed(MailboxOperationFailure::proxyUnavailable);
  inputs.lastListQueryFailure = MailboxOperationFailure::proxyUnavailable;
  pane.setInputs(inputs);
  shoot(pane, "failure-light");
  // An empty list that loaded well. The query failure is reset with it, or the inputs would still
  // report the failure from the picture before.
  inputs.listState = MailWorkspaceMessageListState::loaded({}, std::nullopt);
  inputs.lastListQueryFailure.reset();
  inputs.aggregateRefreshState =
      MailWorkspaceAggregateRefreshState::partial({{accountUuid(1)}, {}, {accountUuid(2)}, {}});
  pane.setInputs(inputs);
  appearance.apply(AppAppearance::dark);
  shoot(pane, "partial-dark");
  // Everything that speaks of accounts, their abilities or their refreshes goes as well, so the
  // guidance is not shown beside leftovers of the partial refresh.
  inputs.hasAccounts = false;
  inputs.accounts.clear();
  inputs.capabilities = {};
  inputs.aggregateRefreshState = {};
  inputs.lastRefreshStatus.reset();
  pane.setInputs(inputs);
  shoot(pane, "no-accounts-dark");
}

}  // namespace
}  // namespace tolvanic
