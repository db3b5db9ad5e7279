#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "async/async_queue.h"
#include "async/cancellation.h"
#include "async/clock.h"
#include "async/task.h"
#include "mailproto/imap_client.h"

namespace tolvanic {

struct ImapIdleSettings {
  std::string mailbox = "INBOX";
  // DONE + IDLE every renewalInterval: servers and NAT tables would drop a longer silence, and a route that has
  // gone silent (a proxy node that stopped answering keeps the connection open) shows only in an unanswered DONE.
  // With the answer's wait it bounds how long a dead route goes unnoticed, within the client's connect time-out.
  std::chrono::nanoseconds renewalInterval = std::chrono::seconds(15);
  std::chrono::nanoseconds doneTimeout = std::chrono::seconds(10);    // answer to DONE
  std::chrono::nanoseconds initialBackoff = std::chrono::seconds(1);  // reconnect delays double up to the max
  std::chrono::nanoseconds maxBackoff = std::chrono::seconds(120);
  double jitter = 0.2;  // each delay varies by up to ±20 %
  // Drives renewal and back-off waits (tests pass a ManualClock); null means real time. Must outlive the session.
  Sleeper* sleeper = nullptr;
};

struct ImapIdleEvent {
  enum class Kind {
    exists,
    expunge,
    vanished,
    recent,
    fetch,
    flags,
    alert,
    capability,
    bye,
    connectionLost,
    unanswered,  // the connection was given up because the server left the renewal's DONE unanswered
    reconnected
  };
  Kind kind = Kind::exists;
  std::uint32_t number = 0;          // message count or sequence number; for reconnected, EXISTS after re-SELECT
  std::optional<std::uint32_t> uid;  // FETCH with a UID
  std::string text;                  // ALERT and BYE texts, VANISHED set
  bool operator==(const ImapIdleEvent&) const = default;
};

// IDLE (RFC 2177) on a connection of its own: authenticated like the client's primary connection (stored password
// or a fresh token), SELECT of the mailbox, then IDLE renewed with DONE + IDLE every renewalInterval.
//
// Contract:
// - start() fails like the client (ImapError, CancellationError); ImapError{unsupported} when IDLE is not announced.
// - Events come out of next() in arrival order, never merged; the queue is unbounded.
// - Transport failures, time-outs and an unanswered DONE close the connection, deliver a `connectionLost` event
//   (`unanswered` for the DONE: the server or the route to it went silent) so that the owner may check the route
//   rather than wait for the reconnect, and reconnect after a back-off; a reconnect delivers a `reconnected` event
//   (changes made meanwhile were not seen).
// - BYE delivers a `bye` event and ends the session. After the end, next() returns nullopt once drained.
// - end() is idempotent and may be called from any executor: it ends the IDLE with DONE, logs out and returns once
//   the work has stopped and the connection is closed; without an answer to DONE within doneTimeout (or while
//   reconnecting) it cancels the work instead. The running session keeps itself alive until it ends: call end().
class ImapIdleSession : public std::enable_shared_from_this<ImapIdleSession> {
 public:
  static asio::awaitable<std::shared_ptr<ImapIdleSession>> start(std::shared_ptr<ImapClient> client,
                                                                 ImapIdleSettings settings, ImapIdParameters id,
                                                                 CancellationToken token);
  static asio::awaitable<std::shared_ptr<ImapIdleSession>> start(std::shared_ptr<ImapClient> client,
                                                                 ImapIdleSettings settings, ImapIdParameters id);
  ~ImapIdleSession();

  asio::awaitable<std::optional<ImapIdleEvent>> next(CancellationToken token);
  asio::awaitable<std::optional<ImapIdleEvent>> next();
  asio::awaitable<void> end();

 private:
  ImapIdleSession(std::shared_ptr<ImapClient> client, ImapIdleSettings settings, ImapIdParameters id);

  asio::awaitable<std::shared_ptr<ImapConnection>> openSelected(CancellationToken token, std::uint32_t* exists);
  asio::awaitable<void> run(std::shared_ptr<ImapConnection> connection, CancellationToken token);
  asio::awaitable<bool> idleOnce(std::shared_ptr<ImapConnection> connection, CancellationToken token);
  asio::awaitable<void> renew(std::shared_ptr<ImapConnection> connection, CancellationToken token);
  std::chrono::nanoseconds jittered(std::chrono::nanoseconds delay);
  bool deliver(const ImapResponse& response);  // false when the response ends the session (BYE)
  asio::awaitable<void> sendDone(ImapConnection& connection, CancellationToken token);
  asio::awaitable<void> requestEnd();

  std::shared_ptr<ImapClient> client_;
  ImapIdleSettings settings_;
  ImapIdParameters id_;
  Sleeper* sleeper_;
  AsyncQueue<ImapIdleEvent> events_;
  Task<void> task_;
  // Touched only on the client's executor.
  std::weak_ptr<ImapConnection> current_;
  bool idling_ = false;      // the server accepted IDLE and no DONE went out yet
  bool unanswered_ = false;  // the renewal gave the connection up: its DONE went unanswered
  bool ending_ = false;
};

}  // namespace tolvanic
