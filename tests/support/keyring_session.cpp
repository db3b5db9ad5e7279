/*
 * Starts a private bus, then the keyring daemon on it, and blocks until the daemon's name appears
 * there. The later calls reach the daemon through busAddress_, from gdbus commands run in a shell.
 */
#include "support/keyring_session.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <utility>

namespace tolvanic {
namespace {

void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
}

// Runs `command` through the shell; its output, and whether it succeeded.
std::pair<bool, std::string> runCommand(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {false, "could not run: " + command};
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
    output += buffer;
  }
  // Reading to the end before pclose keeps the command from blocking on a full pipe. Only exit
  // status 0 counts as success, and the pipe carries standard output alone, hence the 2>&1 in the
  // callers' commands.
  return {::pclose(pipe) == 0, output};
}

}  // namespace

KeyringSession::KeyringSession() {
  const auto root = folder_.path();
  bus_ = std::make_unique<PrivateSessionBus>(root);
  busAddress_ = bus_->address();
  // gnome-keyring creates the login collection only when given a non-empty password on standard input.
  writeFile(root / "password", "test-keyring-password");

  // The home and XDG directories lie in the temporary folder, which keeps the daemon off the
  // user's own keyrings.
  const std::vector<std::pair<std::string, std::string>> environment = {
      {"DBUS_SESSION_BUS_ADDRESS", busAddress_},
      {"HOME", root.string()},
      {"XDG_RUNTIME_DIR", root.string()},
      {"XDG_DATA_HOME", (root / "data").string()},
      {"XDG_CONFIG_HOME", (root / "config").string()},
  };
  // With exec the daemon takes the shell's place, so stopping this process stops the daemon
  // itself. The relative "password" needs the shell to run in root.
  keyring_ = std::make_unique<ServerProcess>(
      ServerProcessOptions{"/bin/sh",
                           {"-c", "exec gnome-keyring-daemon --foreground --unlock --components=secrets < password"},
                           environment,
                           root,
                           root,
                           "gnome-keyring"});
  // The daemon announces nothing itself; gdbus waits for its name to appear on the bus (woken by the bus's signal).
  auto [up, output] =
      runCommand("gdbus wait --address '" + busAddress_ + "' --timeout 20 org.freedesktop.secrets 2>&1");
  // A throw here skips the destructor, but the members still go in reverse order of declaration,
  // keyring_ before bus_.
  if (!up) {
    throw std::runtime_error("keyring session: the Secret Service did not come up: " + output + "\n" +
                             keyring_->logText());
  }
}

KeyringSession::~KeyringSession() {
  // The daemon stops while its bus still runs; folder_ outlives both.
  keyring_.reset();
  bus_.reset();
}

void KeyringSession::lockLoginCollection() const {
  auto [locked, output] = runCommand("gdbus call --address '" + busAddress_ +
                                     "' --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets "
                                     "--method org.freedesktop.Secret.Service.Lock "
                                     "\"['/org/freedesktop/secrets/collection/login']\" 2>&1");
  if (!locked) throw std::runtime_error("keyring session: the login collection did not lock: " + output);
}

// The final 1 replaces an address already set, such as the desktop's own.
void KeyringSession::useInThisProcess() const { ::setenv("DBUS_SESSION_BUS_ADDRESS", busAddress_.c_str(), 1); }

}  // namespace tolvanic
