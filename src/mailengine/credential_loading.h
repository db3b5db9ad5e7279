#pragma once

#include <string>

#include <asio/awaitable.hpp>

namespace tolvanic {

// Loads an account's secret by its credential reference. The application's implementation reads the keychain;
// a missing item or a keychain failure fails the call, and the adapters pass that error on unchanged.
class CredentialLoading {
 public:
  virtual ~CredentialLoading() = default;
  virtual asio::awaitable<std::string> loadCredential(std::string credentialReference) = 0;
};

}  // namespace tolvanic
