#pragma once

#include <cstddef>
#include <optional>

#include <asio/awaitable.hpp>

#include "common/uuid.h"

namespace tolvanic {

// For diagnostics: the number of tasks waiting at an account's command gate; absent when it has no session.
class CommandGateQueueDepthReading {
 public:
  virtual ~CommandGateQueueDepthReading() = default;
  virtual asio::awaitable<std::optional<std::size_t>> commandGateQueueDepth(Uuid accountID) = 0;
};

}  // namespace tolvanic
