#pragma once

#include <asio/awaitable.hpp>

#include "common/uuid.h"
#include "domain/outgoing_message.h"

namespace tolvanic {

// Delivers one queued message for its account; implemented by the coordinator. Returns once the message has been
// sent. Fails with MailEngineError::accountNodeInactive while the account's proxy node is not its profile's active
// node, and otherwise with whatever preparing the route or sending throws.
class OutboxDriving {
 public:
  virtual ~OutboxDriving() = default;
  virtual asio::awaitable<void> deliverQueuedMail(Uuid accountID, Uuid jobID, OutgoingMessage message) = 0;
};

}  // namespace tolvanic
