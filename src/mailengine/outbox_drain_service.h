#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "async/actor.h"
#include "async/cancellation.h"
#include "async/clock.h"
#include "async/task.h"
#include "common/timestamp.h"
#include "common/uuid.h"
#include "mailengine/outbox_draining.h"
#include "mailengine/outbox_driving.h"
#include "store/outbox_repository.h"

namespace tolvanic {

class WakeSignal;

struct OutboxDrainConfiguration {
  double drainInterval = 30;     // seconds between ticks that wake the drain
  std::int64_t maxAttempts = 8;  // a job whose attempt count plus one reaches this fails instead of being retried
  double baseBackoff = 60;       // seconds of back-off after the first failure
  double maxBackoff = 900;       // upper bound of every back-off, in seconds
  std::function<Timestamp()> now = Timestamp::now;
  std::shared_ptr<Sleeper> sleeper = std::make_shared<SteadyTimerSleeper>();  // paces the ticker
};

// Seconds to wait after a failure of a job that has failed `attemptCount` times before:
// min(maxBackoff, baseBackoff * 2^attemptCount).
double outboxBackoffDelay(const OutboxDrainConfiguration& configuration, std::int64_t attemptCount);

// The stored text of a failed attempt: the error's case with its payload for the engine's, the SMTP client's and
// the OAuth errors (e.g. "unexpectedReply(451)"), what() for other errors.
std::string outboxFailureText(std::exception_ptr error);

// The stored failure of a delivery that quitting cut off.

// Sends queued mail in the background: one loop runs a pass at start, whenever it is woken and on every tick. A
// pass loads the due jobs, takes each for sending, has the driver deliver it and records the outcome: sent,
// blocked while the account's node is inactive, retried after a back-off, or failed for good. After a pass that
// met a due job the notifier is told how many jobs are still pending.
//
// Contract:
// - An actor: start, stop, wake, drainNow and every pass run on its strand. Loop passes never overlap; wake-ups
//   that arrive during a pass collapse into one more pass. drainNow runs a pass on the caller's task, which may
//   interleave with a loop pass: a job is delivered only by the pass whose markSending took it from pending.
// - No mail is sent twice by this service: a delivered job whose "sent" record cannot be written stays sending and
//   is never delivered again by this service; every later pass retries the record first. (A process that ends in
//   between leaves the job sending, and the next start makes it pending again: at least once across restarts.)
// - A delivery cancelled underneath the pass before the end of its data went out ends the pass and leaves its job
//   sending until the next start.
// - stop cancels the loop and the ticker; a pass already running completes its jobs. The service logs nothing and
//   reports no error: a failed pass is followed by the next one.
// - stopForQuit stops as stop does and lets no pass take another job; it then waits, for `grace` at most (or until
//   `token` is cancelled), for the deliveries under way to end. A quit is not a send: a delivery still running then
//   whose end of data had not gone out is stopped and waits again (the next start sends it), or goes if the user
//   deleted it. One whose end of data went out may have reached the server: it is recorded as failed with
//   kOutboxInterruptedByQuit, so the next start does not send it again (the user may retry it), also when the user
//   deleted it after that end; if it still succeeds, its "sent" record wins, and a later failure records nothing
//   more. A deletion asked is never forgotten, and a deleted job is never taken again.
// - Deleting a job being delivered stores the wish with the job first. Until the end of its data is about to go
//   out (the store records that moment, through the gate each delivery's send awaits), the deletion cancels the
//   attempt and the message never leaves; from then on the attempt decides: sent stays sent, a refusal goes, and an
//   attempt that may have delivered it fails as below.
// - An attempt whose end of data went out and that then failed without the server's answer to it (connection lost,
//   no reply in time, cancelled) may have delivered the message: it is recorded as failed with
//   kOutboxInterruptedAfterDataEnd and never sent again by this service; retrying or deleting it is the user's.
class OutboxDrainService final : public Actor,
                                 public OutboxDraining,
                                 public std::enable_shared_from_this<OutboxDrainService> {
 public:
  using Notifier = std::function<asio::awaitable<void>(std::int64_t pendingCount)>;

  OutboxDrainService(const asio::any_io_executor& executor, std::shared_ptr<OutboxCaching> store,
                     std::shared_ptr<OutboxDriving> driver, Notifier notifier, OutboxDrainConfiguration configuration);

  asio::awaitable<void> start() override;
  asio::awaitable<void> stop() override;
  asio::awaitable<void> stopForQuit(std::chrono::nanoseconds grace, CancellationToken token);
  asio::awaitable<void> wake() override;
  asio::awaitable<void> deleteUnlessSending(Uuid jobID) override;
  // One pass on the caller's task; its failure is swallowed.
  asio::awaitable<void> drainNow();
  // One pass; fails when loading, taking a job or recording a failure fails.
  asio::awaitable<void> drainPass();
  asio::awaitable<bool> isRunning();

 private:
  asio::awaitable<void> runLoop(std::shared_ptr<WakeSignal> wakeups, CancellationToken token);
  asio::awaitable<void> passOnStrand();
  asio::awaitable<void> deliver(const OutboxJobRecord& job, Timestamp now);
  asio::awaitable<void> recordFailure(const OutboxJobRecord& job, std::exception_ptr error, Timestamp now);
  asio::awaitable<void> retryUnrecordedDeliveries();
  asio::awaitable<void> deleteOnStrand(Uuid jobID);
  // Deletes a job this service took for sending; false when the store refused.
  asio::awaitable<bool> deleteTakenJob(Uuid jobID);
  // The gate of an attempt: the end of the job's data goes out only once the store has recorded it and no deletion
  // was asked, and at most once; otherwise CancellationError. `dataEndOut` is set once it may go out.
  static asio::awaitable<void> markDataEndOrStop(std::shared_ptr<OutboxCaching> store, Uuid jobID,
                                                 std::shared_ptr<std::atomic<bool>> dataEndOut);

  std::shared_ptr<OutboxCaching> store_;
  std::shared_ptr<OutboxDriving> driver_;
  Notifier notifier_;
  const OutboxDrainConfiguration configuration_;
  bool isRunning_ = false;
  Task<void> loopTask_;
  Task<void> tickerTask_;
  std::shared_ptr<WakeSignal> wakeups_;
  std::unordered_set<Uuid> delivering_;                    // taken by a pass of this service and not yet recorded
  std::unordered_set<Uuid> deliveredUnrecorded_;           // sent, but the "sent" record failed
  bool quitting_ = false;                                  // no pass takes another job
  std::unordered_set<Uuid> interrupted_;                   // recorded as cut off by quitting while still delivering
  std::shared_ptr<WakeSignal> deliveryEnded_;              // told each time a delivery ends
  std::unordered_set<Uuid> deleteUnlessSent_;              // deleted by the user while being delivered
  std::unordered_map<Uuid, CancellationSource> attempts_;  // of each delivery under way
};

}  // namespace tolvanic
