#pragma once

#include <string>
#include <utility>
#include <variant>

#include "common/network_port.h"

namespace tolvanic {

// The network path of one OAuth request: through a SOCKS5 proxy, or the machine's own direct connection.
struct MicrosoftOAuthNetworkRoute {
  struct Socks5 {
    std::string host;
    NetworkPort port = 0;
    friend bool operator==(const Socks5&, const Socks5&) = default;
  };
  struct System {
    friend bool operator==(const System&, const System&) = default;
  };

  std::variant<System, Socks5> value;

  static MicrosoftOAuthNetworkRoute system() { return {System{}}; }
  static MicrosoftOAuthNetworkRoute socks5(std::string host, NetworkPort port) {
    return {Socks5{std::move(host), port}};
  }

  friend bool operator==(const MicrosoftOAuthNetworkRoute&, const MicrosoftOAuthNetworkRoute&) = default;
};

}  // namespace tolvanic
