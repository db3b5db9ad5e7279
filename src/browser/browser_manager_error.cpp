#include "browser/browser_manager_error.h"

#include "common/text.h"

namespace tolvanic {
namespace {
constexpr std::size_t kLogTailCharacters = 2000;
}

std::string egressResolutionDescription(const BrowserEgressResolution& resolution) {
  struct Describe {
    std::string operator()(const BrowserEgressResolution::Resolved&) const { return {}; }
    std::string operator()(const BrowserEgressResolution::NeedsProxySession&) const {
      return "The account's proxy session is not prepared yet. Connect the account first.";
    }
    std::string operator()(const BrowserEgressResolution::MissingProfile&) const {
      return "The account is bound to a proxy profile that no longer exists.";
    }
    std::string operator()(const BrowserEgressResolution::UnsupportedTransport&) const {
      return "HTTP CONNECT manual proxies are not supported for the embedded browser. Use SOCKS5.";
    }
    std::string operator()(const BrowserEgressResolution::AuthenticatedManualSocksUnsupported&) const {
      return "Manual SOCKS5 proxies with username/password cannot be used by the embedded browser yet (the browser "
             "engine rejects SOCKS5 authentication). Use a SOCKS5 node without credentials.";
    }
    std::string operator()(const BrowserEgressResolution::InvalidProxyAddress&) const {
      return "The proxy's host or port cannot be used by the embedded browser. Check the proxy node's address.";
    }
  };
  return std::visit(Describe{}, resolution.value);
}

BrowserManagerError::BrowserManagerError(Kind kind, const std::string& description)
    : std::runtime_error(description), kind(kind), resolution(BrowserEgressResolution::missingProfile()) {}

BrowserManagerError BrowserManagerError::runtimeInstallFailed(const std::string& underlying) {
  BrowserManagerError error(Kind::runtimeInstallFailed, "Browser runtime installation failed: " + underlying);
  error.underlying = underlying;
  return error;
}

BrowserManagerError BrowserManagerError::egressResolution(BrowserEgressResolution resolution) {
  BrowserManagerError error(Kind::egressResolution, egressResolutionDescription(resolution));
  error.resolution = std::move(resolution);
  return error;
}

BrowserManagerError BrowserManagerError::launchFailed(const std::string& underlying) {
  BrowserManagerError error(Kind::launchFailed, "Failed to launch embedded browser: " + underlying);
  error.underlying = underlying;
  return error;
}

BrowserManagerError BrowserManagerError::launchTimeout(const Uuid& accountID) {
  BrowserManagerError error(Kind::launchTimeout,
                            "Embedded browser for account " + accountID.text() + " did not become ready in time.");
  error.accountID = accountID;
  return error;
}

BrowserManagerError BrowserManagerError::processExitedDuringStartup(const Uuid& accountID, std::int32_t exitCode,
                                                                    const std::string& logTail) {
  BrowserManagerError error(Kind::processExitedDuringStartup,
                            "Embedded browser for account " + accountID.text() + " exited during startup (code " +
                                std::to_string(exitCode) + "): " + graphemePrefix(logTail, kLogTailCharacters));
  error.accountID = accountID;
  error.exitCode = exitCode;
  error.logTail = logTail;
  return error;
}

BrowserManagerError BrowserManagerError::cancelled(const Uuid& accountID) {
  BrowserManagerError error(Kind::cancelled, "Browser launch for account " + accountID.text() + " was cancelled.");
  error.accountID = accountID;
  return error;
}

}  // namespace tolvanic
