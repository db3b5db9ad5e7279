#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <asio/awaitable.hpp>

#include "async/cancellation.h"
#include "common/uuid.h"
#include "domain/mail_account.h"
#include "domain/mail_tunnel_endpoint.h"
#include "domain/message_body.h"
#include "domain/message_key.h"
#include "domain/message_mutation.h"
#include "domain/outgoing_message.h"
#include "mailengine/mailbox_watch_event.h"
#include "mailproto/smtp_data_end_gate.h"

namespace tolvanic {

// How the coordinator holds the account client: connects an account over its prepared route, sends, disconnects,
// fetches bodies and changes messages. Without a connected session every operation but connect and disconnect
// fails with MailEngineError::noConnectedSession. The forms without a token cannot be cancelled; implementers bring
// them in with a using-declaration.
class MailAccountConnecting {
 public:
  virtual ~MailAccountConnecting() = default;
  virtual asio::awaitable<void> connect(MailAccount account, MailTunnelEndpoints tunnels, std::int64_t runtimeEpoch,
                                        CancellationToken token) = 0;
  asio::awaitable<void> connect(MailAccount account, MailTunnelEndpoints tunnels, std::int64_t runtimeEpoch) {
    const CancellationToken never;
    return connect(std::move(account), std::move(tunnels), runtimeEpoch, never);
  }
  virtual asio::awaitable<void> disconnect(Uuid accountID) = 0;
  virtual asio::awaitable<void> send(Uuid accountID, OutgoingMessage message, CancellationToken token) = 0;
  asio::awaitable<void> send(Uuid accountID, OutgoingMessage message) {
    const CancellationToken never;
    return send(accountID, std::move(message), never);
  }
  // send, awaiting `beforeDataEnd` just before the end of the message's data goes out (mailproto/smtp_data_end_gate.h).
  // By default the gate is awaited before the whole send.
  virtual asio::awaitable<void> send(Uuid accountID, OutgoingMessage message, CancellationToken token,
                                     SmtpDataEndGate beforeDataEnd) {
    if (beforeDataEnd) co_await beforeDataEnd();
    co_await send(accountID, std::move(message), std::move(token));
  }
  // The body named by path and UID; either part may be absent.
  virtual asio::awaitable<MessageBody> fetchMessageBody(Uuid accountID, std::string mailboxPath, std::uint32_t uid,
                                                        CancellationToken token) = 0;
  // The body of the stored message `key` names; fails when the mailbox's UIDVALIDITY is no longer the key's.
  virtual asio::awaitable<MessageBody> fetchKeyedMessageBody(Uuid accountID, MessageKey key,
                                                             CancellationToken token) = 0;
  asio::awaitable<MessageBody> fetchKeyedMessageBody(Uuid accountID, MessageKey key) {
    const CancellationToken never;
    return fetchKeyedMessageBody(accountID, std::move(key), never);
  }
  // Marks read, or moves to `destinationPath` (archive, trash); absent: the server's own way, where it has one.
  virtual asio::awaitable<void> mutateMessage(Uuid accountID, MessageKey key, MessageMutation mutation,
                                              std::optional<std::string> destinationPath, CancellationToken token) = 0;
  asio::awaitable<void> mutateMessage(Uuid accountID, MessageKey key, MessageMutation mutation,
                                      std::optional<std::string> destinationPath) {
    const CancellationToken never;
    return mutateMessage(accountID, std::move(key), mutation, std::move(destinationPath), never);
  }
  // The IDLE watch of the account's INBOX on the connected session: noConnectedSession("watchInboxEvents") without
  // one, mailboxWatchUnsupported when the server has no IDLE, the connection's error otherwise.
  virtual asio::awaitable<MailboxWatchEvents> watchInboxEvents(Uuid accountID, CancellationToken token) = 0;
  asio::awaitable<MailboxWatchEvents> watchInboxEvents(Uuid accountID) {
    const CancellationToken never;
    return watchInboxEvents(accountID, never);
  }
  // Ends the watch, which finishes its stream; never fails, nothing happens without a session.
  virtual asio::awaitable<void> stopWatchingInboxEvents(Uuid accountID) = 0;
};

}  // namespace tolvanic
