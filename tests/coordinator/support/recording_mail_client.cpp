/*
 * Keeps sessions, sent messages, discovery answers, bodies and inbox watches in maps under one
 * mutex, and answers the coordinator's mail calls from them. A test normally connects an account
 * first, because most other operations look for its session and throw without one. That check
 * comes after logging, so a refused call still shows in the log. Holds and the send gate are
 * awaited with the mutex released, so other calls can run, and change the session, in the
 * meantime.
 */
#include "coordinator/support/recording_mail_client.h"

#include "async/async_event.h"
#include "domain/enum_text.h"
#include "mailengine/mail_engine_error.h"

namespace tolvanic {
namespace {

// Builds the key shared by setMessageBody and fetchMessageBody, such as "<account id>|INBOX|42";
// both must use it or a stored body would not be found.
std::string pathKey(const Uuid& accountID, const std::string& mailboxPath, std::uint32_t uid) {
  return accountID.text() + "|" + mailboxPath + "|" + std::to_string(uid);
}

}  // namespace

asio::awaitable<void> RecordingMailClient::connect(MailAccount account, MailTunnelEndpoints tunnels,
                                                   std::int64_t runtimeEpoch, CancellationToken token) {
  const auto held = log_->recordHeld("client.connect", account.id.text() + "," + std::to_string(runtimeEpoch));
  // Waits before the lock is taken and before sessions_ is touched.
  if (held) co_await held->wait(token);  // a cancelled connect leaves no session
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(account.id);
  // Both values must match for the session to be reused. Connecting with the same tunnels at
  // epochs 1, 1 and 2 makes two logins: the first and the third call store a session, the second
  // returns here.
  if (it != sessions_.end() && it->second.tunnels == tunnels && it->second.runtimeEpoch == runtimeEpoch) co_return;
  sessions_[account.id] = Session{std::move(tunnels), runtimeEpoch};
  ++logins_;
}

asio::awaitable<void> RecordingMailClient::disconnect(Uuid accountID) {
  log_->record("client.disconnect", accountID.text());
  std::lock_guard lock(mutex_);
  sessions_.erase(accountID);
  // Ends the account's watch as well: the reader gets a terminated event and then the end of the
  // channel. The entry stays in watches_, so watchChannel still returns the finished channel after
  // a disconnect.
  if (auto found = watches_.find(accountID); found != watches_.end() && found->second) {
    found->second->yield(MailboxWatchEvent::terminated);
    found->second->finish();
  }
  co_return;
}

asio::awaitable<void> RecordingMailClient::send(Uuid accountID, OutgoingMessage message, CancellationToken token) {
  // An empty gate, which the overload below skips, so both forms of send share one log entry and
  // one path.
  SmtpDataEndGate open;  // named (g++ 12 rule)
  co_await send(accountID, std::move(message), std::move(token), std::move(open));
}

asio::awaitable<void> RecordingMailClient::send(Uuid accountID, OutgoingMessage message, CancellationToken token,
                                                SmtpDataEndGate beforeDataEnd) {
  const auto held = log_->recordHeld("client.send", accountID.text() + "," + message.subject);
  if (held) co_await held->wait(token);
  {
    std::lock_guard lock(mutex_);
    // Checked after the hold, so a disconnect made while the send was held makes it fail. The
    // inner scope releases the mutex before the gate is awaited.
    if (!sessions_.contains(accountID)) throw MailEngineError::noConnectedSession("send");
  }
  // The message is recorded after the gate returns; a gate that throws leaves sent_ as it was.
  if (beforeDataEnd) co_await beforeDataEnd();
  std::lock_guard lock(mutex_);
  sent_[accountID].push_back(std::move(message));
}

asio::awaitable<MailboxDiscoveryResult> RecordingMailClient::discoverMailboxes(Uuid accountID,
                                                                               CancellationToken token) {
  const auto held = log_->recordHeld("client.discoverMailboxes", accountID.text());
  if (held) co_await held->wait(token);
  std::lock_guard lock(mutex_);
  // Looked up after the hold, so the session and the answer are those present when the call
  // resumes.
  if (!sessions_.contains(accountID)) throw MailEngineError::noConnectedSession("discoverMailboxes");
  if (auto it = discoveries_.find(accountID); it != discoveries_.end()) co_return it->second;
  MailboxDiscoveryResult empty;
  // The fallback still names the account, so a caller can tell whose empty catalog it received.
  empty.accountID = accountID;
  co_return empty;
}

asio::awaitable<std::optional<std::size_t>> RecordingMailClient::commandGateQueueDepth(Uuid accountID) {
  log_->record("client.commandGateQueueDepth", accountID.text());
  std::lock_guard lock(mutex_);
  // No value means there is no session, while zero means a connected account with nothing waiting.
  // Commands are never queued here, so no other depth occurs.
  if (!sessions_.contains(accountID)) co_return std::nullopt;
  co_return std::size_t{0};
}

asio::awaitable<MailboxWatchEvents> RecordingMailClient::watchInboxEvents(Uuid accountID, CancellationToken) {
  log_->record("client.watchInboxEvents", accountID.text());
  std::lock_guard lock(mutex_);
  if (!sessions_.contains(accountID)) throw MailEngineError::noConnectedSession("watchInboxEvents");
  auto channel = std::make_shared<MailboxWatchChannel>([] {});
  // A new watch ends the one before, as the receiver's single IDLE connection does.
  if (auto& previous = watches_[accountID]) {
    previous->yield(MailboxWatchEvent::terminated);
    previous->finish();
  }
  watches_[accountID] = channel;
  co_return MailboxWatchEvents(channel);
}

asio::awaitable<void> RecordingMailClient::stopWatchingInboxEvents(Uuid accountID) {
  log_->record("client.stopWatchingInboxEvents", accountID.text());
  std::lock_guard lock(mutex_);
  // The session is left alone and a missing watch is no error. The finished channel stays in the
  // map until the next watch replaces it.
  if (auto found = watches_.find(accountID); found != watches_.end() && found->second) {
    found->second->yield(MailboxWatchEvent::terminated);
    found->second->finish();
  }
  co_return;
}

std::shared_ptr<MailboxWatchChannel> RecordingMailClient::watchChannel(const Uuid& accountID) const {
  std::lock_guard lock(mutex_);
  auto found = watches_.find(accountID);
  return found == watches_.end() ? nullptr : found->second;
}

void RecordingMailClient::setDiscoveryResult(const Uuid& accountID, MailboxDiscoveryResult result) {
  std::lock_guard lock(mutex_);
  discoveries_[accountID] = std::move(result);
}

std::optional<RecordingMailClient::Session> RecordingMailClient::session(const Uuid& accountID) const {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(accountID);
  if (it == sessions_.end()) return std::nullopt;
  // Returns a copy, so the caller can inspect it after the lock is gone and later connects do not
  // alter it.
  return it->second;
}

std::vector<OutgoingMessage> RecordingMailClient::sentMessages(const Uuid& accountID) const {
  std::lock_guard lock(mutex_);
  auto it = sent_.find(accountID);
  return it == sent_.end() ? std::vector<OutgoingMessage>{} : it->second;
}

int RecordingMailClient::loginCount() const {
  std::lock_guard lock(mutex_);
  return logins_;
}

asio::awaitable<MessageBody> RecordingMailClient::fetchMessageBody(Uuid accountID, std::string mailboxPath,
                                                                   std::uint32_t uid, CancellationToken) {
  log_->record("client.fetchMessageBody", accountID.text() + "," + mailboxPath + "," + std::to_string(uid));
  std::lock_guard lock(mutex_);
  if (!sessions_.contains(accountID)) throw MailEngineError::noConnectedSession("fetchMessageBody");
  // The path is matched exactly, letter case included, so a body set under "INBOX" is not found by
  // a fetch for "inbox".
  if (auto it = bodies_.find(pathKey(accountID, mailboxPath, uid)); it != bodies_.end()) co_return it->second;
  co_return MessageBody(accountID, mailboxPath, uid, std::nullopt, std::nullopt);
}

asio::awaitable<MessageBody> RecordingMailClient::fetchKeyedMessageBody(Uuid accountID, MessageKey key,
                                                                        CancellationToken) {
  log_->record("client.fetchKeyedMessageBody", key.id());
  std::lock_guard lock(mutex_);
  if (!sessions_.contains(accountID)) throw MailEngineError::noConnectedSession("fetchMessageBody");
  // Reads the same map as fetchMessageBody but under the key's id, so a body set by path and UID
  // is not found here unless the two strings are equal.
  if (auto it = bodies_.find(key.id()); it != bodies_.end()) co_return it->second;
  co_return MessageBody(key, std::nullopt, std::nullopt);
}

asio::awaitable<void> RecordingMailClient::mutateMessage(Uuid accountID, MessageKey key, MessageMutation mutation,
                                                         std::optional<std::string> destinationPath,
                                                         CancellationToken) {
  // The log entry is the whole effect: stored bodies do not change, so tests check mutations
  // through the log. An absent destination is written as "-".
  log_->record("client.mutateMessage",
               key.id() + "," + std::string(rawText(mutation)) + "," + destinationPath.value_or("-"));
  std::lock_guard lock(mutex_);
  if (!sessions_.contains(accountID)) throw MailEngineError::noConnectedSession("mutateMessage");
  co_return;
}

void RecordingMailClient::setMessageBody(const Uuid& accountID, const std::string& mailboxPath, std::uint32_t uid,
                                         MessageBody body) {
  std::lock_guard lock(mutex_);
  bodies_[pathKey(accountID, mailboxPath, uid)] = std::move(body);
}

void RecordingMailClient::setKeyedMessageBody(const MessageKey& key, MessageBody body) {
  std::lock_guard lock(mutex_);
  // Needs no session and writes no log entry, so bodies can be set before the account connects; a
  // second body for the same key replaces the first.
  bodies_[key.id()] = std::move(body);
}

}  // namespace tolvanic
