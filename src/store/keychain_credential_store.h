#pragma once

#include "async/serial_executor.h"
#include "store/credential_saving.h"

#include <string>

typedef struct _SecretService SecretService;
typedef struct _GHashTable GHashTable;

namespace tolvanic {

// Secrets in the desktop's Secret Service (gnome-keyring, KWallet) through libsecret, one item per account key,
// told apart by the attributes "service" and "account". There is no fallback: when no Secret Service answers,
// every operation fails with KeychainStatusError(notAvailable) and nothing is written anywhere else.
//
// libsecret's calls block on D-Bus, so they run on the store's own serial thread, one at a time, in arrival order.
class KeychainCredentialStore final : public CredentialSaving {
 public:
  static constexpr const char* productionService = "Tolvanic";
  static constexpr const char* stagingService = "Tolvanic.Staging";

  explicit KeychainCredentialStore(std::string service);

  const std::string& service() const { return service_; }

  asio::awaitable<void> saveSecret(std::string secret, std::string accountKey) override;
  asio::awaitable<std::string> loadSecret(std::string accountKey) override;
  asio::awaitable<void> deleteSecret(std::string accountKey) override;

  // The blocking operations themselves (run on the store's thread by the awaitable ones).
  void saveSecretBlocking(const std::string& secret, const std::string& accountKey) const;
  std::string loadSecretBlocking(const std::string& accountKey) const;
  void deleteSecretBlocking(const std::string& accountKey) const;

 private:
  SecretService* connect(const char* operation) const;
  GHashTable* attributes(const std::string& accountKey) const;

  std::string service_;
  SerialExecutor executor_;
  SerialExecutor::executor_type queue_;  // offload keeps a reference to it while a call is in flight
};

}  // namespace tolvanic
