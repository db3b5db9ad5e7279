/*
 * Carries the scheduler's calls to the coordinator and adds what follows from their outcome: a
 * notification after a sync, a log line after a failed rotation. It holds no state but the
 * coordinator, which it shares and keeps alive.
 */
#include "coordinator/coordinator_schedule_driver.h"

#include <stdexcept>
#include <utility>

#include "async/attempt.h"
#include "common/error_description.h"
#include "coordinator/coordinator_notifications.h"
#include "coordinator_faces/node_rotation_error.h"
#include "diagnostics/tolvanic_logger.h"

namespace tolvanic {

CoordinatorScheduleDriver::CoordinatorScheduleDriver(std::shared_ptr<PrototypeCoordinator> coordinator)
    : coordinator_(std::move(coordinator)) {
  if (!coordinator_) throw std::invalid_argument("the schedule driver needs the coordinator");
}

asio::awaitable<std::vector<SchedulableAccount>> CoordinatorScheduleDriver::schedulableAccounts() {
  co_return co_await coordinator_->schedulableAccounts();
}

asio::awaitable<void> CoordinatorScheduleDriver::syncInboxNow(Uuid accountID) {
  const bool synced = co_await coordinator_->syncInboxNow(accountID);
  // Posted only when the coordinator reports a sync; false posts nothing, and an exception leaves
  // before this line.
  if (synced) postDidReconcileMailbox(accountID, "INBOX");
}

asio::awaitable<void> CoordinatorScheduleDriver::rotateAccountNode(Uuid accountID) {
  auto rotation = coordinator_->rotateAccountNode(accountID);
  // The failure is caught and logged here, so a skipped rotation does not reach the caller as an
  // error.
  const auto rotated = co_await attempt(std::move(rotation));
  if (rotated.error) TolvanicLogger::app().error("rotation skipped: " + rotationSkippedReason(rotated.error));
}

asio::awaitable<void> CoordinatorScheduleDriver::drainOutbox() {
  auto drain = coordinator_->outboxWiring().drain();  // copied out: the wiring's lock is never held across the call
  // With no drain wired there is nothing to wake, and the call ends quietly.
  if (drain) co_await drain->wake();
}

std::string CoordinatorScheduleDriver::rotationSkippedReason(std::exception_ptr error) {
  try {
    // Rethrowing a null pointer is undefined, hence the test; a null error goes straight to the
    // general description.
    if (error) std::rethrow_exception(error);
  } catch (const NodeRotationError& rotation) {
    return rotation.what();
  } catch (...) {
  }
  return errorDescription(error);
}

}  // namespace tolvanic
