// The drain end to end: a real outbox database, delivery through the SMTP sender to aiosmtpd.
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/thread_pool.hpp>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "async/manual_clock.h"
#include "mailengine/outbox_drain_service.h"
#include "mailengine/postline_sender.h"
#include "store/app_database.h"
#include "support/smtp_server.h"
#include "support/temp_dir.h"
#include "support/run_coroutine.h"
#include "support/eventually.h"
#include "store/sql.h"

namespace tolvanic {
namespace {

using namespace std::chrono_literals;

class OneSecret final : public CredentialLoading {
 public:
  explicit OneSecret(std::string secret) : secret_(std::move(secret)) {}
  asio::awaitable<std::string> loadCredential(std::string) override { co_return secret_; }

 private:
  std::string secret_;
};

using DataEndHook = std::function<asio::awaitable<void>(Uuid jobID)>;

asio::awaitable<void> hookThenGate(DataEndHook hook, Uuid jobID, SmtpDataEndGate gate) {
  co_await hook(jobID);
  if (gate) co_await gate();
}

// Delivers each queued message over a fresh sender connection, as the coordinator does through its account client.
class SmtpDelivery final : public OutboxDriving {
 public:
  SmtpDelivery(asio::any_io_executor executor, const SmtpTestServer& server)
      : executor_(std::move(executor)), server_(server) {}

  // A route that does not pass the attempt's cancel on: only the gate can stop the end of the data.
  bool ignoresCancellation = false;
  // When set: the route goes to this port instead of the server's.
  std::uint16_t routePort = 0;
  // Runs once every line of the data has gone out, just before the drain's gate.
  DataEndHook atDataEnd;

  asio::awaitable<void> deliverQueuedMail(Uuid accountID, Uuid jobID, OutgoingMessage message,
                                          OutboxAttempt attempt) override {
    const CancellationToken never;
    if (ignoresCancellation) attempt.cancellation = never;
    if (atDataEnd) {
      attempt.beforeDataEnd = [hook = atDataEnd, jobID, gate = std::move(attempt.beforeDataEnd)] {
        return hookThenGate(hook, jobID, gate);
      };
    }
    const std::uint16_t port = routePort != 0 ? routePort : server_.port();
    MailTunnelEndpoint endpoint{MailProtocol::smtp, "127.0.0.1", port, "smtp.example.com", 587, "smtp.test"};
    auto options = smtpClientOptions(endpoint, MailConnectionSecurity::startTLS);
    options.extraCaFile = server_.caCertificatePath();
    auto credentials = std::make_shared<OneSecret>(server_.options().password);
    auto sender = std::make_shared<PostlineSender>(
        executor_, options, senderConfiguration(endpoint, MailConnectionSecurity::startTLS), credentials, nullptr);
    MailAccount account;
    account.id = accountID;
    account.emailAddress = server_.options().user;
    account.credentialReference = "smtp";
    account.authentication = MailAuthentication::password();
    co_await sender->connect(account, attempt.cancellation);
    co_await sender->send(std::move(message), attempt.cancellation, std::move(attempt.beforeDataEnd));
    co_await sender->disconnect();
  }

 private:
  asio::any_io_executor executor_;
  const SmtpTestServer& server_;
};

OutgoingMessage outgoing(const std::string& subject) {
  OutgoingMessage message;
  message.subject = subject;
  message.textBody = "Queued while offline.\n";
  message.fromAddress = "sender@smtp.test";
  message.toAddresses = {"friend@rcpt.test"};
  return message;
}

TEST(OutboxDrainDelivery, EveryQueuedMailArrivesExactlyOnceWhilePassesRunSideBySide) {
  SmtpTestServer server;
  TempDir folder;
  asio::thread_pool pool(3);
  auto database = AppDatabase::open(folder.path() / AppDatabase::fileName);
  auto outbox = std::make_shared<OutboxRepository>(database.writer);
  const auto accountID = Uuid::random();
  const std::vector<std::string> subjects{"first", "second", "third"};
  for (const auto& subject : subjects) {
    runOnExecutor(pool.get_executor(), outbox->enqueue(accountID, subject, outgoing(subject)));
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::int64_t> reported;
  auto notifier = [&](std::int64_t pending) -> asio::awaitable<void> {
    std::lock_guard lock(mutex);
    reported.push_back(pending);
    changed.notify_all();
    co_return;
  };
  auto service = std::make_shared<OutboxDrainService>(pool.get_executor(), outbox,
                                                      std::make_shared<SmtpDelivery>(pool.get_executor(), server),
                                                      notifier, OutboxDrainConfiguration());
  runOnExecutor(pool.get_executor(), service->start());
  std::vector<std::future<void>> manual;
  for (int i = 0; i < 3; ++i) manual.push_back(startOn(pool, service->drainNow()));
  for (auto& pass : manual) pass.get();
  // A pass reports 0 pending while another pass may still be delivering a job it took: wait until every job is
  // recorded as sent (each pass that handles a job reports afterwards) before stopping the service.
  auto allSent = [&] {
    const auto jobs = runOnExecutor(pool.get_executor(), outbox->loadRecentJobs(-1));
    return std::all_of(jobs.begin(), jobs.end(), [](const auto& job) { return job.status == OutboxStatus::sent; });
  };
  for (std::size_t seen = 0; !allSent();) {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 60s, [&] { return reported.size() > seen; })) << server.logText();
    seen = reported.size();
  }
  runOnExecutor(pool.get_executor(), service->stop());

  std::vector<std::string> arrived;
  for (const auto& message : server.received()) {
    for (const auto& subject : subjects) {
      if (message.data.find("Subject: " + subject + "\r\n") != std::string::npos) arrived.push_back(subject);
    }
  }
  std::sort(arrived.begin(), arrived.end());
  EXPECT_EQ(arrived, (std::vector<std::string>{"first", "second", "third"})) << "a mail was lost or sent twice";
  const auto jobs = runOnExecutor(pool.get_executor(), outbox->loadRecentJobs(-1));
  ASSERT_EQ(jobs.size(), 3u);
  for (const auto& job : jobs) EXPECT_EQ(job.status, OutboxStatus::sent) << job.subject;
  pool.join();
}

std::vector<std::string> arrivedSubjects(const SmtpTestServer& server) {
  std::vector<std::string> subjects;
  for (const auto& message : server.received()) {
    const auto at = message.data.find("Subject: ");
    if (at != std::string::npos)
      subjects.push_back(message.data.substr(at + 9, message.data.find("\r\n", at) - at - 9));
  }
  return subjects;
}

// A drain over a real outbox file delivering to aiosmtpd, one fresh sender connection per message.
struct DrainOverFile {
  SmtpTestServer& server;
  TempDir folder;
  asio::thread_pool pool{3};
  std::optional<AppDatabase> database{AppDatabase::open(folder.path() / AppDatabase::fileName)};
  std::shared_ptr<OutboxRepository> outbox = std::make_shared<OutboxRepository>(database->writer);
  const Uuid accountID = Uuid::random();
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(std::chrono::system_clock::now());
  std::shared_ptr<SmtpDelivery> delivery;
  std::shared_ptr<OutboxDrainService> service;

  explicit DrainOverFile(SmtpTestServer& smtp) : server(smtp) { makeService(); }
  ~DrainOverFile() { pool.join(); }

  void makeService() {
    delivery = std::make_shared<SmtpDelivery>(pool.get_executor(), server);
    OutboxDrainConfiguration configuration;
    configuration.now = [clock = clock] { return Timestamp::fromSystemClock(clock->now()); };
    service = std::make_shared<OutboxDrainService>(pool.get_executor(), outbox, delivery,
                                                   OutboxDrainService::Notifier(), configuration);
  }
  void drainNow() { runOnExecutor(pool.get_executor(), service->drainNow()); }
  Uuid enqueue(const std::string& subject) {
    return runOnExecutor(pool.get_executor(), outbox->enqueue(accountID, subject, outgoing(subject)));
  }
  std::vector<OutboxJobRecord> listed() { return runOnExecutor(pool.get_executor(), outbox->loadRecentJobs(-1)); }
  // Queues `subject`, starts a pass and, once the server holds its answer to it, deletes the job. The pass's future.
  std::future<void> deleteWhileHeld(const std::string& subject) {
    const auto id = enqueue(subject);
    auto pass = startOn(pool, service->drainNow());
    EXPECT_TRUE(testing::eventually([&] { return server.isHolding(); }, 30s)) << server.logText();
    runOnExecutor(pool.get_executor(), service->deleteUnlessSending(id));
    return pass;
  }
  std::int64_t rows() {
    return awaitOn(database->writer->read(
        [](SQLite::Database& db) { return fetchInteger(db, "SELECT COUNT(*) FROM outbox_jobs").value_or(-1); }));
  }
};

// A loopback port bound and never listened on, held for the test's length: every connection to it is refused, as
// by a route that is down.
class RefusingPort {
 public:
  RefusingPort() {
    socket_.open(asio::ip::tcp::v4());
    socket_.bind({asio::ip::make_address("127.0.0.1"), 0});
  }
  std::uint16_t port() const { return socket_.local_endpoint().port(); }

 private:
  asio::io_context context_;
  asio::ip::tcp::socket socket_{context_};
};

// Mail that found its route down waits for it, and the account's newer mail waits behind it rather than overtake
// it, also once the route works again unbeknown to the drain. The moment the route is known to answer, all of it
// leaves in the order it was written, with no back-off over: the drain's clock stays short of any.
TEST(OutboxDrainDelivery, MailWaitingForItsRouteLeavesInOrderTheMomentTheRouteAnswers) {
  SmtpTestServer server;
  DrainOverFile drain(server);
  RefusingPort down;
  drain.delivery->routePort = down.port();
  const auto first = drain.enqueue("first");
  const auto second = drain.enqueue("second");
  drain.drainNow();
  const auto job = [&](const Uuid& id) {
    for (const auto& listed : drain.listed())
      if (listed.id == id) return listed;
    ADD_FAILURE() << "no job " << id.text();
    return OutboxJobRecord{};
  };
  EXPECT_EQ(job(first).attemptCount, 1);
  EXPECT_EQ(job(first).blockedReason, OutboxBlockedReason::routeNotAnswering) << job(first).lastError.value_or("");
  EXPECT_EQ(job(second).attemptCount, 0) << "tried through a route that had just failed";

  drain.delivery->routePort = 0;
  drain.clock->advance(30s);
  drain.enqueue("third");
  drain.drainNow();
  EXPECT_TRUE(arrivedSubjects(server).empty()) << "newer mail overtook the one waiting for its route";

  runOnExecutor(drain.pool.get_executor(), drain.service->routeAnswers(drain.accountID));
  drain.drainNow();
  EXPECT_EQ(arrivedSubjects(server), (std::vector<std::string>{"first", "second", "third"})) << server.logText();
  for (const auto& listed : drain.listed()) EXPECT_EQ(listed.status, OutboxStatus::sent) << listed.subject;
}

// A message of the account that goes through shows its route answers: the account's mail that waited for the route
// goes next, and what was written after that waits no longer either.
TEST(OutboxDrainDelivery, AMessageThatGoesThroughReleasesTheMailThatWaitedForItsRoute) {
  SmtpTestServer server;
  DrainOverFile drain(server);
  const auto now = Timestamp::fromSystemClock(drain.clock->now());
  const auto own = drain.enqueue("try later");
  const auto route = drain.enqueue("route down");
  drain.enqueue("behind");
  std::string tryLater = "unexpectedReply(451)";  // named (g++ 12 rule)
  runOnExecutor(drain.pool.get_executor(), drain.outbox->recordAttemptFailure(own, tryLater, now.advanced(60)));
  std::string refused = "connectionFailed";
  runOnExecutor(drain.pool.get_executor(), drain.outbox->recordRouteFailure(route, refused, now.advanced(900)));

  drain.clock->advance(60s);
  drain.drainNow();
  EXPECT_EQ(arrivedSubjects(server), std::vector<std::string>{"try later"}) << "newer mail overtook older";
  drain.drainNow();
  EXPECT_EQ(arrivedSubjects(server), (std::vector<std::string>{"try later", "route down", "behind"}))
      << server.logText();
}

// The user deletes a message whose attempt waits at a server that does not answer, before the end of its data went
// out: the attempt ends at once, the list and its counts lose the message, and the server never gets it, even once it
// answers again.
TEST(OutboxDrainDelivery, AMessageDeletedBeforeTheEndOfItsDataNeverArrives) {
  SmtpTestServerOptions options;
  options.hold = SmtpTestServerOptions::Hold::mailFrom;
  SmtpTestServer server(options);
  DrainOverFile drain(server);
  auto pass = drain.deleteWhileHeld("deleted");
  EXPECT_TRUE(drain.listed().empty()) << "the deleted message is still listed and counted";
  const bool ended = pass.wait_for(30s) == std::future_status::ready;
  server.release();
  ASSERT_TRUE(ended) << "the attempt went on after the deletion";
  pass.get();
  EXPECT_EQ(drain.rows(), 0) << "the deleted job is still stored";

  // Mail queued afterwards goes out; the deleted message never does.
  drain.enqueue("after");
  runOnExecutor(drain.pool.get_executor(), drain.service->drainNow());
  ASSERT_EQ(drain.listed().size(), 1u);
  EXPECT_EQ(drain.listed()[0].status, OutboxStatus::sent);
  EXPECT_EQ(arrivedSubjects(server), std::vector<std::string>{"after"});
}

// The deletion of a message whose attempt the cancel cannot stop (its route does not pass the cancel on, or the
// deletion comes once the last line of its data went out) still keeps it from the server: the end of its data never
// goes out, and the job goes.
TEST(OutboxDrainDelivery, ADeletionTheCancelCannotReachStillKeepsTheMessageFromTheServer) {
  for (const bool atDataEnd : {false, true}) {
    SCOPED_TRACE(atDataEnd ? "deleted once the last line went out" : "the attempt ignores its cancel");
    SmtpTestServerOptions options;
    if (!atDataEnd) options.hold = SmtpTestServerOptions::Hold::mailFrom;
    SmtpTestServer server(options);
    DrainOverFile drain(server);
    std::future<void> pass;
    if (atDataEnd) {
      drain.delivery->atDataEnd = [&drain](Uuid jobID) -> asio::awaitable<void> {
        co_await drain.service->deleteUnlessSending(jobID);
      };
      drain.enqueue("deleted");
      pass = startOn(drain.pool, drain.service->drainNow());
    } else {
      drain.delivery->ignoresCancellation = true;
      pass = drain.deleteWhileHeld("deleted");
      server.release();
    }
    ASSERT_EQ(pass.wait_for(60s), std::future_status::ready) << server.logText();
    pass.get();
    EXPECT_EQ(drain.rows(), 0) << "the deleted job is still stored";

    drain.delivery->atDataEnd = nullptr;
    drain.enqueue("after");
    drain.drainNow();
    EXPECT_EQ(arrivedSubjects(server), std::vector<std::string>{"after"}) << "the deleted message reached the server";
  }
}

// The server takes the message and the connection drops before its answer: the message may have arrived. The job
// fails with the words that say so and the program never sends it again by itself, however long it waits; Retry and
// Delete stay the user's.
TEST(OutboxDrainDelivery, AMessageWhoseAnswerNeverCameIsNotSentAgainByItself) {
  SmtpTestServerOptions options;
  options.dropAfterTakingData = true;
  SmtpTestServer server(options);
  DrainOverFile drain(server);
  const auto id = drain.enqueue("once");
  drain.drainNow();
  ASSERT_EQ(arrivedSubjects(server), std::vector<std::string>{"once"}) << server.logText();
  auto jobs = drain.listed();
  ASSERT_EQ(jobs.size(), 1u) << "dropped without a word";
  EXPECT_EQ(jobs[0].status, OutboxStatus::failed);
  EXPECT_EQ(jobs[0].lastError, std::string(kOutboxInterruptedAfterDataEnd));
  EXPECT_EQ(jobs[0].attemptCount, 1);
  EXPECT_FALSE(jobs[0].nextAttemptAt);

  // Every back-off is over.
  drain.clock->advance(std::chrono::hours(1));
  drain.drainNow();
  EXPECT_EQ(arrivedSubjects(server), std::vector<std::string>{"once"}) << "sent again by the program itself";
  EXPECT_EQ(drain.listed()[0].status, OutboxStatus::failed);

  // The user's Retry sends it once more; their Delete removes it.
  runOnExecutor(drain.pool.get_executor(), drain.outbox->retryJobNow(id));
  drain.drainNow();
  EXPECT_EQ(arrivedSubjects(server), (std::vector<std::string>{"once", "once"}));
  EXPECT_EQ(drain.listed()[0].lastError, std::string(kOutboxInterruptedAfterDataEnd));
  runOnExecutor(drain.pool.get_executor(), drain.service->deleteUnlessSending(id));
  EXPECT_EQ(drain.rows(), 0);
}

// Once the end of the data went out the server may have the message: a deletion then lets the attempt finish, and
// the message it delivered is listed as sent.
TEST(OutboxDrainDelivery, AMessageDeletedAfterTheEndOfItsDataIsListedAsSent) {
  SmtpTestServerOptions options;
  options.hold = SmtpTestServerOptions::Hold::afterDataEnd;
  SmtpTestServer server(options);
  DrainOverFile drain(server);
  auto pass = drain.deleteWhileHeld("kept");
  server.release();
  ASSERT_EQ(pass.wait_for(30s), std::future_status::ready);
  pass.get();
  const auto jobs = drain.listed();
  ASSERT_EQ(jobs.size(), 1u) << "a delivered message left the list";
  EXPECT_EQ(jobs[0].status, OutboxStatus::sent);
  EXPECT_EQ(arrivedSubjects(server), std::vector<std::string>{"kept"});
}

// The user's Retry is one attempt of its own. A second press, from a row that still showed the failure while the
// first one's attempt was already at the server, changes nothing of that attempt: it goes on to deliver the
// message once, and the row says it was sent.
TEST(OutboxDrainDelivery, ARetryPressedAgainWhileItsAttemptRunsLeavesThatAttemptToDeliver) {
  SmtpTestServerOptions options;
  options.hold = SmtpTestServerOptions::Hold::mailFrom;
  SmtpTestServer server(options);
  DrainOverFile drain(server);
  const auto id = drain.enqueue("retried");
  auto& executor = drain.pool;
  // What an earlier attempt left: the server may have it.
  ASSERT_TRUE(runOnExecutor(executor.get_executor(), drain.outbox->markSending(id)));
  std::string mayHaveBeenSent(kOutboxInterruptedAfterDataEnd);
  runOnExecutor(executor.get_executor(), drain.outbox->recordAttemptFailure(id, mayHaveBeenSent, std::nullopt));

  runOnExecutor(executor.get_executor(), drain.outbox->retryJobNow(id));
  auto pass = startOn(executor, drain.service->drainNow());
  ASSERT_TRUE(testing::eventually([&] { return server.isHolding(); }, 30s)) << server.logText();
  runOnExecutor(executor.get_executor(), drain.outbox->retryJobNow(id));  // pressed again
  server.release();
  ASSERT_EQ(pass.wait_for(60s), std::future_status::ready) << server.logText();
  pass.get();

  EXPECT_EQ(arrivedSubjects(server), std::vector<std::string>{"retried"}) << server.logText();
  const auto jobs = drain.listed();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].status, OutboxStatus::sent) << jobs[0].lastError.value_or("");
}

// Quitting is not sending. A message whose attempt the quit cut off before the end of its data went out cannot be at
// the server: it waits again and leaves at the next start, once. One whose end of data went out may be there: it
// fails saying so, also when the user deleted it after that end, so that its row is never lost.
TEST(OutboxDrainDelivery, AQuitSendsAgainOnlyWhatCannotHaveArrived) {
  for (const bool dataEndOut : {false, true}) {
    SCOPED_TRACE(dataEndOut ? "cut off after the end of the data, deleted meanwhile" : "cut off at MAIL FROM");
    SmtpTestServerOptions options;
    options.hold = dataEndOut ? SmtpTestServerOptions::Hold::afterDataEnd : SmtpTestServerOptions::Hold::mailFrom;
    SmtpTestServer server(options);
    DrainOverFile drain(server);
    auto& executor = drain.pool;
    const auto id = drain.enqueue("cut off");
    auto pass = startOn(executor, drain.service->drainNow());
    ASSERT_TRUE(testing::eventually([&] { return server.isHolding(); }, 30s)) << server.logText();
    if (dataEndOut) runOnExecutor(executor.get_executor(), drain.service->deleteUnlessSending(id));
    const CancellationToken never;
    runOnExecutor(executor.get_executor(), drain.service->stopForQuit(100ms, never));

    auto jobs = drain.listed();
    ASSERT_EQ(jobs.size(), 1u) << "the quit lost the message's row";
    if (dataEndOut) {
      EXPECT_EQ(jobs[0].status, OutboxStatus::failed);
      EXPECT_EQ(jobs[0].lastError, std::string(kOutboxInterruptedByQuit));
    } else {
      EXPECT_EQ(jobs[0].status, OutboxStatus::pending) << jobs[0].lastError.value_or("");
      EXPECT_EQ(jobs[0].attemptCount, 0) << "the quit counted as an attempt";
    }
    server.release();
    ASSERT_EQ(pass.wait_for(60s), std::future_status::ready) << server.logText();
    try {
      pass.get();
    } catch (const CancellationError&) {
    }

    // The next start.
    drain.makeService();
    runOnExecutor(executor.get_executor(), drain.service->start());
    if (!dataEndOut) {
      auto sent = [&] { return drain.listed().at(0).status == OutboxStatus::sent; };
      EXPECT_TRUE(testing::eventually(sent, 30s)) << server.logText();
    }
    runOnExecutor(executor.get_executor(), drain.service->stop());
    runOnExecutor(executor.get_executor(), drain.service->drainNow());
    EXPECT_EQ(arrivedSubjects(server), std::vector<std::string>{"cut off"}) << "sent twice, or never";
  }
}

// The process ends while jobs are being sent (a crash, a kill, a power loss). The next start sends none whose
// deletion was stored, nor one whose data's end was going out (the server may have it: it fails, for the user to
// decide), and sends one that was merely under way.
TEST(OutboxDrainDelivery, AStartNeverSendsAJobWhoseDeletionWasStored) {
  SmtpTestServer server;
  DrainOverFile drain(server);
  const auto deleted = drain.enqueue("deleted");
  const auto ending = drain.enqueue("ending");
  const auto deletedWhileEnding = drain.enqueue("deleted while ending");
  const auto underWay = drain.enqueue("under way");
  auto& executor = drain.pool;
  for (const auto& id : {deleted, ending, deletedWhileEnding, underWay})
    ASSERT_TRUE(runOnExecutor(executor.get_executor(), drain.outbox->markSending(id)));
  for (const auto& id : {ending, deletedWhileEnding})
    ASSERT_TRUE(runOnExecutor(executor.get_executor(), drain.outbox->markDataEnding(id)));
  for (const auto& id : {deleted, deletedWhileEnding})
    runOnExecutor(executor.get_executor(), drain.outbox->askDeletionWhileSending(id));

  // The file is opened again by a new process's store and drain.
  drain.outbox.reset();
  drain.database.reset();
  drain.database.emplace(AppDatabase::open(drain.folder.path() / AppDatabase::fileName));
  drain.outbox = std::make_shared<OutboxRepository>(drain.database->writer);
  drain.makeService();
  runOnExecutor(executor.get_executor(), drain.service->start());
  auto sent = [&] {
    const auto jobs = drain.listed();
    return std::any_of(jobs.begin(), jobs.end(), [](const auto& job) { return job.status == OutboxStatus::sent; });
  };
  ASSERT_TRUE(testing::eventually(sent, 30s)) << server.logText();
  runOnExecutor(executor.get_executor(), drain.service->stop());

  EXPECT_EQ(arrivedSubjects(server), std::vector<std::string>{"under way"});
  std::map<std::string, OutboxJobRecord> bySubject;
  for (const auto& job : drain.listed()) bySubject[job.subject] = job;
  EXPECT_FALSE(bySubject.contains("deleted"));
  EXPECT_EQ(bySubject.size(), 3u);
  for (const char* subject : {"ending", "deleted while ending"}) {
    SCOPED_TRACE(subject);
    ASSERT_TRUE(bySubject.contains(subject));
    EXPECT_EQ(bySubject[subject].status, OutboxStatus::failed);
    EXPECT_EQ(bySubject[subject].lastError, std::string(kOutboxInterruptedAfterDataEnd));
  }
  EXPECT_EQ(bySubject["under way"].status, OutboxStatus::sent);
}

}  // namespace
}  // namespace tolvanic
