#pragma once

#include <optional>
#include <vector>

#include <asio/awaitable.hpp>

#include "common/uuid.h"

namespace tolvanic {

// An account the rotation scheduler ticks for; without an interval it keeps no rotation schedule for it.
struct SchedulableAccount {
  Uuid id;
  std::optional<double> effectiveRotationInterval;  // seconds
  friend bool operator==(const SchedulableAccount&, const SchedulableAccount&) = default;
};

// What the rotation scheduler drives each tick, in this order: schedulableAccounts, rotateAccountNode for each due
// account, drainOutbox, then syncInboxNow for every listed account. None of them fails.
class MailScheduleDriving {
 public:
  virtual ~MailScheduleDriving() = default;
  virtual asio::awaitable<std::vector<SchedulableAccount>> schedulableAccounts() = 0;
  virtual asio::awaitable<void> syncInboxNow(Uuid accountID) = 0;
  virtual asio::awaitable<void> rotateAccountNode(Uuid accountID) = 0;
  virtual asio::awaitable<void> drainOutbox() = 0;
};

}  // namespace tolvanic
