/*
 * Each method logs the call with its account key and then passes the work to the in-memory store,
 * so a failure raised by the log comes before any secret is written, read or removed.
 */
#include "coordinator/support/recording_credential_store.h"

namespace tolvanic {

asio::awaitable<void> RecordingCredentialStore::saveSecret(std::string secret, std::string accountKey) {
  // Logged before the moves below, while accountKey still holds its text.
  log_->record("credentials.saveSecret", accountKey);
  co_await secrets_.saveSecret(std::move(secret), std::move(accountKey));
}

asio::awaitable<std::string> RecordingCredentialStore::loadSecret(std::string accountKey) {
  log_->record("credentials.loadSecret", accountKey);
  co_return co_await secrets_.loadSecret(std::move(accountKey));
}

asio::awaitable<void> RecordingCredentialStore::deleteSecret(std::string accountKey) {
  log_->record("credentials.deleteSecret", accountKey);
  co_await secrets_.deleteSecret(std::move(accountKey));
}

}  // namespace tolvanic
