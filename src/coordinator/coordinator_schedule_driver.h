#pragma once
// Names (README): `Prototype…` is the application's coordinator (a name of the documented model, not a prototype).
// The coordinator as the rotation scheduler drives it, apart from the coordinator's own operations of the same names
// (its rotation throws, its INBOX sync answers whether it ended synced). Every call runs on the coordinator; none fails: a rotation
// that cannot happen is logged ("rotation skipped: ...") and swallowed.

#include <exception>
#include <memory>
#include <string>

#include "coordinator/prototype_coordinator.h"
#include "coordinator_faces/mail_schedule_driving.h"

namespace tolvanic {

class CoordinatorScheduleDriver final : public MailScheduleDriving {
 public:
  explicit CoordinatorScheduleDriver(std::shared_ptr<PrototypeCoordinator> coordinator);

  asio::awaitable<std::vector<SchedulableAccount>> schedulableAccounts() override;
  /// The coordinator's INBOX sync; posts the INBOX reconciled notification when it ended synced, nothing otherwise.
  asio::awaitable<void> syncInboxNow(Uuid accountID) override;
  asio::awaitable<void> rotateAccountNode(Uuid accountID) override;
  /// Wakes the installed drain without waiting for its pass; nothing before one is installed.
  asio::awaitable<void> drainOutbox() override;

  /// The argument of the "rotation skipped" line: a rotation error's plain form, else the error's description.
  static std::string rotationSkippedReason(std::exception_ptr error);

 private:
  std::shared_ptr<PrototypeCoordinator> coordinator_;
};

}  // namespace tolvanic
