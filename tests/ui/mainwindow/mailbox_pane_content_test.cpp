/*
 * Checks the functions that turn accounts, cached catalogues, the current target and the last
 * refresh into what the mailbox pane displays: role rows with unread counts, the custom folder
 * section, status notes, titles, the outbox row and the exit line. Small builders make the
 * accounts, mailboxes and catalogues; a test hands them over and compares the returned value or
 * text. The tests share two constant accounts and copy one before giving it a proxy binding.
 * Expected texts are English, so another language is installed only inside the loop that needs it.
 * A Qt application is started just for the test that lays text out.
 */
#include "ui/mainwindow/mailbox_pane_content.h"

#include <gtest/gtest.h>

#include "coordinator_faces/connect_failure_texts.h"
#include "domain/deferred_localized_text.h"
#include "support/interface_text_fixture.h"
#include "ui/support/failure_reason.h"
#include "ui/support/l10n.h"
#include "ui/support/qt_widgets_test_app.h"
#include "ui/support/visual_text.h"

namespace tolvanic {
namespace {

using Role = AggregatableMailboxRole;
using Kind = MailboxPaneStatusNote::Kind;

// The same number gives the same id on every run. The number lands in one byte, so it tells
// accounts apart from 0 to 255 only: 1 and 257 would get equal ids.
MailAccount account(int number, const std::string& address) {
  Uuid::Bytes bytes{};
  bytes[0] = 0x35;
  bytes[15] = static_cast<std::uint8_t>(number);
  MailAccount result;
  result.id = Uuid(bytes);
  result.emailAddress = address;
  return result;
}

// Shared by the whole file and constant, so a test that needs a proxy binding works on a copy. The
// part before the @ matters too: the scope title tests expect "ada" from it.
const MailAccount a = account(1, "ada@example.org");
const MailAccount b = account(2, "bob@example.org");

// The path doubles as the display name. Whether the mailbox is canonical is passed apart from its
// role, so a test can give one account two canonical mailboxes of a role. Without an unread
// argument the count is absent, which is not the same as zero; the default source is the one whose
// counts the tests expect to see as exact.
MailboxDescriptor mailbox(const MailAccount& owner, const std::string& path, MailboxRole role, bool canonical,
                          std::optional<std::int64_t> unread = std::nullopt,
                          MailboxCountSource source = MailboxCountSource::serverStatus) {
  MailboxDescriptor result;
  result.key = MailboxKey(owner.id, MailboxNamespaceKind::personal, path);
  result.displayName = path;
  result.role = role;
  result.isCanonicalForRole = canonical;
  result.isSelectable = true;
  result.unreadCount = unread;
  result.countSource = source;
  return result;
}

// Freshness defaults to empty, and the unread tests still expect exact numbers from such a
// catalogue: there the source of a count decides, not the freshness of the listing. The status
// note tests pass a freshness of their own.
CachedMailboxCatalog catalog(std::vector<MailboxDescriptor> mailboxes,
                             MailboxCatalogFreshness freshness = MailboxCatalogFreshness::empty()) {
  return {std::move(mailboxes), freshness};
}

// Keeps the order of the rows, so one comparison of the result covers which rows exist, how many
// there are and how they are sorted.
std::vector<std::string> ids(const std::vector<MailboxPaneRoleRow>& rows) {
  std::vector<std::string> result;
  for (const auto& row : rows) result.push_back(row.id());
  return result;
}

// A null result means that the pane has no row for the role, which some tests expect. Should a
// role occur twice, the first row is the one returned.
const MailboxPaneRoleRow* rowOf(const std::vector<MailboxPaneRoleRow>& rows, Role role) {
  for (const auto& row : rows) {
    if (row.role == role) return &row;
  }
  return nullptr;
}

// The catalogue lists the roles in exactly the reverse of the expected order, so the rows can only
// come out right if the model sorts them itself instead of following the catalogue.
TEST(MailboxPaneContent, RoleRowsInFixedOrderWithSymbolsAndIds) {
  std::vector<MailboxDescriptor> all;
  for (const MailboxRole role : {MailboxRole::trash, MailboxRole::junk, MailboxRole::allMail, MailboxRole::archive,
                                 MailboxRole::drafts, MailboxRole::sent, MailboxRole::flagged, MailboxRole::inbox}) {
    // Each role gets a canonical mailbox with one unread message, the flagged one included. That
    // is what gives the last check of this test its meaning: Starred has a count at hand and still
    // reports it as unknown.
    all.push_back(mailbox(a, std::string(rawText(role)), role, true, 1));
  }
  const auto rows = MailboxPaneContentModel::resolveRoleRows(AccountScope::account(a.id), {a}, {{a.id, catalog(all)}},
                                                             MailboxTarget::aggregate(Role::sent));
  EXPECT_EQ(ids(rows), (std::vector<std::string>{"role:inbox", "role:flagged", "role:sent", "role:drafts",
                                                 "role:archive", "role:allMail", "role:junk", "role:trash"}));
  const std::vector<std::pair<std::string, std::string>> looks{
      {"Inbox", "tray"},         {"Starred", "star"},       {"Sent", "paperplane"}, {"Drafts", "doc"},
      {"Archive", "archivebox"}, {"All Mail", "tray.full"}, {"Junk", "xmark.bin"},  {"Trash", "trash"}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].title, looks[i].first);
    EXPECT_EQ(rows[i].symbolName, looks[i].second);
    EXPECT_EQ(rows[i].target, MailboxTarget::aggregate(rows[i].role)) << "aggregate in the account scope too";
    // The current target is the Sent aggregate, so the third row has to be selected and the other
    // seven must not be.
    EXPECT_EQ(rows[i].isSelected, rows[i].role == Role::sent);
  }
  EXPECT_EQ(rows[1].unread, MailboxPaneUnread::unknown()) << "Starred never counts";
}

// Covers the two barest states. Without accounts the pane gives guidance and has no rows; with an
// account whose catalogue has not arrived it has the Starred row alone and no guidance.
TEST(MailboxPaneContent, NoAccountsAndAccountWithoutCatalogue) {
  const auto empty =
      MailboxPaneContentModel::make(AccountScope::allAccounts(), {}, {}, {}, MailboxTarget::aggregate(Role::inbox),
                                    MailWorkspaceDirectoryState::idle(), std::nullopt);
  EXPECT_TRUE(empty.showsNoAccountGuidance);
  EXPECT_EQ(empty.scopeTitle, "All Mailboxes");
  EXPECT_TRUE(empty.roleRows.empty()) << "not even Starred";
  EXPECT_FALSE(empty.customFoldersSection);
  EXPECT_TRUE(empty.statusNotes.empty());

  const auto bare =
      MailboxPaneContentModel::make(AccountScope::account(a.id), {a}, {}, {}, MailboxTarget::virtualStarred(),
                                    MailWorkspaceDirectoryState::idle(), std::nullopt);
  EXPECT_FALSE(bare.showsNoAccountGuidance);
  // No alias is set, so the title falls back to the part of the address before the @.
  EXPECT_EQ(bare.scopeTitle, "ada");
  // Stops the test on a mismatch, because the next checks read the first row by index.
  ASSERT_EQ(ids(bare.roleRows), std::vector<std::string>{"role:flagged"});
  // Without a flagged mailbox in the catalogue the row leads to the virtual target. The next test
  // has such a mailbox, and there the same row leads to the flagged aggregate.
  EXPECT_EQ(bare.roleRows[0].target, MailboxTarget::virtualStarred());
  EXPECT_TRUE(bare.roleRows[0].isSelected);
  EXPECT_FALSE(bare.customFoldersSection);
}

TEST(MailboxPaneContent, StarredTargetsTheFlaggedMailboxWhereOneExists) {
  const MailboxCatalogs catalogs{{a.id, catalog({mailbox(a, "Flagged", MailboxRole::flagged, true, 4)})}};
  for (const auto& scope : {AccountScope::account(a.id), AccountScope::allAccounts()}) {
    // The virtual target is passed as the current one on purpose. The row's own target is the
    // flagged aggregate here, so the two differ and the row stays unselected, in the account's
    // scope and in that of all accounts.
    const auto rows = MailboxPaneContentModel::resolveRoleRows(scope, {a}, catalogs, MailboxTarget::virtualStarred());
    const auto* starred = rowOf(rows, Role::flagged);
    ASSERT_NE(starred, nullptr);
    EXPECT_EQ(starred->target, MailboxTarget::aggregate(Role::flagged));
    EXPECT_FALSE(starred->isSelected) << "virtualStarred is not the flagged aggregate";
    EXPECT_EQ(starred->unread, MailboxPaneUnread::unknown());
  }
}

TEST(MailboxPaneContent, DuplicateCanonicalMailboxesHideTheRole) {
  // Account a has two canonical Sent mailboxes, so neither can stand for the role, and in a's own
  // scope the row is gone. Account b has one, which is enough for a shared row. All three counts
  // (1, 2 and 5) come from the server, so it is the duplicate that makes the shared count unknown,
  // not the source of a number.
  const MailboxCatalogs catalogs{{a.id, catalog({mailbox(a, "Sent", MailboxRole::sent, true, 1),
                                                 mailbox(a, "Sent2", MailboxRole::sent, true, 2)})},
                                 {b.id, catalog({mailbox(b, "Sent", MailboxRole::sent, true, 5)})}};
  EXPECT_EQ(rowOf(MailboxPaneContentModel::resolveRoleRows(AccountScope::account(a.id), {a, b}, catalogs,
                                                           MailboxTarget::virtualStarred()),
                  Role::sent),
            nullptr);
  const auto* shared = rowOf(MailboxPaneContentModel::resolveRoleRows(AccountScope::allAccounts(), {a, b}, catalogs,
                                                                      MailboxTarget::virtualStarred()),
                             Role::sent);
  ASSERT_NE(shared, nullptr) << "b has exactly one";
  EXPECT_EQ(shared->unread, MailboxPaneUnread::unknown());
  // A role canonical for nobody, or a non-canonical mailbox of the role, gives no row.
  EXPECT_FALSE(MailboxPaneContentModel::isRoleAvailable(Role::trash, AccountScope::allAccounts(), catalogs));
  EXPECT_FALSE(MailboxPaneContentModel::isRoleAvailable(Role::sent, AccountScope::allAccounts(), {}));
}

// A sum is exact only if the accounts in scope have a catalogue and their canonical inboxes carry
// a count reported by the server. One doubtful part makes the whole sum unknown; a partial number
// is not given.
TEST(MailboxPaneContent, UnreadAcrossAccounts) {
  using S = MailboxCountSource;
  const auto inboxOf = [](const MailAccount& owner, std::int64_t unread, S source = S::serverStatus) {
    return catalog({mailbox(owner, "INBOX", MailboxRole::inbox, true, unread, source)});
  };
  struct Case {
    const char* name;
    MailboxCatalogs catalogs;
    MailboxPaneUnread expected;
  };
  // The rows between the first and the last keep a at 3 and change only b. With 4 from the server
  // the sum is 3 + 4 = 7. A catalogue without an inbox adds nothing and leaves 3 exact, while a
  // missing catalogue leaves the sum unknown, since b may have an inbox nobody has counted yet.
  const std::vector<Case> cases{
      {"3 and 4", {{a.id, inboxOf(a, 3)}, {b.id, inboxOf(b, 4)}}, MailboxPaneUnread::exactly(7)},
      {"b without a catalogue", {{a.id, inboxOf(a, 3)}}, MailboxPaneUnread::unknown()},
      {"b without an inbox", {{a.id, inboxOf(a, 3)}, {b.id, catalog({})}}, MailboxPaneUnread::exactly(3)},
      {"b from the cache",
       {{a.id, inboxOf(a, 3)}, {b.id, inboxOf(b, 4, S::reconciledCache)}},
       MailboxPaneUnread::unknown()},
      {"b stale", {{a.id, inboxOf(a, 3)}, {b.id, inboxOf(b, 4, S::staleCache)}}, MailboxPaneUnread::unknown()},
      {"b unknown source", {{a.id, inboxOf(a, 3)}, {b.id, inboxOf(b, 4, S::unknown)}}, MailboxPaneUnread::unknown()},
      {"zero stays exact", {{a.id, inboxOf(a, 0)}, {b.id, inboxOf(b, 0)}}, MailboxPaneUnread::exactly(0)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MailboxPaneContentModel::resolveUnread(Role::inbox, AccountScope::allAccounts(), {a, b}, c.catalogs),
              c.expected)
        << c.name;
  }
  // The same catalogues as in the row "b without a catalogue", which gave unknown for all
  // accounts. In a's scope b does not matter, so 3 is exact.
  EXPECT_EQ(
      MailboxPaneContentModel::resolveUnread(Role::inbox, AccountScope::account(a.id), {a, b}, {{a.id, inboxOf(a, 3)}}),
      MailboxPaneUnread::exactly(3));
  EXPECT_EQ(MailboxPaneContentModel::resolveUnread(Role::inbox, AccountScope::account(a.id), {a, b},
                                                   {{a.id, inboxOf(a, 3, S::reconciledCache)}}),
            MailboxPaneUnread::unknown());
  // The source is the server but there is no number. That has to read as unknown, because zero
  // would claim that the inbox has no unread messages.
  EXPECT_EQ(MailboxPaneContentModel::resolveUnread(Role::inbox, AccountScope::account(a.id), {a, b},
                                                   {{a.id, catalog({mailbox(a, "INBOX", MailboxRole::inbox, true)})}}),
            MailboxPaneUnread::unknown())
      << "absent count";
}

// The section exists only in the scope of one account, and only if that account's catalogue has a
// folder beyond the role mailboxes. Scopes that fail either condition get an empty optional.
TEST(MailboxPaneContent, CustomFoldersSection) {
  const auto projects = mailbox(a, "Projects", MailboxRole::custom, false);
  const auto inbox = mailbox(a, "INBOX", MailboxRole::inbox, true, 2);
  const MailboxCatalogs catalogs{{a.id, catalog({inbox, projects})}, {b.id, catalog({inbox})}};
  const auto selected = MailboxTarget::physical(projects.key);

  const auto section =
      MailboxPaneContentModel::resolveCustomFoldersSection(AccountScope::account(a.id), catalogs, selected);
  ASSERT_TRUE(section);
  EXPECT_EQ(section->mailboxes, (std::vector<MailboxDescriptor>{inbox, projects})) << "whole catalogue, unfiltered";
  // The list of mailboxes stays whole, and the paths that already have a role row are handed over
  // beside it. Whoever draws the tree has to apply both, or INBOX would show up twice.
  EXPECT_EQ(section->excludedRawPaths, (std::unordered_set<std::string>{"INBOX"}));
  EXPECT_EQ(section->selectedKey, projects.key);
  // The selected folder is a physical target and role rows hold aggregate or virtual ones, so a
  // selection in the tree must not light up a role row as well.
  const auto rows = MailboxPaneContentModel::resolveRoleRows(AccountScope::account(a.id), {a, b}, catalogs, selected);
  for (const auto& row : rows) EXPECT_FALSE(row.isSelected) << row.id();

  const MailAccount other = account(9, "x@example.org");
  // The same path under another account's id. The section must come without a selected key, which
  // shows that the match takes in the account and not just the path.
  const auto foreign = MailboxTarget::physical(MailboxKey(other.id, MailboxNamespaceKind::personal, "Projects"));
  EXPECT_FALSE(MailboxPaneContentModel::resolveCustomFoldersSection(AccountScope::account(a.id), catalogs, foreign)
                   ->selectedKey);
  EXPECT_FALSE(MailboxPaneContentModel::resolveCustomFoldersSection(AccountScope::allAccounts(), catalogs, selected));
  EXPECT_FALSE(MailboxPaneContentModel::resolveCustomFoldersSection(AccountScope::account(b.id), catalogs, selected))
      << "only role mailboxes: no tree rows";
  EXPECT_FALSE(
      MailboxPaneContentModel::resolveCustomFoldersSection(AccountScope::account(other.id), catalogs, selected));
}

// Notes come in a fixed order, and the vectors are compared whole, so a swapped, extra or missing
// note fails the case. What the directory is doing comes ahead of the result of the refresh and of
// the note on stale catalogues.
TEST(MailboxPaneContent, StatusNotesInThreeGroups) {
  // Both catalogues have no mailboxes, so nothing but their freshness can bring about a note.
  const auto stale = catalog({}, MailboxCatalogFreshness::stale(std::nullopt));
  const auto fresh = catalog({}, MailboxCatalogFreshness::fresh(Timestamp{}));
  const auto degraded = [](std::vector<std::string> warnings) {
    MailboxCatalogRefreshOutcome outcome;
    outcome.status = MailboxCatalogRefreshStatus::degraded(std::move(warnings));
    return outcome;
  };
  MailboxCatalogRefreshOutcome offline;
  offline.status = MailboxCatalogRefreshStatus::failed(MailboxOperationFailure::offline);
  // Warnings travel as plain strings. This one holds a text with its two arguments in serialized
  // form, and the model has to fill them in: "Archive" and "timeout" give "Counts unavailable for
  // Archive (timeout)". A warning that is not in that form must pass through as it is.
  const std::string deferred =
      DeferredLocalizedText::localized("Counts unavailable for %@ (%@)", {"Archive", "timeout"}).serializedString();
  struct Case {
    const char* name;
    AccountScope scope;
    MailboxCatalogs catalogs;
    MailWorkspaceDirectoryState directory;
    std::optional<MailboxCatalogRefreshOutcome> outcome;
    std::vector<MailboxPaneStatusNote> expected;
  };
  const std::vector<Case> cases{
      {"loading over a stale catalogue",
       AccountScope::account(a.id),
       {{a.id, stale}},
       MailWorkspaceDirectoryState::loading(),
       std::nullopt,
       {{Kind::progress, "Loading catalog…"}, {Kind::stale, "Cached catalog is stale"}}},
      {"directory failure before refresh failure",
       AccountScope::allAccounts(),
       {},
       MailWorkspaceDirectoryState::failed(MailboxOperationFailure::proxyUnavailable),
       offline,
       {{Kind::failure, "Catalog unavailable (proxy unavailable)"},
        {Kind::failure, "Refresh failed — showing cached catalog"}}},
      {"warnings in order, deferred text resolved, plain text as it came",
       AccountScope::allAccounts(),
       {{a.id, fresh}},
       MailWorkspaceDirectoryState::loaded(fresh),
       degraded({deferred, "INBOX missing from server listing; assumed present"}),
       {{Kind::warning, "Counts unavailable for Archive (timeout)"},
        {Kind::warning, "INBOX missing from server listing; assumed present"}}},
      {"an empty warning list adds nothing",
       AccountScope::allAccounts(),
       {},
       MailWorkspaceDirectoryState::idle(),
       degraded({}),
       {}},
      {"another account's stale catalogue is out of scope",
       AccountScope::account(a.id),
       {{a.id, fresh}, {b.id, stale}},
       MailWorkspaceDirectoryState::idle(),
       std::nullopt,
       {}},
      {"any stale catalogue in all accounts",
       AccountScope::allAccounts(),
       {{a.id, fresh}, {b.id, stale}},
       MailWorkspaceDirectoryState::idle(),
       std::nullopt,
       {{Kind::stale, "Cached catalog is stale"}}},
  };
  for (const auto& c : cases) {
    // No account is passed here, so a refresh failure gets the general wording. The next test
    // passes one and expects the wording that names the node.
    EXPECT_EQ(MailboxPaneContentModel::resolveStatusNotes(c.scope, c.catalogs, c.directory, c.outcome), c.expected)
        << c.name;
  }
}

// A refused sign-in, a node that does not answer and a node that is not the active one are not "refresh failed":
// they say what to mend.
TEST(MailboxPaneContent, CatalogRefreshFailureNotes) {
  // The copy has a binding with a profile name but no selected node; the original stays without a
  // binding and serves below as the account that has no name to show.
  MailAccount bound = a;
  bound.proxyBinding = AccountProxyBinding{};
  bound.proxyBinding->profileName = "Node A";
  using F = MailboxOperationFailure;
  struct Case {
    F failure;
    std::optional<DeferredLocalizedText> reason;
    const MailAccount* account;
    std::string expected;
  };
  const Case cases[] = {
      {F::authenticationRequired, std::nullopt, &bound,
       "Sign-in refused — check the password in the account's settings"},
      {F::proxyUnavailable, std::nullopt, &bound,
       "Proxy “\u2068Node A\u2069” does not answer — showing cached catalog"},
      {F::proxyUnavailable, std::nullopt, &a, "Refresh failed — showing cached catalog"},
      {F::proxyUnavailable, std::nullopt, nullptr, "Refresh failed — showing cached catalog"},
      {F::offline, std::nullopt, &bound, "Refresh failed — showing cached catalog"},
      {F::proxyUnavailable, nodeNotActiveReason("HK 1", "JP 2"), &bound,
       "Node “\u2068HK 1\u2069” is not its profile's active node “\u2068JP 2\u2069”"},
      {F::proxyUnavailable, nodeNotActiveReason(std::nullopt, "JP 2"), &bound,
       "No node chosen, and its profile connects only its active node “\u2068JP 2\u2069”"},
  };
  for (const auto& c : cases) {
    const MailboxCatalogRefreshStatus::Failed failed{c.failure, c.reason};
    EXPECT_EQ(catalogRefreshFailureText(failed, c.account), c.expected);
  }
  // From here on the same failures go through the status notes, to make sure that the account and
  // the reason reach the function that words them.
  const MailboxCatalogRefreshOutcome failed{{}, MailboxCatalogRefreshStatus::failed(F::proxyUnavailable), false};
  const auto notes = MailboxPaneContentModel::resolveStatusNotes(AccountScope::account(bound.id), {},
                                                                 MailWorkspaceDirectoryState::idle(), failed, &bound);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].text, "Proxy “\u2068Node A\u2069” does not answer — showing cached catalog");
  // The account still has the profile name "Node A", yet the note must speak of HK 1 and JP 2: the
  // reason takes precedence over the name in the binding.
  const MailboxCatalogRefreshOutcome parked{
      {}, MailboxCatalogRefreshStatus::failed(F::proxyUnavailable, nodeNotActiveReason("HK 1", "JP 2")), false};
  const auto parkedNotes = MailboxPaneContentModel::resolveStatusNotes(
      AccountScope::account(bound.id), {}, MailWorkspaceDirectoryState::idle(), parked, &bound);
  ASSERT_EQ(parkedNotes.size(), 1u);
  EXPECT_EQ(parkedNotes[0].text, "Node “\u2068HK 1\u2069” is not its profile's active node “\u2068JP 2\u2069”");
}

// The node that does not answer is named in its own direction in either language: a Hebrew name's number or a Latin
// one's stays at its own side.
TEST(MailboxPaneContent, ANodeThatDoesNotAnswerIsNamedInItsOwnDirection) {
  // Fonts and text layout need a running Qt application, so it has to exist before the first QFont
  // is made.
  qtWidgetsTestApp();
  MailAccount bound = a;
  bound.proxyBinding = AccountProxyBinding{};
  for (const std::string code : {"en", "he"}) {
    // Declared inside the loop, so it is destroyed before the next language starts. English
    // installs nothing, as the built-in texts are English already.
    std::optional<InstalledSource> installed;
    if (code != "en") installed.emplace(std::make_shared<FixedSource>(builtInStringTable(code), code));
    // The number sits at one end of each name because digits have no strong direction: inside a
    // sentence that runs the other way they are what would jump to the other side. The second name
    // even begins with digits, so its direction has to come from the Hebrew letters after them.
    for (const std::string name :
         {"\u05e6\u05d5\u05de\u05ea \u05d7\u05d9\u05e4\u05d4 03", "03 \u05e6\u05d5\u05de\u05ea", "03 Tokyo"}) {
      bound.proxyBinding->profileName = name;
      const QString text = QString::fromStdString(catalogRefreshFailureText(
          MailboxCatalogRefreshStatus::Failed{MailboxOperationFailure::proxyUnavailable, std::nullopt}, &bound));
      EXPECT_TRUE(readsInItsOwnOrder(text, QString::fromStdString(name), QFont(),
                                     code == "he" ? Qt::RightToLeft : Qt::LeftToRight))
          << code << ": " << text.toStdString();
    }
  }
}

TEST(MailboxPaneContent, OutboxRow) {
  const auto job = [](OutboxStatus status) {
    OutboxJobRecord record;
    record.status = status;
    return record;
  };
  using S = OutboxStatus;
  struct Case {
    std::vector<OutboxJobRecord> jobs;
    MailboxPaneOutbox expected;
    std::string note;
    std::string help;
  };
  // Pending and sending jobs both count as waiting, and sent ones count nowhere: pending, sending
  // and sent give {2, 0}. With one job waiting and one failed the short note mentions only the
  // failure, while the help text lists both.
  const Case cases[] = {
      {{job(S::sent)}, {0, 0}, "", ""},
      {{job(S::pending), job(S::sending), job(S::sent)}, {2, 0}, "2 waiting", "Outbox — 2 waiting"},
      {{job(S::failed)}, {0, 1}, "1 failed", "Outbox — 1 failed"},
      {{job(S::pending), job(S::failed)}, {1, 1}, "1 failed", "Outbox — 1 waiting, 1 failed"},
  };
  for (const auto& c : cases) {
    const MailboxPaneOutbox outbox = mailboxPaneOutbox(c.jobs);
    EXPECT_EQ(outbox, c.expected) << c.help;
    // An empty help text marks the case in which the row is hidden. The loop then leaves out the
    // wording, which is only defined here for a row that shows.
    EXPECT_EQ(outbox.isShown(), !c.help.empty());
    if (!outbox.isShown()) continue;
    EXPECT_EQ(outboxRowNote(outbox), c.note);
    EXPECT_EQ(outboxRowHelpText(outbox), c.help);
  }
}

TEST(MailboxPaneContent, ReasonWords) {
  using F = MailboxOperationFailure;
  // These words also end up inside longer texts, for instance in the brackets of "Catalog
  // unavailable (proxy unavailable)", so a change here changes the status notes too.
  const std::vector<std::pair<F, std::string>> words{
      {F::offline, "offline"},
      {F::authenticationRequired, "authentication required"},
      {F::proxyUnavailable, "proxy unavailable"},
      {F::mailboxUnavailable, "mailbox unavailable"},
      {F::unsupported, "unsupported"},
      {F::persistenceFailure, "storage failure"},
      {F::cancelled, "cancelled"},
      {F::accountDeleting, "account is being deleted"},
      {F::unknown, "unknown error"},
  };
  for (const auto& [failure, word] : words) EXPECT_EQ(localizedReason(failure), word);
}

TEST(MailboxPaneContent, ScopeTitles) {
  AccountAliases aliases;
  // The spaces around the alias are there to be dropped: the title has to be "Work".
  aliases.setAlias("  Work  ", b);
  EXPECT_EQ(MailboxPaneContentModel::resolveScopeTitle(AccountScope::allAccounts(), {a, b}, aliases), "All Mailboxes");
  EXPECT_EQ(MailboxPaneContentModel::resolveScopeTitle(AccountScope::account(a.id), {a, b}, aliases), "ada");
  EXPECT_EQ(MailboxPaneContentModel::resolveScopeTitle(AccountScope::account(b.id), {a, b}, aliases), "Work");
  // The alias for b exists, but b is not among the accounts. The title is then the plain
  // "Account", so an alias alone does not bring back an account that is gone.
  EXPECT_EQ(MailboxPaneContentModel::resolveScopeTitle(AccountScope::account(b.id), {a}, aliases), "Account");
}

// An empty result means that the current target stays. The inbox is returned only if a physical
// folder of the account in scope is missing from a catalogue that lists something.
TEST(MailboxPaneContent, InboxFallback) {
  const auto key = [](const MailAccount& owner, const char* path) {
    return MailboxKey(owner.id, MailboxNamespaceKind::personal, path);
  };
  const auto projects = MailboxTarget::physical(key(a, "Projects"));
  const auto inbox = MailboxTarget::aggregate(Role::inbox);
  // Gives every path the custom role, even "INBOX", so that these cases are decided by the paths
  // and not by roles.
  const auto listing = [&](std::vector<const char*> paths) {
    std::vector<MailboxDescriptor> mailboxes;
    for (const char* path : paths) mailboxes.push_back(mailbox(a, path, MailboxRole::custom, false));
    return MailboxCatalogs{{a.id, catalog(mailboxes)}};
  };
  struct Case {
    const char* name;
    MailboxTarget target;
    AccountScope scope;
    MailboxCatalogs catalogs;
    std::optional<MailboxTarget> expected;
  };
  MailboxDescriptor sharedProjects = mailbox(a, "Projects", MailboxRole::custom, false);
  sharedProjects.key = MailboxKey(a.id, MailboxNamespaceKind::shared, "Projects");
  // An empty or missing catalogue is no proof that a folder is gone, so the target stays. The same
  // path in another namespace counts as still listed. The physical inbox is spelled in lower case
  // because IMAP ignores case in that one name, and it stays even when the listing lacks it.
  const std::vector<Case> cases{
      {"vanished folder", projects, AccountScope::account(a.id), listing({"INBOX", "Other"}), inbox},
      {"folder still listed", projects, AccountScope::account(a.id), listing({"INBOX", "Projects"}), std::nullopt},
      {"listed in another namespace counts",
       projects,
       AccountScope::account(a.id),
       {{a.id, catalog({sharedProjects})}},
       std::nullopt},
      {"empty catalogue", projects, AccountScope::account(a.id), listing({}), std::nullopt},
      {"no catalogue", projects, AccountScope::account(a.id), {}, std::nullopt},
      {"all accounts", projects, AccountScope::allAccounts(), listing({"INBOX"}), std::nullopt},
      {"another account's scope", projects, AccountScope::account(b.id), listing({"INBOX"}), std::nullopt},
      {"physical INBOX stays though unlisted", MailboxTarget::physical(key(a, "inbox")), AccountScope::account(a.id),
       listing({"Other"}), std::nullopt},
      {"aggregate target", inbox, AccountScope::account(a.id), listing({"Other"}), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(inboxFallbackTarget(c.target, c.scope, c.catalogs), c.expected) << c.name;
  }
}

TEST(MailboxPaneContent, ExitLineAndTexts) {
  const std::vector<MailAccount> one{a};
  // The result points at an element of the vector passed in and is compared by address, which is
  // why the accounts sit in named vectors. With all accounts in scope there is an exit line only
  // if there is just one account; two could leave by different routes.
  EXPECT_EQ(exitLineAccount(AccountScope::allAccounts(), one), &one[0]);
  const std::vector<MailAccount> both{a, b};
  EXPECT_EQ(exitLineAccount(AccountScope::allAccounts(), both), nullptr);
  EXPECT_EQ(exitLineAccount(AccountScope::account(b.id), both), &both[1]);
  EXPECT_EQ(exitLineAccount(AccountScope::account(b.id), {a}), nullptr);

  MailAccount bound = a;
  // The text is looked up in order: the selected node, then the profile name, then "Direct
  // connection" if there is no binding at all. The steps below add one of them at a time.
  EXPECT_EQ(exitLineNodeText(bound), "Direct connection");
  bound.proxyBinding = AccountProxyBinding{};
  bound.proxyBinding->profileName = "Node A";
  EXPECT_EQ(exitLineNodeText(bound), "Node A") << "a manual node's binding names its profile, never a direct route";
  bound.proxyBinding->selectedNodeName = "Tokyo 03";
  EXPECT_EQ(exitLineNodeText(bound), "Tokyo 03");

  struct Case {
    MailboxPaneUnread unread;
    std::optional<std::string> badge;
    std::string help;
  };
  // Zero and unknown both go without a badge, and only the help text tells them apart. A badge for
  // 150 is cut to "99+", while the help keeps the exact number.
  const std::vector<Case> cases{
      {MailboxPaneUnread::exactly(0), std::nullopt, "Inbox — No unread messages"},
      {MailboxPaneUnread::exactly(150), "99+", "Inbox — Unread count: 150"},
      {MailboxPaneUnread::exactly(7), "7", "Inbox — Unread count: 7"},
      {MailboxPaneUnread::unknown(), std::nullopt, "Inbox — Count unavailable"},
  };
  for (const auto& c : cases) {
    MailboxPaneRoleRow row;
    row.title = "Inbox";
    row.unread = c.unread;
    EXPECT_EQ(mailboxUnreadBadgeText(c.unread), c.badge);
    EXPECT_EQ(roleRowHelpText(row), c.help);
  }
}

}  // namespace
}  // namespace tolvanic
