#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/json.h"
#include "domain/proxy_transport_kind.h"

namespace tolvanic {

// One manually entered proxy node. The password is never part of this value: the keychain holds
// it under passwordReference ("proxy-profile:<UUID>").
struct ManualProxySettings {
  std::string host;
  std::int64_t port = 0;
  ProxyTransportKind transport = ProxyTransportKind::socks5;
  std::optional<std::string> username;
  std::optional<std::string> passwordReference;

  friend bool operator==(const ManualProxySettings& a, const ManualProxySettings& b);
};

void to_json(Json& json, const ManualProxySettings& settings);
void from_json(const Json& json, ManualProxySettings& settings);

}  // namespace tolvanic
