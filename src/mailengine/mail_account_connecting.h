#pragma once

#include <cstdint>

#include <asio/awaitable.hpp>

#include "async/cancellation.h"
#include "common/uuid.h"
#include "domain/mail_account.h"
#include "domain/mail_tunnel_endpoint.h"
#include "domain/outgoing_message.h"

namespace tolvanic {

// How the coordinator holds the account client: connects an account over its prepared route, sends, disconnects.
// (Body fetches, message changes and the INBOX watch join this face with the mailbox reads.)
class MailAccountConnecting {
 public:
  virtual ~MailAccountConnecting() = default;
  virtual asio::awaitable<void> connect(MailAccount account, MailTunnelEndpoints tunnels, std::int64_t runtimeEpoch,
                                        CancellationToken token = {}) = 0;
  virtual asio::awaitable<void> disconnect(Uuid accountID) = 0;
  virtual asio::awaitable<void> send(Uuid accountID, OutgoingMessage message, CancellationToken token = {}) = 0;
};

}  // namespace tolvanic
