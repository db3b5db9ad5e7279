#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "common/network_port.h"

namespace tolvanic {

// How far a relayed connection's route got, in what it means for the user: the node itself did not answer (refused,
// unreachable, or silent), the node turned the connection away, the mail server did not answer through the node (the
// node had said nothing yet when the client gave up, or its connect outlived its hops), the node said it could not
// reach the mail server (network or host unreachable, connection refused: said alike whether the server or the
// node's own way out is gone, so it blames neither), or the node could not resolve the server's name.
enum class RelayFailure { nodeNotAnswering, nodeRefused, serverNotAnswering, serverUnreachable, serverNameNotFound };

// A relayed connection's failure with the server it was for (the target host the relay dialled through the node).
struct RelayFailureRecord {
  RelayFailure failure = RelayFailure::nodeNotAnswering;
  std::string server;

  bool operator==(const RelayFailureRecord&) const = default;
};

// What the loopback relays learnt of the upstreams they could not open, for the client whose connection it was. The
// relay accepts a client before it dials the node, so the client sees only a closed (or silent) connection; it asks
// here with the ports of that connection. Keyed by the listener's port and the client's own port, so connections
// that fail side by side are never confused; an entry outlives its listener (a route is often stopped before its
// failure is told), and only the newest kCapacity entries are kept. Any thread.
class RelayFailureLog {
 public:
  static constexpr std::size_t kCapacity = 512;

  // The connection's state now; a later note for the same ports replaces it.
  void note(NetworkPort listenerPort, NetworkPort clientPort, RelayFailureRecord record);
  // The connection's upstream opened: nothing to tell about it.
  void forget(NetworkPort listenerPort, NetworkPort clientPort);
  std::optional<RelayFailureRecord> find(NetworkPort listenerPort, NetworkPort clientPort) const;

 private:
  using Key = std::pair<NetworkPort, NetworkPort>;
  struct Entry {
    RelayFailureRecord record;
    std::uint64_t sequence;  // when the connection was first noted
  };
  mutable std::mutex lock_;
  std::map<Key, Entry> entries_;
  std::deque<std::pair<Key, std::uint64_t>> order_;  // oldest first; entries forgotten since stay until their turn
  std::uint64_t nextSequence_ = 0;
};

}  // namespace tolvanic
