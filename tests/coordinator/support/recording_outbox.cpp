/*
 * Keeps outbox jobs in a vector and moves them between pending, sending, sent and failed as a
 * sender would ask. An attempt begins with markSending, may pass markDataEnding, and ends in
 * markSent, a recorded failure or settleCutOffSend. Two sets of job ids, valid for the current
 * attempt, settle the race between a deletion request and the end of the message data. Each store
 * call is logged before the mutex is taken, and the drain at the end does nothing but log.
 */
#include "coordinator/support/recording_outbox.h"

#include <algorithm>

namespace tolvanic {

// The pointer goes into jobs_, so any append or erase can invalidate it. Callers hold mutex_ for
// as long as they use it.
OutboxJobRecord* RecordingOutboxStore::findLocked(const Uuid& jobID) {
  auto it = std::find_if(jobs_.begin(), jobs_.end(), [&](const OutboxJobRecord& job) { return job.id == jobID; });
  return it == jobs_.end() ? nullptr : &*it;
}

asio::awaitable<Uuid> RecordingOutboxStore::enqueue(Uuid accountID, std::string subject, OutgoingMessage message) {
  log_->record("outbox.enqueue", accountID.text() + "," + subject);
  std::lock_guard lock(mutex_);
  OutboxJobRecord job;
  job.id = Uuid::random();
  job.accountID = accountID;
  job.subject = std::move(subject);
  job.message = std::move(message);
  job.createdAt = Timestamp::now();
  // Appending keeps jobs_ oldest first, which loadRecentJobs relies on. The record is copied
  // because its id is still read for the result.
  jobs_.push_back(job);
  co_return job.id;
}

asio::awaitable<std::vector<OutboxJobRecord>> RecordingOutboxStore::loadDueJobs(Timestamp now) {
  log_->record("outbox.loadDueJobs");
  std::lock_guard lock(mutex_);
  std::vector<OutboxJobRecord> due;
  // A job is due when it has no next attempt time or that time has been reached: one set for 10:00
  // is due at 10:00 but not at 09:59. The blocked reason is not looked at, so a blocked job also
  // comes back once its time arrives.
  for (const auto& job : jobs_)
    if (job.status == OutboxStatus::pending && (!job.nextAttemptAt || !(now < *job.nextAttemptAt))) due.push_back(job);
  co_return due;
}

asio::awaitable<bool> RecordingOutboxStore::markSending(Uuid jobID) {
  log_->record("outbox.markSending", jobID.text());
  std::lock_guard lock(mutex_);
  auto* job = findLocked(jobID);
  // Test and change happen under one lock, so of two callers taking the same job only one gets
  // true.
  if (!job || job->status != OutboxStatus::pending) co_return false;
  job->status = OutboxStatus::sending;
  // Marks left from an earlier attempt would mislead this one: an old deletion request would make
  // markDataEnding refuse, and an old data-end mark would make settleCutOffSend report dataEndOut.
  deletionAsked_.erase(jobID);
  dataEnding_.erase(jobID);
  co_return true;
}

asio::awaitable<void> RecordingOutboxStore::markSent(Uuid jobID) {
  log_->record("outbox.markSent", jobID.text());
  std::lock_guard lock(mutex_);
  if (auto* job = findLocked(jobID)) job->status = OutboxStatus::sent;
  co_return;
}

asio::awaitable<OutboxSendingDeletion> RecordingOutboxStore::askDeletionWhileSending(Uuid jobID) {
  log_->record("outbox.askDeletionWhileSending", jobID.text());
  std::lock_guard lock(mutex_);
  const auto* job = findLocked(jobID);
  if (!job || job->status != OutboxStatus::sending) co_return OutboxSendingDeletion::notSending;
  // The request is noted in both cases, but it only stops the message if it comes before
  // markDataEnding. After that the answer is afterDataEnd and the job remains.
  deletionAsked_.insert(jobID);
  co_return dataEnding_.contains(jobID) ? OutboxSendingDeletion::afterDataEnd : OutboxSendingDeletion::beforeDataEnd;
}

asio::awaitable<bool> RecordingOutboxStore::markDataEnding(Uuid jobID) {
  log_->record("outbox.markDataEnding", jobID.text());
  std::lock_guard lock(mutex_);
  const auto* job = findLocked(jobID);
  // False tells the sender not to finish the data. Since the request and this check use the same
  // mutex, whichever comes first decides the outcome.
  if (!job || job->status != OutboxStatus::sending || deletionAsked_.contains(jobID)) co_return false;
  dataEnding_.insert(jobID);
  co_return true;
}

asio::awaitable<void> RecordingOutboxStore::recordAttemptFailure(Uuid jobID, std::string error,
                                                                 std::optional<Timestamp> nextAttemptAt) {
  log_->record("outbox.recordAttemptFailure", jobID.text());
  std::lock_guard lock(mutex_);
  if (auto* job = findLocked(jobID)) {
    ++job->attemptCount;
    job->lastError = std::move(error);
    job->nextAttemptAt = nextAttemptAt;
    // The next attempt time decides the state: with one the job waits as pending, without one it
    // ends as failed and only retryJobNow brings it back.
    job->status = nextAttemptAt ? OutboxStatus::pending : OutboxStatus::failed;
  }
  co_return;
}

asio::awaitable<void> RecordingOutboxStore::recordRouteFailure(Uuid jobID, std::string error, Timestamp nextAttemptAt) {
  log_->record("outbox.recordRouteFailure", jobID.text());
  std::lock_guard lock(mutex_);
  if (auto* job = findLocked(jobID)) {
    // A route failure counts as an attempt, whereas markBlocked leaves the count alone. Here the
    // job always returns to pending.
    ++job->attemptCount;
    job->lastError = std::move(error);
    job->nextAttemptAt = nextAttemptAt;
    job->blockedReason = OutboxBlockedReason::routeNotAnswering;
    job->status = OutboxStatus::pending;
  }
  co_return;
}

asio::awaitable<void> RecordingOutboxStore::markBlockedByInactiveNode(Uuid jobID, std::string error,
                                                                      Timestamp nextAttemptAt) {
  // Not a coroutine itself: it hands on the awaitable of markBlocked, so the log shows
  // "outbox.markBlocked" for this call.
  return markBlocked(jobID, std::move(error), OutboxBlockedReason::accountNodeInactive, nextAttemptAt);
}

asio::awaitable<void> RecordingOutboxStore::markBlocked(Uuid jobID, std::string error, OutboxBlockedReason reason,
                                                        Timestamp nextAttemptAt) {
  log_->record("outbox.markBlocked", jobID.text());
  std::lock_guard lock(mutex_);
  if (auto* job = findLocked(jobID)) {
    job->status = OutboxStatus::pending;
    job->lastError = std::move(error);
    job->blockedReason = reason;
    job->nextAttemptAt = nextAttemptAt;
  }
  co_return;
}

asio::awaitable<void> RecordingOutboxStore::retryJobNow(Uuid jobID) {
  log_->record("outbox.retryJobNow", jobID.text());
  std::lock_guard lock(mutex_);
  // A job being sent or already sent is left alone, since making it pending could send it twice.
  // Other jobs start afresh with a zero count.
  if (auto* job = findLocked(jobID); job && job->status != OutboxStatus::sending && job->status != OutboxStatus::sent) {
    job->attemptCount = 0;
    job->status = OutboxStatus::pending;
    job->nextAttemptAt.reset();
    job->lastError.reset();
    job->blockedReason.reset();
  }
  co_return;
}

asio::awaitable<std::int64_t> RecordingOutboxStore::resumeBlockedJobs(Uuid accountID, OutboxBlockedReason reason) {
  log_->record("outbox.resumeBlockedJobs", accountID.text() + "," + std::string(rawText(reason)));
  std::lock_guard lock(mutex_);
  std::int64_t resumed = 0;
  for (auto& job : jobs_) {
    // Requiring a next attempt time keeps a job from being counted twice: with two blocked jobs
    // the first call returns 2 and a second returns 0. The blocked reason stays set.
    if (job.accountID == accountID && job.status == OutboxStatus::pending && job.blockedReason == reason &&
        job.nextAttemptAt) {
      job.nextAttemptAt.reset();
      ++resumed;
    }
  }
  co_return resumed;
}

asio::awaitable<void> RecordingOutboxStore::recoverInterruptedSends() {
  log_->record("outbox.recoverInterruptedSends");
  std::lock_guard lock(mutex_);
  for (auto& job : jobs_)
    if (job.status == OutboxStatus::sending) job.status = OutboxStatus::pending;
  co_return;
}

asio::awaitable<OutboxCutOff> RecordingOutboxStore::settleCutOffSend(Uuid jobID) {
  log_->record("outbox.settleCutOffSend", jobID.text());
  std::lock_guard lock(mutex_);
  auto* job = findLocked(jobID);
  if (!job || job->status != OutboxStatus::sending) co_return OutboxCutOff::notSending;
  // The data end is tested before the deletion request, because a message whose data end went out
  // may have been accepted. The job then stays in sending for the caller to settle.
  if (dataEnding_.contains(jobID)) co_return OutboxCutOff::dataEndOut;
  if (deletionAsked_.contains(jobID)) {
    // The comparison uses the coroutine's own jobID and not job->id, since erasing shifts the
    // records that job points into.
    std::erase_if(jobs_, [&jobID](const OutboxJobRecord& record) { return record.id == jobID; });
    co_return OutboxCutOff::deleted;
  }
  // The attempt count and last error are untouched, so a cut-off send does not count as a failure.
  job->status = OutboxStatus::pending;
  co_return OutboxCutOff::waiting;
}

asio::awaitable<std::int64_t> RecordingOutboxStore::countPendingJobs() {
  log_->record("outbox.countPendingJobs");
  std::lock_guard lock(mutex_);
  co_return std::count_if(jobs_.begin(), jobs_.end(),
                          [](const OutboxJobRecord& job) { return job.status == OutboxStatus::pending; });
}

asio::awaitable<std::vector<OutboxJobRecord>> RecordingOutboxStore::loadRecentJobs(std::int64_t limit) {
  log_->record("outbox.loadRecentJobs", std::to_string(limit));
  std::lock_guard lock(mutex_);
  std::vector<OutboxJobRecord> recent(jobs_.rbegin(), jobs_.rend());
  // The list is newest first by now, so cutting the tail drops the oldest. A limit of 0 gives
  // none, and a negative one gives all; testing the sign first keeps -1 from becoming a huge size.
  if (limit >= 0 && recent.size() > static_cast<std::size_t>(limit)) recent.resize(static_cast<std::size_t>(limit));
  co_return recent;
}

asio::awaitable<void> RecordingOutboxStore::deleteJob(Uuid jobID, std::vector<OutboxStatus> allowedStatuses) {
  log_->record("outbox.deleteJob", jobID.text());
  std::lock_guard lock(mutex_);
  // A job in a status outside the list stays, and the caller is not told. An empty list deletes
  // nothing.
  std::erase_if(jobs_, [&](const OutboxJobRecord& job) {
    return job.id == jobID &&
           std::find(allowedStatuses.begin(), allowedStatuses.end(), job.status) != allowedStatuses.end();
  });
  co_return;
}

std::vector<OutboxJobRecord> RecordingOutboxStore::jobs() const {
  std::lock_guard lock(mutex_);
  return jobs_;
}

asio::awaitable<void> RecordingOutboxDrain::start() {
  log_->record("drain.start");
  co_return;
}

asio::awaitable<void> RecordingOutboxDrain::stop() {
  log_->record("drain.stop");
  co_return;
}

asio::awaitable<void> RecordingOutboxDrain::wake() {
  log_->record("drain.wake");
  co_return;
}

// The job stays in any store; a test that needs it gone must delete it there itself.
asio::awaitable<void> RecordingOutboxDrain::deleteUnlessSending(Uuid jobID) {
  log_->record("drain.deleteUnlessSending", jobID.text());
  co_return;
}

asio::awaitable<void> RecordingOutboxDrain::routeAnswers(Uuid accountID) {
  log_->record("drain.routeAnswers", accountID.text());
  co_return;
}

}  // namespace tolvanic
