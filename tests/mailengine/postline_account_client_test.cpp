/*
 * Exercises the account client against in-memory IMAP and SMTP adapters, checking which
 * connections it opens, keeps, replaces and closes, and in what order. The client asks a fake
 * factory for adapters. These write each step to one shared call log, which the tests drain with
 * take and compare with the expected lines. Tests steer the adapters through plain flags and
 * through events that hold a connect, an open or a send half way. The fixture's settle then runs
 * the io_context until nothing more is ready, so the state in the middle of an operation can be
 * inspected before the event is set. The last test stands apart and checks the texts and equality
 * of MailEngineError.
 */
#include "mailengine/postline_account_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <asio/io_context.hpp>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "async/async_event.h"
#include "async/attempt.h"
#include "support/run_coroutine.h"
#include "async/task.h"
#include "scripted_mailbox_receiver.h"

namespace tolvanic {
namespace {

using Reason = AccountIMAPCommandGateClosedError::Reason;

// What the fake adapters were asked, in order, e.g. "imap1 connect", "smtp1 disconnect".
struct CallLog {
  std::mutex mutex;
  std::vector<std::string> calls;
  void add(std::string call) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
  }
  // Hands over the calls and leaves the log empty, so an assertion sees just what happened since
  // the previous take. Tests also call it with the result dropped, to discard setup calls before
  // the step they examine.
  std::vector<std::string> take() {
    std::lock_guard lock(mutex);
    return std::exchange(calls, {});
  }
};

struct FakeReceiver final : ScriptedMailboxReceiver {
  FakeReceiver(std::shared_ptr<CallLog> log, std::string name) : log(std::move(log)), name(std::move(name)) {}

  // The call is logged before the wait, so a held connect already shows in the log. The token goes
  // into the wait, which lets a cancelled connect end although the event is not set. The failure
  // flag is read after the wait, so a held connect can still be refused once it is released.
  asio::awaitable<void> connect(MailAccount, CancellationToken token) override {
    log->add(name + " connect");
    if (hold) co_await hold->wait(token);
    if (failConnect) throw std::runtime_error("LOGIN refused");
    connected = true;
    co_return;
  }
  asio::awaitable<void> disconnect() override {
    log->add(name + " disconnect");
    // Cleared before the throw, so even a disconnect that reports failure leaves the adapter
    // closed.
    connected = false;
    if (failDisconnect) throw std::runtime_error("LOGOUT failed");
    co_return;
  }
  asio::awaitable<bool> isConnected() override { co_return connected; }
  asio::awaitable<MailboxDiscoveryResult> discoverMailboxes(Uuid accountID, CancellationToken) override {
    log->add(name + " discover");
    MailboxDiscoveryResult result;
    result.accountID = accountID;
    co_return result;
  }

  std::shared_ptr<CallLog> log;
  std::string name;
  bool failConnect = false;
  bool failDisconnect = false;
  // Tests set this to false directly to imitate a connection the server dropped: isConnected then
  // says no although no disconnect was logged.
  bool connected = false;
  // Not owned: the event is usually a local of the test and must outlive any connect that waits on
  // it.
  AsyncEvent* hold = nullptr;  // connect waits for it when set
};

struct FakeSender final : AnyMailSending {
  FakeSender(std::shared_ptr<CallLog> log, std::string name) : log(std::move(log)), name(std::move(name)) {}

  // Part of the interface but unwanted here. It records a test failure instead of throwing, so a
  // client that used it would fail the test even if it handled errors from the adapter.
  asio::awaitable<void> connect(MailAccount, CancellationToken) override {
    ADD_FAILURE() << "the account client connects the sender in two steps";
    co_return;
  }
  // Leaves connected false: a sender that is open but not signed in does not count as connected.
  // The wait takes the token, so an open that gets no answer can still be cancelled.
  asio::awaitable<void> open(CancellationToken token) override {
    log->add(name + " open");
    if (holdOpen) co_await holdOpen->wait(token);
    if (failOpen) throw std::runtime_error("SMTP greeting refused");
  }
  asio::awaitable<void> signIn(MailAccount, CancellationToken) override {
    log->add(name + " sign-in");
    if (failConnect) throw std::runtime_error("AUTH refused");
    connected = true;
    co_return;
  }
  asio::awaitable<void> disconnect() override {
    log->add(name + " disconnect");
    connected = false;
    co_return;
  }
  // The wait takes no token, so only the event ends it. Checking connected afterwards is what
  // reveals a disconnect made during the wait: the send then throws and the "sent" line is missing
  // from the log.
  asio::awaitable<void> send(OutgoingMessage message, CancellationToken) override {
    log->add(name + " send " + message.subject);
    if (holdSend) co_await holdSend->wait();
    if (!connected) throw std::runtime_error("the send was cut off");
    log->add(name + " sent " + message.subject);
  }
  asio::awaitable<bool> isConnected() override { co_return connected; }

  std::shared_ptr<CallLog> log;
  std::string name;
  // Makes signIn fail, not open, which has its own flag failOpen.
  bool failConnect = false;
  bool failOpen = false;
  AsyncEvent* holdSend = nullptr;  // send waits for it when set
  AsyncEvent* holdOpen = nullptr;  // open waits for it when set
  bool connected = false;
};

struct FakeFactory final : PostlineClientBuilding {
  explicit FakeFactory(std::shared_ptr<CallLog> log) : log(std::move(log)) {}

  // The number in the name is the count before insertion plus one, so the first receiver is imap1.
  // Flags and the hold pointer are copied now: changing them on the factory later affects
  // receivers made afterwards, while one already waiting keeps its own event and outcome.
  std::shared_ptr<AnyMailReceiving> makeReceiver(const MailTunnelEndpoint& endpoint, MailConnectionSecurity) override {
    receivers.push_back(std::make_shared<FakeReceiver>(log, "imap" + std::to_string(receivers.size() + 1)));
    receivers.back()->failConnect = failNextReceiver;
    receivers.back()->hold = holdConnects;
    log->add("make imap :" + std::to_string(endpoint.localPort));
    return receivers.back();
  }
  std::shared_ptr<AnyMailSending> makeSender(const MailTunnelEndpoint& endpoint, MailConnectionSecurity) override {
    senders.push_back(std::make_shared<FakeSender>(log, "smtp" + std::to_string(senders.size() + 1)));
    senders.back()->failConnect = failNextSender;
    senders.back()->failOpen = failNextOpen;
    // holdSend is not copied from the factory; a test that wants a held send sets it on the sender
    // itself once that has been made.
    senders.back()->holdOpen = holdOpens;
    log->add("make smtp :" + std::to_string(endpoint.localPort));
    return senders.back();
  }

  std::shared_ptr<CallLog> log;
  // Shared ownership keeps replaced adapters alive here, so tests can still look at their
  // connected flag after the client has let go of them. The last element is the newest one.
  std::vector<std::shared_ptr<FakeReceiver>> receivers;
  std::vector<std::shared_ptr<FakeSender>> senders;
  // Despite the name this is not used up by one receiver: it applies to each receiver made until a
  // test clears it. The two flags below work the same way for senders.
  bool failNextReceiver = false;
  bool failNextSender = false;
  bool failNextOpen = false;
  AsyncEvent* holdConnects = nullptr;
  AsyncEvent* holdOpens = nullptr;
};

// Gives both tunnels of one route, with SMTP on the local port after the IMAP one: tunnels(19000)
// listens on 19000 and 19001. Calls with different ports therefore stand for different routes.
MailTunnelEndpoints tunnels(std::int64_t imapPort) {
  return {{MailProtocol::imap, {MailProtocol::imap, "127.0.0.1", imapPort, "imap.test", 993, "imap.test"}},
          {MailProtocol::smtp, {MailProtocol::smtp, "127.0.0.1", imapPort + 1, "smtp.test", 465, "smtp.test"}}};
}

// The pointer must not be null, since rethrowing a null exception_ptr is undefined; callers check
// it first or expect a failure. An exception not derived from std::exception passes through.
std::string errorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  }
}

// Members are public because the case table of the first test reaches them through a reference to
// this base class, which protected access would not allow from a class derived from it.
class PostlineAccountClientTest : public ::testing::Test {
 public:
  PostlineAccountClientTest() {
    account.id = *Uuid::parse("0F2A4B6C-1D3E-4F50-8A9B-0C1D2E3F4A5B");
    account.emailAddress = "alice@example.test";
  }

  template <typename Body>
  auto run(Body body) {
    return runOnContext(context, std::move(body));
  }
  void connect(const MailTunnelEndpoints& endpoints, std::int64_t epoch) {
    run([&] { return client->connect(account, endpoints, epoch); });
  }
  // Returns what connect threw instead of letting it escape, or null when the connect succeeded.
  std::exception_ptr connectFailure(const MailTunnelEndpoints& endpoints, std::int64_t epoch) {
    return attemptCall([&] { connect(endpoints, epoch); }).error;
  }
  // What a connect started with spawn ended with; null when it went through.
  std::exception_ptr failureOf(Task<void>& connecting) {
    return attemptCall([&] { run([&] { return connecting.result(); }); }).error;
  }
  // Has no value when the account has no session, and is 0 when a session exists with nobody
  // queued. The operation holding the permit is not counted: one holder plus one waiter gives 1.
  std::optional<std::size_t> depth() {
    return run([&] { return client->commandGateQueueDepth(account.id); });
  }
  // Starts a gated operation that holds the permit until `release` is set.
  Task<void> holdPermit(AsyncEvent& release, std::string label = "fetchMessageBody") {
    return spawn(context.get_executor(), {}, [this, &release, label](CancellationToken token) {
      auto body = [&release](AnyMailReceiving&) -> asio::awaitable<void> { co_await release.wait(); };
      return client->withReceiverPermit(account.id, label, token, body);
    });
  }
  // Runs whatever is ready and returns without waiting, so tasks blocked on an unset event stay
  // suspended. The restart is needed because a context that has run out of work is stopped, and
  // poll would then do nothing.
  void settle() {
    context.restart();
    context.poll();
  }
  // A new client and factory, for one case of a table.
  void startAfresh() {
    // The factory comes first because the new client is built on it. With it the flags go back to
    // their defaults and the numbering restarts at imap1 and smtp1; the log is kept, hence
    // emptied.
    factory = std::make_shared<FakeFactory>(log);
    client = PostlineAccountClient::create(context.get_executor(), factory);
    log->take();
  }

  asio::io_context context;
  // Declaration order matters from here on: the factory is initialised from the log and the client
  // from the context and the factory. Destruction runs the other way, so the fixture drops its
  // client before the context.
  std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
  std::shared_ptr<FakeFactory> factory = std::make_shared<FakeFactory>(log);
  std::shared_ptr<PostlineAccountClient> client = PostlineAccountClient::create(context.get_executor(), factory);
  MailAccount account;
};

// A session is kept whole while its route holds and both connections are open; one for another route is rebuilt
// whole, and of one whose connection closed only that connection is replaced: the open one serves on, unsigned-in
// again.
TEST_F(PostlineAccountClientTest, KeepsWhatStillHoldsAndReplacesOnlyWhatClosed) {
  enum class Rebuilt { nothing, both, imap, smtp };
  struct Case {
    const char* what;
    std::function<void(PostlineAccountClientTest&)> change;
    MailTunnelEndpoints endpoints;
    std::int64_t epoch;
    Rebuilt rebuilt;
  };
  const std::vector<Case> cases{
      {"nothing changed", [](auto&) {}, tunnels(19000), 1, Rebuilt::nothing},
      {"another epoch", [](auto&) {}, tunnels(19000), 2, Rebuilt::both},
      {"other endpoints", [](auto&) {}, tunnels(19002), 1, Rebuilt::both},
      {"both connections dropped",
       [](auto& t) {
         t.factory->receivers.back()->connected = false;
         t.factory->senders.back()->connected = false;
       },
       tunnels(19000), 1, Rebuilt::both},
      {"IMAP connection dropped", [](auto& t) { t.factory->receivers.back()->connected = false; }, tunnels(19000), 1,
       Rebuilt::imap},
      {"SMTP connection dropped", [](auto& t) { t.factory->senders.back()->connected = false; }, tunnels(19000), 1,
       Rebuilt::smtp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Drops the session left by the previous case, so the connect below builds a fresh pair and
    // the newest adapters in the factory are the live ones. On the first round there is no session
    // and this does nothing.
    run([&] { return client->disconnect(account.id); });
    connect(tunnels(19000), 1);
    log->take();
    c.change(*this);
    // The count is also the number of the live adapter. In the second case the setup has made
    // imap2 and smtp2, so a full rebuild must close those and make imap3 and smtp3. The two are
    // counted separately because they drift apart: after the IMAP case there are nine receivers
    // but eight senders.
    const auto imap = std::to_string(factory->receivers.size());
    const auto smtp = std::to_string(factory->senders.size());
    const auto nextImap = std::to_string(factory->receivers.size() + 1);
    const auto nextSmtp = std::to_string(factory->senders.size() + 1);
    const auto imapPort = ":" + std::to_string(c.endpoints.at(MailProtocol::imap).localPort);
    const auto smtpPort = ":" + std::to_string(c.endpoints.at(MailProtocol::smtp).localPort);
    connect(c.endpoints, c.epoch);
    std::vector<std::string> expected;
    switch (c.rebuilt) {
      case Rebuilt::nothing:
        break;
      case Rebuilt::both:
        // A full rebuild closes the old pair before making the new one.
        expected = {"imap" + imap + " disconnect", "smtp" + smtp + " disconnect", "make imap " + imapPort,
                    "make smtp " + smtpPort,       "smtp" + nextSmtp + " open",   "imap" + nextImap + " connect",
                    "smtp" + nextSmtp + " sign-in"};
        break;
      case Rebuilt::imap:
        // When one side is replaced, the new adapter is connected first and the old one closed
        // last. No line of the SMTP side may appear.
        expected = {"make imap " + imapPort, "imap" + nextImap + " connect", "imap" + imap + " disconnect"};
        break;
      case Rebuilt::smtp:
        expected = {"make smtp " + smtpPort, "smtp" + nextSmtp + " open", "smtp" + nextSmtp + " sign-in",
                    "smtp" + smtp + " disconnect"};
        break;
    }
    EXPECT_EQ(log->take(), expected);
    EXPECT_EQ(depth(), 0u);
    connect(c.endpoints, c.epoch);
    EXPECT_TRUE(log->take().empty()) << "the session stored is whole: the next connect keeps it";
  }
}

// While the IMAP side reconnects, a send under way on the SMTP connection, which is still open, goes on to its end.
TEST_F(PostlineAccountClientTest, ASendUnderWayIsNotCutByAReconnectOfTheOtherSide) {
  connect(tunnels(19000), 1);
  AsyncEvent sending;
  factory->senders.back()->holdSend = &sending;
  OutgoingMessage message;
  message.subject = "Plans";
  auto send = spawn(context.get_executor(), {}, [&] { return client->send(account.id, message); });
  // Lets the send reach its wait inside the adapter; without this it might not have started when
  // the reconnect happens.
  settle();
  factory->receivers.back()->connected = false;
  // Same endpoints and epoch, so only the closed receiver is replaced. Had smtp1 been disconnected
  // here, the held send would throw on release.
  connect(tunnels(19000), 1);
  sending.set();
  EXPECT_NO_THROW(run([&] { return send.result(); }));
  const auto calls = log->take();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "smtp1 sent Plans"), 1) << ::testing::PrintToString(calls);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "smtp1 disconnect"), 0) << ::testing::PrintToString(calls);
  EXPECT_EQ(factory->senders.size(), 1u);
}

TEST_F(PostlineAccountClientTest, ReplacingASessionFailsItsWaitersAndTheHolderFinishes) {
  connect(tunnels(19000), 1);
  AsyncEvent release;
  auto holder = holdPermit(release);
  auto waiter = holdPermit(release, "fetchMailboxSummaries");
  // The first task takes the permit and the second queues, which the depth of 1 confirms.
  settle();
  EXPECT_EQ(depth(), 1u);

  // Only the epoch differs, which is enough to replace the session. The connect returns while the
  // old holder is still running, so it does not wait for the permit to come back.
  connect(tunnels(19000), 2);
  EXPECT_EQ(depth(), 0u) << "the new session has a new gate";
  try {
    run([&] { return waiter.result(); });
    ADD_FAILURE() << "the waiter ran on a closed session";
  } catch (const AccountIMAPCommandGateClosedError& error) {
    EXPECT_EQ(error.reason(), Reason::sessionDisconnected);
  }
  release.set();
  run([&] { return holder.result(); });

  // The new gate is free.
  AsyncEvent open;
  open.set();
  auto next = holdPermit(open);
  run([&] { return next.result(); });
}

TEST_F(PostlineAccountClientTest, GatedOperationsOfOneAccountTakeTurns) {
  connect(tunnels(19000), 1);
  AsyncEvent first;
  AsyncEvent second;
  std::vector<int> order;
  auto a = spawn(context.get_executor(), {}, [&](CancellationToken token) {
    auto body = [&](AnyMailReceiving&) -> asio::awaitable<void> {
      order.push_back(1);
      co_await first.wait();
      order.push_back(2);
    };
    return client->withReceiverPermit(account.id, "fetchMessageBody", token, body);
  });
  auto b = spawn(context.get_executor(), {}, [&](CancellationToken token) {
    auto body = [&]() -> asio::awaitable<int> {
      order.push_back(3);
      co_await second.wait();
      co_return 4;
    };
    // This body takes no receiver and returns a value, which must come back through the gate to
    // the caller as 4.
    return client->acquirePermit(account.id, "fetchMailboxSnapshot", token, body);
  });
  settle();
  // If the gate let both in, 3 would already be in the list here. Setting both events afterwards
  // leaves the order to the gate: the first body adds 2 before the second may add 3.
  EXPECT_EQ(order, (std::vector<int>{1}));
  EXPECT_EQ(depth(), 1u);
  first.set();
  second.set();
  run([&] { return a.result(); });
  EXPECT_EQ(run([&] { return b.result(); }), 4);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(depth(), 0u);
}

// Connects of one account that find no live session share one: one sign-in, and every caller gets its outcome.
TEST_F(PostlineAccountClientTest, ConnectsThatFindNoLiveSessionShareOne) {
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "the shared connect is refused" : "the shared connect succeeds");
    startAfresh();
    // Local to the loop, so it starts unset for each outcome. It stays valid long enough because
    // all three connects are awaited before the round ends.
    AsyncEvent signingIn;
    factory->holdConnects = &signingIn;
    factory->failNextReceiver = refused;
    std::vector<Task<void>> connects;
    for (int i = 0; i < 3; ++i)
      connects.push_back(
          spawn(context.get_executor(), {}, [&] { return client->connect(account, tunnels(19000), 1); }));
    settle();
    signingIn.set();
    for (auto& connecting : connects) {
      const auto failure = failureOf(connecting);
      // Success is mapped to the word "connected", so one comparison covers both outcomes for each
      // caller.
      EXPECT_EQ(failure ? errorText(failure) : "connected", refused ? "LOGIN refused" : "connected");
    }
    EXPECT_EQ(factory->receivers.size(), 1u) << "more than one sign-in at the server";
    EXPECT_EQ(factory->senders.size(), 1u);
    EXPECT_EQ(depth(), refused ? std::nullopt : std::optional<std::size_t>(0));
  }
}

// A caller that gives up leaves the shared connect to those still waiting; once all gave up, it stops, closes what
// it opened, and the next connect starts afresh.
TEST_F(PostlineAccountClientTest, ASharedConnectStopsOnlyWhenEveryCallerGaveUp) {
  AsyncEvent signingIn;
  factory->holdConnects = &signingIn;
  CancellationSource first;
  CancellationSource second;
  auto a =
      spawn(context.get_executor(), {}, [&] { return client->connect(account, tunnels(19000), 1, first.token()); });
  auto b =
      spawn(context.get_executor(), {}, [&] { return client->connect(account, tunnels(19000), 1, second.token()); });
  settle();
  first.cancel();
  // Gives the cancellation time to spread. If it reached the shared connect, the second caller
  // would be finished as well.
  settle();
  EXPECT_TRUE(isCancellationError(failureOf(a)));
  EXPECT_FALSE(b.isDone()) << "the other caller was given up with the first";
  EXPECT_EQ(log->take(),
            (std::vector<std::string>{"make imap :19000", "make smtp :19001", "smtp1 open", "imap1 connect"}));
  signingIn.set();
  EXPECT_EQ(failureOf(b), nullptr);
  EXPECT_EQ(log->take(), std::vector<std::string>{"smtp1 sign-in"});
  run([&] { return client->disconnect(account.id); });
  log->take();

  // Both give up: the connect under way stops and leaves nothing open.
  AsyncEvent never;
  factory->holdConnects = &never;
  CancellationSource third;
  CancellationSource fourth;
  auto c =
      spawn(context.get_executor(), {}, [&] { return client->connect(account, tunnels(19000), 1, third.token()); });
  auto d =
      spawn(context.get_executor(), {}, [&] { return client->connect(account, tunnels(19000), 1, fourth.token()); });
  settle();
  third.cancel();
  fourth.cancel();
  EXPECT_TRUE(isCancellationError(failureOf(c)));
  EXPECT_TRUE(isCancellationError(failureOf(d)));
  // The callers may get their cancellation before the shared connect has finished closing its
  // adapters; this lets the two disconnect calls reach the log.
  settle();
  EXPECT_EQ(log->take(), (std::vector<std::string>{"make imap :19000", "make smtp :19001", "smtp2 open",
                                                   "imap2 connect", "imap2 disconnect", "smtp2 disconnect"}));
  EXPECT_EQ(depth(), std::nullopt);
  // The factory would otherwise hand the pointer to the third receiver too, and the plain connect
  // below would hang.
  factory->holdConnects = nullptr;
  connect(tunnels(19000), 1);
  EXPECT_EQ(factory->receivers.size(), 3u);
  EXPECT_EQ(depth(), 0u);
}

// A connect for another route waits for the one under way, then replaces what it stored: the two never replace each
// other's session in turn, and the later route's session is the one kept.
TEST_F(PostlineAccountClientTest, AConnectForAnotherRouteWaitsForTheOneUnderWay) {
  for (const bool firstRefused : {false, true}) {
    SCOPED_TRACE(firstRefused ? "the first is refused" : "the first succeeds");
    startAfresh();
    AsyncEvent signingIn;
    factory->holdConnects = &signingIn;
    factory->failNextReceiver = firstRefused;
    auto first = spawn(context.get_executor(), {}, [&] { return client->connect(account, tunnels(19000), 1); });
    auto second = spawn(context.get_executor(), {}, [&] { return client->connect(account, tunnels(19000), 2); });
    settle();
    EXPECT_EQ(factory->receivers.size(), 1u) << "the second route's connect did not wait";
    // These resets reach only the receiver made for the second route. The first one copied its
    // hold and its failure flag when it was made, so it still waits and is still refused if the
    // round asks for that.
    factory->holdConnects = nullptr;
    factory->failNextReceiver = false;
    signingIn.set();
    EXPECT_EQ(failureOf(first) != nullptr, firstRefused);
    EXPECT_EQ(failureOf(second), nullptr);
    ASSERT_EQ(factory->receivers.size(), 2u);
    // Closed in both rounds, by different paths: a refused receiver never became connected, and an
    // accepted one was disconnected when the second route took over.
    EXPECT_FALSE(factory->receivers[0]->connected);
    EXPECT_FALSE(factory->senders[0]->connected);
    EXPECT_TRUE(factory->receivers[1]->connected);
    log->take();
    connect(tunnels(19000), 2);
    EXPECT_TRUE(log->take().empty()) << "the later route's session is the one kept";
  }
}

// The sender signs in only after the receiver did, so a refused password is tried at one server; the receiver's
// failure is the one told when both fail.
TEST_F(PostlineAccountClientTest, FailedConnectClosesBothAdaptersAndLeavesNoSession) {
  struct Case {
    bool receiverFails;
    bool openFails;
    bool signInFails;
    std::string error;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases{
      {true, false, false, "LOGIN refused", {"smtp1 open", "imap1 connect", "imap1 disconnect", "smtp1 disconnect"}},
      {true, true, true, "LOGIN refused", {"smtp1 open", "imap1 connect", "imap1 disconnect", "smtp1 disconnect"}},
      {false,
       true,
       false,
       "SMTP greeting refused",
       {"smtp1 open", "imap1 connect", "imap1 disconnect", "smtp1 disconnect"}},
      {false,
       false,
       true,
       "AUTH refused",
       {"smtp1 open", "imap1 connect", "smtp1 sign-in", "imap1 disconnect", "smtp1 disconnect"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    startAfresh();
    factory->failNextReceiver = c.receiverFails;
    factory->failNextOpen = c.openFails;
    factory->failNextSender = c.signInFails;
    auto failure = connectFailure(tunnels(19000), 1);
    ASSERT_TRUE(failure);
    EXPECT_EQ(errorText(failure), c.error) << "the adapter's error reaches the caller unchanged";
    auto calls = log->take();
    calls.erase(calls.begin(), calls.begin() + 2);  // the two "make" lines
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(depth(), std::nullopt);
  }
}

// The SMTP connection is set up while IMAP signs in, not after it, and signs in once IMAP has.
TEST_F(PostlineAccountClientTest, TheSenderOpensWhileTheReceiverSignsIn) {
  AsyncEvent signingIn;
  factory->holdConnects = &signingIn;
  auto connecting = spawn(context.get_executor(), {}, [&] { return client->connect(account, tunnels(19000), 1); });
  settle();
  // With the receiver held, a sign-in line for the sender would mean it had not waited for the
  // IMAP result.
  auto calls = log->take();
  calls.erase(calls.begin(), calls.begin() + 2);  // the two "make" lines
  EXPECT_EQ(calls, (std::vector<std::string>{"smtp1 open", "imap1 connect"}));
  signingIn.set();
  run([&] { return connecting.result(); });
  EXPECT_EQ(log->take(), std::vector<std::string>{"smtp1 sign-in"});
  EXPECT_TRUE(factory->senders[0]->connected);
  EXPECT_EQ(depth(), 0u);
}

// A refused IMAP sign-in ends the connect at once: an SMTP server that has not answered yet is not waited for.
TEST_F(PostlineAccountClientTest, ARefusedReceiverStopsTheSenderStillOpening) {
  AsyncEvent neverAnswers;
  factory->holdOpens = &neverAnswers;
  factory->failNextReceiver = true;
  auto connecting = spawn(context.get_executor(), {}, [&] { return client->connect(account, tunnels(19000), 1); });
  settle();
  // An assertion rather than an expectation, because the next step awaits the connect and would
  // not return if it were still waiting. The event is never set, so the open can end only through
  // its token.
  ASSERT_TRUE(connecting.isDone()) << "the connect waits for an SMTP server that never answers";
  const auto failure = failureOf(connecting);
  ASSERT_TRUE(failure) << "the connect went through";
  EXPECT_EQ(errorText(failure), "LOGIN refused");
  EXPECT_EQ(depth(), std::nullopt);
}

// Quitting logs every account out at once: each session's gate fails its waiters and both adapters disconnect.
TEST_F(PostlineAccountClientTest, DisconnectAllClosesEverySession) {
  connect(tunnels(19000), 1);
  const auto first = account.id;
  // The helpers work on account.id, so changing it makes them act on a second account while the
  // first keeps its session.
  account.id = Uuid::random();
  connect(tunnels(19010), 1);
  AsyncEvent release;
  auto holder = holdPermit(release);
  auto waiter = holdPermit(release, "fetchMailboxSummaries");
  settle();
  log->take();

  // Returns although the holder still has its permit; the release comes only afterwards, and the
  // holder then finishes normally.
  run([&] { return client->disconnectAll(); });
  auto calls = log->take();
  // Sorted because the order in which accounts and adapters close is not fixed by this test.
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ(calls,
            (std::vector<std::string>{"imap1 disconnect", "imap2 disconnect", "smtp1 disconnect", "smtp2 disconnect"}));
  EXPECT_THROW(run([&] { return waiter.result(); }), AccountIMAPCommandGateClosedError);
  release.set();
  run([&] { return holder.result(); });
  EXPECT_EQ(depth(), std::nullopt);
  account.id = first;
  EXPECT_EQ(depth(), std::nullopt);
}

TEST_F(PostlineAccountClientTest, MissingTunnelLeavesTheSessionAlone) {
  connect(tunnels(19000), 1);
  log->take();
  // Differs from the stored session in both port and epoch, so a complete pair would replace it.
  // The empty log shows that the missing tunnel is noticed before anything is closed or made.
  auto onlyImap = tunnels(19002);
  onlyImap.erase(MailProtocol::smtp);
  auto failure = connectFailure(onlyImap, 2);
  EXPECT_EQ(errorText(failure), "Missing IMAP/SMTP tunnels");
  EXPECT_TRUE(log->take().empty());
  EXPECT_EQ(depth(), 0u);
}

TEST_F(PostlineAccountClientTest, WithoutASessionOperationsNameThemselves) {
  const CancellationToken never;
  auto body = []() -> asio::awaitable<void> { co_return; };
  // The first two calls supply their own label, while acquirePermit reports the one passed to it.
  // The body is harmless because it must not run.
  const std::vector<std::pair<std::string, std::function<asio::awaitable<void>()>>> operations{
      {"discoverMailboxes", [&]() -> asio::awaitable<void> { co_await client->discoverMailboxes(account.id, never); }},
      {"send",
       [&]() -> asio::awaitable<void> {
         OutgoingMessage message;
         co_await client->send(account.id, message, never);
       }},
      {"fetchMailboxSnapshot", [&] { return client->acquirePermit(account.id, "fetchMailboxSnapshot", never, body); }},
  };
  for (const auto& [label, operation] : operations) {
    try {
      run(operation);
      ADD_FAILURE() << label << " ran without a session";
    } catch (const MailEngineError& error) {
      EXPECT_EQ(error, MailEngineError::noConnectedSession(label));
      EXPECT_EQ(std::string(error.what()), "No connected IMAP session for account (" + label + ")");
    }
  }
  // Disconnecting an account that has no session is allowed and must not throw.
  run([&] { return client->disconnect(account.id); });
  EXPECT_EQ(depth(), std::nullopt);
}

TEST_F(PostlineAccountClientTest, DisconnectFailsWaitersAndSwallowsAdapterFailures) {
  connect(tunnels(19000), 1);
  // The receiver still logs its disconnect and then throws; the exception must neither reach the
  // caller nor skip the sender.
  factory->receivers.back()->failDisconnect = true;
  AsyncEvent release;
  auto holder = holdPermit(release);
  auto waiter = holdPermit(release, "fetchMailboxSummaries");
  settle();
  run([&] { return client->disconnect(account.id); });
  EXPECT_THROW(run([&] { return waiter.result(); }), AccountIMAPCommandGateClosedError);
  // The disconnect above has already returned, so it did not wait for the permit holder, which
  // ends without an error on the closed session.
  release.set();
  run([&] { return holder.result(); });
  EXPECT_EQ(depth(), std::nullopt);
  auto calls = log->take();
  EXPECT_EQ(calls.back(), "smtp1 disconnect") << "a failing receiver disconnect does not stop the sender's";
}

// A missing node name is printed as '-'. Equality covers the details as well as the kind: the same
// name in the other position, or another operation label, makes two errors differ.
TEST(MailEngineError, DescriptionsAndEquality) {
  const std::vector<std::pair<MailEngineError, std::string>> cases{
      {MailEngineError::noConnectedSession("fetchMessageBody"),
       "No connected IMAP session for account (fetchMessageBody)"},
      {MailEngineError::mailboxUnavailable("Archive/2024"), "Mailbox is unavailable: Archive/2024"},
      {MailEngineError::accountNodeInactive(std::nullopt, std::nullopt),
       "Account node '-' is not the active node '-' \u2014 sending waits until rotation activates it"},
      {MailEngineError::accountNodeInactive("HK 01", "JP 02"),
       "Account node 'HK 01' is not the active node 'JP 02' \u2014 sending waits until rotation activates it"},
      {MailEngineError::missingTunnels(), "Missing IMAP/SMTP tunnels"},
      {MailEngineError::mailboxWatchUnsupported(), "IMAP IDLE is not supported by this mail server"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(std::string(error.what()), text);
  EXPECT_EQ(MailEngineError::accountNodeInactive(std::nullopt, "a"),
            MailEngineError::accountNodeInactive(std::nullopt, "a"));
  EXPECT_FALSE(MailEngineError::accountNodeInactive("a", std::nullopt) ==
               MailEngineError::accountNodeInactive(std::nullopt, "a"));
  EXPECT_FALSE(MailEngineError::noConnectedSession("send") == MailEngineError::noConnectedSession("fetchMessageBody"));
}

}  // namespace
}  // namespace tolvanic
