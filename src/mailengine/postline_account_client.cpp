/*
 * Keeps one stored session per account, a mail receiver and a sender with the gate that hands out
 * command permits, and runs each mail operation on it. The session table and the table of connects
 * under way are read and changed on the actor's strand. A connect reuses, repairs or replaces the
 * stored session, and callers asking for the same route share one attempt. Operations look the
 * session up first and fail when there is none, so connect has to finish before them. Sessions
 * leave the tables before they are closed, so no later lookup finds one that is closing.
 */
#include "mailengine/postline_account_client.h"

#include <exception>
#include <string_view>
#include <utility>
#include <vector>

#include "async/attempt.h"
#include "async/task.h"
#include "diagnostics/tolvanic_logger.h"

namespace tolvanic {

namespace {

// Awaits an adapter's disconnect; a failure is logged and goes no further. The disconnect comes as an awaitable,
// never as a lambda (g++ 12 rule, async/actor.h).
asio::awaitable<void> disconnectLogged(asio::awaitable<void> disconnecting, std::string_view prefix) {
  // Either handler only keeps the text, so the caller goes on to its next disconnect whatever this
  // one threw.
  std::optional<std::string> failure;
  try {
    co_await std::move(disconnecting);
  } catch (const std::exception& error) {
    failure = error.what();
  } catch (...) {
    failure = "unknown error";
  }
  if (failure) TolvanicLogger::app().error(std::string(prefix) + *failure);
}

// The keyed body read under the permit: the mailbox must still have the key's UIDVALIDITY.
asio::awaitable<MessageBody> readKeyedBody(std::shared_ptr<MailboxSnapshotCommanding> receiver, MessageKey key,
                                           CancellationToken token) {
  // Checked before the select and again after it, so a cancelled read does not go on to the next
  // command.
  token.throwIfCancelled();
  const auto selected = co_await receiver->selectMailboxStatus(key.mailbox().rawMailboxPath(), token);
  token.throwIfCancelled();
  // A UID names a message only under one UIDVALIDITY. If the key holds 7 and the server now
  // reports 8, UID 42 may be another message, so the read fails before anything is fetched.
  if (selected.uidValidity != key.uidValidity()) {
    throw MailboxSnapshotValidationError::uidValidityMismatch(key.mailbox(), key.uidValidity(), selected.uidValidity);
  }
  // The fetch gets only the UID and relies on the mailbox selected above, so both commands have to
  // run under the same permit. The key is moved into the result only after its UID has been read.
  auto bodies = co_await receiver->fetchMessageBodyForUID(key.uid(), token);
  co_return MessageBody(std::move(key), std::move(bodies.htmlBody), std::move(bodies.textBody));
}

}  // namespace

std::shared_ptr<PostlineAccountClient> PostlineAccountClient::create(const asio::any_io_executor& executor,
                                                                     std::shared_ptr<PostlineClientBuilding> factory) {
  // The methods call shared_from_this, which needs the object to be owned by a shared_ptr from the
  // start.
  return std::shared_ptr<PostlineAccountClient>(new PostlineAccountClient(executor, std::move(factory)));
}

PostlineAccountClient::PostlineAccountClient(const asio::any_io_executor& executor,
                                             std::shared_ptr<PostlineClientBuilding> factory)
    : Actor(executor), factory_(std::move(factory)) {}

// Returns a copy of the stored session. An operation therefore keeps the receiver and sender it
// found, even if the table's entry is replaced or removed while it waits. The operation's name
// goes into the error when the account has no session.
asio::awaitable<PostlineAccountClient::ConnectedSession> PostlineAccountClient::lookUp(Uuid accountID,
                                                                                       std::string operation) {
  return callOnStrand([self = shared_from_this(), accountID, operation = std::move(operation)] {
    auto found = self->connectedSessions_.find(accountID);
    if (found == self->connectedSessions_.end()) throw MailEngineError::noConnectedSession(operation);
    return found->second;
  });
}

namespace {

// Compares identity, not state: a watch that started meanwhile leaves the session the same, while
// a rebuilt receiver, sender or gate makes it another one.
bool sameSession(const auto& a, const auto& b) {
  return a.receiver == b.receiver && a.sender == b.sender && a.commandGate == b.commandGate;
}

}  // namespace

// Ends in one of four ways for each turn of the loop: join a connect of the same route, wait for
// another one to end and look again, return because both connections still answer, or start a
// connect of its own and wait for it.
asio::awaitable<void> PostlineAccountClient::connect(MailAccount account, MailTunnelEndpoints tunnels,
                                                     std::int64_t runtimeEpoch, CancellationToken token) {
  return runOnStrand([self = shared_from_this(), account = std::move(account), tunnels = std::move(tunnels),
                      runtimeEpoch, token]() -> asio::awaitable<void> {
    // Checked before either table is touched, so a call with a missing tunnel leaves an existing
    // session as it was.
    if (!tunnels.contains(MailProtocol::imap) || !tunnels.contains(MailProtocol::smtp))
      throw MailEngineError::missingTunnels();
    auto& sessions = self->connectedSessions_;
    auto& pending = self->pendingConnects_;

    // Every await below may see the tables change: each pass decides on what is there after it.
    while (true) {
      if (const auto underWay = pending.find(account.id); underWay != pending.end()) {
        // The handle is copied out because establish erases the entry before its work ends; the
        // iterator must not be used after the awaits below.
        auto work = underWay->second.work;
        // Both parts have to match: the same tunnels with epoch 4 against a pending epoch 3 count
        // as another route.
        const bool sameRoute = underWay->second.signature == tunnels && underWay->second.runtimeEpoch == runtimeEpoch;
        if (sameRoute && !work->abandoned()) {
          co_await work->join(token);
          co_return;
        }
        // Another route's connect, or one every caller gave up: it ends before anything of the account changes.
        co_await work->ended(token);
        // The tables are read afresh: the connect that ended may have stored a session, or another
        // waiter may have started its own connect first.
        continue;
      }

      // Tells which half of the stored session still answers. Each half is kept or rebuilt
      // separately.
      KeptConnections kept;
      std::optional<ConnectedSession> previous;
      if (const auto found = sessions.find(account.id); found != sessions.end()) {
        // A copy, because the awaits below may let the table change and invalidate the iterator.
        const auto checked = found->second;
        if (checked.signature == tunnels && checked.runtimeEpoch == runtimeEpoch) {
          // A dropped connection (server idle time-out, a resumed laptop) would otherwise fail every later operation
          // of a route whose epoch never changes. The clients answer from their sockets' state: nothing goes out.
          kept.receiver = co_await checked.receiver->isConnected();
          kept.sender = co_await checked.sender->isConnected();
          // While the two checks were awaited, a disconnect may have removed the session or
          // another connect may have begun or stored a new one. The answers then describe a
          // session that no longer counts, and the loop starts over.
          const auto now = sessions.find(account.id);
          if (pending.contains(account.id) || now == sessions.end() || !sameSession(now->second, checked)) continue;
          if (kept.receiver && kept.sender) co_return;
        }
        // Also reached by a session of another route, whose connections were not asked; it is then
        // replaced whole.
        previous = checked;
      }

      // Nothing of a session of no use any more is kept: the account has none until the connect stores one.
      std::optional<ConnectedSession> replaced;
      // With one half alive the session stays in the table: if only the sender dropped, reading
      // goes on over the old receiver while a new sender connects. With none alive it leaves the
      // table now, so operations fail with noConnectedSession until the new one is stored;
      // establish closes the old one.
      if (previous && !kept.receiver && !kept.sender) {
        replaced = std::exchange(previous, std::nullopt);
        sessions.erase(account.id);
      }
      // Marks this connect's entry in the pending table. The account may have a newer entry by the
      // time this one is looked at again, and only an entry with the same serial may be changed or
      // erased.
      const auto serial = ++self->connectSerial_;
      auto connecting = [self, account, tunnels, runtimeEpoch, previous, kept, replaced,
                         serial](CancellationToken shared) {
        return self->runOnStrand(&PostlineAccountClient::establish, account, tunnels, runtimeEpoch, previous, kept,
                                 replaced, serial, std::move(shared));
      };
      // Under way before it starts: its first steps may run at once, to its end.
      pending[account.id] = PendingConnect{tunnels, runtimeEpoch, serial, nullptr};
      // The work is started on the strand's inner executor and goes to the strand itself through
      // runOnStrand in the lambda.
      auto work = SharedTask<void>::start(self->strand().get_inner_executor(), std::move(connecting));
      // If the connect ran to its end inside start, its entry is already gone. Assigning through
      // the index operator would put back an entry that nothing erases, so the entry is looked up
      // and its serial compared.
      if (const auto entry = pending.find(account.id); entry != pending.end() && entry->second.serial == serial)
        entry->second.work = work;
      co_await work->join(token);
      co_return;
    }
  });
}

// Builds the halves that were not kept, connects them, and then stores the session or closes what
// it built. The previous session is set whenever one of the kept flags is, since connect fills the
// flags from a stored session and drops it only when both are false.
asio::awaitable<void> PostlineAccountClient::establish(MailAccount account, MailTunnelEndpoints tunnels,
                                                       std::int64_t runtimeEpoch,
                                                       std::optional<ConnectedSession> previous, KeptConnections kept,
                                                       std::optional<ConnectedSession> replaced, std::uint64_t serial,
                                                       CancellationToken token) {
  // The old connections are closed before new ones are made. The session has already left the
  // table, so nothing finds it during this await.
  if (replaced) co_await closeSession(std::move(*replaced));

  ConnectedSession session;
  session.signature = tunnels;
  session.runtimeEpoch = runtimeEpoch;
  // The gate goes with its receiver: permits held or waited for belong to it, and a new gate would
  // let a second command onto the same connection beside the running one.
  if (kept.receiver) {
    session.receiver = previous->receiver;
    session.commandGate = previous->commandGate;
    session.watchActive = previous->watchActive;
  } else {
    session.receiver = factory_->makeReceiver(tunnels.at(MailProtocol::imap), account.incoming.security);
    session.commandGate = std::make_shared<AccountIMAPCommandGate>();
  }
  session.sender =
      kept.sender ? previous->sender : factory_->makeSender(tunnels.at(MailProtocol::smtp), account.outgoing.security);
  auto connecting = connectAdapters(account, session, kept, token);
  // The failure is caught as a value because the clean-up below has to await, which C++ does not
  // allow inside a catch handler.
  const auto connected = co_await attempt(std::move(connecting));

  // Stored, or given up, in the same step as the connect stops being under way: a connect that comes next finds
  // the one or the other.
  auto leftover = connected.error ? ConnectedSession{} : store(account.id, std::move(session));
  const auto underWay = pendingConnects_.find(account.id);
  if (underWay != pendingConnects_.end() && underWay->second.serial == serial) pendingConnects_.erase(underWay);
  if (const auto failure = connected.error) {
    // What was built goes; a connection kept from the stored session stays with it, serving whoever uses it.
    ConnectedSession built;
    if (!kept.receiver) {
      built.receiver = session.receiver;
      built.commandGate = session.commandGate;
    }
    // If the receiver was kept and the new sender failed, for instance, only that sender is closed
    // here, and the stored session still has its receiver, its gate and its old sender.
    if (!kept.sender) built.sender = session.sender;
    co_await closeSession(std::move(built));
    std::rethrow_exception(failure);
  }
  // Closes only what the new session displaced, after that session can be found. An empty leftover
  // closes nothing.
  co_await closeSession(std::move(leftover));
}

// Connects only the halves that are new. Both flags are never set here, because connect returns
// early when both connections answer.
asio::awaitable<void> PostlineAccountClient::connectAdapters(MailAccount account, ConnectedSession session,
                                                             KeptConnections kept, CancellationToken token) {
  if (kept.receiver) {
    co_await session.sender->open(token);
    co_await session.sender->signIn(std::move(account), std::move(token));
    co_return;
  }
  if (kept.sender) {
    co_await session.receiver->connect(std::move(account), std::move(token));
    co_return;
  }
  // The SMTP connection opens while IMAP signs in, and signs in only once IMAP has taken the credentials: a wrong
  // password is tried at one server, not at both at once.
  auto opener = [sender = session.sender](CancellationToken opening) { return sender->open(std::move(opening)); };
  // Runs beside the IMAP connect below. The closure has its own reference to the sender, so it
  // does not depend on this coroutine's frame.
  auto senderOpen = spawn(strand().get_inner_executor(), token, std::move(opener));
  auto receiverConnect = session.receiver->connect(account, token);
  // Held as a value rather than thrown, so the sender's task is waited for on every path.
  // Otherwise establish could disconnect a sender that is still opening.
  auto connected = co_await attempt(std::move(receiverConnect));
  if (connected.error) senderOpen.cancel();  // IMAP's failure is the one told
  auto senderOpened = senderOpen.result();
  // Awaited after a cancel as well; the error this brings is dropped when IMAP has failed.
  auto opened = co_await attempt(std::move(senderOpened));
  // If both fail, IMAP's error stays; the sender's is told only when IMAP signed in.
  if (!connected.error && opened.error) connected = opened;
  if (!connected.error) {
    auto senderSignIn = session.sender->signIn(account, token);
    connected = co_await attempt(std::move(senderSignIn));
  }
  if (connected.error) std::rethrow_exception(connected.error);
}

// Puts the session in the table and returns the parts of the old one that it no longer uses, for
// the caller to close. It does not await, which lets establish store the session and erase its
// pending entry in one step.
PostlineAccountClient::ConnectedSession PostlineAccountClient::store(Uuid accountID, ConnectedSession session) {
  auto found = connectedSessions_.find(accountID);
  if (found == connectedSessions_.end()) {
    connectedSessions_.emplace(accountID, std::move(session));
    return {};
  }
  ConnectedSession leftover;
  // The same receiver on both sides means it was kept. The flag copied when the connect began may
  // be out of date by now, so the stored one wins.
  if (found->second.receiver == session.receiver) {
    session.watchActive = found->second.watchActive;  // as it is now: a watch may have started meanwhile
  } else {
    // A replaced receiver's connection has closed; its gate stays open, so that its waiters meet the closed
    // connection, which their callers take for a dead one and try again on this session.
    leftover.receiver = found->second.receiver;
    // Goes with the old receiver so that closeSession stops its watch before disconnecting it.
    leftover.watchActive = found->second.watchActive;
  }
  // A sender found in both sessions must not be in the leftover, or it would be disconnected while
  // the new session uses it. When only the sender was rebuilt, the leftover holds the old sender
  // and no receiver.
  if (found->second.sender != session.sender) leftover.sender = found->second.sender;
  found->second = std::move(session);
  return leftover;
}

// An account without a session is left alone, so repeated calls do no harm. The session is moved
// out and erased before the first await: operations that start during the closing fail with
// noConnectedSession, and a second disconnect does not close it again.
asio::awaitable<void> PostlineAccountClient::disconnect(Uuid accountID) {
  return runOnStrand([self = shared_from_this(), accountID]() -> asio::awaitable<void> {
    auto found = self->connectedSessions_.find(accountID);
    if (found == self->connectedSessions_.end()) co_return;
    auto session = std::move(found->second);
    self->connectedSessions_.erase(found);
    co_await closeSession(std::move(session));
  });
}

asio::awaitable<void> PostlineAccountClient::disconnectAll() {
  return runOnStrand([self = shared_from_this()]() -> asio::awaitable<void> {
    // Takes the whole table in one step, so the loop below walks a map that no other call can
    // change.
    auto sessions = std::exchange(self->connectedSessions_, {});
    // Nobody holds a source for this token, so the closings are not cancelled.
    const CancellationToken never;
    std::vector<Task<void>> closing;
    for (auto& entry : sessions) {
      auto close = [session = std::move(entry.second)]() { return closeSession(session); };
      // One task for each account, so a server that is slow to answer does not delay the others'
      // closing. A closing works on the session moved into its closure and touches no table, so it
      // does not need the strand.
      closing.push_back(spawn(self->strand().get_inner_executor(), never, std::move(close)));
    }
    for (auto& task : closing) co_await task.result();
  });
}

// Accepts partial sessions, as establish and store pass them: a missing gate, receiver or sender
// is skipped.
asio::awaitable<void> PostlineAccountClient::closeSession(ConnectedSession session) {
  // The gate closes first, so operations waiting for a permit end with sessionDisconnected instead
  // of sending commands to a receiver that is going away.
  if (session.commandGate) session.commandGate->close(AccountIMAPCommandGateClosedError::Reason::sessionDisconnected);
  if (session.receiver) {
    // The watch runs on the receiver's connection and is therefore stopped before that is
    // disconnected.
    if (session.watchActive) co_await session.receiver->stopWatchingInbox();
    // A failure is logged and not thrown, so the sender below is still disconnected.
    co_await disconnectLogged(session.receiver->disconnect(), "Failed to disconnect receiver: ");
  }
  if (session.sender) co_await disconnectLogged(session.sender->disconnect(), "Failed to disconnect sender: ");
}

// An empty result means the account has no session, which differs from a depth of 0. The gate is
// not checked for null, because establish gives each session it stores a kept or a new one.
asio::awaitable<std::optional<std::size_t>> PostlineAccountClient::commandGateQueueDepth(Uuid accountID) {
  return callOnStrand([self = shared_from_this(), accountID]() -> std::optional<std::size_t> {
    auto found = self->connectedSessions_.find(accountID);
    if (found == self->connectedSessions_.end()) return std::nullopt;
    return found->second.commandGate->queueDepth();
  });
}

// Calls the receiver directly, without taking a permit here as the mailbox reads below do.
asio::awaitable<MailboxDiscoveryResult> PostlineAccountClient::discoverMailboxes(Uuid accountID,
                                                                                 CancellationToken token) {
  return runOnStrand(
      [self = shared_from_this(), accountID, token]() mutable -> asio::awaitable<MailboxDiscoveryResult> {
        auto session = co_await self->lookUp(accountID, "discoverMailboxes");
        co_return co_await session.receiver->discoverMailboxes(accountID, std::move(token));
      });
}

// For callers with nothing to do before the end of the data: the gate passed on is a default-made
// one.
asio::awaitable<void> PostlineAccountClient::send(Uuid accountID, OutgoingMessage message, CancellationToken token) {
  SmtpDataEndGate open;  // named (g++ 12 rule)
  return send(accountID, std::move(message), std::move(token), std::move(open));
}

asio::awaitable<void> PostlineAccountClient::send(Uuid accountID, OutgoingMessage message, CancellationToken token,
                                                  SmtpDataEndGate beforeDataEnd) {
  return runOnStrand([self = shared_from_this(), accountID, message = std::move(message), token,
                      beforeDataEnd = std::move(beforeDataEnd)]() mutable -> asio::awaitable<void> {
    auto session = co_await self->lookUp(accountID, "send");
    // The gate is handed to the sender, which awaits it just before the end of the data goes out;
    // that is where the outbox can still stop a message. The lambda is mutable so that message,
    // token and gate can be moved on.
    auto sending = session.sender->send(std::move(message), std::move(token), std::move(beforeDataEnd));
    co_await std::move(sending);
  });
}

// Snapshot reads need more commands than a plain receiver has to offer. The cast gives null for a
// receiver without them, and that becomes an error naming the operation. The result shares
// ownership with the session's pointer.
std::shared_ptr<MailboxSnapshotCommanding> PostlineAccountClient::snapshotReceiver(const ConnectedSession& session,
                                                                                   const std::string& operation) {
  auto receiver = std::dynamic_pointer_cast<MailboxSnapshotCommanding>(session.receiver);
  if (!receiver) throw MailboxSnapshotError::unsupportedReceiver(operation);
  return receiver;
}

asio::awaitable<InboxSelectStatus> PostlineAccountClient::selectMailboxStatus(Uuid accountID, std::string mailboxPath,
                                                                              CancellationToken token) {
  // The closure owns the path because it runs only once the permit is there, when this function
  // has already returned.
  auto body = [mailboxPath = std::move(mailboxPath), token](AnyMailReceiving& receiver) {
    return receiver.selectMailboxStatus(mailboxPath, token);
  };
  return withReceiverPermit(accountID, "selectMailboxStatus", token, std::move(body));
}

asio::awaitable<std::vector<MessageSummary>> PostlineAccountClient::fetchMailboxSummaries(Uuid accountID,
                                                                                          std::string mailboxPath,
                                                                                          Timestamp since,
                                                                                          CancellationToken token) {
  auto body = [mailboxPath = std::move(mailboxPath), since, token](AnyMailReceiving& receiver) {
    return receiver.fetchMailboxSummaries(mailboxPath, since, token);
  };
  return withReceiverPermit(accountID, "fetchMailboxSummaries", token, std::move(body));
}

asio::awaitable<MessageBody> PostlineAccountClient::fetchMessageBody(Uuid accountID, std::string mailboxPath,
                                                                     std::uint32_t uid, CancellationToken token) {
  // The path is copied here, not moved, since the result below needs it again after the fetch.
  auto body = [mailboxPath, uid, token](AnyMailReceiving& receiver) {
    return receiver.fetchMessageBody(mailboxPath, uid, token);
  };
  auto bodies = co_await withReceiverPermit(accountID, "fetchMessageBody", token, std::move(body));
  co_return MessageBody(accountID, std::move(mailboxPath), uid, std::move(bodies.htmlBody), std::move(bodies.textBody));
}

asio::awaitable<void> PostlineAccountClient::mutateMessage(Uuid accountID, MessageKey key, MessageMutation mutation,
                                                           std::optional<std::string> destinationPath,
                                                           CancellationToken token) {
  // The closure takes the mailbox path and the UID from the same key. A destination is passed on
  // as it came, present or not, and is not checked here.
  auto body = [key = std::move(key), mutation, destinationPath = std::move(destinationPath),
               token](AnyMailReceiving& receiver) {
    return receiver.mutateMessage(key.mailbox().rawMailboxPath(), key.uid(), mutation, destinationPath, token);
  };
  return withReceiverPermit(accountID, "mutateMessage", token, std::move(body));
}

// Looks up the session and asks its receiver directly, like discoverMailboxes.
asio::awaitable<std::string> PostlineAccountClient::resolveSentMailboxPath(Uuid accountID, CancellationToken token) {
  return runOnStrand([self = shared_from_this(), accountID, token]() -> asio::awaitable<std::string> {
    auto session = co_await self->lookUp(accountID, "resolveSentMailboxPath");
    co_return co_await session.receiver->resolveSentMailboxPath(token);
  });
}

asio::awaitable<MailboxWatchEvents> PostlineAccountClient::watchInboxEvents(Uuid accountID, CancellationToken token) {
  return runOnStrand([self = shared_from_this(), accountID, token]() -> asio::awaitable<MailboxWatchEvents> {
    auto session = co_await self->lookUp(accountID, "watchInboxEvents");
    // Set before the call and left set if it fails, so closing the session stops a half-started watch too.
    auto found = self->connectedSessions_.find(accountID);
    // The session from lookUp is a copy, so the flag is set on the table's entry, where
    // closeSession and store will read it. The entry may have gone during the await, hence the
    // second check.
    if (found != self->connectedSessions_.end()) found->second.watchActive = true;
    co_return co_await session.receiver->watchInbox(token);
  });
}

asio::awaitable<void> PostlineAccountClient::stopWatchingInboxEvents(Uuid accountID) {
  return runOnStrand([self = shared_from_this(), accountID]() -> asio::awaitable<void> {
    auto found = self->connectedSessions_.find(accountID);
    if (found == self->connectedSessions_.end()) co_return;
    // Cleared before the await, so a disconnect that comes meanwhile does not stop the watch a
    // second time. The receiver is copied out because the entry may be gone by the time the stop
    // returns.
    found->second.watchActive = false;
    auto receiver = found->second.receiver;
    co_await receiver->stopWatchingInbox();
  });
}

// The same read without a sink for batches: the caller gets only the finished snapshot.
asio::awaitable<EngineMailboxRemoteSnapshot> PostlineAccountClient::readMailboxSnapshot(Uuid accountID,
                                                                                        MailboxKey mailboxKey,
                                                                                        Timestamp cutoff,
                                                                                        CancellationToken token) {
  return readMailboxSnapshotInBatches(accountID, std::move(mailboxKey), cutoff, nullptr, std::move(token));
}

asio::awaitable<EngineMailboxRemoteSnapshot> PostlineAccountClient::readMailboxSnapshotInBatches(
    Uuid accountID, MailboxKey mailboxKey, Timestamp cutoff, SnapshotBatchSink onBatch, CancellationToken token) {
  token.throwIfCancelled();
  // A key of another account would have its mailbox path looked up on this account's server and
  // the result filed under the wrong account, so the mismatch fails before any lookup.
  if (accountID != mailboxKey.accountID()) {
    throw MailboxSnapshotError::accountMismatch(accountID, mailboxKey.accountID());
  }
  // The name errors carry for both the plain and the batched read.
  const std::string operation = "fetchMailboxSnapshot";
  auto session = co_await lookUp(accountID, operation);
  // Done before the wait for a permit, so a receiver that cannot read snapshots fails at once
  // instead of after queueing.
  auto receiver = snapshotReceiver(session, operation);
  // The whole windowed read is one body under one permit, so operations that need a permit wait
  // until its last batch.
  auto body = [receiver, mailboxKey, cutoff, batch = summaryBatchSize_, onBatch = std::move(onBatch), token] {
    std::function<Timestamp()> now = Timestamp::now;
    return readWindowedSnapshot(receiver, mailboxKey, cutoff, batch, std::move(now), onBatch, token);
  };
  co_return co_await acquirePermit(accountID, operation, token, std::move(body));
}

// Unlike fetchMessageBody, this takes a key with its UIDVALIDITY and refuses a message whose
// mailbox has been renumbered since. Errors name the same operation for both.
asio::awaitable<MessageBody> PostlineAccountClient::fetchKeyedMessageBody(Uuid accountID, MessageKey key,
                                                                          CancellationToken token) {
  token.throwIfCancelled();
  if (accountID != key.mailbox().accountID()) {
    throw MailboxSnapshotError::accountMismatch(accountID, key.mailbox().accountID());
  }
  const std::string operation = "fetchMessageBody";
  auto session = co_await lookUp(accountID, operation);
  auto receiver = snapshotReceiver(session, operation);
  // Select, comparison and fetch form one body, so no other holder of a permit can select a
  // different mailbox between them.
  auto body = [receiver, key, token] { return readKeyedBody(receiver, key, token); };
  co_return co_await acquirePermit(accountID, operation, token, std::move(body));
}

}  // namespace tolvanic
