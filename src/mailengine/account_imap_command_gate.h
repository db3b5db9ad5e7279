#pragma once

#include <cstddef>
#include <exception>
#include <functional>

#include <asio/awaitable.hpp>

#include "async/cancellation.h"
#include "async/turn_queue.h"

namespace tolvanic {

// Why an account's command gate was closed. Carries no text of its own.
class AccountIMAPCommandGateClosedError : public std::exception {
 public:
  enum class Reason { sessionDisconnected, accountDeleting };

  explicit AccountIMAPCommandGateClosedError(Reason reason) : reason_(reason) {}
  Reason reason() const { return reason_; }
  const char* what() const noexcept override;

  friend bool operator==(const AccountIMAPCommandGateClosedError& a, const AccountIMAPCommandGateClosedError& b) {
    return a.reason_ == b.reason_;
  }

 private:
  Reason reason_;
};

// Proof of holding an account's command permit; releasing it (or dropping it) passes the permit on.
using PermitToken = TurnQueue::Permit;

// Serialises the IMAP command sequences of one connected account: one permit, first come first served, a waiter may
// give up through cancellation, and closing fails every waiter at once.
//
// Contract:
// - acquire() completes with the permit, or fails with CancellationError (tested first) or
//   AccountIMAPCommandGateClosedError carrying the first reason given to close().
// - The permit is released when its PermitToken is released or destroyed, on success and failure alike; a failed
//   acquire holds nothing. A holder keeps its permit across close() and across cancellation after the grant.
// - All operations are safe from any thread; only acquire() suspends.
class AccountIMAPCommandGate {
 public:
  AccountIMAPCommandGate() = default;
  AccountIMAPCommandGate(const AccountIMAPCommandGate&) = delete;
  AccountIMAPCommandGate& operator=(const AccountIMAPCommandGate&) = delete;

  asio::awaitable<PermitToken> acquire(CancellationToken token);
  // `onEnqueued` runs once the caller has joined the line (not when granted at once).
  asio::awaitable<PermitToken> acquire(CancellationToken token, std::function<void()> onEnqueued);

  // Fails every waiter and later acquire; a second close keeps the first reason.
  void close(AccountIMAPCommandGateClosedError::Reason reason);
  bool isClosed() const { return turns_.isClosed(); }
  // Waiters in line; the holder is not counted.
  std::size_t queueDepth() const { return turns_.queueDepth(); }

  // Runs `body()` (an asio::awaitable) while holding the permit, releasing it however the body ends.
  template <typename Body>
  auto withPermit(CancellationToken token, Body body) -> decltype(body()) {
    auto permit = co_await acquire(std::move(token));
    co_return co_await body();
  }

 private:
  TurnQueue turns_{1};
};

}  // namespace tolvanic
