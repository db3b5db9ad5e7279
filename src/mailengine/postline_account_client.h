#pragma once
// Names (README): `Postline…` is the mail engine's IMAP and SMTP client of an account.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "async/actor.h"
#include "async/cancellation.h"
#include "async/shared_task.h"
#include "common/uuid.h"
#include "domain/mail_account.h"
#include "domain/mail_tunnel_endpoint.h"
#include "domain/message_body.h"
#include "domain/message_key.h"
#include "domain/message_mutation.h"
#include "domain/outgoing_message.h"
#include "mailengine/account_imap_command_gate.h"
#include "mailengine/any_mail_receiving.h"
#include "mailengine/any_mail_sending.h"
#include "mailengine/command_gate_queue_depth_reading.h"
#include "mailengine/engine_mailbox_remote_snapshot.h"
#include "mailengine/mail_account_connecting.h"
#include "mailengine/mail_engine_error.h"
#include "mailengine/mailbox_catalog_discovering.h"
#include "mailengine/mailbox_discovery_result.h"
#include "mailengine/postline_client_factory.h"

namespace tolvanic {

// The mail engine's one entry point for live IMAP and SMTP work, for every account: per connected account one
// receiver, one sender, the tunnel endpoints and runtime epoch they were built for, and the account's command gate.
//
// Contract:
// - An actor. It never connects on its own: without a successful connect() every operation fails with
//   MailEngineError::noConnectedSession carrying the operation's label.
// - One account, one live session. connect() keeps the account's session while the endpoints and the epoch are
//   unchanged and both of its connections are still open by the clients' own knowledge (nothing is sent to check).
//   Connects of one account that find no live session share one connect: the first starts it, the others await it,
//   and all use the session it stores or get its error. A caller that gives up leaves the others waiting; the shared
//   connect stops only when every caller gave up. A connect for other endpoints or another epoch waits for one under
//   way to end, then decides on what it left.
// - A session in use is closed only when it is dead or its account ends: one built for other endpoints or another
//   epoch, or whose connections both closed, is closed (its gate fails its waiters with sessionDisconnected) before
//   new adapters are built; of one with a single closed connection the open one is kept, in use or not, and only
//   the closed one is replaced (its gate's waiters meet the closed connection, as their callers know to take for a
//   dead one). A connect that fails leaves such a half-kept session as it was.
// - The sender's connection opens while the receiver connects and signs in; the sender signs in only after the
//   receiver has. A failed connect closes what it built and rethrows the adapter's error unchanged (the receiver's
//   when both fail; the sender's opening is then cancelled).
// - Gated operations keep the receiver and gate they looked up, take the account's permit in first-come order and
//   release it however they end. Discovery and sending take no permit.
// - Disconnect failures of the adapters are logged and swallowed; disconnect() and closing never fail.
class PostlineAccountClient final : public Actor,
                                    public MailAccountConnecting,
                                    public MailboxSnapshotSyncReading,
                                    public MailboxCatalogDiscovering,
                                    public CommandGateQueueDepthReading,
                                    public std::enable_shared_from_this<PostlineAccountClient> {
 public:
  static std::shared_ptr<PostlineAccountClient> create(const asio::any_io_executor& executor,
                                                       std::shared_ptr<PostlineClientBuilding> factory);

  using MailAccountConnecting::connect;
  using MailAccountConnecting::fetchKeyedMessageBody;
  using MailAccountConnecting::mutateMessage;
  using MailAccountConnecting::send;
  using MailAccountConnecting::watchInboxEvents;
  using MailboxCatalogDiscovering::discoverMailboxes;
  asio::awaitable<void> connect(MailAccount account, MailTunnelEndpoints tunnels, std::int64_t runtimeEpoch,
                                CancellationToken token) override;
  asio::awaitable<void> disconnect(Uuid accountID) override;
  // Closes every account's session at once (quitting: the servers hear LOGOUT before the routes go).
  asio::awaitable<void> disconnectAll();
  // Waiters at the account's gate (the holder not counted); absent without a session.
  asio::awaitable<std::optional<std::size_t>> commandGateQueueDepth(Uuid accountID) override;

  asio::awaitable<MailboxDiscoveryResult> discoverMailboxes(Uuid accountID, CancellationToken token) override;
  asio::awaitable<void> send(Uuid accountID, OutgoingMessage message, CancellationToken token) override;
  asio::awaitable<void> send(Uuid accountID, OutgoingMessage message, CancellationToken token,
                             SmtpDataEndGate beforeDataEnd) override;

  // Gated reads and changes (labels "selectMailboxStatus", "fetchMailboxSummaries", "fetchMessageBody",
  // "mutateMessage"); errors of the receiver pass unchanged.
  asio::awaitable<InboxSelectStatus> selectMailboxStatus(Uuid accountID, std::string mailboxPath,
                                                         CancellationToken token);
  asio::awaitable<std::vector<MessageSummary>> fetchMailboxSummaries(Uuid accountID, std::string mailboxPath,
                                                                     Timestamp since, CancellationToken token);
  asio::awaitable<MessageBody> fetchMessageBody(Uuid accountID, std::string mailboxPath, std::uint32_t uid,
                                                CancellationToken token) override;
  // The key's UIDVALIDITY is not checked: the change names the message by path and UID.
  asio::awaitable<void> mutateMessage(Uuid accountID, MessageKey key, MessageMutation mutation,
                                      std::optional<std::string> destinationPath, CancellationToken token) override;
  // Ungated: the Sent mailbox's path; the INBOX watch on its own connection.
  asio::awaitable<std::string> resolveSentMailboxPath(Uuid accountID, CancellationToken token);
  asio::awaitable<MailboxWatchEvents> watchInboxEvents(Uuid accountID, CancellationToken token) override;
  // Never fails; nothing happens without a session.
  asio::awaitable<void> stopWatchingInboxEvents(Uuid accountID) override;

  // The windowed snapshot of one mailbox under the account's permit (label "fetchMailboxSnapshot"). Checks, in
  // order: cancellation, the key's account (MailboxSnapshotError::accountMismatch), the session, a receiver that
  // can read snapshots (unsupportedReceiver); then the read of readWindowedSnapshot in 500-UID batches.
  asio::awaitable<EngineMailboxRemoteSnapshot> readMailboxSnapshot(Uuid accountID, MailboxKey mailboxKey,
                                                                   Timestamp cutoff, CancellationToken token) override;
  // The same read, each batch handed to `onBatch` as it arrives.
  asio::awaitable<EngineMailboxRemoteSnapshot> readMailboxSnapshotInBatches(Uuid accountID, MailboxKey mailboxKey,
                                                                            Timestamp cutoff, SnapshotBatchSink onBatch,
                                                                            CancellationToken token) override;
  // Replaces the UIDs asked for per summary fetch (tests).
  void setSummaryBatchSize(int size) { summaryBatchSize_ = size; }
  // One stored message's body under the permit (label "fetchMessageBody"): the same checks, then SELECT; a
  // UIDVALIDITY other than the key's fails with MailboxSnapshotValidationError::uidValidityMismatch and fetches
  // nothing.
  asio::awaitable<MessageBody> fetchKeyedMessageBody(Uuid accountID, MessageKey key, CancellationToken token) override;

  // Runs `body()` (an asio::awaitable) under the account's permit; a caller cancelled meanwhile gets
  // CancellationError instead of the body's value. `operation` labels the no-session error.
  template <typename Body>
  auto acquirePermit(Uuid accountID, std::string operation, CancellationToken token, Body body) -> decltype(body()) {
    using Result = decltype(body());
    auto run = [self = shared_from_this(), accountID, operation = std::move(operation), token,
                body = std::move(body)]() mutable -> Result {
      auto session = co_await self->lookUp(accountID, std::move(operation));
      auto permit = co_await session.commandGate->acquire(token);
      if constexpr (std::is_void_v<typename AwaitedValue<Result>::type>) {
        co_await body();
        token.throwIfCancelled();
      } else {
        auto value = co_await body();
        token.throwIfCancelled();
        co_return value;
      }
    };
    return runOnStrand(std::move(run));
  }

  // A gated receiver operation: `body(receiver)` runs under the account's permit on the receiver the session had
  // when the operation started, even if the session is replaced while it waits.
  template <typename Body>
  auto withReceiverPermit(Uuid accountID, std::string operation, CancellationToken token, Body body)
      -> decltype(body(std::declval<AnyMailReceiving&>())) {
    using Result = decltype(body(std::declval<AnyMailReceiving&>()));
    auto run = [self = shared_from_this(), accountID, operation = std::move(operation), token,
                body = std::move(body)]() mutable -> Result {
      auto session = co_await self->lookUp(accountID, std::move(operation));
      auto permit = co_await session.commandGate->acquire(token);
      co_return co_await body(*session.receiver);
    };
    return runOnStrand(std::move(run));
  }

 private:
  template <typename A>
  struct AwaitedValue;
  template <typename T, typename E>
  struct AwaitedValue<asio::awaitable<T, E>> {
    using type = T;
  };

  struct ConnectedSession {
    std::shared_ptr<AnyMailReceiving> receiver;
    std::shared_ptr<AnyMailSending> sender;
    MailTunnelEndpoints signature;
    std::int64_t runtimeEpoch = -1;
    bool watchActive = false;
    std::shared_ptr<AccountIMAPCommandGate> commandGate;
  };

  PostlineAccountClient(const asio::any_io_executor& executor, std::shared_ptr<PostlineClientBuilding> factory);

  // Which connections of the stored session a connect keeps: those still open, of a session for the same route.
  struct KeptConnections {
    bool receiver = false;
    bool sender = false;
  };

  // A connect under way for an account: the route it connects over, and the work its callers share.
  struct PendingConnect {
    MailTunnelEndpoints signature;
    std::int64_t runtimeEpoch = -1;
    std::uint64_t serial = 0;
    std::shared_ptr<SharedTask<void>> work;
  };

  // The shared connect: closes `replaced` (a session of no use any more), builds what `previous` does not keep and
  // connects it, then stores the session; closes what it built when that fails.
  asio::awaitable<void> establish(MailAccount account, MailTunnelEndpoints tunnels, std::int64_t runtimeEpoch,
                                  std::optional<ConnectedSession> previous, KeptConnections kept,
                                  std::optional<ConnectedSession> replaced, std::uint64_t serial,
                                  CancellationToken token);
  // Connects the adapters of `session` that `kept` does not name.
  asio::awaitable<void> connectAdapters(MailAccount account, ConnectedSession session, KeptConnections kept,
                                        CancellationToken token);
  // Stores a session a connect made; returns what the one it replaces held and it does not, to be closed.
  ConnectedSession store(Uuid accountID, ConnectedSession session);

  // The account's session as it is now, or noConnectedSession(operation).
  asio::awaitable<ConnectedSession> lookUp(Uuid accountID, std::string operation);
  // Closes the gate and the adapters the session holds (a part it does not hold is skipped).
  static asio::awaitable<void> closeSession(ConnectedSession session);

  std::shared_ptr<PostlineClientBuilding> factory_;
  // The session's receiver as a snapshot reader, or MailboxSnapshotError::unsupportedReceiver(operation).
  static std::shared_ptr<MailboxSnapshotCommanding> snapshotReceiver(const ConnectedSession& session,
                                                                     const std::string& operation);

  std::map<Uuid, ConnectedSession> connectedSessions_;
  std::map<Uuid, PendingConnect> pendingConnects_;
  std::uint64_t connectSerial_ = 0;
  int summaryBatchSize_ = MailboxRemoteReadingDefaults::summaryBatchSize;
};

}  // namespace tolvanic
