#pragma once

#include "common/timestamp.h"
#include "common/uuid.h"
#include "domain/enum_text.h"
#include "domain/outbox_job_record.h"
#include "domain/outgoing_message.h"
#include "store/database_writer.h"
#include "store/sql.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvanic {

// What became of a deletion the user asked of a job.
enum class OutboxSendingDeletion {
  notSending,     // the job is not being sent (or is gone): nothing was recorded
  beforeDataEnd,  // recorded; the end of its data has not gone out, and its attempt may no longer send it
  afterDataEnd,   // recorded; the end of its data may have gone out, so its attempt decides
};

// What became of a job being sent when a quit cut its attempt off.
enum class OutboxCutOff {
  notSending,  // not being sent any more: nothing changed
  waiting,     // the end of its data had not gone out: pending again, its attempts counted as before
  deleted,     // the end of its data had not gone out and the user deleted it: gone
  dataEndOut,  // the end of its data may have gone out: nothing changed, the caller records the outcome
};

// The persistent queue of mail waiting to be sent. The drain's policy lives with the drain; this stores what it
// decides. Each write is one transaction; a load is one read plus, when it met payloads that no longer decode,
// one write marking those jobs failed.
class OutboxCaching {
 public:
  virtual ~OutboxCaching() = default;
  virtual asio::awaitable<Uuid> enqueue(Uuid accountID, std::string subject, OutgoingMessage message) = 0;
  // The pending jobs whose time has come, oldest first, without those of an account that are newer than one of its
  // pending jobs still waiting for the account (any OutboxBlockedReason): an account's mail leaves in the order it
  // was written. A job that waits for a reason of its own (a server's "try later") holds nothing.
  virtual asio::awaitable<std::vector<OutboxJobRecord>> loadDueJobs(Timestamp now) = 0;
  // Takes a pending job for sending: true when this call moved it from pending to sending, false (nothing
  // changed) when it is not pending any more, e.g. because another pass took it first.
  virtual asio::awaitable<bool> markSending(Uuid jobID) = 0;
  virtual asio::awaitable<void> markSent(Uuid jobID) = 0;
  // The user deleted a job being sent: the wish is stored with it, so that no start sends it again, and the answer
  // says whether its attempt may still send it.
  virtual asio::awaitable<OutboxSendingDeletion> askDeletionWhileSending(Uuid jobID) = 0;
  // Records that the end of the job's data is about to go out. True when the job is being sent and no deletion was
  // asked; false (nothing changed) otherwise, and then the end of its data must not go out.
  virtual asio::awaitable<bool> markDataEnding(Uuid jobID) = 0;
  virtual asio::awaitable<void> recordAttemptFailure(Uuid jobID, std::string error,
                                                     std::optional<Timestamp> nextAttemptAt) = 0;
  // A failed attempt through a route that did not answer: counted as recordAttemptFailure counts it, the job waits
  // until `nextAttemptAt` or until its account's route answers (resumeBlockedJobs with routeNotAnswering).
  virtual asio::awaitable<void> recordRouteFailure(Uuid jobID, std::string error, Timestamp nextAttemptAt) = 0;
  virtual asio::awaitable<void> markBlockedByInactiveNode(Uuid jobID, std::string error, Timestamp nextAttemptAt) = 0;
  virtual asio::awaitable<void> markBlocked(Uuid jobID, std::string error, OutboxBlockedReason reason,
                                            Timestamp nextAttemptAt) = 0;
  // Makes a failed or waiting job due now, as new. One being sent is left to its attempt: a Retry pressed again
  // while that attempt runs would otherwise take the job from under it.
  virtual asio::awaitable<void> retryJobNow(Uuid jobID) = 0;
  // Makes the account's pending jobs that wait for `reason` due now; their attempts stay as they are. Returns how
  // many it made due.
  virtual asio::awaitable<std::int64_t> resumeBlockedJobs(Uuid accountID, OutboxBlockedReason reason) = 0;
  // After a start: a job left sending goes back to pending, unless its deletion was asked (it goes) or the end of
  // its data was about to go out (it fails with kOutboxInterruptedAfterDataEnd). A job that waited for its route is
  // due now.
  virtual asio::awaitable<void> recoverInterruptedSends() = 0;
  // A quit cut the job's attempt off: settles it by whether the end of its data went out, in one transaction, so
  // that the attempt's gate (markDataEnding) can no longer let that end go out once the job waits again.
  virtual asio::awaitable<OutboxCutOff> settleCutOffSend(Uuid jobID) = 0;
  virtual asio::awaitable<std::int64_t> countPendingJobs() = 0;
  // Newest first; a job whose deletion was asked is left out unless it was sent.
  virtual asio::awaitable<std::vector<OutboxJobRecord>> loadRecentJobs(std::int64_t limit) = 0;
  virtual asio::awaitable<void> deleteJob(Uuid jobID, std::vector<OutboxStatus> allowedStatuses) = 0;
};

class OutboxRepository final : public OutboxCaching {
 public:
  using Clock = std::function<Timestamp()>;

  explicit OutboxRepository(std::shared_ptr<DatabaseWriter> writer, Clock now = Timestamp::now);

  asio::awaitable<Uuid> enqueue(Uuid accountID, std::string subject, OutgoingMessage message) override;
  // Due pending jobs, oldest first (see OutboxCaching). A job whose payload no longer decodes, or whose id is not a
  // UUID (its status updates could never find it again), is marked failed and never handed out.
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
  asio::awaitable<std::int64_t> resumeBlockedJobs(Uuid accountID, OutboxBlockedReason reason) override;
  asio::awaitable<void> recoverInterruptedSends() override;
  asio::awaitable<OutboxCutOff> settleCutOffSend(Uuid jobID) override;
  asio::awaitable<std::int64_t> countPendingJobs() override;
  // Newest first, at most `limit` (0: none; negative: all); undecodable jobs appear as failed records.
  asio::awaitable<std::vector<OutboxJobRecord>> loadRecentJobs(std::int64_t limit) override;
  asio::awaitable<void> deleteJob(Uuid jobID, std::vector<OutboxStatus> allowedStatuses) override;
  // Marks the jobs with these raw id texts failed with "undecodable payload".
  asio::awaitable<void> failUndecodableJobs(std::vector<std::string> ids);

 private:
  struct Batch;
  asio::awaitable<Batch> loadBatch(std::string sql, SqlArguments arguments);
  asio::awaitable<void> update(std::string sql, SqlArguments arguments);

  std::shared_ptr<DatabaseWriter> writer_;
  Clock now_;
};

}  // namespace tolvanic
