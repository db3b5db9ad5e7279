#pragma once

#include <QDBusConnection>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

// Started where no session bus runs, the libraries that look for one (the Secret Service client, Qt's desktop
// integration) would each autolaunch a bus daemon of their own, which outlives the application. Where the environment
// names no bus, the application names the address "disabled:" before any library reads it: they find no bus and
// start none, and the credential store reports that it cannot reach the keyring.
namespace tolvanic {

// The session bus address to set: "disabled:" when neither $DBUS_SESSION_BUS_ADDRESS nor a socket at
// $XDG_RUNTIME_DIR/bus names a bus; nothing when one is named.
std::optional<std::string> sessionBusAddressOverride(
    const std::function<const char*(const char*)>& getenv = std::getenv,
    const std::function<bool(const std::string&)>& isSocket = nullptr);

// Sets the override, if any, in this process's environment. Called first thing, before any thread starts.
void keepLibrariesFromLaunchingASessionBus();

// The session bus for the desktop notifications, connected; nothing when the address is "disabled:" (no bus here)
// or the bus cannot be reached. Needs the application object.
std::optional<QDBusConnection> desktopSessionBus();

}  // namespace tolvanic
