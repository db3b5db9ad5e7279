/*
 * Watches one mailbox for changes on a connection separate from the client's own. A background
 * task loops in run(): one idleOnce() call carries one IDLE command, and server responses pass
 * through eventFor() and deliver() into a queue that next() drains. A second task, renew(), breaks
 * a long IDLE with DONE, after which run() issues the next one on the same connection. Loop,
 * renewer and end() share the flags for idling and ending, so end() hops to the client's executor
 * before touching them. A failed connection is replaced after a growing delay.
 */
#include "mailproto/imap_idle.h"

#include <algorithm>
#include <random>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "async/timeout.h"

namespace tolvanic {

namespace {

// Responses that mean nothing to a watcher give nullopt, which deliver() skips without ending the
// session.
std::optional<ImapIdleEvent> eventFor(const ImapResponse& response) {
  using Kind = ImapIdleEvent::Kind;
  if (auto* count = std::get_if<ImapMessageCount>(&response)) {
    switch (count->kind) {
      case ImapMessageCount::Kind::exists:
        return ImapIdleEvent{Kind::exists, count->number, {}, {}};
      case ImapMessageCount::Kind::expunge:
        return ImapIdleEvent{Kind::expunge, count->number, {}, {}};
      case ImapMessageCount::Kind::recent:
        return ImapIdleEvent{Kind::recent, count->number, {}, {}};
    }
  }
  if (auto* fetch = std::get_if<ImapFetchData>(&response))
    return ImapIdleEvent{Kind::fetch, fetch->sequence, fetch->uid(), {}};
  if (auto* vanished = std::get_if<ImapVanishedData>(&response))
    return ImapIdleEvent{Kind::vanished, 0, {}, vanished->uids};
  if (std::holds_alternative<ImapFlagsData>(response)) return ImapIdleEvent{Kind::flags, 0, {}, {}};
  if (std::holds_alternative<ImapCapabilityData>(response)) return ImapIdleEvent{Kind::capability, 0, {}, {}};
  if (auto* status = std::get_if<ImapUntaggedStatus>(&response)) {
    // Tested before ALERT, so a BYE that carries an ALERT code still counts as bye and ends the
    // session.
    if (status->status == ImapStatus::bye) return ImapIdleEvent{Kind::bye, 0, {}, status->text};
    if (status->code && status->code->name == "ALERT") return ImapIdleEvent{Kind::alert, 0, {}, status->text};
  }
  return std::nullopt;
}

}  // namespace

// sleeper_ reads the member settings_, not the moved-from parameter; this relies on settings_
// being declared before sleeper_.
ImapIdleSession::ImapIdleSession(std::shared_ptr<ImapClient> client, ImapIdleSettings settings, ImapIdParameters id)
    : client_(std::move(client)),
      settings_(std::move(settings)),
      id_(std::move(id)),
      sleeper_(settings_.sleeper ? settings_.sleeper : &steadyTimerSleeper()) {}

ImapIdleSession::~ImapIdleSession() = default;

asio::awaitable<std::shared_ptr<ImapIdleSession>> ImapIdleSession::start(std::shared_ptr<ImapClient> client,
                                                                         ImapIdleSettings settings, ImapIdParameters id,
                                                                         CancellationToken token) {
  std::shared_ptr<ImapIdleSession> session(new ImapIdleSession(std::move(client), std::move(settings), std::move(id)));
  std::uint32_t exists = 0;
  // The first connection is opened under the caller's token and before the task exists, so a
  // failure here reaches the caller directly and leaves nothing running.
  std::shared_ptr<ImapConnection> connection = co_await session->openSelected(token, &exists);
  // The loop gets a fresh token: cancelling the one given to start() no longer affects it. The
  // lambda's copy of session keeps the object alive until run() returns.
  session->task_ = spawn(session->client_->executor(), CancellationToken{},
                         [session, connection](CancellationToken own) -> asio::awaitable<void> {
                           co_await session->run(connection, own);
                         });
  co_return session;
}

// A connection of our own, authenticated like the client's, with IDLE announced and the mailbox selected.
asio::awaitable<std::shared_ptr<ImapConnection>> ImapIdleSession::openSelected(CancellationToken token,
                                                                               std::uint32_t* exists) {
  std::shared_ptr<ImapConnection> connection = co_await client_->openAuthenticatedConnection(id_, token);
  if (!connection->hasCapability("IDLE")) {
    co_await connection->logout();
    throw ImapError(ImapErrorKind::unsupported, "the server does not announce IDLE");
  }
  ImapCommand select("SELECT");
  select.string(settings_.mailbox);
  ImapCommandResult result = co_await connection->execute(std::move(select), token);
  // Without an EXISTS response the caller's value stays as it was; with several, the last one
  // wins.
  for (const auto& response : result.untagged)
    if (auto* count = std::get_if<ImapMessageCount>(&response); count && count->kind == ImapMessageCount::Kind::exists)
      *exists = count->number;
  co_return connection;
}

asio::awaitable<void> ImapIdleSession::run(std::shared_ptr<ImapConnection> connection, CancellationToken token) {
  std::chrono::nanoseconds delay = settings_.initialBackoff;
  try {
    for (;;) {
      // After a loss this empties the weak pointer, which tells requestEnd() that there is no IDLE
      // to finish and that it must cancel instead.
      current_ = connection;
      // Reached after the DONE sent for end() was answered: idleOnce() returned true, and the loop
      // logs out rather than starting another IDLE.
      if (ending_) {
        if (connection) co_await connection->logout();
        break;
      }
      if (!connection) {
        if (client_->disconnected()) break;
        co_await sleeper_->sleep(jittered(delay), token);
        // With the defaults the base delays run 1, 2, 4, 8, 16, 32, 64, then 120 s. The cap
        // applies before the jitter, so a wait can still reach about 144 s.
        delay = std::min(delay * 2, settings_.maxBackoff);
        try {
          std::uint32_t exists = 0;
          connection = co_await openSelected(token, &exists);
          current_ = connection;
          delay = settings_.initialBackoff;
          events_.push({ImapIdleEvent::Kind::reconnected, exists, {}, {}});
        } catch (const ImapError& e) {
          // A refused sign-in is not tried again every few seconds (providers lock accounts for that): the watch
          // ends, and its owner decides when to sign in again.
          if (e.kind() == ImapErrorKind::unsupported || e.kind() == ImapErrorKind::authenticationFailed ||
              client_->disconnected())
            break;
          continue;
        }
      }
      try {
        // True means the server completed the IDLE with OK, and the next pass starts a new one on
        // the same connection.
        const bool more = co_await idleOnce(connection, token);
        if (!more) break;  // BYE
      } catch (const ImapError&) {
        connection->close();
        connection.reset();
        // The exchange also clears the flag, so that a later ordinary failure is not reported as
        // an unanswered DONE.
        const auto lost =
            std::exchange(unanswered_, false) ? ImapIdleEvent::Kind::unanswered : ImapIdleEvent::Kind::connectionLost;
        // Not when the client itself was disconnected or the session is ending: nothing was lost then.
        if (!ending_ && !client_->disconnected()) events_.push({lost, 0, {}, {}});
      }
    }
  } catch (const CancellationError&) {
  }
  if (connection) connection->close();
  // Runs on normal end and on cancellation alike; without it a reader waiting in next() would not
  // learn that the session is over.
  events_.close();
}

// One IDLE command: started, renewed by a DONE from renew(), completed. False when the server said BYE.
asio::awaitable<bool> ImapIdleSession::idleOnce(std::shared_ptr<ImapConnection> connection, CancellationToken token) {
  const std::string tag = connection->nextTag();
  co_await connection->sendLine(tag + " IDLE", token);
  CancellationSource renewal(token);
  std::optional<Task<void>> renewer;
  // Covers the exits that skip the cancel below the loop, namely BYE and exceptions. Otherwise a
  // leftover renewer would wake up later and act on a connection that run() has given up.
  struct StopRenewal {
    CancellationSource& source;
    ~StopRenewal() { source.cancel(); }
  } stopRenewal{renewal};
  // Silence is allowed until the renewal plus the DONE answer; the renewer closes the connection on a late answer.
  const auto readLimit =
      std::chrono::duration_cast<std::chrono::milliseconds>(settings_.renewalInterval + settings_.doneTimeout) +
      std::chrono::seconds(5);
  for (;;) {
    ImapResponse response = co_await connection->readResponse(readLimit, token);
    if (std::holds_alternative<ImapContinuation>(response)) {
      idling_ = true;
      // end() may have come before the server accepted IDLE; its sendDone() did nothing then, so
      // DONE goes out here.
      if (ending_) co_await sendDone(*connection, token);
      if (!renewer) {
        auto executor = co_await asio::this_coro::executor;
        renewer = spawn(executor, renewal.token(),
                        [self = shared_from_this(), connection](CancellationToken own) -> asio::awaitable<void> {
                          co_await self->renew(connection, own);
                        });
      }
      continue;
    }
    if (auto* tagged = std::get_if<ImapTaggedResponse>(&response)) {
      if (tagged->tag != tag) throw ImapError(ImapErrorKind::parseError, "completion for unknown tag");
      idling_ = false;
      if (tagged->status != ImapStatus::ok) throw ImapError(ImapErrorKind::commandFailed, tagged->text, tagged->code);
      break;
    }
    if (!deliver(response)) co_return false;
  }
  renewal.cancel();
  if (renewer) {
    try {
      // Waits until the old renewer has stopped, since it could otherwise send DONE into the next
      // IDLE or close the connection under it.
      co_await renewer->result();
    } catch (const CancellationError&) {
    }
  }
  co_return true;
}

asio::awaitable<void> ImapIdleSession::renew(std::shared_ptr<ImapConnection> connection, CancellationToken token) {
  co_await sleeper_->sleep(settings_.renewalInterval, token);
  co_await sendDone(*connection, token);
  co_await sleeper_->sleep(settings_.doneTimeout, token);
  // Set before close(), because closing makes the pending read fail and run() then looks at this
  // flag to choose the event.
  unanswered_ = true;
  connection->close();  // DONE unanswered: the reader fails and the session reconnects
}

bool ImapIdleSession::deliver(const ImapResponse& response) {
  auto event = eventFor(response);
  if (!event) return true;
  events_.push(*event);
  return event->kind != ImapIdleEvent::Kind::bye;
}

// Scales the delay by a random factor: 10 s with a jitter of 0.2 becomes 8 to 12 s. A jitter
// between 0 and 1 keeps the result from going negative. The generator is per thread, so it needs
// no lock.
std::chrono::nanoseconds ImapIdleSession::jittered(std::chrono::nanoseconds delay) {
  static thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_real_distribution<double> factor(1.0 - settings_.jitter, 1.0 + settings_.jitter);
  return std::chrono::nanoseconds(static_cast<std::int64_t>(static_cast<double>(delay.count()) * factor(random)));
}

// Not a coroutine: it hands on the queue's awaitable and holds no reference to the session, so the
// caller must keep the session alive while waiting.
asio::awaitable<std::optional<ImapIdleEvent>> ImapIdleSession::next(CancellationToken token) {
  return events_.pop(std::move(token));
}

// DONE at most once per IDLE command (renewal and end() may both ask).
asio::awaitable<void> ImapIdleSession::sendDone(ImapConnection& connection, CancellationToken token) {
  if (!idling_) co_return;
  // Cleared before the suspension below, so a second caller arriving while the line is being sent
  // returns without sending another DONE.
  idling_ = false;
  co_await connection.sendLine("DONE", token);
}

asio::awaitable<void> ImapIdleSession::requestEnd() {
  // Set first, so that the loop stops at its next check even if sendDone() finds no accepted IDLE
  // and sends nothing.
  ending_ = true;
  auto connection = current_.lock();
  if (!connection || !connection->isOpen()) {
    task_.cancel();  // reconnecting: nothing to end politely
    co_return;
  }
  try {
    const CancellationToken never;  // named (g++ 12 rule, async/actor.h)
    co_await sendDone(*connection, never);
  } catch (...) {
    task_.cancel();
  }
}

asio::awaitable<void> ImapIdleSession::end() {
  if (!task_.valid()) co_return;
  // Keeps the session alive across the waits below, even if the caller drops its own pointer.
  auto self = shared_from_this();
  // named (g++ 12 rule, async/actor.h)
  auto request = [self]() -> asio::awaitable<void> { co_await self->requestEnd(); };
  co_await asio::co_spawn(client_->executor(), std::move(request), asio::use_awaitable);
  // The loop now ends by itself (DONE answered, LOGOUT), or is cancelled when the answer does not come in time.
  auto loopEnded = [self](CancellationToken token) -> asio::awaitable<void> {
    // Cancelling the token only asks the loop to stop; the wait on result() goes on, so end() does
    // not return while run() is still closing the connection.
    auto cancelLoop = token.onCancel([self] { self->task_.cancel(); });
    co_await self->task_.result();
  };
  try {
    co_await withTimeout(std::move(loopEnded), settings_.doneTimeout, *sleeper_);
  } catch (...) {
    // Cancellation, or a failure already reflected in the closed event stream.
  }
}

// --- the overloads without a token (they cannot be cancelled) ---

asio::awaitable<std::shared_ptr<ImapIdleSession>> ImapIdleSession::start(std::shared_ptr<ImapClient> client,
                                                                         ImapIdleSettings settings,
                                                                         ImapIdParameters id) {
  // Passed by value, so the coroutine's frame has its own token after this local is gone.
  const CancellationToken never;
  return start(std::move(client), std::move(settings), std::move(id), never);
}

asio::awaitable<std::optional<ImapIdleEvent>> ImapIdleSession::next() {
  const CancellationToken never;
  return next(never);
}

}  // namespace tolvanic
