#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "coordinator/support/call_log.h"
#include "mailengine/outbox_draining.h"
#include "store/outbox_repository.h"

namespace tolvanic {

// The outbox store for tests, in memory, with the job-state rules the coordinator relies on (a job is taken only
// from pending; delete only in the allowed states). Calls are logged as "outbox.<method>(...)".
class RecordingOutboxStore final : public OutboxCaching {
 public:
  explicit RecordingOutboxStore(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}

  asio::awaitable<Uuid> enqueue(Uuid accountID, std::string subject, OutgoingMessage message) override;
  asio::awaitable<std::vector<OutboxJobRecord>> loadDueJobs(Timestamp now) override;
  asio::awaitable<bool> markSending(Uuid jobID) override;
  asio::awaitable<void> markSent(Uuid jobID) override;
  asio::awaitable<OutboxSendingDeletion> askDeletionWhileSending(Uuid jobID) override;
  asio::awaitable<bool> markDataEnding(Uuid jobID) override;
  asio::awaitable<void> recordAttemptFailure(Uuid jobID, std::string error,
                                             std::optional<Timestamp> nextAttemptAt) override;
  asio::awaitable<void> recordRouteFailure(Uuid jobID, std::string error, Timestamp nextAttemptAt) override;
  asio::awaitable<void> markBlockedByInactiveNode(Uuid jobID, std::string error, Timestamp nextAttemptAt) override;
  asio::awaitable<void> markBlocked(Uuid jobID, std::string error, OutboxBlockedReason reason,
                                    Timestamp nextAttemptAt) override;
  asio::awaitable<void> retryJobNow(Uuid jobID) override;
  /// Logged as "outbox.resumeBlockedJobs(<account id>,<reason>)".
  asio::awaitable<std::int64_t> resumeBlockedJobs(Uuid accountID, OutboxBlockedReason reason) override;
  asio::awaitable<void> recoverInterruptedSends() override;
  asio::awaitable<OutboxCutOff> settleCutOffSend(Uuid jobID) override;
  asio::awaitable<std::int64_t> countPendingJobs() override;
  asio::awaitable<std::vector<OutboxJobRecord>> loadRecentJobs(std::int64_t limit) override;
  asio::awaitable<void> deleteJob(Uuid jobID, std::vector<OutboxStatus> allowedStatuses) override;

  /// Every job, oldest first (not logged).
  std::vector<OutboxJobRecord> jobs() const;

 private:
  OutboxJobRecord* findLocked(const Uuid& jobID);

  std::shared_ptr<CallLog> log_;
  mutable std::mutex mutex_;
  std::vector<OutboxJobRecord> jobs_;  // oldest first
  std::set<Uuid> deletionAsked_;       // while being sent
  std::set<Uuid> dataEnding_;          // the end of their data went out
};

// The outbox drain for tests: counts start, stop, wake-ups and deletions ("drain.<method>(<job id>)").
class RecordingOutboxDrain final : public OutboxDraining {
 public:
  explicit RecordingOutboxDrain(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}

  asio::awaitable<void> start() override;
  asio::awaitable<void> stop() override;
  asio::awaitable<void> wake() override;
  asio::awaitable<void> deleteUnlessSending(Uuid jobID) override;
  asio::awaitable<void> routeAnswers(Uuid accountID) override;

 private:
  std::shared_ptr<CallLog> log_;
};

}  // namespace tolvanic
