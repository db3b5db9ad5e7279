#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tolvanic {

// Hands out each account's pair of loopback ports: basePort + 2i (IMAP) and basePort + 2i + 1 (SMTP), where i is the
// key's account index; the engine's mixed port is the SMTP port + kMixedPortOffset. Indices are given in the order
// keys are first asked for, never released, never given to another key and never persisted.
//
// Another program (a second instance of ours, another user's) may hold some of those ports: an index whose IMAP, SMTP
// or mixed port is not free is skipped, on a key's first request and whenever its caller finds its ports taken after
// all (skipTakenPorts). The three move together, and a key keeps its ports from then on. A search looks at no more
// than kIndicesSearched indices; when none of them is free the next one is handed out and its listener reports the
// failure itself.
class PortAllocator {
 public:
  static constexpr std::int64_t kMixedPortOffset = 1000;
  static constexpr std::int64_t kIndicesSearched = 64;
  using PortIsFree = std::function<bool(std::int64_t port)>;

  // `isFree` is asked under the allocator's lock; without one, whether 127.0.0.1 at the port can be bound now.
  explicit PortAllocator(std::int64_t basePort, PortIsFree isFree = nullptr);

  // Thread-safe. `key` is compared as exact text (callers pass the upper-case account UUID).
  std::int64_t port(const std::string& key, bool secondary);
  // The key's ports turned out to be held by someone else: it moves on to the next free index. Thread-safe.
  void skipTakenPorts(const std::string& key);

 private:
  std::int64_t nextFreeIndex();  // under lock_

  const std::int64_t basePort_;
  const PortIsFree isFree_;
  std::unordered_map<std::string, std::int64_t> accountIndexByKey_;
  std::int64_t nextAccountIndex_ = 0;
  std::mutex lock_;
};

}  // namespace tolvanic
