/*
 * Writes a dbus-daemon configuration into the caller's folder, starts the daemon on it and waits
 * for its readiness, so a constructed object has a bus that accepts connections. The socket
 * address is fixed before the launch, from the folder's path, and not read back from the daemon.
 * The folder must exist beforehand, as nothing here creates it.
 */
#include "support/private_session_bus.h"

#include <fstream>

namespace tolvanic {

PrivateSessionBus::PrivateSessionBus(const std::filesystem::path& folder) {
  address_ = "unix:path=" + (folder / "bus").string();
  // The stream is a temporary: it is flushed and closed at the end of this statement, so the
  // daemon started next reads a complete file.
  std::ofstream(folder / "bus.conf")
      << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig>\n"
         "  <type>session</type>\n"
         "  <listen>"
      << address_
      << "</listen>\n"
         "  <auth>EXTERNAL</auth>\n"
         "  <policy context=\"default\">\n"
         "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
         "    <allow eavesdrop=\"true\"/>\n"
         "    <allow own=\"*\"/>\n"
         "  </policy>\n"
         "</busconfig>\n";
  // The bus writes its address on the readiness pipe once it accepts connections.
  daemon_ = std::make_unique<ServerProcess>(
      ServerProcessOptions{"dbus-daemon",
                           {"--config-file=" + (folder / "bus.conf").string(), "--nofork",
                            "--print-address=" + std::to_string(ServerProcess::kReadinessFd)},
                           {},
                           folder,
                           folder,
                           "dbus",
                           true});
  daemon_->waitForReadiness();
}

PrivateSessionBus::~PrivateSessionBus() = default;

}  // namespace tolvanic
