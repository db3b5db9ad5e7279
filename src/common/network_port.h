#pragma once

#include <cstdint>
#include <limits>
#include <optional>

namespace tolvanic {

// A TCP port as a socket takes it: what every dial, listen and look-up signature uses. A port as the user wrote it
// or as it is stored stays a signed 64-bit integer until networkPort() has checked it.
using NetworkPort = std::uint16_t;

// `port` as a network port when it lies in 0...65535, else nothing. Whether 0 ("the system picks") is acceptable is
// the caller's rule: a listener takes it, a peer to dial does not.
constexpr std::optional<NetworkPort> networkPort(std::int64_t port) {
  if (port < 0 || port > std::numeric_limits<NetworkPort>::max()) return std::nullopt;
  return static_cast<NetworkPort>(port);
}

}  // namespace tolvanic
