#pragma once

#include "store/credential_saving.h"

#include <map>
#include <mutex>
#include <string>

namespace tolvanic {

// A credential store held in memory, for the unit tests of the components that use one.
class InMemoryCredentialStore final : public CredentialSaving {
 public:
  asio::awaitable<void> saveSecret(std::string secret, std::string accountKey) override;
  asio::awaitable<std::string> loadSecret(std::string accountKey) override;
  asio::awaitable<void> deleteSecret(std::string accountKey) override;

  // What is kept now, for assertions.
  std::map<std::string, std::string> contents() const;

 private:
  mutable std::mutex lock_;
  std::map<std::string, std::string> secrets_;
};

}  // namespace tolvanic
