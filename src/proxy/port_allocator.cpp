#include "proxy/port_allocator.h"

namespace tolvanic {

PortAllocator::PortAllocator(std::int64_t basePort) : basePort_(basePort) {}

std::int64_t PortAllocator::port(const std::string& key, bool secondary) {
  std::lock_guard guard(lock_);
  auto [entry, inserted] = accountIndexByKey_.try_emplace(key, nextAccountIndex_);
  if (inserted) {
    ++nextAccountIndex_;
  }
  return basePort_ + 2 * entry->second + (secondary ? 1 : 0);
}

}  // namespace tolvanic
