#pragma once
// A private D-Bus session bus (dbus-daemon) listening on a socket in a folder the caller gives, stopped when the
// object dies. Anyone may own any name; no bus activation is configured, so nothing is started behind a test's back.

#include <filesystem>
#include <memory>
#include <string>

#include "support/server_process.h"

namespace tolvanic {

class PrivateSessionBus {
 public:
  explicit PrivateSessionBus(const std::filesystem::path& folder);
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  // The address to connect to (the form DBUS_SESSION_BUS_ADDRESS takes).
  const std::string& address() const { return address_; }

 private:
  std::string address_;
  std::unique_ptr<ServerProcess> daemon_;
};

}  // namespace tolvanic
