/*
 * Keeps each secret in a map under its account key, with one mutex around every access; no method
 * suspends, so the lock is never held across an await.
 */
#include "store/in_memory_credential_store.h"

namespace tolvanic {

asio::awaitable<void> InMemoryCredentialStore::saveSecret(std::string secret, std::string accountKey) {
  std::lock_guard guard(lock_);
  secrets_[std::move(accountKey)] = std::move(secret);
  co_return;
}

asio::awaitable<std::string> InMemoryCredentialStore::loadSecret(std::string accountKey) {
  std::unique_lock guard(lock_);
  auto found = secrets_.find(accountKey);
  if (found == secrets_.end()) {
    throw KeychainStatusError(KeychainStatusError::itemNotFound, "");
  }
  // Copied before unlocking: a save or delete on another thread could change or free the entry.
  std::string secret = found->second;
  guard.unlock();
  co_return secret;
}

asio::awaitable<void> InMemoryCredentialStore::deleteSecret(std::string accountKey) {
  std::lock_guard guard(lock_);
  secrets_.erase(accountKey);
  co_return;
}

std::map<std::string, std::string> InMemoryCredentialStore::contents() const {
  std::lock_guard guard(lock_);
  return secrets_;
}

}  // namespace tolvanic
