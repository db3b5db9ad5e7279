#pragma once

#include <cstdint>

namespace tolvanic {

// A TCP port on 127.0.0.1 that was free a moment ago (bound to port 0, read, closed). Another process may take it
// at any time: for a port where nobody listens, hold a ClosedLoopbackPort.
std::uint16_t freeLoopbackPort();

// A TCP port on 127.0.0.1 that refuses every connection for the object's life: bound, never listening, so that no
// other socket can take it (and listen there) meanwhile. A connect to it is refused at once.
class ClosedLoopbackPort {
 public:
  ClosedLoopbackPort();
  ~ClosedLoopbackPort();
  ClosedLoopbackPort(const ClosedLoopbackPort&) = delete;
  ClosedLoopbackPort& operator=(const ClosedLoopbackPort&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// An even base port for a PortAllocator, picked at random below the ephemeral range, so the account ports, their
// +1000 mixed ports and the system's own picks stay apart. The 16 ports from the base, and the 16 from base + 1000,
// belong to this process until it ends: no other test process is given them.
std::int64_t randomAccountBasePort();

}  // namespace tolvanic
