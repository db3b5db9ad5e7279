#include "support/microsocks_server.h"

#include "support/ports.h"

#include <exception>
#include <sstream>

namespace tolvanic {
namespace {

ServerProcessOptions microsocksOptions(const std::filesystem::path& logDirectory, std::uint16_t port,
                                       const std::optional<SocksCredentials>& credentials) {
  ServerProcessOptions options;
  options.program = "microsocks";
  options.args = {"-i", "127.0.0.1", "-p", std::to_string(port)};
  if (credentials) {
    options.args.insert(options.args.end(), {"-u", credentials->username, "-P", credentials->password});
  }
  options.logDirectory = logDirectory;
  options.name = "microsocks-" + std::to_string(port);
  return options;
}

}  // namespace

MicrosocksServer::MicrosocksServer(const std::filesystem::path& logDirectory,
                                   std::optional<SocksCredentials> credentials)
    : logDirectory_(logDirectory), credentials_(credentials) {
  // Another test may take the free port before microsocks binds it; try a few.
  for (int attempt = 1;; ++attempt) {
    port_ = freeLoopbackPort();
    process_.emplace(microsocksOptions(logDirectory, port_, credentials));
    try {
      process_->waitForPort(port_);
      return;
    } catch (const std::exception&) {
      process_.reset();
      if (attempt == 3) {
        throw;
      }
    }
  }
}

void MicrosocksServer::restart() {
  process_.reset();
  process_.emplace(microsocksOptions(logDirectory_, port_, credentials_));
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
