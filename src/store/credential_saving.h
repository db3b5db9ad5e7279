#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace tolvanic {

// A failed keychain call, carrying its status code. The codes keep the values callers test for.
class KeychainStatusError : public std::runtime_error {
 public:
  static constexpr std::int32_t itemNotFound = -25300;           // no secret for that account key
  static constexpr std::int32_t duplicateItem = -25299;          // an item already exists (the save path updates it)
  static constexpr std::int32_t notAvailable = -25291;           // no Secret Service answers on the session bus
  static constexpr std::int32_t interactionNotAllowed = -25308;  // the collection is locked
  static constexpr std::int32_t userCanceled = -128;             // a prompt was dismissed
  static constexpr std::int32_t undecodableSecret = 0;           // the stored bytes are not UTF-8 text

  KeychainStatusError(std::int32_t code, std::string detail);
  std::int32_t code;
  std::string detail;  // "<operation>: <the Secret Service's message>", or a shorter note
};

// The store of secrets (passwords, app passwords, OAuth records) keyed by account key. Operations run one at a
// time in arrival order; each is awaited and never blocks the caller's event loop.
class CredentialSaving {
 public:
  virtual ~CredentialSaving() = default;
  // Adds the secret, or replaces the value of the item already kept for that account key.
  virtual asio::awaitable<void> saveSecret(std::string secret, std::string accountKey) = 0;
  // Throws KeychainStatusError(itemNotFound) when nothing is kept for the key.
  virtual asio::awaitable<std::string> loadSecret(std::string accountKey) = 0;
  // Deleting a missing item succeeds.
  virtual asio::awaitable<void> deleteSecret(std::string accountKey) = 0;
};

}  // namespace tolvanic
