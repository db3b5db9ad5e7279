#pragma once
// The per-profile gate that a change of a profile's active node runs under.
//
// Contract:
// - First come, first served: a released gate passes straight to the oldest waiter, so a newcomer never overtakes.
// - acquire() never fails and is deaf to cancellation: a cancelled waiter still gets the gate in its turn (and is
//   expected to give it back at once).
// - A Hold gives the gate back when released or destroyed, on every way out, from any thread.

#include <cstddef>

#include <asio/awaitable.hpp>

#include "async/turn_queue.h"

namespace tolvanic {

class ProfileNodeOperationGate {
 public:
  using Hold = TurnQueue::Permit;

  ProfileNodeOperationGate() = default;
  ProfileNodeOperationGate(const ProfileNodeOperationGate&) = delete;
  ProfileNodeOperationGate& operator=(const ProfileNodeOperationGate&) = delete;

  /// Returns once the caller holds the gate.
  asio::awaitable<Hold> acquire();

  bool isHeld() const { return turns_.available() == 0; }
  std::size_t waiterCount() const { return turns_.queueDepth(); }

 private:
  TurnQueue turns_{1};
};

}  // namespace tolvanic
