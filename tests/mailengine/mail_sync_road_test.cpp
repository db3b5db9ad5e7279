// Mailbox sync on the real road: Dovecot seeded with 1,200 messages over 60 days, read through microsocks and
// the forwarder, reconciled into a real SQLite store; the INBOX watch and message changes against the same server.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "mail_road_fixture.h"
#include "mailengine/account_sync_coordinator.h"
#include "mailengine/mail_calendar.h"
#include "mailproto/imap_client.h"
#include "store/account_repository.h"
#include "store/app_database.h"
#include "store/message_repository.h"

namespace tolvanic {
namespace {

using Clock = std::chrono::system_clock;
constexpr int kSeeded = 1200;

// The id that ties the three views together: it is written into the seeded mail, comes back as the
// summary's messageID, and keys the listings read from the server. The angle brackets belong to
// it.
std::string seedId(int n) { return "<seed-" + std::to_string(n) + "@example.test>"; }

// Seed 0 carries every field a summary maps; seed 1 has no subject and is seen and flagged; the rest are plain.
DovecotServer::SeededMessage seedMessage(int n, Clock::time_point receivedAt) {
  std::string text;
  std::string flags;
  if (n == 0) {
    // The subject is an encoded word that must come back as decoded text, and References is folded
    // over two lines that must come back as two ids.
    text =
        "From: \"Zo\xC3\xAB Example\" <zoe@example.test>\r\n"
        "To: Bob <bob@example.test>, carol@example.test\r\n"
        "Cc: dave@example.test\r\n"
        "Subject: =?UTF-8?B?R3LDvMOfZSBhdXMgWsO8cmljaA==?=\r\n"
        "Message-ID: " +
        seedId(0) +
        "\r\n"
        "In-Reply-To: <parent@example.test>\r\n"
        "References: <root@example.test>\r\n <parent@example.test>\r\n"
        "X-Tolvanic-Snippet: Short preview\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
        "--b1\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nThe body.\r\n"
        "--b1\r\nContent-Type: application/pdf; name=\"plan.pdf\"\r\nContent-Disposition: attachment; "
        "filename=\"plan.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQK\r\n--b1--\r\n";
  } else {
    text = "From: sender@example.test\r\nTo: alice@example.test\r\n";
    if (n != 1) text += "Subject: Seed " + std::to_string(n) + "\r\n";
    text += "Message-ID: " + seedId(n) + "\r\n\r\nBody " + std::to_string(n) + ".\r\n";
    if (n == 1) flags = "FS";
  }
  return {text, receivedAt, flags};
}

// Seeds a fresh server and store for each test. Tests call connect() first, then syncMailbox() to
// fill the store and cached() to read it, while a second client changes the mailbox behind the
// engine's back.
class MailSyncRoadTest : public MailRoadFixture {
 protected:
  void SetUp() override {
    MailRoadFixture::SetUp();
    // Read once and also handed to the coordinator as its clock, so the cutoff worked out here and
    // the one used in a sync cannot drift apart.
    now = Timestamp::now();
    const auto cutoff = *calendarDaysBefore(now, MailboxRemoteReadingDefaults::windowDays);
    const auto day = localCalendarDay(cutoff);
    std::tm midnight{};
    // std::tm counts years from 1900 and months from 0, so March 2024 is 124 and 2. The -1 below
    // lets mktime decide whether daylight saving applied at that midnight.
    midnight.tm_year = day.year - 1900;
    midnight.tm_mon = day.month - 1;
    midnight.tm_mday = day.day;
    midnight.tm_isdst = -1;
    const auto windowStart = Clock::from_time_t(std::mktime(&midnight));

    // One message every 72 minutes back to 60 days ago, leaving out the hours around the first midnight the
    // server searches from and around the cutoff itself (the store keeps nothing older than the cutoff), where
    // a second either way would be right.
    std::vector<DovecotServer::SeededMessage> messages;
    // Going through time_t drops fractions of a second, which an IMAP received date cannot carry;
    // the test later compares these times exactly.
    const auto newest = Clock::from_time_t(Clock::to_time_t(now.toSystemClock())) - std::chrono::minutes(10);
    // The loop counts messages kept, not slots tried, so a skipped slot uses up no id and ids run
    // from 0 to 1199 without gaps.
    for (int n = 0; static_cast<int>(messages.size()) < kSeeded; ++n) {
      const auto at = newest - std::chrono::minutes(72) * n;
      auto near = [&](Clock::time_point edge) {
        return at > edge - std::chrono::hours(3) && at < edge + std::chrono::hours(3);
      };
      // Each edge takes out a band of six hours, about five slots. With a cutoff at 15:00, nothing
      // is seeded from 21:00 to 03:00 or from 12:00 to 18:00.
      if (near(windowStart) || near(cutoff.toSystemClock())) continue;
      const int id = static_cast<int>(messages.size());
      messages.push_back(seedMessage(id, at));
      seededAt[id] = at;
      // Measured from the cutoff, not from midnight. With that 15:00 cutoff, mail from 03:00 to
      // 12:00 is within the server's search but is expected to stay out of the store.
      if (at >= cutoff.toSystemClock()) inWindow.insert(seedId(id));
    }
    dovecot.seedInbox(messages);

    AccountRepository accounts(database.writer);
    loop.run([&] { return accounts.saveAccount(account); });
    // This callback and the token callback below read the same generation, so the number the
    // coordinator puts in a token matches the one the repository is given.
    repository = std::make_shared<MessageRepository>(
        database.writer, [this](Uuid) -> asio::awaitable<std::optional<std::uint64_t>> { co_return generation; });
    sync = AccountSyncCoordinator::wired(
        loop.executor(), client, repository, [this] { return now; },
        [this](Uuid id) -> asio::awaitable<AccountOperationToken> {
          co_return AccountOperationToken{id, generation};
        });
  }

  // Blocks until the sync ends; an exception from it reaches the caller, which the
  // dropped-connection stage relies on.
  MailboxReconciliationResult syncMailbox(std::string path) {
    return loop.run([&] { return sync->syncMailboxWindow(account.id, path); });
  }
  // The store's summaries of a mailbox by Message-ID.
  std::map<std::string, MessageSummary> cached(std::string path = "INBOX") {
    std::map<std::string, MessageSummary> byId;
    for (auto& summary : loop.run([&] { return repository->loadMailboxMessages(account.id, path); })) {
      // A summary without a Message-ID lands under "?", and equal ids share one entry, so the size
      // of the map counts distinct ids.
      byId[summary.messageID.value_or("?")] = summary;
    }
    return byId;
  }

  // Opened in the temp directory of the base class, which is constructed first. Being declared
  // before the repository and the coordinator, it is also destroyed after them.
  AppDatabase database = AppDatabase::open(temp.path() / AppDatabase::fileName);
  std::shared_ptr<MessageRepository> repository;
  std::shared_ptr<AccountSyncCoordinator> sync;
  std::uint64_t generation = 1;
  Timestamp now;
  std::map<int, Clock::time_point> seededAt;
  std::set<std::string> inWindow;
};

// The stages build on each other: `inbox` from the first sync is the baseline that the later ones
// compare with.
TEST_F(MailSyncRoadTest, CachesTheWindowAndFollowsTheServersChanges) {
  connect();
  // Asked for in lower case, yet the summaries are read back under "INBOX": the sync must settle
  // on one spelling.
  const auto first = syncMailbox("inbox");
  EXPECT_FALSE(first.hadPreviousSuccessfulReconciliation);
  auto inbox = cached();
  // Equal sizes, together with the loop below finding each cached id in inWindow, prove that the
  // two sets are the same.
  ASSERT_EQ(inbox.size(), inWindow.size());
  // A message every 72 minutes makes 20 a day, so these bounds admit a window of roughly 27 to 33
  // days.
  EXPECT_GT(inWindow.size(), 550u);
  EXPECT_LT(inWindow.size(), 650u);
  for (const auto& [id, summary] : inbox) ASSERT_TRUE(inWindow.count(id)) << id << " lies outside the window";

  const auto& rich = inbox.at(seedId(0));
  EXPECT_EQ(rich.subject,
            "Gr\xC3\xBC\xC3\x9F"
            "e aus Z\xC3\xBCrich");
  EXPECT_EQ(rich.senderDisplayName, "Zo\xC3\xAB Example");
  EXPECT_EQ(rich.senderAddress, "zoe@example.test");
  EXPECT_EQ(rich.receivedAt, Timestamp::fromSystemClock(seededAt.at(0)));
  EXPECT_EQ(rich.snippet, "Short preview");
  EXPECT_TRUE(rich.hasAttachments);
  EXPECT_FALSE(rich.isRead);
  // The summary takes To alone; the reply-all list goes on with Cc.
  EXPECT_EQ(rich.recipientSummary, "Bob <bob@example.test>, carol@example.test");
  EXPECT_EQ(rich.replyAllRecipients,
            (std::vector<std::string>{"Bob <bob@example.test>", "carol@example.test", "dave@example.test"}));
  EXPECT_EQ(rich.inReplyTo, "<parent@example.test>");
  EXPECT_EQ(rich.references, (std::vector<std::string>{"<root@example.test>", "<parent@example.test>"}));
  EXPECT_EQ(rich.key.mailbox(), MailboxKey(account.id, MailboxNamespaceKind::personal, "INBOX"));
  EXPECT_NE(rich.key.uidValidity(), 0u);
  const auto& bare = inbox.at(seedId(1));
  EXPECT_EQ(bare.subject, "(No Subject)");
  EXPECT_TRUE(bare.isRead && bare.isStarred);
  EXPECT_FALSE(inbox.at(seedId(2)).hasAttachments);

  // The body is fetched separately by the cached key, and only the text part comes back, without
  // its final line break or the PDF.
  const auto body = loop.run([&] { return client->fetchKeyedMessageBody(account.id, rich.key); });
  EXPECT_EQ(body.textBody, "The body.");

  {
    SCOPED_TRACE("a second sync changes nothing");
    const auto second = syncMailbox("INBOX");
    EXPECT_TRUE(second.insertedMessages.empty());
    EXPECT_TRUE(second.hadPreviousSuccessfulReconciliation);
    // Compares whole summaries, so a changed key or flag would show as well as a lost message.
    EXPECT_EQ(cached(), inbox);
  }

  auto other = otherClient();
  auto onServer = listing(*other, "INBOX");
  {
    SCOPED_TRACE("a flag change and a removal on the server");
    // addFlags and moveMessage take only a UID, so they act on the mailbox that `other` has
    // selected, here the INBOX it has just listed.
    loop.run([&] { return other->addFlags(*onServer.at(seedId(2)).uid, {"\\Seen"}); });
    loop.run([&] { return other->moveMessage(*onServer.at(seedId(3)).uid, "Trash"); });
    syncMailbox("INBOX");
    const auto after = cached();
    EXPECT_TRUE(after.at(seedId(2)).isRead);
    EXPECT_FALSE(after.count(seedId(3)));
    EXPECT_EQ(after.size(), inbox.size() - 1);
  }
  {
    SCOPED_TRACE("a dropped connection fails the sync and leaves the store alone");
    const auto before = cached();
    // At least one session must have died, or the failure expected below would prove nothing. The
    // call is given the server's process and no particular session, so `other` is replaced
    // afterwards too.
    ASSERT_GT(killImapSessions(dovecot.process().pid()), 0);
    try {
      syncMailbox("INBOX");
      ADD_FAILURE() << "the sync went through a killed session";
    } catch (const AccountSyncError& error) {
      EXPECT_EQ(error.kind(), AccountSyncError::Kind::remoteFailure);
      // The sync error wraps its cause; rethrowing it shows that the failure came from the IMAP
      // layer.
      EXPECT_THROW(std::rethrow_exception(error.underlying()), ImapError);
    }
    EXPECT_EQ(cached(), before);
    connect();  // the dead session is replaced
    syncMailbox("INBOX");
    EXPECT_EQ(cached(), before);
    other = otherClient();
  }
}

// A UID has meaning only together with its UIDVALIDITY, so rows cached under the old value have to
// go, even if the new mailbox hands out the same UIDs.
TEST_F(MailSyncRoadTest, ANewUidValidityResetsTheMailbox) {
  connect();
  auto other = otherClient();
  auto onServer = listing(*other, "INBOX");
  loop.run([&] { return other->createMailbox("Projects"); });
  loop.run([&] { return other->moveMessage(*onServer.at(seedId(4)).uid, "Projects"); });
  syncMailbox("Projects");
  const auto before = cached("Projects");
  ASSERT_EQ(before.size(), 1u);
  ASSERT_TRUE(before.count(seedId(4)));

  // Deleted and made again, the mailbox gets a new UIDVALIDITY: its old UIDs mean nothing any more.
  loop.run([&] { return other->select("INBOX"); });
  auto remove = ImapCommand("DELETE");
  remove.string("Projects");
  loop.run([&] { return other->execute(remove); });
  loop.run([&] { return other->createMailbox("Projects"); });
  // A different seed from before, so that a stale row for seed 4 cannot pass for the new content.
  loop.run([&] { return other->moveMessage(*onServer.at(seedId(5)).uid, "Projects"); });
  const auto reset = syncMailbox("Projects");
  EXPECT_TRUE(reset.didChangeUIDValidity);
  const auto after = cached("Projects");
  // One entry, and that one seed 5, means that seed 4 was dropped and not merely joined.
  ASSERT_EQ(after.size(), 1u);
  EXPECT_TRUE(after.count(seedId(5)));
  EXPECT_NE(after.begin()->second.key.uidValidity(), before.begin()->second.key.uidValidity());
}

TEST_F(MailSyncRoadTest, TheWatchSeesNewMailAndChangesReachTheServer) {
  connect();
  auto other = otherClient();
  auto onServer = listing(*other, "INBOX");
  // The watch starts before the other client moves anything, so both moves happen while it is
  // listening.
  auto events = loop.run([&] { return client->watchInboxEvents(account.id); });
  auto nextEvent = [&] { return loop.run([&] { return events.next(); }); };

  // Another program files a message away and brings it back: INBOX loses one and gets a new one.
  loop.run([&] { return other->moveMessage(*onServer.at(seedId(6)).uid, "Junk"); });
  // Each move is awaited before the next is made, so the two changes cannot merge into a single
  // event.
  EXPECT_EQ(nextEvent(), MailboxWatchEvent::changed);
  const auto junk = listing(*other, "Junk");
  loop.run([&] { return other->moveMessage(*junk.at(seedId(6)).uid, "INBOX"); });
  EXPECT_EQ(nextEvent(), MailboxWatchEvent::changed);
  loop.run([&] { return client->stopWatchingInboxEvents(account.id); });
  // Drains the stream until it yields nothing. Further change events may still be queued, so only
  // the last one is checked.
  std::optional<MailboxWatchEvent> last;
  while (auto event = nextEvent()) last = event;
  EXPECT_EQ(last, MailboxWatchEvent::terminated);

  syncMailbox("INBOX");
  auto inbox = cached();
  // Takes the key from the cached inbox, so the sync above has to come first; at() throws for a
  // seed that is not cached.
  auto change = [&](const std::string& id, MessageMutation mutation) {
    auto key = inbox.at(id).key;
    loop.run([&] { return client->mutateMessage(account.id, key, mutation, std::nullopt); });
  };
  change(seedId(7), MessageMutation::markRead);
  change(seedId(8), MessageMutation::archive);
  change(seedId(9), MessageMutation::moveToTrash);

  // Listed again through the other client, so the checks see what the server holds and not what
  // the engine believes.
  onServer = listing(*other, "INBOX");
  EXPECT_TRUE(onServer.at(seedId(7)).hasFlag("\\Seen"));
  EXPECT_FALSE(onServer.count(seedId(8)));
  EXPECT_FALSE(onServer.count(seedId(9)));
  const auto archived = listing(*other, "Archive");
  ASSERT_TRUE(archived.count(seedId(8)));
  // Archiving also marks the message read, whereas moving to the trash leaves it unread, as
  // checked below.
  EXPECT_TRUE(archived.at(seedId(8)).hasFlag("\\Seen"));
  const auto trashed = listing(*other, "Trash");
  ASSERT_TRUE(trashed.count(seedId(9)));
  EXPECT_FALSE(trashed.at(seedId(9)).hasFlag("\\Seen"));
}

}  // namespace
}  // namespace tolvanic
