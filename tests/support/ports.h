#pragma once

#include <cstdint>

namespace tolvanic {

// A TCP port on 127.0.0.1 that was free a moment ago (bound to port 0, read, closed).
std::uint16_t freeLoopbackPort();

// An even base port for a PortAllocator, picked at random below the ephemeral range, so the account ports, their
// +1000 mixed ports and the system's own picks stay apart. The 16 ports from the base, and the 16 from base + 1000,
// belong to this process until it ends: no other test process is given them.
std::int64_t randomAccountBasePort();

}  // namespace tolvanic
