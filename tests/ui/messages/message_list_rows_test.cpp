// Rows and date sections of the message list: conversations, order, representing message, party and time texts,
// flags over a whole conversation, account badges and the recipients rule.
#include <gtest/gtest.h>

#include "ui/messages/message_list_fixtures.h"
#include "ui/messages/message_list_rows.h"
#include "ui/support/l10n.h"

namespace tolvanic {
namespace {

using namespace testing_messages;

// Reference moment that the section tests pass to build(), so day groups don't depend on the clock
// of the machine. It is noon UTC on 10 March: with the UTC texts below, messages of the 10th fall
// under today and those of the 9th under yesterday.
const Timestamp kNow = at("2026-03-10T12:00:00Z");
const MessageListTimeText kUtcEnglish("UTC", "en_US");

// Keeps order and repeats, so one comparison checks which sections exist, their sequence and that
// no group appears twice.
std::vector<MessageListDateGroup> groupsOf(const std::vector<MessageListSection>& sections) {
  std::vector<MessageListDateGroup> groups;
  for (const auto& section : sections) groups.push_back(section.group);
  return groups;
}

// The group follows calendar days in the given zone, not elapsed hours: 23:59 on the 9th is
// yesterday although only about twelve hours have passed.
TEST(MessageListTimeText, GroupsAndTextsFollowTheZoneAndLocale) {
  struct Case {
    const char* zone;
    const char* locale;
    const char* now;
    const char* date;
    MessageListDateGroup group;
    // Compared character for character. English times hold U+202F, a narrow no-break space, before
    // AM; an ordinary space there would fail.
    const char* text;
  };
  // The year appears once it differs from the reference year: "Feb 14" within 2026, but "Dec 31,
  // 2025". The yesterday group goes first, so the same 31 December reads "Yesterday" when seen
  // from 1 January. In the Tokyo case both moments fall on the 10th, at 08:30 and 09:30 local
  // time.
  const Case cases[] = {
      {"UTC", "en_US", "2026-03-10T12:00:00Z", "2026-03-10T09:05:00Z", MessageListDateGroup::today, "9:05\u202fAM"},
      {"UTC", "de", "2026-03-10T12:00:00Z", "2026-03-10T09:05:00Z", MessageListDateGroup::today, "09:05"},
      {"UTC", "en_US", "2026-03-10T12:00:00Z", "2026-03-09T23:59:00Z", MessageListDateGroup::yesterday, "Yesterday"},
      {"UTC", "en_US", "2026-03-10T12:00:00Z", "2026-02-14T10:00:00Z", MessageListDateGroup::earlier, "Feb 14"},
      {"UTC", "de", "2026-03-10T12:00:00Z", "2026-02-14T10:00:00Z", MessageListDateGroup::earlier, "14. Feb."},
      {"UTC", "en_US", "2026-03-10T12:00:00Z", "2025-12-31T10:00:00Z", MessageListDateGroup::earlier, "Dec 31, 2025"},
      // A date after the reference day shows a date, not a time.
      {"UTC", "en_US", "2026-03-10T12:00:00Z", "2026-03-11T08:00:00Z", MessageListDateGroup::earlier, "Mar 11"},
      // 23:30 UTC is already the next morning in Tokyo, and the evening before in Los Angeles.
      {"Asia/Tokyo", "en_US", "2026-03-10T00:30:00Z", "2026-03-09T23:30:00Z", MessageListDateGroup::today,
       "8:30\u202fAM"},
      {"America/Los_Angeles", "en_US", "2026-03-10T12:00:00Z", "2026-03-10T06:00:00Z", MessageListDateGroup::yesterday,
       "Yesterday"},
      // The first of January belongs to the new year, the day before to the old one.
      {"UTC", "en_US", "2026-01-01T10:00:00Z", "2025-12-30T10:00:00Z", MessageListDateGroup::earlier, "Dec 30, 2025"},
      {"UTC", "en_US", "2026-01-01T10:00:00Z", "2025-12-31T10:00:00Z", MessageListDateGroup::yesterday, "Yesterday"},
  };
  for (const auto& c : cases) {
    const MessageListTimeText timeText(c.zone, c.locale);
    // Names the failing case, since the two checks below are shared by the whole table.
    SCOPED_TRACE(std::string(c.zone) + " " + c.locale + " " + c.date);
    // The message date comes first and the reference second; both come from at(), so the compiler
    // would not notice a swap.
    EXPECT_EQ(timeText.dateGroup(at(c.date), at(c.now)), c.group);
    EXPECT_EQ(timeText.text(at(c.date), at(c.now)), c.text);
  }
}

TEST(MessageListSections, NewestFirstAndOldestFirstOrderSectionsAndRows) {
  // Deliberately in neither order, so passing the input through unsorted would fail both
  // directions.
  const std::vector<AggregatedMessageItem> items = {
      item({.uid = 1, .received = "2026-03-07T10:00:00Z", .subject = "Three days ago"}),
      item({.uid = 2, .received = "2026-03-10T08:00:00Z", .subject = "Today early"}),
      item({.uid = 3, .received = "2026-03-09T10:00:00Z", .subject = "Yesterday"}),
      item({.uid = 4, .received = "2026-03-10T11:00:00Z", .subject = "Today late"}),
  };
  // The three flags are, in order: oldest first, show recipients, show account badges.
  const auto newest = MessageListSection::build(items, false, false, false, kUtcEnglish, kNow);
  // Stops the test on a mismatch, because the lines below index into these sections.
  ASSERT_EQ(groupsOf(newest),
            (std::vector{MessageListDateGroup::today, MessageListDateGroup::yesterday, MessageListDateGroup::earlier}));
  ASSERT_EQ(newest[0].rows.size(), 2u);
  EXPECT_EQ(newest[0].rows[0].subject, "Today late");
  EXPECT_EQ(newest[0].rows[1].subject, "Today early");
  EXPECT_EQ(newest[0].id(), "today");

  // The flag turns round both levels: the sections run from earlier to today, and within today the
  // 08:00 message now precedes the 11:00 one.
  const auto oldest = MessageListSection::build(items, true, false, false, kUtcEnglish, kNow);
  ASSERT_EQ(groupsOf(oldest),
            (std::vector{MessageListDateGroup::earlier, MessageListDateGroup::yesterday, MessageListDateGroup::today}));
  EXPECT_EQ(oldest[2].rows[0].subject, "Today early");
  EXPECT_EQ(oldest[2].rows[1].subject, "Today late");

  // No messages give no sections at all, not three empty ones.
  EXPECT_TRUE(MessageListSection::build({}, false, false, false, kUtcEnglish, kNow).empty());
}

TEST(MessageListSections, AConversationIsOneRowWithItsFlagsOredAndItsRepresentingMessageBySort) {
  // The replies form a chain: 3 answers 2 and 2 answers 1, so 3 reaches 1 only through 2. Each of
  // the three carries a different flag, so the row shows them all only if the whole chain is
  // combined. The subjects differ, so they cannot be what joins the messages.
  const std::vector<AggregatedMessageItem> items = {
      item({.uid = 1, .received = "2025-06-01T10:00:00Z", .subject = "First", .isRead = false, .messageID = "<a@x>"}),
      item({.uid = 2,
            .received = "2026-01-05T10:00:00Z",
            .subject = "Middle",
            .isStarred = true,
            .messageID = "<b@x>",
            .inReplyTo = "<a@x>"}),
      item({.uid = 3,
            .received = "2026-03-10T09:05:00Z",
            .subject = "Last",
            .hasAttachments = true,
            .messageID = "<c@x>",
            .inReplyTo = "<b@x>"}),
      item({.uid = 4, .received = "2026-03-09T09:05:00Z", .subject = "Alone"}),
  };
  const auto newest = MessageListSection::build(items, false, false, false, kUtcEnglish, kNow);
  // Four messages make two rows. The conversation spans June 2025 to March 2026 yet appears once,
  // under the day of its representing message.
  ASSERT_EQ(newest.size(), 2u);
  const MessageListRowModel& thread = newest[0].rows.at(0);
  EXPECT_EQ(newest[0].group, MessageListDateGroup::today);
  EXPECT_EQ(thread.subject, "Last");
  // Key and stable id both come from the representing message, here uid 3, the newest.
  EXPECT_EQ(thread.key, items[2].summary.key);
  EXPECT_EQ(thread.stableID, items[2].summary.key.id());
  EXPECT_EQ(thread.timeText, "9:05\u202fAM");
  EXPECT_EQ(thread.conversationMessageCount, 3);
  EXPECT_TRUE(thread.isUnread) << "an older unread message marks the conversation";
  EXPECT_TRUE(thread.isStarred);
  EXPECT_TRUE(thread.hasAttachments);
  const MessageListRowModel& alone = newest[1].rows.at(0);
  // A lone message counts as 1, not 0.
  EXPECT_EQ(alone.conversationMessageCount, 1);
  EXPECT_FALSE(alone.isUnread || alone.isStarred || alone.hasAttachments);

  // Oldest first makes uid 1 represent the conversation, which moves the whole row from today to
  // earlier and gives it the 2025 date.
  const auto oldest = MessageListSection::build(items, true, false, false, kUtcEnglish, kNow);
  ASSERT_EQ(oldest[0].group, MessageListDateGroup::earlier);
  EXPECT_EQ(oldest[0].rows[0].subject, "First");
  EXPECT_EQ(oldest[0].rows[0].timeText, "Jun 1, 2025");
}

TEST(MessageListSections, PartyTextNamesSenderOrRecipients) {
  struct Case {
    bool showsRecipients;
    std::optional<std::string> recipients;
    std::optional<std::string> name;
    std::string address;
    std::string expected;
  };
  // Recipients count only when asked for and not blank, and are trimmed. Otherwise the sender name
  // is used as it stands, so " Ada" keeps its space, unless it is blank; then comes the trimmed
  // address, and last "(unknown)".
  const Case cases[] = {
      {true, " Bob, Carol ", "Ada", "ada@x.org", "Bob, Carol"},
      {true, "   ", "Ada", "ada@x.org", "Ada"},
      {false, "Bob", "Ada", "ada@x.org", "Ada"},
      {false, std::nullopt, " Ada", "ada@x.org", " Ada"},
      {false, std::nullopt, "  ", "  ada@x.org \n", "ada@x.org"},
      {false, std::nullopt, std::nullopt, " ", "(unknown)"},
  };
  for (const auto& c : cases) {
    const auto sections = MessageListSection::build(
        {item({.senderName = c.name, .senderAddress = c.address, .recipients = c.recipients})}, false,
        c.showsRecipients, false, kUtcEnglish, kNow);
    EXPECT_EQ(sections.at(0).rows.at(0).partyText, c.expected);
  }
}

TEST(MessageListSections, BadgesOnlyAcrossAllAccounts) {
  // The first item keeps the fixture's default date, which must fall on the reference day and sort
  // ahead of 08:00 for the row indexes below to hold.
  const std::vector<AggregatedMessageItem> items = {
      item({.uid = 1, .account = 1, .presentedName = std::string("ärzte")}),
      item({.uid = 2, .received = "2026-03-10T08:00:00Z", .account = 2, .presentedName = std::string("")}),
  };
  const auto all = MessageListSection::build(items, false, false, true, kUtcEnglish, kNow);
  ASSERT_EQ(all.at(0).rows.size(), 2u);
  const auto& first = *all[0].rows[0].accountBadge;
  EXPECT_EQ(first.accountID, accountUuid(1));
  EXPECT_EQ(first.name, "ärzte");
  // Upper-casing has to work on characters: "ä" takes two bytes in UTF-8, so cutting off the first
  // byte would break it.
  EXPECT_EQ(first.initial, "Ä");
  // Only the range 0 to 11 is fixed here, not which colour an account gets.
  EXPECT_GE(first.colorIndex, 0);
  EXPECT_LT(first.colorIndex, 12);
  // An empty presented name falls back to the address when the item is made; the badge shows its initial.
  EXPECT_EQ(all[0].rows[1].accountBadge->initial, "W");

  // The flag decides, not the content: the same items from two accounts carry no badge without it.
  const auto one = MessageListSection::build(items, false, false, false, kUtcEnglish, kNow);
  EXPECT_FALSE(one[0].rows[0].accountBadge.has_value());
}

// Account and namespace are fixed, so two calls with the same path give equal keys; the duplicate
// entries below rely on that.
MailboxDescriptor mailbox(const std::string& path, MailboxRole role, bool canonical) {
  MailboxDescriptor descriptor;
  descriptor.key = MailboxKey(accountUuid(1), MailboxNamespaceKind::personal, path);
  descriptor.displayName = path;
  descriptor.role = role;
  descriptor.isCanonicalForRole = canonical;
  return descriptor;
}

TEST(MessageListRecipientsRule, RolesFromTheCatalogueAndAggregateTargets) {
  const MailboxKey sentKey(accountUuid(1), MailboxNamespaceKind::personal, "Sent");
  // Files the mailboxes under account 1, the account of sentKey, so the lookup finds them.
  const auto catalogs = [](std::vector<MailboxDescriptor> mailboxes) {
    std::map<Uuid, CachedMailboxCatalog> result;
    result[accountUuid(1)].mailboxes = std::move(mailboxes);
    return result;
  };
  // Exactly one canonical entry of the path decides; none or two decide nothing; a single entry decides alone.
  EXPECT_EQ(messageListCatalogRole(sentKey, catalogs({mailbox("Sent", MailboxRole::custom, false),
                                                      mailbox("Sent", MailboxRole::sent, true)})),
            MailboxRole::sent);
  // Two entries without a canonical one stay undecided even though they agree on the role.
  EXPECT_EQ(messageListCatalogRole(sentKey, catalogs({mailbox("Sent", MailboxRole::sent, false),
                                                      mailbox("Sent", MailboxRole::sent, false)})),
            std::nullopt);
  EXPECT_EQ(messageListCatalogRole(sentKey, catalogs({mailbox("Sent", MailboxRole::sent, true),
                                                      mailbox("Sent", MailboxRole::sent, true)})),
            std::nullopt);
  // A lone entry needs no canonical mark.
  EXPECT_EQ(messageListCatalogRole(sentKey, catalogs({mailbox("Sent", MailboxRole::drafts, false)})),
            MailboxRole::drafts);
  EXPECT_EQ(messageListCatalogRole(sentKey, {}), std::nullopt);

  // Drafts show recipients too, and the catalogue role counts rather than the path, which still
  // says "Sent".
  EXPECT_TRUE(messageListShowsRecipients(MailboxTarget::physical(sentKey),
                                         catalogs({mailbox("Sent", MailboxRole::drafts, true)})));
  // Without a catalogue entry the role is unknown, and the path "Sent" alone does not turn
  // recipients on.
  EXPECT_FALSE(messageListShowsRecipients(MailboxTarget::physical(sentKey), {}));
  // Aggregate targets carry their role themselves, so an empty catalogue is enough.
  EXPECT_TRUE(messageListShowsRecipients(MailboxTarget::aggregate(AggregatableMailboxRole::sent), {}));
  EXPECT_TRUE(messageListShowsRecipients(MailboxTarget::aggregate(AggregatableMailboxRole::drafts), {}));
  EXPECT_FALSE(messageListShowsRecipients(MailboxTarget::aggregate(AggregatableMailboxRole::inbox), {}));
  EXPECT_FALSE(messageListShowsRecipients(MailboxTarget::virtualStarred(), {}));
}

}  // namespace
}  // namespace tolvanic
