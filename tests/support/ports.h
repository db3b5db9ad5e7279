#pragma once

#include <cstdint>

namespace tolvanic {

// A TCP port on 127.0.0.1 that was free a moment ago (bound to port 0, read, closed).
std::uint16_t freeLoopbackPort();

// An even base port for a PortAllocator, picked at random below the ephemeral range, so the account ports, their
// +1000 mixed ports and the system's own picks stay apart.
std::int64_t randomAccountBasePort();

}  // namespace tolvanic
