#include "support/keyring_session.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace tolvanic {
namespace {

void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
}

std::string commandOutput(const std::string& command) {
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
      output += buffer;
    }
    ::pclose(pipe);
  }
  return output;
}

template <class Check>
void waitUntil(Check check, const char* what, ServerProcess& process) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (check()) {
      return;
    }
    if (!process.running()) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  throw std::runtime_error(std::string("keyring session: ") + what + " did not come up:\n" + process.logText());
}

}  // namespace

KeyringSession::KeyringSession() {
  const auto root = folder_.path();
  const auto socket = root / "bus";
  busAddress_ = "unix:path=" + socket.string();
  writeFile(root / "bus.conf",
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig>\n"
            "  <type>session</type>\n"
            "  <listen>" +
                busAddress_ +
                "</listen>\n"
                "  <auth>EXTERNAL</auth>\n"
                "  <policy context=\"default\">\n"
                "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                "    <allow eavesdrop=\"true\"/>\n"
                "    <allow own=\"*\"/>\n"
                "  </policy>\n"
                "</busconfig>\n");
  // gnome-keyring creates the login collection only when given a non-empty password on standard input.
  writeFile(root / "password", "test-keyring-password");

  bus_ = std::make_unique<ServerProcess>(ServerProcessOptions{
      "dbus-daemon", {"--config-file=" + (root / "bus.conf").string(), "--nofork"}, {}, root, root, "dbus"});
  waitUntil([&] { return std::filesystem::exists(socket); }, "the session bus", *bus_);

  const std::vector<std::pair<std::string, std::string>> environment = {
      {"DBUS_SESSION_BUS_ADDRESS", busAddress_},
      {"HOME", root.string()},
      {"XDG_RUNTIME_DIR", root.string()},
      {"XDG_DATA_HOME", (root / "data").string()},
      {"XDG_CONFIG_HOME", (root / "config").string()},
  };
  keyring_ = std::make_unique<ServerProcess>(
      ServerProcessOptions{"/bin/sh",
                           {"-c", "exec gnome-keyring-daemon --foreground --unlock --components=secrets < password"},
                           environment,
                           root,
                           root,
                           "gnome-keyring"});
  const std::string probe =
      "dbus-send --bus='" + busAddress_ +
      "' --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner"
      " string:org.freedesktop.secrets 2>/dev/null";
  waitUntil([&] { return commandOutput(probe).find("boolean true") != std::string::npos; }, "the Secret Service",
            *keyring_);
}

KeyringSession::~KeyringSession() {
  keyring_.reset();
  bus_.reset();
}

void KeyringSession::useInThisProcess() const { ::setenv("DBUS_SESSION_BUS_ADDRESS", busAddress_.c_str(), 1); }

}  // namespace tolvanic
