#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "coordinator/support/call_log.h"
#include "mailengine/command_gate_queue_depth_reading.h"
#include "mailengine/mail_account_connecting.h"
#include "mailengine/mailbox_catalog_discovering.h"
#include "mailengine/mailbox_watch_event.h"

namespace tolvanic {

// The mail account client for tests. connect keeps an account's session when endpoints and epoch are the same and
// replaces it otherwise (both are logged); sent messages and discovery answers are kept for assertions. Sending,
// discovery, body fetches and message changes need a session (noConnectedSession otherwise); a body the test did
// not set comes back with both parts absent. Calls are logged as "client.<method>(<account id>[,...])"; keyed
// calls as "client.<method>(<key id>[,...])".
class RecordingMailClient final : public MailAccountConnecting,
                                  public MailboxCatalogDiscovering,
                                  public CommandGateQueueDepthReading {
 public:
  struct Session {
    MailTunnelEndpoints tunnels;
    std::int64_t runtimeEpoch = 0;
  };

  explicit RecordingMailClient(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}

  using MailAccountConnecting::connect;
  using MailAccountConnecting::fetchKeyedMessageBody;
  using MailAccountConnecting::mutateMessage;
  using MailAccountConnecting::send;
  using MailAccountConnecting::watchInboxEvents;
  using MailboxCatalogDiscovering::discoverMailboxes;
  asio::awaitable<void> connect(MailAccount account, MailTunnelEndpoints tunnels, std::int64_t runtimeEpoch,
                                CancellationToken token) override;
  asio::awaitable<void> disconnect(Uuid accountID) override;
  asio::awaitable<void> send(Uuid accountID, OutgoingMessage message, CancellationToken token) override;
  // A failure armed for "client.send" comes before the end of the data, as a connection lost before the final "."
  // would; only a send that goes on to succeed passes the gate.
  asio::awaitable<void> send(Uuid accountID, OutgoingMessage message, CancellationToken token,
                             SmtpDataEndGate beforeDataEnd) override;
  asio::awaitable<MailboxDiscoveryResult> discoverMailboxes(Uuid accountID, CancellationToken token) override;
  asio::awaitable<std::optional<std::size_t>> commandGateQueueDepth(Uuid accountID) override;
  asio::awaitable<MessageBody> fetchMessageBody(Uuid accountID, std::string mailboxPath, std::uint32_t uid,
                                                CancellationToken token) override;
  asio::awaitable<MessageBody> fetchKeyedMessageBody(Uuid accountID, MessageKey key, CancellationToken token) override;
  /// Logged as "client.mutateMessage(<key id>,<mutation>,<destination or ->)".
  asio::awaitable<void> mutateMessage(Uuid accountID, MessageKey key, MessageMutation mutation,
                                      std::optional<std::string> destinationPath, CancellationToken token) override;

  asio::awaitable<MailboxWatchEvents> watchInboxEvents(Uuid accountID, CancellationToken token) override;
  asio::awaitable<void> stopWatchingInboxEvents(Uuid accountID) override;

  void setDiscoveryResult(const Uuid& accountID, MailboxDiscoveryResult result);
  /// The channel of the account's latest watch (null before the first); yield into it to play server changes.
  std::shared_ptr<MailboxWatchChannel> watchChannel(const Uuid& accountID) const;
  std::optional<Session> session(const Uuid& accountID) const;
  std::vector<OutgoingMessage> sentMessages(const Uuid& accountID) const;
  /// Logins made so far, reused sessions not counted.
  int loginCount() const;
  /// The server's bodies: by account, path and UID, and by key.
  void setMessageBody(const Uuid& accountID, const std::string& mailboxPath, std::uint32_t uid, MessageBody body);
  void setKeyedMessageBody(const MessageKey& key, MessageBody body);

 private:
  std::shared_ptr<CallLog> log_;
  mutable std::mutex mutex_;
  std::map<Uuid, Session> sessions_;
  std::map<Uuid, std::vector<OutgoingMessage>> sent_;
  std::map<Uuid, MailboxDiscoveryResult> discoveries_;
  int logins_ = 0;
  std::map<std::string, MessageBody> bodies_;  // by "<account id>|<path>|<uid>" or by key id
  std::map<Uuid, std::shared_ptr<MailboxWatchChannel>> watches_;
};

}  // namespace tolvanic
