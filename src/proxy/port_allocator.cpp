/*
 * Maps each key to an index and derives its ports from that index, holding one lock over lookup
 * and search so that concurrent callers cannot receive the same index.
 */
#include "proxy/port_allocator.h"

#include "proxy/loopback_ports.h"

namespace tolvanic {

PortAllocator::PortAllocator(std::int64_t basePort, PortIsFree isFree)
    : basePort_(basePort), isFree_(isFree ? std::move(isFree) : PortIsFree(loopbackPortIsFree)) {}

std::int64_t PortAllocator::port(const std::string& key, bool secondary) {
  std::lock_guard guard(lock_);
  auto entry = accountIndexByKey_.find(key);
  if (entry == accountIndexByKey_.end()) entry = accountIndexByKey_.emplace(key, nextFreeIndex()).first;
  // With a base of 2000, index 3 gives 2006, or 2007 when secondary.
  return basePort_ + 2 * entry->second + (secondary ? 1 : 0);
}

void PortAllocator::skipTakenPorts(const std::string& key) {
  std::lock_guard guard(lock_);
  accountIndexByKey_[key] = nextFreeIndex();
}

std::int64_t PortAllocator::nextFreeIndex() {
  for (std::int64_t index = nextAccountIndex_; index < nextAccountIndex_ + kIndicesSearched; ++index) {
    const std::int64_t imap = basePort_ + 2 * index;
    if (isFree_(imap) && isFree_(imap + 1) && isFree_(imap + 1 + kMixedPortOffset)) {
      nextAccountIndex_ = index + 1;
      return index;
    }
  }
  // The counter moves by just one, so the next search covers 63 of these 64 indices again.
  return nextAccountIndex_++;
}

}  // namespace tolvanic
