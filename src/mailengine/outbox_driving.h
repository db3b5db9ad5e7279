#pragma once

#include <utility>

#include <asio/awaitable.hpp>

#include "async/cancellation.h"
#include "common/uuid.h"
#include "domain/outgoing_message.h"
#include "mailproto/smtp_data_end_gate.h"

namespace tolvanic {

// What the drain hands a delivery besides the message: the cancellation of the attempt (the user deleted the job
// before the end of its data went out) and the gate its send awaits just before that end goes out.
struct OutboxAttempt {
  CancellationToken cancellation;
  SmtpDataEndGate beforeDataEnd;
};

// Delivers one queued message for its account; implemented by the coordinator. Returns once the message has been
// sent. Fails with MailEngineError::accountNodeInactive while the account's proxy node is not its profile's active
// node, with CancellationError once the attempt is cancelled or its gate refuses, and otherwise with whatever
// preparing the route or sending throws.
class OutboxDriving {
 public:
  virtual ~OutboxDriving() = default;
  virtual asio::awaitable<void> deliverQueuedMail(Uuid accountID, Uuid jobID, OutgoingMessage message,
                                                  OutboxAttempt attempt) = 0;
  asio::awaitable<void> deliverQueuedMail(Uuid accountID, Uuid jobID, OutgoingMessage message) {
    OutboxAttempt unwatched;
    return deliverQueuedMail(accountID, jobID, std::move(message), std::move(unwatched));
  }
};

}  // namespace tolvanic
