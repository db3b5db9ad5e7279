// The message list column's content: titles, menus, banners in their order, the ordered status bar rules and the
// pagination row.
#include <gtest/gtest.h>

#include "coordinator_faces/connect_failure_texts.h"
#include "ui/mainwindow/account_pane_content.h"
#include "ui/mainwindow/mailbox_pane_content.h"
#include "ui/mainwindow/root_view.h"
#include "ui/messages/message_list_content.h"
#include "ui/messages/message_list_fixtures.h"
#include "ui/support/appearance_palette.h"

namespace tolvanic {
namespace {

using namespace testing_messages;
using Banner = MessageListStateBanner;
using Status = MessageListStatusBarModel;
using Tone = MessageListStatusBarModel::Tone;

// The neutral starting point of these tests: one account, everything offered, and a loaded list
// with no messages and no next page. A test changes just the fields its case is about. The day is
// fixed so that date sections do not depend on when the test runs.
MessageListPaneInputs baseInputs() {
  MessageListPaneInputs inputs;
  inputs.accounts = {mailAccount(1, "ada@example.org")};
  inputs.hasAccounts = true;
  inputs.capabilities = {true, true, true, MailWorkspaceSearchScope::localCache};
  inputs.listState = MailWorkspaceMessageListState::loaded({}, std::nullopt);
  inputs.today = at("2026-03-10T12:00:00Z");
  return inputs;
}

// Four accounts spread over the groups as 2, 1, 1 and 0. The sum is the 4 in the expected "2/4",
// and the first group's size is its 2.
MailWorkspaceAggregatePartialDetail partialDetail() {
  return {{accountUuid(1), accountUuid(2)}, {accountUuid(3)}, {accountUuid(4)}, {}};
}

TEST(MessageListContent, TitlesMenusAndCapabilities) {
  auto inputs = baseInputs();
  // With no target or scope set, the defaults under test are the Inbox and all mailboxes.
  auto model = MessageListPaneContentModel::make(inputs);
  EXPECT_EQ(model.targetTitle, "Inbox");
  EXPECT_EQ(model.scopeTitle, "All Mailboxes");
  EXPECT_EQ(model.searchScopeNote, "Local cache");
  EXPECT_EQ(model.filterMenuTitle, "Filter");
  EXPECT_EQ(model.sortMenuTitle, "Sort: Newest First");
  EXPECT_TRUE(model.showsSearchField && model.showsFilterMenu && model.showsSortMenu && model.showsRefreshButton);

  // From here the same inputs are narrowed step by step, so the later checks build on the account
  // scope and the target set here.
  inputs.scope = AccountScope::account(accountUuid(1));
  inputs.currentTarget =
      MailboxTarget::physical(MailboxKey(accountUuid(1), MailboxNamespaceKind::personal, "Lists/Qt"));
  inputs.filter = MessageFilter::unread;
  inputs.sort = MessageSort::oldestFirst;
  // Empty capabilities switch off the search field and both menus. The menu titles above are still
  // computed, because a title does not depend on whether its menu is shown.
  inputs.capabilities = {};
  model = MessageListPaneContentModel::make(inputs);
  EXPECT_EQ(model.targetTitle, "Lists/Qt") << "a path outside the catalogue is its own title";
  EXPECT_EQ(model.scopeTitle, "ada");
  EXPECT_EQ(model.filterMenuTitle, "Filter: Unread");
  EXPECT_EQ(model.sortMenuTitle, "Sort: Oldest First");
  // The refresh button is left out of this check on purpose of scope: the test pins it for full
  // capabilities alone.
  EXPECT_FALSE(model.showsSearchField || model.showsFilterMenu || model.showsSortMenu);

  MailboxDescriptor qt;
  // The catalogue entry is in the shared namespace while the target above is in the personal one.
  // The display name is still expected, so the title lookup must not depend on the namespace kind.
  qt.key = MailboxKey(accountUuid(1), MailboxNamespaceKind::shared, "Lists/Qt");
  qt.displayName = "Qt development";
  inputs.mailboxesByAccount[accountUuid(1)].mailboxes = {qt};
  EXPECT_EQ(MessageListPaneContentModel::make(inputs).targetTitle, "Qt development");
  // Starred and the aggregate roles are titled by their kind, so an empty catalogue is enough to
  // resolve them.
  EXPECT_EQ(MessageListPaneContentModel::resolveTargetTitle(MailboxTarget::virtualStarred(), {}), "Starred");
  EXPECT_EQ(
      MessageListPaneContentModel::resolveTargetTitle(MailboxTarget::aggregate(AggregatableMailboxRole::allMail), {}),
      "All Mail");
}

TEST(MessageListContent, FilterOptions) {
  // A filter that combines two conditions matches no single menu option, so there is nothing to
  // report as the active one.
  EXPECT_EQ(MessageListFilterOptions::fromFilter(MessageFilter{true, true, false}), std::nullopt);
  EXPECT_EQ(MessageListFilterOptions::fromFilter(MessageFilter::withAttachments), MessageListFilterOption::attachments);
  EXPECT_EQ(MessageListFilterOptions::fromRawValue("starred"), MessageListFilterOption::starred);
  // Raw values are compared with their case: "starred" is found and "Starred" is not.
  EXPECT_EQ(MessageListFilterOptions::fromRawValue("Starred"), std::nullopt);
  EXPECT_EQ(MessageListFilterOptions::title(MessageListFilterOption::attachments), "Has Attachments");
  auto inputs = baseInputs();
  inputs.filter = MessageFilter{true, true, false};
  // A combined filter has no option title to append, so the menu reads as it does with no filter,
  // instead of naming one half of it.
  EXPECT_EQ(MessageListPaneContentModel::make(inputs).filterMenuTitle, "Filter");
}

TEST(MessageListContent, BannersInTheirOrder) {
  // A case sets the inputs a banner is chosen from. An absent expected value means that no banner
  // may be shown at all.
  struct Case {
    const char* name;
    bool hasAccounts;
    MailWorkspaceMessageListState list;
    MailWorkspaceAggregateRefreshState aggregate;
    std::optional<MailWorkspaceRefreshStatus> last;
    std::optional<Banner> expected;
  };
  const auto emptyList = MailWorkspaceMessageListState::loaded({}, std::nullopt);
  // One row is enough to suppress the banner: with it, even an aggregate that is all offline
  // leaves the explanation to the status bar.
  const auto oneRow = MailWorkspaceMessageListState::loaded({item({})}, std::nullopt);
  const Banner offline{Banner::Kind::offline, "Offline", "Showing cached messages.", true};
  // The detail tells what is left to see, not why the refresh failed. The "refused" reason given
  // in a case below therefore must not turn up in the banner.
  const Banner refreshFailed{Banner::Kind::failure, "Refresh failed", "No cached messages to show.", true};
  const Banner empty{Banner::Kind::empty, "No messages", std::nullopt, true};
  // The cases follow the order of the rules: missing accounts, then the list's own loading or
  // failure, then whether it has rows, and last the refresh results. Where two sources disagree
  // the case shows which wins: an aggregate that is all offline beats a synced status, but a
  // refused sign-in beats all offline.
  const Case cases[] = {
      {"no accounts wins",
       false,
       MailWorkspaceMessageListState::failed(MailboxOperationFailure::offline),
       {},
       {},
       std::nullopt},
      {"loading",
       true,
       MailWorkspaceMessageListState::loading(),
       MailWorkspaceAggregateRefreshState::allFailed(),
       {},
       std::nullopt},
      {"failed list",
       true,
       MailWorkspaceMessageListState::failed(MailboxOperationFailure::offline),
       {},
       {},
       Banner{Banner::Kind::failure, "Messages unavailable", "offline", true}},
      {"rows shown", true, oneRow, MailWorkspaceAggregateRefreshState::allOffline(), {}, std::nullopt},
      {"empty after sync", true, emptyList, {}, MailWorkspaceRefreshStatus::synced(), empty},
      {"empty, unsupported", true, emptyList, {}, MailWorkspaceRefreshStatus::unsupported(), empty},
      {"empty, cache fallback", true, emptyList, {}, MailWorkspaceRefreshStatus::cacheFallback("timed out"), offline},
      {"empty, sign-in refused, even when all read as offline", true, emptyList,
       MailWorkspaceAggregateRefreshState::allOffline(),
       MailWorkspaceRefreshStatus::cacheFallback(
           DeferredLocalizedText::localized(std::string(signInRefusedReasonKey), {"NO"})),
       Banner{Banner::Kind::failure, "Sign-in refused — check the password in the account's settings",
              "No cached messages to show.", true}},
      {"empty, refresh failure", true, emptyList, MailWorkspaceAggregateRefreshState::allSucceeded(),
       MailWorkspaceRefreshStatus::failure("refused"), refreshFailed},
      {"empty, all offline", true, emptyList, MailWorkspaceAggregateRefreshState::allOffline(),
       MailWorkspaceRefreshStatus::synced(), offline},
      {"empty, all failed", true, emptyList, MailWorkspaceAggregateRefreshState::allFailed(), {}, refreshFailed},
      {"empty, partial",
       true,
       emptyList,
       MailWorkspaceAggregateRefreshState::partial(partialDetail()),
       {},
       Banner{Banner::Kind::partial, "Partially synced", "Partially synced — account progress: 2/4", true}},
  };
  // Inputs are built anew for each case, so no status is carried over from the one before.
  for (const auto& c : cases) {
    auto inputs = baseInputs();
    inputs.hasAccounts = c.hasAccounts;
    inputs.listState = c.list;
    inputs.aggregateRefreshState = c.aggregate;
    inputs.lastRefreshStatus = c.last;
    const auto model = MessageListPaneContentModel::make(inputs);
    EXPECT_EQ(model.banner, c.expected) << c.name;
    // Guidance takes the place of the banner exactly when there are no accounts, which is why the
    // first case expects no banner despite its failed list.
    EXPECT_EQ(model.showsNoAccountGuidance, !c.hasAccounts) << c.name;
  }
}

TEST(MessageListContent, StatusBarRulesInTheirOrder) {
  struct Case {
    const char* name;
    MailWorkspaceMessageListState list;
    // A failure to query the list again is kept apart from the list state: the rows stay loaded
    // and the bar warns that they are old.
    std::optional<MailboxOperationFailure> queryFailure;
    MailWorkspaceAggregateRefreshState aggregate;
    std::optional<MailWorkspaceRefreshStatus> last;
    // Besides tone and text, the expectation lists the node names put into the text. In the text
    // itself each name stands between U+2068 and U+2069, Unicode isolates that keep a
    // right-to-left name from reordering the sentence around it.
    Status expected;
  };
  const auto loaded = MailWorkspaceMessageListState::loaded({item({})}, std::nullopt);
  // Higher rules are tested with lower ones also true. Loading is given a query failure, a failed
  // aggregate and a synced status, and still wins; all offline and all failed are both given a
  // synced status. A fallback reason splits in two: "timed out" reads as plain offline, while a
  // refused sign-in or a named node is told, the sign-in even over all offline.
  const Case cases[] = {
      {"loading wins", MailWorkspaceMessageListState::loading(), MailboxOperationFailure::offline,
       MailWorkspaceAggregateRefreshState::allFailed(), MailWorkspaceRefreshStatus::synced(),
       Status::progress("Loading messages…")},
      {"query failure",
       loaded,
       MailboxOperationFailure::proxyUnavailable,
       MailWorkspaceAggregateRefreshState::allFailed(),
       {},
       Status::note(Tone::warning, "Showing cached results — update failed (proxy unavailable)")},
      {"all offline",
       loaded,
       {},
       MailWorkspaceAggregateRefreshState::allOffline(),
       MailWorkspaceRefreshStatus::synced(),
       Status::note(Tone::warning, "Offline — showing cached messages")},
      {"all failed over synced",
       loaded,
       {},
       MailWorkspaceAggregateRefreshState::allFailed(),
       MailWorkspaceRefreshStatus::synced(),
       Status::note(Tone::failure, "Refresh failed")},
      {"partial",
       loaded,
       {},
       MailWorkspaceAggregateRefreshState::partial(partialDetail()),
       {},
       Status::note(Tone::warning, "Partially synced — account progress: 2/4")},
      {"nothing yet", loaded, {}, {}, {}, Status::clear()},
      {"every account synced",
       loaded,
       {},
       MailWorkspaceAggregateRefreshState::allSucceeded(),
       {},
       Status::note(Tone::success, "Synced")},
      {"synced",
       loaded,
       {},
       MailWorkspaceAggregateRefreshState::allSucceeded(),
       MailWorkspaceRefreshStatus::synced(),
       Status::note(Tone::success, "Synced")},
      {"cache fallback hides its reason",
       loaded,
       {},
       {},
       MailWorkspaceRefreshStatus::cacheFallback("timed out"),
       Status::note(Tone::warning, "Offline — showing cached messages")},
      {"a refused sign-in says so over all offline",
       loaded,
       {},
       MailWorkspaceAggregateRefreshState::allOffline(),
       MailWorkspaceRefreshStatus::cacheFallback(
           DeferredLocalizedText::localized(std::string(signInRefusedReasonKey), {"NO"})),
       Status::note(Tone::failure, "Sign-in refused — check the password in the account's settings")},
      {"a node that does not answer is named",
       loaded,
       {},
       {},
       MailWorkspaceRefreshStatus::cacheFallback(
           DeferredLocalizedText::localized(std::string(proxyUnreachableReasonKey), {"Node A"})),
       Status::note(Tone::failure, "Proxy “\u2068Node A\u2069” does not answer", {"Node A"})},
      {"a node held back by rotation is the user's setting, not a failure",
       loaded,
       {},
       {},
       MailWorkspaceRefreshStatus::cacheFallback(nodeNotActiveReason("Node B", "Node A")),
       Status::note(Tone::warning, "Node “\u2068Node B\u2069” is not its profile's active node “\u2068Node A\u2069”",
                    {"Node B", "Node A"})},
      {"failure shows its reason",
       loaded,
       {},
       {},
       MailWorkspaceRefreshStatus::failure(DeferredLocalizedText::verbatim("server said no")),
       Status::note(Tone::failure, "Refresh failed (server said no)")},
      {"unsupported",
       loaded,
       {},
       {},
       MailWorkspaceRefreshStatus::unsupported(),
       Status::note(Tone::warning, "Refreshing this mailbox is not supported yet")},
      {"deleting",
       loaded,
       {},
       {},
       MailWorkspaceRefreshStatus::accountDeleting(),
       Status::note(Tone::warning, "Account is being deleted")},
  };
  for (const auto& c : cases) {
    auto inputs = baseInputs();
    inputs.listState = c.list;
    // The query failure is the one input the banner table does not set; here it ranks just below
    // loading.
    inputs.lastListQueryFailure = c.queryFailure;
    inputs.aggregateRefreshState = c.aggregate;
    inputs.lastRefreshStatus = c.last;
    EXPECT_EQ(MessageListPaneContentModel::make(inputs).statusBar, c.expected) << c.name;
  }
}

// An all-accounts refresh (an account's Inbox row) whose accounts all fell back for one reason a user mends tells it
// as the account row does; an offline reason, a status of one mailbox, or no shared reason read as before.
TEST(MessageListContent, AnAllAccountsRefreshTellsTheOneReasonItsAccountsShare) {
  using Tone = MessageListStatusBarModel::Tone;
  // The same reason that a single mailbox's fallback carries in the table above, so both routes
  // must give the same sentence.
  const auto unreachable = DeferredLocalizedText::localized(std::string(proxyUnreachableReasonKey), {"Node A"});
  struct Case {
    const char* name;
    // The reason the accounts have in common; absent when they share none.
    std::optional<DeferredLocalizedText> shared;
    std::optional<MailWorkspaceRefreshStatus> last;
    MessageListStatusBarModel expected;
  };
  // The second and third cases give the same line for different causes: a reason that only means
  // offline, and no reason. In the last one a synced status for one mailbox keeps the shared
  // reason from being told, yet the aggregate still makes the line read offline.
  const Case cases[] = {
      {"the proxy is named",
       unreachable,
       {},
       MessageListStatusBarModel::note(Tone::failure, "Proxy “\u2068Node A\u2069” does not answer", {"Node A"})},
      {"offline stays offline",
       DeferredLocalizedText("timed out"),
       {},
       MessageListStatusBarModel::note(Tone::warning, "Offline — showing cached messages")},
      {"none shared", {}, {}, MessageListStatusBarModel::note(Tone::warning, "Offline — showing cached messages")},
      {"a mailbox's own status first", unreachable, MailWorkspaceRefreshStatus::synced(),
       MessageListStatusBarModel::note(Tone::warning, "Offline — showing cached messages")},
  };
  for (const auto& c : cases) {
    auto inputs = baseInputs();
    inputs.listState = MailWorkspaceMessageListState::loaded({item({})}, std::nullopt);
    // The aggregate is all offline in each case, so the differences come from the shared reason
    // and the last status alone.
    inputs.aggregateRefreshState = MailWorkspaceAggregateRefreshState::allOffline();
    inputs.aggregateFallbackReason = c.shared;
    inputs.lastRefreshStatus = c.last;
    EXPECT_EQ(MessageListPaneContentModel::make(inputs).statusBar, c.expected) << c.name;
    // A list with rows shows no banner, so the list is emptied to see what the banner makes of the
    // same reason.
    inputs.listState = MailWorkspaceMessageListState::loaded({}, std::nullopt);
    const auto banner = MessageListPaneContentModel::make(inputs).banner;
    ASSERT_TRUE(banner) << c.name;
    // Compares two yes-or-no answers: the banner names the proxy exactly when the status line is a
    // failure. For "timed out" both sides are false, so the check also catches a banner that names
    // the proxy too eagerly.
    EXPECT_EQ(banner->title == "Proxy “\u2068Node A\u2069” does not answer", c.expected.tone == Tone::failure)
        << c.name;
  }
}

TEST(MessageListContent, PaginationAndSectionsFollowTheList) {
  auto inputs = baseInputs();
  // Nine days lie between the two messages, and the newer one is from the fixed today, so they
  // must fall into two date sections.
  const auto items = std::vector{item({.uid = 1, .received = "2026-03-10T09:00:00Z"}),
                                 item({.uid = 2, .received = "2026-03-01T09:00:00Z", .account = 2})};
  // A cursor is what says that another page exists. It is made from the last item, where the next
  // page would go on.
  inputs.listState = MailWorkspaceMessageListState::loaded(items, MessageCursor::forItem(items.back()));
  inputs.isLoadingNextPage = true;
  auto model = MessageListPaneContentModel::make(inputs);
  EXPECT_TRUE(model.showsPaginationRow);
  EXPECT_TRUE(model.showsPaginationProgress);
  // Asserted rather than expected, since the next line indexes into the sections.
  ASSERT_EQ(model.sections.size(), 2u);
  EXPECT_TRUE(model.sections[0].rows[0].accountBadge.has_value()) << "all accounts carry badges";

  inputs.listState = MailWorkspaceMessageListState::loaded(items, std::nullopt);
  // The list still holds an item of account 2, so the badges must follow the chosen scope and not
  // the accounts found among the rows.
  inputs.scope = AccountScope::account(accountUuid(1));
  model = MessageListPaneContentModel::make(inputs);
  EXPECT_FALSE(model.showsPaginationRow);
  EXPECT_FALSE(model.showsPaginationProgress) << "no cursor, no row, whatever the loading flag says";
  EXPECT_FALSE(model.sections[0].rows[0].accountBadge.has_value());

  // Sent lists name recipients.
  inputs.currentTarget = MailboxTarget::aggregate(AggregatableMailboxRole::sent);
  // The item keeps its default sender Ada beside the recipient, so the name shown proves which of
  // the two was picked.
  inputs.listState =
      MailWorkspaceMessageListState::loaded({item({.recipients = std::string("Grace Hopper")})}, std::nullopt);
  EXPECT_EQ(MessageListPaneContentModel::make(inputs).sections.at(0).rows.at(0).partyText, "Grace Hopper");
}

// Each state of a failed connect shows in one colour wherever it is told: the account's dot, the toolbar, the list's
// status line and the mailbox pane's note.
TEST(ConnectFailureColors, EachStateShowsInOneColourEverywhere) {
  // Builds a reason from a message key and the values for its placeholders.
  const auto reason = [](std::string_view key, std::vector<std::string> arguments) {
    return DeferredLocalizedText::localized(std::string(key), std::move(arguments));
  };
  struct Row {
    const char* state;
    DeferredLocalizedText reason;
    StandardColor color;
  };
  // Red stands for a refused sign-in or a proxy that fails itself; orange for a node that works
  // but does not get to the server, or is not the active one. The argument order belongs to the
  // key: the silent server comes before its node, while the other two server reasons name the node
  // first.
  const Row rows[] = {
      {"sign-in refused", reason(signInRefusedReasonKey, {"NO"}), StandardColor::red},
      {"proxy does not answer", reason(proxyUnreachableReasonKey, {"Node A"}), StandardColor::red},
      {"proxy refuses", reason(proxyRefusedReasonKey, {"Node A"}), StandardColor::red},
      {"server silent through the node", reason(serverSilentThroughProxyReasonKey, {"imap.test", "Node A"}),
       StandardColor::orange},
      {"node cannot reach the server", reason(serverUnreachableByProxyReasonKey, {"Node A", "imap.test"}),
       StandardColor::orange},
      {"node cannot find the server", reason(serverNameNotFoundByProxyReasonKey, {"Node A", "imap.test"}),
       StandardColor::orange},
      {"node is not the active one", nodeNotActiveReason("Node B", "Node A"), StandardColor::orange},
      {"no node while one is active", nodeNotActiveReason(std::nullopt, "Node A"), StandardColor::orange},
  };
  // The account's dot takes a real colour from the palette, so it is checked in both schemes; the
  // other places report a tint, tone or kind that has no palette in it.
  const QPalette palettes[] = {lightPalette(), darkPalette()};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.state);
    const bool red = row.color == StandardColor::red;
    for (const QPalette& palette : palettes) {
      EXPECT_EQ(accountPaneStatusTint(AccountPaneAccountStatus::offlineCached(row.reason), palette),
                MailPalette::standard(row.color, colorSchemeOf(palette)));
    }
    const auto last = MailWorkspaceRefreshStatus::cacheFallback(row.reason);
    // An idle aggregate has no result of its own, so the fallback reason alone decides the text
    // and colour.
    const auto idle = MailWorkspaceAggregateRefreshState::idle();
    // Text and colour come from two helpers that must be given the same status, aggregate and
    // shared reason, or the toolbar could say one thing in the colour of another.
    const auto toolbar = toolbarStatus(MailWorkspaceMessageListState::loaded({item({})}, std::nullopt), idle, true,
                                       last, userMendedFailureText(last, idle, std::nullopt),
                                       userMendedFailureColor(last, idle, std::nullopt));
    EXPECT_EQ(toolbar.tint, red ? ToolbarStatus::Tint::red : ToolbarStatus::Tint::orange);
    auto inputs = baseInputs();
    inputs.listState = MailWorkspaceMessageListState::loaded({item({})}, std::nullopt);
    inputs.lastRefreshStatus = last;
    const auto status = MessageListPaneContentModel::make(inputs).statusBar;
    EXPECT_EQ(status.tone, red ? Tone::failure : Tone::warning);
    // The operation failure is the same for all rows of the table, so the note's kind can only
    // come from the reason beside it.
    const MailboxCatalogRefreshOutcome failed{
        {}, MailboxCatalogRefreshStatus::failed(MailboxOperationFailure::proxyUnavailable, row.reason), false};
    const auto notes = MailboxPaneContentModel::resolveStatusNotes(
        AccountScope::allAccounts(), {}, MailWorkspaceDirectoryState::idle(), failed, nullptr);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].kind, red ? MailboxPaneStatusNote::Kind::failure : MailboxPaneStatusNote::Kind::warning);
    // The wording has to agree too: the mailbox pane tells the failure in the toolbar's exact
    // words.
    EXPECT_EQ(notes[0].text, toolbar.text);
  }
}

}  // namespace
}  // namespace tolvanic
