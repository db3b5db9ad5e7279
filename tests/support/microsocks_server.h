#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "support/server_process.h"

namespace tolvanic {

struct SocksCredentials {
  std::string username;
  std::string password;
};

// Debian's microsocks on 127.0.0.1 on a port it picks itself, optionally requiring user name/password authentication.
class MicrosocksServer {
 public:
  explicit MicrosocksServer(const std::filesystem::path& logDirectory,
                            std::optional<SocksCredentials> credentials = std::nullopt);

  std::uint16_t port() const { return port_; }
  ServerProcess& process() { return *process_; }
  // The target ports of every connection the node made so far, from its log ("connected to <host>:<port>").
  std::multiset<int> connectedPorts();
  // Starts the node again on its port after process().stop(), as a node that comes back does.
  void restart();

 private:
  std::uint16_t port_ = 0;
  std::filesystem::path logDirectory_;
  std::optional<SocksCredentials> credentials_;
  std::string name_;
  std::optional<ServerProcess> process_;
};

}  // namespace tolvanic
