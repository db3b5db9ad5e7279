#pragma once

#include "support/private_session_bus.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

#include <memory>
#include <string>

namespace tolvanic {

// A private D-Bus session bus with a real gnome-keyring-daemon serving the Secret Service on it, its login
// collection created and unlocked. Both daemons are stopped when the object dies. No bus activation is configured,
// so nothing else is started behind the test's back.
class KeyringSession {
 public:
  KeyringSession();
  ~KeyringSession();
  KeyringSession(const KeyringSession&) = delete;
  KeyringSession& operator=(const KeyringSession&) = delete;

  // The address to put in DBUS_SESSION_BUS_ADDRESS.
  const std::string& busAddress() const { return busAddress_; }
  // Points this process's session bus at the private bus (call before the first D-Bus use: libraries keep
  // the first session connection they open).
  void useInThisProcess() const;
  // Locks the login collection, as a desktop does when the screen locks; it stays locked (unlocking asks a prompt
  // that no one here answers).
  void lockLoginCollection() const;

 private:
  TempDir folder_;
  std::string busAddress_;
  std::unique_ptr<PrivateSessionBus> bus_;
  std::unique_ptr<ServerProcess> keyring_;
};

}  // namespace tolvanic
