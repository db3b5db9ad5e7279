// Reading and changing messages on a real Dovecot seeded with messages made for the test.
#include <gtest/gtest.h>

#include <algorithm>

#include <asio/steady_timer.hpp>

#include "imap_test_util.h"
#include "mailproto/imap_client.h"
#include "mailproto/imap_idle.h"
#include "support/dovecot_server.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"

namespace tolvanic {
namespace {

// Ends its body with a line break and carries the Message-ID that the next message names in
// In-Reply-To and References, so the two make a thread.
const std::string kPlain =
    "From: Alice <alice@example.test>\r\nTo: bob@example.test\r\nSubject: Plain hello\r\n"
    "Date: Mon, 14 Dec 2026 08:00:00 +0000\r\nMessage-ID: <plain@example.test>\r\n\r\nJust text.\r\n";
// Mixes charsets on purpose: sender, subject and body are ISO-8859-1 (=FC is ü, =DF is ß, and _ is
// a blank in the headers), while the snippet is UTF-8. The expectations are written in UTF-8, so
// they hold only if each piece is converted from its own charset.
const std::string kLatin1 =
    "From: =?ISO-8859-1?Q?J=FCrgen?= <j@example.test>\r\nTo: bob@example.test, carol@example.test\r\n"
    "Cc: dave@example.test\r\nSubject: =?ISO-8859-1?Q?Gr=FC=DFe_aus_K=F6ln?=\r\n"
    "Date: Mon, 14 Dec 2026 09:00:00 +0100\r\nMessage-ID: <latin1@example.test>\r\n"
    "In-Reply-To: <plain@example.test>\r\nReferences: <plain@example.test>\r\n"
    "X-Tolvanic-Snippet: =?UTF-8?Q?Sch=C3=B6ne_Gr=C3=BC=C3=9Fe?=\r\nMIME-Version: 1.0\r\n"
    "Content-Type: text/plain; charset=ISO-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
    "Sch=F6ne Gr=FC=DFe!\r\n";
// The base64 text has 20 characters and no padding, so it gives 15 bytes: the markup without a
// line break at its end. There is no plain part, which is why textBody has to stay empty.
const std::string kHtml =
    "From: news@example.test\r\nTo: bob@example.test\r\nSubject: HTML only\r\nMIME-Version: 1.0\r\n"
    "Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n"
    "PGgxPkjDqWxsbzwvaDE+\r\n";
// The file name uses the extended form charset''percent-encoded text. The line break before a
// boundary line belongs to the boundary, so the first part decodes to "See attached." without
// CRLF.
const std::string kAttachment =
    "From: alice@example.test\r\nTo: bob@example.test\r\nSubject: Report\r\nMIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n"
    "--XX\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nSee attached.\r\n"
    "--XX\r\nContent-Type: application/pdf\r\nContent-Transfer-Encoding: base64\r\n"
    "Content-Disposition: attachment; filename*=utf-8''R%C3%A9sum%C3%A9.pdf\r\n\r\nJVBERi0xLjQK\r\n--XX--\r\n";

const ImapIdParameters kId = {{"name", "Tolvanic"}};

// Starts a Dovecot server for each test and keeps the commands that clients send to it. Results
// are carried out of the coroutines and compared in the test body, because the ASSERT macros
// contain a plain return, which a coroutine does not allow.
class ImapMessagesTest : public ::testing::Test {
 protected:
  explicit ImapMessagesTest(DovecotOptions options = {})
      : ca_(dir_.path() / "ca"), dovecot_(dir_.path() / "dovecot", ca_.issue({"imap.test"}), options) {}

  // The client connects to the loopback address but checks the certificate for imap.test, the name
  // it was issued to, against the test's own authority. The log callback holds this, so clients
  // must not outlive the fixture.
  ImapConnectionSettings settings() {
    ImapConnectionSettings s;
    s.host = "127.0.0.1";
    s.port = dovecot_.imapsPort();
    s.mode = ImapTransportMode::implicitTls;
    s.tlsServerName = "imap.test";
    s.extraCaFile = ca_.caCertificatePath();
    s.wireLog = [this](std::string_view line) {
      if (line.rfind("C: ", 0) == 0) sent_.emplace_back(line.substr(3));
    };
    return s;
  }

  // Opens a new connection on each call, so calling it twice gives two independent sessions on the
  // same account.
  asio::awaitable<std::shared_ptr<ImapClient>> loggedIn(asio::any_io_executor ex) {
    auto client = ImapClient::create(ex, settings());
    co_await client->connect();
    co_await client->login(dovecot_.user(), dovecot_.password(), kId);
    co_return client;
  }

  // The flags go out raw because they are a parenthesised list, not an IMAP string. The message is
  // held by reference, so the caller must await the call while the string is alive.
  static asio::awaitable<void> append(ImapClient& client, std::string mailbox, const std::string& message,
                                      std::string flags = "()") {
    co_await client.execute(ImapCommand("APPEND").string(std::move(mailbox)).raw(std::move(flags)).string(message));
  }

  // The order of these members matters: the authority and the server are built from paths below
  // dir_, and the server needs a certificate from ca_. They are destroyed in reverse, so the
  // directory goes last.
  TempDir dir_;
  TestCertificateAuthority ca_;
  DovecotServer dovecot_;
  std::vector<std::string> sent_;  // commands as logged, credentials redacted

  // Compares from just after the tag: "A5 UID EXPUNGE 3" starts with "UID EXPUNGE" but not with
  // "EXPUNGE". The move tests rely on that to tell the two commands apart.
  bool sentCommandStartingWith(const std::string& prefix) const {
    return std::any_of(sent_.begin(), sent_.end(), [&](const std::string& line) {
      auto blank = line.find(' ');
      return blank != std::string::npos && line.compare(blank + 1, prefix.size(), prefix) == 0;
    });
  }
};

// Returns the first match as a pointer into infos, valid while that vector is unchanged, or null.
// Subjects are compared in decoded form.
const ImapMessageInfo* bySubject(const std::vector<ImapMessageInfo>& infos, const std::string& subject) {
  for (const auto& info : infos)
    if (info.envelope && info.envelope->subject == subject) return &info;
  return nullptr;
}

TEST_F(ImapMessagesTest, ReadsSummariesAndDecodedBodiesWithoutSettingSeen) {
  struct Observed {
    std::vector<std::uint32_t> since, old;
    std::vector<ImapMessageInfo> infos, range, after;
    ImapDecodedMessage latin1, html, attachment;
  };
  auto o = runAwaitable([&](asio::any_io_executor ex) -> asio::awaitable<Observed> {
    Observed out;
    auto client = co_await loggedIn(ex);
    co_await append(*client, "INBOX", kPlain);
    co_await append(*client, "INBOX", kLatin1);
    co_await append(*client, "INBOX", kHtml);
    co_await append(*client, "INBOX", kAttachment);
    auto inbox = co_await client->select("INBOX");
    out.since = co_await client->searchUidsSince(2000, 1, 1);
    out.old = co_await client->searchUidsSince(2999, 1, 1);
    out.infos = co_await client->fetchMessageInfos(out.since);
    // 4294967295 is the highest 32-bit UID, so the range is open-ended. Starting at the second of
    // four UIDs, it must give three messages.
    out.range = co_await client->fetchMessageInfosInRange(out.since[1], 4294967295u);
    std::uint32_t uid = out.since[1];
    std::optional<std::string> raw = co_await client->fetchRawMessage(uid);
    out.latin1 = decodeMessage(raw.value_or(""));
    raw = co_await client->fetchRawMessage(out.since[2]);
    out.html = decodeMessage(raw.value_or(""));
    raw = co_await client->fetchRawMessage(out.since[3]);
    out.attachment = decodeMessage(raw.value_or(""));
    std::vector<std::uint32_t> one = {uid};
    // Reads the flags again after the body was fetched. Had the fetch marked the message as read,
    // \Seen would show up here.
    out.after = co_await client->fetchMessageInfos(one);
    // The mailbox was selected after the four appends, so its UIDNEXT is one above the last UID
    // found.
    EXPECT_EQ(inbox.uidNext, out.since.back() + 1);
    co_await client->disconnect();
    co_return out;
  });
  ASSERT_EQ(o.since.size(), 4u);
  EXPECT_TRUE(o.old.empty());
  ASSERT_EQ(o.infos.size(), 4u);
  EXPECT_EQ(o.range.size(), 3u);

  auto* latin1 = bySubject(o.infos, "Grüße aus Köln");
  ASSERT_NE(latin1, nullptr);
  EXPECT_EQ(latin1->envelope->from.at(0).text(), "Jürgen <j@example.test>");
  ASSERT_EQ(latin1->envelope->to.size(), 2u);
  EXPECT_EQ(latin1->envelope->cc.at(0).text(), "dave@example.test");
  EXPECT_EQ(latin1->envelope->inReplyTo, "<plain@example.test>");
  EXPECT_EQ(latin1->header("References"), "<plain@example.test>");
  EXPECT_EQ(latin1->header("X-Tolvanic-Snippet"), "Schöne Grüße");
  EXPECT_TRUE(latin1->internalDate.has_value());

  auto* report = bySubject(o.infos, "Report");
  ASSERT_NE(report, nullptr);
  // Two leaf parts are expected, the text and the PDF; the enclosing multipart is not counted.
  ASSERT_EQ(report->parts.size(), 2u);
  EXPECT_EQ(report->parts[1].disposition, "attachment");
  EXPECT_EQ(report->parts[1].fileName, "Résumé.pdf");

  EXPECT_EQ(o.latin1.textBody, "Schöne Grüße!\r\n");
  EXPECT_EQ(o.html.htmlBody, "<h1>Héllo</h1>");
  EXPECT_FALSE(o.html.textBody);
  EXPECT_EQ(o.attachment.textBody, "See attached.");
  ASSERT_EQ(o.attachment.attachments.size(), 1u);
  EXPECT_EQ(o.attachment.attachments[0].fileName, "Résumé.pdf");

  ASSERT_EQ(o.after.size(), 1u);
  EXPECT_FALSE(o.after[0].hasFlag("\\Seen"));
  // A new mailbox numbers its messages 1 to 4, and neighbouring UIDs are joined into one range
  // instead of being listed as 1,2,3,4.
  EXPECT_TRUE(sentCommandStartingWith("UID FETCH 1:4 ("));
}

// Another client's APPENDs reach an IDLE session as EXISTS events, one per message.
TEST_F(ImapMessagesTest, IdleReportsAppendsByAnotherClient) {
  auto exists = runAwaitable([&](asio::any_io_executor ex) -> asio::awaitable<std::vector<std::uint32_t>> {
    auto watcher = co_await loggedIn(ex);
    ImapIdleSettings idle;
    // Idling starts before the second client appends anything, so the first message already counts
    // as a change for the watcher.
    auto session = co_await ImapIdleSession::start(watcher, idle, kId);
    auto other = co_await loggedIn(ex);
    std::vector<std::uint32_t> counts;
    bool waiting = true;
    // The next message is appended only after the previous one was reported. Appended together,
    // they could be announced by a single EXISTS with the final count.
    for (int i = 0; i < 3 && waiting; ++i) {
      co_await append(*other, "INBOX", kPlain);
      for (;;) {
        CancellationSource deadline;
        asio::steady_timer timer(ex, std::chrono::seconds(20));
        // The handler keeps its own copy of the source because it may run after this round's
        // variables are gone. A cancelled timer calls it with an error code, which must not cancel
        // anything.
        timer.async_wait([deadline](std::error_code ec) mutable {
          if (!ec) deadline.cancel();
        });
        std::optional<ImapIdleEvent> event;
        try {
          event = co_await session->next(deadline.token());
        } catch (const CancellationError&) {
          // Nothing in time: the session is still ended below, and the comparison shows what came.
        }
        timer.cancel();
        if (!event) {
          waiting = false;
          break;
        }
        if (event->kind != ImapIdleEvent::Kind::exists) continue;
        counts.push_back(event->number);
        break;
      }
    }
    co_await session->end();
    co_await other->disconnect();
    co_await watcher->disconnect();
    co_return counts;
  });
  // EXISTS gives the size of the mailbox, not the number of new messages, so the counts rise.
  EXPECT_EQ(exists, (std::vector<std::uint32_t>{1, 2, 3}));
}

struct FolderCounts {
  std::uint32_t inbox = 0, archive = 0, trash = 0;
  bool archivedSeen = false;
  bool operator==(const FolderCounts&) const = default;
};

class ImapMoveTest : public ImapMessagesTest {
 protected:
  explicit ImapMoveTest(DovecotOptions options = {}) : ImapMessagesTest(std::move(options)) {}

  // Three messages go into INBOX, the first is moved to Archive and the second to Trash, and then
  // the folders are counted. Both move tests expect 1, 1, 1 and a kept \Seen flag, whichever
  // commands did the work.
  FolderCounts moveAndCount() {
    return runAwaitable([&](asio::any_io_executor ex) -> asio::awaitable<FolderCounts> {
      auto client = co_await loggedIn(ex);
      co_await append(*client, "INBOX", kPlain);
      co_await append(*client, "INBOX", kLatin1);
      // A plain EXPUNGE would remove this message too and leave INBOX with 0 messages instead of
      // 1.
      co_await append(*client, "INBOX", kHtml, "(\\Deleted)");  // another client's pending deletion
      co_await client->select("INBOX");
      auto uids = co_await client->searchUidsSince(2000, 1, 1);
      std::vector<std::string> seen = {"\\Seen"};
      co_await client->addFlags(uids[0], seen);
      co_await client->moveMessage(uids[0], "Archive");
      // UIDs do not shift when another message leaves the mailbox, so the second one found earlier
      // is still right after the first move.
      co_await client->moveMessage(uids[1], "Trash");
      FolderCounts counts;
      ImapSelectedMailbox selected = co_await client->select("INBOX");
      counts.inbox = selected.exists;
      selected = co_await client->select("Trash");
      counts.trash = selected.exists;
      selected = co_await client->select("Archive");
      counts.archive = selected.exists;
      // The fetch reads the selected mailbox, which is why Archive is selected last.
      auto archived = co_await client->fetchMessageInfosInRange(1, 4294967295u);
      counts.archivedSeen = archived.size() == 1 && archived[0].hasFlag("\\Seen");
      co_await client->disconnect();
      co_return counts;
    });
  }
};

TEST_F(ImapMoveTest, MovesWithMoveAndLeavesOtherDeletedMessages) {
  EXPECT_EQ(moveAndCount(), (FolderCounts{1, 1, 1, true}));
  EXPECT_TRUE(sentCommandStartingWith("UID MOVE"));
}

class ImapMoveWithoutMoveTest : public ImapMoveTest {
 protected:
  // The capability list leaves out MOVE but keeps UIDPLUS, so the client has to copy, flag and
  // then expunge by UID.
  ImapMoveWithoutMoveTest()
      : ImapMoveTest(
            DovecotOptions{.imapCapability = "IMAP4rev1 LITERAL+ SASL-IR ID NAMESPACE UIDPLUS SPECIAL-USE IDLE"}) {}
};

TEST_F(ImapMoveWithoutMoveTest, CopiesAndExpungesOnlyTheMovedMessage) {
  EXPECT_EQ(moveAndCount(), (FolderCounts{1, 1, 1, true}));
  EXPECT_FALSE(sentCommandStartingWith("UID MOVE"));
  EXPECT_TRUE(sentCommandStartingWith("UID COPY"));
  EXPECT_TRUE(sentCommandStartingWith("UID EXPUNGE"));
  EXPECT_FALSE(sentCommandStartingWith("EXPUNGE"));
}

}  // namespace
}  // namespace tolvanic
