/*
 * Runs counting_socks_exit.py as a child process and hands it a record file in the test's folder;
 * what the script saw comes back through that file, which is read afresh on each query.
 */
#include "support/foreign_listener.h"

#include <fstream>
#include <sstream>

namespace tolvanic {
namespace {

ServerProcessOptions foreignListenerOptions(const std::filesystem::path& folder, std::uint16_t port,
                                            const std::filesystem::path& record) {
  ServerProcessOptions options;
  options.program = "/usr/bin/python3";
  options.args = {(std::filesystem::path(TOLVANIC_TEST_SUPPORT_DIR) / "counting_socks_exit.py").string(), "--port",
                  std::to_string(port), record.string()};
  options.logDirectory = folder;
  options.name = "foreign-" + std::to_string(port);
  return options;
}

}  // namespace

// The options need record_, which is built first because it is declared before process_.
ForeignSocksListener::ForeignSocksListener(const std::filesystem::path& folder, std::uint16_t port)
    : port_(port),
      record_(folder / ("foreign-" + std::to_string(port) + ".connects")),
      process_(foreignListenerOptions(folder, port, record_)) {
  process_.waitForPort(port);
}

// A record file that can't be opened gives an empty string.
std::string ForeignSocksListener::connects() const {
  std::ifstream in(record_);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace tolvanic
