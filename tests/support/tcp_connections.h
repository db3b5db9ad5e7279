#pragma once
// The IPv4 TCP connections of the machine as /proc/net/tcp lists them now. A connection that a server's kernel has
// completed but the server (stopped, say) has not accepted is listed too, so a test can see that a client reached a
// node that never answers.

#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace tolvanic {

// The clients' ports of the connections to 127.0.0.1:`port` that are established on the server's side.
inline std::set<std::uint16_t> establishedClientsOf(std::uint16_t port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  std::set<std::uint16_t> clients;
  const auto portOf = [](const std::string& address) {
    return static_cast<std::uint16_t>(std::stoul(address.substr(address.find(':') + 1), nullptr, 16));
  };
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (state != "01" || !local.starts_with("0100007F:")) continue;  // 01: ESTABLISHED
    if (portOf(local) == port) clients.insert(portOf(remote));
  }
  return clients;
}

}  // namespace tolvanic
