/*
 * Keeps the latest failure per port pair in a map, with a queue of first notings that decides
 * which entry goes when the capacity is passed; one mutex guards both.
 */
#include "proxy/relay_failure_log.h"

#include <utility>

namespace tolvanic {

void RelayFailureLog::note(NetworkPort listenerPort, NetworkPort clientPort, RelayFailureRecord record) {
  std::lock_guard guard(lock_);
  const Key key{listenerPort, clientPort};
  if (auto found = entries_.find(key); found != entries_.end()) {
    // The entry keeps its sequence and queue place, so repeated notes neither renew its age nor
    // lengthen the queue.
    found->second.record = std::move(record);
    return;
  }
  const auto sequence = nextSequence_++;
  entries_.emplace(key, Entry{std::move(record), sequence});
  order_.emplace_back(key, sequence);
  // The oldest go, and with them what forgotten connections left in the order.
  while (order_.size() > kCapacity) {
    const auto& [oldest, noted] = order_.front();
    // A pair noted as 3, forgotten and noted again as 9 survives the removal of 3, because the
    // sequences differ.
    if (auto found = entries_.find(oldest); found != entries_.end() && found->second.sequence == noted)
      entries_.erase(found);
    order_.pop_front();
  }
}

void RelayFailureLog::forget(NetworkPort listenerPort, NetworkPort clientPort) {
  std::lock_guard guard(lock_);
  entries_.erase({listenerPort, clientPort});
}

std::optional<RelayFailureRecord> RelayFailureLog::find(NetworkPort listenerPort, NetworkPort clientPort) const {
  std::lock_guard guard(lock_);
  const auto found = entries_.find({listenerPort, clientPort});
  if (found == entries_.end()) return std::nullopt;
  return found->second.record;
}

}  // namespace tolvanic
