#pragma once
// Names (README): a face is the interface a class offers one kind of caller.

#include <asio/awaitable.hpp>

#include "common/uuid.h"

namespace tolvanic {

// The face through which the coordinator starts, stops and wakes the background outbox drain.
class OutboxDraining {
 public:
  virtual ~OutboxDraining() = default;
  virtual asio::awaitable<void> start() = 0;
  virtual asio::awaitable<void> stop() = 0;
  virtual asio::awaitable<void> wake() = 0;
  // The user deleted `jobID`: a pending or failed one goes now. For one being sent the wish is stored with the job
  // first; its attempt is stopped unless the end of its data has gone out, and the job goes once that attempt ends
  // without sending it (one that was sent stays sent).
  virtual asio::awaitable<void> deleteUnlessSending(Uuid jobID) = 0;
  // The account's route carried mail again (a sync, a send): its mail that waited for the route or for its node
  // goes now, in the order it was written.
  virtual asio::awaitable<void> routeAnswers(Uuid accountID) = 0;
};

}  // namespace tolvanic
