/*
 * Plays scripted server conversations to an IMAP client and checks which events its idle session
 * delivers. Each transcript serves one connection in order: the first belongs to the client that
 * logs in, the later ones to the connections the idle session opens for itself. The harness runs
 * the client and session on an event loop thread, while the test thread pulls events one by one
 * and moves a manual clock, so renewals, time-outs and reconnect waits pass without real delays.
 */
#include "mailproto/imap_idle.h"

#include <gtest/gtest.h>

#include <future>

#include "async/manual_clock.h"
#include "support/event_loop_thread.h"
#include "support/run_coroutine.h"
#include "support/scripted_peer.h"

namespace tolvanic {
namespace {

using namespace std::chrono_literals;
using Kind = ImapIdleEvent::Kind;

const std::string kPrimary =
    "S: * OK [CAPABILITY IMAP4rev1 IDLE] ready\nC: A1 LOGIN \"u\" \"pw\"\nS: A1 OK [CAPABILITY IMAP4rev1 IDLE] in\n";

// Tags count up per connection, so IDLE is A3 here: text appended by a test must answer DONE with
// A3 and expect A4 as the next command.
std::string idleLogin(const std::string& exists) {
  return kPrimary + "C: A2 SELECT \"INBOX\"\nS: * " + exists + " EXISTS\nS: * OK [UIDVALIDITY 3] x\nS: A2 OK x\n" +
         "C: A3 IDLE\nS: + idling\n";
}

// An event loop on its own thread, so the test thread can drive the manual clock.
class IdleHarness {
 public:
  explicit IdleHarness(std::vector<std::string> transcripts) : peer_(std::move(transcripts)) {}

  template <typename F>
  auto run(F f) {
    return resultWithin(startOn(loop_.executor(), std::move(f)), 10s);
  }

  std::shared_ptr<ImapIdleSession> start() {
    return run([this]() -> asio::awaitable<std::shared_ptr<ImapIdleSession>> {
      ImapConnectionSettings s;
      s.host = "127.0.0.1";
      s.port = peer_.port();
      s.mode = ImapTransportMode::plain;
      s.tlsServerName = "imap.test";
      client_ = ImapClient::create(loop_.executor(), s);
      co_await client_->connect();
      co_await client_->login("u", "pw", {});
      ImapIdleSettings settings;
      // The session keeps time by the harness's clock through a raw pointer, so the clock has to
      // outlive it.
      settings.sleeper = &clock_;
      co_return co_await ImapIdleSession::start(client_, settings, {});
    });
  }

  // The next event, advancing the manual clock by `step` while waiting (zero: no advancing).
  std::optional<ImapIdleEvent> next(ImapIdleSession& session, std::chrono::seconds step = 0s) {
    auto future = startOn(loop_.executor(), session.next());
    // Waits at most 500 times 20 ms, about 10 s of real time. Stepping after each wait, rather
    // than jumping once, also reaches sleeps that begin later.
    for (int i = 0; i < 500 && future.wait_for(20ms) != std::future_status::ready; ++i)
      if (step > 0s) clock_.advance(step);
    if (future.wait_for(0s) != std::future_status::ready) throw std::runtime_error("no event");
    return future.get();
  }

  // Ends the session, advancing the manual clock so an unanswered DONE runs into its time-out.
  void end(ImapIdleSession& session) {
    auto future = startOn(loop_.executor(), session.end());
    for (int i = 0; i < 500 && future.wait_for(20ms) != std::future_status::ready; ++i) clock_.advance(5s);
    if (future.wait_for(0s) != std::future_status::ready) throw std::runtime_error("end() did not return");
    future.get();
  }

  // Members are destroyed in reverse order: the client goes first, then the loop, and only then
  // the clock and peer they use.
  TranscriptPeer peer_;
  ManualClock clock_;
  EventLoopThread loop_;
  std::shared_ptr<ImapClient> client_;
};

TEST(ImapIdleSession, DeliversEachUntaggedChangeAsItsOwnEvent) {
  // The 2 messages known from SELECT give no event; the first one delivered is the later count of
  // 3.
  IdleHarness h({kPrimary, idleLogin("2") +
                               "S: * 3 EXISTS\nS: * 1 RECENT\nS: * 2 EXPUNGE\nS: * 2 FETCH (FLAGS (\\Seen) UID 9)\n"
                               "S: * FLAGS (\\Seen)\nS: * OK [ALERT] disk full\nS: * VANISHED 4:5\nHANG\n"});
  auto session = h.start();
  std::vector<ImapIdleEvent> events;
  for (int i = 0; i < 7; ++i) events.push_back(h.next(*session).value());
  const std::vector<ImapIdleEvent> expected = {
      {Kind::exists, 3, {}, {}},      {Kind::recent, 1, {}, {}}, {Kind::expunge, 2, {}, {}},
      {Kind::fetch, 2, 9u, {}},       {Kind::flags, 0, {}, {}},  {Kind::alert, 0, {}, "disk full"},
      {Kind::vanished, 0, {}, "4:5"},
  };
  EXPECT_EQ(events, expected);
  h.end(*session);
  h.end(*session);  // idempotent
  EXPECT_FALSE(h.next(*session));
  EXPECT_TRUE(h.peer_.failures().empty());
}

TEST(ImapIdleSession, EndSendsDoneAndLogsOut) {
  IdleHarness h({kPrimary, idleLogin("0") + "C: DONE\nS: A3 OK done\nC: A4 LOGOUT\nS: * BYE bye\nS: A4 OK\n"});
  auto session = h.start();
  h.end(*session);
  EXPECT_FALSE(h.next(*session));
  // The streamed message is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(h.peer_.failures().empty()) << h.peer_.failures().front();
  EXPECT_TRUE(h.peer_.finished());
}

TEST(ImapIdleSession, RenewsWithDoneAndIdle) {
  // The new count arrives between DONE and its tagged answer, and must still be delivered.
  IdleHarness h({kPrimary, idleLogin("0") + "C: DONE\nS: * 4 EXISTS\nS: A3 OK done\nC: A4 IDLE\nS: + idling\nHANG\n"});
  auto session = h.start();
  // Advancing before the session sleeps would move the clock too early, and the renewal would not
  // fall due.
  ASSERT_TRUE(h.clock_.waitForSleepers(1));
  h.clock_.advance(ImapIdleSettings{}.renewalInterval);
  EXPECT_EQ(h.next(*session), (ImapIdleEvent{Kind::exists, 4, {}, {}}));
  // The event can be delivered before the second IDLE goes out, so its arrival is awaited.
  EXPECT_TRUE(h.peer_.waitForReceived("A4 IDLE"));
  h.end(*session);
  EXPECT_TRUE(h.peer_.failures().empty()) << h.peer_.failures().front();
}

TEST(ImapIdleSession, ReconnectsAfterALostConnectionAndReports) {
  IdleHarness h({kPrimary, idleLogin("0") + "CLOSE\n", idleLogin("5") + "HANG\n"});
  auto session = h.start();
  // The loss is reported without moving the clock; only the reconnect below needs time to pass.
  // Its 5 is the count from the new SELECT.
  EXPECT_EQ(h.next(*session), (ImapIdleEvent{Kind::connectionLost, 0, {}, {}}));
  EXPECT_EQ(h.next(*session, 1s), (ImapIdleEvent{Kind::reconnected, 5, {}, {}}));
  h.end(*session);
  EXPECT_TRUE(h.peer_.failures().empty()) << h.peer_.failures().front();
}

TEST(ImapIdleSession, ReconnectsWhenDoneIsNotAnswered) {
  // No test line asks for this DONE: stepping the clock makes the renewal due, which sends it.
  IdleHarness h({kPrimary, idleLogin("0") + "C: DONE\nHANG\n", idleLogin("1") + "HANG\n"});
  auto session = h.start();
  // Silence after the DONE: the connection is given up once the answer's wait has run out, and said so at once, as
  // silence rather than a connection that broke.
  EXPECT_EQ(h.next(*session, 5s), (ImapIdleEvent{Kind::unanswered, 0, {}, {}}));
  EXPECT_EQ(h.next(*session, 5s), (ImapIdleEvent{Kind::reconnected, 1, {}, {}}));
  h.end(*session);
}

TEST(ImapIdleSession, ClientDisconnectClosesTheIdleConnectionAndEndsTheSession) {
  IdleHarness h({kPrimary + "C: A2 LOGOUT\nS: * BYE\nS: A2 OK\n", idleLogin("0") + "HANG\n"});
  auto session = h.start();
  h.run([&]() { return h.client_->disconnect(); });
  EXPECT_FALSE(h.next(*session));
  h.end(*session);
  EXPECT_TRUE(h.peer_.failures().empty()) << h.peer_.failures().front();
}

TEST(ImapIdleSession, ByeEndsTheSession) {
  // With no third transcript and no connectionLost event expected, the close after BYE must not
  // lead to a reconnect.
  IdleHarness h({kPrimary, idleLogin("0") + "S: * BYE shutting down\nCLOSE\n"});
  auto session = h.start();
  EXPECT_EQ(h.next(*session), (ImapIdleEvent{Kind::bye, 0, {}, "shutting down"}));
  EXPECT_FALSE(h.next(*session));
  h.end(*session);
}

TEST(ImapIdleSession, FailsAsUnsupportedWithoutIdle) {
  const std::string noIdle =
      "S: * OK [CAPABILITY IMAP4rev1] ready\nC: A1 LOGIN \"u\" \"pw\"\nS: A1 OK [CAPABILITY IMAP4rev1] in\n";
  // The missing capability shows only once the second connection has logged in, so that one logs
  // out where SELECT would otherwise follow.
  IdleHarness h({noIdle, noIdle + "C: A2 LOGOUT\nS: * BYE\nS: A2 OK\n"});
  try {
    h.start();
    FAIL() << "started";
  } catch (const ImapError& e) {
    EXPECT_EQ(e.kind(), ImapErrorKind::unsupported);
  }
}

}  // namespace
}  // namespace tolvanic
