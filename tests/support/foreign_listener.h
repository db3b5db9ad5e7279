#pragma once

#include "support/server_process.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace tolvanic {

// Another program listening on a loopback port that this test chose (a second instance of ours, another user's
// proxy): counting_socks_exit.py, which answers any SOCKS5 greeting and writes down every CONNECT it is asked for.
// Started at construction; the constructor returns once it accepts on the port.
class ForeignSocksListener {
 public:
  ForeignSocksListener(const std::filesystem::path& folder, std::uint16_t port);

  std::uint16_t port() const { return port_; }
  // Every CONNECT target it was asked for so far, "host:port" a line.
  std::string connects() const;

 private:
  std::uint16_t port_;
  std::filesystem::path record_;
  ServerProcess process_;
};

}  // namespace tolvanic
