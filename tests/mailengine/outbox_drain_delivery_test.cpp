// The drain end to end: a real outbox database, delivery through the SMTP sender to aiosmtpd.
#include <gtest/gtest.h>

#include <asio/thread_pool.hpp>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mailengine/outbox_drain_service.h"
#include "mailengine/postline_sender.h"
#include "store/app_database.h"
#include "support/smtp_server.h"
#include "support/temp_dir.h"
#include "support/run_coroutine.h"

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

// Delivers each queued message over a fresh sender connection, as the coordinator does through its account client.
class SmtpDelivery final : public OutboxDriving {
 public:
  SmtpDelivery(asio::any_io_executor executor, const SmtpTestServer& server)
      : executor_(std::move(executor)), server_(server) {}

  asio::awaitable<void> deliverQueuedMail(Uuid accountID, Uuid, OutgoingMessage message,
                                          OutboxAttempt attempt) override {
    MailTunnelEndpoint endpoint{MailProtocol::smtp, "127.0.0.1", server_.port(), "smtp.example.com", 587, "smtp.test"};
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

}  // namespace
}  // namespace tolvanic
