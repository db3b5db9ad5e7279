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
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "async/actor.h"
#include "async/attempt.h"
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
// pass loads the due jobs and hands each account's to a lane of its own, which takes each job for sending in turn,
// has the driver deliver it and records the outcome: sent, blocked while the account's node is inactive, retried
// after a back-off, or failed for good. Once the lanes a pass started have ended the notifier is told how many jobs
// are still pending.
//
// Contract:
// - An actor: start, stop, wake, drainNow, every pass and every lane run on its strand. Loop passes never overlap;
//   wake-ups that arrive during a pass collapse into one more pass. drainNow runs a pass on the caller's task, which
//   may interleave with a loop pass: a job is delivered only by the lane whose markSending took it from pending.
// - An account has one lane at a time and its jobs go in their order; the lanes of different accounts run side by
//   side, so a delivery waiting on a route that does not answer holds no other account's mail. The loop's pass does
//   not wait for its lanes; drainPass and drainNow do. Jobs a pass found behind a running lane are left to it: the
//   lane's end wakes the loop.
// - An account's mail leaves in the order it was written. A job whose attempt found the account's route silent (no
//   connection, or one lost or unanswered), its node inactive or its sign-in held waits for the account, and the
//   account's later mail waits behind it (the store leaves that out of the due jobs): its lane stops there. A job
//   that failed for a reason of its own (a refused recipient, a server's "try later") holds nothing.
// - Mail waiting for its route or node goes the moment the route is known to answer again, whatever its back-off:
//   routeAnswers, or a delivery of the account's that went through.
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
  asio::awaitable<void> routeAnswers(Uuid accountID) override;
  // One pass on the caller's task; its failure is swallowed.
  asio::awaitable<void> drainNow();
  // One pass; fails when loading, taking a job or recording a failure fails.
  asio::awaitable<void> drainPass();
  asio::awaitable<bool> isRunning();

 private:
  asio::awaitable<void> runLoop(std::shared_ptr<WakeSignal> wakeups, CancellationToken token);
  // Loads the due jobs and starts a lane for each account with due jobs and none running; with `waitForLanes` it
  // then waits for those lanes (awaitLanes), otherwise they end on their own.
  asio::awaitable<void> passOnStrand(bool waitForLanes);
  // Delivers one account's jobs in order; ends with the failure of the store that ended it early, if any.
  asio::awaitable<Attempt<void>> runLane(Uuid accountID, std::vector<OutboxJobRecord> jobs, Timestamp now);
  asio::awaitable<void> deliverInOrder(Uuid accountID, std::vector<OutboxJobRecord> jobs, Timestamp now);
  // Waits for the lanes of one pass, then tells the notifier what is pending; rethrows a lane's failure instead.
  asio::awaitable<void> awaitLanes(std::vector<Task<Attempt<void>>> lanes);
  // Makes the account's mail that waits for its route or node due now; true when there was some. Skipped while none
  // can have come to wait since the last release.
  asio::awaitable<bool> releaseRouteWaits(Uuid accountID);
  asio::awaitable<void> routeAnswersOnStrand(Uuid accountID);
  // The job's failure left it waiting for its account, the route's or the node's (`route`) or the sign-in's.
  void leftWaitingForAccount(const Uuid& accountID, bool route);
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
  std::unordered_set<Uuid> lanes_;                         // accounts whose lane runs
  std::unordered_set<Uuid> laneAgain_;                     // of those, the ones a pass found more due jobs of
  // What the last delivery of a lane's account said of the account: its route carried the message, or the job waits
  // for the account. Read by the lane after each delivery.
  enum class AccountWord { carried, waits };
  std::unordered_map<Uuid, AccountWord> accountWord_;
  std::unordered_set<Uuid> routeFree_;  // accounts none of whose mail has waited for its route or node since release
};

}  // namespace tolvanic
