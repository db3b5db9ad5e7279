#pragma once
// The coordinator's face for outbox list tests: an in-memory outbox whose loads can be held back one by one, so a
// test decides in which order overlapping loads finish. Everything else the face offers is refused.

#include <deque>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

#include "async/async_event.h"
#include "coordinator_faces/prototype_coordinating.h"

namespace tolvanic::testing_messages {

class ScriptedOutboxCoordinator final : public PrototypeCoordinating {
 public:
  std::vector<OutboxJobRecord> jobs;  // newest first
  std::optional<std::string> failLoadsWith;
  std::optional<std::string> failActionsWith;
  std::vector<std::string> calls;
  // Loads started while `holdLoads` is true wait for their own gate (in start order) before they read `jobs`.
  bool holdLoads = false;
  std::vector<std::shared_ptr<AsyncEvent>> heldLoads;

  asio::awaitable<std::vector<OutboxJobRecord>> loadOutboxJobs(int limit) override {
    calls.push_back("load(" + std::to_string(limit) + ")");
    // What the store holds when the load starts; a held load answers with it, however late.
    std::vector<OutboxJobRecord> result(jobs.begin(), jobs.begin() + std::min<std::size_t>(jobs.size(), limit));
    if (holdLoads) {
      auto gate = std::make_shared<AsyncEvent>();
      heldLoads.push_back(gate);
      co_await gate->wait();
    }
    if (failLoadsWith) throw std::runtime_error(*failLoadsWith);
    co_return result;
  }
  asio::awaitable<void> retryOutboxJob(Uuid jobID) override {
    calls.push_back("retry");
    if (failActionsWith) throw std::runtime_error(*failActionsWith);
    for (auto& job : jobs) {
      if (job.id != jobID) continue;
      // As the store does: queued afresh, with nothing left of the earlier attempts.
      job.status = OutboxStatus::pending;
      job.attemptCount = 0;
      job.lastError.reset();
      job.nextAttemptAt.reset();
      job.blockedReason.reset();
    }
    co_return;
  }
  asio::awaitable<void> deleteOutboxJob(Uuid jobID) override {
    calls.push_back("delete");
    if (failActionsWith) throw std::runtime_error(*failActionsWith);
    // As the store: a job being sent goes once its attempt ends, not now.
    std::erase_if(jobs,
                  [&](const OutboxJobRecord& job) { return job.id == jobID && job.status != OutboxStatus::sending; });
    co_return;
  }

  // Refused: the outbox list needs none of these.
  asio::awaitable<Uuid> saveAccount(AccountDraft) override { throw refused(); }
  asio::awaitable<std::optional<Uuid>> firstAccountID() override { throw refused(); }
  asio::awaitable<std::vector<MessageSummary>> refreshInbox(Uuid) override { throw refused(); }
  asio::awaitable<std::vector<MessageSummary>> refreshSentMailbox(Uuid) override { throw refused(); }
  asio::awaitable<MessageBody> fetchMessageBody(Uuid, std::string, std::uint32_t) override { throw refused(); }
  asio::awaitable<MailWorkspaceRefreshResult> refreshInboxWithStatus(Uuid) override { throw refused(); }
  asio::awaitable<MailWorkspaceRefreshResult> refreshSentMailboxWithStatus(Uuid) override { throw refused(); }
  asio::awaitable<std::vector<ProxyProfile>> loadProxyProfiles() override { throw refused(); }
  asio::awaitable<std::vector<MailAccount>> loadAccounts() override { throw refused(); }
  asio::awaitable<void> saveProxyProfile(ProxyProfile) override { throw refused(); }
  asio::awaitable<void> deleteProxyProfile(Uuid) override { throw refused(); }
  asio::awaitable<void> deleteAccount(Uuid) override { throw refused(); }
  asio::awaitable<void> removeAccount(Uuid) override { throw refused(); }
  asio::awaitable<std::vector<MailAccount>> loadRemovedAccounts() override { throw refused(); }
  asio::awaitable<void> restoreRemovedAccount(Uuid) override { throw refused(); }
  asio::awaitable<void> stopAllProxySessions() override { throw refused(); }
  asio::awaitable<void> stopAllInboxWatches() override { throw refused(); }
  asio::awaitable<void> rotateAccountNode(Uuid) override { throw refused(); }
  asio::awaitable<void> updateAccountProxyBinding(Uuid, std::optional<double>) override { throw refused(); }
  asio::awaitable<Uuid> sendMessage(Uuid, ComposeDraft) override { throw refused(); }
  asio::awaitable<std::int64_t> pendingOutboxCount() override { throw refused(); }
  asio::awaitable<NodePingResult> measureNodeLatency(ProxyProfile, std::string) override { throw refused(); }

 private:
  static std::logic_error refused() { return std::logic_error("not part of the outbox list"); }
};

inline OutboxJobRecord outboxJob(int number, OutboxStatus status, std::optional<std::string> lastError = {}) {
  OutboxJobRecord job;
  Uuid::Bytes bytes{};
  bytes[0] = 0x40;
  bytes[15] = static_cast<std::uint8_t>(number);
  job.id = Uuid(bytes);
  job.subject = "Outgoing " + std::to_string(number);
  job.status = status;
  job.lastError = std::move(lastError);
  job.createdAt = Timestamp::now().advanced(-60.0 * number);
  return job;
}

}  // namespace tolvanic::testing_messages
