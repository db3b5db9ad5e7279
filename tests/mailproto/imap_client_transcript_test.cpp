/*
 * Plays short IMAP sessions between the client and a scripted server, and checks both what the
 * client sends and how it ends. In the scripts, "C: " lines are what the client must send and "S:
 * " lines what the server answers; CLOSE and HANG end the connection or leave it silent. play()
 * runs a coroutine with a new client, returns the ImapError it ended with and checks that the
 * script was followed. playTimeout() does the same on a manual clock, so long time-outs pass
 * without waiting. The last test breaks an in-memory stream at successive points of a whole
 * session.
 */
#include "mailproto/imap_client.h"

#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/this_coro.hpp>

#include "async/manual_clock.h"
#include "imap_test_util.h"
#include "mailproto/smtp_sasl.h"
#include "recorded_summary_answer.h"
#include "stream_fault_sweep.h"
#include "support/scripted_peer.h"

namespace tolvanic {
namespace {

using namespace std::chrono_literals;

// Given to the login calls here, but it reaches the wire only where the script's capabilities
// after login include ID. The other scripts therefore have no ID line.
const ImapIdParameters kId = {{"name", "Tolvanic"}};

// The two-second limit runs in real time, so a client left waiting by a wrong script fails soon.
// Tests that need another limit change it through play()'s adjust argument or use the manual
// clock.
ImapConnectionSettings peerSettings(const TranscriptPeer& peer, ImapTransportMode mode = ImapTransportMode::plain) {
  ImapConnectionSettings s;
  s.host = "127.0.0.1";
  s.port = peer.port();
  s.mode = mode;
  s.tlsServerName = "imap.test";
  s.commandTimeout = 2s;
  return s;
}

// Builds the base64 answer the scripts expect. The literal is split after "\x01" because a hex
// escape takes as many hex digits as follow: joined to "auth", it would swallow the a and become
// the byte 0x1a.
std::string xoauth2(const std::string& user, const std::string& token) {
  return base64Encode("user=" + user +
                      "\x01"
                      "auth=Bearer " +
                      token + "\x01\x01");
}

using Body = std::function<asio::awaitable<void>(std::shared_ptr<ImapClient>)>;

// Runs `body` against a scripted peer; returns the ImapError it threw (if any) and checks the transcript was followed.
std::optional<ImapError> play(std::vector<std::string> transcripts, Body body,
                              ImapTransportMode mode = ImapTransportMode::plain,
                              std::function<void(ImapConnectionSettings&)> adjust = {}) {
  TranscriptPeer peer(std::move(transcripts));
  auto settings = peerSettings(peer, mode);
  // The adjustment has to come before the client is created, because the client is given these
  // settings at that point.
  if (adjust) adjust(settings);
  std::optional<ImapError> error;
  try {
    runAwaitable(
        [&](asio::any_io_executor ex) -> asio::awaitable<void> { co_await body(ImapClient::create(ex, settings)); });
  } catch (const ImapError& e) {
    error = e;
  }
  // An empty string means the script was followed to its end. This is checked after a failure as
  // well, so a test that expects an error still proves which commands were sent before it.
  EXPECT_EQ(peer.waitDone(), "");
  return error;
}

// Client and password are taken by value: the coroutine keeps its own copies while it is
// suspended, even when the caller passed a temporary.
asio::awaitable<void> loginAsUser(std::shared_ptr<ImapClient> client, std::string password = "pw") {
  co_await client->connect();
  co_await client->login("u", password, kId);
}

// Uses up tag A1, so scripts that go on from here start at A2. The completion lists the
// capabilities, which saves the client a CAPABILITY command; it lists neither ID nor LITERAL+.
const std::string kLoggedIn =
    "S: * OK [CAPABILITY IMAP4rev1 LITERAL+] ready\nC: A1 LOGIN \"u\" \"pw\"\nS: A1 OK [CAPABILITY IMAP4rev1] in\n";

// With SASL-IR the token goes out on the AUTHENTICATE line itself, without waiting for a
// continuation. The ID command follows because the capabilities in the completion still name it.
TEST(ImapClientTranscript, Xoauth2WithInitialResponseThenId) {
  auto error = play({"S: * OK [CAPABILITY IMAP4rev1 SASL-IR AUTH=XOAUTH2 ID] ready\n"
                     "C: A1 AUTHENTICATE XOAUTH2 " +
                     xoauth2("u@x.test", "tok") +
                     "\n"
                     "S: A1 OK [CAPABILITY IMAP4rev1 ID] done\n"
                     "C: A2 ID (\"name\" \"Tolvanic\")\n"
                     "S: * ID NIL\nS: A2 OK done\n"},
                    [](auto client) -> asio::awaitable<void> {
                      co_await client->connect();
                      co_await client->authenticateXOAuth2("u@x.test", "tok", kId);
                    });
  EXPECT_FALSE(error);
}

// Without SASL-IR the client must wait for the first "+" before it sends the token. The second "+"
// carries the server's error; the client has to answer it with an empty line, since the server
// sends its NO only after that. The detail is the text behind the bracketed code.
TEST(ImapClientTranscript, Xoauth2ErrorChallengeIsAnsweredEmptyThenFails) {
  auto error = play({"S: * OK [CAPABILITY IMAP4rev1 AUTH=XOAUTH2] ready\n"
                     "C: A1 AUTHENTICATE XOAUTH2\nS: + \n"
                     "C: " +
                     xoauth2("u", "expired") +
                     "\n"
                     "S: + eyJzdGF0dXMiOiI0MDEifQ==\nC: \n"
                     "S: A1 NO [AUTHENTICATIONFAILED] Invalid credentials\n"},
                    [](auto client) -> asio::awaitable<void> {
                      co_await client->connect();
                      co_await client->authenticateXOAuth2("u", "expired", kId);
                    });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), ImapErrorKind::authenticationFailed);
  EXPECT_EQ(error->detail(), "Invalid credentials");
}

// Quoted strings cannot carry the ä, so the password goes as a literal with its length in bytes:
// "pässword" has 8 characters but 9 bytes in UTF-8, hence {9}.
TEST(ImapClientTranscript, LoginSendsStringsQuotedOrAsLiterals) {
  // Synchronising literal: the password waits for the continuation request.
  EXPECT_FALSE(play({"S: * OK [CAPABILITY IMAP4rev1] ready\n"
                     "C: A1 LOGIN \"u\\\\\\\"x\" {9}\nS: + go\nC: pässword\nS: A1 OK [CAPABILITY IMAP4rev1] in\n"},
                    [](auto client) -> asio::awaitable<void> {
                      co_await client->connect();
                      // The user name is u, backslash, quote, x. It stays a quoted string, with a
                      // backslash put before each of the two special characters.
                      co_await client->login("u\\\"x", "pässword", kId);
                    }));
  // LITERAL+: no waiting.
  EXPECT_FALSE(play({"S: * OK [CAPABILITY IMAP4rev1 LITERAL+] ready\n"
                     "C: A1 LOGIN \"u\" {9+}\nC: pässword\nS: A1 OK [CAPABILITY IMAP4rev1] in\n"},
                    [](auto client) -> asio::awaitable<void> { co_await loginAsUser(client, "pässword"); }));
}

TEST(ImapClientTranscript, LoginDisabledIsAnAuthenticationFailureWithoutSendingTheSecret) {
  // The script goes straight from the greeting to LOGOUT. LOGOUT carrying tag A1 shows that no
  // LOGIN was sent before it.
  auto error = play({"S: * OK [CAPABILITY IMAP4rev1 STARTTLS LOGINDISABLED] ready\nC: A1 LOGOUT\n"},
                    [](auto client) -> asio::awaitable<void> {
                      co_await client->connect();
                      // The error is kept and thrown again later because co_await is not allowed
                      // inside a catch block, and the disconnect has to be awaited first.
                      std::optional<ImapError> failure;
                      try {
                        co_await client->login("u", "pw", kId);
                      } catch (const ImapError& e) {
                        failure = e;
                      }
                      co_await client->disconnect();
                      if (failure) throw *failure;
                    });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), ImapErrorKind::authenticationFailed);
}

TEST(ImapClientTranscript, IdValuesAreSentAsQuotedAscii) {
  EXPECT_FALSE(play({"S: * OK [CAPABILITY IMAP4rev1 ID] ready\nC: A1 LOGIN \"u\" \"pw\"\n"
                     "S: A1 OK [CAPABILITY IMAP4rev1 ID] in\n"
                     "C: A2 ID (\"name\" \"Tolvanic\" \"os-version\" \"Debian \\\"12\\\" ???x\")\nS: A2 OK\n"},
                    [](auto client) -> asio::awaitable<void> {
                      co_await client->connect();
                      ImapIdParameters id = {{"name", "Tolvanic"}, {"os-version", "Debian \"12\" \xc3\xa9\nx"}};
                      co_await client->login("u", "pw", id);
                    }));
}

TEST(ImapClientTranscript, RefusedIdFailsTheLogin) {
  // This login completion names no capabilities, so the client asks for them as A2 before it
  // decides on ID. The refusal then comes out of login() itself as a failed command, although the
  // password was accepted.
  auto error = play({"S: * OK [CAPABILITY IMAP4rev1 ID] ready\nC: A1 LOGIN \"u\" \"pw\"\nS: A1 OK in\n"
                     "C: A2 CAPABILITY\nS: * CAPABILITY IMAP4rev1 ID\nS: A2 OK\n"
                     "C: A3 ID (\"name\" \"Tolvanic\")\nS: A3 NO not today\n"},
                    [](auto client) -> asio::awaitable<void> { co_await loginAsUser(client); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), ImapErrorKind::commandFailed);
  EXPECT_EQ(error->detail(), "not today");
}

TEST(ImapClientTranscript, StartTlsIsRequiredWhenChosen) {
  // Shared by three cases in which the connection cannot be encrypted. The two scripts without a
  // "C: " line also show that the client sends nothing in the clear once it knows that.
  auto connectOnly = [](auto client) -> asio::awaitable<void> { co_await client->connect(); };
  auto notOffered = play({"S: * OK [CAPABILITY IMAP4rev1] ready\n"}, connectOnly, ImapTransportMode::startTls);
  ASSERT_TRUE(notOffered);
  EXPECT_EQ(notOffered->kind(), ImapErrorKind::tlsUnavailable);
  // A PREAUTH greeting means the session is already logged in, and STARTTLS is allowed only before
  // that. The offered capability therefore does not help.
  auto preauth = play({"S: * PREAUTH [CAPABILITY IMAP4rev1 STARTTLS] hi\n"}, connectOnly, ImapTransportMode::startTls);
  ASSERT_TRUE(preauth);
  EXPECT_EQ(preauth->kind(), ImapErrorKind::tlsUnavailable);
  auto refused = play({"S: * OK [CAPABILITY IMAP4rev1 STARTTLS] ready\nC: A1 STARTTLS\nS: A1 BAD no\n"}, connectOnly,
                      ImapTransportMode::startTls);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->kind(), ImapErrorKind::tlsUnavailable);
}

TEST(ImapClientTranscript, ConnectionLevelFailuresCloseTheConnection) {
  // What the server does after the NOOP, and the error the NOOP must give. An empty detail means
  // the text is not compared.
  struct Row {
    std::string afterCommand;
    ImapErrorKind kind;
    std::string detail;
  };
  // The last three rows are answers the client cannot place: a BYE whose bracket is not closed, a
  // completion for a tag that is not in use, and a continuation request nobody waits for. After
  // these it no longer knows where it stands in the stream, so the connection is given up.
  const std::vector<Row> rows = {
      {"S: * BYE going down\nCLOSE\n", ImapErrorKind::connectionClosed, "going down"},
      {"CLOSE\n", ImapErrorKind::connectionClosed, ""},
      {"S: * BYE [ALERT going\n", ImapErrorKind::parseError, ""},
      {"S: A9 OK wrong tag\n", ImapErrorKind::parseError, ""},
      {"S: + what\n", ImapErrorKind::parseError, ""},
  };
  // The first NOOP fails and is swallowed. The second must then report a closed connection,
  // whatever the first reported, and the script has no line for it, so it must not be sent.
  for (const auto& row : rows) {
    bool closedAfterwards = false;
    auto error = play(
        {kLoggedIn + "C: A2 NOOP\n" + row.afterCommand},
        [&](auto client) -> asio::awaitable<void> {
          co_await loginAsUser(client);
          try {
            co_await client->noop();
          } catch (const ImapError&) {
          }
          try {
            co_await client->noop();
          } catch (const ImapError& e) {
            closedAfterwards = e.kind() == ImapErrorKind::connectionClosed;
          }
          co_await client->noop();  // rethrows for the row check below
        },
        ImapTransportMode::plain, [](auto& s) { s.commandTimeout = 300ms; });
    ASSERT_TRUE(error) << row.afterCommand;
    EXPECT_TRUE(closedAfterwards) << row.afterCommand;
  }
  // The first failure's kind, row by row.
  for (const auto& row : rows) {
    // The loop above sees the error of its third call, not that of its first. The same scripts are
    // therefore run once more with a single NOOP.
    auto error = play(
        {kLoggedIn + "C: A2 NOOP\n" + row.afterCommand},
        [](auto client) -> asio::awaitable<void> {
          co_await loginAsUser(client);
          co_await client->noop();
        },
        ImapTransportMode::plain, [](auto& s) { s.commandTimeout = 300ms; });
    ASSERT_TRUE(error) << row.afterCommand;
    EXPECT_EQ(error->kind(), row.kind) << row.afterCommand;
    if (!row.detail.empty()) {
      EXPECT_EQ(error->detail(), row.detail);
    }
  }
}

// Servers send unasked data the parser cannot read; skipping it keeps the connection, whether it comes before,
// among or after a command's own responses.
TEST(ImapClientTranscript, UnreadableUnaskedResponsesAreSkipped) {
  // FETCH data has to be in parentheses, and here they are missing. No FETCH is running in this
  // script, so the line answers nothing the client asked for.
  const std::string hostile = "S: * 1 FETCH FLAGS ()\n";
  std::vector<std::string> log;
  ImapSelectedMailbox selected;
  auto error = play(
      {kLoggedIn + "C: A2 SELECT \"INBOX\"\n" + hostile + "S: * 2 EXISTS\nS: * OK [UIDVALIDITY 7] x\n" + hostile +
       "S: A2 OK [READ-WRITE] done\n" + hostile + "C: A3 NOOP\nS: * 3 EXISTS\n" + hostile + "S: A3 OK\n"},
      [&](auto client) -> asio::awaitable<void> {
        co_await loginAsUser(client);
        selected = co_await client->select("INBOX");
        co_await client->noop();
      },
      ImapTransportMode::plain, [&](auto& s) { s.wireLog = [&](std::string_view line) { log.emplace_back(line); }; });
  // The text after << is evaluated only if the check fails, so error->what() is not reached when
  // there is no error.
  EXPECT_FALSE(error) << error->what();
  EXPECT_EQ(selected.exists, 2u);
  EXPECT_EQ(selected.uidValidity, 7u);
  // Each skipped line leaves a note in the wire log. The unreadable line comes three times around
  // SELECT, before, among and after its responses, and once during NOOP, which makes four.
  auto notes = std::count_if(log.begin(), log.end(), [](const std::string& line) {
    return line.starts_with("!: skipped an unreadable response") && line.ends_with(": * 1 FETCH FLAGS ()");
  });
  EXPECT_EQ(notes, 4);
}

// What the running command reads, a completion, or a BYE that cannot be read still fails as a parse error.
TEST(ImapClientTranscript, UnreadableResponsesTheCommandNeedsFailIt) {
  struct Row {
    std::string command, answer;
    std::function<asio::awaitable<void>(std::shared_ptr<ImapClient>)> run;
  };
  // One row per kind of answer that may not be skipped: the FETCH data being waited for, a count
  // too large for 32 bits during SELECT, a BYE, and a completion with the right tag but an unknown
  // status.
  const std::vector<Row> rows = {
      {"C: A2 UID FETCH 1 (UID BODY.PEEK[])\n", "S: * 1 FETCH FLAGS ()\n",
       [](auto client) -> asio::awaitable<void> { co_await client->fetchRawMessage(1); }},
      {"C: A2 SELECT \"INBOX\"\n", "S: * 99999999999 EXISTS\n",
       [](auto client) -> asio::awaitable<void> { co_await client->select("INBOX"); }},
      {"C: A2 NOOP\n", "S: * BYE [ALERT going\n",
       [](auto client) -> asio::awaitable<void> { co_await client->noop(); }},
      {"C: A2 NOOP\n", "S: A2 MAYBE\n", [](auto client) -> asio::awaitable<void> { co_await client->noop(); }},
  };
  for (const auto& row : rows) {
    // HANG keeps the connection open after the bad line. The error must come from reading that
    // line, since a client that skipped it would end with a time-out instead.
    auto error = play({kLoggedIn + row.command + row.answer + "HANG\n"}, [&](auto client) -> asio::awaitable<void> {
      co_await loginAsUser(client);
      co_await row.run(client);
    });
    ASSERT_TRUE(error) << row.answer;
    EXPECT_EQ(error->kind(), ImapErrorKind::parseError) << row.answer << error->what();
  }
}

// "{5}" ending a status text is not a literal: the completion after it is read at once, not after a time-out.
TEST(ImapClientTranscript, StatusTextEndingInBracesDoesNotSwallowTheCompletion) {
  // Taken as a literal, {5} would swallow the next five bytes, which are exactly "A2 OK", and the
  // NOOP would go on waiting. The second completion ends in {3} itself, to cover the tagged line
  // too.
  auto error = play(
      {kLoggedIn + "C: A2 NOOP\nS: * OK hi {5}\nS: A2 OK done\nC: A3 NOOP\nS: A3 OK {3}\n"},
      [](auto client) -> asio::awaitable<void> {
        co_await loginAsUser(client);
        co_await client->noop();
        co_await client->noop();
      },
      ImapTransportMode::plain, [](auto& s) { s.commandTimeout = 30s; });
  EXPECT_FALSE(error) << error->what();
}

// SELECT keeps PERMANENTFLAGS; a flag the mailbox would not keep is refused without being sent.
TEST(ImapClientTranscript, FlagsTheMailboxDoesNotKeepAreRefusedBeforeSending) {
  ImapSelectedMailbox selected;
  std::optional<ImapErrorKind> refused;
  auto error = play({kLoggedIn + "C: A2 SELECT \"INBOX\"\nS: * FLAGS (\\Seen \\Deleted \\Flagged $Junk)\n"
                                 "S: * OK [PERMANENTFLAGS (\\Seen \\Deleted \\*)] Limited\nS: A2 OK [READ-WRITE] done\n"
                                 "C: A3 UID STORE 5 +FLAGS (\\Seen $Junk)\nS: A3 OK\n"},
                    [&](auto client) -> asio::awaitable<void> {
                      co_await loginAsUser(client);
                      selected = co_await client->select("INBOX");
                      // \Flagged is listed in FLAGS but not in PERMANENTFLAGS, so it would be lost
                      // after the session. One such flag refuses the whole call, even though \Seen
                      // could be kept.
                      std::vector<std::string> notKept = {"\\Seen", "\\Flagged"};
                      std::vector<std::string> kept = {"\\Seen", "$Junk"};
                      try {
                        co_await client->addFlags(5, notKept);
                      } catch (const ImapError& e) {
                        refused = e.kind();
                      }
                      // This STORE goes out as A3, the tag right after SELECT, so the refused call
                      // used neither a tag nor the wire. $Junk is accepted because \* allows new
                      // keywords.
                      co_await client->addFlags(5, kept);
                    });
  EXPECT_FALSE(error) << error->what();
  EXPECT_EQ(refused, ImapErrorKind::unsupported);
  EXPECT_EQ(selected.permanentFlags, (std::vector<std::string>{"\\Seen", "\\Deleted", "\\*"}));
}

TEST(ImapSelectedMailbox, AllowsOnlyPermanentFlags) {
  using Flags = std::optional<std::vector<std::string>>;
  using List = std::vector<std::string>;
  // A flag, the permanent flags of the mailbox and whether the flag may be set. A missing list and
  // an empty one mean opposite things: without a list a flag is allowed, with an empty one it is
  // refused. System flags are compared without regard to case.
  struct Row {
    Flags permanent;
    std::string flag;
    bool allowed;
  };
  const std::vector<Row> rows = {
      {std::nullopt, "\\Flagged", true},  // not announced: everything may be kept
      {List{}, "\\Seen", false},          // read-only mailboxes announce "()"
      {List{"\\Seen"}, "\\seen", true},
      {List{"\\Seen"}, "$Junk", false},
      {List{"\\Seen", "\\*"}, "$Junk", true},
      {List{"\\Seen", "\\*"}, "\\Flagged", false},  // "\\*" lets keywords be created, not system flags
  };
  for (const auto& row : rows) {
    ImapSelectedMailbox mailbox;
    mailbox.permanentFlags = row.permanent;
    EXPECT_EQ(mailbox.allowsFlag(row.flag), row.allowed) << row.flag;
  }
}

TEST(ImapClientTranscript, ConcurrentCommandsGoOutOneAtATimeInCallOrder) {
  using namespace asio::experimental::awaitable_operators;
  std::vector<std::string> completed;
  auto error =
      play({kLoggedIn + "C: A2 NOOP\nS: * 3 EXISTS\nS: A2 OK\nC: A3 SELECT \"INBOX\"\n"
                        "S: * 3 EXISTS\nS: * OK [UIDVALIDITY 7] x\nS: * OK [UIDNEXT 9] x\nS: A3 OK [READ-WRITE] x\n"},
           [&](auto client) -> asio::awaitable<void> {
             co_await loginAsUser(client);
             // Both lambdas are named variables because a coroutine lambda reads its captures from
             // the lambda object, which must live until the coroutine has ended.
             auto first = [&]() -> asio::awaitable<void> {
               co_await client->noop();
               completed.push_back("noop");
             };
             auto second = [&]() -> asio::awaitable<void> {
               auto selected = co_await client->select("INBOX");
               EXPECT_EQ(selected, (ImapSelectedMailbox{3, 7, 9, {}, false}));
               completed.push_back("select");
             };
             // Starts both calls together, so SELECT is asked for while the NOOP is still
             // unanswered. The script accepts A3 only after "A2 OK", which shows that the second
             // command waits its turn.
             co_await (first() && second());
           });
  EXPECT_FALSE(error);
  EXPECT_EQ(completed, (std::vector<std::string>{"noop", "select"}));
}

TEST(ImapClientTranscript, FurtherConnectionsAuthenticateWithAFreshToken) {
  const std::string greeting = "S: * OK [CAPABILITY IMAP4rev1 SASL-IR AUTH=XOAUTH2] ready\n";
  int calls = 0;
  // Each script serves one connection, in the order they are opened. Tags count from A1 again on
  // the second one.
  auto error = play(
      {greeting + "C: A1 AUTHENTICATE XOAUTH2 " + xoauth2("u", "first") + "\nS: A1 OK [CAPABILITY IMAP4rev1] ok\n",
       greeting + "C: A1 AUTHENTICATE XOAUTH2 " + xoauth2("u", "fresh-1") + "\nS: A1 OK [CAPABILITY IMAP4rev1] ok\n"},
      [&](auto client) -> asio::awaitable<void> {
        co_await client->connect();
        co_await client->authenticateXOAuth2("u", "first", kId);
        // The source is asked when another connection is opened, not when it is registered, so the
        // first token is not used twice. One further connection makes one call and yields
        // "fresh-1".
        client->registerReauthenticationSource("u", [&](CancellationToken) -> asio::awaitable<std::string> {
          co_return "fresh-" + std::to_string(++calls);
        });
        auto second = co_await client->openAuthenticatedConnection(kId);
        EXPECT_TRUE(second->isOpen());
      });
  EXPECT_FALSE(error);
  EXPECT_EQ(calls, 1);
}

TEST(ImapClientTranscript, FetchKeepsOnlyRequestedAnswers) {
  std::vector<ImapMessageInfo> infos;
  // Four answers arrive and one counts. UID 5 has flags but no envelope, so it is not a full
  // summary; UID 9 was not asked for; the third has no UID to match; UID 7 is complete.
  auto error =
      play({kLoggedIn + "C: A2 UID FETCH 5,7 (UID FLAGS INTERNALDATE ENVELOPE BODYSTRUCTURE "
                        "BODY.PEEK[HEADER.FIELDS (REFERENCES X-TOLVANIC-SNIPPET)])\n"
                        "S: * 1 FETCH (FLAGS (\\Seen) UID 5)\n"
                        "S: * 2 FETCH (UID 9 ENVELOPE (NIL \"nine\" NIL NIL NIL NIL NIL NIL NIL NIL))\n"
                        "S: * 3 FETCH (ENVELOPE (NIL \"no uid\" NIL NIL NIL NIL NIL NIL NIL NIL))\n"
                        "S: * 4 FETCH (UID 7 FLAGS () ENVELOPE (NIL \"seven\" NIL NIL NIL NIL NIL NIL NIL NIL))\n"
                        "S: A2 OK done\n"},
           [&](auto client) -> asio::awaitable<void> {
             co_await loginAsUser(client);
             // Given out of order on purpose: the command must list them sorted, as 5,7.
             std::vector<std::uint32_t> uids = {7, 5};
             infos = co_await client->fetchMessageInfos(uids);
           });
  EXPECT_FALSE(error);
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos[0].envelope->subject, "seven");
}

// The recorded answer in one burst: summaries are made as it streams in, equal to the batch results, and only the
// UIDs asked for count.
TEST(ImapClientTranscript, StreamedSummariesOfARecordedAnswer) {
  std::string script = kLoggedIn +
                       "C: A2 UID FETCH 101:200 (UID FLAGS INTERNALDATE ENVELOPE BODYSTRUCTURE "
                       "BODY.PEEK[HEADER.FIELDS (REFERENCES X-TOLVANIC-SNIPPET)])\n";
  const std::string recorded = recordedSummaryAnswer();
  std::string_view answer = recorded;
  // Splits the recording at CRLF and turns each line into an "S+ " script line, the form used for
  // sending it in one burst. The two bytes are dropped because the script has its own line ends.
  while (!answer.empty()) {
    const auto end = answer.find("\r\n");
    script += "S+ " + std::string(answer.substr(0, end)) + "\n";
    answer.remove_prefix(end + 2);
  }
  script += "S: A2 OK done\n";
  std::vector<ImapMessageInfo> infos;
  auto error = play({script}, [&](auto client) -> asio::awaitable<void> {
    co_await loginAsUser(client);
    infos = co_await client->fetchMessageInfosInRange(101, 200);
  });
  EXPECT_FALSE(error) << error->what();
  EXPECT_EQ(infos, recordedSummaries());
}

// The items asked for in a summary fetch, as they must appear on the wire. The batch scripts below
// put a tag and a UID set before them.
const std::string kSummaryItems =
    "(UID FLAGS INTERNALDATE ENVELOPE BODYSTRUCTURE BODY.PEEK[HEADER.FIELDS (REFERENCES X-TOLVANIC-SNIPPET)])";

// The shortest answer that counts as a summary: an envelope has ten fields, and here all but the
// subject are NIL. UID 4 gets the subject "m4", so a test can see which batch it was handed to.
std::string summaryAnswer(int sequence, int uid) {
  return "S: * " + std::to_string(sequence) + " FETCH (UID " + std::to_string(uid) + " ENVELOPE (NIL \"m" +
         std::to_string(uid) + "\" NIL NIL NIL NIL NIL NIL NIL NIL))\n";
}

using Batches = std::vector<std::vector<std::uint32_t>>;

// Each batch handed over as (index, subjects).
std::vector<std::pair<std::size_t, std::vector<std::string>>> fetchedBatches(const std::vector<std::string>& script,
                                                                             Batches batches,
                                                                             std::optional<ImapError>& error) {
  // Entries are added as the client hands over a batch, so their order is the order of delivery
  // and a batch that was held back has no entry.
  std::vector<std::pair<std::size_t, std::vector<std::string>>> handed;
  error = play(script, [&](auto client) -> asio::awaitable<void> {
    co_await loginAsUser(client);
    std::function<void(std::size_t, std::vector<ImapMessageInfo>)> take = [&](std::size_t i,
                                                                              std::vector<ImapMessageInfo> infos) {
      auto& subjects = handed.emplace_back(i, std::vector<std::string>{}).second;
      for (const auto& info : infos) subjects.push_back(info.envelope->subject.value_or(""));
    };
    const CancellationToken never;
    std::optional<ImapError> refused;
    // The error is set aside so that the NOOP below runs after a refusal too. It is thrown again
    // afterwards, which puts it into the caller's error.
    try {
      co_await client->fetchMessageInfoBatches(std::move(batches), std::move(take), never);
    } catch (const ImapError& e) {
      refused = e;
    }
    co_await client->noop();  // the connection is still in step
    if (refused) throw *refused;
  });
  return handed;
}

// The server never waits for the next batch's command: three are on the wire before the first is answered, and each
// completion lets one more go. An answer counts for the batch of its UID, even when it comes early, and unasked
// answers (a flag change of another UID) count for none.
TEST(ImapClientTranscript, BatchFetchesArePipelinedThreeDeep) {
  std::optional<ImapError> error;
  // The first batch is given as {2, 1} and sent as 1:2. The answer for UID 4 arrives before A2 is
  // complete and is kept for the second batch; UID 30 belongs to none. A5 may go out only after
  // "A2 OK", when one of the three places is free.
  const auto handed = fetchedBatches(
      {kLoggedIn + "C: A2 UID FETCH 1:2 " + kSummaryItems + "\nC: A3 UID FETCH 4 " + kSummaryItems +
       "\nC: A4 UID FETCH 6 " + kSummaryItems + "\n" + summaryAnswer(1, 1) + summaryAnswer(2, 2) + summaryAnswer(3, 4) +
       "S: * 9 FETCH (UID 30 FLAGS (\\Seen))\nS: A2 OK done\nC: A5 UID FETCH 8 " + kSummaryItems + "\nS: A3 OK done\n" +
       summaryAnswer(4, 6) + "S: A4 OK done\n" + summaryAnswer(5, 8) + "S: A5 OK done\nC: A6 NOOP\nS: A6 OK done\n"},
      {{2, 1}, {4}, {6}, {8}}, error);
  EXPECT_FALSE(error) << error->what();
  using Handed = std::vector<std::pair<std::size_t, std::vector<std::string>>>;
  EXPECT_EQ(handed, (Handed{{0, {"m1", "m2"}}, {1, {"m4"}}, {2, {"m6"}}, {3, {"m8"}}}));
}

// A refused batch stops the sending; the answers of the commands already sent are read, so the connection stays in
// step, and the batches after the refused one are not handed over.
TEST(ImapClientTranscript, ARefusedBatchFetchReadsWhatWasSentAndKeepsTheConnection) {
  std::optional<ImapError> error;
  // When A3 is refused, A4 and A5 are already on the wire, as the completion of A2 let the fourth
  // batch go. Both completions must be read before the NOOP, or they would be taken for its
  // answer. The summary of UID 3 is read but not handed over.
  const auto handed =
      fetchedBatches({kLoggedIn + "C: A2 UID FETCH 1 " + kSummaryItems + "\nC: A3 UID FETCH 2 " + kSummaryItems +
                      "\nC: A4 UID FETCH 3 " + kSummaryItems + "\n" + summaryAnswer(1, 1) +
                      "S: A2 OK done\nC: A5 UID FETCH 4 " + kSummaryItems + "\nS: A3 NO [SERVERBUG] no\n" +
                      summaryAnswer(3, 3) + "S: A4 OK done\nS: A5 OK done\n" + "C: A6 NOOP\nS: A6 OK done\n"},
                     {{1}, {2}, {3}, {4}}, error);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), ImapErrorKind::commandFailed);
  using Handed = std::vector<std::pair<std::size_t, std::vector<std::string>>>;
  EXPECT_EQ(handed, (Handed{{0, {"m1"}}}));
}

TEST(ImapClientTranscript, MoveFallsBackToCopyDeleteExpunge) {
  // The %s is replaced with the capabilities under test. They stand in the login completion, not
  // in the greeting, so the client has to go by the newer list when it chooses how to move.
  const std::string login = "C: A1 LOGIN \"u\" \"pw\"\nS: A1 OK [CAPABILITY IMAP4rev1 %s] in\n";
  auto script = [&](const std::string& capabilities, const std::string& commands) {
    std::string l = login;
    l.replace(l.find("%s"), 2, capabilities);
    return "S: * OK [CAPABILITY IMAP4rev1] ready\n" + l + commands;
  };
  auto move = [](auto client) -> asio::awaitable<void> {
    co_await loginAsUser(client);
    co_await client->moveMessage(4, "Trash");
  };
  EXPECT_FALSE(play({script("MOVE", "C: A2 UID MOVE 4 \"Trash\"\nS: A2 OK\n")}, move));
  EXPECT_FALSE(play({script("UIDPLUS",
                            "C: A2 UID COPY 4 \"Trash\"\nS: A2 OK\n"
                            "C: A3 UID STORE 4 +FLAGS.SILENT (\\Deleted)\nS: A3 OK\n"
                            "C: A4 UID EXPUNGE 4\nS: * 2 EXPUNGE\nS: A4 OK\n")},
                    move));
  // Neither MOVE nor UIDPLUS: EXPUNGE only when the moved message is the only one flagged \Deleted.
  const std::string copied =
      "C: A2 UID COPY 4 \"Trash\"\nS: A2 OK\n"
      "C: A3 UID STORE 4 +FLAGS.SILENT (\\Deleted)\nS: A3 OK\n"
      "C: A4 UID SEARCH DELETED\n";
  EXPECT_FALSE(play({script("X-NONE", copied + "S: * SEARCH 4\nS: A4 OK\nC: A5 EXPUNGE\nS: A5 OK\n")}, move));
  // Another client's \Deleted messages (or an answer that does not name ours) keep us from expunging: the next
  // command after the move is the NOOP.
  auto moveThenNoop = [](auto client) -> asio::awaitable<void> {
    co_await loginAsUser(client);
    co_await client->moveMessage(4, "Trash");
    co_await client->noop();
  };
  // In the first answer 2 and 9 belong to others. In the second the UIDs are spread over two
  // lines, which must be read together: going by the first line alone, 4 would look like the only
  // one. The third does not name the moved message at all.
  for (const std::string answer : {"S: * SEARCH 2 4 9\n", "S: * SEARCH 4\nS: * SEARCH 6\n", "S: * SEARCH\n"})
    EXPECT_FALSE(play({script("X-NONE", copied + answer + "S: A4 OK\nC: A5 NOOP\nS: A5 OK\n")}, moveThenNoop))
        << answer;
}

// The peer vanishes after each step of a login and SELECT in turn: every run ends exactly once, with success only
// for the complete script and a connection-level error otherwise, never a hang.
TEST(ImapClientTranscript, FailureAtEveryStepEndsCleanly) {
  const std::vector<std::string> steps = {"S: * OK [CAPABILITY IMAP4rev1 LITERAL+ ID] ready",
                                          "C: A1 LOGIN \"u\" \"pw\"",
                                          "S: A1 OK [CAPABILITY IMAP4rev1 ID] in",
                                          "C: A2 ID (\"name\" \"Tolvanic\")",
                                          "S: * ID NIL",
                                          "S: A2 OK",
                                          "C: A3 SELECT \"INBOX\"",
                                          "S: * 2 EXISTS",
                                          "S: * OK [UIDVALIDITY 1] x",
                                          "S: A3 OK x"};
  // Runs from a cut of 0, where the server closes without a greeting, up to the full script, so
  // ten steps make eleven runs. A cut after a "C: " line means that the command is read but not
  // answered.
  for (std::size_t cut = 0; cut <= steps.size(); ++cut) {
    std::string script;
    for (std::size_t i = 0; i < cut; ++i) script += steps[i] + "\n";
    script += "CLOSE\n";
    // Counted on the way out by error and by success, so a coroutine that ended twice or not at
    // all would not give 1.
    int completions = 0;
    auto error = play({script}, [&](auto client) -> asio::awaitable<void> {
      try {
        co_await loginAsUser(client);
        co_await client->select("INBOX");
      } catch (...) {
        ++completions;
        throw;
      }
      ++completions;
    });
    EXPECT_EQ(completions, 1) << "cut after " << cut;
    if (cut == steps.size()) {
      EXPECT_FALSE(error);
    } else {
      ASSERT_TRUE(error) << "cut after " << cut;
      EXPECT_TRUE(error->isConnectivity()) << "cut after " << cut << ": " << error->what();
    }
  }
}

// Runs `body` against a peer playing `transcript` on the manual clock, through one time-out of `limit` (see
// expireTimeout); returns the ImapError it ended with.
// `stalledAt`, when not empty, is the client line the peer leaves unanswered.
std::optional<ImapError> playTimeout(ManualClock& clock, const std::string& transcript, std::chrono::nanoseconds limit,
                                     Body body, std::initializer_list<std::chrono::nanoseconds> alsoArmed = {},
                                     const std::string& stalledAt = "") {
  TranscriptPeer peer({transcript});
  auto settings = peerSettings(peer);
  // With the manual clock as sleeper, the client's time-outs pass only when the test moves the
  // clock.
  settings.sleeper = &clock;
  // The three limits differ so that a test can tell which of them ran out: 7 seconds can only be
  // the greeting, 11 only a command.
  settings.connectTimeout = 5s;
  settings.greetingTimeout = 7s;
  settings.commandTimeout = 11s;
  auto error = expireTimeout(
      clock, limit,
      [&](asio::any_io_executor ex) -> asio::awaitable<void> { co_await body(ImapClient::create(ex, settings)); },
      alsoArmed,
      [&] {
        // The clock must not move before the command is on the wire. Otherwise the limit could run
        // out in an earlier step, such as the login, and the test would measure the wrong wait.
        if (!stalledAt.empty()) waitUntilReceived(peer, stalledAt);
      });
  EXPECT_EQ(peer.waitDone(), "");
  // No error is a valid result too, as for a disconnect that gives up quietly. An exception that
  // is not an ImapError passes through to the test.
  if (!error) return std::nullopt;
  try {
    std::rethrow_exception(error);
  } catch (const ImapError& e) {
    return e;
  }
}

// A command watches for silence, not for its length: data that arrives within the limit keeps it waiting, and the
// command fails once a full limit passes with nothing.
TEST(ImapClientTranscript, ACommandTimesOutAfterAFullSilenceNotAfterItsLength) {
  ManualClock clock;
  TranscriptPeer peer({kLoggedIn + "C: A2 NOOP\nS: * 1 EXISTS\nHANG\n"});
  auto settings = peerSettings(peer);
  settings.sleeper = &clock;
  settings.commandTimeout = 11s;
  // Set when the client logs the untagged line, which tells the test that the data has arrived.
  // The script sends it once, as a promise can be fulfilled only once.
  std::promise<void> heard;
  settings.wireLog = [&](std::string_view line) {
    if (line == "S: * 1 EXISTS") heard.set_value();
  };
  // Declared after the objects the coroutine uses, so the loop is destroyed before them.
  EventLoopThread loop;
  auto body = [&]() -> asio::awaitable<void> {
    auto client = ImapClient::create(loop.executor(), settings);
    co_await loginAsUser(client);
    co_await client->noop();
  };
  auto outcome = startOn(loop.executor(), body);
  ASSERT_EQ(heard.get_future().wait_for(10s), std::future_status::ready);
  // Waits until the client has set its 11-second limit on the clock. Moving the clock earlier
  // would not count towards that limit.
  ASSERT_TRUE(clock.waitForSleepDueIn(11s));
  clock.advance(11s);  // something arrived meanwhile: the time-out looks again rather than failing
  // A new wait of the full 11 seconds shows that the first one did not end the command. It fails
  // in the end 22 seconds after it began on this clock, with 11 seconds of silence behind it.
  EXPECT_TRUE(clock.waitForSleepDueIn(11s));
  clock.advance(11s);
  ASSERT_EQ(outcome.wait_for(10s), std::future_status::ready);
  try {
    outcome.get();
    ADD_FAILURE() << "the command did not time out";
  } catch (const ImapError& e) {
    EXPECT_EQ(e.kind(), ImapErrorKind::timedOut);
  }
}

TEST(ImapClientTranscript, GreetingAndCommandsTimeOutAfterTheirFullTime) {
  ManualClock clock;
  // The peer says nothing at all, so the greeting limit of 7 seconds ends connect().
  auto greeting =
      playTimeout(clock, "HANG\n", 7s, [](auto client) -> asio::awaitable<void> { co_await client->connect(); });
  ASSERT_TRUE(greeting);
  EXPECT_EQ(greeting->kind(), ImapErrorKind::timedOut);

  bool closedAfterwards = false;
  auto command = playTimeout(
      clock, kLoggedIn + "C: A2 NOOP\nHANG\n", 11s,
      [&](auto client) -> asio::awaitable<void> {
        co_await loginAsUser(client);
        // Keeps the time-out while the second NOOP is tried, then hands it to playTimeout. The
        // second call must fail at once: the clock is moved for one limit only, so a call that
        // waited again would not end.
        std::exception_ptr first;
        try {
          co_await client->noop();
        } catch (const ImapError&) {
          first = std::current_exception();
        }
        try {
          co_await client->noop();
        } catch (const ImapError& e) {
          closedAfterwards = e.kind() == ImapErrorKind::connectionClosed;
        }
        if (first) std::rethrow_exception(first);
      },
      {}, "A2 NOOP");
  ASSERT_TRUE(command);
  EXPECT_EQ(command->kind(), ImapErrorKind::timedOut);
  EXPECT_TRUE(closedAfterwards);
}

// Closing a connection whose peer went silent (a proxy node that froze under it) waits for the answer to LOGOUT a
// short while, not a command's full time-out: whoever replaces the connection is held no longer.
TEST(ImapClientTranscript, DisconnectWaitsForASilentPeersGoodbyeOnlyAShortWhile) {
  ManualClock clock;
  // The limit that runs out is the goodbye wait, not the 11 seconds a command may take. The
  // missing answer is not an error for the caller, as the connection is being closed anyway.
  auto error = playTimeout(
      clock, kLoggedIn + "C: A2 LOGOUT\nHANG\n", ImapConnection::kGoodbyeWait,
      [](auto client) -> asio::awaitable<void> {
        co_await loginAsUser(client);
        co_await client->disconnect();
      },
      {}, "A2 LOGOUT");
  EXPECT_FALSE(error);
}

TEST(ImapClientTranscript, QueuedCommandLeavesTheQueueWhenCancelled) {
  bool queuedCancelled = false;
  ManualClock clock;
  // The queued command is cancelled 1 s into the 11 s the hanging one may take.
  auto error = playTimeout(
      clock, kLoggedIn + "C: A2 NOOP\nHANG\n", 11s,
      [&](auto client) -> asio::awaitable<void> {
        using namespace asio::experimental::awaitable_operators;
        co_await loginAsUser(client);
        CancellationSource source;
        // Started first, so its NOOP takes the wire and the second one has to queue.
        auto hanging = [&]() -> asio::awaitable<void> { co_await client->noop(); };
        auto queued = [&]() -> asio::awaitable<void> {
          try {
            // The script has no line for this NOOP. If cancelling it left it in the queue and it
            // were sent later, the script check would fail.
            co_await client->noop(source.token());
          } catch (const CancellationError&) {
            queuedCancelled = true;
          }
        };
        // Sleeps on the same manual clock as the time-outs. That is why playTimeout is told of the
        // extra one-second wait: both have to be set before the clock moves.
        auto cancelSoon = [&]() -> asio::awaitable<void> {
          const CancellationToken never;
          co_await clock.sleep(1s, never);
          source.cancel();
        };
        co_await (hanging() && queued() && cancelSoon());
      },
      {1s}, "A2 NOOP");
  EXPECT_TRUE(queuedCancelled);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), ImapErrorKind::timedOut);  // the command on the wire still ends by itself
}

TEST(ImapClientTranscript, WireLogRedactsCredentials) {
  std::vector<std::string> log;
  play(
      {kLoggedIn}, [](auto client) -> asio::awaitable<void> { co_await loginAsUser(client); }, ImapTransportMode::plain,
      [&](auto& s) { s.wireLog = [&](std::string_view line) { log.emplace_back(line); }; });
  ASSERT_GE(log.size(), 3u);
  // Entry 0 is the greeting and entry 1 the LOGIN command. Tag and command stay readable, while
  // the user name is hidden as well as the password.
  EXPECT_EQ(log[1], "C: A1 LOGIN <redacted> <redacted>");
  for (const auto& line : log) EXPECT_EQ(line.find("pw"), std::string::npos) << line;
}

// One summary of the session below: its header fields come as a literal, sent line by line.
std::string summaryAnswer(int uid) {
  const std::string n = std::to_string(uid);
  // The length announced for the literal counts these bytes with their line ends. For UID 1 that
  // is 31 for the first line, 28 for the second and 2 for the blank line, so {61}.
  const std::string fields = "References: <p" + n + "@example.test>\r\nX-Tolvanic-Snippet: note " + n + "\r\n\r\n";
  std::string answer =
      "S: * " + n + " FETCH (UID " + n +
      " FLAGS (\\Seen) INTERNALDATE \"14-Dec-2026 08:27:00 +0100\" ENVELOPE (\"Mon, 14 Dec 2026 "
      "08:00:00 +0100\" \"Subject " +
      n +
      "\" ((NIL NIL \"alice\" \"example.test\")) NIL NIL ((NIL NIL \"bob\" \"example.test\")) NIL NIL "
      "NIL \"<m" +
      n +
      "@example.test>\") BODYSTRUCTURE (\"text\" \"plain\" (\"charset\" \"utf-8\") NIL NIL \"7bit\" 12 1 "
      "NIL NIL NIL NIL) BODY[HEADER.FIELDS (REFERENCES X-TOLVANIC-SNIPPET)] {" +
      std::to_string(fields.size()) + "}\n";
  // Writes the literal as script lines without their CRLF. The blank line that ends the header
  // becomes an empty "S: " line and must not be left out, or the literal would be two bytes short.
  for (std::string_view rest = fields; !rest.empty();) {
    const auto end = rest.find("\r\n");
    answer += "S: " + std::string(rest.substr(0, end)) + "\n";
    rest.remove_prefix(end + 2);
  }
  // The bracket closes the FETCH list, which goes on after the literal.
  return answer + "S: )\n";
}

// A whole session over a stream that breaks at each read and at each write in turn: the call the break hits fails
// as a closed connection, never as a time-out or something unknown, the later ones fail at once, and nothing waits
// on (the clock never moves, so a call waiting for a time-out is caught as a hang).
TEST(ImapClientTranscript, AStreamBrokenAtAnyReadOrWriteFailsOneCallAsClosed) {
  // The greeting names no capabilities, so the session starts with a CAPABILITY command and the
  // login is A2. That adds one more exchange in which the stream can break.
  const auto script = ScriptedPeer::transcript(
      "S: * OK ready\n"
      "C: A1 CAPABILITY\nS: * CAPABILITY IMAP4rev1 ID\nS: A1 OK done\n"
      "C: A2 LOGIN \"u\" \"pw\"\nS: A2 OK [CAPABILITY IMAP4rev1] in\n"
      "C: A3 SELECT \"INBOX\"\nS: * 3 EXISTS\nS: * FLAGS (\\Seen)\nS: * OK [UIDVALIDITY 7] v\nS: * OK [UIDNEXT 4] n\n"
      "S: A3 OK [READ-WRITE] selected\n"
      "C: A4 UID FETCH 1:3 (UID FLAGS INTERNALDATE ENVELOPE BODYSTRUCTURE "
      "BODY.PEEK[HEADER.FIELDS (REFERENCES X-TOLVANIC-SNIPPET)])\n" +
      summaryAnswer(1) + summaryAnswer(2) + summaryAnswer(3) +
      "S: A4 OK done\n"
      "C: A5 LOGOUT\nS: * BYE logging out\nS: A5 OK done\n");
  // Builds a new client for a run and lists the calls to make in order. Each call holds the client
  // by shared pointer, so it stays alive after this function has returned.
  auto factory = [](asio::any_io_executor executor, MailStreamOpener opener, Sleeper& clock) {
    ImapConnectionSettings settings;
    settings.mode = ImapTransportMode::plain;
    useMemoryStream(settings, std::move(opener), clock, "imap.test");
    auto client = ImapClient::create(executor, settings);
    return std::vector<SessionCall>{
        {"connect", [client] { return client->connect(); }},
        {"login", [client] { return client->login("u", "pw", kId); }},
        {"select",
         [client]() -> asio::awaitable<void> {
           auto selected = co_await client->select("INBOX");
           EXPECT_EQ(selected.exists, 3u);
         }},
        {"fetch",
         [client]() -> asio::awaitable<void> {
           std::vector<std::uint32_t> uids = {1, 2, 3};
           auto infos = co_await client->fetchMessageInfos(uids);
           // A break in the middle of the answer must make the fetch fail. Returning the one or
           // two summaries that had arrived would look like a complete result, and the caller
           // would miss messages.
           EXPECT_EQ(infos.size(), 3u) << "a summary answer cut short passed as complete";
           if (infos.size() == 3 && infos[2].envelope) {
             EXPECT_EQ(infos[2].envelope->subject, "Subject 3");
           }
         }},
        {"disconnect", [client] { return client->disconnect(); }, true},
    };
  };
  // Judges the error of a call that failed. An ImapError of another kind, such as a time-out,
  // fails the test, and so does an exception of another type, for instance a stream error that was
  // not translated.
  sweepStreamFaults(script, factory, [](const std::exception_ptr& error, bool) {
    try {
      std::rethrow_exception(error);
    } catch (const ImapError& e) {
      EXPECT_EQ(e.kind(), ImapErrorKind::connectionClosed) << e.what();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "not an ImapError: " << e.what();
    }
  });
}

}  // namespace
}  // namespace tolvanic
