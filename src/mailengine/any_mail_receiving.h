#pragma once

#include <asio/awaitable.hpp>

#include "async/cancellation.h"
#include "common/uuid.h"
#include "domain/mail_account.h"
#include "mailengine/mailbox_discovery_result.h"

namespace tolvanic {

// The IMAP side of one connected account. Implementations are actors; every operation may fail, and a cancelled
// one throws CancellationError. connect() comes first; the account client serialises the command sequences.
class AnyMailReceiving {
 public:
  virtual ~AnyMailReceiving() = default;
  // Connects and authenticates as the account (password or XOAUTH2), identifying the client with ID.
  virtual asio::awaitable<void> connect(MailAccount account, CancellationToken cancellation = {}) = 0;
  // Ends any watch and closes every connection of the client.
  virtual asio::awaitable<void> disconnect() = 0;
  // Whether the IMAP connection is still open by the client's own knowledge; sends nothing.
  virtual asio::awaitable<bool> isConnected() = 0;
  // The account's personal mailboxes with their roles, refreshed with STATUS counts.
  virtual asio::awaitable<MailboxDiscoveryResult> discoverMailboxes(Uuid accountID,
                                                                    CancellationToken cancellation = {}) = 0;
};

}  // namespace tolvanic
