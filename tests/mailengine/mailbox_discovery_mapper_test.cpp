/*
 * Feeds hand-built listings to the mailbox discovery mapper and checks the descriptors that come
 * out, with no server involved. An Input gathers what discovery learned: names with their
 * delimiters and attributes, status counts, capabilities and warnings. From it, map() works out
 * each mailbox's path, display name, parent, role and counts, and passes the listing's own flags
 * and warnings on. The name splitting is also tested by itself, since it has to guess when no
 * delimiter is given.
 */
#include "mailengine/mailbox_discovery_mapper.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tolvanic {
namespace {

const Uuid account = *Uuid::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");

TEST(MailboxDiscoveryMapper, SplitsDisplayNameAndParentPath) {
  // An empty delimiter means the server gave none and the split has to guess; an empty parent
  // means the mailbox is at the top level.
  struct Case {
    std::string name;
    std::optional<std::string> delimiter;
    std::string displayName;
    std::optional<std::string> parent;
  };
  // Without a delimiter "/" is tried before ".", so "a/b.c" gives "b.c" under "a" although the dot
  // comes later. Delimiters at the ends are ignored, which leaves "/Top/" without a parent, but a
  // name made of nothing else is kept whole. A delimiter may be longer than one character.
  const std::vector<Case> cases{
      {"INBOX", "/", "INBOX", std::nullopt},
      {"Inbox/Sub", "/", "Sub", "Inbox"},
      {"a/b/c", "/", "c", "a/b"},
      {"Archive.2023", std::nullopt, "2023", "Archive"},
      {"a/b.c", std::nullopt, "b.c", "a"},
      {"Plain", std::nullopt, "Plain", std::nullopt},
      {"//", "/", "//", std::nullopt},
      {"/Top/", "/", "Top", std::nullopt},
      {"x::y::z", "::", "z", "x::y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [displayName, parent] = MailboxDiscoveryMapper::displayNameAndParentPath(c.name, c.delimiter);
    EXPECT_EQ(displayName, c.displayName);
    EXPECT_EQ(parent, c.parent);
  }
}

TEST(MailboxDiscoveryMapper, MapsAListingToDescriptors) {
  const auto discovered = Timestamp::fromReferenceSeconds(1000);
  const auto statusAt = Timestamp::fromReferenceSeconds(990);
  MailboxDiscoveryMapper::Input input;
  input.accountID = account;
  // Two mailboxes compete for the sent role, one by name and one by attribute. The others cover an
  // inbox in lower case, one that cannot be selected, one marked as nonexistent and a nested one
  // without a role.
  input.mailboxes = {
      {"inbox", "/", {}},
      {"Sent", "/", {}},
      {"Sent Items", "/", {"\\Sent", "\\HasNoChildren"}},
      {"[Gmail]", "/", {"\\NoSelect"}},
      {"Old", "/", {"\\NonExistent"}},
      {"Projects/2024", "/", {}},
  };
  input.isCompleteBaseList = true;
  input.isNamespaceInferred = true;
  input.capabilities = {"SPECIAL-USE", "IMAP4rev1", "IDLE"};
  input.warnings = {{MailboxDiscoveryWarning::StatusFailed{"Old", "NO"}},
                    {MailboxDiscoveryWarning::InboxMissingFromBaseListing{}}};
  // Two keys differ from the listed names in letter case only: "Inbox" must still reach "inbox",
  // while "sent" must not reach "Sent".
  input.statusCountsByName = {{"Inbox", {12, 3}}, {"Sent Items", {5, std::nullopt}}, {"sent", {9, 9}}};
  input.statusRefreshedAt = statusAt;
  input.refreshedAt = discovered;

  const auto result = MailboxDiscoveryMapper().map(input);
  EXPECT_EQ(result.accountID, account);
  EXPECT_EQ(result.scope, MailboxDiscoveryScope::personalOnly);
  EXPECT_TRUE(result.isCompleteBaseList);
  EXPECT_TRUE(result.isNamespaceInferred);
  // Capabilities come out sorted, whatever order the server sent them in.
  EXPECT_EQ(result.capabilities, (std::vector<std::string>{"IDLE", "IMAP4rev1", "SPECIAL-USE"}));
  EXPECT_EQ(result.warnings, input.warnings);
  EXPECT_EQ(result.refreshedAt, discovered);
  // Nothing is filtered out, not even the nonexistent mailbox, and the listing's order is kept;
  // the checks below go by index.
  ASSERT_EQ(result.mailboxes.size(), 6u);

  const auto& inbox = result.mailboxes[0];
  // The path of the inbox is normalised to upper case, but the display name keeps the server's
  // spelling.
  EXPECT_EQ(inbox.key.rawMailboxPath(), "INBOX");
  EXPECT_EQ(inbox.displayName, "inbox");
  EXPECT_EQ(inbox.role, MailboxRole::inbox);
  EXPECT_EQ(inbox.roleSource, MailboxRoleSource::nameFallback);
  EXPECT_TRUE(inbox.isCanonicalForRole);
  EXPECT_EQ(inbox.messageCount, 12) << "counts under another letter case count for the inbox only";
  EXPECT_EQ(inbox.unreadCount, 3);
  EXPECT_EQ(inbox.countSource, MailboxCountSource::serverStatus);
  EXPECT_EQ(inbox.lastStatusAt, statusAt);
  EXPECT_EQ(inbox.lastDiscoveredAt, discovered);

  const auto& sentByName = result.mailboxes[1];
  EXPECT_EQ(sentByName.role, MailboxRole::sent);
  EXPECT_FALSE(sentByName.isCanonicalForRole) << "special use beats the smaller path";
  EXPECT_EQ(sentByName.countSource, MailboxCountSource::unknown) << "\"sent\" is not \"Sent\"";
  EXPECT_EQ(sentByName.messageCount, std::nullopt);
  EXPECT_EQ(sentByName.lastStatusAt, std::nullopt);

  const auto& sentItems = result.mailboxes[2];
  EXPECT_EQ(sentItems.roleSource, MailboxRoleSource::specialUse);
  EXPECT_TRUE(sentItems.isCanonicalForRole);
  EXPECT_EQ(sentItems.messageCount, 5);
  // A count the server did not give stays empty and does not become zero, although the total
  // beside it is known.
  EXPECT_EQ(sentItems.unreadCount, std::nullopt);
  // Attributes keep the server's order, unlike capabilities.
  EXPECT_EQ(sentItems.rawAttributes, (std::vector<std::string>{"\\Sent", "\\HasNoChildren"}));

  // The attribute was listed as "\\NoSelect", so its letter case does not matter.
  EXPECT_FALSE(result.mailboxes[3].isSelectable);
  EXPECT_TRUE(result.mailboxes[4].isSelectable) << "only \\Noselect makes a mailbox unselectable";
  const auto& project = result.mailboxes[5];
  EXPECT_EQ(project.role, MailboxRole::custom);
  EXPECT_FALSE(project.isCanonicalForRole);
  EXPECT_EQ(project.displayName, "2024");
  EXPECT_EQ(project.parentPath, "Projects");
  EXPECT_EQ(project.hierarchyDelimiter, "/");
  for (const auto& mailbox : result.mailboxes) EXPECT_FALSE(mailbox.isStale);
}

// With no mailboxes there is nothing to map, but what was learned about the server must still get
// through, above all the warning that may explain the empty list.
TEST(MailboxDiscoveryMapper, EmptyListingKeepsFlagsCapabilitiesAndWarnings) {
  MailboxDiscoveryMapper::Input input;
  input.accountID = account;
  input.capabilities = {"b", "a"};
  input.warnings = {{MailboxDiscoveryWarning::NamespaceQueryFailed{"BAD"}}};
  const auto result = MailboxDiscoveryMapper().map(input);
  EXPECT_TRUE(result.mailboxes.empty());
  EXPECT_EQ(result.capabilities, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(result.warnings, input.warnings);
}

// Bytes that are not UTF-8 in what a server lists are repaired before anything stores or shows them; an attribute
// that needed repair stays unknown, and a delimiter outside 7-bit ASCII splits nothing.
TEST(MailboxDiscoveryMapper, EightBitListingTextsBecomeUtf8) {
  MailboxDiscoveryMapper::Input input;
  input.accountID = account;
  // The delimiter \xBF is also the second byte of the two-byte character in the town's name, so
  // splitting on raw bytes would cut that character in half.
  input.mailboxes = {{"Outgoing", "/", {"\\Sent\xFF", "\\HasNoChildren"}}, {"L'Ha\xC3\xBF-les-Roses", "\xBF", {}}};
  input.capabilities = {"X-\xE9T\xE9"};
  input.warnings = {{MailboxDiscoveryWarning::StatusFailed{"Outgoing", "NO Dossier inconnu \xE0 jamais"}}};
  const auto result = MailboxDiscoveryMapper().map(input);
  ASSERT_EQ(result.mailboxes.size(), 2u);
  const auto& outgoing = result.mailboxes[0];
  // The stray byte \xFF is read as Latin-1 and becomes U+00FF; in the same way \xE9 and \xE0
  // further down become U+00E9 and U+00E0.
  EXPECT_EQ(outgoing.rawAttributes, (std::vector<std::string>{"\\Sent\u00ff", "\\HasNoChildren"}));
  // The repaired text is no longer exactly "\\Sent", so it gives no role, and the name "Outgoing"
  // gives none either.
  EXPECT_EQ(outgoing.role, MailboxRole::custom);
  EXPECT_EQ(outgoing.roleSource, MailboxRoleSource::none);
  EXPECT_TRUE(outgoing.isSelectable);
  const auto& town = result.mailboxes[1];
  EXPECT_EQ(town.hierarchyDelimiter, std::nullopt);
  EXPECT_EQ(town.displayName, "L'Ha\u00ff-les-Roses") << "not cut inside its \u00ff";
  EXPECT_EQ(town.parentPath, std::nullopt);
  EXPECT_EQ(result.capabilities, (std::vector<std::string>{"X-\u00e9T\u00e9"}));
  EXPECT_EQ(result.warnings, (std::vector<MailboxDiscoveryWarning>{{MailboxDiscoveryWarning::StatusFailed{
                                 "Outgoing", "NO Dossier inconnu \u00e0 jamais"}}}));
}

TEST(MailboxDiscoveryMapper, GuessedDelimiterIsNotStored) {
  MailboxDiscoveryMapper::Input input;
  input.accountID = account;
  input.mailboxes = {{"Archive.2023", std::nullopt, {}}};
  const auto result = MailboxDiscoveryMapper().map(input);
  // The guess is good enough to find a parent for display, but the delimiter stays empty, so that
  // nobody takes it for something the server said.
  EXPECT_EQ(result.mailboxes[0].parentPath, "Archive");
  EXPECT_EQ(result.mailboxes[0].hierarchyDelimiter, std::nullopt);
}

}  // namespace
}  // namespace tolvanic
