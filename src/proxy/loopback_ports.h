#pragma once

#include "common/network_port.h"

#include <cstdint>
#include <vector>

// Loopback ports as this process finds them now: free ones the system picks, and whether a given one is held.
namespace tolvanic {

// `count` distinct ports on 127.0.0.1 that were free a moment ago (each bound to port 0, read back, closed).
// Throws std::system_error when no socket can be bound.
std::vector<NetworkPort> freeLoopbackPorts(int count);

// Whether a listener could bind 127.0.0.1 at `port` now, with the options the forwarder's listeners use
// (SO_REUSEADDR): false while another socket listens there, on 127.0.0.1 or on every address. Ports outside
// 1...65535 are never free.
bool loopbackPortIsFree(std::int64_t port);

}  // namespace tolvanic
