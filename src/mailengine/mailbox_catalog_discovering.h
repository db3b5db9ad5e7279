#pragma once

#include <asio/awaitable.hpp>

#include "async/cancellation.h"
#include "common/uuid.h"
#include "mailengine/mailbox_discovery_result.h"

namespace tolvanic {

// Refreshes an account's mailbox catalogue from the server (the coordinator stores the result).
class MailboxCatalogDiscovering {
 public:
  virtual ~MailboxCatalogDiscovering() = default;
  virtual asio::awaitable<MailboxDiscoveryResult> discoverMailboxes(Uuid accountID, CancellationToken token) = 0;
  // Cannot be cancelled; implementers bring it in with a using-declaration.
  asio::awaitable<MailboxDiscoveryResult> discoverMailboxes(Uuid accountID) {
    const CancellationToken never;
    return discoverMailboxes(accountID, never);
  }
};

}  // namespace tolvanic
