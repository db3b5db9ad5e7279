/*
 * Checks what the repository's read side returns: pages of messages for physical, role and starred
 * views, text search with its fallback, single items and conversations. Data goes in through
 * reconciled snapshots, with SQL used for states a snapshot does not produce. The larger tests
 * build their own list of expected rows from seeded random data and compare it with what the
 * repository gives, page after page, each page's cursor feeding the next query. Dropping the
 * full-text table moves a repository to pattern search and it stays there, so those checks come
 * last in a test.
 */
#include "domain/message_threading.h"
#include "store/account_repository.h"
#include "store/mailbox_repository.h"
#include "store/message_repository.h"
#include "store_fixtures.h"

#include <gtest/gtest.h>

#include <random>
#include <tuple>

namespace tolvanic {
namespace {

// The fixed present, in reference seconds, handed to the repository as its clock. Retention tests
// place their messages relative to it.
constexpr double now = 10'000'000;

struct MessageQueriesTest : ::testing::Test {
  StoreFixture store;
  MessageRepository repository{store.database.writer, nullptr, [] { return Timestamp::fromReferenceSeconds(now); }};
  AccountRepository accounts{store.database.writer};

  // The name replaces whatever the sample account carries, so leaving it out stores an account
  // without a display name.
  void addAccount(const Uuid& id, const std::string& address, std::optional<std::string> name = std::nullopt) {
    auto account = sampleAccount(id, address);
    account.displayName = std::move(name);
    awaitOn(accounts.saveAccount(account));
  }

  // Stores the messages as a complete snapshot: the window lists the UID of each one, and the time
  // span runs from 0 to the fixed present.
  void fill(const MailboxKey& mailbox, std::uint32_t uidValidity, std::vector<MessageSummary> messages) {
    // Collected before the messages are moved into the snapshot, as they can no longer be read
    // afterwards.
    std::set<std::uint32_t> window;
    for (const auto& message : messages) {
      window.insert(message.key.uid());
    }
    MailboxRemoteSnapshot snapshot(mailbox, uidValidity, 100000, std::move(messages), window,
                                   Timestamp::fromReferenceSeconds(0), Timestamp::fromReferenceSeconds(now));
    awaitOn(repository.reconcileRemoteSnapshot(std::move(snapshot), AccountOperationToken{mailbox.accountID(), 0}));
  }

  MessagePage page(MessageQuery query) { return awaitOn(repository.queryMessages(std::move(query))); }

  // Builds a first-page query without a cursor. The paging tests construct MessageQuery themselves
  // because they need to pass one.
  static MessageQuery query(MailboxTarget target, AccountScope scope = AccountScope::allAccounts(),
                            std::optional<std::string> search = std::nullopt,
                            MessageFilter filter = MessageFilter::none, MessageSort sort = MessageSort::newestFirst,
                            std::int64_t limit = 100) {
    return MessageQuery(scope, std::move(target), std::move(search), filter, sort, std::nullopt, limit);
  }

  // Subjects serve as the messages' identities in comparisons, so tests give their messages
  // distinct ones where it matters.
  static std::vector<std::string> subjects(const MessagePage& page) {
    std::vector<std::string> result;
    for (const auto& item : page.items) {
      result.push_back(item.summary.subject);
    }
    return result;
  }

  // Lists a mailbox under a role. The canonical flag decides whether it stands for that role in
  // the aggregate views.
  void addCatalogRow(const Uuid& account, const std::string& path, const std::string& role, bool canonical) {
    store.execute(
        "INSERT INTO mailbox_catalog (account_id, namespace_kind, mailbox_path, display_name, role, role_source, raw_attributes, is_selectable, is_canonical_for_role, count_source, is_stale) VALUES (?, 'personal', ?, ?, ?, 'specialUse', '[]', 1, ?, 'unknown', 0)",
        {account.text(), path, path, role, std::int64_t{canonical ? 1 : 0}});
  }
};

// Every row exactly once, in the five-key order, across pages of every size and both sorts, with many ties in time:
// the starred view over every mailbox of every account, and each mailbox alone (one of them holding rows of two UID
// validities), also with only its unread rows.
TEST_F(MessageQueriesTest, KeysetPagingListsEveryRowOnceInOrder) {
  // A fixed seed keeps the random draws the same from run to run, so a failure can be repeated.
  std::mt19937 random(20261214);
  // The address order differs from the UUID order, and the capital C sorts last only after
  // normalisation; by raw bytes it would come first. Sorting by the wrong column therefore shows
  // up.
  const std::vector<std::pair<Uuid, std::string>> owners = {
      {uuidNumber(1), "b@example.com"}, {uuidNumber(2), "a@example.com"}, {uuidNumber(3), "C@example.com"}};
  using Position = std::tuple<std::string, std::string, std::string, std::uint32_t, std::uint32_t>;
  // One row of the model. The position holds time, normalised address, path, UID validity and UID,
  // and tuples compare element by element, which gives the five-key order directly.
  struct Row {
    Position position;
    std::string subject;
    MailboxKey mailbox;
    bool read;
  };
  std::vector<Row> rows;
  for (const auto& [id, address] : owners) {
    addAccount(id, address);
    for (const char* path : {"INBOX", "Archive"}) {
      const auto mailbox = inboxOf(id, path);
      // Gives 1, 2 or 3, so the 7 assigned further down is distinct from each mailbox's own
      // validity.
      const std::uint32_t uidValidity = 1 + random() % 3;
      std::vector<MessageSummary> messages;
      for (std::uint32_t uid = 1; uid <= 40; ++uid) {
        // Six possible times for 240 rows in all, so most page boundaries fall among equal times
        // and the later keys have to decide.
        const double received = 1000 + static_cast<double>(random() % 6);  // heavy ties
        auto message = sampleMessage(mailbox, uidValidity, uid, received, uid % 3 == 0,
                                     address + "/" + path + "/" + std::to_string(uid));
        // The model row copies from the message before the message is moved into the list.
        rows.push_back({{message.receivedAt.databaseText(), normalizedAccountAddress(address), path, uidValidity, uid},
                        message.subject,
                        mailbox,
                        uid % 3 == 0});
        messages.push_back(std::move(message));
      }
      // Insertion order is scrambled so that rows returned in storage order cannot pass by chance.
      std::shuffle(messages.begin(), messages.end(), random);
      fill(mailbox, uidValidity, std::move(messages));
    }
  }
  // Rows left from an earlier UID validity beside those of the current one.
  const auto mixed = inboxOf(owners[0].first, "Archive");
  // Moves 10 of the 40 Archive rows of the first account to validity 7.
  store.execute(
      "UPDATE message_summaries SET uid_validity = 7 WHERE account_id = ? AND mailbox_path = ? AND uid % 4 = 0",
      {owners[0].first.text(), std::string("Archive")});
  // The model needs the same change before it is sorted, because the validity is part of the
  // order.
  for (auto& row : rows) {
    if (row.mailbox == mixed && std::get<4>(row.position) % 4 == 0) {
      std::get<3>(row.position) = 7;
    }
  }
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.position < b.position; });
  // The starred view spans every mailbox of every account (their retention cutoff lies before all of them).
  store.execute("UPDATE message_summaries SET is_starred = 1");

  // Follows cursors from the first page until none is returned and joins the subjects. The longest
  // listing needs 240 pages at limit 1, so the cap of 1000 is reached only when a cursor fails to
  // advance.
  auto listAll = [&](const MailboxTarget& target, AccountScope scope, MessageFilter filter, MessageSort sort,
                     std::int64_t limit) {
    std::vector<std::string> listed;
    std::optional<MessageCursor> cursor;
    int pages = 0;
    do {
      auto result = page(MessageQuery(scope, target, std::nullopt, filter, sort, cursor, limit));
      EXPECT_LE(static_cast<std::int64_t>(result.items.size()), limit);
      for (const auto& item : result.items) {
        listed.push_back(item.summary.subject);
      }
      cursor = result.nextCursor;
    } while (cursor && ++pages < 1000);
    return listed;
  };
  // Filtering keeps the sorted order, and newest first is its exact reverse: all five keys turn
  // round, not just the time.
  auto expected = [&](auto keep, MessageSort sort) {
    std::vector<std::string> subjects;
    for (const auto& row : rows) {
      if (keep(row)) {
        subjects.push_back(row.subject);
      }
    }
    if (sort == MessageSort::newestFirst) {
      std::reverse(subjects.begin(), subjects.end());
    }
    return subjects;
  };
  for (auto sort : {MessageSort::newestFirst, MessageSort::oldestFirst}) {
    // Limit 1 makes each row a page boundary, 7 cuts through groups of equal times, 100 splits the
    // 240 starred rows into 100, 100 and 40, and 500 takes them all on one page.
    for (std::int64_t limit : {1, 7, 100, 500}) {
      EXPECT_EQ(listAll(MailboxTarget::virtualStarred(), AccountScope::allAccounts(), MessageFilter::none, sort, limit),
                expected([](const Row&) { return true; }, sort))
          << "limit " << limit << " sort " << static_cast<int>(sort);
      for (const auto& [id, address] : owners) {
        // A single mailbox has 40 rows, so the two larger limits return it whole while 1 and 7
        // still page through it. Archive of the first account also crosses its two validities.
        for (const char* path : {"INBOX", "Archive"}) {
          const auto mailbox = inboxOf(id, path);
          EXPECT_EQ(
              listAll(MailboxTarget::physical(mailbox), AccountScope::account(id), MessageFilter::none, sort, limit),
              expected([&](const Row& row) { return row.mailbox == mailbox; }, sort))
              << address << "/" << path << " limit " << limit << " sort " << static_cast<int>(sort);
          // UIDs divisible by 3 are read, which leaves 27 unread. The filter must apply before the
          // limit, or pages would come out short and rows be missed.
          EXPECT_EQ(
              listAll(MailboxTarget::physical(mailbox), AccountScope::account(id), MessageFilter::unread, sort, limit),
              expected([&](const Row& row) { return row.mailbox == mailbox && !row.read; }, sort))
              << address << "/" << path << " unread, limit " << limit << " sort " << static_cast<int>(sort);
        }
      }
    }
  }
}

TEST_F(MessageQueriesTest, ExactlyLimitRowsGiveNoCursorOneMoreGivesOne) {
  const Uuid id = uuidNumber(1);
  addAccount(id, "alice@example.com");
  fill(inboxOf(id), 1, {sampleMessage(inboxOf(id), 1, 1, 100), sampleMessage(inboxOf(id), 1, 2, 200)});
  const auto target = MailboxTarget::physical(inboxOf(id));
  // A full page alone does not mean there is more: two rows at limit 2 use up the result, so no
  // cursor is given.
  auto exact =
      page(query(target, AccountScope::account(id), std::nullopt, MessageFilter::none, MessageSort::newestFirst, 2));
  EXPECT_EQ(exact.items.size(), 2u);
  EXPECT_FALSE(exact.nextCursor);
  auto partial =
      page(query(target, AccountScope::account(id), std::nullopt, MessageFilter::none, MessageSort::newestFirst, 1));
  EXPECT_EQ(subjects(partial), std::vector<std::string>{"subject 2"});
  ASSERT_TRUE(partial.nextCursor);
  // The cursor marks the last item already shown, so the next page begins strictly after it.
  EXPECT_EQ(*partial.nextCursor, MessageCursor::forItem(partial.items.back()));
  // The recorded sample counts the one item returned, although two rows matched.
  EXPECT_EQ(repository.performanceRecorder().recentSamples().back().rowCount, 1);
}

TEST_F(MessageQueriesTest, RoleViewsShowOnlyCanonicalMailboxesAndFiltersNarrow) {
  const Uuid a = uuidNumber(1);
  const Uuid b = uuidNumber(2);
  addAccount(a, "a@example.com");
  addAccount(b, "b@example.com");
  // The one message with an attachment, so the attachment filter has a single possible answer.
  auto unreadWithAttachment = sampleMessage(inboxOf(a, "Sent"), 1, 1, 100, false, "a sent unread");
  unreadWithAttachment.hasAttachments = true;
  fill(inboxOf(a, "Sent"), 1,
       {unreadWithAttachment, sampleMessage(inboxOf(a, "Sent"), 1, 2, 200, true, "a sent read")});
  // This mailbox has the role too but is not canonical, so its message must be missing from each
  // list below even though it is newer than the others of its account.
  fill(inboxOf(a, "Sent Items"), 1, {sampleMessage(inboxOf(a, "Sent Items"), 1, 1, 300, false, "a lost election")});
  fill(inboxOf(b, "Gesendet"), 1, {sampleMessage(inboxOf(b, "Gesendet"), 1, 1, 400, false, "b sent")});
  addCatalogRow(a, "Sent", "sent", true);
  addCatalogRow(a, "Sent Items", "sent", false);
  addCatalogRow(b, "Gesendet", "sent", true);

  // The view joins the canonical mailboxes across accounts, whatever their paths are called, and
  // the scope or filter then narrows that set.
  const auto sent = MailboxTarget::aggregate(AggregatableMailboxRole::sent);
  EXPECT_EQ(subjects(page(query(sent))), (std::vector<std::string>{"b sent", "a sent read", "a sent unread"}));
  EXPECT_EQ(subjects(page(query(sent, AccountScope::account(a)))),
            (std::vector<std::string>{"a sent read", "a sent unread"}));
  EXPECT_EQ(subjects(page(query(sent, AccountScope::allAccounts(), std::nullopt, MessageFilter::unread))),
            (std::vector<std::string>{"b sent", "a sent unread"}));
  EXPECT_EQ(subjects(page(query(sent, AccountScope::allAccounts(), std::nullopt, MessageFilter::withAttachments))),
            (std::vector<std::string>{"a sent unread"}));
  // No mailbox is listed as trash, which gives an empty page rather than an error.
  EXPECT_TRUE(page(query(MailboxTarget::aggregate(AggregatableMailboxRole::trash))).items.empty());
}

// An account whose mailbox list was never stored (its first start ended after INBOX was synced) still lists its
// cached INBOX under the inbox view; a stored list's canonical inbox is the one listed, and no other role guesses.
TEST_F(MessageQueriesTest, InboxViewListsTheCachedInboxOfAnAccountWithoutAStoredMailboxList) {
  const Uuid unlisted = uuidNumber(1);
  const Uuid listed = uuidNumber(2);
  addAccount(unlisted, "unlisted@example.com");
  addAccount(listed, "listed@example.com");
  // This account gets messages but no catalogue rows, which is the state under test.
  fill(inboxOf(unlisted), 1, {sampleMessage(inboxOf(unlisted), 1, 1, 100, false, "unlisted inbox")});
  fill(inboxOf(unlisted, "Sent"), 1, {sampleMessage(inboxOf(unlisted, "Sent"), 1, 1, 150, false, "unlisted sent")});
  fill(inboxOf(listed), 1, {sampleMessage(inboxOf(listed), 1, 1, 200, false, "listed INBOX")});
  fill(inboxOf(listed, "Posteingang"), 1,
       {sampleMessage(inboxOf(listed, "Posteingang"), 1, 1, 300, false, "listed canonical inbox")});
  // Here INBOX is listed without the inbox role, and the canonical inbox is another mailbox. The
  // stored list wins over the well-known path, so "listed INBOX" must not appear.
  addCatalogRow(listed, "INBOX", "custom", false);
  addCatalogRow(listed, "Posteingang", "inbox", true);
  // The rest of the test means nothing if storing messages had created catalogue rows, so this
  // stops it early.
  ASSERT_EQ(store.count("SELECT COUNT(*) FROM mailbox_catalog WHERE account_id = ?", {unlisted.text()}), 0);

  const auto inbox = MailboxTarget::aggregate(AggregatableMailboxRole::inbox);
  EXPECT_EQ(subjects(page(query(inbox))), (std::vector<std::string>{"listed canonical inbox", "unlisted inbox"}));
  EXPECT_EQ(subjects(page(query(inbox, AccountScope::account(unlisted)))),
            (std::vector<std::string>{"unlisted inbox"}));
  // A search within the view must reach the same cached INBOX as the plain listing.
  EXPECT_EQ(subjects(page(query(inbox, AccountScope::account(unlisted), std::string("unlisted")))),
            (std::vector<std::string>{"unlisted inbox"}));
  // "Sent" is cached for this account, but a path is not taken as a role outside the inbox view.
  EXPECT_TRUE(page(query(MailboxTarget::aggregate(AggregatableMailboxRole::sent), AccountScope::account(unlisted)))
                  .items.empty());
}

TEST_F(MessageQueriesTest, StarredViewKeepsTheRetentionWindow) {
  const Uuid id = uuidNumber(1);
  addAccount(id, "alice@example.com");
  const double day = 86400;
  auto starred = [&](const MailboxKey& mailbox, std::uint32_t uid, double received, const char* subject) {
    auto message = sampleMessage(mailbox, 1, uid, received, true, subject);
    message.isStarred = true;
    return message;
  };
  const auto inbox = inboxOf(id);
  const auto noState = inboxOf(id, "Loose");
  // Both mailboxes get starred messages 40 and 10 days old. INBOX also holds an unstarred one,
  // which the view must leave out although it is the newest.
  fill(inbox, 1,
       {starred(inbox, 1, now - 40 * day, "inbox old"), starred(inbox, 2, now - 10 * day, "inbox recent"),
        sampleMessage(inbox, 1, 3, now - day, true, "not starred")});
  fill(noState, 1,
       {starred(noState, 1, now - 40 * day, "loose old"), starred(noState, 2, now - 10 * day, "loose recent")});
  // Without a sync state there is no stored cutoff for this mailbox, so a default applies. The
  // results place it between 10 and 40 days before the fixed clock: "loose old" is hidden and
  // "loose recent" is shown.
  store.execute("DELETE FROM mailbox_state WHERE mailbox_path = 'Loose'");
  store.execute("UPDATE mailbox_state SET retention_cutoff = ?",
                {Timestamp::fromReferenceSeconds(now - 50 * day).databaseText()});
  // The two recent messages have equal times, so the path decides. Newest first reverses the path
  // order too, which puts "Loose" before "INBOX".
  EXPECT_EQ(subjects(page(query(MailboxTarget::virtualStarred()))),
            (std::vector<std::string>{"loose recent", "inbox recent", "inbox old"}));
  // A cutoff 5 days back hides both INBOX messages, though their rows are still stored. The other
  // mailbox has no state row for this update to touch and keeps its default.
  store.execute("UPDATE mailbox_state SET retention_cutoff = ?",
                {Timestamp::fromReferenceSeconds(now - 5 * day).databaseText()});
  EXPECT_EQ(subjects(page(query(MailboxTarget::virtualStarred()))), (std::vector<std::string>{"loose recent"}));
}

TEST_F(MessageQueriesTest, SearchThroughFullTextAndThroughTheFallback) {
  const Uuid id = uuidNumber(1);
  addAccount(id, "alice@example.com");
  const auto inbox = inboxOf(id);
  // Sets the subject, sender and snippet so each match can be traced to one of them. Removing the
  // display name leaves the address as the only sender text, and higher UIDs are newer, which
  // fixes the order of results.
  auto withTexts = [&](std::uint32_t uid, std::string subject, std::string sender, std::string snippet) {
    auto message = sampleMessage(inbox, 1, uid, 100 + uid, false, std::move(subject));
    message.senderAddress = std::move(sender);
    message.senderDisplayName = std::nullopt;
    message.snippet = std::move(snippet);
    return message;
  };
  fill(inbox, 1,
       {withTexts(1, "Quarterly Report", "boss@corp.test", "numbers inside"),
        withTexts(2, "Lunch", "friend@home.test", "say \"cheese\" at noon"),
        withTexts(3, "100% off_sale", "shop@deals.test", "back\\slash deal"),
        withTexts(4, "Quarterly plans", "boss@corp.test", "draft")});
  const auto target = MailboxTarget::physical(inbox);
  auto search = [&](std::string text) {
    return subjects(page(query(target, AccountScope::account(id), std::move(text))));
  };
  // Each text has two expected results, because full-text search and the pattern fallback disagree
  // on texts of several words.
  struct Case {
    std::string text;
    std::vector<std::string> fullText;
    std::vector<std::string> pattern;
  };
  // The "o_f" case guards the escaping: an unescaped underscore matches any character in LIKE, so
  // the pattern would find the "off" in "off_sale".
  const std::vector<Case> cases = {
      {"quarterly", {"Quarterly plans", "Quarterly Report"}, {"Quarterly plans", "Quarterly Report"}},
      {"quarterly\treport", {"Quarterly Report"}, {}},  // FTS: both words; LIKE: the text as one piece
      {"boss", {"Quarterly plans", "Quarterly Report"}, {"Quarterly plans", "Quarterly Report"}},
      {"\"cheese\"", {"Lunch"}, {"Lunch"}},
      {"noon", {"Lunch"}, {"Lunch"}},
      {"100%", {"100% off_sale"}, {"100% off_sale"}},
      {"o_f", {}, {}},
      {"back\\slash", {"100% off_sale"}, {"100% off_sale"}},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(search(each.text), each.fullText) << "full text: " << each.text;
  }
  // Without this check the results above could have come from the fallback unnoticed.
  EXPECT_FALSE(repository.ftsUnavailable());

  // The first search after this fails on the missing table, switches the repository over and still
  // answers in the same call.
  store.execute("DROP TABLE message_search");
  for (const auto& each : cases) {
    EXPECT_EQ(search(each.text), each.pattern) << "pattern: " << each.text;
    EXPECT_TRUE(repository.ftsUnavailable());
  }
  // The underscore must match itself here, so escaping has to keep the character and not drop it.
  EXPECT_EQ(search("off_"), std::vector<std::string>{"100% off_sale"});
}

// NUL bytes cut texts short in both full-text matching and LIKE: they are dropped from what is looked for, and an
// error they used to raise no longer switches the repository to the fallback.
TEST_F(MessageQueriesTest, NulBytesInSearchTextsAreDropped) {
  const Uuid id = uuidNumber(1);
  addAccount(id, "alice@example.com");
  const auto inbox = inboxOf(id);
  // "gamma ray" and "gammazzz" share their beginning, so a search text cut off at the NUL would
  // show itself by finding the wrong one.
  fill(inbox, 1,
       {sampleMessage(inbox, 1, 1, 100, false, "alpha beta"), sampleMessage(inbox, 1, 2, 200, false, "gamma ray"),
        sampleMessage(inbox, 1, 3, 300, false, "gammazzz")});
  const auto target = MailboxTarget::physical(inbox);
  auto search = [&](std::string text) {
    return subjects(page(query(target, AccountScope::account(id), std::move(text))));
  };
  using namespace std::string_literals;
  // As in the previous search test, each text carries one result for full-text search and one for
  // the pattern fallback.
  struct Case {
    std::string text;
    std::vector<std::string> fullText;
    std::vector<std::string> pattern;
  };
  // The s suffix keeps the embedded NULs, which a plain C string would end at. Texts with nothing
  // but NULs and blanks find no message instead of listing all of them. "gamma\0zzz" is searched
  // as "gammazzz", so "gamma ray" must not match.
  const std::vector<Case> cases = {
      {"\0"s, {}, {}},
      {"\0 \0"s, {}, {}},
      {"gamma\0zzz"s, {"gammazzz"}, {"gammazzz"}},
      {"be\0ta"s, {"alpha beta"}, {"alpha beta"}},
      {"beta alpha"s, {"alpha beta"}, {}},  // LIKE takes the text as one piece
  };
  for (const auto& each : cases) {
    // The size is printed in place of the text because the text contains NUL bytes.
    EXPECT_EQ(search(each.text), each.fullText) << "full text: " << each.text.size();
    EXPECT_FALSE(repository.ftsUnavailable());
  }
  store.execute("DROP TABLE message_search");
  // A plain word triggers the switch first. The opening cases have nothing left to look for, so
  // they are no reliable way to bring it about.
  EXPECT_EQ(search("ray"), std::vector<std::string>{"gamma ray"});
  // Stops here if the switch did not happen, since the pattern results below would be compared
  // against the wrong kind of search.
  ASSERT_TRUE(repository.ftsUnavailable());
  for (const auto& each : cases) {
    EXPECT_EQ(search(each.text), each.pattern) << "pattern: " << each.text.size();
  }
}

// Pages of a search list every match once, in the five-key order, whether the matches are many (the sort order is
// walked) or few (the matches are sorted).
TEST_F(MessageQueriesTest, SearchPagesFollowTheSortOrderForCommonAndRareWords) {
  const Uuid a = uuidNumber(1);
  const Uuid b = uuidNumber(2);
  // Addresses run opposite to the UUIDs, so ordering by account identifier instead of address
  // would be noticed.
  addAccount(a, "b@example.com");
  addAccount(b, "a@example.com");
  std::vector<std::string> expectedCommon;
  std::vector<std::string> expectedRare;
  using Position = std::tuple<std::string, std::string, std::uint32_t, std::string>;
  // Path and UID validity are the same for all rows here and are left out of the tuple. The
  // subject comes along as the value to compare; address and UID together are already unique, so
  // it never decides the order.
  std::vector<Position> common;
  std::vector<Position> rare;
  for (const auto& [id, address] : {std::pair{a, "b@example.com"}, std::pair{b, "a@example.com"}}) {
    std::vector<MessageSummary> messages;
    for (std::uint32_t uid = 1; uid <= 60; ++uid) {
      // Odd UIDs are common, 30 for each account, while 20, 40 and 60 are rare, 3 for each. The
      // two groups do not overlap.
      const std::string subject = address + std::string("/") + std::to_string(uid) + (uid % 2 ? " common" : "") +
                                  (uid % 20 == 0 ? " rare" : "");
      // Only four different times occur, and UIDs divisible by 20 are also divisible by 4, so all
      // six rare messages share time 1000. Address and UID alone order them.
      auto message = sampleMessage(inboxOf(id), 1, uid, 1000 + uid % 4, false, subject);
      if (uid % 2) {
        common.push_back({message.receivedAt.databaseText(), address, uid, subject});
      }
      if (uid % 20 == 0) {
        rare.push_back({message.receivedAt.databaseText(), address, uid, subject});
      }
      messages.push_back(std::move(message));
    }
    fill(inboxOf(id), 1, std::move(messages));
  }
  // The starred view is used because it spans both accounts in one list.
  store.execute("UPDATE message_summaries SET is_starred = 1");
  for (auto* positions : {&common, &rare}) {
    std::sort(positions->begin(), positions->end());
  }
  // Each word is paged separately against its own sorted list, in both directions.
  for (const auto& [word, positions] : {std::pair{"common", &common}, std::pair{"rare", &rare}}) {
    std::vector<std::string> oldestFirst;
    for (const auto& position : *positions) {
      oldestFirst.push_back(std::get<3>(position));
    }
    for (auto sort : {MessageSort::newestFirst, MessageSort::oldestFirst}) {
      // Limit 3 divides both 60 and 6 evenly, so the last page is exactly full and must not hand
      // out a further cursor. Limit 100 returns each list at once.
      for (std::int64_t limit : {1, 3, 100}) {
        std::vector<std::string> listed;
        std::optional<MessageCursor> cursor;
        do {
          auto result = page(MessageQuery(AccountScope::allAccounts(), MailboxTarget::virtualStarred(), word,
                                          MessageFilter::none, sort, cursor, limit));
          for (const auto& item : result.items) {
            listed.push_back(item.summary.subject);
          }
          cursor = result.nextCursor;
        } while (cursor && listed.size() < 1000);
        const auto expected = sort == MessageSort::oldestFirst
                                  ? oldestFirst
                                  : std::vector<std::string>(oldestFirst.rbegin(), oldestFirst.rend());
        EXPECT_EQ(listed, expected) << word << " limit " << limit;
      }
    }
  }
  // Confirms that the full-text search gave these results and not the pattern fallback.
  EXPECT_FALSE(repository.ftsUnavailable());
}

TEST(SearchTexts, PhrasesAndPatternsAreEscaped) {
  // Each word becomes its own quoted phrase with inner quotes doubled, so nothing typed can act as
  // full-text query syntax. The no-break space separates words like an ordinary blank.
  EXPECT_EQ(fullTextExpression("say \"hi\"\u00A0there"), "\"say\" \"\"\"hi\"\"\" \"there\"");
  // Line breaks, including the Unicode line separator, also separate words, and blanks at the ends
  // do not produce empty phrases.
  EXPECT_EQ(fullTextExpression("  a\n\u2028b  "), "\"a\" \"b\"");
  // The wildcards and the escape character each get a backslash in front, letters are lowered, and
  // the outer percent signs let the text match anywhere.
  EXPECT_EQ(likePattern("50%_A\\B"), "%50\\%\\_a\\\\b%");
}

TEST_F(MessageQueriesTest, MessageItemReadsKeyFromColumnsAndNeedsTheAccount) {
  const Uuid id = uuidNumber(1);
  // Mixed case on purpose: the item's account data below must carry the normalised address while
  // keeping the name as given.
  addAccount(id, "Alice@Example.com", "Alice");
  const auto inbox = inboxOf(id);
  fill(inbox, 9, {sampleMessage(inbox, 9, 5, 100)});
  const auto item = awaitOn(repository.messageItem(MessageKey(inbox, 9, 5)));
  ASSERT_TRUE(item);
  EXPECT_EQ(item->summary.key, MessageKey(inbox, 9, 5));
  EXPECT_EQ(item->account, AccountDisplayMetadata(id, "Alice", "alice@example.com"));
  // The mailbox and validity match but the UID does not, which gives an empty result rather than
  // an error.
  EXPECT_FALSE(awaitOn(repository.messageItem(MessageKey(inbox, 9, 6))));

  // A payload naming another mailbox still reads under the row's own key; odd stored texts fall back.
  store.execute("UPDATE message_summaries SET namespace_kind = 'elsewhere', mailbox_path = 'inbox'");
  const auto page = awaitOn(repository.queryMessages(
      MessageQuery(AccountScope::account(id), MailboxTarget::aggregate(AggregatableMailboxRole::inbox), std::nullopt,
                   MessageFilter::none, MessageSort::newestFirst, std::nullopt, 10)));
  EXPECT_TRUE(page.items.empty());  // no catalogue row
  store.execute("UPDATE message_summaries SET account_id = ?", {uuidNumber(7).text()});
  EXPECT_FALSE(awaitOn(repository.messageItem(MessageKey(inboxOf(uuidNumber(7)), 9, 5))));
}

TEST_F(MessageQueriesTest, ConversationComesFromAllMailboxesOfTheAccount) {
  const Uuid id = uuidNumber(1);
  addAccount(id, "alice@example.com");
  auto first = sampleMessage(inboxOf(id), 1, 1, 100, false, "question");
  first.messageID = "<q@test>";
  // Linked to the question by its reply header and stored in another mailbox, so a lookup limited
  // to one mailbox would miss one of the two.
  auto reply = sampleMessage(inboxOf(id, "Sent"), 1, 1, 200, false, "re: question");
  reply.messageID = "<r@test>";
  reply.inReplyTo = "<q@test>";
  // Shares the mailbox with the question but no identifier, so being stored side by side must not
  // join them.
  auto unrelated = sampleMessage(inboxOf(id), 1, 2, 300, false, "other");
  unrelated.messageID = "<o@test>";
  fill(inboxOf(id), 1, {first, unrelated});
  fill(inboxOf(id, "Sent"), 1, {reply});
  // Starting from the reply, the result includes the reply itself and runs from oldest to newest.
  const auto conversation = awaitOn(repository.conversationMessages(reply));
  std::vector<std::string> texts;
  for (const auto& message : conversation) {
    texts.push_back(message.subject);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"question", "re: question"}));
}

// The conversation found through the identifier index is the one that threading every summary of the account gives,
// after reconciliations, path-keyed writes and deletions, for identifiers differing in case and blanks.
TEST_F(MessageQueriesTest, ConversationLookupMatchesThreadingTheWholeAccount) {
  std::mt19937 random(7);
  const std::vector<Uuid> owners = {uuidNumber(1), uuidNumber(2)};
  // A small pool makes messages share identifiers often, so chains form. It includes the same
  // identifier in other case and with blanks around it, one without brackets, an empty one, and a
  // text holding two identifiers.
  const std::vector<std::string> identifiers = {"<a@x>", " <A@X> ", "<b@x>", "b@x", "<c@x>",       "<d@x>",
                                                "<e@x>", "<f@x>",   "<g@x>", "",    "<h@x>\n<i@x>"};
  auto pick = [&] { return identifiers[random() % identifiers.size()]; };
  // About three in four messages get an identifier of their own, half get a reply header and each
  // gets up to two references, so missing links occur as well. Five possible times add ties in the
  // order.
  auto threaded = [&](const MailboxKey& mailbox, std::uint32_t uid) {
    auto message =
        sampleMessage(mailbox, 1, uid, 100 + random() % 5, false, mailbox.rawMailboxPath() + "/" + std::to_string(uid));
    if (random() % 4) message.messageID = pick();
    if (random() % 2) message.inReplyTo = pick();
    for (std::uint32_t n = random() % 3; n > 0; --n) message.references.push_back(pick());
    return message;
  };
  for (const auto& id : owners) {
    addAccount(id, "user" + id.text() + "@example.com");
    for (const char* path : {"INBOX", "Archive"}) {
      std::vector<MessageSummary> messages;
      for (std::uint32_t uid = 1; uid <= 25; ++uid) messages.push_back(threaded(inboxOf(id, path), uid));
      fill(inboxOf(id, path), 1, std::move(messages));
    }
    // These rows go in by path rather than by key, so the identifier index has to be kept up on
    // that route too.
    std::vector<MessageSummary> legacy;
    for (std::uint32_t uid = 1; uid <= 10; ++uid) legacy.push_back(threaded(inboxOf(id, "Old"), uid));
    awaitOn(repository.replaceMailboxMessages(legacy, id, "Old"));
    legacy.resize(5);
    // Same UIDs with freshly drawn identifiers: the upsert hits existing rows, and index entries
    // for their former identifiers must not linger.
    for (auto& message : legacy) message = threaded(inboxOf(id, "Old"), message.key.uid());
    awaitOn(repository.upsertMailboxMessages(legacy, id, "Old"));
    // Removes one indexed message, which must no longer turn up in or connect a conversation.
    awaitOn(repository.deleteMessage(MessageKey(inboxOf(id), 1, 3)));
  }

  // Reads every summary of one account straight from the table, as input for threading without the
  // index.
  auto everySummaryOf = [&](const Uuid& id) {
    auto body = [id](SQLite::Database& db) {
      return collectRows(
          db,
          "SELECT payload, namespace_kind, mailbox_path, uid_validity, uid FROM message_summaries WHERE account_id = ?\n"
          "ORDER BY received_at ASC, mailbox_path ASC, uid_validity ASC, uid ASC",
          {id.text()}, [&id](SQLite::Statement& row) {
            // The payload supplies the content and the columns supply the key, so these summaries
            // can compare equal to those the repository returns.
            auto summary = parseJson(readBlob(row.getColumn(0))).get<MessageSummary>();
            summary.key =
                MessageKey::fromStored(MailboxKey(id, *fromRawText<MailboxNamespaceKind>(row.getColumn(1).getString()),
                                                  row.getColumn(2).getString()),
                                       static_cast<std::uint32_t>(row.getColumn(3).getInt64()),
                                       static_cast<std::uint32_t>(row.getColumn(4).getInt64()));
            return summary;
          });
    };
    return awaitOn(store.database.writer->read(body));
  };
  int multiMessage = 0;
  for (const auto& id : owners) {
    const auto all = everySummaryOf(id);
    // 25 each in INBOX and Archive plus 10 in Old, less the deleted one, makes 59. The upsert of
    // five must not have added rows.
    ASSERT_EQ(all.size(), 59u);
    // Taken by copy, because a reference is appended below and the list must keep the stored form.
    for (auto selected : all) {
      // Threading the whole account is slow but needs no index, so it serves as the reference
      // answer.
      const auto expected = MessageThreading::conversationMessages(selected, all);
      EXPECT_EQ(awaitOn(repository.conversationMessages(selected)), expected) << selected.key.id();
      multiMessage += expected.size() > 1;
      // The selected message as the caller holds it, with identifiers the stored copy lacks.
      selected.references.push_back(pick());
      // The lookup has to start from the identifiers the caller passes in. Using the stored copy's
      // alone would miss messages reached through the added reference.
      EXPECT_EQ(awaitOn(repository.conversationMessages(selected)),
                MessageThreading::conversationMessages(selected, all))
          << selected.key.id();
    }
  }
  // Guards against an empty success: if nearly all conversations held a single message, the
  // comparisons above would prove little.
  EXPECT_GT(multiMessage, 20);
}

TEST_F(MessageQueriesTest, CorruptAccountIDFailsThePage) {
  // Inserted by SQL because the repository takes a parsed UUID, and this identifier is not one.
  store.execute(
      "INSERT INTO accounts (id, email_address, payload, updated_at) VALUES ('bad-id', 'x@y.z', x'7B7D', '2024-01-01 00:00:00.000')");
  // The payload is a valid message, so the failure can be put down to the account identifier.
  auto message = sampleMessage(inboxOf(uuidNumber(1)), 1, 1, 100);
  // Starred and received at the fixed present, which places the row inside the starred view's
  // window so that the query meets it.
  store.execute(
      "INSERT INTO message_summaries (account_id, mailbox_path, uid_validity, uid, received_at, is_starred, payload) VALUES ('bad-id', 'INBOX', 1, 1, ?, 1, ?)",
      {Timestamp::fromReferenceSeconds(now).databaseText(), SqlBlob{dumpJson(Json(message))}});
  try {
    page(query(MailboxTarget::virtualStarred()));
    FAIL();
  } catch (const MessageRepositoryError& error) {
    // One unreadable account fails the whole page, and the error carries the stored text, instead
    // of the row being left out silently.
    EXPECT_EQ(error, MessageRepositoryError::corruptAccountMetadata("bad-id"));
  }
  // A failed query is recorded too, with -1 in place of a row count, which keeps it apart from an
  // empty page.
  EXPECT_EQ(repository.performanceRecorder().recentSamples().back().rowCount, -1);
}

}  // namespace
}  // namespace tolvanic
