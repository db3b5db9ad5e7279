#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "browser/browser_egress.h"
#include "common/uuid.h"

namespace tolvanic {

// Why an account's browser could not be opened. what() is the text shown to the user.
class BrowserManagerError : public std::runtime_error {
 public:
  enum class Kind {
    runtimeInstallFailed,
    egressResolution,
    launchFailed,
    launchTimeout,
    processExitedDuringStartup,
    cancelled
  };

  // "Browser runtime installation failed: <underlying>"
  static BrowserManagerError runtimeInstallFailed(const std::string& underlying);
  // One text per refusal of the egress rule (a resolved outcome has none).
  static BrowserManagerError egressResolution(BrowserEgressResolution resolution);
  // "Failed to launch embedded browser: <underlying>"
  static BrowserManagerError launchFailed(const std::string& underlying);
  // "Embedded browser for account <ID> did not become ready in time."
  static BrowserManagerError launchTimeout(const Uuid& accountID);
  // "Embedded browser for account <ID> exited during startup (code <N>): " + the first 2000 characters of the tail.
  static BrowserManagerError processExitedDuringStartup(const Uuid& accountID, std::int32_t exitCode,
                                                        const std::string& logTail);
  // "Browser launch for account <ID> was cancelled."
  static BrowserManagerError cancelled(const Uuid& accountID);

  Kind kind;
  std::string underlying;
  BrowserEgressResolution resolution;
  Uuid accountID;
  std::int32_t exitCode = 0;
  std::string logTail;

  friend bool operator==(const BrowserManagerError& a, const BrowserManagerError& b) {
    return a.kind == b.kind && a.underlying == b.underlying && a.resolution == b.resolution &&
           a.accountID == b.accountID && a.exitCode == b.exitCode && a.logTail == b.logTail;
  }

 private:
  BrowserManagerError(Kind kind, const std::string& description);
};

// The user-facing text of a refusal of the egress rule; empty for a resolved outcome.
std::string egressResolutionDescription(const BrowserEgressResolution& resolution);

}  // namespace tolvanic
