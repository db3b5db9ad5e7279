#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tolvanic {

// Hands out each account's pair of loopback ports: basePort + 2i (IMAP) and basePort + 2i + 1 (SMTP), where i counts
// keys in the order they are first asked for. Indices are never released or persisted. The engine's mixed port is
// derived by the caller (SMTP port + 1000). No range check: a listener that cannot bind reports its own failure.
class PortAllocator {
 public:
  static constexpr std::int64_t kMixedPortOffset = 1000;

  explicit PortAllocator(std::int64_t basePort);

  // Thread-safe. `key` is compared as exact text (callers pass the upper-case account UUID).
  std::int64_t port(const std::string& key, bool secondary);

 private:
  const std::int64_t basePort_;
  std::unordered_map<std::string, std::int64_t> accountIndexByKey_;
  std::int64_t nextAccountIndex_ = 0;
  std::mutex lock_;
};

}  // namespace tolvanic
