// The message list pane with real widgets: the search draft, the menus, banners and guidance, pagination as the
// user scrolls, selection echo, keyboard use, and requeries that keep scroll position and selection.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <cstdlib>

#include "coordinator_faces/connect_failure_texts.h"
#include "ui/messages/message_list_fixtures.h"
#include "ui/messages/message_list_pane_view.h"
#include "ui/support/painted_text.h"
#include "ui/support/qt_test_app.h"
#include "ui/support/qt_widgets_test_app.h"
#include "ui/support/visual_text.h"

namespace tolvanic {
namespace {

using namespace testing_messages;

// Messages half an hour apart, newest first: uid 1 is from 11:30, uid 2 from 11:00. Uids and times
// run on from firstUid, so items(100, 101) continues items(100) with no gap or duplicate, as a
// next page does. They have no threading headers, so no two join into a conversation.
std::vector<AggregatedMessageItem> items(int count, int firstUid = 1) {
  std::vector<AggregatedMessageItem> result;
  for (int i = 0; i < count; ++i) {
    const auto uid = static_cast<std::uint32_t>(firstUid + i);
    MessageSummary summary = item({.uid = uid, .subject = "Message " + std::to_string(uid)}).summary;
    summary.receivedAt = at("2026-03-10T12:00:00Z").advanced(-1800.0 * uid);
    result.push_back(AggregatedMessageItem(summary, accountUuid(1), std::string("Work"), "work@example.org"));
  }
  return result;
}

// What the pane has asked of its host, in order. Tests compare counts before and after a step to
// tell the user's actions from the pane's own updates.
struct Recorded {
  std::vector<std::string> searches;
  std::vector<MessageFilter> filters;
  std::vector<MessageSort> sorts;
  int refreshes = 0;
  std::vector<std::optional<MessageKey>> selections;
  int pageRequests = 0;
  int deletions = 0;
};

struct PaneFixture : ::testing::Test {
  PaneFixture() {
    // A fixed size, since the pagination and scrolling tests depend on how many rows fit into
    // view.
    pane.resize(420, 640);
    inputs.accounts = {mailAccount(1, "ada@example.org")};
    inputs.hasAccounts = true;
    inputs.capabilities = {true, true, true, MailWorkspaceSearchScope::localCache};
    inputs.today = at("2026-03-10T12:00:00Z");
  }

  // The actions only record and never change the inputs. A test plays the workspace itself: it
  // edits inputs and calls show() when a request is to have an effect.
  MessageListPaneActions actions() {
    MessageListPaneActions result;
    result.onSearchTextChange = [this](const std::string& text) { recorded.searches.push_back(text); };
    result.onFilterChange = [this](const MessageFilter& filter) { recorded.filters.push_back(filter); };
    result.onSortChange = [this](MessageSort sort) { recorded.sorts.push_back(sort); };
    result.onRefresh = [this] { ++recorded.refreshes; };
    result.onSelectMessage = [this](const std::optional<MessageKey>& key) { recorded.selections.push_back(key); };
    result.onLoadNextPage = [this] { ++recorded.pageRequests; };
    result.onDeleteMessage = [this] { ++recorded.deletions; };
    return result;
  }

  // Takes its argument by value, so a test can edit the inputs member and pass that same member
  // in. The pane gets its content before it is first shown, and pending events run at the end so
  // that work the pane puts off is done before the test looks.
  void show(MessageListPaneInputs shown) {
    inputs = std::move(shown);
    pane.setInputs(inputs);
    // Done on the first call alone: later calls must not disturb the focus that a test has set.
    if (!pane.isVisible()) {
      pane.show();
      QApplication::setActiveWindow(&pane);  // focus and keys without a window manager
    }
    runPendingEvents();
  }

  // Shows `list` with its message at `selected` chosen by the host.
  MessageListView* showSelected(const std::vector<AggregatedMessageItem>& list, std::size_t selected) {
    // There is no cursor, so these lists have no pagination row at their end.
    inputs.listState = MailWorkspaceMessageListState::loaded(list, std::nullopt);
    inputs.selectedMessageKey = list[selected].summary.key;
    show(inputs);
    return pane.listView();
  }

  // The stack shows one of the list, the banner and the no-account guidance; tests tell them apart
  // by object name.
  QWidget* visibleContent() { return pane.findChild<QStackedWidget*>("messageListContent")->currentWidget(); }

  // The order of these members matters. The application must exist before any widget, and the
  // record before the pane whose actions write into it; the pane is also destroyed before both.
  QApplication& app = qtWidgetsTestApp();
  Recorded recorded;
  MessageListPaneView pane{actions()};
  MessageListPaneInputs inputs;
};

TEST_F(PaneFixture, SearchDraftFollowsTypingAndTheWorkspace) {
  inputs.listState = MailWorkspaceMessageListState::loaded(items(3), std::nullopt);
  show(inputs);
  EXPECT_TRUE(recorded.searches.empty()) << "an empty field at first asks nothing";
  QTest::keyClicks(pane.searchField(), "ab");
  // Each key reports the whole text so far, not the letter typed.
  EXPECT_EQ(recorded.searches, (std::vector<std::string>{"a", "ab"}));
  pane.searchField()->clear();
  EXPECT_EQ(recorded.searches.back(), "");

  // Pasted text goes out untrimmed; when the workspace stores it trimmed, the field follows.
  pane.searchField()->insert(" mail ");
  // Inserting the text in one go makes a single change, spaces included; trimming is left to the
  // workspace.
  EXPECT_EQ(recorded.searches.back(), " mail ");
  inputs.searchText = "mail";
  show(inputs);
  EXPECT_EQ(pane.searchDraft(), "mail");
  // The last report was " mail ", so this shows that taking over the workspace's text is reported
  // as well, now in its trimmed form.
  EXPECT_EQ(recorded.searches.back(), "mail");
  // Cleared elsewhere: the field empties.
  inputs.searchText.reset();
  show(inputs);
  EXPECT_EQ(pane.searchDraft(), "");
  // Other changes leave a draft alone.
  QTest::keyClicks(pane.searchField(), "x");
  // The workspace's search text is still unset while the field holds "x". A draft is replaced when
  // the workspace's text changes, not whenever the two differ; otherwise a new sort order would
  // wipe out what is being typed.
  inputs.sort = MessageSort::oldestFirst;
  show(inputs);
  EXPECT_EQ(pane.searchDraft(), "x");

  // The platform's Find key focuses the field.
  pane.listView()->setFocus();
  // The list was given the focus first, so the field can only have it because of the key.
  QTest::keySequence(&pane, QKeySequence::Find);
  EXPECT_TRUE(pane.searchField()->hasFocus());
}

TEST_F(PaneFixture, MenusOfferEveryChoiceAndDisableTheActiveOne) {
  inputs.filter = MessageFilter::unread;
  inputs.listState = MailWorkspaceMessageListState::loaded(items(3), std::nullopt);
  show(inputs);
  auto* filterButton = pane.findChild<QToolButton*>("messageListFilter");
  EXPECT_EQ(filterButton->accessibleName(), "Filter: Unread");
  EXPECT_EQ(filterButton->toolTip(), "Filter messages");
  const auto filterActions = pane.filterMenu()->actions();
  // Asserted because the entries are picked by position below.
  ASSERT_EQ(filterActions.size(), 4);
  QStringList titles;
  for (QAction* action : filterActions) titles << action->text();
  EXPECT_EQ(titles, (QStringList{"All", "Unread", "Starred", "Has Attachments"}));
  // The active filter's entry is disabled, so it cannot be chosen a second time.
  EXPECT_FALSE(filterActions[1]->isEnabled());
  EXPECT_TRUE(filterActions[0]->isEnabled());
  filterActions[2]->trigger();
  // One report for one trigger, and it is the filter of the third entry. The inputs still say
  // unread, as nothing here feeds the choice back.
  EXPECT_EQ(recorded.filters, (std::vector<MessageFilter>{MessageFilter::starred}));

  const auto sortActions = pane.sortMenu()->actions();
  ASSERT_EQ(sortActions.size(), 2);
  // The inputs never set a sort order, so the default, newest first, is the active one.
  EXPECT_FALSE(sortActions[0]->isEnabled());
  sortActions[1]->trigger();
  EXPECT_EQ(recorded.sorts, (std::vector<MessageSort>{MessageSort::oldestFirst}));
  EXPECT_EQ(pane.findChild<QToolButton*>("messageListSort")->accessibleName(), "Sort: Newest First");

  // A mixed filter disables nothing.
  inputs.filter = MessageFilter{true, true, false};
  show(inputs);
  // The entries are fetched from the menu again, so the check does not rely on the earlier list
  // still being the current one.
  for (QAction* action : pane.filterMenu()->actions()) EXPECT_TRUE(action->isEnabled());

  // No capabilities: no search field, no menus.
  inputs.capabilities = {};
  show(inputs);
  EXPECT_FALSE(pane.findChild<QWidget*>("messageListSearchBox")->isVisible());
  EXPECT_FALSE(filterButton->isVisible());
  EXPECT_FALSE(pane.findChild<QToolButton*>("messageListSort")->isVisible());
}

TEST_F(PaneFixture, BannersGuidanceAndStatusBar) {
  // Looked up once and used through all the states below, so the pane has to reuse these widgets
  // rather than make new ones for a new state.
  auto* button = pane.findChild<QPushButton*>("messageListBannerButton");
  auto* statusBar = pane.findChild<QWidget*>("messageListStatusBar");
  inputs.listState = MailWorkspaceMessageListState::failed(MailboxOperationFailure::offline);
  show(inputs);
  EXPECT_EQ(visibleContent()->objectName(), "messageListBanner");
  EXPECT_EQ(pane.findChild<QLabel*>("messageListBannerTitle")->text(), "Messages unavailable");
  EXPECT_EQ(pane.findChild<QLabel*>("messageListBannerDetail")->text(), "offline");
  // The button's action stays the same while its words follow the banner: "Try Again" after a
  // failure and "Refresh" when there is just nothing to show.
  EXPECT_EQ(button->text(), "Try Again");
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(recorded.refreshes, 1);
  // A failed list with no refresh result leaves the bar without a message. It still has a name for
  // assistive technology, which would otherwise meet an unnamed element.
  EXPECT_EQ(statusBar->accessibleName(), "No sync status");

  inputs.listState = MailWorkspaceMessageListState::loaded({}, std::nullopt);
  // This status stays set for the rest of the test, so the loading state below has to win over it.
  inputs.lastRefreshStatus = MailWorkspaceRefreshStatus::synced();
  show(inputs);
  EXPECT_EQ(pane.findChild<QLabel*>("messageListBannerTitle")->text(), "No messages");
  EXPECT_EQ(button->text(), "Refresh");
  EXPECT_EQ(statusBar->accessibleName(), "Synced");
  EXPECT_EQ(pane.findChild<QLabel*>("messageListStatusText")->text(), "Synced");

  inputs.listState = MailWorkspaceMessageListState::loading();
  show(inputs);
  // Loading keeps the list in place, although the inputs just before showed a banner.
  EXPECT_EQ(visibleContent()->objectName(), "messageList");
  EXPECT_EQ(statusBar->accessibleName(), "Loading messages…");

  inputs.hasAccounts = false;
  // The same failure that gave a banner at the start; without accounts the guidance takes its
  // place.
  inputs.listState = MailWorkspaceMessageListState::failed(MailboxOperationFailure::offline);
  show(inputs);
  EXPECT_EQ(visibleContent()->objectName(), "messageListGuidance");

  inputs.hasAccounts = true;
  inputs.listState = MailWorkspaceMessageListState::loaded(items(2), std::nullopt);
  show(inputs);
  EXPECT_EQ(visibleContent()->objectName(), "messageList");
  QTest::mouseClick(pane.findChild<QToolButton*>("messageListRefresh"), Qt::LeftButton);
  // The toolbar's button and the banner's lead to the same action: one click on each makes two.
  EXPECT_EQ(recorded.refreshes, 2);
}

// A status naming a node of any length keeps its state whole on a short line: the name is what is cut.
TEST_F(PaneFixture, AStatusLineTooShortForANodesNameCutsTheNameAndKeepsTheState) {
  // Too long for the line at either width below, so the name has to be shortened in both rounds.
  const std::string node = "Frankfurt exit node behind the office's second floor router 03";
  inputs.listState = MailWorkspaceMessageListState::loaded(items(2), std::nullopt);
  inputs.lastRefreshStatus = MailWorkspaceRefreshStatus::cacheFallback(
      DeferredLocalizedText::localized(std::string(proxyUnreachableReasonKey), {node}));
  // What assistive technology is told: the full name and no isolate characters around it, unlike
  // the text in the content model.
  const QString whole = QString::fromStdString("Proxy “" + node + "” does not answer");
  for (const int width : {300, 360}) {
    pane.resize(width, 640);
    // The new width takes effect once the events have run, so the label is read only after this
    // call.
    show(inputs);
    const auto* status = pane.findChild<QLabel*>("messageListStatusText");
    const QString shown = status->text();
    SCOPED_TRACE(width);
    // Measured with the label's own font: the text must already be short enough when it is set,
    // not merely be clipped while painting.
    EXPECT_LE(QFontMetricsF(status->font()).horizontalAdvance(shown), status->contentsRect().width());
    // Both ends of the sentence survive, and the ellipsis, U+2026, must therefore stand inside the
    // name between the quotation marks.
    EXPECT_TRUE(shown.startsWith("Proxy “")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("” does not answer")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    // The cut is for the eye alone; the accessible name keeps the node's whole name at either
    // width.
    EXPECT_EQ(pane.findChild<QWidget*>("messageListStatusBar")->accessibleName(), whole);
  }
}

TEST_F(PaneFixture, TheNextPageIsAskedForOncePerPageAsTheEndComesIntoView) {
  auto list = items(100);
  // The cursor adds a pagination row after the last message. That row coming into view is what
  // asks for the next page.
  inputs.listState = MailWorkspaceMessageListState::loaded(list, MessageCursor::forItem(list.back()));
  show(inputs);
  EXPECT_EQ(recorded.pageRequests, 0) << "the end of a long list is out of view";
  QScrollBar* bar = pane.listView()->verticalScrollBar();
  // Half way down, the end is still out of view: scrolling alone must not ask.
  bar->setValue(bar->maximum() / 2);
  runPendingEvents();
  EXPECT_EQ(recorded.pageRequests, 0);
  bar->setValue(bar->maximum());
  runPendingEvents();
  EXPECT_EQ(recorded.pageRequests, 1);
  // Leaves the end and comes back, then feeds the same inputs again. Neither may ask a second time
  // for a page that has been requested already.
  bar->setValue(bar->maximum() - 5);
  bar->setValue(bar->maximum());
  show(inputs);
  EXPECT_EQ(recorded.pageRequests, 1) << "once per page";

  // While the page loads the row shows progress; clicking it asks nothing.
  inputs.isLoadingNextPage = true;
  show(inputs);
  // The pagination row comes after the last message, so it is the model's last row.
  const int last = pane.rowsModel().rowCount() - 1;
  EXPECT_EQ(pane.rowsModel().index(last).data().toString(), "Loading more messages…");
  QTest::mouseClick(pane.listView()->viewport(), Qt::LeftButton, {},
                    pane.listView()->visualRect(pane.rowsModel().index(last)).center());
  EXPECT_EQ(recorded.pageRequests, 1);

  // The page arrives below the fold; scrolling to the new end asks for the next one.
  auto more = items(100, 101);
  // The new page follows the old messages, and the cursor made below from the new last item stands
  // for a page not yet asked for.
  list.insert(list.end(), more.begin(), more.end());
  inputs.isLoadingNextPage = false;
  inputs.listState = MailWorkspaceMessageListState::loaded(list, MessageCursor::forItem(list.back()));
  show(inputs);
  // The scroll position stays where it was, and a hundred new rows now lie between it and the new
  // end, so nothing is asked yet.
  EXPECT_EQ(recorded.pageRequests, 1);
  // The maximum has to be read again, since the list has grown.
  bar->setValue(bar->maximum());
  runPendingEvents();
  EXPECT_EQ(recorded.pageRequests, 2);
  // A click always asks.
  QTest::mouseClick(pane.listView()->viewport(), Qt::LeftButton, {},
                    pane.listView()->visualRect(pane.rowsModel().index(pane.rowsModel().rowCount() - 1)).center());
  // The page was already requested by scrolling, so this third request comes from the click alone.
  // It lets a user ask again when a request came to nothing.
  EXPECT_EQ(recorded.pageRequests, 3);
  // The last page: no row, no more requests.
  inputs.listState = MailWorkspaceMessageListState::loaded(list, std::nullopt);
  show(inputs);
  // Without a cursor the last row is a message again, so being at the end has nothing left to ask
  // for.
  EXPECT_EQ(pane.rowsModel().entry(pane.rowsModel().rowCount() - 1).message()->key, list.back().summary.key);
  EXPECT_EQ(recorded.pageRequests, 3);
}

// A date heading starts at the edge its rows start at: the left in a left-to-right window, the right in a
// right-to-left one.
TEST_F(PaneFixture, DateHeadingsSitAtTheLeadingEdgeInEitherDirection) {
  auto list = items(3);
  inputs.listState = MailWorkspaceMessageListState::loaded(list, std::nullopt);
  // Both directions run on the same pane, so a change of direction must also reach a list that is
  // already drawn.
  for (const auto direction : {Qt::LeftToRight, Qt::RightToLeft}) {
    pane.setLayoutDirection(direction);
    show(inputs);
    ASSERT_FALSE(pane.rowsModel().entry(0).message()) << "the first row is a heading";
    const QRect heading = pane.listView()->visualRect(pane.rowsModel().index(0));
    const QImage image = pane.listView()->viewport()->grab().toImage();
    // The picture is in device pixels and the row's rectangle in logical ones. At a ratio of 2 a
    // heading at 10 starts at pixel row 20, so coordinates are scaled before they are used.
    const double ratio = image.devicePixelRatio();
    // The background is sampled just below the heading's top edge, above where its text is drawn.
    const QColor background =
        image.pixelColor(static_cast<int>(heading.center().x() * ratio), static_cast<int>((heading.top() + 1) * ratio));
    // The limits start crossed over, so the first inked pixel sets both. If inkRight is still -1
    // after the scan, nothing was drawn.
    int inkLeft = image.width();
    int inkRight = -1;
    for (int y = static_cast<int>(heading.top() * ratio); y < static_cast<int>(heading.bottom() * ratio); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor pixel = image.pixelColor(x, y);
        // Lightness runs from 0 to 255. A difference under 40 counts as background, which leaves
        // out faint shades and the softened edges of letters.
        if (std::abs(pixel.lightness() - background.lightness()) < 40) continue;
        inkLeft = std::min(inkLeft, x);
        inkRight = std::max(inkRight, x);
      }
    }
    ASSERT_GE(inkRight, 0) << "the heading draws its text";
    const double middle = heading.center().x() * ratio;
    if (direction == Qt::LeftToRight) {
      // The rightmost ink lies left of the middle, so the whole text is in the left half. The
      // other branch tests the leftmost ink for the same reason.
      EXPECT_LT(inkRight, middle) << "left to right: at the left edge";
    } else {
      EXPECT_GT(inkLeft, middle) << "right to left: at the right edge";
    }
  }
}

// Sender, subject and preview come from the mail: each reads in its own direction (from its first strong letter)
// whatever the window's, and a text too long for its line is cut at its own end; a preview's second line keeps the
// direction of the whole preview even where it starts with a word of the other direction.
TEST_F(PaneFixture, MailTextsReadInTheirOwnDirectionAndAreCutAtTheirOwnEnd) {
  const std::string hebrewWord = "\u05e9\u05dc\u05d5\u05dd";
  std::string hebrewToken;  // longer than any line: it starts the preview's second line
  std::string latinToken = "https://example.test/";
  // No spaces, so neither token can be broken at a word: the Hebrew one has 480 letters and the
  // address 381 characters. Placed after a few words, such a token moves to the second line as a
  // whole and is cut there.
  for (int i = 0; i < 120; ++i) hebrewToken += hebrewWord, latinToken += "abc";
  std::string longEnglish, longHebrew;
  // These do have spaces, but a subject gets one line: 180 and 150 characters are still too many
  // for it.
  for (int i = 0; i < 30; ++i) longEnglish += "plans ", longHebrew += hebrewWord + " ";
  enum class Cut { none, leftEnd, rightEnd };
  struct Case {
    const char* name;
    Qt::LayoutDirection window;
    std::string sender, subject, snippet;
    Cut cut = Cut::none;  // where the one text that does not fit shows its ellipsis
  };
  // The end of a text depends on its own direction and not on the window's: English is cut at the
  // right, Hebrew at the left. The last two cases start the second line with the other script, and
  // the cut must still be at the end that belongs to the preview's first words.
  const Case cases[] = {
      {"English in a Hebrew window", Qt::RightToLeft, "Ada Lovelace", "Re: the plan (draft).", "A few words."},
      {"Hebrew in an English window", Qt::LeftToRight, "\u05d3\u05e0\u05d4 \u05db\u05d4\u05df",
       "\u05e1\u05d9\u05db\u05d5\u05dd (\u05d8\u05d9\u05d5\u05d8\u05d4).",
       "\u05ea\u05d5\u05d3\u05d4 \u05e8\u05d1\u05d4."},
      {"Arabic in an English window", Qt::LeftToRight, "\u0633\u0627\u0631\u0629",
       "\u0645\u0631\u062d\u0628\u0627 (Hello)!",
       "\u0634\u0643\u0631\u0627 \u064a\u0627 \u0635\u062f\u064a\u0642\u064a."},
      {"starting with a digit or a quotation mark, Hebrew window", Qt::RightToLeft, "3M Support",
       "\"2026\" budget, final.", "12 items (see below)."},
      {"starting with a digit or a quotation mark, English window", Qt::LeftToRight, "\"\u05d3\u05e0\u05d4\"",
       "2026 \u05ea\u05e7\u05e6\u05d9\u05d1.", "\u00ab" + hebrewWord + "\u00bb 5 \u05e4\u05e8\u05d8\u05d9\u05dd."},
      {"a long English subject in a Hebrew window", Qt::RightToLeft, "Ada", "Re: " + longEnglish, "Short.",
       Cut::rightEnd},
      {"a long Hebrew subject in an English window", Qt::LeftToRight, "Ada", longHebrew, "Short.", Cut::leftEnd},
      {"a Hebrew preview going on with an address", Qt::LeftToRight, "Ada", "Link",
       "\u05e8\u05d0\u05d5 \u05d0\u05ea \u05d4\u05e7\u05d9\u05e9\u05d5\u05e8 " + latinToken, Cut::leftEnd},
      {"an English preview going on in Hebrew", Qt::RightToLeft, "Ada", "Word", "See the word " + hebrewToken,
       Cut::rightEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pane.setLayoutDirection(c.window);
    // The uid is the same in all cases, so the pane sees one message whose texts change and must
    // not keep what it drew before.
    auto made = item({.uid = 1, .subject = c.subject, .senderName = c.sender});
    made.summary.snippet = c.snippet;
    inputs.listState = MailWorkspaceMessageListState::loaded({made}, std::nullopt);
    show(inputs);
    // The lines as they are painted, from left to right, so a Hebrew text is found here in visual
    // order and not in the order it is stored.
    const std::vector<QString> lines = paintedLines(*pane.listView()->viewport());
    const auto shown = [&lines](const QString& seen) {
      return std::any_of(lines.begin(), lines.end(), [&](const QString& line) { return line.contains(seen); });
    };
    for (const std::string& text : {c.sender, c.subject, c.snippet}) {
      const QString whole = QString::fromStdString(text);
      // In a case with a cut, the long text cannot be found whole, so texts over 40 characters are
      // skipped. The short ones beside it are still checked.
      if (c.cut != Cut::none && whole.size() > 40) continue;
      // The expected order is worked out from the text's own direction, which Qt takes from its
      // first strong letter; a leading digit or quotation mark does not decide it.
      const QString seen = visualText(whole, pane.font(), whole.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
      EXPECT_TRUE(shown(seen)) << "not painted as it reads: " << seen.toStdString();
    }
    const QChar ellipsis(0x2026);
    const auto cutLines =
        std::count_if(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(ellipsis); });
    if (c.cut == Cut::none) {
      // The short texts must fit whole; an ellipsis here would mean that something was cut without
      // need.
      EXPECT_EQ(cutLines, 0);
      continue;
    }
    // Exactly one line may be cut. This also makes sure that the search below finds a line before
    // its result is used.
    ASSERT_EQ(cutLines, 1);
    const QString cutLine =
        *std::find_if(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(ellipsis); });
    if (c.cut == Cut::leftEnd) {
      EXPECT_TRUE(cutLine.startsWith(ellipsis)) << cutLine.toStdString();
    } else {
      EXPECT_TRUE(cutLine.endsWith(ellipsis)) << cutLine.toStdString();
    }
  }
}

// What assistive technology reads: the list's rows in order, a message row with its label, state and hint, and
// inside it the account dot (the account's name as written) and the conversation count as elements of their own,
// each where it is drawn.
TEST_F(PaneFixture, RowsAccountDotsAndCountsAreAccessibleElements) {
  // The second message replies to the first, so the two make one conversation row, and the third
  // stands alone. With the heading that gives three rows: heading 0, conversation 1, single
  // message 2.
  const std::vector<AggregatedMessageItem> list = {
      item({.uid = 1,
            .received = "2026-03-10T09:00:00Z",
            .subject = "Plans",
            .isRead = false,
            .messageID = std::string("<plans@example.org>"),
            .presentedName = std::string("Work")}),
      item({.uid = 2,
            .received = "2026-03-10T10:00:00Z",
            .subject = "Re: Plans",
            .isRead = false,
            .isStarred = true,
            .inReplyTo = std::string("<plans@example.org>"),
            .presentedName = std::string("Work")}),
      item({.uid = 3, .received = "2026-03-10T08:00:00Z", .subject = "Lunch"}),
  };
  inputs.listState = MailWorkspaceMessageListState::loaded(list, std::nullopt);
  show(inputs);

  QAccessibleInterface* listElement = QAccessible::queryAccessibleInterface(pane.listView());
  ASSERT_NE(listElement, nullptr);
  EXPECT_EQ(listElement->role(), QAccessible::List);
  // Headings count as children too, so a child's position is the same as its row in the model.
  ASSERT_EQ(listElement->childCount(), pane.rowsModel().rowCount());

  QAccessibleInterface* heading = listElement->child(0);
  ASSERT_NE(heading, nullptr);
  EXPECT_EQ(heading->text(QAccessible::Name), "Today");
  // A heading does nothing when activated, so it has no hint, and it has no elements inside it.
  EXPECT_EQ(heading->text(QAccessible::Help), "");
  EXPECT_EQ(heading->childCount(), 0);

  QAccessibleInterface* conversation = listElement->child(1);
  ASSERT_NE(conversation, nullptr);
  const MessageListRowModel* row = pane.rowsModel().entry(1).message();
  // Checks the fixture itself first: if the two messages did not thread, the failures below would
  // point at accessibility instead.
  ASSERT_TRUE(row && row->accountBadge && row->conversationMessageCount == 2) << "fixture: a conversation of two";
  EXPECT_EQ(listElement->indexOfChild(conversation), 1);
  EXPECT_EQ(conversation->parent(), listElement);
  EXPECT_EQ(conversation->role(), QAccessible::ListItem);
  EXPECT_EQ(conversation->text(QAccessible::Name), "Ada, Re: Plans");
  // The state is gathered from the whole conversation: the star is on the reply alone, and the row
  // still counts as starred.
  EXPECT_EQ(conversation->text(QAccessible::Value), "Unread, Starred, Conversation, message count: 2, Account Work");
  EXPECT_EQ(conversation->text(QAccessible::Help), "Opens the message");
  // What screen readers on the desktop hear: the accessibility bus passes on the description, not the help.
  EXPECT_EQ(conversation->text(QAccessible::Description),
            "Unread, Starred, Conversation, message count: 2, Account Work. Opens the message");
  // Accessible rectangles are in screen coordinates, so the row's place in the viewport has to be
  // mapped before the two are compared.
  EXPECT_EQ(
      conversation->rect(),
      QRect(pane.listView()->viewport()->mapToGlobal(pane.listView()->visualRect(pane.rowsModel().index(1)).topLeft()),
            pane.listView()->visualRect(pane.rowsModel().index(1)).size()));

  ASSERT_EQ(conversation->childCount(), 2);
  QAccessibleInterface* dot = conversation->child(0);
  QAccessibleInterface* count = conversation->child(1);
  ASSERT_TRUE(dot && count);
  EXPECT_EQ(dot->text(QAccessible::Name), "Work");
  EXPECT_EQ(count->text(QAccessible::Name), "Message count: 2");
  EXPECT_EQ(dot->parent(), conversation);
  EXPECT_EQ(conversation->indexOfChild(count), 1);
  EXPECT_TRUE(conversation->rect().contains(dot->rect()));
  EXPECT_TRUE(conversation->rect().contains(count->rect()));
  // Asking by position must give the same element as asking by index, so the count's own rectangle
  // supplies the point.
  EXPECT_EQ(conversation->childAt(count->rect().center().x(), count->rect().center().y()), count);
  // The list answers with its direct child, the row, even for a point on the dot; it is then up to
  // the row to find the dot.
  EXPECT_EQ(listElement->childAt(dot->rect().center().x(), dot->rect().center().y()), conversation);

  // A single message of the same account: its dot, no count.
  QAccessibleInterface* single = listElement->child(2);
  ASSERT_NE(single, nullptr);
  // This message is read and not starred, so only the account is left to tell.
  EXPECT_EQ(single->text(QAccessible::Value), "Account Work");
  ASSERT_EQ(single->childCount(), 1);
  EXPECT_EQ(single->child(0)->text(QAccessible::Name), "Work");

  // Focus follows the list's current row.
  pane.listView()->setFocus();
  pane.listView()->setCurrentIndex(pane.rowsModel().index(2));
  runPendingEvents();
  // Compared with child 2 because row 2 was made current; the list reports a row as focused
  // although the widget holding the focus is the list itself.
  EXPECT_EQ(listElement->focusChild(), listElement->child(2));
}

TEST_F(PaneFixture, AShortPageThatLeavesTheEndInViewAsksAgainUntilTheLastPage) {
  // Two messages do not fill the pane, so the pagination row is visible without any scrolling.
  auto list = items(2);
  inputs.listState = MailWorkspaceMessageListState::loaded(list, MessageCursor::forItem(list.back()));
  show(inputs);
  EXPECT_EQ(recorded.pageRequests, 1) << "the end is in view at once";
  inputs.isLoadingNextPage = true;
  show(inputs);
  // The next uid in line, so the last item, and with it the cursor, is a new one.
  list.push_back(items(1, 3).front());
  inputs.isLoadingNextPage = false;
  inputs.listState = MailWorkspaceMessageListState::loaded(list, MessageCursor::forItem(list.back()));
  show(inputs);
  // The end never left the view, so no scrolling can cause this request. The pane has to check
  // again when a page arrives, or a short page would stop the loading for good.
  EXPECT_EQ(recorded.pageRequests, 2);
  list.push_back(items(1, 4).front());
  inputs.listState = MailWorkspaceMessageListState::loaded(list, std::nullopt);
  show(inputs);
  // The end is still in view, but there is no cursor any more, so the asking stops.
  EXPECT_EQ(recorded.pageRequests, 2);
}

TEST_F(PaneFixture, SelectionEchoKeysAndRequeriesThatKeepThePlace) {
  auto list = items(120);
  MessageListView* view = showSelected(list, 60);
  // Rows are looked up by key, since headings take up rows and message 60 is not at row 60.
  EXPECT_EQ(view->currentIndex().row(), pane.rowsModel().rowOfKey(list[60].summary.key));
  EXPECT_TRUE(recorded.selections.empty()) << "the host's own selection is not reported back";

  // Keys: Down moves to the next message; Up from the first message of a section skips the header.
  view->setFocus();
  QTest::keyClick(view, Qt::Key_Down);
  ASSERT_EQ(recorded.selections.size(), 1u);
  EXPECT_EQ(recorded.selections.back(), list[61].summary.key);
  // Stands in for the workspace, which takes over the reported message and feeds it back as the
  // selection.
  inputs.selectedMessageKey = list[61].summary.key;
  show(inputs);
  QTest::keyClick(view, Qt::Key_Home);
  EXPECT_EQ(recorded.selections.back(), list[0].summary.key) << "Home lands on the first message, not its header";
  QTest::keyClick(view, Qt::Key_End);
  EXPECT_EQ(recorded.selections.back(), list.back().summary.key);
  inputs.selectedMessageKey = list.back().summary.key;
  show(inputs);
  QTest::keyClick(view, Qt::Key_PageUp);
  // How far a page goes depends on the row height, so the test asks just that the selection has
  // moved.
  EXPECT_NE(recorded.selections.back(), list.back().summary.key);
  QTest::keyClick(view, Qt::Key_Delete);
  EXPECT_EQ(recorded.deletions, 1);

  // A requery with one read mark keeps the scroll position and the selection.
  inputs.selectedMessageKey = list[60].summary.key;
  show(inputs);
  // Taken after the selection has been fed in, since that may scroll the list; only what the
  // requery does is measured.
  const int before = view->verticalScrollBar()->value();
  const auto reported = recorded.selections.size();
  // A neighbour of the selected message is changed, not the message itself, so the selection has
  // no reason to move.
  list[59].summary.isRead = !list[59].summary.isRead;
  inputs.listState = MailWorkspaceMessageListState::loaded(list, std::nullopt);
  show(inputs);
  EXPECT_EQ(view->verticalScrollBar()->value(), before);
  EXPECT_EQ(view->currentIndex().row(), pane.rowsModel().rowOfKey(list[60].summary.key));
  // The selected message leaving the list is no selection change of the user's.
  list.erase(list.begin() + 60);
  // The selected key still names the message that has gone. The row that vanishes must not make
  // the pane report a neighbour, which the workspace would then open.
  inputs.listState = MailWorkspaceMessageListState::loaded(list, std::nullopt);
  show(inputs);
  EXPECT_EQ(recorded.selections.size(), reported);

  // A click selects and reports.
  const QModelIndex target = pane.rowsModel().index(pane.rowsModel().rowOfKey(list[58].summary.key));
  // A click needs a point inside the viewport, so the row is scrolled into view before its
  // rectangle is taken. Message 58 comes before the erased one, so its index still holds.
  view->scrollTo(target);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(target).center());
  EXPECT_EQ(recorded.selections.back(), list[58].summary.key);
}

// After a delete the workspace opens nothing: no row keeps the selection or the focus frame, neither the one that
// took the deleted row's place nor any other, while the list keeps the keyboard.
TEST_F(PaneFixture, ADeletedMessageLeavesNoFrameOnTheRowThatTookItsPlace) {
  auto list = items(5);
  MessageListView* view = showSelected(list, 2);
  view->setFocus();
  ASSERT_TRUE(view->hasFocus());
  // The row is found by its key at the time of the call, so the same message can be pictured again
  // after it has moved up.
  const auto rowImage = [&](const MessageKey& key) {
    return view->viewport()->grab(view->visualRect(pane.rowsModel().index(pane.rowsModel().rowOfKey(key)))).toImage();
  };
  // The row below the selected one as it looks without focus or selection.
  const QImage plain = rowImage(list[3].summary.key);

  // The former list[3] is now list[2], which is why the picture taken above is compared with that
  // index below.
  list.erase(list.begin() + 2);
  inputs.listState = MailWorkspaceMessageListState::loaded(list, std::nullopt);
  show(inputs);  // the list first loses the row,
  inputs.selectedMessageKey.reset();
  show(inputs);  // then the workspace clears its selection
  EXPECT_TRUE(view->selectionModel()->selectedIndexes().isEmpty());
  // Checked apart from the selection: Qt keeps the current row separately, and a row can be
  // current, and so be given a focus frame, without being selected.
  EXPECT_FALSE(view->currentIndex().isValid()) << "row " << view->currentIndex().row() << " stays current";
  EXPECT_TRUE(view->hasFocus());
  // Compares pixel by pixel. The list has the focus in both pictures, so a difference would come
  // from the row's own state.
  EXPECT_TRUE(rowImage(list[2].summary.key) == plain) << "the row that took the deleted one's place is drawn framed";
  EXPECT_EQ(recorded.selections.size(), 0u) << "clearing is no selection of the user's";

  // Down from nothing opens the first message.
  QTest::keyClick(view, Qt::Key_Down);
  ASSERT_EQ(recorded.selections.size(), 1u);
  // Having no current row must not leave the keyboard stuck; the heading above the first message
  // is skipped.
  EXPECT_EQ(recorded.selections.back(), list[0].summary.key);
}

// A read mark changes one conversation row in place, its flags ORed over the whole conversation; anything else
// about a message builds the rows again.
TEST_F(PaneFixture, FlagChangesReachTheirConversationRowOnly) {
  std::vector<AggregatedMessageItem> list = {
      item({.uid = 1, .received = "2026-03-10T09:00:00Z", .subject = "First", .messageID = "<a@x>"}),
      item({.uid = 2,
            .received = "2026-03-10T10:00:00Z",
            .subject = "Reply",
            .messageID = "<b@x>",
            .inReplyTo = "<a@x>"}),
      item({.uid = 3, .received = "2026-03-10T11:00:00Z", .subject = "Other"}),
  };
  inputs.listState = MailWorkspaceMessageListState::loaded(list, std::nullopt);
  show(inputs);
  // Uids start at 1 and the list at 0, so uid 2 is list[1]. The row is looked up anew on each
  // call.
  const auto rowOf = [&](std::uint32_t uid) { return pane.rowsModel().rowOfKey(list.at(uid - 1).summary.key); };
  const int thread = rowOf(2);
  ASSERT_GE(thread, 0);
  EXPECT_EQ(pane.rowsModel().entry(thread).message()->conversationMessageCount, 2);
  EXPECT_FALSE(pane.rowsModel().entry(thread).message()->isUnread);

  // Both spies are set up after the first fill, so they count the later updates alone.
  QSignalSpy changed(&pane.rowsModel(), &QAbstractItemModel::dataChanged);
  QSignalSpy inserted(&pane.rowsModel(), &QAbstractItemModel::rowsInserted);
  list[0].summary.isRead = false;  // the older message of the conversation
  inputs.listState = MailWorkspaceMessageListState::loaded(list, std::nullopt);
  show(inputs);
  // One signal for one changed row: the third message's row must not be announced as changed.
  EXPECT_EQ(changed.count(), 1);
  EXPECT_TRUE(pane.rowsModel().entry(thread).message()->isUnread);
  EXPECT_FALSE(pane.rowsModel().entry(rowOf(3)).message()->isUnread);
  // The update in place is a shortcut, so its result is held against content built from nothing
  // with the same inputs.
  EXPECT_EQ(pane.content(), MessageListPaneContentModel::make(inputs)) << "the same as building again";

  // A subject is not a flag, so this change takes the other way through the pane; the content must
  // again equal a fresh build.
  list[2].summary.subject = "Renamed";
  inputs.listState = MailWorkspaceMessageListState::loaded(list, std::nullopt);
  show(inputs);
  EXPECT_EQ(pane.rowsModel().entry(rowOf(3)).message()->subject, "Renamed");
  EXPECT_EQ(pane.content(), MessageListPaneContentModel::make(inputs));
  // Covers both updates above: the rows stay the same in number and neither update may insert one,
  // which could cost the user the scroll position and the selection.
  EXPECT_EQ(inserted.count(), 0);
}

}  // namespace
}  // namespace tolvanic
