/*
 * Exercises message queries, display metadata, aggregated items, cursors and pages as one paging
 * chain. A query fixes scope, target and a clamped limit, a page built from rows yields a cursor
 * for its last item, and the next query carries that cursor on. Cursor order is therefore the
 * contract on which the paging tests rest: it must be total over the rows and agree with equality
 * and hashing. Small builders make summaries and items, and a local paging loop stands in for the
 * repository, so the randomised test can compare the joined pages with the sorted list.
 */
#include "domain/message_query.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <unordered_set>

#include "common/json.h"

namespace tolvanic {
namespace {

const Uuid kA = *Uuid::parse("AAAAAAAA-0000-4000-8000-000000000001");
const Uuid kB = *Uuid::parse("BBBBBBBB-0000-4000-8000-000000000002");

// Fields not set here keep the defaults of MessageSummary. The uid also goes into the subject, so
// summaries with different uids differ in more than their key.
MessageSummary summaryAt(const Uuid& account, std::string path, std::uint32_t uidValidity, std::uint32_t uid,
                         double receivedAt) {
  MessageSummary s;
  s.key = MessageKey(MailboxKey(account, MailboxNamespaceKind::personal, std::move(path)), uidValidity, uid);
  s.subject = "subject " + std::to_string(uid);
  s.senderAddress = "sender@example.org";
  s.receivedAt = Timestamp::fromReferenceSeconds(receivedAt);
  return s;
}

AggregatedMessageItem itemAt(const Uuid& account, std::string address, std::string path, std::uint32_t uidValidity,
                             std::uint32_t uid, double receivedAt) {
  // The address is handed over as given, with no display name. Mixed case and blanks thus reach
  // MessageCursor::forItem, where the paging tests rely on them being normalised.
  return AggregatedMessageItem(summaryAt(account, std::move(path), uidValidity, uid, receivedAt), account, std::nullopt,
                               address);
}

TEST(MessageQueryTest, LimitIsClamped) {
  // Each pair is a given limit and the stored one. Values under 1 rise to 1 and values over 500
  // drop to 500, so 501 becomes 500 while 500 itself stays.
  const std::vector<std::pair<std::int64_t, std::int64_t>> rows = {{0, 1},     {-5, 1},    {1, 1},          {100, 100},
                                                                   {500, 500}, {501, 500}, {1'000'000, 500}};
  for (const auto& [given, stored] : rows) {
    EXPECT_EQ(MessageQuery(MessageFilter::none, MessageSort::newestFirst, std::nullopt, given).limit, stored) << given;
  }
  EXPECT_EQ(MessageQuery::defaultLimit, 100);
  EXPECT_EQ(MessageQuery::maximumLimit, 500);
}

TEST(MessageQueryTest, SearchTextIsTrimmedAndBlankMeansNone) {
  // Trimming covers Unicode blanks such as U+00A0 and U+2028 as well as ASCII ones, and works at
  // the ends alone: the two spaces inside "Quarterly  Report" survive. Text with nothing left
  // after trimming is stored as no search at all, so an empty string and an absent one give the
  // same query.
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> rows = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {" \t\r\n \u00A0\u2028", std::nullopt},
      {" Quarterly  Report ", "Quarterly  Report"},
      {"\nInvoice\t", "Invoice"},
  };
  for (const auto& [given, stored] : rows) {
    const MessageQuery query(AccountScope::account(kA), MailboxTarget::virtualStarred(), given, MessageFilter::unread,
                             MessageSort::oldestFirst, std::nullopt, 50);
    EXPECT_EQ(query.searchText, stored) << given.value_or("<none>");
  }
}

TEST(MessageQueryTest, TargetIsValidatedAgainstScope) {
  const MailboxKey keyOfA(kA, MailboxNamespaceKind::personal, "INBOX");
  // A physical mailbox belongs to one account, so it cannot be combined with a scope that spans
  // all accounts.
  EXPECT_THROW(MessageQuery(AccountScope::allAccounts(), MailboxTarget::physical(keyOfA), std::nullopt,
                            MessageFilter::none, MessageSort::newestFirst, std::nullopt, 100),
               MailboxSelectionError);
  // Caught by hand rather than with EXPECT_THROW, because the payload matters too: the account of
  // the scope comes first, that of the target second. FAIL ends the test if nothing is thrown.
  try {
    MessageQuery(AccountScope::account(kB), MailboxTarget::physical(keyOfA), std::nullopt, MessageFilter::none,
                 MessageSort::newestFirst, std::nullopt, 100);
    FAIL();
  } catch (const MailboxSelectionError& error) {
    EXPECT_EQ(error, MailboxSelectionError::physicalTargetAccountMismatch(kB, kA));
  }
  // The short constructor takes no scope, target or search text. It fills in all accounts, the
  // aggregated inbox and no search.
  const MessageQuery inboxes(MessageFilter::starred, MessageSort::oldestFirst, std::nullopt, 10);
  EXPECT_EQ(inboxes.scope, AccountScope::allAccounts());
  EXPECT_EQ(inboxes.target, MailboxTarget::aggregate(AggregatableMailboxRole::inbox));
  EXPECT_EQ(inboxes.searchText, std::nullopt);
  EXPECT_EQ(inboxes.filter, MessageFilter::starred);
}

// The address is trimmed and lowercased, and it serves as the presented name when the display name
// is absent or empty. A display name of one space is not empty, so it is kept untrimmed.
TEST(AccountDisplayMetadataTest, PresentedNameAndAddress) {
  EXPECT_EQ(AccountDisplayMetadata(kA, std::nullopt, " Alice@Example.COM ").presentedName, "alice@example.com");
  EXPECT_EQ(AccountDisplayMetadata(kA, "", " Alice@Example.COM ").emailAddress, "alice@example.com");
  EXPECT_EQ(AccountDisplayMetadata(kA, "", "Alice@Example.COM").presentedName, "alice@example.com");
  EXPECT_EQ(AccountDisplayMetadata(kA, " ", "Alice@Example.COM").presentedName, " ");
  EXPECT_EQ(AccountDisplayMetadata(kA, "Work", "a@b.c").presentedName, "Work");

  MailAccount account;
  account.id = kB;
  account.emailAddress = "\tBOB@EXAMPLE.NET";
  // The expected value passes the address as an explicit name, so the two are equal by the
  // resolved name, whether it was supplied or fell back.
  EXPECT_EQ(AccountDisplayMetadata::forAccount(account),
            AccountDisplayMetadata(kB, "bob@example.net", "bob@example.net"));
  account.displayName = "Bob";
  EXPECT_EQ(AccountDisplayMetadata::forAccount(account).presentedName, "Bob");
}

// Both items wrap one summary and differ in the account's display name. They are unequal, so a
// renamed account shows up as a change, yet they share an id, which comes from the message key.
TEST(AggregatedMessageItemTest, IdentityIsTheKeyEqualityCoversTheAccount) {
  const auto summary = summaryAt(kA, "INBOX", 7, 42, 100);
  const AggregatedMessageItem work(summary, kA, "Work", "a@x.org");
  const AggregatedMessageItem home(summary, kA, "Home", "a@x.org");
  EXPECT_NE(work, home);
  EXPECT_EQ(work.id(), home.id());
  EXPECT_EQ(work.id(), summary.key.id());
}

// Building a cursor from parts lowercases and trims the address, while decoding takes the text as
// stored. The decoded JSON also shows that key order is free and that an unknown key such as
// "extra" is ignored.
TEST(MessageCursorTest, InitNormalisesAddressJsonKeepsIt) {
  const MessageCursor cursor(Timestamp::fromReferenceSeconds(10.5), "  Alice@Example.COM\n", "Archive", 3, 9);
  EXPECT_EQ(cursor.normalizedAccountAddress, "alice@example.com");

  const auto read = decodeJson<MessageCursor>(
      R"({"uid":9,"uidValidity":3,"rawMailboxPath":"Archive","normalizedAccountAddress":"ALICE@X.ORG","receivedAt":10.5,"extra":1})");
  EXPECT_EQ(read.normalizedAccountAddress, "ALICE@X.ORG");
  EXPECT_EQ(decodeJson<MessageCursor>(encodeJson(cursor)), cursor);
  // Writing uses a fixed key order, whatever order was read, and the time goes out as a plain
  // number of seconds.
  EXPECT_EQ(
      encodeJson(cursor),
      R"({"receivedAt":10.5,"normalizedAccountAddress":"alice@example.com","rawMailboxPath":"Archive","uidValidity":3,"uid":9})");

  // Three ways to fail: a missing uid, a uid given as text, and 4294967296, which is one more than
  // a 32-bit unsigned value can hold and must be refused, not wrapped to 0.
  EXPECT_THROW(decodeJson<MessageCursor>(
                   R"({"receivedAt":1,"normalizedAccountAddress":"a","rawMailboxPath":"p","uidValidity":1})"),
               DecodingError);
  EXPECT_THROW(decodeJson<MessageCursor>(
                   R"({"receivedAt":1,"normalizedAccountAddress":"a","rawMailboxPath":"p","uidValidity":1,"uid":"2"})"),
               DecodingError);
  EXPECT_THROW(
      decodeJson<MessageCursor>(
          R"({"receivedAt":1,"normalizedAccountAddress":"a","rawMailboxPath":"p","uidValidity":1,"uid":4294967296})"),
      DecodingError);
}

// Assigns the fields one by one to bypass the normalising constructor. Otherwise "Bob" would
// become "bob" and the rows that depend on upper case would compare something else.
MessageCursor stored(double at, std::string address, std::string path, std::uint32_t validity, std::uint32_t uid) {
  MessageCursor c;
  c.receivedAt = Timestamp::fromReferenceSeconds(at);
  c.normalizedAccountAddress = std::move(address);
  c.rawMailboxPath = std::move(path);
  c.uidValidity = validity;
  c.uid = uid;
  return c;
}

TEST(MessageCursorTest, FivePartOrder) {
  struct Row {
    const char* name;
    MessageCursor less;
    MessageCursor greater;
  };
  // In most rows the parts after the deciding one point the other way, so comparing them too early
  // would fail. Text compares by code point: "B" (0x42) precedes "a" (0x61). A uid of 4294967295
  // must sort after 1, which a signed comparison would reverse. NFC leaves the ligature U+FB01
  // whole, so U+00E9 comes first; splitting it into "fi" would put it before U+00E9.
  const std::vector<Row> rows = {
      {"time first", stored(1, "z", "z", 9, 9), stored(2, "a", "a", 1, 1)},
      {"then address", stored(1, "a", "z", 9, 9), stored(1, "b", "a", 1, 1)},
      {"upper B before lower a", stored(1, "Bob", "z", 9, 9), stored(1, "alice", "a", 1, 1)},
      {"proper prefix first", stored(1, "a", "z", 1, 1), stored(1, "ab", "a", 1, 1)},
      {"then path", stored(1, "a", "Archive", 9, 9), stored(1, "a", "INBOX", 1, 1)},
      {"then uidValidity", stored(1, "a", "p", 1, 9), stored(1, "a", "p", 2, 1)},
      {"then uid unsigned", stored(1, "a", "p", 1, 1), stored(1, "a", "p", 1, 4294967295u)},
      {"code points of NFC", stored(1, "a", "\u00E9", 1, 1), stored(1, "a", "\uFB01", 1, 1)},
  };
  for (const auto& r : rows) {
    EXPECT_TRUE(r.less < r.greater) << r.name;
    EXPECT_TRUE(r.less <= r.greater) << r.name;
    EXPECT_TRUE(r.greater > r.less) << r.name;
    EXPECT_FALSE(r.greater < r.less) << r.name;
    EXPECT_NE(r.less, r.greater) << r.name;
  }
  // Canonically equivalent paths are the same position, and hash alike.
  const auto composed = stored(1, "a", "Caf\u00E9", 1, 1);
  // The same visible path spelled as "e" plus a combining accent. Order, equality and hash have to
  // agree on it, or one position could count as two.
  const auto decomposed = stored(1, "a", "Cafe\u0301", 1, 1);
  EXPECT_EQ(composed, decomposed);
  EXPECT_FALSE(composed < decomposed || decomposed < composed);
  EXPECT_EQ(std::hash<MessageCursor>{}(composed), std::hash<MessageCursor>{}(decomposed));
}

TEST(MessagePageTest, NextCursorFromItemsAndLimit) {
  std::vector<AggregatedMessageItem> five;
  for (std::uint32_t uid = 1; uid <= 5; ++uid) five.push_back(itemAt(kA, "A@X.org", "INBOX", 1, uid, uid));
  const std::vector<AggregatedMessageItem> three(five.begin(), five.begin() + 3);
  const std::vector<AggregatedMessageItem> two(five.begin(), five.begin() + 2);

  // A page that reaches its limit gets a cursor from its last item, although nothing is known yet
  // about further rows. Two items against a limit of 3 prove the end, so they get none.
  const auto full = MessagePage::fromItems(three, 3);
  ASSERT_TRUE(full.hasMore());
  EXPECT_EQ(*full.nextCursor, MessageCursor::forItem(three.back()));
  EXPECT_EQ(full.nextCursor->normalizedAccountAddress, "a@x.org");
  EXPECT_EQ(full.nextCursor->uid, 3u);

  EXPECT_FALSE(MessagePage::fromItems(two, 3).hasMore());
  // An empty page has no last item to point at. Limits of -1 and 0 are included because 0 rows
  // would reach them if they were compared as given.
  for (std::int64_t limit : {-1, 0, 1, 500}) EXPECT_FALSE(MessagePage::fromItems({}, limit).hasMore()) << limit;

  // Items beyond the limit are not cut off. The limit of 0 is reached by five items, all five
  // stay, and the cursor names the fifth, not the first.
  const auto overfull = MessagePage::fromItems(five, 0);
  EXPECT_EQ(overfull.items.size(), 5u);
  ASSERT_TRUE(overfull.hasMore());
  EXPECT_EQ(overfull.nextCursor->uid, 5u);

  EXPECT_EQ(MessagePage(two, std::nullopt), MessagePage::fromItems(two, 3));
  EXPECT_NE(MessagePage(two, std::nullopt), MessagePage(two, MessageCursor::forItem(two.back())));
}

// Pages a list the way the repository does: the rows after the cursor in the sort's
// direction, at most `limit` of them; then follows the next cursors to the end.
std::vector<AggregatedMessageItem> pageThrough(const std::vector<AggregatedMessageItem>& sorted, MessageSort sort,
                                               std::int64_t limit, int& pages) {
  // The loop ends when a page brings no cursor. The bound on pages stops it if a cursor fails to
  // advance; a correct run needs at most one page more than there are rows, namely at limit 1,
  // where the last page is empty.
  std::vector<AggregatedMessageItem> seen;
  std::optional<MessageCursor> cursor;
  pages = 0;
  do {
    const MessageQuery query(MessageFilter::none, sort, cursor, limit);
    std::vector<AggregatedMessageItem> rows;
    for (const auto& item : sorted) {
      // Counts against the clamped limit of the query, not the raw argument. With a raw 0 the loop
      // would break before taking a row and the paging would end at once.
      if (rows.size() == static_cast<std::size_t>(query.limit)) break;
      const MessageCursor position = MessageCursor::forItem(item);
      // The comparison is strict in both directions, so the row that the cursor was made from is
      // not returned again on the next page.
      const bool after =
          !query.cursor || (sort == MessageSort::oldestFirst ? *query.cursor < position : position < *query.cursor);
      if (after) rows.push_back(item);
    }
    const MessagePage page = MessagePage::fromItems(rows, query.limit);
    seen.insert(seen.end(), page.items.begin(), page.items.end());
    cursor = page.nextCursor;
    ++pages;
  } while (cursor && pages <= static_cast<int>(sorted.size()) + 1);
  return seen;
}

TEST(MessagePageTest, RandomisedPagingYieldsEveryItemExactlyOnce) {
  // The fixed seed makes a failing round repeat on the same build.
  std::mt19937 random(20261214);
  // The addresses differ in case and one starts with a blank. After normalising they stay
  // distinct, so two accounts cannot share a cursor position.
  const std::vector<std::pair<Uuid, std::string>> accounts = {
      {kA, "Bob@Example.org"},
      {kB, "alice@example.org"},
      {*Uuid::parse("CCCCCCCC-0000-4000-8000-000000000003"), " b@x.org"}};
  const std::vector<std::string> paths = {"INBOX", "Archive", "archive", "Caf\u00E9", "Z"};
  for (int round = 0; round < 40; ++round) {
    std::vector<AggregatedMessageItem> items;
    std::set<std::tuple<int, int, std::uint32_t, std::uint32_t>> used;
    const int count = std::uniform_int_distribution<int>(0, 120)(random);
    // At most 120 rows are drawn from 3 * 5 * 2 * 30 = 900 combinations, so redrawing duplicates
    // ends quickly.
    while (static_cast<int>(items.size()) < count) {
      const int account = std::uniform_int_distribution<int>(0, 2)(random);
      const int path = std::uniform_int_distribution<int>(0, 4)(random);
      const std::uint32_t validity = std::uniform_int_distribution<std::uint32_t>(1, 2)(random) == 1 ? 1u : 4294967295u;
      const std::uint32_t uid = std::uniform_int_distribution<std::uint32_t>(1, 30)(random);
      // Two rows with equal account, path, validity and uid could tie completely, and the strict
      // comparison would then lose one of them at a page border.
      if (!used.insert({account, path, validity, uid}).second) continue;
      // Few distinct times, so most rows tie on time and order by the later parts.
      const double at = std::uniform_int_distribution<int>(0, 4)(random) * 60.0;
      items.push_back(itemAt(accounts[account].first, accounts[account].second, paths[path], validity, uid, at));
    }
    std::shuffle(items.begin(), items.end(), random);
    std::vector<AggregatedMessageItem> ascending = items;
    // Sorts by the same cursor order that pageThrough compares with. If the two differed, rows
    // would be skipped or repeated.
    std::sort(ascending.begin(), ascending.end(),
              [](const auto& a, const auto& b) { return MessageCursor::forItem(a) < MessageCursor::forItem(b); });
    std::vector<AggregatedMessageItem> descending(ascending.rbegin(), ascending.rend());

    for (std::int64_t limit : {0, 1, 3, 7, 100, 600}) {
      int pages = 0;
      EXPECT_EQ(pageThrough(ascending, MessageSort::oldestFirst, limit, pages), ascending)
          << "round " << round << " limit " << limit;
      EXPECT_EQ(pageThrough(descending, MessageSort::newestFirst, limit, pages), descending)
          << "round " << round << " limit " << limit;
      // The page size has to be the clamped one: limit 0 would otherwise divide by zero. With 120
      // rows, limit 7 gives 17 full pages plus one row, so 18 pages; limit 3 gives 40 full pages
      // plus an empty one, so 41.
      const auto pageSize = static_cast<std::size_t>(MessageQuery::clampedLimit(limit));
      EXPECT_EQ(static_cast<std::size_t>(pages), ascending.size() / pageSize + 1) << "round " << round;
    }
  }
}

TEST(MessageQueryTest, EqualityAndHashing) {
  // The search texts are two spellings of one word, composed and decomposed. They count as the
  // same query and must hash alike to work as keys in hashed containers.
  const MessageQuery a(AccountScope::account(kA), MailboxTarget::virtualStarred(), "Caf\u00E9", MessageFilter::unread,
                       MessageSort::newestFirst, std::nullopt, 100);
  const MessageQuery b(AccountScope::account(kA), MailboxTarget::virtualStarred(), "Cafe\u0301", MessageFilter::unread,
                       MessageSort::newestFirst, std::nullopt, 100);
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<MessageQuery>{}(a), std::hash<MessageQuery>{}(b));
  MessageQuery c = a;
  c.limit = 0;  // assigned afterwards: taken as it is
  EXPECT_EQ(c.limit, 0);
  EXPECT_NE(a, c);
  EXPECT_EQ(allCases<MessageSort>(), (std::vector<MessageSort>{MessageSort::newestFirst, MessageSort::oldestFirst}));
  // Raw text is matched with its case, so a capital first letter makes it unknown instead of being
  // accepted.
  EXPECT_EQ(fromRawText<MessageSort>("NewestFirst"), std::nullopt);
}

}  // namespace
}  // namespace tolvanic
