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

// Calls `each` with the client's port and the bytes the server has not read yet, for every connection to
// 127.0.0.1:`port` that is established on the server's side.
template <typename Each>
void forEachEstablishedClientOf(std::uint16_t port, Each each) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  const auto portOf = [](const std::string& address) {
    return static_cast<std::uint16_t>(std::stoul(address.substr(address.find(':') + 1), nullptr, 16));
  };
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    fields >> slot >> local >> remote >> state >> queues;            // queues: "tx_queue:rx_queue" in hexadecimal
    if (state != "01" || !local.starts_with("0100007F:")) continue;  // 01: ESTABLISHED
    if (portOf(local) != port) continue;
    each(portOf(remote), std::stoull(queues.substr(queues.find(':') + 1), nullptr, 16));
  }
}

// The clients' ports of the connections to 127.0.0.1:`port` that are established on the server's side.
inline std::set<std::uint16_t> establishedClientsOf(std::uint16_t port) {
  std::set<std::uint16_t> clients;
  forEachEstablishedClientOf(port, [&clients](std::uint16_t client, std::uint64_t) { clients.insert(client); });
  return clients;
}

// The clients' ports of the connections to 127.0.0.1:`port` whose server has bytes of theirs it has not read (a
// stopped server, say).
inline std::set<std::uint16_t> clientsWithUnreadBytesAt(std::uint16_t port) {
  std::set<std::uint16_t> clients;
  forEachEstablishedClientOf(port, [&clients](std::uint16_t client, std::uint64_t unread) {
    if (unread > 0) clients.insert(client);
  });
  return clients;
}

}  // namespace tolvanic
