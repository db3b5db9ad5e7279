/*
 * Checks how the account pane's rows and wording are worked out from plain values. makeContent
 * joins accounts, mailbox catalogs, a refresh result and aliases into row models, using the same
 * rules for colour, initial, unread count and status that are tested one by one here. The text
 * functions then turn a row or status into what is shown, given as help or spoken. Reasons for a
 * failed connection stay as a key with arguments until that point, so the same status can be
 * worded in whichever language is installed. Hover tracking is tested apart, as a sequence of
 * enter and leave events.
 */
#include "ui/mainwindow/account_pane_content.h"
#include "support/interface_text_fixture.h"
#include "ui/support/l10n.h"

#include "coordinator_faces/connect_failure_texts.h"

#include <gtest/gtest.h>

#include <QFont>
#include <optional>

#include "ui/support/appearance_palette.h"
#include "ui/support/bidi_text.h"
#include "ui/support/mail_palette.h"
#include "ui/support/qt_widgets_test_app.h"
#include "ui/support/visual_text.h"

namespace tolvanic {
namespace {

// Dereferences the parse result unchecked: a malformed literal in a test is undefined behaviour,
// not a failed expectation.
Uuid uuid(const char* text) { return *Uuid::parse(text); }

MailAccount account(const char* id, const std::string& address) {
  MailAccount result;
  result.id = uuid(id);
  result.emailAddress = address;
  return result;
}

// An unread value of nullopt means that no count is known, which is not the same as 0. The
// canonical flag defaults to true so that only the case about a second inbox has to mention it.
MailboxDescriptor inbox(std::optional<std::int64_t> unread, MailboxCountSource source, bool canonical = true) {
  MailboxDescriptor mailbox;
  mailbox.role = MailboxRole::inbox;
  mailbox.isCanonicalForRole = canonical;
  mailbox.unreadCount = unread;
  mailbox.countSource = source;
  return mailbox;
}

const char* const kA = "00000000-0000-0000-0000-00000000000A";
const char* const kB = "00000000-0000-0000-0000-00000000000B";

TEST(AccountPaneContent, ColorIndexIsFnv1aOfTheUuidBytesModulo12) {
  // These fixed results pin the hash itself. A change in the byte order or the constants could
  // still give indexes in range, yet accounts would change colour.
  EXPECT_EQ(avatarColorIndex(uuid("00000000-0000-0000-0000-000000000000")), 9);
  EXPECT_EQ(avatarColorIndex(uuid("00010203-0405-0607-0809-0A0B0C0D0E0F")), 5);
  EXPECT_EQ(avatarColorIndex(uuid("FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF")), 9);
  // Random ids check only the range, 0 to 11. The remainder has to be taken on an unsigned hash,
  // since a signed one could come out negative.
  for (int i = 0; i < 200; ++i) {
    const int index = avatarColorIndex(Uuid::random());
    EXPECT_GE(index, 0);
    EXPECT_LT(index, 12);
  }
}

TEST(AccountPaneContent, InitialIsTheFirstGraphemeFullyUpperCased) {
  struct Case {
    std::string name, expected;
  };
  // A first character can span several code points and can grow when upper-cased: the sharp s
  // becomes SS, while the emoji joined by a zero-width joiner stays whole. Cutting by byte or code
  // point would break these. The sharp s literal is split in two because a hex escape would
  // otherwise take the following "a" as another digit. An empty name gives a question mark.
  const Case cases[] = {
      {"ada", "A"},
      {"\xC3\x9F"
       "ara",
       "SS"},  // ß
      {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB work",
       "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"},  // 👩‍💻
      {"e\xCC\x81mile", "E\xCC\x81"},                    // e + combining acute stays one character
      {"\xC3\xA9mile", "\xC3\x89"},                      // é
      {"", "?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(accountInitial(c.name), c.expected);
  }
}

TEST(AccountPaneContent, UnreadIsExactOnlyForOneCanonicalServerCountedInbox) {
  struct Case {
    const char* name;
    std::vector<MailboxDescriptor> mailboxes;
    AccountPaneUnread expected;
  };
  // This mailbox has a count of 4 from the server but another role. It must neither add to the
  // inbox's 7 nor stand in when there is no inbox.
  MailboxDescriptor sent = inbox(4, MailboxCountSource::serverStatus);
  sent.role = MailboxRole::sent;
  // Anything doubtful gives unknown instead of a guess: two canonical inboxes with 1 and 2 are not
  // summed to 3, and a count from the reconciled cache is not trusted as exact. A count of 0 from
  // the server is exact, and so differs from unknown.
  const Case cases[] = {
      {"one inbox", {inbox(7, MailboxCountSource::serverStatus), sent}, AccountPaneUnread::exactly(7)},
      {"zero", {inbox(0, MailboxCountSource::serverStatus)}, AccountPaneUnread::exactly(0)},
      {"two canonical inboxes",
       {inbox(1, MailboxCountSource::serverStatus), inbox(2, MailboxCountSource::serverStatus)},
       AccountPaneUnread::unknown()},
      {"a second, not canonical inbox is ignored",
       {inbox(1, MailboxCountSource::serverStatus), inbox(2, MailboxCountSource::serverStatus, false)},
       AccountPaneUnread::exactly(1)},
      {"reconciled cache", {inbox(3, MailboxCountSource::reconciledCache)}, AccountPaneUnread::unknown()},
      {"no count", {inbox(std::nullopt, MailboxCountSource::serverStatus)}, AccountPaneUnread::unknown()},
      {"no inbox", {sent}, AccountPaneUnread::unknown()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(accountUnread(c.mailboxes), c.expected);
  }
}

TEST(AccountPaneContent, StatusFirstMatchWins) {
  const Uuid a = uuid(kA);
  // A refresh result carries its reasons as serialized text. accountStatus has to read the text
  // back into an equal DeferredLocalizedText, which the fallback case compares.
  const std::string reason = DeferredLocalizedText::localized("account missing").serializedString();
  struct Case {
    const char* name;
    std::optional<MailRefreshAggregateResult> result;
    AccountPaneAccountStatus expected;
  };
  // The four lists in a result hold, in order, the accounts that succeeded, those that fell back
  // to the cache with a reason, the failures and the cancelled ones. An account may be in several,
  // and the order of precedence is failure, fallback, cancelled, succeeded. The fallback case
  // lists the account three ways and gives two reasons: the fallback wins, with its first reason.
  // An account in none of the lists reads like one with no result.
  const Case cases[] = {
      {"no result", std::nullopt, AccountPaneAccountStatus::notSynced()},
      {"failure beats fallback", MailRefreshAggregateResult{{}, {{a, reason}}, {{a, nullptr, "x"}}, {}},
       AccountPaneAccountStatus::syncFailed()},
      {"fallback with its reason", MailRefreshAggregateResult{{a}, {{a, reason}, {a, "later"}}, {}, {a}},
       AccountPaneAccountStatus::offlineCached(DeferredLocalizedText::localized("account missing"))},
      {"cancelled beats succeeded", MailRefreshAggregateResult{{a}, {}, {}, {a}},
       AccountPaneAccountStatus::refreshPending()},
      {"succeeded", MailRefreshAggregateResult{{a}, {}, {}, {}}, AccountPaneAccountStatus::upToDate()},
      {"not mentioned", MailRefreshAggregateResult{{uuid(kB)}, {}, {}, {}}, AccountPaneAccountStatus::notSynced()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(accountStatus(a, c.result), c.expected);
  }
}

TEST(AccountPaneContent, MakeContentBuildsRowsInAccountOrder) {
  // The accounts are given as B, then A, against the order of their ids, so rows built by walking
  // the catalog map would come out wrong. The leading space in the second address tests that the
  // name is trimmed while the address is kept as it is.
  const std::vector<MailAccount> accounts{account(kB, "bob@example.com"), account(kA, " ada@example.com")};
  AccountAliases aliases;
  aliases.setAlias("work", accounts[0]);
  std::map<Uuid, CachedMailboxCatalog> catalogs;
  // Only A gets a catalog. B must then show unknown rather than zero.
  catalogs[uuid(kA)].mailboxes = {inbox(3, MailboxCountSource::serverStatus)};
  // The count for all mailboxes is passed in and not summed from the rows: it stays unknown here
  // although A's own count is 3.
  const auto content = AccountPaneContent::makeContent(accounts, catalogs, AccountScope::account(uuid(kA)),
                                                       MailRefreshAggregateResult{{uuid(kA)}, {}, {}, {}},
                                                       MailWorkspaceAggregateUnreadCount::unknown(), aliases);
  EXPECT_FALSE(content.hasNoAccounts);
  EXPECT_EQ(content.allMailboxesUnread, AccountPaneUnread::unknown());
  ASSERT_EQ(content.rows.size(), 2u);
  // The alias "work" supplies both the name and the initial W. B is not in the refresh result, so
  // it counts as not synced.
  EXPECT_EQ(content.rows[0],
            (AccountPaneRowModel{uuid(kB), "work", "bob@example.com", "W", avatarColorIndex(uuid(kB)),
                                 AccountPaneUnread::unknown(), AccountPaneAccountStatus::notSynced(), false}));
  EXPECT_EQ(content.rows[1],
            (AccountPaneRowModel{uuid(kA), "ada", " ada@example.com", "A", avatarColorIndex(uuid(kA)),
                                 AccountPaneUnread::exactly(3), AccountPaneAccountStatus::upToDate(), true}));

  // With no accounts the total passed in still comes through as 12, and the missing refresh result
  // and aliases do no harm.
  const auto empty = AccountPaneContent::makeContent({}, {}, AccountScope::allAccounts(), std::nullopt,
                                                     MailWorkspaceAggregateUnreadCount::exactly(12), {});
  EXPECT_TRUE(empty.hasNoAccounts);
  EXPECT_TRUE(empty.rows.empty());
  EXPECT_EQ(empty.allMailboxesUnread, AccountPaneUnread::exactly(12));

  // A scope that names an account outside the list selects nothing, just like the scope for all
  // accounts; no row is picked in its place.
  for (const AccountScope& scope : {AccountScope::allAccounts(), AccountScope::account(Uuid::random())}) {
    const auto none = AccountPaneContent::makeContent(accounts, {}, scope, std::nullopt,
                                                      MailWorkspaceAggregateUnreadCount::unknown(), {});
    for (const auto& row : none.rows) EXPECT_FALSE(row.isSelected);
  }
}

TEST(AccountPaneContent, BadgeAndUnreadTexts) {
  struct Case {
    std::optional<std::int64_t> count;
    std::optional<std::string> badge;
    std::string spoken;
    std::string allMailboxesHelp;
  };
  // The badge is capped and the spoken text is not: 100 shows as 99+ but is read out as 100, while
  // 99 is still shown in full. The help text for all mailboxes uses the capped form. Zero and
  // unknown both have no badge and add nothing to that help text, so only the spoken text tells
  // them apart.
  const Case cases[] = {
      {std::nullopt, std::nullopt, "Unread count unavailable", "All Mailboxes"},
      {0, std::nullopt, "No unread messages", "All Mailboxes"},
      {1, "1", "Unread count: 1", "All Mailboxes — Unread count: 1"},
      {99, "99", "Unread count: 99", "All Mailboxes — Unread count: 99"},
      {100, "99+", "Unread count: 100", "All Mailboxes — Unread count: 99+"},
      {120, "99+", "Unread count: 120", "All Mailboxes — Unread count: 99+"},
      {250, "99+", "Unread count: 250", "All Mailboxes — Unread count: 99+"},
  };
  for (const auto& c : cases) {
    // The -1 only labels the case without a count in a failure message; it is never passed to the
    // functions under test.
    SCOPED_TRACE(c.count.value_or(-1));
    const AccountPaneUnread unread{c.count};
    EXPECT_EQ(accountPaneBadgeText(unread), c.badge);
    EXPECT_EQ(accountPaneUnreadValueText(unread), c.spoken);
    // unreadAccessibilityText gives nothing for an unknown count, whereas
    // accountPaneUnreadValueText always has words for it.
    EXPECT_EQ(unreadAccessibilityText(c.count).has_value(), c.count.has_value());
    EXPECT_EQ(accountPaneAllMailboxesHelpText(unread), c.allMailboxesHelp);
  }
}

TEST(AccountPaneContent, StatusTextsTintsAndRowTexts) {
  // Each tint is checked in both palettes, because the colour behind a StandardColor is looked up
  // by colour scheme.
  const QPalette light = lightPalette();
  const QPalette dark = darkPalette();
  using Kind = AccountPaneAccountStatus::Kind;
  struct Case {
    AccountPaneAccountStatus status;
    std::string text;
    std::optional<StandardColor> tint;  // none: secondary
  };
  // The kind alone does not settle the wording. An offlineCached status with no reason, or with
  // plain text as its reason, reads "Offline — cached" in orange, while the reasons below that
  // have a known key replace that text with a sentence of their own. The server's reply passed
  // with the refused sign-in does not appear in the row. The characters U+2068 and U+2069 around
  // names are Unicode isolates: invisible, but part of the text, so the comparison needs them.
  const Case cases[] = {
      {AccountPaneAccountStatus::refreshPending(), "Refreshing…", StandardColor::blue},
      {AccountPaneAccountStatus::syncFailed(), "Sync failed", StandardColor::red},
      {AccountPaneAccountStatus::upToDate(), "Up to date", StandardColor::green},
      {AccountPaneAccountStatus::notSynced(), "Not synced yet", std::nullopt},
      {AccountPaneAccountStatus::offlineCached(std::nullopt), "Offline — cached", StandardColor::orange},
      {AccountPaneAccountStatus::offlineCached(DeferredLocalizedText::verbatim("timeout")), "Offline — cached",
       StandardColor::orange},
      // What the user must mend is no "offline": it says what and where, in red.
      {AccountPaneAccountStatus::offlineCached(
           DeferredLocalizedText::localized(std::string(signInRefusedReasonKey), {"NO [AUTHENTICATIONFAILED]"})),
       "Sign-in refused — check the password in the account's settings", StandardColor::red},
      {AccountPaneAccountStatus::offlineCached(
           DeferredLocalizedText::localized(std::string(proxyUnreachableReasonKey), {"Node A"})),
       "Proxy “\u2068Node A\u2069” does not answer", StandardColor::red},
      {AccountPaneAccountStatus::offlineCached(
           DeferredLocalizedText::localized(std::string(proxyRefusedReasonKey), {"Node A"})),
       "Proxy “\u2068Node A\u2069” refused the connection", StandardColor::red},
      // The node works; the server behind it does not answer: offline, named.
      {AccountPaneAccountStatus::offlineCached(DeferredLocalizedText::localized(
           std::string(serverSilentThroughProxyReasonKey), {"imap.example.org", "Node A"})),
       "The mail server \u2068imap.example.org\u2069 does not answer through proxy “\u2068Node A\u2069”",
       StandardColor::orange},
      {AccountPaneAccountStatus::offlineCached(DeferredLocalizedText::localized(
           std::string(serverUnreachableByProxyReasonKey), {"Node A", "imap.example.org"})),
       "Proxy “\u2068Node A\u2069” cannot reach the mail server \u2068imap.example.org\u2069", StandardColor::orange},
      {AccountPaneAccountStatus::offlineCached(DeferredLocalizedText::localized(
           std::string(serverNameNotFoundByProxyReasonKey), {"Node A", "imap.example.org"})),
       "Proxy “\u2068Node A\u2069” cannot find the mail server \u2068imap.example.org\u2069", StandardColor::orange},
      // An account held back by its profile's active node says which nodes: offline by a setting, not failing.
      {AccountPaneAccountStatus::offlineCached(nodeNotActiveReason("HK-02", "HK-01")),
       "Node “\u2068HK-02\u2069” is not its profile's active node “\u2068HK-01\u2069”", StandardColor::orange},
      {AccountPaneAccountStatus::offlineCached(nodeNotActiveReason(std::nullopt, "HK-01")),
       "No node chosen, and its profile connects only its active node “\u2068HK-01\u2069”", StandardColor::orange},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(accountPaneStatusText(c.status), c.text);
    for (const QPalette& palette : {light, dark}) {
      const QColor expected =
          c.tint ? MailPalette::standard(*c.tint, colorSchemeOf(palette)) : MailPalette::secondary(palette);
      EXPECT_EQ(accountPaneStatusTint(c.status, palette), expected);
    }
  }
  EXPECT_EQ(cases[0].status.kind, Kind::refreshPending);

  AccountPaneRowModel row{uuid(kA),
                          "Ada",
                          "ada@example.com",
                          "A",
                          0,
                          AccountPaneUnread::exactly(3),
                          AccountPaneAccountStatus::offlineCached(DeferredLocalizedText::verbatim("timed out")),
                          false};
  // The help text leaves out a plain reason, here "timed out", while the spoken value below adds
  // it after a colon.
  EXPECT_EQ(accountPaneRowHelpText(row), "Ada — ada@example.com · Unread count: 3 · Offline — cached");
  EXPECT_EQ(accountPaneRowAccessibilityValue(row), "Unread count: 3, Offline — cached: timed out");
  EXPECT_EQ(accountPaneRowAccessibilityLabel(row), "Ada, ada@example.com");
  row.status = AccountPaneAccountStatus::offlineCached(std::nullopt);
  row.unread = AccountPaneUnread::unknown();
  // Without a reason the colon goes too, so nothing dangles at the end of the spoken text.
  EXPECT_EQ(accountPaneRowAccessibilityValue(row), "Unread count unavailable, Offline — cached");
  // A reason that reads back as a key is looked up, and its placeholders never take more than its arguments.
  row.status = AccountPaneAccountStatus::offlineCached(DeferredLocalizedText::localized("%@ %@ %lld", {"x"}));
  // The one argument fills the first placeholder and the other two become empty. Only the two
  // spaces between them remain after the x, which is why the expected text ends in blanks.
  EXPECT_EQ(accountPaneRowAccessibilityValue(row), "Unread count unavailable, Offline — cached: x  ");
  // The row's help text tells a node that does not answer, once.
  row.status = AccountPaneAccountStatus::offlineCached(DeferredLocalizedText::fromSerializedString(
      DeferredLocalizedText::localized(std::string(proxyUnreachableReasonKey), {"Node A"}).serializedString()));
  EXPECT_EQ(accountPaneRowHelpText(row),
            "Ada — ada@example.com · Unread count unavailable · Proxy “\u2068Node A\u2069” does not answer");
  // This sentence takes the place of "Offline — cached" instead of following it, and the isolates
  // present in the help text are dropped from the spoken value.
  EXPECT_EQ(accountPaneRowAccessibilityValue(row), "Unread count unavailable, Proxy “Node A” does not answer");
}

// What the account's route did reads in the interface language, naming the node and the server it was for.
TEST(AccountPaneContent, WhatTheRouteDidIsToldInEveryLanguage) {
  struct Case {
    DeferredLocalizedText reason;
    bool namesServer;
  };
  // Each key sets its own argument order: the server that stays silent comes before the node,
  // while the last two reasons put the node first. Swapped arguments would still pass the checks
  // below, as these only look for the names.
  const Case cases[] = {
      {DeferredLocalizedText::localized(std::string(proxyUnreachableReasonKey), {"Node A"}), false},
      {DeferredLocalizedText::localized(std::string(proxyRefusedReasonKey), {"Node A"}), false},
      {DeferredLocalizedText::localized(std::string(serverSilentThroughProxyReasonKey), {"imap.example.org", "Node A"}),
       true},
      {DeferredLocalizedText::localized(std::string(serverUnreachableByProxyReasonKey), {"Node A", "imap.example.org"}),
       true},
      {DeferredLocalizedText::localized(std::string(serverNameNotFoundByProxyReasonKey),
                                        {"Node A", "imap.example.org"}),
       true},
  };
  std::vector<std::string> english;
  // Collected before any other table is installed, so these are the English texts that each
  // translation has to differ from.
  for (const auto& c : cases) english.push_back(connectFailureText(c.reason));
  for (const std::string code : {"de", "he", "ar"}) {
    // Built inside the loop, so each language has its own installed source for just one pass.
    InstalledSource installed(std::make_shared<FixedSource>(builtInStringTable(code), code));
    for (std::size_t n = 0; n < std::size(cases); ++n) {
      const auto text = accountPaneStatusText(AccountPaneAccountStatus::offlineCached(cases[n].reason));
      SCOPED_TRACE(code + ": " + text);
      EXPECT_NE(text, english[n]) << "no text of its own";
      EXPECT_NE(text.find("Node A"), std::string::npos);
      // The first two reasons concern the proxy alone, so a server name in their text would be as
      // wrong as a missing one in the other three.
      EXPECT_EQ(text.find("imap.example.org") != std::string::npos, cases[n].namesServer);
      // No raw placeholder may reach the user, whatever order a translation puts its arguments in.
      EXPECT_EQ(text.find("%@"), std::string::npos);
    }
  }
}

// A node's name set in a sentence of the other direction reads in its own order, its number at its own side: a
// Hebrew name in English, a Latin one in Hebrew, in every sentence that names the account's node.
TEST(AccountPaneContent, NodeNamesInASentenceReadInTheirOwnDirection) {
  // Qt needs an application object before fonts can be used, so this has to come before the first
  // QFont.
  qtWidgetsTestApp();
  // Digits have no strong direction of their own, so the number is tried at both ends of a name.
  // Without isolation, a 03 before a Hebrew word in an English sentence would be drawn to its
  // left, though the name by itself has it on the right. U+2068 takes the direction from the first
  // strong character inside it, so leading digits do not decide.
  const std::string names[] = {"\u05e6\u05d5\u05de\u05ea \u05ea\u05dc \u05d0\u05d1\u05d9\u05d1 03",
                               "03 \u05e6\u05d5\u05de\u05ea", "Tokyo 03", "03 Tokyo"};
  for (const std::string code : {"en", "he"}) {
    // English runs on the default texts with nothing installed. The optional keeps the Hebrew
    // source alive through the whole loop over names.
    std::optional<InstalledSource> installed;
    if (code != "en") installed.emplace(std::make_shared<FixedSource>(builtInStringTable(code), code));
    const auto direction = code == "he" ? Qt::RightToLeft : Qt::LeftToRight;
    for (const auto& name : names) {
      for (const auto& reason : {DeferredLocalizedText::localized(std::string(proxyUnreachableReasonKey), {name}),
                                 DeferredLocalizedText::localized(std::string(proxyRefusedReasonKey), {name}),
                                 DeferredLocalizedText::localized(std::string(serverSilentThroughProxyReasonKey),
                                                                  {"imap.example.org", name}),
                                 nodeNotActiveReason(name, "HK-01")}) {
        const QString text =
            QString::fromStdString(accountPaneStatusText(AccountPaneAccountStatus::offlineCached(reason)));
        EXPECT_TRUE(readsInItsOwnOrder(text, QString::fromStdString(name), QFont(), direction))
            << code << ": " << text.toStdString();
      }
    }
  }
}

// The row of an account held back by its profile's active node reads in the interface language, with both node
// names, and the help text and the spoken value say it once.
TEST(AccountPaneContent, ANodeHeldBackIsToldInEveryLanguage) {
  // The first status has a chosen node that is not the active one; the second has no chosen node,
  // so only HK-01 can be named in it.
  const std::vector<AccountPaneAccountStatus> statuses{
      AccountPaneAccountStatus::offlineCached(nodeNotActiveReason("HK-02", "HK-01")),
      AccountPaneAccountStatus::offlineCached(nodeNotActiveReason(std::nullopt, "HK-01"))};
  std::vector<std::string> english;
  for (const auto& status : statuses) english.push_back(accountPaneStatusText(status));
  for (const std::string code : {"de", "he", "ar"}) {
    InstalledSource installed(std::make_shared<FixedSource>(builtInStringTable(code), code));
    for (std::size_t n = 0; n < statuses.size(); ++n) {
      const auto text = accountPaneStatusText(statuses[n]);
      SCOPED_TRACE(code + ": " + text);
      EXPECT_NE(text, english[n]) << "no text of its own";
      EXPECT_NE(text.find("HK-01"), std::string::npos);
      EXPECT_EQ(text.find("HK-02") != std::string::npos, n == 0);
      EXPECT_EQ(text.find("%@"), std::string::npos);
      // A row with only a name and status is enough here. The expected unread part is taken from
      // row.unread through the same text function, since those words are translated as well.
      // Comparing the whole value also shows that the status is spoken once, with no offline
      // prefix.
      AccountPaneRowModel row;
      row.name = "Ada";
      row.status = statuses[n];
      // Read, the names' isolating marks are left out.
      EXPECT_EQ(accountPaneRowAccessibilityValue(row),
                withoutBidiMarks(accountPaneUnreadValueText(row.unread) + ", " + text));
    }
  }
}

TEST(AccountPaneHover, LeavingClearsOnlyTheRowStillHovered) {
  const HoverTarget a = HoverTarget::account(uuid(kA));
  const HoverTarget b = HoverTarget::account(uuid(kB));
  const HoverTarget all = HoverTarget::allMailboxes();
  struct Step {
    HoverTarget target;
    bool inside;
    std::optional<HoverTarget> hovered;
    // What updateHover returns: true only when the hovered target differs from the one before the
    // event.
    bool changed;
  };
  // Leave events can arrive after the next row's enter event, so a leave counts only for the
  // target still hovered. Entering the same target again, or leaving when nothing is hovered,
  // changes nothing.
  const std::vector<Step> steps{
      {a, true, a, true},
      {b, true, b, true},
      {a, false, b, false},  // B entered before A left
      {b, false, std::nullopt, true},
      {all, true, all, true},
      {a, false, all, false},
      {all, true, all, false},
      {all, false, std::nullopt, true},
      {all, false, std::nullopt, false},
  };
  // One object runs through the whole list, so each step depends on those before it; a step put in
  // the middle can change what later ones should expect.
  AccountPaneHover hover;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(hover.updateHover(steps[i].target, steps[i].inside), steps[i].changed);
    EXPECT_EQ(hover.hovered(), steps[i].hovered);
  }
}

}  // namespace
}  // namespace tolvanic
