#pragma once

#include <functional>
#include <vector>

#include <asio/awaitable.hpp>

#include "domain/message_query.h"
#include "domain/message_summary.h"

namespace tolvanic {

// The new unread messages of one account that a sync has just stored.
struct NewMailEvent {
  AccountDisplayMetadata account;
  std::vector<MessageSummary> messages;

  friend bool operator==(const NewMailEvent&, const NewMailEvent&) = default;
};

/// Receives new mail after a sync; callable from any thread, never fails.
using NewMailEventHandler = std::function<asio::awaitable<void>(NewMailEvent)>;

}  // namespace tolvanic
