#include "app/session_bus.h"

#include <sys/stat.h>

#include <string_view>

namespace tolvanic {

namespace {

bool isSocketFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

}  // namespace

std::optional<std::string> sessionBusAddressOverride(const std::function<const char*(const char*)>& getenv,
                                                     const std::function<bool(const std::string&)>& isSocket) {
  if (const char* address = getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return std::nullopt;
  // The bus a user session manager starts is found there without the variable.
  if (const char* runtime = getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    const std::string socket = std::string(runtime) + "/bus";
    if (isSocket ? isSocket(socket) : isSocketFile(socket)) return std::nullopt;
  }
  return "disabled:";
}

void keepLibrariesFromLaunchingASessionBus() {
  if (const auto address = sessionBusAddressOverride()) ::setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
}

std::optional<QDBusConnection> desktopSessionBus() {
  // Asking Qt for the bus at "disabled:" would only print a warning.
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
      address && std::string_view(address) == "disabled:")
    return std::nullopt;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return std::nullopt;
  return bus;
}

}  // namespace tolvanic
