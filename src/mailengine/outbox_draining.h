#pragma once
// Names (README): a face is the interface a class offers one kind of caller.

#include <asio/awaitable.hpp>

namespace tolvanic {

// The face through which the coordinator starts, stops and wakes the background outbox drain.
class OutboxDraining {
 public:
  virtual ~OutboxDraining() = default;
  virtual asio::awaitable<void> start() = 0;
  virtual asio::awaitable<void> stop() = 0;
  virtual asio::awaitable<void> wake() = 0;
};

}  // namespace tolvanic
