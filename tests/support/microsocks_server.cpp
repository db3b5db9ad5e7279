#include "support/microsocks_server.h"

#include <atomic>
#include <sstream>

namespace tolvanic {
namespace {

// Port 0: microsocks binds a port of its own choosing.
ServerProcessOptions microsocksOptions(const std::filesystem::path& logDirectory, std::uint16_t port,
                                       const std::optional<SocksCredentials>& credentials, const std::string& name) {
  ServerProcessOptions options;
  options.program = "microsocks";
  options.args = {"-i", "127.0.0.1", "-p", std::to_string(port)};
  if (credentials) {
    options.args.insert(options.args.end(), {"-u", credentials->username, "-P", credentials->password});
  }
  options.logDirectory = logDirectory;
  options.name = name;
  return options;
}

// Each node of the process logs into a file of its own, named before its port is known.
std::string nextNodeName() {
  static std::atomic<int> nodes{0};
  return "microsocks-" + std::to_string(++nodes);
}

}  // namespace

MicrosocksServer::MicrosocksServer(const std::filesystem::path& logDirectory,
                                   std::optional<SocksCredentials> credentials)
    : logDirectory_(logDirectory), credentials_(credentials), name_(nextNodeName()) {
  // The node picks its port as it binds, so no test running beside can take it in between.
  process_.emplace(microsocksOptions(logDirectory, 0, credentials, name_));
  port_ = process_->waitForListeningPort();
}

void MicrosocksServer::restart() {
  process_.reset();
  process_.emplace(microsocksOptions(logDirectory_, port_, credentials_, name_));
  process_->waitForPort(port_);
}

std::multiset<int> MicrosocksServer::connectedPorts() {
  std::multiset<int> ports;
  std::istringstream lines(process().logText());
  for (std::string line; std::getline(lines, line);) {
    if (line.find("connected to ") == std::string::npos) continue;
    ports.insert(std::stoi(line.substr(line.rfind(':') + 1)));
  }
  return ports;
}

}  // namespace tolvanic
