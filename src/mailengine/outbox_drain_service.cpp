#include "mailengine/outbox_drain_service.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "async/attempt.h"
#include "async/timeout.h"
#include "async/wake_signal.h"
#include "common/error_description.h"
#include "mailengine/mail_engine_error.h"
#include "mailengine/microsoft_oauth_error.h"
#include "mailengine/send_failure_classifier.h"
#include "mailproto/smtp_error.h"

namespace tolvanic {

namespace {

std::string literal(const std::string& value) { return "\"" + value + "\""; }
std::string literal(const std::optional<std::string>& value) { return value ? literal(*value) : "nil"; }

std::string caseText(const MailEngineError& error) {
  using Kind = MailEngineError::Kind;
  switch (error.kind()) {
    case Kind::noConnectedSession:
      return "noConnectedSession(" + literal(error.first()) + ")";
    case Kind::mailboxUnavailable:
      return "mailboxUnavailable(" + literal(error.first()) + ")";
    case Kind::accountNodeInactive:
      return "accountNodeInactive(" + literal(error.first()) + ", " + literal(error.second()) + ")";
    case Kind::missingTunnels:
      return "missingTunnels";
    case Kind::mailboxWatchUnsupported:
      return "mailboxWatchUnsupported";
    case Kind::signInHeld:
      return "signInHeld";
  }
  return error.what();
}

std::string caseText(const MicrosoftOAuthError& error) {
  using Kind = MicrosoftOAuthError::Kind;
  switch (error.kind()) {
    case Kind::server:
      return "server(" + literal(error.code()) + ", " + literal(error.description()) + ")";
    case Kind::missingClientID:
      return "missingClientID";
    case Kind::invalidServerResponse:
      return "invalidServerResponse";
    case Kind::authorizationExpired:
      return "authorizationExpired";
    case Kind::authorizationDeclined:
      return "authorizationDeclined";
    case Kind::refreshTokenMissing:
      return "refreshTokenMissing";
  }
  return error.what();
}

// The server answered the end of the data with a refusal, or this side closed the connection before that end went
// out: either way it did not take the message. What a later connection of the same attempt answered (a greeting,
// AUTH, MAIL or RCPT) says nothing of the copy the server may hold.
bool serverDidNotTakeIt(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const SmtpError& smtp) {
    return smtp.answersDataEnd() || smtp.dataEndUnsent();
  } catch (...) {
    return false;
  }
}

bool isAccountNodeInactive(const std::exception_ptr& error) {
  return isMailEngineError(error, MailEngineError::Kind::accountNodeInactive);
}

// The route did not carry the attempt: no connection, or one lost or left unanswered. A peer that answered, even
// unreadably, is no route failure.
bool isRouteFailure(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const SmtpError& smtp) {
    return smtp.kind() == SmtpErrorKind::connectionFailed;
  } catch (...) {
    return SendFailureClassifier::classify(error) == SendFailureClass::connectionDead;
  }
}

}  // namespace

double outboxBackoffDelay(const OutboxDrainConfiguration& configuration, std::int64_t attemptCount) {
  // 2^n past 2^1023 is no longer finite; by then every delay is the cap anyway.
  const auto exponent = static_cast<int>(std::clamp<std::int64_t>(attemptCount, 0, 1023));
  return std::min(configuration.maxBackoff, std::ldexp(configuration.baseBackoff, exponent));
}

std::string outboxFailureText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const MailEngineError& engine) {
    return caseText(engine);
  } catch (const SmtpError& smtp) {
    return smtp.caseDescription();
  } catch (const MicrosoftOAuthError& oauth) {
    return caseText(oauth);
  } catch (...) {
    return errorDescription(error);
  }
}

OutboxDrainService::OutboxDrainService(const asio::any_io_executor& executor, std::shared_ptr<OutboxCaching> store,
                                       std::shared_ptr<OutboxDriving> driver, Notifier notifier,
                                       OutboxDrainConfiguration configuration)
    : Actor(executor),
      store_(std::move(store)),
      driver_(std::move(driver)),
      notifier_(std::move(notifier)),
      configuration_(std::move(configuration)),
      deliveryEnded_(std::make_shared<WakeSignal>()) {}

asio::awaitable<void> OutboxDrainService::start() {
  auto body = [self = shared_from_this()]() -> asio::awaitable<void> {
    if (self->isRunning_) co_return;
    self->isRunning_ = true;
    self->quitting_ = false;
    // Mail an earlier run left waiting for its route goes at the route's first word.
    self->routeFree_.clear();
    try {
      co_await self->store_->recoverInterruptedSends();
    } catch (...) {
    }
    // A stop while recovering wins: nothing is started.
    if (!self->isRunning_ || self->wakeups_) co_return;
    auto wakeups = std::make_shared<WakeSignal>();
    self->wakeups_ = wakeups;
    const auto executor = self->strand().get_inner_executor();

    auto loop = [weak = std::weak_ptr(self), wakeups](CancellationToken token) -> asio::awaitable<void> {
      auto service = weak.lock();
      if (!service) co_return;
      co_await service->runLoop(wakeups, token);
    };
    CancellationToken never;
    self->loopTask_ = spawn(executor, never, std::move(loop));

    const auto seconds = std::max(0.0, self->configuration_.drainInterval);
    const auto period = std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(seconds * 1e9)));
    auto ticker = [wakeups, period,
                   sleeper = self->configuration_.sleeper](CancellationToken token) -> asio::awaitable<void> {
      for (;;) {
        try {
          co_await sleeper->sleep(period, token);
        } catch (const CancellationError&) {
          co_return;
        }
        if (token.isCancelled()) co_return;
        wakeups->notify();
      }
    };
    self->tickerTask_ = spawn(executor, never, std::move(ticker));
  };
  return runOnStrand(std::move(body));
}

asio::awaitable<void> OutboxDrainService::stop() {
  auto body = [self = shared_from_this()]() -> asio::awaitable<void> {
    if (!self->isRunning_) co_return;
    self->isRunning_ = false;
    // Dropping a task cancels it; a pass it is running goes on to its end.
    self->tickerTask_ = {};
    self->loopTask_ = {};
    if (auto wakeups = std::exchange(self->wakeups_, nullptr)) wakeups->finish();
    co_return;
  };
  return runOnStrand(std::move(body));
}

asio::awaitable<void> OutboxDrainService::stopForQuit(std::chrono::nanoseconds grace, CancellationToken token) {
  co_await stop();
  auto body = [self = shared_from_this(), grace, token]() -> asio::awaitable<void> {
    self->quitting_ = true;
    auto settled = [self](CancellationToken waiting) -> asio::awaitable<void> {
      while (!self->delivering_.empty()) co_await self->deliveryEnded_->next(waiting);
    };
    try {
      co_await withTimeout(settled, grace, *self->configuration_.sleeper, token);
    } catch (const TimeoutError&) {
    } catch (const CancellationError&) {
    }
    const std::vector<Uuid> cutOff(self->delivering_.begin(), self->delivering_.end());
    for (const auto& id : cutOff) {
      self->interrupted_.insert(id);
      OutboxCutOff settled = OutboxCutOff::notSending;
      try {
        settled = co_await self->store_->settleCutOffSend(id);
      } catch (...) {
        // Left sending: the next start settles it, as after a crash.
        continue;
      }
      if (settled == OutboxCutOff::waiting || settled == OutboxCutOff::deleted) {
        // The server cannot have it: its attempt ends here, and the next start sends it unless it was deleted.
        if (auto found = self->attempts_.find(id); found != self->attempts_.end()) found->second.cancel();
        continue;
      }
      if (settled != OutboxCutOff::dataEndOut) continue;
      std::string interruption(kOutboxInterruptedByQuit);  // named (g++ 12 rule)
      try {
        co_await self->store_->recordAttemptFailure(id, std::move(interruption), std::nullopt);
      } catch (...) {
        // Left sending: the next start fails it as one that may have been sent, as after a crash.
      }
    }
  };
  co_await runOnStrand(std::move(body));
}

asio::awaitable<void> OutboxDrainService::wake() {
  auto body = [self = shared_from_this()]() -> asio::awaitable<void> {
    if (self->wakeups_) self->wakeups_->notify();
    co_return;
  };
  return runOnStrand(std::move(body));
}

asio::awaitable<bool> OutboxDrainService::isRunning() {
  return callOnStrand([self = shared_from_this()] { return self->isRunning_; });
}

asio::awaitable<void> OutboxDrainService::drainNow() {
  try {
    co_await drainPass();
  } catch (...) {
  }
}

asio::awaitable<void> OutboxDrainService::drainPass() { return runOnStrand(&OutboxDrainService::passOnStrand, true); }

asio::awaitable<void> OutboxDrainService::runLoop(std::shared_ptr<WakeSignal> wakeups, CancellationToken token) {
  for (;;) {
    if (token.isCancelled()) co_return;
    try {
      co_await runOnStrand(&OutboxDrainService::passOnStrand, false);
    } catch (...) {
    }
    if (token.isCancelled()) co_return;
    bool woken = false;
    try {
      woken = co_await wakeups->next(token);
    } catch (const CancellationError&) {
      co_return;
    }
    if (!woken || token.isCancelled()) co_return;
  }
}

asio::awaitable<void> OutboxDrainService::passOnStrand(bool waitForLanes) {
  const Timestamp now = configuration_.now();
  co_await retryUnrecordedDeliveries();
  // A lane at work now may end while the store answers: what the answer says of its account is then older than the
  // lane's last record (a job that now waits for its account would be overtaken), so that account waits for a pass
  // that reads after it.
  const auto lanesAtWork = lanes_;
  const auto jobs = co_await store_->loadDueJobs(now);
  if (jobs.empty()) co_return;
  bool readAgain = false;
  // Each account's jobs in their order, the accounts in the order of their oldest job.
  std::vector<Uuid> accounts;
  std::unordered_map<Uuid, std::vector<OutboxJobRecord>> queued;
  for (const auto& job : jobs) {
    // Another lane of this service is delivering it, or already did.
    if (delivering_.contains(job.id) || deliveredUnrecorded_.contains(job.id)) continue;
    // The account's lane is still at work: its jobs keep their order behind it.
    if (lanes_.contains(job.accountID)) {
      laneAgain_.insert(job.accountID);
      continue;
    }
    if (lanesAtWork.contains(job.accountID)) {
      readAgain = true;
      continue;
    }
    auto& lane = queued[job.accountID];
    if (lane.empty()) accounts.push_back(job.accountID);
    lane.push_back(job);
  }
  std::vector<Task<Attempt<void>>> lanes;
  const auto executor = strand().get_inner_executor();
  const CancellationToken never;  // a lane runs to its end: stop lets deliveries under way finish
  for (const auto& accountID : accounts) {
    lanes_.insert(accountID);
    auto lane = [self = shared_from_this(), accountID, jobs = std::move(queued[accountID]),
                 now]() mutable -> asio::awaitable<Attempt<void>> {
      return tolvanic::runOnStrand(self->strand(), self, &OutboxDrainService::runLane, accountID, std::move(jobs), now);
    };
    lanes.push_back(spawn(executor, never, std::move(lane)));
  }
  if (readAgain && wakeups_) wakeups_->notify();
  if (waitForLanes) {
    co_await awaitLanes(std::move(lanes));
    co_return;
  }
  auto ended = [self = shared_from_this(), lanes = std::move(lanes)]() mutable -> asio::awaitable<void> {
    try {
      co_await tolvanic::runOnStrand(self->strand(), self, &OutboxDrainService::awaitLanes, std::move(lanes));
    } catch (...) {
      // A failed pass is followed by the next one.
    }
  };
  spawn(executor, never, std::move(ended)).detach("outbox: deliveries");
}

asio::awaitable<Attempt<void>> OutboxDrainService::runLane(Uuid accountID, std::vector<OutboxJobRecord> jobs,
                                                           Timestamp now) {
  auto delivering = deliverInOrder(accountID, std::move(jobs), now);
  const auto delivered = co_await attempt(std::move(delivering));
  lanes_.erase(accountID);
  accountWord_.erase(accountID);
  // Jobs of the account that came due meanwhile go now, not at the next tick.
  if (laneAgain_.erase(accountID) > 0 && wakeups_) wakeups_->notify();
  co_return delivered;
}

asio::awaitable<void> OutboxDrainService::deliverInOrder(Uuid accountID, std::vector<OutboxJobRecord> jobs,
                                                         Timestamp now) {
  for (const auto& job : jobs) {
    if (delivering_.contains(job.id) || deliveredUnrecorded_.contains(job.id)) continue;
    if (quitting_) break;
    const bool taken = co_await store_->markSending(job.id);
    if (!taken) continue;
    accountWord_.erase(accountID);
    co_await deliver(job, now);
    const auto word = accountWord_.find(accountID);
    if (word == accountWord_.end()) continue;
    // Sending the next would overtake this one, which waits for the account.
    if (word->second == AccountWord::waits) break;
    // The route carried this one: what waited for it goes too, once this lane's own are sent.
    const bool released = co_await releaseRouteWaits(accountID);
    if (released) laneAgain_.insert(accountID);
  }
}

asio::awaitable<void> OutboxDrainService::awaitLanes(std::vector<Task<Attempt<void>>> lanes) {
  std::exception_ptr failure;
  for (const auto& lane : lanes) {
    const auto ended = co_await lane.result();
    if (ended.error && !failure) failure = ended.error;
  }
  if (failure) std::rethrow_exception(failure);
  std::int64_t pending = 0;
  try {
    pending = co_await store_->countPendingJobs();
  } catch (...) {
  }
  if (notifier_) co_await notifier_(pending);
}

asio::awaitable<void> OutboxDrainService::routeAnswers(Uuid accountID) {
  return runOnStrand(&OutboxDrainService::routeAnswersOnStrand, accountID);
}

asio::awaitable<void> OutboxDrainService::routeAnswersOnStrand(Uuid accountID) {
  const bool released = co_await releaseRouteWaits(accountID);
  if (released && wakeups_) wakeups_->notify();
}

asio::awaitable<bool> OutboxDrainService::releaseRouteWaits(Uuid accountID) {
  // Marked first: a failure recorded while the store works clears it again, so that its job is released next time.
  if (!routeFree_.insert(accountID).second) co_return false;
  auto resume = [](std::shared_ptr<OutboxCaching> store, Uuid id) -> asio::awaitable<std::int64_t> {
    const auto route = co_await store->resumeBlockedJobs(id, OutboxBlockedReason::routeNotAnswering);
    const auto node = co_await store->resumeBlockedJobs(id, OutboxBlockedReason::accountNodeInactive);
    co_return route + node;
  };
  auto resuming = resume(store_, accountID);
  const auto resumed = co_await attempt(std::move(resuming));
  if (resumed.error) routeFree_.erase(accountID);  // asked again at the route's next word
  co_return resumed.value.value_or(0) > 0;
}

void OutboxDrainService::leftWaitingForAccount(const Uuid& accountID, bool route) {
  accountWord_[accountID] = AccountWord::waits;
  if (route) routeFree_.erase(accountID);
}

asio::awaitable<void> OutboxDrainService::markDataEndOrStop(std::shared_ptr<OutboxCaching> store, Uuid jobID,
                                                            std::shared_ptr<std::atomic<bool>> dataEndOut) {
  // A second end within one attempt (a send tried again over a new connection) could deliver the message twice.
  if (dataEndOut->load()) throw CancellationError();
  const bool mayEnd = co_await store->markDataEnding(jobID);
  if (!mayEnd) throw CancellationError();
  dataEndOut->store(true);
}

asio::awaitable<void> OutboxDrainService::deliver(const OutboxJobRecord& job, Timestamp now) {
  delivering_.insert(job.id);
  CancellationSource stopping;
  attempts_[job.id] = stopping;
  auto dataEndOut = std::make_shared<std::atomic<bool>>(false);
  OutboxAttempt watched{stopping.token(),
                        [store = store_, id = job.id, dataEndOut] { return markDataEndOrStop(store, id, dataEndOut); }};
  auto delivery = driver_->deliverQueuedMail(job.accountID, job.id, job.message, std::move(watched));
  const auto delivered = co_await attempt(std::move(delivery));
  const auto& failure = delivered.error;
  const bool mayHaveArrived = failure && dataEndOut->load() && !serverDidNotTakeIt(failure);
  delivering_.erase(job.id);
  attempts_.erase(job.id);
  const bool deleted = deleteUnlessSent_.erase(job.id) > 0;
  deliveryEnded_->notify();
  if (!failure) {
    accountWord_[job.accountID] = AccountWord::carried;
    try {
      co_await store_->markSent(job.id);
    } catch (...) {
      // The mail went out: never treat this as a failed delivery. The job stays sending and the record is retried.
      deliveredUnrecorded_.insert(job.id);
    }
    co_return;
  }
  // The user deleted it and the attempt did not send it (cancelled for the deletion, or refused): it goes. Should
  // the store refuse, its stored deletion still keeps every start from sending it.
  if (deleted && !mayHaveArrived) {
    co_await deleteTakenJob(job.id);
    co_return;
  }
  // The end of its data went out and no answer to it came: the server may have the message. Sending it again could
  // deliver it twice, so it fails, as after a crash at that moment, and the user decides (a deletion asked meanwhile
  // is shown the outcome too). Quitting may have recorded it already.
  if (mayHaveArrived) {
    if (interrupted_.contains(job.id)) co_return;
    std::string mayHaveBeenSent(kOutboxInterruptedAfterDataEnd);  // named (g++ 12 rule)
    co_await store_->recordAttemptFailure(job.id, std::move(mayHaveBeenSent), std::nullopt);
    co_return;
  }
  // Whether a cancelled delivery reached the server is unknown: leave the job sending rather than send it twice.
  if (isCancellationError(failure)) std::rethrow_exception(failure);
  // Quitting recorded it as interrupted; what the cut-off connection made of it changes nothing.
  if (interrupted_.contains(job.id)) co_return;
  co_await recordFailure(job, failure, now);
}

asio::awaitable<bool> OutboxDrainService::deleteTakenJob(Uuid jobID) {
  std::vector<OutboxStatus> taken{OutboxStatus::sending};  // named (g++ 12 rule)
  try {
    co_await store_->deleteJob(jobID, std::move(taken));
  } catch (...) {
    co_return false;
  }
  co_return true;
}

asio::awaitable<void> OutboxDrainService::deleteUnlessSending(Uuid jobID) {
  return runOnStrand(&OutboxDrainService::deleteOnStrand, jobID);
}

asio::awaitable<void> OutboxDrainService::deleteOnStrand(Uuid jobID) {
  // Known before the store answers, so that an attempt ending meanwhile deletes its job instead of recording it.
  if (delivering_.contains(jobID)) deleteUnlessSent_.insert(jobID);
  const auto asked = co_await store_->askDeletionWhileSending(jobID);
  const bool delivering = delivering_.contains(jobID);
  if (!delivering) deleteUnlessSent_.erase(jobID);
  switch (asked) {
    case OutboxSendingDeletion::notSending: {
      std::vector<OutboxStatus> resting{OutboxStatus::failed, OutboxStatus::pending};  // named (g++ 12 rule)
      co_await store_->deleteJob(jobID, std::move(resting));
      co_return;
    }
    case OutboxSendingDeletion::beforeDataEnd:
      if (delivering) {
        deleteUnlessSent_.insert(jobID);
        if (auto found = attempts_.find(jobID); found != attempts_.end()) found->second.cancel();
      } else {
        // Left sending by an attempt that ended without a record: nobody can send it any more.
        co_await deleteTakenJob(jobID);
      }
      co_return;
    case OutboxSendingDeletion::afterDataEnd:
      // The server may be taking it: the attempt decides, and a sent message stays sent.
      if (delivering) deleteUnlessSent_.insert(jobID);
      co_return;
  }
}

asio::awaitable<void> OutboxDrainService::recordFailure(const OutboxJobRecord& job, std::exception_ptr error,
                                                        Timestamp now) {
  const Timestamp next = now.advanced(outboxBackoffDelay(configuration_, job.attemptCount));
  std::string lastError = outboxFailureText(error);
  if (isAccountNodeInactive(error)) {
    leftWaitingForAccount(job.accountID, true);
    co_await store_->markBlocked(job.id, std::move(lastError), OutboxBlockedReason::accountNodeInactive, next);
    co_return;
  }
  // Nothing was tried: the account waits for the user to check its password, and its mail goes once they have.
  if (isMailEngineError(error, MailEngineError::Kind::signInHeld)) {
    leftWaitingForAccount(job.accountID, false);
    co_await store_->markBlocked(job.id, std::move(lastError), OutboxBlockedReason::signInHeld, next);
    co_return;
  }
  const bool retry = SendFailureClassifier::classify(error) != SendFailureClass::permanent &&
                     job.attemptCount + 1 < configuration_.maxAttempts;
  // The attempt counts, but the back-off is the route's: the job goes once the route answers, if that comes sooner.
  if (retry && isRouteFailure(error)) {
    leftWaitingForAccount(job.accountID, true);
    co_await store_->recordRouteFailure(job.id, std::move(lastError), next);
    co_return;
  }
  const std::optional<Timestamp> nextAttempt = retry ? std::optional<Timestamp>(next) : std::nullopt;
  co_await store_->recordAttemptFailure(job.id, std::move(lastError), nextAttempt);
}

asio::awaitable<void> OutboxDrainService::retryUnrecordedDeliveries() {
  const std::vector<Uuid> ids(deliveredUnrecorded_.begin(), deliveredUnrecorded_.end());
  for (const auto& id : ids) {
    try {
      co_await store_->markSent(id);
      deliveredUnrecorded_.erase(id);
    } catch (...) {
    }
  }
}

}  // namespace tolvanic
