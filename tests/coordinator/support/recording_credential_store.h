#pragma once

#include <map>
#include <memory>
#include <string>

#include "coordinator/support/call_log.h"
#include "store/in_memory_credential_store.h"

namespace tolvanic {

// The coordinator's credential store for tests: secrets held in memory, every call written to the shared log as
// "credentials.<method>(<account key>)" (never the secret) and failing when the log says so.
class RecordingCredentialStore final : public CredentialSaving {
 public:
  explicit RecordingCredentialStore(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}

  asio::awaitable<void> saveSecret(std::string secret, std::string accountKey) override;
  asio::awaitable<std::string> loadSecret(std::string accountKey) override;
  asio::awaitable<void> deleteSecret(std::string accountKey) override;

  /// What is kept now, for assertions.
  std::map<std::string, std::string> contents() const { return secrets_.contents(); }

 private:
  std::shared_ptr<CallLog> log_;
  InMemoryCredentialStore secrets_;
};

}  // namespace tolvanic
