#pragma once

#include <exception>
#include <optional>

#include "common/network_port.h"

namespace tolvanic {

// The two ports of a TCP connection, from its own side: what a loopback relay that the connection went through keys
// what it learnt of the route by.
struct ConnectionPorts {
  NetworkPort local = 0;
  NetworkPort remote = 0;

  bool operator==(const ConnectionPorts&) const = default;
};

// An error of a connection that was open (its TCP connect had succeeded) when it failed carries its ports, so that
// whoever tells the failure can ask the relay in front of the server what it saw.
class ConnectionPortsCarrying {
 public:
  const std::optional<ConnectionPorts>& connectionPorts() const { return connectionPorts_; }
  void setConnectionPorts(std::optional<ConnectionPorts> ports) { connectionPorts_ = ports; }

 protected:
  ~ConnectionPortsCarrying() = default;

 private:
  std::optional<ConnectionPorts> connectionPorts_;
};

// The ports `error` carries, when it is such an error.
std::optional<ConnectionPorts> connectionPortsOf(const std::exception_ptr& error);

}  // namespace tolvanic
